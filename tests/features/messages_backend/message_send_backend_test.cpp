// The sending operations of the development backend as the client's typed operations meet them, with the
// demo accounts signed in: a resend with the same client id is answered with the stored message and
// pushed once, refusals carry the texts the client classifies, scripted answers (late, dropped, events
// before the answer) behave as a real server's would, the journal shows every send, and uploads answer
// the statuses and the pace the tests ask for.
#include <gtest/gtest.h>

#include <QDateTime>
#include <functional>
#include <nlohmann/json.hpp>

#include "../../core/net/ops/ops_test_support.h"
#include "core/contracts/conversation.gen.h"
#include "core/contracts/message.gen.h"
#include "core/contracts/social.gen.h"
#include "core/json/snowflake.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/send_failure.h"
#include "core/net/ops/direct_chat_ops.h"
#include "core/net/ops/message_ops.h"
#include "core/net/ops/message_results.gen.h"
#include "core/net/ops/reaction_ops.h"

using namespace talemo;
using talemo::Json;

namespace {

const QString kAnna = QStringLiteral("25955942400012");
const QString kGeneral = QStringLiteral("conv-233");  // Workshop #general
const QString kAnnaBoris = QStringLiteral("dm-anna-boris");

class MessageSendBackend : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test::DevServer();
        server_->addArguments({QStringLiteral("--seed")});
        ASSERT_TRUE(server_->start());
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        // One seeded world for the suite (seeding it again is the slow part): each test uses its own client
        // ids and reads the journal from where it starts.
        server().setFloodLimit(0, 10000);
        const Json all = server().messageJournal();
        since = all.empty() ? 0 : all.back()["seq"].get<int>();
        config::AppConfig::setCurrent(config::AppConfig::forBackend(server().baseUrl()));
    }
    void TearDown() override {
        clients.clear();
        test::spinFor(std::chrono::milliseconds(10));
    }
    static test::DevServer& server() { return *server_; }

    QByteArray accessToken(const char* name) {
        return server().demoAccessToken(QString::fromLatin1(name)).toLatin1();
    }
    // A gateway client signed in as a demo account.
    test::OpsClient& signedIn(const char* name) {
        const QString token = QString::fromLatin1(accessToken(name));
        auto tokens = std::make_shared<test::TestTokenSource>(token);
        net::GatewayClientOptions options{.active = false, .logTag = QStringLiteral("socket")};
        options.clock = &clock;
        options.networkWatch = &watch;
        clients.push_back(
            std::make_unique<test::OpsClient>(std::make_shared<net::GatewayClient>(tokens, options)));
        test::OpsClient& c = *clients.back();
        c.connect(token);
        EXPECT_TRUE(test::spinUntil([&] { return c.connected(); })) << name << ": no connection";
        return c;
    }
    static contracts::MessagePayload send(test::OpsClient& c, const QString& conversation,
                                          const QString& text, const QString& clientId) {
        return test::runTask(c.messages().sendMessage(conversation, text, {.clientId = clientId}));
    }
    // How a send fails, as the outbox classifies it; empty when it succeeds.
    static QString failureOf(QCoro::Task<contracts::MessagePayload> task) {
        try {
            test::runTask(std::move(task));
        } catch (...) {
            return net::toString(net::classifySendFailure(std::current_exception()));
        }
        return {};
    }

    // The journal of this test's sends.
    Json journal(const QString& op = QStringLiteral("message:send")) {
        return server().messageJournal(op, since);
    }

    inline static test::DevServer* server_ = nullptr;
    int since = 0;
    test::ManualClock clock;
    net::NetworkWatch watch;
    std::vector<std::unique_ptr<test::OpsClient>> clients;
};

// The "message:new" events a client receives for one client id.
struct Echoes {
    std::vector<QString> ids;
    std::function<void()> off;
    Echoes(test::OpsClient& c, const QString& clientId) {
        off = c.gateway().on(QStringLiteral("message:new"), [this, clientId](const Json& m) {
            if (m.contains("clientId") && m["clientId"] == clientId.toStdString())
                ids.push_back(QString::fromStdString(m["id"].get<std::string>()));
        });
    }
    ~Echoes() { off(); }
};

}  // namespace

TEST_F(MessageSendBackend, AResendWithTheSameClientIdAnswersTheStoredMessageAndPushesNothingNew) {
    test::OpsClient& anna = signedIn("anna");
    test::OpsClient& boris = signedIn("boris");
    Echoes borisSees(boris, QStringLiteral("c-1"));
    Echoes annaSees(anna, QStringLiteral("c-1"));

    const contracts::MessagePayload first =
        send(anna, kGeneral, QStringLiteral("hello"), QStringLiteral("c-1"));
    const contracts::MessagePayload again =
        send(anna, kGeneral, QStringLiteral("hello"), QStringLiteral("c-1"));
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(first.clientId, QStringLiteral("c-1"));
    EXPECT_EQ(first.authorId, kAnna);
    // The same client id from another author is another message.
    const contracts::MessagePayload boris1 =
        send(boris, kGeneral, QStringLiteral("hi"), QStringLiteral("c-1"));
    EXPECT_NE(boris1.id, first.id);

    ASSERT_TRUE(test::spinUntil([&] { return borisSees.ids.size() >= 2 && annaSees.ids.size() >= 2; }));
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(annaSees.ids, (std::vector<QString>{first.id, boris1.id}));  // the sender's sockets too
    EXPECT_EQ(borisSees.ids, (std::vector<QString>{first.id, boris1.id}));

    const Json sends = journal();
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(sends[0]["result"], "stored");
    EXPECT_EQ(sends[1]["result"], "duplicate");
    EXPECT_EQ(sends[1]["messageId"], first.id.toStdString());
    EXPECT_EQ(sends[2]["result"], "stored");
    EXPECT_EQ(sends[2]["clientId"], "c-1");
}

TEST_F(MessageSendBackend, RefusalsCarryTheTextsTheOutboxClassifies) {
    test::OpsClient& anna = signedIn("anna");
    test::OpsClient& boris = signedIn("boris");
    const QString service = QStringLiteral("dm-service-") + kAnna;
    const contracts::AttachmentPayload file = contracts::AttachmentPayload::fromJson(
        Json{{"url", "/api/media/objects/x"}, {"filename", "x.txt"}, {"type", "text/plain"}, {"size", 3}});
    struct Case {
        const char* name;
        test::OpsClient* who;
        QString conversation;
        QString content;
        net::MessageOps::SendMessageOptions options;
        QString failure;
    };
    const std::vector<Case> cases = {
        {"too long",
         &anna,
         kAnnaBoris,
         QString(4097, QLatin1Char('x')),
         {},
         "SendRefused(message_too_long, definitive: true)"},
        {"empty",
         &anna,
         kAnnaBoris,
         QStringLiteral("  "),
         {},
         "SendRefused(content or attachment is required, definitive: true)"},
        {"service chat",
         &anna,
         service,
         QStringLiteral("hi"),
         {},
         "SendRefused(service_chat, definitive: true)"},
        {"blocked peer",
         &anna,
         QStringLiteral("dm-anna-mallory"),
         QStringLiteral("hi"),
         {},
         "SendRefused(Cannot message this user, definitive: false)"},
        {"restricting peer",
         &anna,
         QStringLiteral("dm-anna-grace"),
         QStringLiteral("hi"),
         {},
         "SendRefused(This user restricts who can message them, definitive: true)"},
        {"not a member",
         &anna,
         QStringLiteral("dm-boris-heidi"),
         QStringLiteral("hi"),
         {},
         "SendRefused(Not a member of this conversation, definitive: true)"},
        {"colour",
         &anna,
         kAnnaBoris,
         QStringLiteral("hi"),
         {.clientId = {}, .color = QStringLiteral("mauve")},
         "SendRefused(Unknown message color, definitive: true)"},
        {"reply target",
         &anna,
         kAnnaBoris,
         QStringLiteral("hi"),
         {.clientId = {}, .replyTo = QStringLiteral("12345")},
         "SendRefused(Invalid replyTo, definitive: true)"},
        {"attach right",
         &boris,
         kGeneral,
         QStringLiteral("see"),
         {.clientId = {}, .attachments = json::List<contracts::AttachmentPayload>{file}},
         "SendRefused(Missing permission to attach files, definitive: true)"},
    };
    for (const Case& c : cases) {
        net::MessageOps::SendMessageOptions options = c.options;
        options.clientId = QString::fromLatin1(c.name);
        EXPECT_EQ(failureOf(c.who->messages().sendMessage(c.conversation, c.content, options)), c.failure)
            << c.name;
    }
    const Json refused = journal();
    ASSERT_EQ(refused.size(), cases.size());
    for (const Json& e : refused) EXPECT_EQ(e["result"], "refused");

    // A flood limit answers with the wait until the oldest send leaves the window.
    server().setFloodLimit(1, 30000);
    send(anna, kAnnaBoris, QStringLiteral("one"), QStringLiteral("f-1"));
    EXPECT_EQ(failureOf(anna.messages().sendMessage(kAnnaBoris, QStringLiteral("two"), {.clientId = "f-2"})),
              "SendFloodWait(30)");
    // A resend of a stored message is no new send and is not held back.
    EXPECT_EQ(failureOf(anna.messages().sendMessage(kAnnaBoris, QStringLiteral("one"), {.clientId = "f-1"})),
              "");
}

TEST_F(MessageSendBackend, ScriptedAnswersAreLateDroppedOrPushedFirst) {
    test::OpsClient& anna = signedIn("anna");

    // Events before or after a slow acknowledgement: the echo arrives while the send still waits, or only
    // once it is answered.
    std::vector<std::string> order;
    auto off =
        anna.gateway().on(QStringLiteral("message:new"), [&](const Json&) { order.push_back("event"); });
    const auto sendAndNote = [&](QString clientId) -> QCoro::Task<> {
        co_await anna.messages().sendMessage(kAnnaBoris, QStringLiteral("x"), {.clientId = clientId});
        order.push_back("ack");
    };
    server().scriptOperation(QStringLiteral("message:send"),
                             {.ackDelayMs = 400, .push = QStringLiteral("before")});
    auto first = sendAndNote(QStringLiteral("p-1"));
    ASSERT_TRUE(test::spinUntil([&] { return !order.empty(); }));
    EXPECT_EQ(order, (std::vector<std::string>{"event"}));
    test::runTask(std::move(first));
    EXPECT_EQ(order, (std::vector<std::string>{"event", "ack"}));
    order.clear();
    server().scriptOperation(QStringLiteral("message:send"), {.ackDelayMs = 400});
    auto second = sendAndNote(QStringLiteral("p-2"));
    test::spinFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(order.empty());
    test::runTask(std::move(second));
    EXPECT_TRUE(test::spinUntil([&] { return order.size() == 2; }));  // the echo follows the answer
    off();

    // A late acknowledgement: stored at once, answered after the client gave up at 10 s.
    server().scriptOperation(QStringLiteral("message:send"), {.ackDelayMs = 300});
    std::optional<contracts::MessagePayload> late;
    net::MessageOps::SendMessageOptions options{.clientId = QStringLiteral("l-1")};
    options.onLateAck = [&](const contracts::MessagePayload& m) { late = m; };
    auto task = anna.messages().sendMessage(kAnnaBoris, QStringLiteral("late"), options);
    ASSERT_TRUE(
        test::spinUntil([&] { return !journal({}).empty() && journal({}).back()["clientId"] == "l-1"; }));
    clock.advance(std::chrono::seconds(11));
    EXPECT_EQ(failureOf(std::move(task)).left(12), QStringLiteral("SendUnknown("));
    ASSERT_TRUE(test::spinUntil([&] { return late.has_value(); }));
    EXPECT_EQ(late->clientId, QStringLiteral("l-1"));

    // A drop after the emission: the message is stored, the client learns nothing; its resend finds it.
    server().scriptOperation(QStringLiteral("message:send"), {.disconnect = true});
    EXPECT_EQ(
        failureOf(anna.messages().sendMessage(kAnnaBoris, QStringLiteral("d"), {.clientId = "d-1"})).left(12),
        QStringLiteral("SendUnknown("));
    const Json dropped = journal().back();
    EXPECT_EQ(dropped["clientId"], "d-1");
    EXPECT_EQ(dropped["result"], "stored");
    test::OpsClient& again = signedIn("anna");
    EXPECT_EQ(send(again, kAnnaBoris, QStringLiteral("d"), QStringLiteral("d-1")).id.toStdString(),
              dropped["messageId"].get<std::string>());

    // A scripted refusal without the handler stores nothing and is journaled as scripted.
    server().scriptOperation(QStringLiteral("message:send"),
                             {.handle = false, .error = QStringLiteral("flood_wait:3")});
    EXPECT_EQ(failureOf(again.messages().sendMessage(kAnnaBoris, QStringLiteral("s"), {.clientId = "s-1"})),
              "SendFloodWait(3)");
    EXPECT_EQ(journal().back()["result"], "scripted");
}

TEST_F(MessageSendBackend, DeleteAndSyncFollowTheStore) {
    test::OpsClient& anna = signedIn("anna");
    test::OpsClient& boris = signedIn("boris");
    const contracts::MessagePayload a =
        send(anna, kAnnaBoris, QStringLiteral("first"), QStringLiteral("s-1"));
    const contracts::MessagePayload b =
        send(boris, kAnnaBoris, QStringLiteral("second"), QStringLiteral("s-2"));
    const auto after = test::runTask(anna.messages().syncMessages(kAnnaBoris, a.id, 50));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, b.id);

    std::optional<Json> deleted;
    auto off = boris.gateway().on(QStringLiteral("message:deleted"), [&](const Json& p) { deleted = p; });
    try {
        test::runTask(boris.messages().deleteMessage(a.id, kAnnaBoris));
        ADD_FAILURE() << "Boris deleted Anna's message in their chat";
    } catch (const net::GatewayException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot delete this message"));
    }
    EXPECT_EQ(test::runTask(anna.messages().deleteMessage(a.id, kAnnaBoris)).id, a.id);
    ASSERT_TRUE(test::spinUntil([&] { return deleted.has_value(); }));
    EXPECT_EQ((*deleted)["id"], a.id.toStdString());
    EXPECT_EQ((*deleted)["messageId"], a.id.toStdString());
    try {
        test::runTask(anna.messages().deleteMessage(a.id, kAnnaBoris));
        ADD_FAILURE() << "a deleted message was deleted again";
    } catch (const net::GatewayException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Message not found"));
    }
    off();
}

TEST_F(MessageSendBackend, ReadsOfAChatAreRefusedToPeopleOutsideIt) {
    test::OpsClient& anna = signedIn("anna");
    test::OpsClient& vera = signedIn("vera");
    send(anna, kAnnaBoris, QStringLiteral("only for boris"), QStringLiteral("r-1"));
    EXPECT_FALSE(
        test::runTask(anna.messages().searchMessages(kAnnaBoris, QStringLiteral("only for"))).empty());
    const std::vector<std::pair<const char*, std::function<void()>>> reads = {
        {"history", [&] { test::runTask(vera.messages().getHistory(kAnnaBoris, 50)); }},
        {"search",
         [&] { test::runTask(vera.messages().searchMessages(kAnnaBoris, QStringLiteral("only"))); }},
        {"pins", [&] { test::runTask(vera.messages().listPinnedMessages(kAnnaBoris)); }},
        {"changes", [&] { test::runTask(vera.messages().getChanges(kAnnaBoris, 0)); }},
    };
    for (const auto& [name, read] : reads) {
        try {
            read();
            ADD_FAILURE() << name << ": Vera read the chat of Anna and Boris";
        } catch (const net::GatewayException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Not a member of this conversation")) << name;
        }
    }
    // A channel of a server she is in stays readable.
    EXPECT_FALSE(test::runTask(vera.messages().getHistory(kGeneral, 5)).empty());
}

namespace {

QByteArray multipart(const QByteArray& boundary, const QByteArray& bytes) {
    return "--" + boundary +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           bytes + "\r\n--" + boundary + "--\r\n";
}

}  // namespace

TEST_F(MessageSendBackend, UploadsAnswerTheScriptedStatusesAndServeTheStoredFile) {
    const QByteArray bearer = "Bearer " + accessToken("anna");
    const QByteArray boundary = "talemo-boundary";
    const QByteArray type = "multipart/form-data; boundary=" + boundary;
    const QByteArray bytes(3000, 'z');
    const auto upload = [&] {
        return server().request("POST", QStringLiteral("/api/media/upload"), multipart(boundary, bytes), type,
                                {{"Authorization", bearer}});
    };
    struct Case {
        int status;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{{400, "Invalid upload"},
                                           {403, "Missing permission to attach files"},
                                           {413, "File too large"},
                                           {408, "Request timeout"},
                                           {503, "Service unavailable"}}) {
        server().scriptUpload({.status = c.status});
        const test::DevServer::Reply r = upload();
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.json()["message"], c.message);
    }
    server().scriptUpload({.status = 429, .retryAfter = 7});
    const test::DevServer::Reply throttled = upload();
    EXPECT_EQ(throttled.status, 429);
    EXPECT_EQ(throttled.json()["retryAfter"], 7);
    EXPECT_EQ(throttled.header("Retry-After"), "7");

    const test::DevServer::Reply stored = upload();
    ASSERT_EQ(stored.status, 200) << stored.body.toStdString();
    EXPECT_EQ(stored.json()["sizeBytes"], 3000);
    const test::DevServer::Reply served =
        server().request("GET", QString::fromStdString(stored.json()["url"].get<std::string>()));
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, bytes);
}

TEST_F(MessageSendBackend, TheDemoWorldsHistoryEndsInWhatTheChatListShows) {
    test::OpsClient& anna = signedIn("anna");
    const auto chats = test::runTask(anna.directChats().listDms());
    int checked = 0;
    for (const contracts::DmPayload& chat : chats) {
        if (!chat.lastMessageId || chat.conversationId == kAnnaBoris) continue;  // the others write there
        // The message after the one before the preview's is the preview's, and nothing follows it.
        const QString previous = QString::number(chat.lastMessageId->toLongLong() - 1);
        const auto tail = test::runTask(anna.messages().syncMessages(chat.conversationId, previous, 5));
        ASSERT_EQ(tail.size(), 1u) << chat.conversationId.toStdString();
        EXPECT_EQ(tail[0].id, *chat.lastMessageId);
        if (chat.lastMessageAuthorId) {
            EXPECT_EQ(tail[0].authorId, *chat.lastMessageAuthorId);
        }
        ++checked;
    }
    EXPECT_GE(checked, 5);

    // #general holds months of history: its oldest messages are from August, its newest from December.
    const auto oldest = test::runTask(anna.messages().syncMessages(kGeneral, QStringLiteral("0"), 200));
    ASSERT_EQ(oldest.size(), 200u);
    EXPECT_EQ(oldest.front().createdAt.left(7), QStringLiteral("2026-08"));
    // Ids are snowflakes: those after the first id of 17 December are that day's messages.
    const std::int64_t dayStart =
        (QDateTime::fromString(QStringLiteral("2026-12-17T00:00:00Z"), Qt::ISODate).toMSecsSinceEpoch() -
         json::kSnowflakeEpochMs)
        << 12;
    // Other tests of this backend write into #general now: only the seeded history is looked at.
    const std::int64_t dayEnd = dayStart + ((std::int64_t{24} * 3600 * 1000) << 12);
    const auto newest = test::runTask(anna.messages().syncMessages(kGeneral, QString::number(dayStart), 200));
    int seeded = 0;
    for (const auto& m : newest) {
        if (m.id.toLongLong() >= dayEnd) continue;
        EXPECT_EQ(m.createdAt.left(10), QStringLiteral("2026-12-17")) << m.id.toStdString();
        ++seeded;
    }
    EXPECT_GT(seeded, 0);
}

TEST_F(MessageSendBackend, TheDemosSeededReactionsNameTheirPeopleAndATapAddsOne) {
    test::OpsClient& anna = signedIn("anna");
    const std::int64_t dayStart =
        (QDateTime::fromString(QStringLiteral("2026-12-17T00:00:00Z"), Qt::ISODate).toMSecsSinceEpoch() -
         json::kSnowflakeEpochMs)
        << 12;
    const auto newest = test::runTask(anna.messages().syncMessages(kGeneral, QString::number(dayStart), 200));
    const contracts::MessagePayload* seeded = nullptr;
    for (const auto& m : newest)
        if (QString(m.content).startsWith(QStringLiteral("Reactions test"))) seeded = &m;
    ASSERT_NE(seeded, nullptr);
    ASSERT_TRUE(seeded->reactions.has_value());
    ASSERT_EQ(seeded->reactions->size(), 2);
    // Each seeded count has as many people behind it, with their names.
    for (const auto& r : *seeded->reactions) {
        const auto users = test::runTask(anna.reactions().listReactionUsers(seeded->id, r.emoji, kGeneral));
        ASSERT_EQ(static_cast<std::int64_t>(users.size()), r.count) << r.emoji.toStdString();
        for (const auto& u : users) EXPECT_NE(u.username, u.id);
        EXPECT_FALSE(r.reactedByMe);
    }
    // Anna's own tap adds her to the two hearts.
    const auto heart =
        test::runTask(anna.reactions().reactToMessage(seeded->id, QStringLiteral("❤️"), kGeneral));
    EXPECT_EQ(heart.count, 3);
    EXPECT_TRUE(heart.reactedByMe);
}

TEST_F(MessageSendBackend, AnEditIsHeldToTheLengthOfASend) {
    test::OpsClient& anna = signedIn("anna");
    const contracts::MessagePayload sent =
        send(anna, kAnnaBoris, QStringLiteral("short"), QStringLiteral("e-1"));
    QString refusal;
    try {
        test::runTask(anna.messages().editMessage(sent.id, QString(4097, QLatin1Char('x')), std::nullopt,
                                                  std::nullopt, kAnnaBoris));
    } catch (const std::exception& e) {
        refusal = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(refusal.contains(QStringLiteral("message_too_long"))) << refusal.toStdString();
    // At the limit it is taken.
    const contracts::MessagePayload edited = test::runTask(anna.messages().editMessage(
        sent.id, QString(4096, QLatin1Char('y')), std::nullopt, std::nullopt, kAnnaBoris));
    EXPECT_EQ(edited.content.size(), 4096);
}

TEST_F(MessageSendBackend, AChatsMediaListHoldsTheAttachmentsOfItsMessagesNewestFirst) {
    test::OpsClient& anna = signedIn("anna");
    const QString carol = QStringLiteral("dm-anna-carol");
    const contracts::ConversationMediaPagePayload seeded =
        test::runTask(anna.messages().conversationMedia(carol));
    ASSERT_FALSE(seeded.items.empty()) << "the seeded chat's pictures";
    QStringList types;
    for (const auto& item : seeded.items) types << item.attachment.type;
    EXPECT_TRUE(types.contains(QStringLiteral("image/png"))) << types.join(u',').toStdString();

    // A file sent now comes first; the page before it is the rest.
    net::MessageOps::SendMessageOptions options{.clientId = QStringLiteral("media-list-1")};
    options.attachments = json::List<contracts::AttachmentPayload>{
        contracts::AttachmentPayload::fromJson(Json{{"url", "/api/media/objects/notes"},
                                                    {"filename", "notes.txt"},
                                                    {"type", "text/plain"},
                                                    {"size", 3}})};
    const contracts::MessagePayload sent =
        test::runTask(anna.messages().sendMessage(carol, QString(), options));
    const contracts::ConversationMediaPagePayload now =
        test::runTask(anna.messages().conversationMedia(carol));
    ASSERT_FALSE(now.items.empty());
    EXPECT_EQ(now.items.front().messageId, sent.id);
    EXPECT_EQ(now.items.front().attachment.filename, QStringLiteral("notes.txt"));
    EXPECT_EQ(now.total, seeded.total + 1);
    const contracts::ConversationMediaPagePayload older =
        test::runTask(anna.messages().conversationMedia(carol, sent.id));
    ASSERT_EQ(older.items.size(), seeded.items.size());
    EXPECT_EQ(older.items.front().messageId, seeded.items.front().messageId);

    // Someone outside the chat is refused its media.
    test::OpsClient& boris = signedIn("boris");
    EXPECT_THROW(test::runTask(boris.messages().conversationMedia(carol)), net::GatewayException);
}
