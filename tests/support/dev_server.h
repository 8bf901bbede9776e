#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>

#include <nlohmann/json.hpp>

class QProcess;

namespace talemo::test {

// The development backend, started on a free loopback port for one test (or one suite) and stopped with
// it. Its test-control API ("/__test/...") scripts replies and reads back what it received.
class DevServer {
public:
    DevServer();
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Extra command-line arguments ("--transports", "polling") and environment variables
    // ("TALEMO_DEV_PING_INTERVAL_MS") of the server; set before start().
    void addArguments(const QStringList& arguments) { extraArguments_ += arguments; }
    void setEnvironment(const QString& name, const QString& value) { environment_.append({name, value}); }

    // The port the next start() listens on; 0 (the default): a free one the server picks.
    void setPort(int port) { fixedPort_ = port; }

    // Starts the server and waits until it listens; fails the test when it does not start.
    bool start();
    void stop();
    // Ends the server at once, as a crash would: its connections drop without a closing handshake.
    void kill();

    int port() const { return port_; }
    QString baseUrl() const;       // "http://127.0.0.1:PORT"
    QString websocketUrl() const;  // "ws://127.0.0.1:PORT"

    struct Reply {
        int status = 0;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;  // as received
        nlohmann::ordered_json json() const;
        QByteArray header(const QByteArray& name) const;  // the first of that name, any case; empty: none
    };
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // A plain HTTP request against the server, driven to completion on the event loop.
    Reply request(const QByteArray& method, const QString& path, const QByteArray& body = {},
                  const QByteArray& contentType = "application/json", const Headers& headers = {});

    // Signs the demo account `name` in ("<name>@demo.talemo.test" with the README's password
    // "<name>-demo-2026") and returns its access token; a refused sign-in is a test failure and gives an
    // empty token.
    QString demoAccessToken(const QString& name);

    // POST to the test-control API with a JSON body; returns the decoded answer.
    nlohmann::ordered_json control(const QString& path,
                                   const nlohmann::ordered_json& body = nlohmann::ordered_json::object());
    // GET from the test-control API.
    nlohmann::ordered_json query(const QString& path);

    // How the next acknowledgement(s) of an operation go ("/__test/script"). With `handle` the backend's
    // own handler answers (stores, pushes) and the other fields shape its answer; without it `error` or
    // `data` is the answer and nothing is stored.
    struct OpScript {
        bool handle = true;
        int delayMs = 0;          // before the operation is handled
        int ackDelayMs = 0;       // handled at once, acknowledged this much later (a late acknowledgement)
        bool noReply = false;     // never acknowledged
        bool disconnect = false;  // the socket is dropped instead of the acknowledgement
        QString push{};           // "before" or "after" (default): pushed events relative to the answer
        QString error{};          // without `handle`: refuse with this text
        nlohmann::ordered_json data{};  // without `handle` and `error`: answer with this data
        int times = 1;                  // 0: every later call
        QString hold{};                 // the answer is kept until release(hold)
    };
    void scriptOperation(const QString& event, const OpScript& script);
    // How the next answer of a REST route goes ("/__test/rest/script"): the real route answers, kept until
    // release(hold).
    void holdRest(const QString& method, const QString& path, const QString& hold);
    // Sends the answers kept under `hold`; how many there were.
    int release(const QString& hold);
    // How many answers the backend keeps under `hold` now.
    int heldCount(const QString& hold);
    // The journal of the sending operations ("message:send", "gifs:send", "message:forward",
    // "message:delete"): one entry per call with `op`, `clientId`, `conversationId`, `userId` and `result`
    // ("stored", "duplicate", "refused" with `error`, "deleted", "scripted").
    nlohmann::ordered_json messageJournal(const QString& op = {}, int since = 0);
    // The flood limit of sends (at most `count` per user within `windowMs`; count 0 turns it off).
    void setFloodLimit(int count, int windowMs);
    // How the next upload(s) under "/api/media/" go ("/__test/uploads/script"): `status` answered after
    // the body was read (0: the normal answer), `bytesPerSecond` read rate (0: as fast as it comes),
    // `paused` holds the body until resumeUploads().
    struct UploadScript {
        int status = 0;
        QString error{};
        int retryAfter = 0;
        int bytesPerSecond = 0;
        bool paused = false;
        int times = 1;
    };
    void scriptUpload(const UploadScript& script);
    void resumeUploads();

private:
    // Turns the event loop until the process has ended, at most `ms`; false when it has not.
    bool waitForExit(int ms);
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    int fixedPort_ = 0;
    QStringList extraArguments_;
    QList<QPair<QString, QString>> environment_;
};

// The checkout's root, from TALEMO_SOURCE_DIR (set by CTest) or the build's own source path.
QString sourceDir();

}  // namespace talemo::test
