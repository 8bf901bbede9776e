#include "core/diagnostics/global_diagnostics.h"

#include <QString>
#include <QtGlobal>

#include "core/logging/app_logger.h"

namespace talemo::diagnostics {
namespace {

QtMessageHandler previousHandler = nullptr;
thread_local bool inHandler = false;

void toolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previousHandler) previousHandler(type, context, message);
    // A listener that makes the toolkit warn again is not logged a second time.
    if (inHandler || type == QtDebugMsg || type == QtInfoMsg) return;
    inHandler = true;
    const auto& log = logging::AppLogger::root();
    if (type == QtWarningMsg) {
        log.warning(QStringLiteral("Toolkit error (silent): ") + message);
    } else {
        QString where;
        if (context.file) {
            where = QString::fromUtf8(context.file) + QLatin1Char(':') + QString::number(context.line);
            if (context.function) where += QStringLiteral(" in ") + QString::fromUtf8(context.function);
        }
        log.severe(QStringLiteral("Toolkit error: ") + message, message, where);
    }
    inHandler = false;
}

}  // namespace

void installGlobalDiagnostics() {
    static const bool installed = [] {
        previousHandler = qInstallMessageHandler(toolkitMessage);
        return true;
    }();
    (void)installed;
}

}  // namespace talemo::diagnostics
