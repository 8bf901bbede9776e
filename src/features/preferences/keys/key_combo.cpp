#include "features/preferences/keys/key_combo.h"

#include <QHash>
#include <QKeyEvent>
#include <array>
#include <utility>

#include "core/platform/global_hooks.h"
#include "core/platform/key_scan_codes.h"

namespace talemo::preferences {

namespace {

struct HookKey {
    const char16_t* code;
    int keycode;
};

// The keys the global hooks report, with the hook library's keycodes.
constexpr std::array<HookKey, 102> kHookKeys = {{
    {u"Space", 57},
    {u"Escape", 1},
    {u"Enter", 28},
    {u"Tab", 15},
    {u"Backspace", 14},
    {u"CapsLock", 58},
    {u"ShiftLeft", 42},
    {u"ShiftRight", 54},
    {u"ControlLeft", 29},
    {u"ControlRight", 3613},
    {u"AltLeft", 56},
    {u"AltRight", 3640},
    {u"MetaLeft", 3675},
    {u"MetaRight", 3676},
    {u"KeyA", 30},
    {u"KeyB", 48},
    {u"KeyC", 46},
    {u"KeyD", 32},
    {u"KeyE", 18},
    {u"KeyF", 33},
    {u"KeyG", 34},
    {u"KeyH", 35},
    {u"KeyI", 23},
    {u"KeyJ", 36},
    {u"KeyK", 37},
    {u"KeyL", 38},
    {u"KeyM", 50},
    {u"KeyN", 49},
    {u"KeyO", 24},
    {u"KeyP", 25},
    {u"KeyQ", 16},
    {u"KeyR", 19},
    {u"KeyS", 31},
    {u"KeyT", 20},
    {u"KeyU", 22},
    {u"KeyV", 47},
    {u"KeyW", 17},
    {u"KeyX", 45},
    {u"KeyY", 21},
    {u"KeyZ", 44},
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
    {u"F11", 87},
    {u"F12", 88},
    {u"ArrowUp", 57416},
    {u"ArrowDown", 57424},
    {u"ArrowLeft", 57419},
    {u"ArrowRight", 57421},
    {u"Insert", 57426},
    {u"Delete", 57427},
    {u"Home", 57415},
    {u"End", 57423},
    {u"PageUp", 57417},
    {u"PageDown", 57425},
    {u"Numpad0", 82},
    {u"Numpad1", 79},
    {u"Numpad2", 80},
    {u"Numpad3", 81},
    {u"Numpad4", 75},
    {u"Numpad5", 76},
    {u"Numpad6", 77},
    {u"Numpad7", 71},
    {u"Numpad8", 72},
    {u"Numpad9", 73},
    {u"NumpadDivide", 3637},
    {u"NumpadMultiply", 55},
    {u"NumpadSubtract", 74},
    {u"NumpadAdd", 78},
    {u"NumpadEnter", 3612},
    {u"NumpadDecimal", 83},
    {u"Minus", 12},
    {u"Equal", 13},
    {u"BracketLeft", 26},
    {u"BracketRight", 27},
    {u"Backslash", 43},
    {u"Semicolon", 39},
    {u"Quote", 40},
    {u"Backquote", 41},
    {u"Comma", 51},
    {u"Period", 52},
    {u"Slash", 53},
    {u"NumLock", 69},
    {u"ScrollLock", 70},
    {u"PrintScreen", 3639},
}};

const QHash<QString, int>& hookKeycodes() {
    static const auto* table = [] {
        auto* t = new QHash<QString, int>;
        t->reserve(static_cast<qsizetype>(kHookKeys.size()));
        for (const HookKey& key : kHookKeys) t->insert(QString::fromUtf16(key.code), key.keycode);
        return t;
    }();
    return *table;
}

struct QtKeyCode {
    int key;
    const char* code;
};

// The codes a Qt key names whatever the key's position: Qt tells no left from right for Ctrl and Shift, so
// those keys name the left one.
const QHash<int, QString>& qtKeyCodes() {
    static const auto* table = [] {
        auto* t = new QHash<int, QString>;
        static constexpr QtKeyCode kFixed[] = {
            {Qt::Key_Space, "Space"},      {Qt::Key_Escape, "Escape"},       {Qt::Key_Return, "Enter"},
            {Qt::Key_Tab, "Tab"},          {Qt::Key_Backspace, "Backspace"}, {Qt::Key_Control, "ControlLeft"},
            {Qt::Key_Shift, "ShiftLeft"},  {Qt::Key_Alt, "AltLeft"},         {Qt::Key_AltGr, "AltRight"},
            {Qt::Key_Meta, "MetaLeft"},    {Qt::Key_Super_L, "MetaLeft"},    {Qt::Key_Super_R, "MetaRight"},
            {Qt::Key_Up, "ArrowUp"},       {Qt::Key_Down, "ArrowDown"},      {Qt::Key_Left, "ArrowLeft"},
            {Qt::Key_Right, "ArrowRight"},
        };
        for (const QtKeyCode& k : kFixed) t->insert(k.key, QString::fromLatin1(k.code));
        for (int i = 0; i < 26; ++i) t->insert(Qt::Key_A + i, QStringLiteral("Key") + QChar(u'A' + i));
        for (int i = 0; i < 10; ++i) t->insert(Qt::Key_0 + i, QStringLiteral("Digit") + QChar(u'0' + i));
        for (int i = 0; i < 12; ++i) t->insert(Qt::Key_F1 + i, QStringLiteral("F%1").arg(i + 1));
        return t;
    }();
    return *table;
}

const QString& modifierWord(int bit) {
    static const QString ctrl = QStringLiteral("Ctrl");
    static const QString alt = QStringLiteral("Alt");
    static const QString shift = QStringLiteral("Shift");
    return bit == kModCtrl ? ctrl : bit == kModAlt ? alt : shift;
}

constexpr int kFamilies[] = {kModCtrl, kModAlt, kModShift};

template <std::size_t N>
std::optional<QString> labelFrom(const std::pair<const char16_t*, const char16_t*> (&table)[N],
                                 QStringView code) {
    for (const auto& [from, to] : table) {
        if (code == QStringView(from)) return QString::fromUtf16(to);
    }
    return std::nullopt;
}

}  // namespace

int modOfCode(QStringView code) {
    if (code == u"ControlLeft" || code == u"ControlRight") return kModCtrl;
    if (code == u"AltLeft" || code == u"AltRight") return kModAlt;
    if (code == u"ShiftLeft" || code == u"ShiftRight") return kModShift;
    return 0;
}

bool isMetaCode(QStringView code) {
    return code == u"MetaLeft" || code == u"MetaRight";
}

bool isMouseCode(QStringView code) {
    return code.startsWith(u"Mouse");
}

std::optional<int> mouseButtonFromCode(QStringView code) {
    if (!isMouseCode(code)) return std::nullopt;
    bool ok = false;
    const int n = code.mid(5).toInt(&ok);
    if (!ok) return std::nullopt;
    return n;
}

KeyCombo KeyCombo::parse(QStringView text) {
    KeyCombo combo;
    qsizetype start = 0;
    for (;;) {
        const qsizetype plus = text.indexOf(u'+', start);
        if (plus < 0) break;
        const QStringView part = text.mid(start, plus - start);
        if (part == u"Ctrl") {
            combo.mods |= kModCtrl;
        } else if (part == u"Alt") {
            combo.mods |= kModAlt;
        } else if (part == u"Shift") {
            combo.mods |= kModShift;
        }
        start = plus + 1;
    }
    combo.code = text.mid(start).toString();
    return combo;
}

QString KeyCombo::format() const {
    QString out;
    for (const int bit : kFamilies) {
        if (mods & bit) out += modifierWord(bit) + u'+';
    }
    return out + code;
}

QStringList KeyCombo::capWords() const {
    QStringList words;
    for (const int bit : kFamilies) {
        if (mods & bit) words << modifierWord(bit);
    }
    words << labelForCode(code);
    return words;
}

std::size_t KeyCombo::hash() const {
    return qHash(code) ^ (static_cast<std::size_t>(mods) * 0x9E3779B97F4A7C15ull);
}

bool namesOnlyModifierWords(QStringView text) {
    qsizetype start = 0;
    for (;;) {
        const qsizetype plus = text.indexOf(u'+', start);
        if (plus < 0) return true;
        const QStringView part = text.mid(start, plus - start);
        if (part != u"Ctrl" && part != u"Alt" && part != u"Shift") return false;
        start = plus + 1;
    }
}

std::optional<QString> windowsReserved(const KeyCombo& combo) {
    const QString& c = combo.code;
    if (isMetaCode(c)) return QStringLiteral("Win");
    const bool ctrl = combo.mods & kModCtrl;
    const bool alt = combo.mods & kModAlt;
    if ((c == u"Tab" && alt) || (c == u"F4" && alt) || (c == u"Delete" && ctrl && alt) ||
        (c == u"Escape" && (ctrl || alt)))
        return combo.label();
    return std::nullopt;
}

std::optional<QString> linuxReserved(const KeyCombo& combo) {
    const QString& c = combo.code;
    if (isMetaCode(c)) return QStringLiteral("Super");
    const bool ctrl = combo.mods & kModCtrl;
    const bool alt = combo.mods & kModAlt;
    if ((c == u"Tab" && alt) || (c == u"F4" && alt)) return combo.label();
    if (!ctrl || !alt) return std::nullopt;
    static const QStringList kCtrlAlt = {
        QStringLiteral("Delete"),    QStringLiteral("Backspace"), QStringLiteral("ArrowUp"),
        QStringLiteral("ArrowDown"), QStringLiteral("ArrowLeft"), QStringLiteral("ArrowRight"),
    };
    bool function = false;
    if (c.size() >= 2 && c.size() <= 3 && c.startsWith(u'F')) {
        bool ok = false;
        const int n = QStringView(c).mid(1).toInt(&ok);
        function = ok && n >= 1 && n <= 12;
    }
    if (function || kCtrlAlt.contains(c)) return combo.label();
    return std::nullopt;
}

std::optional<QString> systemReserved(const KeyCombo& combo) {
    if (auto caption = windowsReserved(combo)) return caption;
    return linuxReserved(combo);
}

std::optional<int> uiohookForCode(QStringView code) {
    const auto& table = hookKeycodes();
    const auto it = table.constFind(code.toString());
    if (it == table.constEnd()) return std::nullopt;
    return *it;
}

std::optional<int> uiohookMouseForCode(QStringView code) {
    const auto n = mouseButtonFromCode(code);
    if (!n) return std::nullopt;
    switch (*n) {
        case 1:
            return 3;
        case 2:
            return 2;
        case 3:
            return 4;
        case 4:
            return 5;
        default:
            return std::nullopt;
    }
}

QString labelForCode(QStringView code) {
    if (isMouseCode(code)) {
        switch (mouseButtonFromCode(code).value_or(-1)) {
            case 0:
                return QStringLiteral("Mouse Left");
            case 1:
                return QStringLiteral("Mouse Middle");
            case 2:
                return QStringLiteral("Mouse Right");
            case 3:
                return QStringLiteral("Mouse Back (X1)");
            case 4:
                return QStringLiteral("Mouse Forward (X2)");
            default:
                return code.toString();
        }
    }
    if (code.startsWith(u"Key")) return code.mid(3).toString();
    if (code.startsWith(u"Digit")) return code.mid(5).toString();
    static const std::pair<const char16_t*, const char16_t*> kFixed[] = {
        {u"NumpadDivide", u"Num /"},
        {u"NumpadMultiply", u"Num *"},
        {u"NumpadSubtract", u"Num -"},
        {u"NumpadAdd", u"Num +"},
        {u"NumpadEnter", u"Num Enter"},
        {u"NumpadDecimal", u"Num ."},
        {u"NumLock", u"Num Lock"},
        {u"ScrollLock", u"Scroll Lock"},
        {u"PrintScreen", u"Print Screen"},
        {u"CapsLock", u"Caps Lock"},
        {u"PageUp", u"Page Up"},
        {u"PageDown", u"Page Down"},
        {u"Minus", u"-"},
        {u"Equal", u"="},
        {u"BracketLeft", u"["},
        {u"BracketRight", u"]"},
        {u"Backslash", u"\\"},
        {u"Semicolon", u";"},
        {u"Quote", u"'"},
        {u"Backquote", u"`"},
        {u"Comma", u","},
        {u"Period", u"."},
        {u"Slash", u"/"},
    };
    if (auto label = labelFrom(kFixed, code)) return *label;
    if (code.startsWith(u"Numpad")) return QStringLiteral("Num ") + code.mid(6).toString();
    static const std::pair<const char16_t*, const char16_t*> kNamed[] = {
        {u"Space", u"Space"},
        {u"ShiftLeft", u"Left Shift"},
        {u"ShiftRight", u"Right Shift"},
        {u"ControlLeft", u"Left Ctrl"},
        {u"ControlRight", u"Right Ctrl"},
        {u"AltLeft", u"Left Alt"},
        {u"AltRight", u"Right Alt"},
        {u"MetaLeft", u"Left Meta"},
        {u"MetaRight", u"Right Meta"},
        {u"Escape", u"Esc"},
        {u"ArrowUp", u"\u2191"},
        {u"ArrowDown", u"\u2193"},
        {u"ArrowLeft", u"\u2190"},
        {u"ArrowRight", u"\u2192"},
    };
    if (auto label = labelFrom(kNamed, code)) return *label;
    return code.toString();
}

std::optional<QString> codeForNativeScanCode(quint32 nativeScanCode) {
    if (nativeScanCode <= 8) return std::nullopt;
    const int scan = platform::scanCodeOfEvdev(static_cast<int>(nativeScanCode) - 8);
    if (scan == 0) return std::nullopt;
    return platform::webCodeFromHookCode(scan);
}

std::optional<QString> codeForQtKey(int key) {
    const auto& table = qtKeyCodes();
    const auto it = table.constFind(key);
    if (it == table.constEnd()) return std::nullopt;
    return *it;
}

std::optional<QString> codeForKeyEvent(const QKeyEvent& event) {
    if (auto code = codeForNativeScanCode(event.nativeScanCode())) return code;
    return codeForQtKey(event.key());
}

}  // namespace talemo::preferences
