#include "core/state/application.h"

#include "core/logging/app_logger.h"
#include "core/state/microtask.h"

namespace talemo::state {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    detail::MicrotaskEventScope microtasks;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        logging::AppLogger::root().severe(QStringLiteral("Uncaught error: ") + QString::fromUtf8(e.what()),
                                          QString::fromUtf8(e.what()));
    } catch (...) {
        logging::AppLogger::root().severe(QStringLiteral("Uncaught error: unknown"));
    }
    return false;
}

}  // namespace talemo::state
