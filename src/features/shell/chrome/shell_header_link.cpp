#include "features/shell/chrome/shell_header_link.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/preferences/keys/key_bind_capture.h"
#include "features/shell/conversation/open_conversation.h"
#include "shared/shell_slots/title_bar_state.h"

namespace talemo::shell {

ShellHeaderLink::ShellHeaderLink(state::ProviderContainer& container, QWidget* shell, QWidget* parent)
    : QWidget(parent), container_(container), shell_(shell) {
    setObjectName(QStringLiteral("shell-header-link"));
    shell_->setParent(this);
    shell_->setGeometry(rect());
    qApp->installEventFilter(this);
    presence_ = &container.read(shell_slots::desktopShellPresenceProvider.notifier());
    presenceAlive_ = presence_->aliveToken();
    QPointer<ShellHeaderLink> self(this);
    state::scheduleMicrotask([self] {
        if (self && self->presenceAlive_.alive()) {
            self->presence_->enter();
            self->entered_ = true;
        }
    });
}

ShellHeaderLink::~ShellHeaderLink() {
    qApp->removeEventFilter(this);
    if (!entered_) return;
    state::scheduleMicrotask([presence = presence_, alive = presenceAlive_] {
        if (alive.alive()) presence->leave();
    });
}

void ShellHeaderLink::resizeEvent(QResizeEvent*) {
    shell_->setGeometry(rect());
}

bool ShellHeaderLink::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    if (!isVisible()) return false;
    const bool f6 = key == Qt::Key_F6;
    const bool search = key == Qt::Key_F && (modifiers & (Qt::ControlModifier | Qt::MetaModifier));
    if (!f6 && !search) return false;
    // A running key-binding capture takes every key.
    if (container_.read(preferences::keyBindCaptureProvider) >= 1) return false;
    const shell_slots::RootOverlayKind kind = container_.read(shell_slots::rootRouteWatchProvider);
    if (kind != shell_slots::RootOverlayKind::none && kind != shell_slots::RootOverlayKind::settings)
        return false;
    if (container_.read(shell_slots::incomingRingCoverProvider)) return false;
    const auto controller = container_.read(shell_slots::titleBarControllerProvider);
    if (f6) {
        if (controller->hasFocus()) {
            controller->leave();
        } else {
            controller->enter();
        }
        return true;
    }
    if (kind == shell_slots::RootOverlayKind::settings) return false;
    if (!container_.read(openConversationProvider)) return false;
    controller->openSearch();
    return true;
}

bool ShellHeaderLink::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* target = qobject_cast<QWidget*>(watched);
    // Each key press is seen once, by the window it is sent to.
    if (!target || (!target->isWindow() && target != QApplication::focusWidget())) return false;
    if (target->window() != window()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    return handleKey(key->key(), key->modifiers());
}

QWidget* wrapInShellHeaderLink(state::ProviderContainer& container, QWidget* shell) {
    return new ShellHeaderLink(container, shell);
}

}  // namespace talemo::shell
