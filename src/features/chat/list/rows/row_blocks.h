#pragma once

// The blocks of a bubble row that later parts of the client fill in (photos and videos, GIFs, stickers,
// voice and video notes, link previews, control cards, invite, call-room and contact cards): each sizes
// itself as its owner will (`attachmentBoxSize` for media) and paints a neutral plate with an icon, so
// the row has its final geometry before the live view exists.

#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/contracts/message.gen.h"
#include "core/contracts/sticker.gen.h"
#include "core/state/plug.h"
#include "features/conversations/data/ui_message.h"
#include "shared/widgets/row_block_states.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::chat {

class PlaceholderBlock : public ui::RowBlock {
public:
    enum class Kind {
        image,        // a picture tile, within min(offered, 550) x 350
        video,        // an inline video tile, same limits; without a poster min(offered, 550, 400) x 225
        gif,          // a GIF card, at most 550 x 350
        pending,      // the plate of a file of a pending message that has no local bytes
        sticker,      // 112 x 112
        voiceNote,    // 252 wide
        videoNote,    // a circle within the offered width, at most 200 (a resting note)
        linkPreview,  // the offered width
        controlCard,  // the live card of a control's message
        inviteCard,   // card frame with a 48 px body, the offered width (at most 380)
        callRoomCard,
        contactCard,
        gifCard,  // the catalog card under the user's GIF message, at most 380 wide
    };

    PlaceholderBlock(Kind kind, QString key, std::optional<double> width = {},
                     std::optional<double> height = {}, QString mime = {});

    Kind kind() const { return kind_; }
    const QString& key() const { return key_; }
    // The top-left, top-right, bottom-left and bottom-right clip radii.
    void setRadii(double tl, double tr, double bl, double br);
    // A video tile with no poster to show: it takes the plain video box instead of the attachment's ratio.
    void setPosterless(bool posterless) { posterless_ = posterless; }
    // The plain box of a video without a poster: min(maxWidth, 550, 400) x 225.
    static QSize posterlessVideoBoxSize(double maxWidth);

    QSize sizeFor(int width) const override;
    void paintStatic(QPainter& painter, const QRect& rect, const ui::Tokens& tokens) const override;
    ui::ItemHit hitTest(QPoint local) const override;
    QString liveKind() const override;
    QWidget* createLive(QWidget* parent) const override;
    void bindLive(QWidget* widget) const override;
    void unbindLive(QWidget* widget) const override;
    bool rebindsLive() const override;
    std::vector<Piece> parts() const override;

    // The view that shows this block's content, when its owner registered one (see rowBlockMakers);
    // the placeholder keeps the geometry of attachment tiles and hands painting, hits and the live
    // widget to it.
    const ui::RowBlock* view() const { return view_.get(); }
    void setView(std::shared_ptr<ui::RowBlock> view) { view_ = std::move(view); }

    // The box of a picture of this size offered `maxWidth`: scaled into min(maxWidth, 550) x 350.
    static QSize attachmentBoxSize(std::optional<double> width, std::optional<double> height,
                                   double maxWidth);

private:
    Kind kind_;
    QString key_;
    std::optional<double> width_, height_;
    QString mime_;
    double radii_[4] = {4, 4, 4, 4};
    bool posterless_ = false;
    std::shared_ptr<ui::RowBlock> view_;
};

// What the maker of a block's view is told: the block's kind and key, the message it belongs to, the
// attachment (media tiles, voice notes) and the clip radii the row chose.
struct RowBlockSpec {
    PlaceholderBlock::Kind kind = PlaceholderBlock::Kind::image;
    QString key;
    std::optional<double> width{}, height{};
    QString mime{};
    QString messageId{};
    QString conversationId{};
    std::optional<contracts::AttachmentPayload> attachment{};
    std::optional<contracts::StickerPayload> sticker{};
    double radii[4] = {4, 4, 4, 4};
    // A link preview's embed, and whether the message is the signed-in user's own.
    std::optional<contracts::EmbedPayload> embed{};
    bool mine = false;
    // The outbox item's client id while the user's own message is still being sent (its upload's
    // progress is reported under it); none otherwise.
    std::optional<QString> uploadKey{};
    // An invite or call-room card's code, and whether the row has the phone form.
    QString code{};
    bool phone = false;
    // A control card message's card, and whether the message is pinned.
    std::shared_ptr<const contracts::ControlCardPayload> card{};
    bool pinned = false;
    // What the views of the list's blocks remember (kept by the conversation's list); none outside a list.
    std::shared_ptr<ui::RowBlockStates> states{};
};

// The view makers of the kinds of blocks (process-wide; the feature that owns the view installs it for the
// active account, reset restores the placeholder). Without one, or when it gives none, the placeholder
// stays as it is.
extern state::PlugTable<PlaceholderBlock::Kind, std::shared_ptr<ui::RowBlock>(const RowBlockSpec& spec)>
    rowBlockMakers;
// The block the rows place: a placeholder of the given geometry and radii, with the registered view
// when its maker gives one.
std::shared_ptr<PlaceholderBlock> makeRowBlock(const RowBlockSpec& spec);

// Opens the media of a message on a press on a picture or video tile (`attachmentKey`: the attachment's
// id, else its url); `from` is the list. Gives false when it did not open anything (also while none is
// registered).
extern state::Plug<bool(QWidget* from, const conversations::UiMessage& message, const QString& attachmentKey)>
    mediaOpener;

// What the rows' menus do with an attachment (a GIF's still, a sticker's picture): copy its picture to the
// clipboard, save it to a file the user picks. Installed by the media views; unset does nothing.
struct AttachmentDeeds {
    std::function<void(QWidget* from, contracts::AttachmentPayload attachment)> copyImage;
    std::function<void(QWidget* from, contracts::AttachmentPayload attachment)> saveAs;
    // The phone shell's save: the file handed to the system share.
    std::function<void(QWidget* from, contracts::AttachmentPayload attachment)> share;
    // The attachment's own menu at a point (a right click or long press on a picture, video or file of a
    // sent message); `onOpen`, given for viewable media, opens the viewer.
    std::function<void(QWidget* from, contracts::AttachmentPayload attachment, QPoint globalPos,
                       std::function<void()> onOpen)>
        menu;
    // A press on a sealed file that is not shown inline: it is unsealed into a private copy and handed to
    // another application (its link names only ciphertext, so it never goes to the browser).
    std::function<void(QWidget* from, contracts::AttachmentPayload attachment)> openSealed;
};
void setAttachmentDeeds(AttachmentDeeds deeds);
const AttachmentDeeds& attachmentDeeds();

}  // namespace talemo::chat
