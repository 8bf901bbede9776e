#pragma once

// Stickers, custom emoji, emoji pictures and GIFs as they are painted: the pictures message text draws in
// place of emoji and custom emoji tokens (installed into the markdown layout), and the row blocks that
// message rows show for a sticker message and a GIF attachment.

#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/sticker.gen.h"
#include "core/state/alive_token.h"
#include "core/state/provider.h"
#include "features/expressions/emoji/emoji_spans.h"

class QPainter;

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class RowBlock;
}

namespace talemo::expressions {

// What painting needs of an account: its container, valid while `alive`.
struct ExpressionEnv {
    state::ProviderContainer* container = nullptr;
    state::AliveToken alive;
    bool usable() const { return container && alive; }
};

// Draws emoji and custom emoji tokens of every message text as pictures (the markdown layout's installed
// finder) for the account of `env`, until `env.alive` ends or another account installs its own.
void installExpressionPictures(ExpressionEnv env);

// The text of a channel or conversation name as spans: its Unicode emoji as emoji spans once the account's
// emoji catalog is loaded, else the whole text as one text span. Channel and conversation names are drawn
// from these (ui::paintChannelName, ui::ChannelNameText), through the finder installExpressionPictures sets.
std::vector<EmojiSpan> emojiSpansOf(const ExpressionEnv& env, const QString& text);

// Whether `text` is one custom emoji token and nothing else ("<:123:png>").
bool isCustomEmojiToken(const QString& text);
// Paints a lone custom emoji token as its picture into `box`, for the account whose pictures are installed
// (installExpressionPictures); false when the text is no token or no account is installed, so the caller
// draws the text itself.
bool paintCustomEmojiToken(QPainter& painter, const QRectF& box, const QString& text, const QColor& ink);

// Paints a reaction-like value into the square `box`: a custom emoji token as its picture, a Unicode emoji
// as its picture of the emoji set, else the text in the colour emoji font.
void paintEmojiValue(QPainter& painter, const QRectF& box, const QString& text, const ExpressionEnv& env,
                     const QColor& ink);

// Paints one sticker into the square `box`: the pending look, the error look, or its picture (animated
// under the sticker budget); `tint` draws it in one colour. `viewId` names the view for the budget.
void paintSticker(QPainter& painter, const QRectF& box, const contracts::StickerPayload& sticker,
                  const ExpressionEnv& env, std::optional<QColor> tint, const void* viewId);

// The address of a sticker's picture for the account of `env`; none while it is pending or where the
// account has no media.
std::optional<QString> stickerPictureUrl(const contracts::StickerPayload& sticker, const ExpressionEnv& env);
// The look of a sticker that could not be loaded, in the square `box`.
void paintStickerError(QPainter& painter, const QRectF& box);

// Makes the muted looping video player of one GIF (gifs/gif_video.h); none where no video player exists.
class GifVideoPlayer;
using GifVideoMaker = std::function<std::unique_ptr<GifVideoPlayer>()>;

// Makes the muted player of a video sticker whose file `file` gives, looping when `loop`; none where no
// video player exists. The running client's comes from the video player of messages.
using StickerFile = std::function<QCoro::Task<QByteArray>()>;
using StickerVideoMaker = std::function<std::unique_ptr<GifVideoPlayer>(StickerFile file, bool loop)>;
// The account's maker of video sticker players; empty (video stickers show their first frame) unless set.
extern const state::Provider<StickerVideoMaker> stickerVideoMakerProvider;
// Makes the players of the GIF video at `url` (a GIF of the GIF tab); empty (the tab decodes the address
// as a picture) unless set. The running client's comes from the video player of messages.
using GifUrlVideoMaker = std::function<GifVideoMaker(const QString& url)>;
extern const state::Provider<GifUrlVideoMaker> gifUrlVideoMakerProvider;

// A GIF attachment as the block of a message row.
struct GifBlockSpec {
    QString attachmentId;
    QString url;       // the GIF
    QString videoUrl;  // the same as a video, when the server made one
    QString thumbUrl;  // the poster
    std::optional<int> width;
    std::optional<int> height;
    qreal maxWidth = 550;
    qreal radius = 12;
    QString conversationId{};  // the message's, for the GIF's saved and catalog state
    QString messageId{};
    // The player of `videoUrl`: the GIF plays as that video within the budget; without one, or when the
    // video cannot be played, the GIF's own frames animate.
    GifVideoMaker makeVideo{};
};

// The edge of a sticker in a message row.
inline constexpr int kMessageStickerEdge = 160;

// The row block of a sticker message (160 x 160) and of a GIF attachment (its proportions within
// maxWidth x 350, the "GIF" plaque at its top left). Both paint from the account's media and animate
// within their budgets (GIFs 4, stickers 12); views not painted give their places up.
std::unique_ptr<ui::RowBlock> makeStickerBlock(contracts::StickerPayload sticker, ExpressionEnv env);
std::unique_ptr<ui::RowBlock> makeGifBlock(GifBlockSpec spec, ExpressionEnv env);

// The box of an attachment of `width` x `height` within maxWidth x maxHeight, as for other media: no side
// under 48, and 320 x 200 (within the maxima) when the size is unknown.
QSizeF gifBoxSize(std::optional<int> width, std::optional<int> height, qreal maxWidth, qreal maxHeight = 350);

}  // namespace talemo::expressions
