#pragma once

// The journey peer: a second application for journeys of two people. The journeys' own program runs again
// in a process of its own (`JourneyPeerProcess.Serves`, journey_peer_test.cpp), starts the application as
// a journey does, on an application folder of its own, against the journey's backend, and takes the
// fixture's verbs over a local socket in the journey's folder (0700): one JSON object a line each way.
//
//   {"verb":"signIn","email":…,"password":…}   {"verb":"tap","key":…}        {"verb":"waitShown","key":…}
//   {"verb":"type","key":…,"text":…}           {"verb":"textOf","key":…} {"verb":"waitText","key":…,"text":…}
//   {"verb":"keyShowing","prefix":…,"text":…}  {"verb":"keys","prefix":…}  {"verb":"deliverLink","text":…}
//   {"verb":"quit"}
//
// Each answer is {"ok":bool,"text":…}: the text asked for, or what failed in the peer. The peer ends when
// it is told to quit, when the socket closes, and with the journey's process (it is killed when its parent
// dies); `JourneyPeer` ends it when it goes.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <chrono>
#include <memory>

#include <csignal>
#include <nlohmann/json.hpp>

#include <sys/prctl.h>

#include "run_task.h"

namespace talemo::test {

// Where the peer listens; set only in the peer's process.
inline constexpr char kPeerSocketVariable[] = "TALEMO_JOURNEY_PEER_SOCKET";
// The journey's backend, which the peer uses instead of starting one.
inline constexpr char kPeerBackendVariable[] = "TALEMO_JOURNEY_PEER_API";

class JourneyPeer {
public:
    // The longest one verb may take in the peer: its own waits for what is shown are shorter.
    static constexpr std::chrono::milliseconds kVerbWait{60000};

    JourneyPeer() = default;
    JourneyPeer(const JourneyPeer&) = delete;
    JourneyPeer& operator=(const JourneyPeer&) = delete;
    ~JourneyPeer() { stop(); }

    // Starts the peer listening at `socketPath` against the backend at `backendUrl` and connects to it once
    // its window shows. False, with `failure()`, when it does not come up within `timeout`.
    bool start(const QString& socketPath, const QString& backendUrl,
               std::chrono::milliseconds timeout = std::chrono::seconds(90)) {
        process_ = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kPeerSocketVariable), socketPath);
        environment.insert(QString::fromLatin1(kPeerBackendVariable), backendUrl);
        process_->setProcessEnvironment(environment);
        process_->setProcessChannelMode(QProcess::ForwardedChannels);
        // The peer goes with the journey's process, however that ends.
        process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_->start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=JourneyPeerProcess.*")});
        if (!process_->waitForStarted(10000)) {
            failure_ = QStringLiteral("the peer did not start: ") + process_->errorString();
            return false;
        }
        socket_ = std::make_unique<QLocalSocket>();
        const bool connected = spinUntil(
            [&] {
                if (process_->state() == QProcess::NotRunning) return true;
                if (socket_->state() == QLocalSocket::UnconnectedState) socket_->connectToServer(socketPath);
                spinFor(std::chrono::milliseconds(50));
                return socket_->state() == QLocalSocket::ConnectedState;
            },
            timeout);
        if (!connected || socket_->state() != QLocalSocket::ConnectedState) {
            failure_ = process_->state() == QProcess::NotRunning
                           ? QStringLiteral("the peer ended before it listened")
                           : QStringLiteral("the peer did not listen in time");
            stop();
            return false;
        }
        return true;
    }

    // The last verb's failure, for the journey's message.
    const QString& failure() const { return failure_; }
    std::string why() const { return failure_.toStdString(); }

    bool signIn(const char* email, const char* password) {
        return call({{"verb", "signIn"}, {"email", email}, {"password", password}}).ok;
    }
    bool tap(const QString& key) { return call({{"verb", "tap"}, {"key", key.toStdString()}}).ok; }
    bool type(const QString& key, const QString& text) {
        return call({{"verb", "type"}, {"key", key.toStdString()}, {"text", text.toStdString()}}).ok;
    }
    bool waitShown(const QString& key) {
        return call({{"verb", "waitShown"}, {"key", key.toStdString()}}).ok;
    }
    bool waitText(const QString& key, const QString& part) {
        return call({{"verb", "waitText"}, {"key", key.toStdString()}, {"text", part.toStdString()}}).ok;
    }
    // The text the widget shows once it shows; empty when it does not.
    QString textOf(const QString& key) {
        const Reply reply = call({{"verb", "textOf"}, {"key", key.toStdString()}});
        return reply.ok ? reply.text : QString();
    }
    // The key of the first shown widget under `prefix` whose text holds `part`, once one shows; empty when
    // none does.
    QString keyShowing(const QString& prefix, const QString& part) {
        const Reply reply =
            call({{"verb", "keyShowing"}, {"prefix", prefix.toStdString()}, {"text", part.toStdString()}});
        return reply.ok ? reply.text : QString();
    }
    // The keys of what shows under `prefix` now, space-separated (for a failure's message).
    QString keys(const QString& prefix) {
        const Reply reply = call({{"verb", "keys"}, {"prefix", prefix.toStdString()}});
        return reply.ok ? reply.text : QString();
    }
    // A link handed over as a second start of the program hands it.
    bool deliverLink(const QString& link) {
        return call({{"verb", "deliverLink"}, {"text", link.toStdString()}}).ok;
    }

    // Asks the peer to quit its application and waits for its end; kills it when it does not end in time.
    void stop() {
        if (!process_) return;
        if (socket_ && socket_->state() == QLocalSocket::ConnectedState)
            call({{"verb", "quit"}}, std::chrono::seconds(20));
        socket_.reset();
        if (process_->state() != QProcess::NotRunning &&
            !spinUntil([&] { return process_->state() == QProcess::NotRunning; }, std::chrono::seconds(20))) {
            process_->kill();
            process_->waitForFinished(5000);
        }
        process_.reset();
    }

private:
    struct Reply {
        bool ok = false;
        QString text;
    };
    Reply call(const nlohmann::json& command, std::chrono::milliseconds timeout = kVerbWait) {
        if (!socket_ || socket_->state() != QLocalSocket::ConnectedState) {
            failure_ = QStringLiteral("the peer is not connected");
            return {};
        }
        socket_->write(QByteArray::fromStdString(command.dump()) + '\n');
        socket_->flush();
        // The journey's own application keeps running while the peer works.
        const bool answered = spinUntil(
            [&] { return socket_->canReadLine() || socket_->state() != QLocalSocket::ConnectedState; },
            timeout);
        if (!answered || !socket_->canReadLine()) {
            failure_ =
                QString::fromStdString(command.value("verb", std::string())) +
                (answered ? QStringLiteral(": the peer went away") : QStringLiteral(": no answer in time"));
            return {};
        }
        const QByteArray line = socket_->readLine();
        const auto answer =
            nlohmann::json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
        if (!answer.is_object()) {
            failure_ = QStringLiteral("the peer answered: ") + QString::fromUtf8(line);
            return {};
        }
        Reply reply{answer.value("ok", false), QString::fromStdString(answer.value("text", std::string()))};
        if (!reply.ok)
            failure_ = QString::fromStdString(command.value("verb", std::string())) + QStringLiteral(": ") +
                       reply.text;
        return reply;
    }

    std::unique_ptr<QProcess> process_;
    std::unique_ptr<QLocalSocket> socket_;
    QString failure_;
};

}  // namespace talemo::test
