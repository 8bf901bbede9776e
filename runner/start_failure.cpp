#include "start_failure.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "core/logging/app_logger.h"
#include "core/platform/app_paths.h"

namespace talemo::runner {

QString clientLogFile() {
    const std::optional<QString> profile = platform::AppPaths::profile();
    return platform::AppPaths::applicationFolder() + QStringLiteral("/logs/") +
           (profile ? QStringLiteral("talemo-") + *profile + QStringLiteral(".log")
                    : QStringLiteral("talemo.log"));
}

bool appendToClientLog(const QString& message) {
    QString path;
    try {
        path = clientLogFile();
    } catch (const platform::ProfileNameError&) {
        return false;  // no log of a profile that cannot be named
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    logging::LogRecord record;
    record.level = logging::Level::severe;
    record.loggerName = QStringLiteral("runner");
    record.message = QString(message).replace(QLatin1Char('\n'), QLatin1Char(' '));
    record.time = QDateTime::currentDateTime();
    const QByteArray line = logging::formatRecord(record).toUtf8();
    // Appended whole, as the client's own writer does, with the file's mode.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        left -= n;
    }
    ::close(fd);
    return left == 0;
}

QString libraryFailureText(const LibraryFailure& failure, const std::optional<QString>& logFile) {
    QString text =
        QStringLiteral("Talemo could not start.\n\nThe application library %1 could not be loaded:\n%2")
            .arg(failure.path, failure.error);
    text += logFile ? QStringLiteral("\n\nThis is also written in the log: %1").arg(*logFile)
                    : QStringLiteral("\n\nThe log file could not be written.");
    return text + QStringLiteral("\n\nReinstalling Talemo puts the library back. Close this window to quit.");
}

}  // namespace talemo::runner
