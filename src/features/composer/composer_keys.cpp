#include "features/composer/composer_keys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QStringList>

#include "features/settings/key_binding.h"
#include "features/settings/settings_state.h"

namespace talemo::composer {

FieldKeyAction fieldKeyAction(const FieldKeyInput& in) {
    const bool enter = in.key == Qt::Key_Return || in.key == Qt::Key_Enter;
    const bool down = !in.autoRepeat;
    if (in.control && in.key == Qt::Key_V && down) return FieldKeyAction::paste;
    if (in.control && (in.key == Qt::Key_C || in.key == Qt::Key_X) && down && !in.shift && !in.alt) {
        return in.key == Qt::Key_X ? FieldKeyAction::cut : FieldKeyAction::copy;
    }
    if (in.mentionsShown) {
        if (in.key == Qt::Key_Down) return FieldKeyAction::mentionNext;
        if (in.key == Qt::Key_Up) return FieldKeyAction::mentionPrevious;
        if (enter || in.key == Qt::Key_Tab) return FieldKeyAction::mentionApply;
        if (in.key == Qt::Key_Escape) return FieldKeyAction::mentionHide;
    }
    if (in.key == Qt::Key_Escape && down) {
        if (in.panelOpen) return FieldKeyAction::closePanel;
        if (in.formatBarShown) return FieldKeyAction::collapseSelection;
        if (in.editing) return FieldKeyAction::cancelEdit;
        if (in.replying) return FieldKeyAction::clearReply;
        if (!in.menuOpen && in.canCloseChat) return FieldKeyAction::closeChat;
        return FieldKeyAction::none;
    }
    if (in.control && down) {
        if (in.key == Qt::Key_B) return FieldKeyAction::bold;
        if (in.key == Qt::Key_I) return FieldKeyAction::italic;
        if (in.key == Qt::Key_U) return FieldKeyAction::underline;
        if (in.key == Qt::Key_X && in.shift) return FieldKeyAction::strike;
    }
    if (enter && !in.shift) return FieldKeyAction::send;
    if (in.key == Qt::Key_Up && down && !in.shift && !in.editing && in.fieldEmpty)
        return FieldKeyAction::editLast;
    return FieldKeyAction::none;
}

FieldKeyInput keyInputOf(const QKeyEvent& event) {
    FieldKeyInput in;
    in.key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers();
    in.shift = mods.testFlag(Qt::ShiftModifier);
    in.control = mods.testFlag(Qt::ControlModifier) || mods.testFlag(Qt::MetaModifier);
    in.alt = mods.testFlag(Qt::AltModifier);
    in.autoRepeat = event.isAutoRepeat();
    return in;
}

std::optional<QString> typedSignOf(const QString& text, bool autoRepeat, bool control, bool alt, bool meta) {
    if (autoRepeat || control || alt || meta) return std::nullopt;
    if (text.trimmed().isEmpty()) return std::nullopt;
    for (const char32_t cp : text.toUcs4()) {
        if (cp < 32 || (cp >= 127 && cp <= 159)) return std::nullopt;
    }
    return text;
}

std::optional<QString> typedSign(const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress) return std::nullopt;
    const Qt::KeyboardModifiers mods = event.modifiers();
    return typedSignOf(event.text(), event.isAutoRepeat(), mods.testFlag(Qt::ControlModifier),
                       mods.testFlag(Qt::AltModifier), mods.testFlag(Qt::MetaModifier));
}

namespace {

constexpr int kCtrl = 1;
constexpr int kAlt = 2;
constexpr int kShift = 4;

int modifierOfCode(const QString& code) {
    if (code == u"ControlLeft" || code == u"ControlRight") return kCtrl;
    if (code == u"AltLeft" || code == u"AltRight") return kAlt;
    if (code == u"ShiftLeft" || code == u"ShiftRight") return kShift;
    return 0;
}

struct Combo {
    int mask = 0;
    QString code;
    bool unknownModifier = false;
};

Combo parseCombo(const QString& text) {
    Combo combo;
    QStringList parts = text.split(QLatin1Char('+'));
    combo.code = parts.takeLast();
    for (const QString& part : parts) {
        if (part == u"Ctrl") {
            combo.mask |= kCtrl;
        } else if (part == u"Alt") {
            combo.mask |= kAlt;
        } else if (part == u"Shift") {
            combo.mask |= kShift;
        } else {
            combo.unknownModifier = true;
        }
    }
    return combo;
}

bool sameKey(const QString& bound, const QString& code, std::optional<int> scanCode) {
    if (scanCode) {
        const auto boundScan = settings::bindingFromCode(bound).desktopKeycode;
        if (boundScan) return *boundScan == *scanCode;
    }
    return bound == code;
}

}  // namespace

std::optional<QString> bindingCodeOf(const QKeyEvent& event) {
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QStringLiteral("Key") + QChar(u'A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QStringLiteral("Digit") + QChar(u'0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    switch (key) {
        case Qt::Key_Space:
            return QStringLiteral("Space");
        case Qt::Key_Minus:
            return QStringLiteral("Minus");
        case Qt::Key_Equal:
            return QStringLiteral("Equal");
        case Qt::Key_BracketLeft:
            return QStringLiteral("BracketLeft");
        case Qt::Key_BracketRight:
            return QStringLiteral("BracketRight");
        case Qt::Key_Semicolon:
            return QStringLiteral("Semicolon");
        case Qt::Key_Apostrophe:
            return QStringLiteral("Quote");
        case Qt::Key_QuoteLeft:
            return QStringLiteral("Backquote");
        case Qt::Key_Backslash:
            return QStringLiteral("Backslash");
        case Qt::Key_Comma:
            return QStringLiteral("Comma");
        case Qt::Key_Period:
            return QStringLiteral("Period");
        case Qt::Key_Slash:
            return QStringLiteral("Slash");
        default:
            return std::nullopt;
    }
}

bool pressIsBareHotkey(const settings::SettingsState& s, const QString& code, int held,
                       std::optional<int> scanCode) {
    held &= ~modifierOfCode(code);
    for (const std::optional<QString>& binding : {s.muteKey, s.deafenKey, s.afkKey, s.leaveKey}) {
        if (!binding || binding->isEmpty() || binding->startsWith(u"Mouse")) continue;
        const Combo combo = parseCombo(*binding);
        if (combo.unknownModifier || !sameKey(combo.code, code, scanCode)) continue;
        const bool modifierAlone = combo.mask == 0 && modifierOfCode(combo.code) != 0;
        if ((modifierAlone && held == 0) || held == combo.mask) return true;
    }
    if (s.voiceMode == u"ptt" && !s.pttKey.isEmpty() && !s.pttKey.startsWith(u"Mouse")) {
        const Combo combo = parseCombo(s.pttKey);
        if (!combo.unknownModifier && sameKey(combo.code, code, scanCode) &&
            (held & combo.mask) == combo.mask)
            return true;
    }
    return false;
}

bool pressIsBareHotkey(const settings::SettingsState& s, const QKeyEvent& event) {
    const auto code = bindingCodeOf(event);
    // On X11 the scan code names the key whatever the keyboard layout (a Cyrillic letter on the key M).
    std::optional<int> scan;
    if (QGuiApplication::platformName() == u"xcb" && event.nativeScanCode() > 8)
        scan = static_cast<int>(event.nativeScanCode()) - 8;
    if (!code && !scan) return false;
    const Qt::KeyboardModifiers mods = event.modifiers();
    const int held = (mods.testFlag(Qt::ControlModifier) ? kCtrl : 0) |
                     (mods.testFlag(Qt::AltModifier) ? kAlt : 0) |
                     (mods.testFlag(Qt::ShiftModifier) ? kShift : 0);
    return pressIsBareHotkey(s, code.value_or(QString()), held, scan);
}

}  // namespace talemo::composer
