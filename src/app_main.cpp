#include "app_main.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <cstdio>
#include "core/state/application.h"

#include "core/logging/app_logger.h"
#include "core/net/cookies/cookie_store.h"
#include "core/net/cookies/protected_cookie_cipher.h"
#include "core/platform/app_paths.h"

namespace talemo {
namespace {

void printToConsole(const logging::LogRecord& record) {
    const QByteArray line = (record.time.toString(Qt::ISODateWithMs) + QStringLiteral(" [") +
                             QString::fromLatin1(logging::levelName(record.level)) + QStringLiteral("] ") +
                             record.loggerName + QStringLiteral(": ") + record.message)
                                .toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
}

// Asks the backend for its health document; true when it answered 200.
bool reachBackend(const QString& base) {
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(base + QStringLiteral("/api/health")));
    request.setTransferTimeout(5000);
    QNetworkReply* reply = nam.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return reply->error() == QNetworkReply::NoError && status == 200;
}

}  // namespace

int appMain(int argc, char** argv) {
    // The profile names folders and files; a name that could lead out of the application folder is refused
    // before anything is made from it.
    try {
        platform::AppPaths::profile();
    } catch (const platform::ProfileNameError& e) {
        std::fprintf(stderr, "talemo: %s\n", e.what());
        return 2;
    }
    state::Application app(argc, argv);
    // The cookie jars' cipher is made here and handed to the process-wide registry.
    net::CookieJarRegistry::Options cookies;
    cookies.cipher = net::protectedCookieCiphers();
    net::CookieJarRegistry::installShared(net::CookieJarRegistry::create(std::move(cookies)));
    QApplication::setApplicationName(QStringLiteral("talemo"));
    QApplication::setApplicationVersion(QStringLiteral(TALEMO_VERSION));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption backend(QStringLiteral("backend"), QStringLiteral("Base address of the backend."),
                               QStringLiteral("url"), QStringLiteral("http://127.0.0.1:8787"));
    parser.addOption(backend);
    parser.process(app);

    const auto listener = logging::AppLogger::addListener(printToConsole);
    const QString base = parser.value(backend);
    const bool reached = reachBackend(base);
    if (reached) {
        logging::AppLogger::root().info(QStringLiteral("app.backend reached ") + base);
    } else {
        logging::AppLogger::root().warning(QStringLiteral("app.backend unreachable ") + base);
    }

    QLabel window(reached ? QStringLiteral("Talemo: connected to the development backend at %1").arg(base)
                          : QStringLiteral("Talemo: the backend at %1 did not answer").arg(base));
    window.setTextFormat(Qt::PlainText);
    window.setMargin(24);
    window.setWindowTitle(QStringLiteral("Talemo"));
    window.resize(640, 200);
    window.show();
    const int rc = app.exec();
    logging::AppLogger::removeListener(listener);
    return rc;
}

}  // namespace talemo
