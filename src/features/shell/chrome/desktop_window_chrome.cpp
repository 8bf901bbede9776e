#include "features/shell/chrome/desktop_window_chrome.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "core/platform/window_state.h"
#include "core/state/provider_container.h"
#include "features/shell/chrome/app_title_bar.h"
#include "features/shell/chrome/chrome_metrics.h"
#include "features/shell/chrome/window_controls.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::shell {

namespace {

// An invisible strip along an edge or a corner of the window that starts a system resize when pressed.
class EdgeGrip : public QWidget {
public:
    EdgeGrip(Qt::Edges edges, DesktopWindowChrome* chrome) : QWidget(chrome), edges_(edges) {
        setObjectName(QStringLiteral("window-grip:") + QString::number(int(edges)));
        const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
        const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
        if (horizontal && vertical) {
            const bool main =
                (edges == (Qt::TopEdge | Qt::LeftEdge)) || (edges == (Qt::BottomEdge | Qt::RightEdge));
            setCursor(main ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        } else {
            setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        }
    }
    Qt::Edges edges() const { return edges_; }
    std::function<void(Qt::Edges)> onPress;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onPress) onPress(edges_);
    }

private:
    Qt::Edges edges_;
};

}  // namespace

int chromeToastTop(bool titleBarShown, int topInset) {
    return WindowFrameMetrics::toastTop + (titleBarShown ? topInset + TitleBarMetrics::height : 0);
}

DesktopWindowChrome::DesktopWindowChrome(QWidget* child, QWidget* parent) : QWidget(parent), content_(child) {
    setObjectName(QStringLiteral("desktop-window-chrome"));
    slot_ = new QWidget(this);
    slot_->setObjectName(QStringLiteral("titlebar-slot"));
    slot_->installEventFilter(this);
    content_->setParent(this);
    for (const Qt::Edges edges :
         {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge),
          Qt::Edges(Qt::BottomEdge), Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge,
          Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge}) {
        grips_.push_back(new EdgeGrip(edges, this));
    }
    place();
}

DesktopWindowChrome::~DesktopWindowChrome() = default;

bool DesktopWindowChrome::event(QEvent* event) {
    const auto type = event->type();
    const bool result = QWidget::event(event);
    if (type == QEvent::Show || type == QEvent::ParentChange) attach();
    return result;
}

// Made once the chrome is in a window whose env holds the account's container.
void DesktopWindowChrome::attach() {
    showTitleBar_ = !platform::simulatedSafeArea() && !platform::isMobileShell(this);
    if (attached_) {
        place();
        return;
    }
    ui::Env* env = ui::findEnv(this);
    // The root window often gets the account's container after the chrome is shown: try again then.
    if (env && !watchingEnv_) {
        watchingEnv_ = true;
        connect(env, &ui::Env::containerChanged, this, [this] { attach(); });
    }
    if (!env || !env->container() || !isVisible()) {
        place();
        return;
    }
    attached_ = true;
    window()->installEventFilter(this);
    // Full-window routes (the settings) cover what is below the title bar.
    env->layers().setRouteArea(content_);
    state::ProviderContainer& container = *env->container();
    container.read(shell_slots::titleBarControllerProvider)->attachScope(slot_);
    shell_slots::watchLayerStack(&env->layers(), container, this);
    auto controls = windowControlsFactory(this);
    WindowControls* raw = controls.get();
    titleBar_ = new AppTitleBar(std::move(controls), slot_);
    for (QWidget* grip : grips_) {
        static_cast<EdgeGrip*>(grip)->onPress = [raw](Qt::Edges edges) { raw->startResize(edges); };
    }
    titleBar_->show();
    place();
}

void DesktopWindowChrome::place() {
    // A full-screen window (a stream shown over everything) has no title bar: the content takes the screen.
    const bool bar = showTitleBar_ && !(window() && window()->isFullScreen());
    const int top = bar ? TitleBarMetrics::height : 0;
    slot_->setGeometry(0, 0, width(), top);
    slot_->setVisible(bar);
    if (titleBar_) titleBar_->setGeometry(0, 0, width(), TitleBarMetrics::height);
    content_->setGeometry(0, top, width(), qMax(0, height() - top));
    const bool maximized = window()->isMaximized() || window()->isFullScreen();
    const int w = width(), h = height();
    for (QWidget* widget : grips_) {
        auto* grip = static_cast<EdgeGrip*>(widget);
        const Qt::Edges e = grip->edges();
        QRect box;
        if (e == Qt::LeftEdge)
            box = QRect(0, WindowFrameMetrics::grip, WindowFrameMetrics::grip,
                        h - 2 * WindowFrameMetrics::grip);
        if (e == Qt::RightEdge)
            box = QRect(w - WindowFrameMetrics::grip, WindowFrameMetrics::grip, WindowFrameMetrics::grip,
                        h - 2 * WindowFrameMetrics::grip);
        if (e == Qt::TopEdge)
            box = QRect(WindowFrameMetrics::grip, 0, w - 2 * WindowFrameMetrics::grip,
                        WindowFrameMetrics::grip / 2);
        if (e == Qt::BottomEdge)
            box = QRect(WindowFrameMetrics::grip, h - WindowFrameMetrics::grip,
                        w - 2 * WindowFrameMetrics::grip, WindowFrameMetrics::grip);
        if (e == (Qt::TopEdge | Qt::LeftEdge))
            box = QRect(0, 0, WindowFrameMetrics::grip, WindowFrameMetrics::grip);
        if (e == (Qt::TopEdge | Qt::RightEdge))
            box = QRect(w - WindowFrameMetrics::grip, 0, WindowFrameMetrics::grip, WindowFrameMetrics::grip);
        if (e == (Qt::BottomEdge | Qt::LeftEdge))
            box = QRect(0, h - WindowFrameMetrics::grip, WindowFrameMetrics::grip, WindowFrameMetrics::grip);
        if (e == (Qt::BottomEdge | Qt::RightEdge))
            box = QRect(w - WindowFrameMetrics::grip, h - WindowFrameMetrics::grip, WindowFrameMetrics::grip,
                        WindowFrameMetrics::grip);
        grip->setGeometry(box);
        grip->setVisible(showTitleBar_ && !maximized && parentWidget() != nullptr);
        grip->raise();
    }
}

void DesktopWindowChrome::resizeEvent(QResizeEvent*) {
    place();
}

bool DesktopWindowChrome::eventFilter(QObject* watched, QEvent* event) {
    // Escape inside the title bar is consumed and does nothing.
    if (watched == slot_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    if (watched == window() && event->type() == QEvent::WindowStateChange) place();
    return false;
}

void DesktopWindowChrome::paintEvent(QPaintEvent*) {
    if (showTitleBar_) QPainter(this).fillRect(rect(), ui::tokensOf(this).bg);
}

}  // namespace talemo::shell
