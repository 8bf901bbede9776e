#pragma once

// What the expression panel hands its picks to: the composer it was opened from. The panel finds it by
// walking up from the widget that opened it.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace talemo::contracts {
struct StickerPayload;
struct GifPayload;
}  // namespace talemo::contracts

namespace talemo::expressions {

// The panel's tabs, in the order of its chips.
enum class ExpressionTab { gif, stickers, emoji };

// What the opener offers: all tabs, or emoji only (editing a message, a safe, a call room's chat).
struct ExpressionOffer {
    bool emojiOnly = false;
    bool withCustom = true;  // custom emoji on the emoji tab (none in a safe)
    bool gifs = true;
    bool canCreatePack = true;
    std::optional<QString> serverId{};
    bool personalCustom = true;  // false: only the server's emoji packs
    // Several picks at once (a channel's selected reactions): what is picked so far, and the most allowed.
    std::function<QStringList()> checked{};
    std::optional<int> checkedMax{};
};

class ExpressionPickTarget {
public:
    virtual ~ExpressionPickTarget();
    virtual ExpressionOffer expressionOffer() const = 0;
    // An emoji or a custom emoji token, inserted at the caret.
    virtual void insertEmoji(const QString& text) = 0;
    // Sent at once as a message of its own.
    virtual void sendSticker(const contracts::StickerPayload& sticker) = 0;
    virtual void sendGif(const contracts::GifPayload& gif) = 0;
    // Gives the keyboard back to the text after the panel closed.
    virtual void refocusAfterPick() {}
    // The panel opened from this target now shows `tab`, or has closed (none): the target lights the
    // button of the tab shown.
    virtual void expressionPanelShown(std::optional<ExpressionTab> tab) { (void)tab; }

    // The target that `from` or one of its ancestors is, or none.
    static ExpressionPickTarget* find(QWidget* from);
};

}  // namespace talemo::expressions
