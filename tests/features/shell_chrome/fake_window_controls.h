#pragma once

// Window controls that record what the title bar asks of the window.

#include <QStringList>

#include "features/shell/chrome/window_controls.h"

namespace talemo::test {

struct WindowLog {
    QStringList calls;
    bool maximized = false;
    std::function<void(bool)> callback;
};

class FakeWindowControls : public shell::WindowControls {
public:
    explicit FakeWindowControls(std::shared_ptr<WindowLog> log) : log_(std::move(log)) {}
    void startMove() override { log_->calls << "move"; }
    void startResize(Qt::Edges edges) override { log_->calls << QStringLiteral("resize:%1").arg(int(edges)); }
    std::optional<bool> isMaximized() const override { return log_->maximized; }
    void maximize() override { set("maximize", true); }
    void restore() override { set("restore", false); }
    void minimize() override { log_->calls << "minimize"; }
    void close() override { log_->calls << "close"; }
    void onMaximizedChanged(std::function<void(bool)> callback) override {
        log_->callback = std::move(callback);
    }

private:
    void set(const char* call, bool maximized) {
        log_->calls << call;
        log_->maximized = maximized;
        if (log_->callback) log_->callback(maximized);
    }
    std::shared_ptr<WindowLog> log_;
};

}  // namespace talemo::test
