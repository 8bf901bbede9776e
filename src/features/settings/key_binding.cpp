#include "features/settings/key_binding.h"

#include <QStringList>
#include <array>
#include <utility>

namespace talemo::settings {

namespace {

struct KeyRow {
    const char16_t* code;
    int scanCode;
};

// Scan codes of the main block, the function keys and the keypad.
constexpr KeyRow kKeys[] = {
    {u"Escape", 1},
    {u"Digit1", 2},
    {u"Digit2", 3},
    {u"Digit3", 4},
    {u"Digit4", 5},
    {u"Digit5", 6},
    {u"Digit6", 7},
    {u"Digit7", 8},
    {u"Digit8", 9},
    {u"Digit9", 10},
    {u"Digit0", 11},
    {u"Minus", 12},
    {u"Equal", 13},
    {u"Backspace", 14},
    {u"Tab", 15},
    {u"KeyQ", 16},
    {u"KeyW", 17},
    {u"KeyE", 18},
    {u"KeyR", 19},
    {u"KeyT", 20},
    {u"KeyY", 21},
    {u"KeyU", 22},
    {u"KeyI", 23},
    {u"KeyO", 24},
    {u"KeyP", 25},
    {u"BracketLeft", 26},
    {u"BracketRight", 27},
    {u"Enter", 28},
    {u"ControlLeft", 29},
    {u"KeyA", 30},
    {u"KeyS", 31},
    {u"KeyD", 32},
    {u"KeyF", 33},
    {u"KeyG", 34},
    {u"KeyH", 35},
    {u"KeyJ", 36},
    {u"KeyK", 37},
    {u"KeyL", 38},
    {u"Semicolon", 39},
    {u"Quote", 40},
    {u"Backquote", 41},
    {u"ShiftLeft", 42},
    {u"Backslash", 43},
    {u"KeyZ", 44},
    {u"KeyX", 45},
    {u"KeyC", 46},
    {u"KeyV", 47},
    {u"KeyB", 48},
    {u"KeyN", 49},
    {u"KeyM", 50},
    {u"Comma", 51},
    {u"Period", 52},
    {u"Slash", 53},
    {u"ShiftRight", 54},
    {u"NumpadMultiply", 55},
    {u"AltLeft", 56},
    {u"Space", 57},
    {u"CapsLock", 58},
    {u"F1", 59},
    {u"F2", 60},
    {u"F3", 61},
    {u"F4", 62},
    {u"F5", 63},
    {u"F6", 64},
    {u"F7", 65},
    {u"F8", 66},
    {u"F9", 67},
    {u"F10", 68},
    {u"NumLock", 69},
    {u"ScrollLock", 70},
    {u"Numpad7", 71},
    {u"Numpad8", 72},
    {u"Numpad9", 73},
    {u"NumpadSubtract", 74},
    {u"Numpad4", 75},
    {u"Numpad5", 76},
    {u"Numpad6", 77},
    {u"NumpadAdd", 78},
    {u"Numpad1", 79},
    {u"Numpad2", 80},
    {u"Numpad3", 81},
    {u"Numpad0", 82},
    {u"NumpadDecimal", 83},
    {u"F11", 87},
    {u"F12", 88},
    {u"F13", 100},
    {u"F14", 101},
    {u"F15", 102},
    {u"F16", 103},
    {u"F17", 104},
    {u"F18", 105},
    {u"F19", 106},
    {u"F20", 107},
    {u"F21", 108},
    {u"F22", 109},
    {u"F23", 110},
    {u"F24", 118},
    {u"Pause", 119},
};

std::optional<int> scanCodeOf(QStringView code) {
    for (const KeyRow& row : kKeys) {
        if (code == QStringView(row.code)) return row.scanCode;
    }
    return std::nullopt;
}

QString keyLabel(QStringView code) {
    if (code.startsWith(u"Key") && code.size() == 4) return code.mid(3).toString();
    if (code.startsWith(u"Digit") && code.size() == 6) return code.mid(5).toString();
    if (code.startsWith(u"Numpad") && code.size() > 6) return QStringLiteral("Num ") + code.mid(6).toString();
    return code.toString();
}

}  // namespace

KeyBinding bindingFromCode(QStringView code) {
    QStringList modifiers;
    QStringView key = code;
    for (const char16_t* modifier : {u"Ctrl", u"Alt", u"Shift"}) {
        const QString prefix = QString::fromUtf16(modifier) + u'+';
        if (key.startsWith(prefix) && key.size() > prefix.size()) {
            modifiers << QString::fromUtf16(modifier);
            key = key.mid(prefix.size());
        }
    }
    KeyBinding binding{.code = code.toString()};
    std::optional<int> mouse;
    if (key.startsWith(u"Mouse")) {
        bool ok = false;
        const int n = key.mid(5).toInt(&ok);
        if (ok) {
            static constexpr std::array<std::pair<int, int>, 4> kButtons = {{{1, 3}, {2, 2}, {3, 4}, {4, 5}}};
            for (const auto& [number, button] : kButtons) {
                if (number == n) mouse = button;
            }
        }
    }
    binding.desktopMouseButton = mouse;
    binding.desktopKeycode = key.startsWith(u"Mouse") ? std::nullopt : scanCodeOf(key);
    modifiers << keyLabel(key);
    binding.label = modifiers.join(QStringLiteral(" + "));
    return binding;
}

}  // namespace talemo::settings
