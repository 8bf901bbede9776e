// The journey peer's side (journey_peer.h): this program started again by a journey, its application
// driven by the verbs that come over the local socket. Run alone (as CTest runs every suite) it has nothing
// to serve and skips.
#include <gtest/gtest.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QVariantList>
#include <map>
#include <mutex>

#include "core/platform/secure_store.h"

#include "features/accounts/profile/launch_links.h"
#include "journey_fixture.h"
#include "journey_peer.h"

using namespace talemo;
using namespace talemo::test;

namespace {

// The peer's keyring for its one run: the test session bus has no Secret Service, and a device keeps what
// it puts in its keyring (a guest's creator token, say) across screens.
class PeerKeyring final : public platform::SecureStoreBackend {
public:
    bool serviceAvailable() override { return true; }
    void read(QString service, QString key, std::function<void(platform::ReadResult)> done) override {
        platform::ReadResult result;
        {
            std::lock_guard lock(mutex_);
            if (const auto it = entries_.find(service + u'/' + key); it != entries_.end()) {
                result.status = platform::ReadResult::Status::ok;
                result.data = it->second;
            }
        }
        done(result);
    }
    void write(QString service, QString key, QByteArray data, std::function<void(QString)> done) override {
        {
            std::lock_guard lock(mutex_);
            entries_[service + u'/' + key] = std::move(data);
        }
        done(QString());
    }

private:
    std::mutex mutex_;
    std::map<QString, QByteArray> entries_;
};

class JourneyPeerProcess : public JourneyTest {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty(kPeerSocketVariable))
            GTEST_SKIP() << "started by a journey as its peer";
        replaced_ = platform::SecureStore::replaceBackend(std::make_shared<PeerKeyring>());
        JourneyTest::SetUp();
    }
    void TearDown() override {
        JourneyTest::TearDown();
        if (replaced_) platform::SecureStore::replaceBackend(replaced_);
    }
    std::shared_ptr<platform::SecureStoreBackend> replaced_;

    // What failed in this process since `from` (the fixture's checks report here), one line.
    static QString failuresSince(int from) {
        const ::testing::TestResult* result =
            ::testing::UnitTest::GetInstance()->current_test_info()->result();
        QStringList messages;
        for (int i = from; i < result->total_part_count(); ++i) {
            if (result->GetTestPartResult(i).failed())
                messages << QString::fromUtf8(result->GetTestPartResult(i).message()).simplified();
        }
        return messages.join(QStringLiteral("; "));
    }
    static int partsSoFar() {
        return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    }

    // Runs one verb; its text, or what failed.
    nlohmann::json run(const nlohmann::json& command, bool& quit) {
        const auto field = [&](const char* name) {
            return QString::fromStdString(command.value(name, std::string()));
        };
        const QString verb = field("verb");
        const int before = partsSoFar();
        QString text;
        bool done = true;
        if (verb == u"signIn") {
            signInAs(field("email"), field("password"));
        } else if (verb == u"tap") {
            tap(field("key"));
        } else if (verb == u"type") {
            type(field("key"), field("text"), true);
        } else if (verb == u"waitShown") {
            done = waitShown(field("key"));
        } else if (verb == u"waitText") {
            done = waitText(field("key"), field("text"));
        } else if (verb == u"textOf") {
            done = waitShown(field("key"));
            text = textOf(field("key"));
        } else if (verb == u"keyShowing") {
            done = spinUntil(
                [&] {
                    settle();
                    text = keyShowing(field("prefix"), field("text"));
                    return !text.isEmpty();
                },
                kShowWait);
            if (!done)
                text = QStringLiteral("nothing under ") + field("prefix") + QStringLiteral(" shows ") +
                       field("text");
        } else if (verb == u"keys") {
            text = shownKeys(field("prefix")).join(QLatin1Char(' '));
        } else if (verb == u"deliverLink") {
            accounts::LaunchLinkSource::instance().deliverHandOver(QVariantList{field("text")});
            settle();
        } else if (verb == u"quit") {
            quit = true;
        } else {
            return {{"ok", false}, {"text", "unknown verb: " + verb.toStdString()}};
        }
        const QString failed = failuresSince(before);
        if (!failed.isEmpty()) return {{"ok", false}, {"text", failed.toStdString()}};
        if (!done && text.isEmpty()) text = verb + QStringLiteral(" failed");
        return {{"ok", done}, {"text", text.toStdString()}};
    }

private:
    // The fixture's sign-in, up to the account's shell (the peer is told no username to wait for).
    void signInAs(const QString& email, const QString& password) {
        ASSERT_TRUE(waitShown(QStringLiteral("auth-email")));
        type(QStringLiteral("auth-email"), email, true);
        type(QStringLiteral("auth-password"), password, true);
        tap(QStringLiteral("auth-submit"));
        ASSERT_TRUE(waitShown(QStringLiteral("server-rail")));
    }
};

}  // namespace

TEST_F(JourneyPeerProcess, Serves) {
    window()->resize(1400, 900);
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(server.listen(qEnvironmentVariable(kPeerSocketVariable)))
        << server.errorString().toStdString();
    ASSERT_TRUE(spinUntil([&] { return server.hasPendingConnections(); }, std::chrono::seconds(60)))
        << "the journey did not connect";
    QPointer<QLocalSocket> socket = server.nextPendingConnection();
    ASSERT_TRUE(socket);
    server.close();
    for (bool quit = false; !quit;) {
        // The journey ends the peer; a journey that went away without a word ends it too.
        spinUntil(
            [&] {
                return !socket || socket->canReadLine() || socket->state() != QLocalSocket::ConnectedState;
            },
            std::chrono::minutes(10));
        if (!socket || !socket->canReadLine()) break;
        const QByteArray line = socket->readLine();
        const auto command =
            nlohmann::json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
        const nlohmann::json answer = command.is_object()
                                          ? run(command, quit)
                                          : nlohmann::json{{"ok", false}, {"text", "not a command"}};
        if (!socket) break;
        socket->write(QByteArray::fromStdString(answer.dump()) + '\n');
        socket->flush();
    }
    if (socket) socket->waitForBytesWritten(2000);
}
