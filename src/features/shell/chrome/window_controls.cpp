#include "features/shell/chrome/window_controls.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace talemo::shell {

void WindowControls::toggleMaximize() {
    if (isMaximized().value_or(false)) {
        restore();
    } else {
        maximize();
    }
}

namespace {

// Follows the window's state changes through an event filter on the top-level widget.
class QtWindowControls final : public QObject, public WindowControls {
public:
    explicit QtWindowControls(QWidget* widget) : widget_(widget) {}
    ~QtWindowControls() override {
        if (watched_) watched_->removeEventFilter(this);
    }

    void startMove() override {
        if (QWindow* handle = window()) handle->startSystemMove();
    }
    void startResize(Qt::Edges edges) override {
        if (QWindow* handle = window()) handle->startSystemResize(edges);
    }
    std::optional<bool> isMaximized() const override {
        if (!widget_) return std::nullopt;
        return widget_->window()->isMaximized();
    }
    void maximize() override {
        if (widget_) widget_->window()->showMaximized();
    }
    void restore() override {
        if (widget_) widget_->window()->showNormal();
    }
    void minimize() override {
        if (widget_) widget_->window()->showMinimized();
    }
    void close() override {
        if (widget_) widget_->window()->close();
    }
    void onMaximizedChanged(std::function<void(bool)> callback) override {
        callback_ = std::move(callback);
        follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == watched_ && event->type() == QEvent::WindowStateChange && callback_) {
            const bool maximized = watched_->isMaximized();
            if (maximized != last_) {
                last_ = maximized;
                callback_(maximized);
            }
        }
        return false;
    }

private:
    QWindow* window() const {
        if (!widget_) return nullptr;
        return widget_->window()->windowHandle();
    }
    // The top-level widget of the moment (the widget may be placed in its window after the controls).
    void follow() {
        QWidget* top = widget_ ? widget_->window() : nullptr;
        if (top == watched_) return;
        if (watched_) watched_->removeEventFilter(this);
        watched_ = top;
        if (watched_) {
            watched_->installEventFilter(this);
            last_ = watched_->isMaximized();
        }
    }

    QPointer<QWidget> widget_;
    QPointer<QWidget> watched_;
    std::function<void(bool)> callback_;
    bool last_ = false;
};

}  // namespace

std::unique_ptr<WindowControls> qtWindowControls(QWidget* widget) {
    return std::make_unique<QtWindowControls>(widget);
}

state::Plug<std::unique_ptr<WindowControls>(QWidget* widget)> windowControlsFactory(&qtWindowControls);

}  // namespace talemo::shell
