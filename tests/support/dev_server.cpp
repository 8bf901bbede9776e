#include "dev_server.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include "run_task.h"

namespace talemo::test {

QString sourceDir() {
    const QString fromEnv = qEnvironmentVariable("TALEMO_SOURCE_DIR");
    if (!fromEnv.isEmpty()) return fromEnv;
    return QStringLiteral(TALEMO_TEST_SOURCE_DIR);
}

void spinFor(std::chrono::milliseconds duration) {
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired())
        waitForEvents(std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
}

void waitForEvents(std::chrono::milliseconds most) {
    QTimer wake;  // its event ends the wait when nothing else comes
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(most);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

DevServer::DevServer() = default;

DevServer::~DevServer() {
    stop();
}

bool DevServer::start() {
    if (process_) return true;
    process_ = std::make_unique<QProcess>();
    process_->setProgram(QStringLiteral("node"));
    process_->setArguments(QStringList{sourceDir() + QStringLiteral("/devserver/server.js"),
                                       QStringLiteral("--port"), QString::number(fixedPort_),
                                       QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                       QStringLiteral("--watch-stdin")} +
                           extraArguments_);
    if (!environment_.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : environment_) env.insert(name, value);
        process_->setProcessEnvironment(env);
    }
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start();
    // The waits turn the event loop instead of blocking in the process's own waits: a client under test
    // (a journey restarting its backend) keeps answering meanwhile.
    const bool loop = QCoreApplication::instance() != nullptr;
    const auto wait = [&](int ms) {
        if (loop)
            waitForEvents(std::chrono::milliseconds(20));
        else
            process_->waitForReadyRead(ms);
    };
    QDeadlineTimer started(10000);
    if (!loop) process_->waitForStarted(10000);
    while (process_->state() == QProcess::Starting && !started.hasExpired())
        waitForEvents(std::chrono::milliseconds(20));
    if (process_->state() != QProcess::Running) {
        ADD_FAILURE() << "devserver: node did not start";
        process_.reset();
        return false;
    }
    // The first line of its output is the port it listens on.
    QDeadlineTimer deadline(20000);
    while (!process_->canReadLine()) {
        if (deadline.hasExpired() || process_->state() != QProcess::Running) {
            ADD_FAILURE() << "devserver: no port line";
            stop();
            return false;
        }
        wait(100);
    }
    bool ok = false;
    port_ = QString::fromUtf8(process_->readLine()).trimmed().toInt(&ok);
    if (!ok || port_ <= 0) {
        ADD_FAILURE() << "devserver: bad port line";
        stop();
        return false;
    }
    return true;
}

void DevServer::stop() {
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        process_->closeWriteChannel();  // the server exits when its standard input closes
        if (!waitForExit(3000)) {
            process_->kill();
            waitForExit(3000);
        }
    }
    process_.reset();
    port_ = 0;
}

bool DevServer::waitForExit(int ms) {
    if (!QCoreApplication::instance()) return process_->waitForFinished(ms);  // no loop to turn
    QDeadlineTimer deadline(ms);
    while (process_->state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) return false;
        waitForEvents(std::chrono::milliseconds(20));
    }
    return true;
}

void DevServer::kill() {
    if (!process_) return;
    process_->kill();
    waitForExit(3000);
    process_.reset();
    port_ = 0;
}

QString DevServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}
QString DevServer::websocketUrl() const {
    return QStringLiteral("ws://127.0.0.1:%1").arg(port_);
}

QByteArray DevServer::Reply::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

nlohmann::ordered_json DevServer::Reply::json() const {
    if (body.isEmpty()) return nullptr;
    return nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

QString DevServer::demoAccessToken(const QString& name) {
    const nlohmann::ordered_json body = {
        {"email", (name + QStringLiteral("@demo.talemo.test")).toStdString()},
        {"password", (name + QStringLiteral("-demo-2026")).toStdString()}};
    const Reply r =
        request("POST", QStringLiteral("/api/auth/login"), QByteArray::fromStdString(body.dump()));
    EXPECT_EQ(r.status, 200) << r.body.toStdString();
    if (r.status != 200) return {};
    return QString::fromStdString(r.json()["accessToken"].get<std::string>());
}

DevServer::Reply DevServer::request(const QByteArray& method, const QString& path, const QByteArray& body,
                                    const QByteArray& contentType, const Headers& headers) {
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(baseUrl() + path));
    req.setTransferTimeout(15000);
    if (!body.isEmpty()) req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    for (const auto& [name, value] : headers) req.setRawHeader(name, value);
    QNetworkReply* reply = nam.sendCustomRequest(req, method, body);
    const bool finished = spinUntil([&] { return reply->isFinished(); }, std::chrono::seconds(20));
    Reply out;
    if (!finished) {
        ADD_FAILURE() << "devserver: no answer to " << method.constData() << ' ' << path.toStdString();
    } else {
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        out.headers = reply->rawHeaderPairs();
    }
    delete reply;
    return out;
}

nlohmann::ordered_json DevServer::control(const QString& path, const nlohmann::ordered_json& body) {
    const std::string text = body.dump();
    const Reply r = request("POST", QStringLiteral("/__test") + path, QByteArray::fromStdString(text));
    EXPECT_EQ(r.status, 200) << "devserver control " << path.toStdString() << ": " << r.body.toStdString();
    return r.json();
}

nlohmann::ordered_json DevServer::query(const QString& path) {
    const Reply r = request("GET", QStringLiteral("/__test") + path);
    EXPECT_EQ(r.status, 200) << "devserver query " << path.toStdString() << ": " << r.body.toStdString();
    return r.json();
}

void DevServer::scriptOperation(const QString& event, const OpScript& script) {
    nlohmann::ordered_json body = {{"event", event.toStdString()}, {"handle", script.handle}};
    if (script.delayMs > 0) body["delayMs"] = script.delayMs;
    if (script.ackDelayMs > 0) body["ackDelayMs"] = script.ackDelayMs;
    if (script.noReply) body["noReply"] = true;
    if (script.disconnect) body["disconnect"] = true;
    if (!script.push.isEmpty()) body["push"] = script.push.toStdString();
    if (!script.error.isEmpty())
        body["error"] = script.error.toStdString();
    else if (!script.data.is_null())
        body["data"] = script.data;
    if (script.times > 0) body["times"] = script.times;
    if (!script.hold.isEmpty()) body["hold"] = script.hold.toStdString();
    control(QStringLiteral("/script"), body);
}

void DevServer::holdRest(const QString& method, const QString& path, const QString& hold) {
    control(QStringLiteral("/rest/script"), {{"method", method.toStdString()},
                                             {"path", path.toStdString()},
                                             {"handle", true},
                                             {"hold", hold.toStdString()}});
}

int DevServer::release(const QString& hold) {
    const nlohmann::ordered_json out = control(QStringLiteral("/release"), {{"hold", hold.toStdString()}});
    return out.is_object() && out.contains("released") ? out["released"].get<int>() : 0;
}

int DevServer::heldCount(const QString& hold) {
    const nlohmann::ordered_json held = query(QStringLiteral("/held"));
    const std::string name = hold.toStdString();
    return held.is_object() && held.contains(name) ? held[name].get<int>() : 0;
}

nlohmann::ordered_json DevServer::messageJournal(const QString& op, int since) {
    QString path = QStringLiteral("/messages/journal?since=%1").arg(since);
    if (!op.isEmpty()) path += QStringLiteral("&op=") + op;
    return query(path);
}

void DevServer::setFloodLimit(int count, int windowMs) {
    nlohmann::ordered_json body = {{"floodWindowMs", windowMs}};
    body["floodCount"] = count > 0 ? nlohmann::ordered_json(count) : nlohmann::ordered_json();
    control(QStringLiteral("/messages/limits"), body);
}

void DevServer::scriptUpload(const UploadScript& script) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    if (script.status > 0) body["status"] = script.status;
    if (!script.error.isEmpty()) body["error"] = script.error.toStdString();
    if (script.retryAfter > 0) body["retryAfter"] = script.retryAfter;
    if (script.bytesPerSecond > 0) body["bytesPerSecond"] = script.bytesPerSecond;
    if (script.paused) body["paused"] = true;
    if (script.times > 0) body["times"] = script.times;
    control(QStringLiteral("/uploads/script"), body);
}

void DevServer::resumeUploads() {
    control(QStringLiteral("/uploads/resume"));
}

}  // namespace talemo::test
