#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>

#include "outbox_fixture.h"

namespace talemo::test {
namespace {

using namespace std::chrono_literals;
using conversations::OutboxFailure;
using conversations::OutboxPhase;

const QString kSend = QStringLiteral("message:send");

class OutboxEngineTest : public OutboxFixture {};

// The memory store with writes that fail on demand, and a stored outbox that cannot be read.
class ScriptedStore final : public conversations::OutboxStore {
public:
    bool failSaves = false;
    bool unreadable = false;
    bool asideWritable = true;
    std::vector<conversations::OutboxSnapshot> asides;

    conversations::OutboxFuture<conversations::OutboxLoad> load(const QString& userId) override {
        if (!unreadable) return inner.load(userId);
        conversations::OutboxLoad l;
        l.status = conversations::OutboxLoad::Status::unreadable;
        l.reason = QStringLiteral("key unavailable");
        return conversations::OutboxFuture<conversations::OutboxLoad>::completed(l);
    }
    conversations::OutboxFuture<conversations::Done> save(const QString& userId,
                                                          conversations::OutboxSnapshot snapshot) override {
        if (failSaves)
            return conversations::OutboxFuture<conversations::Done>::failed(
                std::make_exception_ptr(std::runtime_error("No space left on device")));
        return inner.save(userId, std::move(snapshot));
    }
    conversations::OutboxFuture<conversations::Done> saveAside(
        const QString&, conversations::OutboxSnapshot snapshot) override {
        if (!asideWritable)
            return conversations::OutboxFuture<conversations::Done>::failed(
                std::make_exception_ptr(std::runtime_error("keyring locked")));
        asides.push_back(std::move(snapshot));
        return conversations::OutboxFuture<conversations::Done>::completed({});
    }
    conversations::OutboxFuture<conversations::Done> clear(const QString& userId) override {
        return inner.clear(userId);
    }
    bool idle() const override { return inner.idle(); }
    conversations::MemoryOutboxStore inner;
};

TEST_F(OutboxEngineTest, ASaveThatFailsFailsPersistedAndTheNextOneCompletesTheNewItemsOnly) {
    auto scripted = std::make_shared<ScriptedStore>();
    store = scripted;
    gateway->setConnected(false);
    makeHydrated();
    engine->onConnectionChanged(false);
    scripted->failSaves = true;
    auto a = send();
    turn();
    // Whoever waits learns that the item is not on this device; the item itself stays queued.
    ASSERT_TRUE(a.persisted.isReady());
    EXPECT_TRUE(a.persisted.hasError());
    EXPECT_EQ(phaseOf(a.item.clientId), OutboxPhase::queued);
    scripted->failSaves = false;
    auto b = send();
    turn();
    ASSERT_TRUE(b.persisted.isReady());
    EXPECT_FALSE(b.persisted.hasError());
    EXPECT_EQ(scripted->inner.snapshotOf(QStringLiteral("u1")).items.size(), 2u);
}

// A deleted unsent voice note keeps its recording until a save no longer holds it: a crash before that save
// brings the note back whole instead of without its file.
TEST_F(OutboxEngineTest, ADeletedUnsentNoteKeepsItsRecordingUntilASaveNoLongerHoldsIt) {
    auto scripted = std::make_shared<ScriptedStore>();
    store = scripted;
    gateway->setConnected(false);
    std::vector<QString> gone;
    auto c = collaborators();
    c.onVoiceFileGone = [&](const QString& path) { gone.push_back(path); };
    engine = std::make_unique<conversations::OutboxEngine>(std::move(c), tuning);
    engine->hydrate(*user);
    turn();
    engine->onConnectionChanged(false);
    conversations::OutboxDraft d{.conversationId = QStringLiteral("c1")};
    d.author = testAuthor();
    d.voice = conversations::OutboxVoice{
        .path = QStringLiteral("/v.m4a"), .durationMs = 1000, .waveform = std::vector<std::uint8_t>(64, 1)};
    auto note = engine->enqueue(std::move(d));
    turn();
    ASSERT_EQ(scripted->inner.snapshotOf(QStringLiteral("u1")).items.size(), 1u);
    scripted->failSaves = true;
    engine->deleteItem(note.item.clientId);
    turn();
    EXPECT_FALSE(engine->item(note.item.clientId));
    EXPECT_TRUE(gone.empty()) << "the recording went while the stored outbox still holds its note";
    scripted->failSaves = false;
    send();
    turn();
    EXPECT_TRUE(scripted->inner.snapshotOf(QStringLiteral("u1")).items.size() == 1u);
    EXPECT_EQ(gone, std::vector<QString>{QStringLiteral("/v.m4a")});
}

TEST_F(OutboxEngineTest, AResetFailsTheSavesStillAwaitedInsteadOfLeavingThemOpen) {
    gateway->setConnected(false);
    make();
    engine->onConnectionChanged(false);
    engine->hydrate(*user);
    auto a = send();  // its save is made in a later turn
    EXPECT_FALSE(a.persisted.isReady());
    engine->reset(false);
    ASSERT_TRUE(a.persisted.isReady());
    EXPECT_TRUE(a.persisted.hasError());
}

TEST_F(OutboxEngineTest, WhileTheStoredOutboxCannotBeReadNewItemsAreWrittenBesideIt) {
    auto scripted = std::make_shared<ScriptedStore>();
    scripted->unreadable = true;
    store = scripted;
    gateway->setConnected(false);
    make();
    engine->onConnectionChanged(false);
    engine->hydrate(*user);
    turn();
    ASSERT_TRUE(engine->storeUnreadable());
    auto a = send();
    turn();
    ASSERT_TRUE(a.persisted.isReady());
    EXPECT_FALSE(a.persisted.hasError());
    ASSERT_FALSE(scripted->asides.empty());
    ASSERT_EQ(scripted->asides.back().items.size(), 1u);
    EXPECT_EQ(scripted->asides.back().items[0].clientId, a.item.clientId);
    EXPECT_FALSE(engine->memoryOnly());
    // Nothing was written over the stored outbox.
    EXPECT_TRUE(scripted->inner.snapshotOf(QStringLiteral("u1")).items.empty());
    // At quit the last state goes beside it too.
    auto b = send();
    engine->dispose();
    turn();
    EXPECT_EQ(scripted->asides.back().items.size(), 2u);
    EXPECT_TRUE(b.persisted.isReady());
}

TEST_F(OutboxEngineTest, WhereNothingCanBeWrittenTheMessagesAreInMemoryOnlyAndTheUserIsTold) {
    auto scripted = std::make_shared<ScriptedStore>();
    scripted->unreadable = true;
    scripted->asideWritable = false;
    store = scripted;
    gateway->setConnected(false);
    std::vector<bool> told;
    auto c = collaborators();
    c.onMemoryOnly = [&](bool memoryOnly) { told.push_back(memoryOnly); };
    engine = std::make_unique<conversations::OutboxEngine>(c, tuning);
    engine->onConnectionChanged(false);
    engine->hydrate(*user);
    turn();
    auto a = send();
    turn();
    // Not on the device, but kept (in memory) and sent when it can be.
    ASSERT_TRUE(a.persisted.isReady());
    ASSERT_TRUE(a.persisted.hasError());
    EXPECT_THROW(std::rethrow_exception(a.persisted.error()), conversations::OutboxStoreBlocked);
    EXPECT_EQ(phaseOf(a.item.clientId), OutboxPhase::queued);
    EXPECT_TRUE(engine->memoryOnly());
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(told.back());
    // The stored outbox can be read again: the messages are safe, and the user is told that too.
    scripted->unreadable = false;
    for (int i = 0; i < 10 && engine->storeUnreadable(); ++i) advance(5s);
    EXPECT_FALSE(engine->storeUnreadable());
    EXPECT_FALSE(engine->memoryOnly());
    EXPECT_FALSE(told.back());
    turn();
    ASSERT_EQ(scripted->inner.snapshotOf(QStringLiteral("u1")).items.size(), 1u);
    EXPECT_EQ(scripted->inner.snapshotOf(QStringLiteral("u1")).items[0].clientId, a.item.clientId);
}

TEST_F(OutboxEngineTest, OneLaneSendsInOrderWithTheSameClientIdOnEveryResend) {
    makeHydrated();
    gateway->silence(kSend);  // the first emission times out after 10 s
    gateway->reply(kSend, storedMessage("101", "c1", "x"), {.delay = 0ms, .times = 0});
    auto a = send();
    auto b = send();
    turn();
    EXPECT_EQ(phaseOf(a.item.clientId), OutboxPhase::inFlight);
    EXPECT_EQ(phaseOf(b.item.clientId), OutboxPhase::queued);
    ASSERT_EQ(sends().size(), 1u);
    advance(10'100ms);  // acknowledgement lost: unknown, may be stored, retried once on the next edge
    EXPECT_EQ(phaseOf(a.item.clientId), OutboxPhase::failed);
    EXPECT_EQ(engine->item(a.item.clientId)->failure, OutboxFailure::unknown);
    gateway->setConnected(false);
    engine->onConnectionChanged(false);
    gateway->setConnected(true);
    engine->onConnectionChanged(true);
    turn();
    advance(100ms);
    // The retry goes out before the second item, under the same client id (the server deduplicates by it).
    const auto all = sends();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0].at("clientId"), all[1].at("clientId"));
    advance(1s);
    EXPECT_FALSE(engine->item(a.item.clientId).has_value());
    EXPECT_FALSE(engine->item(b.item.clientId).has_value());
    EXPECT_EQ(sends().back().at("clientId").get<std::string>(), b.item.clientId.toStdString());
    EXPECT_TRUE(a.serverId.isReady() && !a.serverId.hasError());
}

// The rules of retrying and refusing, one row each.
struct RuleCase {
    const char* name;
    std::function<void(OutboxEngineTest&)> run;
};

TEST_F(OutboxEngineTest, RetryAndRefusalRules) {
    const std::vector<RuleCase> cases = {
        {"offline: fails after the 5 s grace, not before",
         [](OutboxEngineTest& t) {
             t.gateway->setConnected(false);
             t.engine->onConnectionChanged(false);
             auto a = t.send();
             t.advance(4'900ms);
             EXPECT_EQ(t.phaseOf(a.item.clientId), OutboxPhase::queued);
             t.advance(200ms);
             EXPECT_EQ(t.phaseOf(a.item.clientId), OutboxPhase::failed);
             EXPECT_EQ(t.engine->item(a.item.clientId)->lastError, QStringLiteral("offline"));
             EXPECT_EQ(t.engine->item(a.item.clientId)->failure, OutboxFailure::notSent);
         }},
        {"flood of 10 s keeps the item queued and every lane waits",
         [](OutboxEngineTest& t) {
             t.gateway->refuse(kSend, QStringLiteral("flood_wait:10"));
             t.gateway->reply(kSend, storedMessage("1", "c1", "x"), {.delay = 0ms, .times = 0});
             auto a = t.send();
             t.turn();
             EXPECT_EQ(t.phaseOf(a.item.clientId), OutboxPhase::queued);
             EXPECT_EQ(t.engine->item(a.item.clientId)->attempts, 0);  // the emission is undone
             auto b = t.send(QStringLiteral("c2"));
             t.advance(9'900ms);
             EXPECT_EQ(t.sends().size(), 1u);
             t.advance(200ms);
             EXPECT_EQ(t.sends().size(), 3u);
         }},
        {"flood of 11 s fails the item until then, keeping its waiter",
         [](OutboxEngineTest& t) {
             t.gateway->refuse(kSend, QStringLiteral("flood_wait:11"));
             t.gateway->reply(kSend, storedMessage("1", "c1", "x"), {.delay = 0ms, .times = 0});
             auto a = t.send();
             t.turn();
             const auto item = t.engine->item(a.item.clientId);
             EXPECT_EQ(item->phase, OutboxPhase::failed);
             EXPECT_EQ(item->lastError, QStringLiteral("flood_wait:11"));
             EXPECT_FALSE(a.serverId.isReady());
             t.advance(11'100ms);
             EXPECT_TRUE(a.serverId.isReady() && !a.serverId.hasError());
         }},
        {"a definitive refusal does not block the lane and is reported once",
         [](OutboxEngineTest& t) {
             t.gateway->refuse(kSend, QStringLiteral("message_too_long"));
             t.gateway->reply(kSend, storedMessage("1", "c1", "x"), {.delay = 0ms, .times = 0});
             auto a = t.send();
             auto b = t.send();
             t.advance(100ms);
             EXPECT_EQ(t.engine->item(a.item.clientId)->failure, OutboxFailure::refused);
             EXPECT_FALSE(t.engine->item(a.item.clientId)->mayBeStored);
             EXPECT_FALSE(t.engine->item(b.item.clientId).has_value());
             EXPECT_EQ(t.refusals, std::vector<QString>{QStringLiteral("message_too_long")});
         }},
        {"a failed item blocks its lane for 60 s, then the held item is released",
         [](OutboxEngineTest& t) {
             t.gateway->silence(kSend);
             auto a = t.send();
             t.turn();
             auto b = t.send();
             t.advance(10'100ms);  // a: unknown, blocking; b: held after its grace
             EXPECT_EQ(t.phaseOf(a.item.clientId), OutboxPhase::failed);
             EXPECT_EQ(t.engine->item(b.item.clientId)->lastError, QStringLiteral("blocked"));
             EXPECT_TRUE(t.engine->item(b.item.clientId)->held);
             t.gateway->reply(kSend, storedMessage("2", "c1", "x"), {.delay = 0ms, .times = 0});
             t.advance(59'000ms);
             EXPECT_EQ(t.sends().size(), 1u);
             t.advance(2'000ms);
             EXPECT_FALSE(t.engine->item(b.item.clientId).has_value());
         }},
        {"one automatic retry per item",
         [](OutboxEngineTest& t) {
             t.gateway->silence(kSend, {.delay = 0ms, .times = 0});
             auto a = t.send();
             t.advance(10'100ms);
             for (int edge = 0; edge < 3; ++edge) {
                 t.engine->onConnectionChanged(false);
                 t.engine->onConnectionChanged(true);
                 t.advance(10'100ms);
             }
             EXPECT_EQ(t.sends().size(), 2u);
             EXPECT_TRUE(t.engine->item(a.item.clientId)->autoRetried);
         }},
        {"an attempt that dies with the process uses up no automatic retry, twice over",
         [](OutboxEngineTest& t) {
             auto a = t.send();
             t.turn();
             auto b = t.send();
             t.advance(10'100ms);  // the first attempt timed out while the client lived
             // The automatic retry goes at the next connection edge and is in flight.
             t.engine->onConnectionChanged(false);
             t.engine->onConnectionChanged(true);
             t.advance(100ms);
             const std::size_t before = t.sends().size();
             ASSERT_GE(before, 2u);
             for (int kill = 0; kill < 2; ++kill) {
                 SCOPED_TRACE(kill);
                 t.engine.reset();  // the process dies with the retry in flight, unanswered
                 t.makeHydrated();
                 ASSERT_TRUE(t.engine->item(a.item.clientId).has_value());
                 EXPECT_NE(t.phaseOf(a.item.clientId), OutboxPhase::failed);
                 EXPECT_FALSE(t.engine->item(a.item.clientId)->autoRetried);
                 t.advance(7s);
             }
             EXPECT_GT(t.sends().size(), before);
             int next = 1;
             t.gateway->replyBy(kSend,
                                [&next](const Json& p) {
                                    return storedMessage(
                                        QString::number(next++), QStringLiteral("c1"),
                                        QString::fromStdString(p["clientId"].get<std::string>()));
                                },
                                {.times = 0});
             // One more start: the attempt in flight is sent again and answered now.
             t.engine.reset();
             t.makeHydrated();
             t.advance(7s);
             t.advance(7s);
             EXPECT_FALSE(t.engine->item(a.item.clientId).has_value());
             EXPECT_FALSE(t.engine->item(b.item.clientId).has_value());
             // The typed order: every send of b after the last send of a.
             std::vector<std::string> order;
             for (const Json& p : t.sends()) order.push_back(p["clientId"].get<std::string>());
             const std::string aId = a.item.clientId.toStdString(), bId = b.item.clientId.toStdString();
             const std::ptrdiff_t lastA = order.rend() - std::find(order.rbegin(), order.rend(), aId) - 1;
             const std::ptrdiff_t firstB = std::find(order.begin(), order.end(), bId) - order.begin();
             EXPECT_LT(lastA, firstB);
         }},
        {"a stored item older than 24 h comes back expired; exactly 24 h old it is retried",
         [](OutboxEngineTest& t) {
             auto memory = std::make_shared<conversations::MemoryOutboxStore>();
             conversations::OutboxItem old;
             old.ownerId = QStringLiteral("u1");
             old.conversationId = QStringLiteral("c1");
             old.content = QStringLiteral("x");
             old.author = testAuthor();
             old.phase = OutboxPhase::queued;
             const std::int64_t now = t.clock.wallNowMs() * 1000;
             old.clientId = QStringLiteral("exact");
             old.createdAt = old.queuedAt = old.shownAt =
                 conversations::Instant::fromMicroseconds(now - 86'400'000'000LL);
             conversations::OutboxItem older = old;
             older.clientId = QStringLiteral("older");
             older.seq = 1;
             older.createdAt = older.queuedAt = older.shownAt =
                 conversations::Instant::fromMicroseconds(now - 86'400'000'000LL - 1000);
             memory->save(QStringLiteral("u1"), conversations::OutboxSnapshot{{old, older}, {}});
             t.turn();
             t.store = memory;
             t.gateway->setConnected(false);
             t.makeHydrated();
             EXPECT_EQ(t.engine->item(QStringLiteral("older"))->lastError, QStringLiteral("expired"));
             EXPECT_EQ(t.phaseOf(QStringLiteral("exact")), OutboxPhase::queued);
         }},
        {"resends are spaced by 6 s",
         [](OutboxEngineTest& t) {
             t.gateway->refuse(kSend, QStringLiteral("Internal error"));  // refused, may be stored
             t.gateway->reply(kSend, storedMessage("1", "c1", "x"), {.delay = 0ms, .times = 0});
             auto a = t.send();
             t.advance(1s);
             t.engine->retry(a.item.clientId);  // by hand: not before lastEmitAt + 6 s
             t.advance(4'800ms);
             EXPECT_EQ(t.sends().size(), 1u);
             t.advance(400ms);
             EXPECT_EQ(t.sends().size(), 2u);
         }},
        {"upload errors: refused fails for good, others retry once after 10 s",
         [](OutboxEngineTest& t) {
             int calls = 0;
             conversations::OutboxCollaborators c = t.collaborators();
             c.uploadFile = [&calls](conversations::OutboxItem, conversations::OutboxFile f,
                                     conversations::Progress) -> QCoro::Task<contracts::AttachmentPayload> {
                 ++calls;
                 if (f.name == QLatin1String("gone"))
                     throw conversations::OutboxUploadRefused(QStringLiteral("file:missing"));
                 throw std::runtime_error("network down");
                 co_return contracts::AttachmentPayload{};
             };
             t.engine = std::make_unique<conversations::OutboxEngine>(c);
             t.engine->hydrate(QStringLiteral("u1"));
             t.turn();
             conversations::OutboxDraft d{.conversationId = QStringLiteral("c1"),
                                          .content = QStringLiteral("x")};
             d.author = testAuthor();
             d.files = {
                 conversations::OutboxFile{.key = QStringLiteral("k1"), .name = QStringLiteral("gone")}};
             auto a = t.engine->enqueue(d);
             d.conversationId = QStringLiteral("c2");
             d.files = {
                 conversations::OutboxFile{.key = QStringLiteral("k2"), .name = QStringLiteral("net")}};
             auto b = t.engine->enqueue(d);
             t.turn();
             EXPECT_EQ(t.engine->item(a.item.clientId)->failure, OutboxFailure::refused);
             EXPECT_EQ(t.engine->item(b.item.clientId)->lastError, QStringLiteral("upload: network down"));
             t.advance(10'100ms);
             t.advance(20s);
             EXPECT_EQ(calls, 3);  // k1 once, k2 twice
         }},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        refusals.clear();
        gateway = std::make_shared<FakeGateway>(clock);
        store = std::make_shared<conversations::MemoryOutboxStore>();
        makeHydrated();
        c.run(*this);
        engine.reset();
        turn();
    }
}

TEST_F(OutboxEngineTest, SendNotEmittedDoesNotLeaveTheEngineOfflineForGood) {
    makeHydrated();
    gateway->reply(kSend, storedMessage("1", "c1", "x"), {.delay = 0ms, .times = 0});
    // The socket drops without the connection change reaching the engine yet: the send never leaves.
    gateway->setConnected(false);
    auto a = send();
    turn();
    EXPECT_EQ(phaseOf(a.item.clientId), OutboxPhase::queued);
    gateway->setConnected(true);  // back, and the engine is not told
    advance(6s);
    EXPECT_TRUE(a.serverId.isReady() && !a.serverId.hasError());
}

TEST_F(OutboxEngineTest, AWaveformOfTheWrongLengthIsRefusedOnEnqueue) {
    makeHydrated();
    conversations::OutboxDraft d{.conversationId = QStringLiteral("c1")};
    d.author = testAuthor();
    d.voice = conversations::OutboxVoice{
        .path = QStringLiteral("/v.m4a"), .durationMs = 1, .waveform = std::vector<std::uint8_t>(63, 1)};
    EXPECT_THROW(engine->enqueue(d), std::logic_error);
    EXPECT_TRUE(engine->conversations().empty());
}

TEST_F(OutboxEngineTest, PersistedCompletesWithTheFirstSaveThatHoldsTheItem) {
    gateway->setConnected(false);
    makeHydrated();
    engine->onConnectionChanged(false);
    auto a = send();
    EXPECT_FALSE(a.persisted.isReady());
    turn();
    EXPECT_TRUE(a.persisted.isReady());
    auto memory = std::static_pointer_cast<conversations::MemoryOutboxStore>(store);
    ASSERT_EQ(memory->snapshotOf(QStringLiteral("u1")).items.size(), 1u);
}

TEST_F(OutboxEngineTest, AMessageThatTookTheDraftNotesItInTheStoredItemWithoutAJournal) {
    gateway->setConnected(false);
    makeHydrated();
    engine->onConnectionChanged(false);
    conversations::OutboxDraft d;
    d.conversationId = QStringLiteral("c1");
    d.content = QStringLiteral("hello world");
    d.author = testAuthor(QStringLiteral("u1"));
    d.takesDraft = true;
    const auto before = QDateTime::currentMSecsSinceEpoch();
    engine->enqueue(std::move(d));
    send(QStringLiteral("c1"), QStringLiteral("no draft"));
    turn();
    auto memory = std::static_pointer_cast<conversations::MemoryOutboxStore>(store);
    const auto items = memory->snapshotOf(QStringLiteral("u1")).items;
    ASSERT_EQ(items.size(), 2u);
    ASSERT_TRUE(items[0].draftTakenAt.has_value());
    EXPECT_GE(*items[0].draftTakenAt, before);
    EXPECT_FALSE(items[1].draftTakenAt.has_value());
}

TEST_F(OutboxEngineTest, EchoConfirmsAndCancelDeletesTheStoredCopy) {
    makeHydrated();
    gateway->silence(kSend);
    auto a = send();
    turn();
    const Json echo = storedMessage("77", "c1", a.item.clientId);
    EXPECT_EQ(engine->onEcho(contracts::MessagePayload::fromJson(echo)),
              conversations::OutboxEchoResult::consumed);
    EXPECT_TRUE(a.serverId.isReady());
    EXPECT_EQ(engine->onEcho(contracts::MessagePayload::fromJson(storedMessage("78", "c1", "zz", "u2"))),
              conversations::OutboxEchoResult::notMine);
    // A message deleted while its request was out: the acknowledgement deletes the stored copy.
    gateway->reply(kSend, storedMessage("90", "c1", "x"), {.delay = 500ms});
    gateway->reply(QStringLiteral("message:delete"), Json{{"id", "90"}, {"conversationId", "c1"}});
    auto b = send();
    turn();
    engine->deleteItem(b.item.clientId);
    EXPECT_TRUE(b.serverId.hasError());
    advance(600ms);
    const auto deletes = gateway->payloads(QStringLiteral("message:delete"));
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].at("messageId"), "90");
}

// A message cancelled while its send was out may have been stored: the engine pages through the messages
// after it (the page size, following the highest id) until it finds its own client id from its own account,
// then deletes that message; a search that runs out without a match stops looking, and it never reads more
// than the page limit.
TEST_F(OutboxEngineTest, ACancelledSendIsLookedUpPageByPageAndItsStoredCopyDeleted) {
    tuning.lookupPageSize = 2;
    tuning.lookupMaxPages = 3;
    struct Case {
        const char* name;
        std::vector<std::vector<Json>> pages;  // the answers, call by call
        std::optional<QString> deleted;        // its id past where the search starts
        std::size_t calls;
    };
    const auto msg = [](const char* id, const char* client, const char* author = "u1") {
        return storedMessage(QString::fromLatin1(id), QStringLiteral("c1"), QString::fromLatin1(client),
                             QString::fromLatin1(author));
    };
    // "mine" stands for the cancelled item's client id.
    using Page = std::vector<Json>;
    const std::vector<Case> cases = {
        {"found on the second page",
         {Page{msg("102", "x"), msg("101", "y")}, Page{msg("103", "mine", "u2"), msg("104", "mine")}},
         QStringLiteral("104"),
         2},
        {"a short page ends the search", {Page{msg("101", "x")}}, std::nullopt, 1},
        {"never more than the page limit",
         {Page{msg("101", "x"), msg("102", "x")}, Page{msg("103", "x"), msg("104", "x")},
          Page{msg("105", "x"), msg("106", "x")}, Page{msg("107", "mine"), msg("108", "x")}},
         std::nullopt,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway = std::make_shared<FakeGateway>(clock);
        store = std::make_shared<conversations::MemoryOutboxStore>();
        makeHydrated();
        gateway->silence(kSend);
        gateway->reply(QStringLiteral("message:delete"), Json{{"id", "104"}, {"conversationId", "c1"}});
        auto a = send();
        turn();
        const QString mine = a.item.clientId;
        std::vector<QString> afters;
        gateway->replyBy(QStringLiteral("messages:sync"),
                         [&](const Json& payload) {
                             afters.push_back(QString::fromStdString(payload.at("after").get<std::string>()));
                             // The ids of the pages count up from where the search starts.
                             const qint64 base = afters.front().toLongLong();
                             Json page = Json::array();
                             if (afters.size() <= c.pages.size())
                                 for (Json m : c.pages[afters.size() - 1]) {
                                     if (m.at("clientId") == "mine") m["clientId"] = mine.toStdString();
                                     m["id"] =
                                         std::to_string(base + std::stoll(m.at("id").get<std::string>()));
                                     page.push_back(m);
                                 }
                             return page;
                         },
                         {.times = 0});
        // Deleted while its send is out: once the send's answer is given up on, the lookup runs.
        engine->deleteItem(mine);
        turn();
        for (int second = 0; second < 120; ++second) advance(1s);
        EXPECT_EQ(afters.size(), c.calls);
        // Each page starts after the highest id of the one before.
        if (afters.size() >= 2) {
            EXPECT_EQ(afters[1].toLongLong(), afters[0].toLongLong() + 102);
        }
        const auto deletes = gateway->payloads(QStringLiteral("message:delete"));
        if (c.deleted) {
            ASSERT_EQ(deletes.size(), 1u);
            EXPECT_EQ(QString::fromStdString(deletes[0].at("messageId").get<std::string>()).toLongLong(),
                      afters[0].toLongLong() + c.deleted->toLongLong());
        } else {
            EXPECT_TRUE(deletes.empty());
        }
        engine.reset();
    }
}

}  // namespace
}  // namespace talemo::test

namespace talemo::test {
namespace {

// Deleting what the list shows: a queued item the user deletes, and a kept confirmed item whose stored
// message was deleted, leave the lane without touching freed memory (the item and the lane's cached view
// are both dropped on the way).
TEST_F(OutboxEngineTest, DeletingAQueuedItemAndAKeptConfirmedOne) {
    gateway->setConnected(false);
    makeHydrated();
    engine->onConnectionChanged(false);
    auto queued = send();
    turn();
    engine->deleteItem(queued.item.clientId);
    turn();
    EXPECT_FALSE(engine->item(queued.item.clientId));
    EXPECT_TRUE(queued.serverId.hasError());

    // A conversation that cannot take the confirmed message yet keeps it.
    tuning = {};
    auto keep = collaborators();
    keep.onStored = [](const conversations::OutboxItem&, const contracts::MessagePayload&) {
        return conversations::OutboxStoredDisposition::keep;
    };
    engine = std::make_unique<conversations::OutboxEngine>(keep, tuning);
    gateway->setConnected(true);
    engine->hydrate(*user);
    turn();
    engine->onConnectionChanged(true);
    auto a = send();
    turn();
    engine->onEcho(contracts::MessagePayload::fromJson(storedMessage("900", "c1", a.item.clientId)));
    turn();
    ASSERT_TRUE(engine->item(a.item.clientId));
    EXPECT_EQ(engine->item(a.item.clientId)->phase, OutboxPhase::acked);
    engine->dropAckedById(QStringLiteral("c1"), QStringLiteral("900"));
    EXPECT_FALSE(engine->item(a.item.clientId));
    EXPECT_TRUE(engine->itemsOf(QStringLiteral("c1"))->empty());
}

}  // namespace
}  // namespace talemo::test
