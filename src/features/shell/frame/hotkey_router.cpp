#include "features/shell/frame/hotkey_router.h"

namespace talemo::shell {

namespace {

// The key symbol name (xkbcommon) of a W3C code; empty when it has none here.
QString keySymOf(const QString& code) {
    if (code.size() == 4 && code.startsWith(u"Key") && code[3].isUpper()) return code.mid(3).toLower();
    if (code.size() == 6 && code.startsWith(u"Digit") && code[5].isDigit()) return code.mid(5);
    if (code.size() == 7 && code.startsWith(u"Numpad") && code[6].isDigit())
        return QStringLiteral("KP_") + code.mid(6);
    if (code.size() >= 2 && code.size() <= 3 && code[0] == u'F' && code[1].isDigit()) return code;
    static const std::pair<const char*, const char*> kNames[] = {
        {"Space", "space"},
        {"Escape", "Escape"},
        {"Enter", "Return"},
        {"Tab", "Tab"},
        {"Backspace", "BackSpace"},
        {"CapsLock", "Caps_Lock"},
        {"ArrowUp", "Up"},
        {"ArrowDown", "Down"},
        {"ArrowLeft", "Left"},
        {"ArrowRight", "Right"},
        {"Insert", "Insert"},
        {"Delete", "Delete"},
        {"Home", "Home"},
        {"End", "End"},
        {"PageUp", "Page_Up"},
        {"PageDown", "Page_Down"},
        {"NumpadDivide", "KP_Divide"},
        {"NumpadMultiply", "KP_Multiply"},
        {"NumpadSubtract", "KP_Subtract"},
        {"NumpadAdd", "KP_Add"},
        {"NumpadEnter", "KP_Enter"},
        {"NumpadDecimal", "KP_Decimal"},
        {"Minus", "minus"},
        {"Equal", "equal"},
        {"BracketLeft", "bracketleft"},
        {"BracketRight", "bracketright"},
        {"Backslash", "backslash"},
        {"Semicolon", "semicolon"},
        {"Quote", "apostrophe"},
        {"Backquote", "grave"},
        {"Comma", "comma"},
        {"Period", "period"},
        {"Slash", "slash"},
        {"NumLock", "Num_Lock"},
        {"ScrollLock", "Scroll_Lock"},
        {"PrintScreen", "Print"},
        {"Pause", "Pause"},
    };
    for (const auto& [w3c, sym] : kNames) {
        if (code == QLatin1String(w3c)) return QString::fromLatin1(sym);
    }
    return {};
}

}  // namespace

std::optional<DesktopShortcut> desktopShortcutOf(const QString& text) {
    const KeyCombo combo = KeyCombo::parse(text);
    if (!preferences::namesOnlyModifierWords(text) || combo.code.isEmpty() || isMouseCode(combo.code))
        return std::nullopt;
    DesktopShortcut shortcut;
    if (combo.isModifierAlone()) {
        shortcut.keys = {combo.code};
        return shortcut;
    }
    QStringList trigger;
    if (combo.mods & kModCtrl) {
        trigger << QStringLiteral("CTRL");
        shortcut.keys << QStringLiteral("ControlLeft");
    }
    if (combo.mods & kModAlt) {
        trigger << QStringLiteral("ALT");
        shortcut.keys << QStringLiteral("AltLeft");
    }
    if (combo.mods & kModShift) {
        trigger << QStringLiteral("SHIFT");
        shortcut.keys << QStringLiteral("ShiftLeft");
    }
    shortcut.keys << combo.code;
    const QString sym = keySymOf(combo.code);
    // A desktop shortcut takes its keys from every program: a bare key that types something (a letter, a
    // digit, Space, punctuation) is not proposed, the user picks the trigger in the desktop's own dialog.
    // (The names of such keys are a single character or lower case: "a", "7", "space", "minus"; the keypad's
    // start with "KP_".)
    const bool types = combo.mods == 0 && !sym.isEmpty() &&
                       (sym.size() == 1 || sym.at(0).isLower() || sym.startsWith(u"KP_"));
    if (!sym.isEmpty() && !types) shortcut.trigger = (trigger << sym).join(u'+');
    return shortcut;
}

const char* hotkeyActionName(HotkeyAction action) {
    switch (action) {
        case HotkeyAction::mute:
            return "mute";
        case HotkeyAction::deafen:
            return "deafen";
        case HotkeyAction::afk:
            return "afk";
        case HotkeyAction::leave:
            return "leave";
    }
    return "mute";
}

bool HeldModifiers::update(const QString& code, bool down) {
    if (modOfCode(code) == 0) return false;
    if (down) {
        if (!held_.contains(code)) held_.append(code);
    } else {
        held_.removeAll(code);
    }
    return true;
}

int HeldModifiers::mask() const {
    int mask = 0;
    for (const QString& code : held_) mask |= modOfCode(code);
    return mask;
}

int HeldModifiers::maskWithout(const QString& code) const {
    int mask = 0;
    for (const QString& held : held_) {
        if (held != code) mask |= modOfCode(held);
    }
    return mask;
}

int HotkeyRouter::othersHeld(const QString& code) const {
    return modOfCode(code) != 0 ? held_.maskWithout(code) : held_.mask();
}

std::vector<HotkeyAction> HotkeyRouter::press(const QString& code, const HotkeyBindings& bindings,
                                              bool typing) {
    const int held = othersHeld(code);
    held_.update(code, true);
    std::vector<HotkeyAction> fired;
    for (const auto& [action, text] : bindings) {
        if (!text) continue;
        // A word other than a modifier's (such as "Meta") can never be pressed as written.
        if (!preferences::namesOnlyModifierWords(*text)) continue;
        const KeyCombo combo = KeyCombo::parse(*text);
        if (combo.code != code) continue;
        if (combo.isModifierAlone() ? held != 0 : held != combo.mods) continue;
        if (active_.count(action)) continue;
        if (typing && !isMouseCode(combo.code) && (combo.mods & (kModCtrl | kModAlt)) == 0) continue;
        active_.insert(action);
        fired.push_back(action);
    }
    return fired;
}

void HotkeyRouter::release(const QString& code, const HotkeyBindings& bindings) {
    held_.update(code, false);
    const int bit = modOfCode(code);
    for (const auto& [action, text] : bindings) {
        if (!text) continue;
        const KeyCombo combo = KeyCombo::parse(*text);
        if (combo.code == code || (bit != 0 && (combo.mods & bit) != 0)) active_.erase(action);
    }
}

void HotkeyRouter::reset() {
    held_.clear();
    active_.clear();
}

}  // namespace talemo::shell
