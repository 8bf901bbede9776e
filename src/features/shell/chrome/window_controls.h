#pragma once

// The window operations the title bar and the edge grips use: begin a system move or resize, maximise,
// restore, minimise and close, and whether the window is maximised (with a callback on every change).
// Qt's own window does it in the application; tests hand in a recording fake.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/plug.h"

class QWidget;

namespace talemo::shell {

class WindowControls {
public:
    virtual ~WindowControls() = default;
    virtual void startMove() = 0;
    virtual void startResize(Qt::Edges edges) = 0;
    // None when the window cannot be asked (not created yet).
    virtual std::optional<bool> isMaximized() const = 0;
    virtual void maximize() = 0;
    virtual void restore() = 0;
    virtual void minimize() = 0;
    virtual void close() = 0;
    // Called with the new maximised flag whenever the window is maximised or restored; none to stop.
    virtual void onMaximizedChanged(std::function<void(bool)> callback) = 0;

    // Restores a maximised window, maximises any other.
    void toggleMaximize();
};

// The controls of the top-level window of `widget` (looked up at each call, so the widget may move into
// its window later).
std::unique_ptr<WindowControls> qtWindowControls(QWidget* widget);

// What the chrome makes its controls with (Qt's window unless a test sets its own; none restores it).
extern state::Plug<std::unique_ptr<WindowControls>(QWidget* widget)> windowControlsFactory;

}  // namespace talemo::shell
