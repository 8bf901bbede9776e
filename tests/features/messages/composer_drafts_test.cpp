// The composer drafts on a store of the test's own: a failed read keeps the drafts in memory and reads
// again instead of overwriting the record, drafts saved before loading win, the 200 newest are stored, and
// a safe's draft never reaches the store.
#include "features/conversations/data/composer_drafts.h"
#include "features/conversations/data/dropped_files.h"
#include "features/conversations/outbox/outbox_store.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

#include "../friends/friends_test_support.h"

using namespace std::chrono_literals;
using namespace talemo;
using conversations::ComposerDraft;
using conversations::composerDraftsKeyFor;

namespace {

class MemoryDraftStore : public conversations::ComposerDraftStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (failReads > 0) {
            --failReads;
            throw std::runtime_error("disk says no");
        }
        const auto it = data.find(key);
        co_return it == data.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    QCoro::Task<> write(QString key, QString value) override {
        ++writes;
        data[key] = value;
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        data.erase(key);
        co_return;
    }
    // The conversations of a stored record, sorted.
    QStringList storedIds(const QString& key) const {
        const auto it = data.find(key);
        if (it == data.end()) return {};
        return QJsonDocument::fromJson(it->second.toUtf8()).object().keys();
    }
    std::map<QString, QString> data;
    int failReads = 0;
    int writes = 0;
};

ComposerDraft draft(const QString& text) {
    return ComposerDraft{.text = text};
}

// Made before the container that is given the store.
struct DraftStoreHolder {
    std::shared_ptr<MemoryDraftStore> store = std::make_shared<MemoryDraftStore>();
};

class ComposerDraftsTest : public ::testing::Test, public DraftStoreHolder, public test::ContainerFixture {
protected:
    ComposerDraftsTest()
        : test::ContainerFixture({conversations::composerDraftStoreProvider.overrideWithValue(
              std::static_pointer_cast<conversations::ComposerDraftStore>(store))}) {}
    void start() {
        subscriptions.push_back(
            container->listen(conversations::composerDraftsProvider, [](auto*, auto&) {}));
        test::spinFor(1ms);
    }
    conversations::ComposerDrafts& drafts() {
        return container->read(conversations::composerDraftsProvider.notifier());
    }
    QString key() const { return composerDraftsKeyFor(QStringLiteral("me")); }
};

TEST_F(ComposerDraftsTest, AFailedReadKeepsTheDraftsInMemoryAndReadsAgain) {
    store->data[key()] = QStringLiteral(R"({"c1":{"t":"stored one"}})");
    store->failReads = 1;
    start();
    EXPECT_TRUE(drafts().readFailed());
    EXPECT_TRUE(log.contains(QStringLiteral("composerDrafts.read.failed: ")));
    drafts().save(QStringLiteral("c2"), draft(QStringLiteral("typed meanwhile")));
    test::spinFor(1ms);
    EXPECT_EQ(store->writes, 0) << "a record that could not be read is not overwritten";
    EXPECT_EQ(drafts().state().at(QStringLiteral("c2")).text, QStringLiteral("typed meanwhile"));
    clock.advance(conversations::composerDraftsReadRetry);
    test::spinFor(5ms);
    EXPECT_FALSE(drafts().readFailed());
    EXPECT_EQ(drafts().onDevice(QStringLiteral("c1")), draft(QStringLiteral("stored one")));
    EXPECT_EQ(store->storedIds(key()), (QStringList{"c1", "c2"})) << "the stored draft and the new one";
}

TEST_F(ComposerDraftsTest, DraftsSavedBeforeLoadingWinAndTheNewestTwoHundredAreStored) {
    store->data[key()] = QStringLiteral(R"({"c1":{"t":"old"},"c2":{"t":"   "},"":{"t":"x"}})");
    drafts().save(QStringLiteral("c1"), draft(QStringLiteral("new")));
    start();
    EXPECT_EQ(drafts().state().at(QStringLiteral("c1")).text, QStringLiteral("new"));
    EXPECT_FALSE(drafts().state().count(QStringLiteral("c2"))) << "a blank draft is skipped";
    for (int i = 0; i < 200; ++i) drafts().save(QStringLiteral("n%1").arg(i), draft(QStringLiteral("d")));
    test::spinFor(5ms);
    const QStringList stored = store->storedIds(key());
    EXPECT_EQ(stored.size(), 200);
    EXPECT_FALSE(stored.contains(QStringLiteral("c1"))) << "the draft changed longest ago is dropped";
    EXPECT_TRUE(drafts().state().count(QStringLiteral("c1"))) << "but stays in memory";
}

TEST_F(ComposerDraftsTest, SafesStayOffTheDeviceAndForgottenConversationsTakeNoDrafts) {
    start();
    drafts().keepOffDevice({QStringLiteral("safe")});
    drafts().save(QStringLiteral("safe"), draft(QStringLiteral("secret")));
    drafts().forget(QStringLiteral("gone"));
    drafts().save(QStringLiteral("gone"), draft(QStringLiteral("late")));
    drafts().stash(QStringLiteral("open"), draft(QStringLiteral("typing")));
    test::spinFor(5ms);
    EXPECT_EQ(drafts().state().at(QStringLiteral("safe")).text, QStringLiteral("secret"));
    EXPECT_FALSE(drafts().state().count(QStringLiteral("gone")));
    EXPECT_FALSE(drafts().state().count(QStringLiteral("open"))) << "a stash hands nothing over";
    EXPECT_EQ(store->storedIds(key()), (QStringList{"open"}));
}

}  // namespace

// Each drop is an event of its own, even with the same files; a drop of nothing is none.
TEST(DroppedFilesTest, EveryDropOfFilesIsAnEventAndNoFilesAreNone) {
    state::ProviderContainer container;
    std::vector<QString> seen;
    auto sub = container.listen(
        conversations::droppedFilesProvider, [&](const std::optional<conversations::DroppedFilesEvent>*,
                                                 const std::optional<conversations::DroppedFilesEvent>& e) {
            if (e) seen.push_back(e->conversationId + QLatin1Char(':') + e->files->front().path);
        });
    auto& dropped = container.read(conversations::droppedFilesProvider.notifier());
    dropped.push(QStringLiteral("c1"), {});
    const conversations::DroppedFile file{QStringLiteral("/tmp/a.png"), QStringLiteral("image/png"), {}};
    dropped.push(QStringLiteral("c1"), {file});
    dropped.push(QStringLiteral("c1"), {file});
    dropped.push(QStringLiteral("c2"), {file});
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("c1:/tmp/a.png"), QStringLiteral("c1:/tmp/a.png"),
                                          QStringLiteral("c2:/tmp/a.png")}));
}

// The outbox of the process, answering which drafts went out as messages.
class SentDraftsStore final : public conversations::OutboxStore {
public:
    std::vector<conversations::SentDraft> sent;
    int settled = 0;
    conversations::OutboxFuture<conversations::OutboxLoad> load(const QString&) override {
        return conversations::OutboxFuture<conversations::OutboxLoad>::completed({});
    }
    conversations::OutboxFuture<conversations::Done> save(const QString&,
                                                          conversations::OutboxSnapshot) override {
        return conversations::OutboxFuture<conversations::Done>::completed({});
    }
    conversations::OutboxFuture<conversations::Done> clear(const QString&) override {
        return conversations::OutboxFuture<conversations::Done>::completed({});
    }
    bool idle() const override { return true; }
    conversations::OutboxFuture<std::vector<conversations::SentDraft>> sentDrafts(const QString&) override {
        return conversations::OutboxFuture<std::vector<conversations::SentDraft>>::completed(sent);
    }
    void draftsSettled(const QString&) override { ++settled; }
};

// A draft that went out as a message but was still stored beside it when the program ended does not come
// back; the other drafts do, and the outbox learns that the drafts are stored without it.
TEST_F(ComposerDraftsTest, ADraftThatWentOutAsAMessageDoesNotComeBack) {
    auto outbox = std::make_shared<SentDraftsStore>();
    outbox->sent = {{QStringLiteral("c1"), QStringLiteral("sent already")}};
    const auto before = conversations::OutboxStore::shared();
    conversations::OutboxStore::installShared(outbox);
    store->data[key()] =
        QStringLiteral(R"({"c1":{"t":"sent already  "},"c2":{"t":"sent already"},"c3":{"t":"kept"}})");
    start();
    test::spinFor(5ms);
    conversations::OutboxStore::installShared(before);
    EXPECT_FALSE(drafts().state().count(QStringLiteral("c1")));
    EXPECT_FALSE(drafts().onDevice(QStringLiteral("c1")));
    // The same text in another conversation is another draft.
    EXPECT_EQ(drafts().onDevice(QStringLiteral("c2")), draft(QStringLiteral("sent already")));
    EXPECT_EQ(drafts().onDevice(QStringLiteral("c3")), draft(QStringLiteral("kept")));
    EXPECT_EQ(store->storedIds(key()), (QStringList{"c2", "c3"}));
    EXPECT_EQ(outbox->settled, 1);
}

// The draft stored at the last typing pause may hold less than what went out: the message supersedes every
// draft of its conversation stored before it, whatever its text; one stored after it stays.
TEST_F(ComposerDraftsTest, AMessageSupersedesTheDraftsOfItsConversationStoredBeforeIt) {
    auto outbox = std::make_shared<SentDraftsStore>();
    outbox->sent = {{QStringLiteral("c1"), QStringLiteral("hello world"), 2000},
                    {QStringLiteral("c2"), QStringLiteral("earlier"), 5000},
                    {QStringLiteral("c3"), QStringLiteral("hello world"), 2000}};
    const auto before = conversations::OutboxStore::shared();
    conversations::OutboxStore::installShared(outbox);
    store->data[key()] = QStringLiteral(
        R"({"c1":{"t":"hello","s":1000},"c2":{"t":"typed after it","s":9000},"c3":{"t":"hello"}})");
    start();
    test::spinFor(5ms);
    conversations::OutboxStore::installShared(before);
    EXPECT_FALSE(drafts().onDevice(QStringLiteral("c1")));
    EXPECT_FALSE(drafts().state().count(QStringLiteral("c1")));
    // A draft stored by a client that did not tell when counts as stored before.
    EXPECT_FALSE(drafts().onDevice(QStringLiteral("c3")));
    EXPECT_EQ(drafts().onDevice(QStringLiteral("c2")), draft(QStringLiteral("typed after it")));
    EXPECT_EQ(store->storedIds(key()), (QStringList{"c2"}));
    // The kept draft keeps its time, a new one gets one.
    EXPECT_TRUE(store->data[key()].contains(QLatin1String(R"("s":9000)")));
    drafts().save(QStringLiteral("c4"), draft(QStringLiteral("new")));
    test::spinFor(5ms);
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    const QJsonObject c4 = QJsonDocument::fromJson(store->data[key()].toUtf8()).object()[u"c4"].toObject();
    ASSERT_TRUE(c4.contains(u"s"));
    EXPECT_LE(c4[u"s"].toInteger(), now);
    EXPECT_GT(c4[u"s"].toInteger(), now - 60000);
}
