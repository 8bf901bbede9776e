#pragma once

// The key vocabulary of the client: how a binding is written as text ("Ctrl+Shift+KeyM", "Alt+Mouse3",
// "ControlLeft"), read back, labelled for people, and which key a key event of a window names. Codes are the
// W3C UI Events `code` names; mouse buttons are "Mouse" and the DOM button number. Pure functions.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstddef>
#include <functional>
#include <optional>

class QKeyEvent;

namespace talemo::preferences {

// Modifier family bits of a combination, listed and scanned in this order.
inline constexpr int kModCtrl = 1;
inline constexpr int kModAlt = 2;
inline constexpr int kModShift = 4;

// The family bit of a modifier key's code ("ControlRight" 1, "AltLeft" 2, "ShiftLeft" 4); 0 for every other
// code (the Windows/Super keys are no family: they can only be the main key).
int modOfCode(QStringView code);
bool isMetaCode(QStringView code);
bool isMouseCode(QStringView code);
// The number after "Mouse" ("Mouse3" 3); none for a non-mouse code or when the rest is no integer.
std::optional<int> mouseButtonFromCode(QStringView code);

struct KeyCombo {
    int mods = 0;
    QString code;

    // Splits at every "+": the last part is the code, the others set the bits of "Ctrl", "Alt" and "Shift"
    // (exact case; other words are ignored). Never fails.
    static KeyCombo parse(QStringView text);
    // The words of the set bits in the order Ctrl, Alt, Shift, then the code, joined by "+".
    QString format() const;
    QString toString() const { return format(); }
    bool isMouse() const { return isMouseCode(code); }
    // No bits, and the code is itself a modifier key's.
    bool isModifierAlone() const { return mods == 0 && modOfCode(code) != 0; }
    // No bits, and a bare letter or digit key.
    bool isPrintable() const { return mods == 0 && (code.startsWith(u"Key") || code.startsWith(u"Digit")); }
    // The words of the set bits, then the label of the code.
    QStringList capWords() const;
    // The key caps joined by " + ".
    QString label() const { return capWords().join(QStringLiteral(" + ")); }
    std::size_t hash() const;

    bool operator==(const KeyCombo&) const = default;
};

// True when every part of the text before its last "+" is one of the modifier words: a combination with
// any other word (such as "Meta+KeyM") can never be pressed as it is written.
bool namesOnlyModifierWords(QStringView text);

// The caption of the system combination that Windows keeps for itself and a binding may not take ("Win",
// "Alt + Tab", "Ctrl + Alt + Delete", "Ctrl + Esc"); none for any other.
std::optional<QString> windowsReserved(const KeyCombo& combo);
// The same for the Linux desktops: Super as the main key ("Super"), Alt+Tab, Alt+F4, Ctrl+Alt+Delete,
// Ctrl+Alt+Backspace, Ctrl+Alt+F1 to F12 and Ctrl+Alt+arrows (the session and workspace switches).
std::optional<QString> linuxReserved(const KeyCombo& combo);
// The first of the two that applies: what the controls section refuses.
std::optional<QString> systemReserved(const KeyCombo& combo);

// The hook keycode of a main key (the 102 keys the global hooks report; PC set-1 codes, extended keys with
// 0x0E00 or 0xE000 added as the hook library writes them); none for any other code.
std::optional<int> uiohookForCode(QStringView code);
// The hook mouse button of a mouse code ("Mouse1" 3, "Mouse2" 2, "Mouse3" 4, "Mouse4" 5); none otherwise.
std::optional<int> uiohookMouseForCode(QStringView code);
// The label of one code for key caps ("A", "Num 5", "Left Ctrl", "Mouse Back (X1)", "↑").
QString labelForCode(QStringView code);

// The code a window's key press names: the key's position from its native scan code (the host's table of
// the 102 keys), else, for a scan code outside it, the Qt key of one of the 65 codes that have one; else
// none.
std::optional<QString> codeForKeyEvent(const QKeyEvent& event);
// The two halves of it: the code of a native scan code (the input key code plus 8), and of a Qt key.
std::optional<QString> codeForNativeScanCode(quint32 nativeScanCode);
std::optional<QString> codeForQtKey(int key);

}  // namespace talemo::preferences

template <>
struct std::hash<talemo::preferences::KeyCombo> {
    std::size_t operator()(const talemo::preferences::KeyCombo& combo) const noexcept { return combo.hash(); }
};
