#pragma once

// Which global hotkey actions one key or mouse-button event of the global input hooks fires. The router
// tracks the held modifier keys (across keys and mouse buttons) and the actions that fired and were not
// released yet, so that a held key fires its action once however many auto-repeat downs follow.

#include <QString>
#include <QStringList>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "features/preferences/keys/key_combo.h"

namespace talemo::shell {

// Bindings are read with the settings' key vocabulary, the one the microphone gate and the composer use.
using preferences::isMouseCode;
using preferences::KeyCombo;
using preferences::kModAlt;
using preferences::kModCtrl;
using preferences::kModShift;
using preferences::modOfCode;

// A key combination as the desktop's own shortcut service takes it (the Wayland portal's GlobalShortcuts):
// the preferred trigger in the XDG shortcuts notation ("CTRL+SHIFT+m"; empty when the key
// has no such name, and for a modifier bound alone, so that the user picks one) and the codes to report as
// pressed while the shortcut is held, modifiers first ("ControlLeft", "ShiftLeft", "KeyM"). None for a mouse
// button or a combination that can never be pressed as written.
struct DesktopShortcut {
    QString trigger;
    QStringList keys;
    bool operator==(const DesktopShortcut&) const = default;
};
std::optional<DesktopShortcut> desktopShortcutOf(const QString& text);

enum class HotkeyAction { mute, deafen, afk, leave };
const char* hotkeyActionName(HotkeyAction action);

// The bindings in the order their actions fire; an absent combination never fires.
using HotkeyBindings = std::vector<std::pair<HotkeyAction, std::optional<QString>>>;

// The modifier keys held, in the order they went down.
class HeldModifiers {
public:
    // False (and nothing changes) for a code that is not a modifier key.
    bool update(const QString& code, bool down);
    int mask() const;
    int maskWithout(const QString& code) const;
    bool isEmpty() const { return held_.isEmpty(); }
    void clear() { held_.clear(); }

private:
    QStringList held_;
};

class HotkeyRouter {
public:
    // The modifiers held besides `code`.
    int othersHeld(const QString& code) const;
    // The actions a down event of `code` fires. `typing`: a text field of the focused window has the
    // focus, when only mouse buttons and combinations with Ctrl or Alt fire.
    std::vector<HotkeyAction> press(const QString& code, const HotkeyBindings& bindings, bool typing);
    // Re-arms the actions whose key, or one of whose modifiers, is released.
    void release(const QString& code, const HotkeyBindings& bindings);
    void reset();
    int heldMask() const { return held_.mask(); }

private:
    HeldModifiers held_;
    std::set<HotkeyAction> active_;
};

}  // namespace talemo::shell
