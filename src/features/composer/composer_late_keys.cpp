// The composer's keys that no focused element took, through the application's key route: Escape undoes
// the composer's state a step at a time (a take, the command hint, the suggestions, the strips, a panel,
// the edit, the reply), Enter sends a take, and a printable key pressed anywhere in the chat starts typing
// in the field.

#include <QKeyEvent>

#include "core/platform/window_state.h"
#include "features/composer/composer.h"
#include "features/composer/composer_field.h"
#include "features/composer/composer_keys.h"
#include "features/composer/composer_slash.h"
#include "features/composer/composer_suggestions.h"
#include "features/composer/composer_voice.h"
#include "features/conversations/controller/message_selection.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/expressions/panel/suggest_strips.h"
#include "features/preferences/settings_controller.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/kit/escape_claims.h"

namespace talemo::composer {

bool Composer::onLateKey(const QKeyEvent& event) {
    if (!isVisible() || platform::isMobileShell(this)) return false;
    const bool escape = ui::isEscapeDown(event);
    // The chat that closes on Escape asks the composer's chain itself, before it closes.
    if (escape && !escapeWishes_.expired()) return false;
    const bool selecting = read(conversations::messageSelectionProvider).activeIn(params_.conversationId);
    const bool ringCovers = read(shell_slots::incomingRingCoverProvider);
    // While a take of this conversation exists, Escape deletes it and Enter sends it.
    if (voice_ && event.type() == QEvent::KeyPress && !event.isAutoRepeat() &&
        (escape || event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
        ui::lateEscapeIsFree(this) && !selecting && !ringCovers && voice_->takeKey(event.key()))
        return true;
    if (escape) {
        if (!ui::lateEscapeIsFree(this) || selecting || ringCovers) return false;
        return takeEscape();
    }
    // Type-to-compose: a printable key pressed anywhere in the chat goes into the field, unless it is one of
    // the user's voice hotkeys, or the chat is busy with something else.
    if (params_.compact || selecting || ringCovers || recordingShown() || panelOpen()) return false;
    const auto sign = typingMayStartIn(this, read(preferences::settingsControllerProvider), event);
    if (!sign) return false;
    insertTypedSign(*sign);
    return true;
}

bool Composer::takeEscape() {
    if (!isVisible()) return false;
    if (voice_ && recordingShown()) return voice_->takeKey(Qt::Key_Escape);
    if (slashHintShown()) {
        slashHint_->hide();
        return true;
    }
    if (mentions_->shown()) {
        hideMention();
        return true;
    }
    if (strips_ && strips_->shown()) {
        strips_->dismiss();
        return true;
    }
    if (panelOpen()) {
        closePanel();
        return true;
    }
    if (editing_) {
        cancelEdit();
        return true;
    }
    if (replyingHere()) {
        container().read(conversations::messagesControllerProvider.notifier()).clearReply();
        return true;
    }
    return false;
}

bool Composer::recordingShown() const {
    return voice_ && voice_->takeShown();
}

void Composer::joinEscapeScope() {
    if (!escapeWishes_.expired() || platform::isMobileShell(this)) return;
    ui::EscapeScope* scope = ui::EscapeScope::enclosing(this);
    if (!scope) return;
    escapeWishes_ = scope->wishesHandle();
    escapeWish_ =
        scope->wishes().add([self = QPointer<Composer>(this)] { return self && self->takeEscape(); });
}

void Composer::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    joinEscapeScope();
}

}  // namespace talemo::composer
