#include "core/state/application.h"

#include "core/logging/app_logger.h"
#include "core/state/microtask.h"
#include "core/state/named_pool.h"
#include "core/state/spawn.h"
#include "core/state/stall_probe.h"

namespace talemo::state {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

Application::~Application() {
    waitForWorkers();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    return deliver(receiver, event);
}

bool Application::deliver(QObject* receiver, QEvent* event) {
    auto* app = static_cast<QApplication*>(QCoreApplication::instance());
    // Outside the microtasks' scope: the work they drain after the event is the event's too.
    StallProbe::EventScope probe(receiver, event);
    detail::MicrotaskEventScope microtasks;
    try {
        return app->QApplication::notify(receiver, event);
    } catch (...) {
        logUncaughtAsyncError(QString(), std::current_exception());
    }
    return false;
}

}  // namespace talemo::state
