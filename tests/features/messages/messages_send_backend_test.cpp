// Sending through the messages controller over the development backend: a text and a file (uploaded first)
// reach the server once each and the stored messages take the place of the pending rows under the same row
// key; a refused send shows as failed, and a retry sends it once more and stores it.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "../../core/net/ops/ops_test_support.h"
#include "../../core/net/rest_fixture.h"
#include "core/config/app_identity.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/outbox_rows.h"
#include "features/conversations/outbox/outbox_controller.h"
#include "features/conversations/outbox/outbox_files.h"
#include "features/conversations/outbox/outbox_uploads.h"
#include "features/view/view_controller.h"
#include "log_capture.h"

using namespace talemo;
using namespace talemo::conversations;
using talemo::Json;

namespace {

constexpr const char* kChat = "dm-send-e2e";

class SendConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {}};
    }
};

class MessagesSendBackendTest : public test::OpsTest {
protected:
    void SetUp() override {
        test::OpsTest::SetUp();
        prefs = std::make_unique<platform::Preferences>(
            std::make_shared<platform::PrefsFileStore>(platform::livePrefsFilePath(dir.path())));
        config::AppIdentity::init(config::AppIdentity::prefsStore(*prefs));
        net::RestClientOptions options;
        options.baseUrl = server().baseUrl();
        options.registry = test::registryOn(dir.path());
        rest = test::runTask(net::RestClient::create(QStringLiteral("cookies"), options));
        // Uploads need a signed-in REST client; the gateway socket of the test sends as user 100.
        test::runTask(rest->login(QStringLiteral("alice@example.test"), QStringLiteral("correct horse")));
    }
    void TearDown() override {
        if (container) container->dispose();
        container.reset();
        rest.reset();
        config::AppIdentity::resetForTests();
        test::OpsTest::TearDown();
    }
    // Opens a direct chat of the test's own: a conversation that no model of the backend holds, where the
    // test socket's user may write and attach.
    void open() {
        server().control(QStringLiteral("/messages/seed"), Json{{"conversationId", kChat}, {"count", 5}});
        test::OpsClient& client = connected();
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(client.container().read(net::gatewayPortProvider)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<SendConnection>(); }),
            net::restClientProvider.overrideWithValue(std::static_pointer_cast<net::TokenSource>(rest)),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{.id = "100", .username = "anna"}});
        (void)controller();
        container->read(view::viewControllerProvider.notifier()).selectDm(QString::fromLatin1(kChat));
        ASSERT_TRUE(test::spinUntil([&] { return controller().dmBucket().size() == 5 && !st().dm.loading; }));
    }
    MessagesController& controller() { return container->read(messagesControllerProvider.notifier()); }
    const MessagesState& st() { return controller().state(); }
    std::vector<OutboxRow> rows() { return container->read(outboxRowsProvider(QString::fromLatin1(kChat))); }
    Json journalOf(const QString& clientId) {
        Json out = Json::array();
        for (const auto& e : server().messageJournal(QStringLiteral("message:send")))
            if (e.contains("clientId") && e["clientId"] == clientId.toStdString()) out.push_back(e);
        return out;
    }
    const UiMessage* storedWithClientId(const QString& clientId) {
        const UiMessage* found = nullptr;
        controller().dmBucket().store().forEach([&](const QString&, const UiMessage& m) {
            if (m.clientId() == clientId) found = &m;
        });
        return found;
    }

    test::LogCapture outboxLog;
    QTemporaryDir dir;
    std::unique_ptr<platform::Preferences> prefs;
    std::shared_ptr<net::RestClient> rest;
    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST_F(MessagesSendBackendTest, ATextAndAFileAreStoredOnceAndReplaceTheirRows) {
    open();
    const QString picture = dir.path() + QStringLiteral("/shot.png");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture, "PNG"));
    const conversations::OutboxFile file{.key = conversations::mintFileKey(),
                                         .path = picture,
                                         .name = QStringLiteral("shot.png"),
                                         .size = QFile(picture).size(),
                                         .type = conversations::guessFileType(QStringLiteral("shot.png"))};

    std::vector<std::optional<double>> progress;
    auto watching = container->listen(
        conversations::outboxFileProgressProvider(file.key),
        [&](const std::optional<double>*, const std::optional<double>& next) { progress.push_back(next); });
    // Both show at once as pending rows, the file as a local attachment (each send completes once its
    // message is stored on the device).
    auto sendingText = controller().sendDmMessage(QStringLiteral("hello backend"));
    auto sendingFile = controller().sendDmMessage(QStringLiteral("with a file"), {}, {file});
    auto pending = rows();
    ASSERT_EQ(pending.size(), 2u);
    test::runTask(std::move(sendingText));
    test::runTask(std::move(sendingFile));
    EXPECT_EQ(pending[1].message.attachments.size(), 1u);
    EXPECT_EQ(pending[1].message.attachments[0].url, QStringLiteral("local:") + file.key);
    std::vector<QString> keys;
    std::vector<QString> clientIds;
    for (const auto& row : pending) {
        keys.push_back(renderKeyOf(row.message, QStringLiteral("100")));
        clientIds.push_back(*row.message.clientId());
    }

    ASSERT_TRUE(test::spinUntil([&] { return rows().empty(); }, std::chrono::seconds(20)))
        << outboxLog.matching(QStringLiteral("outbox")).join(QLatin1Char('\n')).toStdString();
    for (std::size_t i = 0; i < 2; ++i) {
        const Json journal = journalOf(clientIds[i]);
        ASSERT_EQ(journal.size(), 1u) << i;
        EXPECT_EQ(journal[0]["result"], "stored");
        const UiMessage* stored = storedWithClientId(clientIds[i]);
        ASSERT_TRUE(stored) << i;
        EXPECT_EQ(renderKeyOf(*stored, QStringLiteral("100")), keys[i]);
        EXPECT_EQ(stored->sendState, MessageSendState::sent);
    }
    // The upload reported how far it got, and ended with no progress to show.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_TRUE(progress.front().has_value());
    EXPECT_FALSE(progress.back().has_value());
    watching.close();
    // The file went up first; the message carries the uploaded attachment, not the local one.
    const UiMessage* withFile = storedWithClientId(clientIds[1]);
    ASSERT_EQ(withFile->attachments.size(), 1u);
    EXPECT_FALSE(withFile->attachments[0].url.startsWith(QStringLiteral("local:")));
    EXPECT_EQ(withFile->attachments[0].filename, QStringLiteral("shot.png"));
    EXPECT_EQ(withFile->attachments[0].width, 40);
    EXPECT_EQ(withFile->attachments[0].height, 30);
    const Json stored =
        server().query(QStringLiteral("/messages/all?conversationId=") + QString::fromLatin1(kChat));
    EXPECT_EQ(stored.back()["content"], "with a file");
    EXPECT_EQ(stored.back()["attachments"].size(), 1u);
    // Order kept: the text before the file.
    EXPECT_EQ(stored[stored.size() - 2]["content"], "hello backend");
}

TEST_F(MessagesSendBackendTest, ARefusedSendShowsAsFailedAndARetrySendsItOnce) {
    open();
    test::DevServer::OpScript refusal;
    refusal.handle = false;
    refusal.error = QStringLiteral("Missing permission");
    server().scriptOperation(QStringLiteral("message:send"), refusal);
    test::runTask(controller().sendDmMessage(QStringLiteral("try again")));
    ASSERT_TRUE(test::spinUntil([&] {
        const auto r = rows();
        return r.size() == 1 && r[0].message.sendState == MessageSendState::failed;
    }));
    const QString clientId = *rows()[0].message.clientId();
    ASSERT_TRUE(st().refusal);
    EXPECT_EQ(st().refusal->reason, QStringLiteral("Missing permission"));
    EXPECT_EQ(st().refusal->clientId, clientId);
    EXPECT_FALSE(storedWithClientId(clientId));

    // A resend keeps its spacing from the last attempt.
    clock.advance(std::chrono::seconds(7));
    controller().retryUnsent(clientId);
    ASSERT_TRUE(test::spinUntil([&] { return rows().empty(); }, std::chrono::seconds(20)));
    const Json journal = journalOf(clientId);
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_NE(journal[0]["result"], "stored");
    EXPECT_EQ(journal[1]["result"], "stored");
    ASSERT_TRUE(storedWithClientId(clientId));
    EXPECT_EQ(controller().dmBucket().last()->clientId(), clientId);
}

// A recorded voice note: written to the outbox before the send completes, uploaded with its length and
// levels, stored once as a voice attachment, and its recording deleted once the message is stored.
TEST_F(MessagesSendBackendTest, AVoiceNoteIsUploadedStoredOnceAndItsRecordingDeleted) {
    open();
    QStringList removed;
    container->read(conversations::outboxControllerProvider.notifier())
        .setVoiceFiles({.remove =
                            [&removed](const QString& path) {
                                removed << path;
                                QFile::remove(path);
                            },
                        .sweep = nullptr});
    const QString take = dir.path() + QStringLiteral("/100_take.m4a");
    {
        QFile f(take);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, 'v'));
    }
    conversations::OutboxVoice voice;
    voice.path = take;
    voice.durationMs = 2400;
    voice.size = 3000;
    for (int i = 0; i < 64; ++i) voice.waveform.push_back(static_cast<std::uint8_t>(i * 3));
    test::runTask(controller().sendVoice(QString::fromLatin1(kChat), voice));
    // Persisted when sendVoice returns: the pending row is there, with the local recording.
    ASSERT_EQ(rows().size(), 1u);
    const QString clientId = *rows()[0].message.clientId();

    ASSERT_TRUE(test::spinUntil([&] { return rows().empty(); }, std::chrono::seconds(20)))
        << outboxLog.matching(QStringLiteral("outbox")).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(journalOf(clientId).size(), 1u);
    const UiMessage* stored = storedWithClientId(clientId);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->attachments.size(), 1u);
    EXPECT_TRUE(stored->attachments[0].voice);
    EXPECT_EQ(stored->attachments[0].durationMs, 2400);
    EXPECT_FALSE(stored->attachments[0].url.startsWith(QStringLiteral("local:")));
    const Json all =
        server().query(QStringLiteral("/messages/all?conversationId=") + QString::fromLatin1(kChat));
    ASSERT_EQ(all.back()["attachments"].size(), 1u);
    EXPECT_EQ(all.back()["attachments"][0]["voice"], true);
    // The take is the outbox's to delete once the message is stored.
    EXPECT_EQ(removed, QStringList{take});
    EXPECT_FALSE(QFile::exists(take));
}

// Four texts sent at once go out one after the other and are stored in that order; when the server says
// "flood_wait:N" the message waits, shown as sending and not as refused, and goes out once the wait is
// over, stored once.
TEST_F(MessagesSendBackendTest, TextsGoOutInOrderAndAFloodWaitOfTheServerIsWaitedOut) {
    open();
    server().setFloodLimit(2, 1500);
    const std::vector<QString> texts = {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
                                        QStringLiteral("four")};
    // Each send completes once its message is stored on the device; they are all queued at once.
    std::vector<QCoro::Task<>> sends;
    for (const QString& text : texts) sends.push_back(controller().sendDmMessage(text));
    std::vector<QString> clientIds;
    for (const auto& row : rows()) clientIds.push_back(*row.message.clientId());
    ASSERT_EQ(clientIds.size(), 4u);
    for (auto& sending : sends) test::runTask(std::move(sending));
    // The third one meets the limit and waits.
    ASSERT_TRUE(test::spinUntil([&] {
        const Json j = journalOf(clientIds[2]);
        return !j.empty() && j[0]["result"] == "refused";
    }));
    EXPECT_TRUE(journalOf(clientIds[2])[0]["error"].get<std::string>().starts_with("flood_wait:"));
    auto pending = rows();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].message.sendState, MessageSendState::sending);
    EXPECT_FALSE(st().refusal);
    EXPECT_TRUE(journalOf(clientIds[3]).empty()) << "the fourth went out before the third";
    // The server's window passes, and the client's wait with it.
    test::spinFor(std::chrono::milliseconds(1600));
    clock.advance(std::chrono::seconds(3));
    ASSERT_TRUE(test::spinUntil([&] { return rows().empty(); }, std::chrono::seconds(20)))
        << outboxLog.matching(QStringLiteral("outbox")).join(QLatin1Char('\n')).toStdString();
    server().setFloodLimit(0, 10000);
    for (std::size_t i = 0; i < clientIds.size(); ++i) {
        int stored = 0;
        for (const auto& e : journalOf(clientIds[i])) stored += e["result"] == "stored" ? 1 : 0;
        EXPECT_EQ(stored, 1) << i;
    }
    const Json all =
        server().query(QStringLiteral("/messages/all?conversationId=") + QString::fromLatin1(kChat));
    ASSERT_GE(all.size(), 4u);
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(all[all.size() - 4 + i]["content"], texts[i].toStdString()) << i;
    EXPECT_FALSE(st().refusal);
}
