#pragma once

// The card of a custom emoji pressed in a message: the emoji, its pack's title, author and size, the pack's
// first stickers, and two actions: copy the emoji (its Unicode emoji as text, its token as message text) and
// open the pack's window. Below the emoji on the desktop; a bottom sheet in the phone shell.

#include <QCoroTask>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/contracts/sticker.gen.h"
#include "core/state/alive_token.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::expressions {

// What the card offers: `copy` closes it and copies, `open` closes it and opens the pack's window.
struct CustomEmojiCardActions {
    std::function<void()> copy;
    std::function<void()> open;
};

// The card's content: the emoji at 52 beside the title and the pack line, the first 8 stickers at 28 (none
// when the pack has none), and the copy and open buttons in two equal halves.
class CustomEmojiCardBody : public QWidget {
public:
    CustomEmojiCardBody(contracts::ResolvedEmoji emoji, QString format, contracts::StickerPackPayload pack,
                        CustomEmojiCardActions actions, QWidget* parent = nullptr);
    // The stickers the preview row shows.
    int previewCount() const { return previewCount_; }

private:
    int previewCount_ = 0;
    state::Lifetime lifetime_;
};

// The desktop card around the body: 320 wide, 14 inside, the popup ground with a line border, radius 16.
class CustomEmojiCard : public QWidget {
public:
    CustomEmojiCard(contracts::ResolvedEmoji emoji, QString format, contracts::StickerPackPayload pack,
                    CustomEmojiCardActions actions, QWidget* parent = nullptr);
    static constexpr int kWidth = 320;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The token a copy puts on the clipboard as message text: "<:" + media id + ":" + format + ">".
QString customEmojiCopyToken(const contracts::ResolvedEmoji& emoji, const QString& format);

// The loaded pack the emoji belongs to: the user's packs in order, then each server's emoji packs and
// sticker packs; none when no loaded pack has that id.
std::optional<contracts::StickerPackPayload> loadedPackOf(state::ProviderContainer& container,
                                                          const QString& packId);

// Opens the card for the emoji pressed at `anchor` (global coordinates) over the window of `context`; the
// copy goes through `copy` (readable text, message text). Completes when the card has closed, at once when
// nothing is shown (no pack id, the pack could not be fetched, `context` went away meanwhile).
QCoro::Task<> showCustomEmojiCard(QWidget* context, contracts::ResolvedEmoji emoji, QString format,
                                  QRectF anchor,
                                  std::function<void(const QString& readable, const QString& wire)> copy);

// Registers the card as the opener of custom emoji pressed in messages.
void registerCustomEmojiCard();

}  // namespace talemo::expressions
