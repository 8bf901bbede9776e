#pragma once

// The composer's keys: what a key press in the field does before the field's own editing sees it, as a
// pure decision over the composer's situation, and the typed sign that type-to-compose moves into the
// field from anywhere in the chat.

#include <QString>
#include <optional>

class QKeyEvent;
class QWidget;

namespace talemo::preferences {
struct SettingsState;
}  // namespace talemo::preferences

namespace talemo::composer {

enum class FieldKeyAction {
    none,  // the field handles the key
    paste,
    copy,
    cut,
    mentionNext,
    mentionPrevious,
    mentionApply,
    mentionHide,
    closePanel,
    collapseSelection,
    cancelEdit,
    clearReply,
    closeChat,
    bold,
    italic,
    underline,
    strike,
    send,
    editLast,
};

// The key press and the composer's situation.
struct FieldKeyInput {
    int key = 0;  // Qt::Key
    bool shift = false;
    bool control = false;  // Control or Meta: the primary modifier
    bool alt = false;
    bool autoRepeat = false;
    bool mentionsShown = false;  // the suggestion list shows mention candidates
    bool panelOpen = false;
    bool formatBarShown = false;
    bool editing = false;
    bool replying = false;  // the reply target is a message of this conversation
    bool fieldEmpty = false;
    bool menuOpen = false;      // a field menu is open
    bool canCloseChat = false;  // an enclosing chat closes on Escape
};

FieldKeyAction fieldKeyAction(const FieldKeyInput& in);
FieldKeyInput keyInputOf(const QKeyEvent& event);

// The printable character of a key press that may start typing in the field: a key down (not repeated)
// without Control, Alt or Meta, whose text is not blank and holds no control characters.
std::optional<QString> typedSign(const QKeyEvent& event);
std::optional<QString> typedSignOf(const QString& text, bool autoRepeat, bool control, bool alt, bool meta);

// The press is one of the user's voice hotkeys (mute, deafen, away, leave, and push-to-talk in that mode),
// so it must not start typing. `heldModifiers`: Ctrl 1, Alt 2, Shift 4 held now. The event's key is named
// by `preferences::codeForKeyEvent`: its position where the window system gives a scan code, so a Cyrillic
// letter on the key M is "KeyM".
bool pressIsBareHotkey(const preferences::SettingsState& settings, const QString& code, int heldModifiers);
bool pressIsBareHotkey(const preferences::SettingsState& settings, const QKeyEvent& event);

// The focused widget is a text field that takes typing itself (a line, text or plain-text edit that is not
// read-only), so a typed sign stays there instead of starting a composer.
bool focusTakesTyping(const QWidget* focus);

// The sign a key press that reached no one types into the composer of `context`: a typed sign that is not
// one of the voice hotkeys, while the focused widget does not take typing itself and no open layer above
// `context` claims keys. None: the press is not for the composer.
std::optional<QString> typingMayStartIn(const QWidget* context, const preferences::SettingsState& settings,
                                        const QKeyEvent& event);

}  // namespace talemo::composer
