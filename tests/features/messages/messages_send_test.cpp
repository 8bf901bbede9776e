// The send, reply and edit operations of the messages controller over its outbox, on the fake gateway:
// which sends take the reply target, local ids are ignored, the edit-last pick, an echo of an own pending
// message replacing its row in place, and a refusal reaching the state.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/server.gen.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/outbox_rows.h"
#include "features/conversations/outbox/outbox_controller.h"
#include "features/conversations/outbox/outbox_engine.h"
#include "features/conversations/outbox/outbox_store.h"
#include "features/friends/friends_controller.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/safe_key_store.h"
#include "features/safes/safe_keyring.h"
#include "features/servers/servers_controller.h"
#include "features/servers/servers_state.h"
#include "features/view/view_controller.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "memory_safe_keys.h"
#include "open_server.h"
#include "run_task.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::conversations;
using talemo::Json;
using test::FakeGateway;

namespace {

class SendOnline : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {}};
    }
};

Json sendMessageJson(std::int64_t id, const char* conversation, const char* author) {
    return Json{{"id", std::to_string(id)},
                {"conversationId", conversation},
                {"authorId", author},
                {"content", "m" + std::to_string(id)},
                {"createdAt", "2026-01-01T00:00:00.000Z"}};
}

Json sendHistory(std::int64_t from, int count, const char* conversation) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(sendMessageJson(from + i, conversation, "peer"));
    return Json{{"ok", true}, {"data", list}, {"seq", 3}};
}

Json sendDetailJson() {
    auto channel = [](const char* id, const char* conversation) {
        return Json{{"id", id},           {"name", id},   {"type", "text"}, {"conversationId", conversation},
                    {"isPrivate", false}, {"position", 0}};
    };
    return Json{{"id", "s1"},
                {"name", "S"},
                {"ownerId", "me"},
                {"memberCount", 1},
                {"channels", Json::array({channel("chA", "convA"), channel("chB", "convB")})},
                {"categories", Json::array()},
                {"members", Json::array()}};
}

UiMessage rowOf(const char* id, const char* conversation, const char* author = "peer") {
    UiMessage m;
    m.id = QString::fromLatin1(id);
    m.conversationId = QString::fromLatin1(conversation);
    m.authorId = QString::fromLatin1(author);
    return m;
}

// The memory store whose writes the test holds back or fails.
class HeldStore final : public conversations::OutboxStore {
public:
    bool hold = false;
    bool fail = false;
    bool unreadable = false;
    std::vector<conversations::OutboxPromise<conversations::Done>> held;

    conversations::OutboxFuture<conversations::OutboxLoad> load(const QString& userId) override {
        if (!unreadable) return inner.load(userId);
        conversations::OutboxLoad l;
        l.status = conversations::OutboxLoad::Status::unreadable;
        l.reason = QStringLiteral("key unavailable");
        return conversations::OutboxFuture<conversations::OutboxLoad>::completed(l);
    }
    conversations::OutboxFuture<conversations::Done> save(const QString& userId,
                                                          conversations::OutboxSnapshot snapshot) override {
        if (fail)
            return conversations::OutboxFuture<conversations::Done>::failed(
                std::make_exception_ptr(std::runtime_error("No space left on device")));
        if (!hold) return inner.save(userId, std::move(snapshot));
        held.emplace_back();
        return held.back().future();
    }
    conversations::OutboxFuture<conversations::Done> clear(const QString& userId) override {
        return inner.clear(userId);
    }
    bool idle() const override { return inner.idle(); }
    conversations::MemoryOutboxStore inner;
};

class MessagesSendTest : public ::testing::Test {
protected:
    std::shared_ptr<HeldStore> store = std::make_shared<HeldStore>();

    void SetUp() override {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            conversations::outboxStoreProvider.overrideWithValue(
                std::static_pointer_cast<conversations::OutboxStore>(store)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<SendOnline>(); }),
            safes::safeKeyStoreProvider.overrideWithValue(std::static_pointer_cast<safes::SafeKeyStore>(
                std::make_shared<test::RecordingSafeKeyStore>())),
            safes::safeKeyAccountsProvider.overrideWithValue([] { return QStringList{}; }),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState(
                {.user = accounts::AuthUser{.id = QStringLiteral("me"), .username = QStringLiteral("anna")}});
        auto& servers = container->read(servers::serversControllerProvider.notifier());
        servers::ServersState s = container->read(servers::serversControllerProvider);
        s.openServer =
            test::openServerParts(*container, contracts::ServerDetailPayload::fromJson(sendDetailJson()));
        servers.setState(s);
        (void)controller();
        settle();
        fake->replyWith(QStringLiteral("messages:history"), sendHistory(1000, 10, "convA"));
        fake->reply(QStringLiteral("messages:pinned"), Json::array(), {.times = 0});
        view::ViewState v = container->read(view::viewControllerProvider);
        v.view = view::AppView::server;
        v.serverId = QStringLiteral("s1");
        v.channelId = QStringLiteral("chA");
        container->read(view::viewControllerProvider.notifier()).setState(v);
        settle();
        ASSERT_EQ(controller().channelBucket().size(), 10u);
    }
    void TearDown() override { container->dispose(); }

    MessagesController& controller() { return container->read(messagesControllerProvider.notifier()); }
    const MessagesState& st() { return controller().state(); }
    std::vector<OutboxRow> rows(const char* conversation = "convA") {
        return container->read(outboxRowsProvider(QString::fromLatin1(conversation)));
    }
    void settle() {
        for (int i = 0; i < 6; ++i) {
            state::drainMicrotasks();
            QCoreApplication::processEvents();
        }
        state::drainMicrotasks();
    }

    test::LogCapture log;
    test::ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST_F(MessagesSendTest, SendsTakeTheReplyTargetOnlyWhereTheyShould) {
    fake->silence(QStringLiteral("message:send"), {.times = 0});
    const UiMessage target = *controller().channelBucket().find(QStringLiteral("1003"));
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(MessagesController&)> send;
        bool consumes;
    };
    const std::vector<Case> cases = {
        {"a channel message",
         [](MessagesController& c) { return c.sendChannelMessage(QStringLiteral("hi")); }, true},
        {"a sticker",
         [](MessagesController& c) {
             return c.sendSticker(
                 QStringLiteral("convA"),
                 contracts::StickerPayload::fromJson(
                     Json{{"id", "st1"}, {"packId", "p1"}, {"mediaId", "m1"}, {"format", "webp"}}));
         },
         true},
        {"a GIF",
         [](MessagesController& c) {
             return c.sendGif(QStringLiteral("convA"),
                              contracts::GifPayload::fromJson(
                                  Json{{"id", "g1"}, {"url", "/g.mp4"}, {"posterUrl", "/g.jpg"}}));
         },
         true},
        {"a message to a conversation",
         [](MessagesController& c) { return c.sendMessageTo(QStringLiteral("convA"), QStringLiteral("x")); },
         false},
    };
    for (const Case& c : cases) {
        controller().startReply(target);
        ASSERT_TRUE(st().replyingTo) << c.name;
        const std::size_t before = rows().size();
        test::runTask(c.send(controller()));
        const auto now = rows();
        ASSERT_EQ(now.size(), before + 1) << c.name;
        const UiMessage& sent = now.back().message;
        EXPECT_EQ(sent.sendState, MessageSendState::sending) << c.name;
        EXPECT_EQ(sent.replyTo() != nullptr, c.consumes) << c.name;
        if (c.consumes) {
            EXPECT_EQ(sent.replyTo()->id, QStringLiteral("1003")) << c.name;
        }
        EXPECT_EQ(st().replyingTo.has_value(), !c.consumes) << c.name;
        controller().clearReply();
    }
    // A target in another conversation is neither attached nor cleared.
    controller().startReply(rowOf("77", "convB"));
    test::runTask(controller().sendChannelMessage(QStringLiteral("elsewhere")));
    EXPECT_FALSE(rows().back().message.replyTo());
    ASSERT_TRUE(st().replyingTo);
    EXPECT_EQ(st().replyingTo->id, QStringLiteral("77"));
    // The GIF went with its preview attachment and nothing else.
    const auto gifRow = rows()[2].message;
    ASSERT_EQ(gifRow.attachments.size(), 1u);
    EXPECT_TRUE(gifRow.attachments[0].gif);
    EXPECT_EQ(gifRow.attachments[0].id, QStringLiteral("gif:g1"));
}

TEST_F(MessagesSendTest, LocalIdsAreIgnoredAndNoConversationIsRefused) {
    controller().startReply(rowOf("c:abc", "convA", "me"));
    EXPECT_FALSE(st().replyingTo);
    controller().startEdit(rowOf("c:abc", "convA", "me"));
    EXPECT_FALSE(st().editing);
    test::runTask(controller().saveEdit(QStringLiteral("c:abc"), QStringLiteral("x"), {}, std::nullopt));
    EXPECT_TRUE(fake->payloads(QStringLiteral("message:edit")).empty());
    // Reply and edit exclude each other.
    controller().startReply(*controller().channelBucket().find(QStringLiteral("1001")));
    controller().startEdit(*controller().channelBucket().find(QStringLiteral("1002")));
    EXPECT_FALSE(st().replyingTo);
    ASSERT_TRUE(st().editing);
    // No direct chat is open; an empty conversation is refused before anything is queued.
    try {
        test::runTask(controller().sendDmMessage(QStringLiteral("hi")));
        ADD_FAILURE() << "sent without a direct chat";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "outbox: no conversation");
    }
    EXPECT_THROW(controller().enqueueSend(QString(), {.content = QStringLiteral("x")}), std::logic_error);
    EXPECT_TRUE(rows().empty());
}

TEST_F(MessagesSendTest, SavingAnEditSendsItAndLeavesEditMode) {
    controller().startEdit(*controller().channelBucket().find(QStringLiteral("1004")));
    Json edited = sendMessageJson(1004, "convA", "me");
    edited["content"] = "better";
    edited["editedAt"] = "2026-01-01T00:01:00.000Z";
    fake->reply(QStringLiteral("message:edit"), edited);
    test::runTask(
        controller().saveEdit(QStringLiteral("1004"), QStringLiteral("better"), {}, QStringLiteral("blue")));
    const auto sent = fake->payloads(QStringLiteral("message:edit"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["messageId"], "1004");
    EXPECT_EQ(sent[0]["conversationId"], "convA");
    EXPECT_EQ(sent[0]["color"], "blue");
    EXPECT_EQ(controller().channelBucket().find(QStringLiteral("1004"))->content, QStringLiteral("better"));
    EXPECT_FALSE(st().editing);
    // Refused: edit mode stays and the text is the old one.
    controller().startEdit(*controller().channelBucket().find(QStringLiteral("1005")));
    fake->refuse(QStringLiteral("message:edit"), QStringLiteral("Missing permission"));
    EXPECT_THROW(
        test::runTask(controller().saveEdit(QStringLiteral("1005"), QStringLiteral("no"), {}, std::nullopt)),
        std::exception);
    EXPECT_TRUE(st().editing);
    EXPECT_EQ(controller().channelBucket().find(QStringLiteral("1005"))->content, QStringLiteral("m1005"));
}

TEST(PickLastEditable, NewestOwnMessageThatIsNotABareSticker) {
    auto own = [](const char* id) { return rowOf(id, "c", "me"); };
    auto sticker = [&](const char* id, const char* caption) {
        UiMessage m = own(id);
        m.editRare().sticker =
            std::make_shared<const contracts::StickerPayload>(contracts::StickerPayload::fromJson(
                Json{{"id", "s"}, {"packId", "p"}, {"mediaId", "m"}, {"format", "webp"}}));
        m.content = QString::fromLatin1(caption);
        return m;
    };
    auto withFile = [&](const char* id) {
        UiMessage m = own(id);
        m.attachments = json::List<contracts::AttachmentPayload>{{.url = QStringLiteral("/f"),
                                                                  .filename = QStringLiteral("f"),
                                                                  .type = QStringLiteral("a/b"),
                                                                  .size = 1}};
        return m;
    };
    auto ofKind = [&](const char* id, int kind, const char* content) {
        UiMessage m = own(id);
        m.kind = kind;
        m.content = QString::fromLatin1(content);
        return m;
    };
    struct Case {
        const char* name;
        std::vector<UiMessage> rows;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"empty", {}, std::nullopt},
        {"an ended call's entry is skipped", {own("1"), ofKind("2", 1, "duration:18")}, QStringLiteral("1")},
        {"a card is skipped", {own("1"), ofKind("2", 3, "")}, QStringLiteral("1")},
        {"only other people", {rowOf("1", "c"), rowOf("2", "c")}, std::nullopt},
        {"the newest own one", {own("1"), rowOf("2", "c"), own("3"), rowOf("4", "c")}, QStringLiteral("3")},
        {"a bare sticker is skipped", {own("1"), sticker("2", "  ")}, QStringLiteral("1")},
        {"a sticker with a caption is taken", {own("1"), sticker("2", "look")}, QStringLiteral("2")},
        {"an attachment without text is taken", {own("1"), withFile("2")}, QStringLiteral("2")},
    };
    for (const Case& c : cases) {
        MessageBucket bucket;
        bucket.replaceAll(c.rows);
        const auto picked = pickLastEditable(bucket, QStringLiteral("me"));
        EXPECT_EQ(picked ? std::optional<QString>(picked->id) : std::nullopt, c.expected) << c.name;
    }
}

TEST_F(MessagesSendTest, TheEchoOfAPendingMessageReplacesItsRowUnderTheSameKey) {
    // No acknowledgement comes: the pushed echo confirms the message.
    fake->silence(QStringLiteral("message:send"));
    test::runTask(controller().sendChannelMessage(QStringLiteral("hello")));
    settle();
    ASSERT_EQ(rows().size(), 1u);
    const OutboxRow pending = rows().front();
    const QString clientId = *pending.message.clientId();
    // Written after the newest message the user saw, anchored there when the list shows it.
    EXPECT_EQ(pending.afterId, QStringLiteral("1009"));
    ASSERT_EQ(fake->payloads(QStringLiteral("message:send")).size(), 1u);
    EXPECT_EQ(fake->payloads(QStringLiteral("message:send"))[0]["clientId"], clientId.toStdString());
    const QString key = renderKeyOf(pending.message, QStringLiteral("me"));
    EXPECT_EQ(key, QStringLiteral("c:") + clientId);

    Json echo = sendMessageJson(1010, "convA", "me");
    echo["content"] = "hello";
    echo["clientId"] = clientId.toStdString();
    fake->push(QStringLiteral("message:new"), echo);
    settle();
    EXPECT_TRUE(rows().empty());
    const UiMessage* stored = controller().channelBucket().find(QStringLiteral("1010"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(renderKeyOf(*stored, QStringLiteral("me")), key);
    // Merged, the list shows it once.
    EXPECT_EQ(mergeOutboxRows(controller().channelBucket().rows(), st().channel, rows()).size(), 11u);
}

TEST_F(MessagesSendTest, ARefusedSendShowsAsFailedAndARetrySendsItOnce) {
    fake->refuse(QStringLiteral("message:send"), QStringLiteral("Missing permission"));
    test::runTask(controller().sendChannelMessage(QStringLiteral("nope")));
    settle();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().message.sendState, MessageSendState::failed);
    const QString clientId = *rows().front().message.clientId();
    ASSERT_TRUE(st().refusal);
    EXPECT_EQ(st().refusal->reason, QStringLiteral("Missing permission"));
    EXPECT_EQ(st().refusal->conversationId, QStringLiteral("convA"));
    EXPECT_EQ(st().refusal->clientId, clientId);

    Json stored = sendMessageJson(1010, "convA", "me");
    stored["content"] = "nope";
    stored["clientId"] = clientId.toStdString();
    fake->reply(QStringLiteral("message:send"), stored);
    // A resend keeps its spacing from the last attempt.
    clock.advance(7s);
    controller().retryUnsent(clientId);
    settle();
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(fake->payloads(QStringLiteral("message:send")).size(), 2u);
    ASSERT_TRUE(controller().channelBucket().find(QStringLiteral("1010")));
    EXPECT_EQ(controller().channelBucket().last()->id, QStringLiteral("1010"));
}

namespace {

struct ConfirmOutcome {
    bool done = false;
    std::optional<QString> id;
    QString error;
};

QCoro::Task<> collectConfirm(QCoro::Task<QString> task, std::shared_ptr<ConfirmOutcome> out) {
    try {
        out->id = co_await std::move(task);
    } catch (const std::exception& e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}

}  // namespace

TEST_F(MessagesSendTest, AConfirmedSendGivesUpAfterFifteenSecondsAndWithdrawsTheMessage) {
    // A long flood wait keeps the message waiting longer than the confirmed send may wait.
    fake->refuse(QStringLiteral("message:send"), QStringLiteral("flood_wait:30"));
    auto out = std::make_shared<ConfirmOutcome>();
    auto collecting = collectConfirm(
        controller().sendAndConfirm(QStringLiteral("agent says"), QStringLiteral("convA")), out);
    settle();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().message.aiSource(), QStringLiteral("agent"));
    clock.advance(14s);
    settle();
    EXPECT_FALSE(out->done);
    clock.advance(1s);
    settle();
    ASSERT_TRUE(out->done);
    EXPECT_FALSE(out->id);
    EXPECT_TRUE(out->error.contains(QStringLiteral("15 s"))) << out->error.toStdString();
    // Withdrawn: the caller may send again without the message showing (or going out) twice.
    EXPECT_TRUE(rows().empty());
    clock.advance(30s);
    settle();
    EXPECT_EQ(fake->payloads(QStringLiteral("message:send")).size(), 1u);
}

TEST_F(MessagesSendTest, AConfirmedSendGivesTheStoredId) {
    Json stored = sendMessageJson(1010, "convA", "me");
    fake->silence(QStringLiteral("message:send"));
    auto out = std::make_shared<ConfirmOutcome>();
    auto collecting =
        collectConfirm(controller().sendAndConfirm(QStringLiteral("m1010"), QStringLiteral("convA")), out);
    settle();
    ASSERT_EQ(rows().size(), 1u);
    stored["clientId"] = rows().front().message.clientId()->toStdString();
    fake->push(QStringLiteral("message:new"), stored);
    settle();
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->id, QStringLiteral("1010"));
}

TEST_F(MessagesSendTest, AConfirmationDuringAPageLoadIsPlacedWhenThePageArrives) {
    fake->silence(QStringLiteral("message:send"));
    test::runTask(controller().sendChannelMessage(QStringLiteral("while loading")));
    settle();
    ASSERT_EQ(rows().size(), 1u);
    const QString clientId = *rows().front().message.clientId();
    // The newest page is asked for again and takes a second; the echo arrives meanwhile.
    fake->replyWith(QStringLiteral("messages:history"), sendHistory(1000, 10, "convA"), {.delay = 1s});
    auto reloading = controller().returnToLatest(QStringLiteral("convA"));
    settle();
    ASSERT_TRUE(st().channel.loading);
    Json echo = sendMessageJson(1010, "convA", "me");
    echo["clientId"] = clientId.toStdString();
    fake->push(QStringLiteral("message:new"), echo);
    settle();
    // Kept as a confirmed row until the page is there.
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().message.sendState, MessageSendState::sent);
    EXPECT_EQ(rows().front().message.id, QStringLiteral("1010"));
    clock.advance(1s);
    settle();
    EXPECT_FALSE(st().channel.loading);
    EXPECT_TRUE(rows().empty());
    ASSERT_TRUE(controller().channelBucket().find(QStringLiteral("1010")));
    EXPECT_EQ(controller().channelBucket().last()->id, QStringLiteral("1010"));
    EXPECT_EQ(renderKeyOf(*controller().channelBucket().last(), QStringLiteral("me")),
              QStringLiteral("c:") + clientId);
}

// A message sent while the channel's first page is still loading shows once the page is there: pending
// (its acknowledgement still out), or stored (acknowledged before the page, which does not hold it yet).
TEST_F(MessagesSendTest, AMessageSentBeforeTheHistoryLoadedShowsWithThePage) {
    for (const bool acknowledged : {true, false}) {
        SCOPED_TRACE(acknowledged ? "acknowledged first" : "pending");
        fake->replyWith(QStringLiteral("messages:history"), sendHistory(1000, 10, "convA"), {.delay = 2s});
        auto reloading = controller().returnToLatest(QStringLiteral("convA"));
        settle();
        ASSERT_TRUE(st().channel.loading);
        ASSERT_TRUE(controller().channelBucket().empty());
        if (acknowledged) {
            Json stored = sendMessageJson(1020, "convA", "me");
            stored["content"] = "early";
            fake->reply(QStringLiteral("message:send"), stored, {.delay = 100ms});
        } else {
            fake->silence(QStringLiteral("message:send"));
        }
        test::runTask(controller().sendChannelMessage(QStringLiteral("early")));
        settle();
        clock.advance(500ms);
        settle();
        clock.advance(2s);
        settle();
        ASSERT_FALSE(st().channel.loading);
        const auto shown = mergeOutboxRows(controller().channelBucket().rows(), st().channel, rows());
        ASSERT_EQ(shown.size(), 11u);
        EXPECT_EQ(shown.back().content, QStringLiteral("early"));
    }
}

// The frequent-emoji memory counts what is sent: the text of a queued send, never that of a send that was
// refused before it was queued.
TEST_F(MessagesSendTest, TheTextOfEveryQueuedSendIsToldForTheFrequentEmoji) {
    QStringList told;
    controller().setSentTextNote([&told](const QString& text) { told << text; });
    test::runTask(controller().sendChannelMessage(QStringLiteral("great \U0001F389")));
    EXPECT_THROW(
        controller().enqueueSend(QString(), SendOptions{.content = QStringLiteral("lost \U0001F44D")}),
        std::logic_error);
    EXPECT_EQ(told, QStringList{QStringLiteral("great \U0001F389")});
}

// Deleted people: the peers of direct chats marked deleted by their user names, then deleted authors of the
// open conversations by the names their messages show (a later message wins, over a chat's name too);
// authors who did not delete their accounts are not in it.
TEST(DeletedPeople, PeersOfChatsThenAuthorsOfTheOpenConversations) {
    contracts::DmPayload gone;
    gone.conversationId = QStringLiteral("dm-1");
    gone.user.id = QStringLiteral("u1");
    gone.user.username = QStringLiteral("old.name");
    gone.user.deleted = true;
    contracts::DmPayload alive = gone;
    alive.conversationId = QStringLiteral("dm-2");
    alive.user.id = QStringLiteral("u2");
    alive.user.deleted = false;
    auto row = [](const char* id, const char* author, const char* name, bool deleted) {
        UiMessage m = rowOf(id, "convA", author);
        m.authorDisplayName = QString::fromLatin1(name);
        m.authorDeleted = deleted;
        return m;
    };
    MessageBucket channel;
    channel.replaceAll({row("10", "u1", "Shown Once", true), row("11", "u3", "Gone Author", true),
                        row("12", "u4", "Still Here", false)});
    MessageBucket dm;
    dm.replaceAll({row("20", "u1", "Shown Later", true)});
    const auto people = deletedPeopleOf({gone, alive}, channel, dm);
    EXPECT_EQ(people, (QHash<QString, QString>{{QStringLiteral("u1"), QStringLiteral("Shown Later")},
                                               {QStringLiteral("u3"), QStringLiteral("Gone Author")}}));
    EXPECT_EQ(deletedPeopleOf({gone}, MessageBucket{}, MessageBucket{}).value(QStringLiteral("u1")),
              QStringLiteral("old.name"));
}

// The composer lets go of a text only once the outbox holds it on this device.
TEST_F(MessagesSendTest, AComposerSendCompletesOnlyOnceTheOutboxHasWrittenIt) {
    fake->silence(QStringLiteral("message:send"));
    store->hold = true;
    QCoro::Task<> sending = controller().sendChannelMessage(QStringLiteral("hello"));
    settle();
    EXPECT_FALSE(sending.isReady());
    ASSERT_FALSE(store->held.empty());
    for (auto& p : store->held) p.complete(conversations::Done{});
    test::runTask(std::move(sending));
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(MessagesSendTest, ASendTheOutboxCouldNotWriteIsWithdrawnAndSaysSo) {
    fake->silence(QStringLiteral("message:send"));
    store->fail = true;
    EXPECT_THROW(test::runTask(controller().sendChannelMessage(QStringLiteral("hello"))),
                 conversations::OutboxNotStored);
    settle();
    // Not kept twice: the composer holds the text, the outbox nothing.
    EXPECT_TRUE(rows().empty());
}

// Signing out takes the user's unsent messages and recordings from the device, so that nothing is sent
// at the next sign-in; losing the session keeps them.
TEST_F(MessagesSendTest, SigningOutTakesTheStoredOutboxAndTheRecordingsAlong) {
    fake->silence(QStringLiteral("message:send"));
    std::vector<std::pair<QString, QSet<QString>>> swept;
    auto& outbox = container->read(conversations::outboxControllerProvider.notifier());
    outbox.setVoiceFiles(
        {.sweep = [&](const QString& user, const QSet<QString>& keep) { swept.emplace_back(user, keep); }});
    test::runTask(controller().sendChannelMessage(QStringLiteral("unsent")));
    ASSERT_EQ(store->inner.snapshotOf(QStringLiteral("me")).items.size(), 1u);
    swept.clear();
    // A lost session keeps them for the next sign-in.
    auto& auth = container->read(accounts::authControllerProvider.notifier());
    auth.setState(
        {.user = std::nullopt, .resolved = true, .lastSignOut = accounts::SignOutKind::sessionLost});
    settle();
    EXPECT_EQ(store->inner.snapshotOf(QStringLiteral("me")).items.size(), 1u);
    EXPECT_TRUE(swept.empty());
    auth.setState({.user = accounts::AuthUser{.id = QStringLiteral("me"), .username = QStringLiteral("anna")},
                   .resolved = true});
    settle();
    ASSERT_EQ(store->inner.snapshotOf(QStringLiteral("me")).items.size(), 1u);
    swept.clear();
    auth.setState(
        {.user = std::nullopt, .resolved = true, .lastSignOut = accounts::SignOutKind::explicitSignOut});
    settle();
    EXPECT_TRUE(store->inner.snapshotOf(QStringLiteral("me")).items.empty());
    ASSERT_FALSE(swept.empty());
    EXPECT_EQ(swept.back().first, QStringLiteral("me"));
    EXPECT_TRUE(swept.back().second.isEmpty());
}

// A voice note the outbox could not write is withdrawn too: the recorder, told so, lets go of its take,
// and no queued item waits for a file that is gone.
TEST_F(MessagesSendTest, AVoiceNoteTheOutboxCouldNotWriteIsWithdrawn) {
    fake->silence(QStringLiteral("message:send"));
    store->fail = true;
    conversations::OutboxVoice voice;
    voice.path = QStringLiteral("/notes/me_take.m4a");
    voice.durationMs = 2400;
    voice.size = 3000;
    for (int i = 0; i < 64; ++i) voice.waveform.push_back(static_cast<std::uint8_t>(i));
    EXPECT_THROW(test::runTask(controller().sendVoice(QStringLiteral("convA"), voice)),
                 conversations::OutboxNotStored);
    settle();
    EXPECT_TRUE(rows().empty());
}

// The outbox could not be read at start; meanwhile the page shows a message the last run had sent. When the
// outbox is read after all, its item for that message is matched against the page at once, not at the next
// page: it is done, and shows no pending row.
class MessagesSendLateOutboxTest : public MessagesSendTest {
protected:
    void SetUp() override {
        store->unreadable = true;
        MessagesSendTest::SetUp();
    }
};

TEST_F(MessagesSendLateOutboxTest, ARestoredItemWhoseStoredCopyIsShownIsDoneAtOnce) {
    fake->silence(QStringLiteral("message:send"));
    auto& engine = container->read(conversations::outboxControllerProvider.notifier()).engine();
    ASSERT_TRUE(engine.storeUnreadable());
    conversations::OutboxItem item;
    item.clientId = QStringLiteral("from-last-run");
    item.ownerId = QStringLiteral("me");
    item.conversationId = QStringLiteral("convA");
    item.content = QStringLiteral("sent before the restart");
    item.author = conversations::OutboxAuthor{.id = QStringLiteral("me"), .username = QStringLiteral("anna")};
    item.phase = conversations::OutboxPhase::inFlight;
    const auto saved = store->inner.save(QStringLiteral("me"), {{item}, {}});
    ASSERT_TRUE(test::spinUntil([&] { return saved.isReady(); }));
    Json stored = sendMessageJson(2000, "convA", "me");
    stored["clientId"] = "from-last-run";
    fake->push(QStringLiteral("message:new"), stored);
    settle();
    ASSERT_TRUE(controller().channelBucket().find(QStringLiteral("2000")));
    store->unreadable = false;
    for (int i = 0; i < 20 && engine.storeUnreadable(); ++i) {
        clock.advance(3s);
        settle();
    }
    ASSERT_FALSE(engine.storeUnreadable());
    settle();
    EXPECT_TRUE(rows().empty()) << "the restored item still shows as pending";
    EXPECT_FALSE(engine.item(QStringLiteral("from-last-run")).has_value());
}

// A safe's messages go sealed under its key, and a closed safe sends nothing.
TEST_F(MessagesSendTest, ASafeSendsOnlySealedAndOnlyWhileOpen) {
    fake->silence(QStringLiteral("message:send"), {.times = 0});
    fake->silence(QStringLiteral("message:edit"), {.times = 0});
    auto& friends = container->read(friends::friendsControllerProvider.notifier());
    friends::FriendsState f = container->read(friends::friendsControllerProvider);
    contracts::DmPayload vault;
    vault.conversationId = QStringLiteral("vault1");
    vault.kind = QStringLiteral("safe");
    f.safes = json::List<contracts::DmPayload>({vault});
    friends.setState(f);
    auto keysWatch =
        container->listen(safes::safeKeyringProvider, [](const safes::SafeKeys*, const safes::SafeKeys&) {});
    settle();
    try {
        test::runTask(controller().sendMessageTo(QStringLiteral("vault1"), QStringLiteral("secret words")));
        ADD_FAILURE() << "a closed safe sent";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "outbox: vault locked");
    }
    EXPECT_TRUE(rows("vault1").empty());

    auto& keyring = container->read(safes::safeKeyringProvider.notifier());
    test::runTask(keyring.adopt(QStringLiteral("vault1"), QByteArray(32, '\x01')));
    test::runTask(controller().sendMessageTo(QStringLiteral("vault1"), QStringLiteral("secret words")));
    settle();
    const auto pending = rows("vault1");
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].message.content, QStringLiteral("secret words"));  // opened for the screen
    const auto sent = fake->payloads(QStringLiteral("message:send"));
    ASSERT_EQ(sent.size(), 1u);
    const QString wire = QString::fromStdString(sent[0]["content"].get<std::string>());
    EXPECT_TRUE(safes::isSafeEnvelope(wire)) << wire.toStdString();
    EXPECT_FALSE(wire.contains(QStringLiteral("secret")));
    EXPECT_EQ(keyring.ensureSealer()->open(QByteArray(32, '\x01'), wire, safes::safeMessageAd("vault1")),
              QStringLiteral("secret words"));
    keysWatch.close();
}
