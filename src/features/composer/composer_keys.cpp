#include "features/composer/composer_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "features/preferences/keys/key_combo.h"
#include "features/preferences/settings_state.h"
#include "shared/widgets/kit/escape_claims.h"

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

bool pressIsBareHotkey(const preferences::SettingsState& s, const QString& code, int held) {
    held &= ~preferences::modOfCode(code);
    for (const std::optional<QString>& binding : {s.muteKey, s.deafenKey, s.afkKey, s.leaveKey}) {
        if (!binding || binding->isEmpty() || !preferences::namesOnlyModifierWords(*binding)) continue;
        const auto combo = preferences::KeyCombo::parse(*binding);
        if (combo.isMouse() || combo.code != code) continue;
        if ((combo.isModifierAlone() && held == 0) || held == combo.mods) return true;
    }
    if (s.voiceMode == u"ptt" && !s.pttKey.isEmpty()) {
        const auto combo = preferences::KeyCombo::parse(s.pttKey);
        if (!combo.isMouse() && combo.code == code && (held & combo.mods) == combo.mods) return true;
    }
    return false;
}

bool pressIsBareHotkey(const preferences::SettingsState& s, const QKeyEvent& event) {
    const auto code = preferences::codeForKeyEvent(event);
    if (!code) return false;
    const Qt::KeyboardModifiers mods = event.modifiers();
    const int held = (mods.testFlag(Qt::ControlModifier) ? preferences::kModCtrl : 0) |
                     (mods.testFlag(Qt::AltModifier) ? preferences::kModAlt : 0) |
                     (mods.testFlag(Qt::ShiftModifier) ? preferences::kModShift : 0);
    return pressIsBareHotkey(s, *code, held);
}

bool focusTakesTyping(const QWidget* focus) {
    if (const auto* line = qobject_cast<const QLineEdit*>(focus)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(focus)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(focus)) return !plain->isReadOnly();
    return false;
}

std::optional<QString> typingMayStartIn(const QWidget* context, const preferences::SettingsState& settings,
                                        const QKeyEvent& event) {
    auto sign = typedSign(event);
    if (!sign || pressIsBareHotkey(settings, event) || focusTakesTyping(QApplication::focusWidget()) ||
        !ui::lateEscapeIsFree(context))
        return std::nullopt;
    return sign;
}

}  // namespace talemo::composer
