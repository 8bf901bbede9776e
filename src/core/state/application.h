#pragma once

#include <QApplication>

namespace talemo::state {

// The process's Qt application. No exception reaches the event loop: notify catches and logs it. After each
// outermost event (and before it, for work queued outside any event) notify drains the microtask queue
// (core/state/microtask.h).
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    // Waits for the application's background work (state::workerPool) before the toolkit ends.
    ~Application() override;
    bool notify(QObject* receiver, QEvent* event) override;

    // What notify does, for an application object of another class (the host program's, which delivers
    // through this once the application library is loaded).
    static bool deliver(QObject* receiver, QEvent* event);
};

}  // namespace talemo::state
