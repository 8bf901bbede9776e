// The frequent emoji memory: counting, halving and cutting, ordering, hydration and its failures.

#include <gtest/gtest.h>

#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/expressions/emoji/frequent_emoji.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

namespace talemo::expressions {
namespace {

QString e(char32_t cp) {
    return QString::fromUcs4(&cp, 1);
}

TEST(FrequentEmoji, CountsHalvesAndCuts) {
    AccountEmojiUses uses = noteEmojiUses({}, {e(0x1F44D), e(0x1F525)});
    ASSERT_EQ(uses.uses.size(), 2u);
    EXPECT_EQ(uses.counter, 2);
    EXPECT_EQ(uses.uses[0], (EmojiUse{e(0x1F44D), 1, 1}));
    EXPECT_EQ(uses.uses[1], (EmojiUse{e(0x1F525), 1, 2}));

    AccountEmojiUses many;
    many.uses = {{QStringLiteral("a"), 99, 5}, {QStringLiteral("b"), 1, 6}, {QStringLiteral("c"), 3, 7}};
    many.counter = 7;
    const AccountEmojiUses halved = noteEmojiUses(many, {QStringLiteral("a")});
    ASSERT_EQ(halved.uses.size(), 2u) << "a count of 1 halves to 0 and goes";
    EXPECT_EQ(halved.uses[0], (EmojiUse{QStringLiteral("a"), 50, 8}));
    EXPECT_EQ(halved.uses[1], (EmojiUse{QStringLiteral("c"), 1, 7}));

    AccountEmojiUses full;
    for (int i = 0; i < 300; ++i) full.uses.push_back({QString::number(i), 2 + (i == 7 ? 0 : 1), i});
    full.counter = 300;
    const AccountEmojiUses cut = noteEmojiUses(full, {QStringLiteral("new")});
    ASSERT_EQ(cut.uses.size(), 300u);
    const auto has = [&](const QString& x) {
        return std::any_of(cut.uses.begin(), cut.uses.end(), [&](const EmojiUse& u) { return u.emoji == x; });
    };
    EXPECT_FALSE(has(QStringLiteral("new"))) << "the lowest count, the oldest last use, is the one dropped";
    EXPECT_TRUE(has(QStringLiteral("7")));
}

TEST(FrequentEmoji, OrderTopsUpFromTheFill) {
    EXPECT_EQ(frequentEmojiOrder({}, nullptr, 6), defaultFrequentFill());
    const std::vector<EmojiUse> uses = {
        {QStringLiteral("x"), 3, 1}, {e(0x1F44D), 5, 2}, {QStringLiteral("y"), 3, 4}};
    const auto notX = [](const QString& s) { return s != QLatin1String("x"); };
    EXPECT_EQ(frequentEmojiOrder(uses, notX, 4),
              (QStringList{e(0x1F44D), QStringLiteral("y"), e(0x1F44E), QStringLiteral("\u2764\uFE0F")}));
}

TEST(FrequentEmoji, SentTextCountsEachEmojiOnce) {
    const QStringList found = emojiOfSentText(QStringLiteral("<:5:png> hi <:5:png> <:6:webp>"), nullptr);
    EXPECT_EQ(found, (QStringList{QStringLiteral("<:5:png>"), QStringLiteral("<:6:webp>")}));
    EXPECT_TRUE(emojiOfSentText(QString(), nullptr).isEmpty());
}

TEST(FrequentEmoji, ReadingIsTolerant) {
    const auto read = readFrequentEmoji(QStringLiteral(
        R"({"u1":{"s":4,"e":[["a",2,3],["",1,1],["b",0,2],["c",1],["d",1,4]]},"u2":{"s":"x","e":[]},"u3":5})"));
    ASSERT_EQ(read.size(), 1);
    const auto& u1 = read.value(QStringLiteral("u1"));
    EXPECT_EQ(u1.counter, 4);
    ASSERT_EQ(u1.uses.size(), 2u);
    EXPECT_EQ(u1.uses[1].emoji, QStringLiteral("d"));
    EXPECT_THROW(readFrequentEmoji(QStringLiteral("[1]")), std::runtime_error);
    EXPECT_EQ(readFrequentEmoji(writeFrequentEmoji(read)), read);
}

// A store in memory whose reads can fail.
class MemoryStore : public FrequentEmojiStore {
public:
    QCoro::Task<std::optional<QString>> read() override {
        ++reads;
        if (failReads > 0) {
            --failReads;
            throw std::runtime_error("disk gone");
        }
        const std::optional<QString> copy = text;  // co_return of a member would move it away
        co_return copy;
    }
    QCoro::Task<> write(QString next) override {
        text = next;
        ++writes;
        co_return;
    }
    QCoro::Task<> setAside(QString damaged) override {
        asides << damaged;
        co_return;
    }
    std::optional<QString> text;
    QStringList asides;
    int failReads = 0;
    int reads = 0;
    int writes = 0;
};

class FrequentMemoryTest : public ::testing::Test {
protected:
    void start() {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            frequentEmojiStoreProvider.overrideWithValue(store),
            state::clockProvider.overrideWithValue(&clock),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{QStringLiteral("me")}});
    }
    void TearDown() override {
        if (container) container->dispose();
    }
    FrequentEmojiMemory& memory() { return container->read(frequentEmojiProvider.notifier()); }
    FrequentEmojiState state() { return container->read(frequentEmojiProvider); }

    test::LogCapture log;
    test::ManualClock clock;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<state::ProviderContainer> container;
};

TEST_F(FrequentMemoryTest, KeepsOtherUsersAndWritesTheOwnEntry) {
    store->text = QStringLiteral(R"({"other":{"s":9,"e":[["z",4,9]]},"me":{"s":1,"e":[["a",1,1]]}})");
    start();
    memory();
    ASSERT_TRUE(test::spinUntil([&] { return state().hydrated; }));
    memory().noteReaction(QStringLiteral("a"));
    ASSERT_TRUE(test::spinUntil([&] { return store->writes == 1; }));
    const auto stored = readFrequentEmoji(*store->text);
    const auto other = stored.value(QStringLiteral("other")).uses;
    const auto mine = stored.value(QStringLiteral("me")).uses;
    ASSERT_EQ(other.size(), 1u) << store->text->toStdString();
    ASSERT_EQ(mine.size(), 1u) << store->text->toStdString();
    EXPECT_EQ(other.front(), (EmojiUse{QStringLiteral("z"), 4, 9}));
    EXPECT_EQ(mine.front(), (EmojiUse{QStringLiteral("a"), 2, 2}));
}

TEST_F(FrequentMemoryTest, AFailedReadNeverOverwritesTheStoredHistory) {
    store->text = QStringLiteral(R"({"me":{"s":3,"e":[["a",3,3]]}})");
    store->failReads = 1;
    start();
    memory();
    ASSERT_TRUE(test::spinUntil([&] { return store->reads == 1; }));
    memory().noteReaction(QStringLiteral("b"));
    EXPECT_EQ(state().usesOf(QStringLiteral("me")).size(), 1u) << "the note shows at once";
    EXPECT_EQ(store->writes, 0) << "nothing is written while the stored text is unknown";
    clock.advance(FrequentEmojiMemory::retryDelay);
    ASSERT_TRUE(test::spinUntil([&] { return state().hydrated && store->writes == 1; }));
    const auto stored = readFrequentEmoji(*store->text).value(QStringLiteral("me"));
    ASSERT_EQ(stored.uses.size(), 2u) << "the stored history plus the note";
    EXPECT_EQ(stored.uses[0], (EmojiUse{QStringLiteral("a"), 3, 3}));
    EXPECT_EQ(stored.uses[1], (EmojiUse{QStringLiteral("b"), 1, 4}));
    EXPECT_TRUE(log.contains(QStringLiteral("frequentEmoji.read.failed: disk gone")));
}

TEST_F(FrequentMemoryTest, ADamagedTextIsSetAside) {
    store->text = QStringLiteral("{not json");
    start();
    memory();
    ASSERT_TRUE(test::spinUntil([&] { return state().hydrated; }));
    EXPECT_EQ(store->asides, QStringList{QStringLiteral("{not json")});
    memory().noteReaction(QStringLiteral("a"));
    ASSERT_TRUE(test::spinUntil([&] { return store->writes == 1; }));
    EXPECT_EQ(readFrequentEmoji(*store->text).value(QStringLiteral("me")).uses.size(), 1u);
}

}  // namespace
}  // namespace talemo::expressions
