#include "window_raise.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace talemo::runner {

namespace {
// The root window's widget is "RootWindow"; its native window carries the widget's name with "Window".
bool isRoot(const QWindow* window) {
    return window->objectName().startsWith(QLatin1String("RootWindow")) && !window->transientParent();
}
}  // namespace

QWindow* windowToRaise(const QList<QWindow*>& windows) {
    for (QWindow* window : windows) {
        if (window && isRoot(window)) return window;
    }
    for (QWindow* window : windows) {
        if (!window) continue;
        if (window->isVisible() || (window->windowState() & Qt::WindowMinimized)) return window;
    }
    return nullptr;
}

void raiseWindow(QWindow* window) {
    if (!window) return;
    // Only the minimised state goes: a maximised or full-screen window comes back as it was. A widget's
    // window keeps that state through a minimise on its widget, so the widget's state is the one changed.
    QWidget* widget = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == window) widget = top;
    if (widget) {
        if (widget->windowState() & Qt::WindowMinimized)
            widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
    } else if (window->windowStates() & Qt::WindowMinimized) {
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    }
    window->show();
    window->raise();
    window->requestActivate();
}

}  // namespace talemo::runner
