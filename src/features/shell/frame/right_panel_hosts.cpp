#include "features/shell/frame/right_panel_hosts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "features/shell/frame/right_panel.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surface_tap_group.h"
#include "shared/widgets/surfaces.h"

namespace talemo::shell {

namespace {

// The panel box: the panel surface and a line on its left edge.
class PanelBox : public QWidget {
public:
    PanelBox(RightPanelKind kind, const QString& key, QWidget* parent) : QWidget(parent) {
        setObjectName(key);
        content_ = makeRightPanelContent(kind, this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const auto& t = ui::tokensOf(this);
        p.fillRect(rect(), t.surface);
        p.fillRect(QRectF(0, 0, 1, height()), t.divider);
    }
    void resizeEvent(QResizeEvent*) override {
        if (content_) content_->setGeometry(rect().adjusted(1, 0, 0, 0));
    }

private:
    QWidget* content_;
};

}  // namespace

QWidget* makeRightPanelContent(RightPanelKind kind, QWidget* parent) {
    std::optional<shell_slots::ShellSlot> slot;
    switch (kind) {
        case RightPanelKind::none:
            break;
        case RightPanelKind::members:
            slot = shell_slots::ShellSlot::membersPanel;
            break;
        case RightPanelKind::dmProfile:
            slot = shell_slots::ShellSlot::dmProfilePanel;
            break;
        case RightPanelKind::voiceChat:
            slot = shell_slots::ShellSlot::voiceChatPanel;
            break;
        case RightPanelKind::friendsNow:
            slot = shell_slots::ShellSlot::friendsNowColumn;
            break;
    }
    ui::Env* env = ui::findEnv(parent);
    if (!slot || !env || !env->container()) return new QWidget(parent);
    auto& graph = *env->container();
    shell_slots::ShellSlotArgs args;
    const view::ViewState now = graph.read(view::viewControllerProvider);
    args.serverId = now.serverId.value_or(QString());
    args.channelId = now.channelId.value_or(QString());
    args.conversationId = now.dmId.value_or(QString());
    return shell_slots::makeShellSlot(*slot, graph, args, parent);
}

// ---- column

RightPanelHost::RightPanelHost(RightPanelKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setObjectName(QStringLiteral("right-panel-host"));
    content_ = new PanelBox(kind, QStringLiteral("right-panel:column"), this);
}

void RightPanelHost::paintEvent(QPaintEvent*) {}

void RightPanelHost::resizeEvent(QResizeEvent*) {
    content_->setGeometry(rect());
}

// ---- overlay

RightPanelOverlay::RightPanelOverlay(RightPanelKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setObjectName(QStringLiteral("right-panel-overlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    box_ = new PanelBox(kind, QStringLiteral("right-panel:overlay"), this);
    box_->setFocusPolicy(Qt::StrongFocus);
    ui::surface_tap_group::open(box_, QByteArrayLiteral("rightPanel"));
    if (ui::Env* env = ui::findEnv(parent); env && env->container()) {
        returnTo_ = env->container()->read(rightPanelFocusReturnProvider)->takeTarget();
    }
    qApp->installEventFilter(this);
    QPointer<RightPanelOverlay> self(this);
    // After the first frame, the focus moves into the panel.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isVisible()) return;
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !self->isAncestorOf(focus)) self->box_->setFocus(Qt::OtherFocusReason);
    });
}

RightPanelOverlay::~RightPanelOverlay() {
    qApp->removeEventFilter(this);
    if (hadFocus_ && returnTo_ && returnTo_->isVisible() && returnTo_->isEnabled() &&
        returnTo_->focusPolicy() != Qt::NoFocus) {
        returnTo_->setFocus(Qt::OtherFocusReason);
    }
}

void RightPanelOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ui::paintRingShadow(p, QRectF(box_->geometry()), 0, ui::tokensOf(this).panelShadow);
}

void RightPanelOverlay::resizeEvent(QResizeEvent*) {
    box_->setGeometry(kShadowRoom, 0, width() - kShadowRoom, height());
}

void RightPanelOverlay::closeOverlay() {
    ui::Env* env = ui::findEnv(this);
    if (!env || !env->container()) return;
    env->container()->read(view::viewControllerProvider.notifier()).closeRightOverlay();
}

bool RightPanelOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
        case QEvent::FocusIn:
            if (box_->isAncestorOf(widget) || widget == box_) hadFocus_ = true;
            return false;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
            if (widget != box_ && !box_->isAncestorOf(widget)) return false;
            closeOverlay();
            return true;
        }
        case QEvent::MouseButtonPress: {
            if (widget->window() != window()) return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint global = mouse->globalPosition().toPoint();
            if (box_->rect().contains(box_->mapFromGlobal(global))) return false;
            if (ui::surface_tap_group::containsTap(box_, global)) return false;
            if (ui::surface_tap_group::groupOf(widget) == QByteArrayLiteral("rightPanel")) return false;
            // A dialog or menu above the shell takes its own taps, and so does the incoming call's cover.
            if (ui::Env* env = ui::findEnv(this); env && env->layers().top()) return false;
            if (ui::Env* env = ui::findEnv(this);
                env && env->container() && env->container()->read(shell_slots::incomingRingCoverProvider))
                return false;
            QPointer<RightPanelOverlay> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self) self->closeOverlay();
            });
            return false;
        }
        default:
            return false;
    }
}

}  // namespace talemo::shell
