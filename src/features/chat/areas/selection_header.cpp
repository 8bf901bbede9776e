#include "features/chat/areas/selection_header.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "features/chat/dialogs/selection_bar.h"
#include "features/conversations/controller/message_selection.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/escape_claims.h"
#include "shared/widgets/kit/layers.h"

namespace talemo::chat {

SelectionHeader::SelectionHeader(QString conversationId, bool directChat, QWidget* header, QWidget* parent)
    : Screen(parent), conversationId_(std::move(conversationId)), directChat_(directChat), header_(header) {
    setObjectName(QStringLiteral("selection-header"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (header_) column->addWidget(header_);
    const QString conversation = conversationId_;
    watch(state::select(
        conversations::messageSelectionProvider,
        [conversation](const conversations::MessageSelection& s) { return s.activeIn(conversation); }));
    refresh();
}

SelectionHeader::~SelectionHeader() {
    bindEscape(false);
}

void SelectionHeader::setBarAllowed(bool allowed) {
    if (allowed == barAllowed_) return;
    barAllowed_ = allowed;
    refresh();
}

void SelectionHeader::refresh() {
    const bool active =
        barAllowed_ && read(conversations::messageSelectionProvider).activeIn(conversationId_);
    bindEscape(active);
    if (active && !bar_) {
        bar_ = new chat::SelectionBar(conversationId_, directChat_, this);
        layout()->addWidget(bar_);
    } else if (!active && bar_) {
        bar_->hide();
        bar_->deleteLater();
        bar_ = nullptr;
    }
    if (header_) header_->setVisible(!active);
}

void SelectionHeader::replaceHeader(QWidget* header) {
    if (header_) {
        layout()->replaceWidget(header_, header);
        header_->hide();
        header_->deleteLater();
    } else {
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, header);
    }
    header_ = header;
    refresh();
}

void SelectionHeader::bindEscape(bool on) {
    if (on == escapeBound_) return;
    escapeBound_ = on;
    if (on) {
        ui::EscapeClaims::hold(this);
        qApp->installEventFilter(this);
    } else {
        ui::EscapeClaims::drop(this);
        qApp->removeEventFilter(this);
    }
}

bool SelectionHeader::eventFilter(QObject* watched, QEvent* event) {
    if (escapeBound_ && event->type() == QEvent::KeyPress &&
        ui::isEscapeDown(*static_cast<QKeyEvent*>(event)) && isVisible()) {
        // Only for this window, with nothing open over the route.
        auto* target = qobject_cast<QWidget*>(watched);
        const bool ours = target && target->window() == window();
        const bool covered = read(shell_slots::incomingRingCoverProvider) || ui::envOf(this).layers().top();
        if (ours && !covered) {
            container().read(conversations::messageSelectionProvider.notifier()).clear();
            return true;
        }
    }
    return Screen::eventFilter(watched, event);
}

}  // namespace talemo::chat
