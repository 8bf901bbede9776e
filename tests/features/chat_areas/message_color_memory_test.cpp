// The message colour memory: replacing and moving a choice, writes only on a change, the 200 limit, and
// the merge of choices made before the stored text was read.
#include "features/chat/areas/message_color_memory.h"

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QTest>

#include "core/net/net_providers.h"
#include "core/platform/message_color_store.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"

using namespace talemo;
using namespace talemo::chat;

namespace {

class FakeColorStore : public platform::MessageColorStore {
public:
    std::optional<QString> stored;
    QStringList writes;
    QCoro::Task<std::optional<QString>> read() override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        co_return stored;
    }
    QCoro::Task<> write(QString text) override {
        writes.push_back(text);
        stored = text;
        co_return;
    }
};

class MessageColorMemoryTest : public ::testing::Test {
protected:
    void start(std::optional<QString> stored) {
        store->stored = std::move(stored);
        container = std::make_unique<state::ProviderContainer>(
            std::vector<state::Override>{platform::messageColorStoreProvider.overrideWithValue(
                std::shared_ptr<platform::MessageColorStore>(store))});
        (void)memory();
    }
    void hydrate() {
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(3);
            state::drainMicrotasks();
        }
        ASSERT_TRUE(memory().state().hydrated);
    }
    void TearDown() override {
        if (container) container->dispose();
    }
    MessageColorMemory& memory() { return container->read(messageColorMemoryProvider.notifier()); }
    std::vector<RememberedColor> entries() { return memory().state().entries; }

    std::shared_ptr<FakeColorStore> store = std::make_shared<FakeColorStore>();
    std::unique_ptr<state::ProviderContainer> container;
};

TEST_F(MessageColorMemoryTest, ChoicesReplaceMoveAndWriteOnlyOnAChange) {
    start(std::nullopt);
    hydrate();
    memory().remember("u", "c1", "red");
    memory().remember("u", "c2", "blue");
    memory().remember("u", "c1", "green");  // replaces and moves to the end
    EXPECT_EQ(entries(), (std::vector<RememberedColor>{{"u", "c2", "blue"}, {"u", "c1", "green"}}));
    EXPECT_EQ(memory().state().colorFor("u", "c1"), QStringLiteral("green"));
    ASSERT_EQ(store->writes.size(), 3);
    memory().remember("u", "c1", "green");  // the newest entry again: nothing
    memory().forget("u", "nothing-here");
    EXPECT_EQ(store->writes.size(), 3);
    EXPECT_EQ(store->writes.back(),
              QStringLiteral(R"([{"a":"u","c":"c2","k":"blue"},{"a":"u","c":"c1","k":"green"}])"));

    for (int i = 0; i < 200; ++i) memory().remember("u", QString::number(i), "k");
    EXPECT_EQ(entries().size(), kMessageColorMemoryLimit);
    EXPECT_EQ(entries().front().conversationId, QStringLiteral("0"));  // c2 and c1 dropped, oldest first
}

TEST_F(MessageColorMemoryTest, ChoicesMadeBeforeTheReadWinAndAreWrittenAtOnce) {
    start(QStringLiteral(R"([{"a":"u","c":"c1","k":"red"},{"a":"u","c":"c2","k":"blue"},)"
                         R"({"a":"u","c":"c3","k":""},{"a":"v","c":"c1","k":"pink"}])"));
    memory().remember("u", "c1", "green");
    memory().forget("v", "c1");
    EXPECT_TRUE(store->writes.isEmpty());  // nothing is written before the read
    hydrate();
    EXPECT_EQ(entries(), (std::vector<RememberedColor>{{"u", "c2", "blue"}, {"u", "c1", "green"}}));
    ASSERT_EQ(store->writes.size(), 1);
}

TEST_F(MessageColorMemoryTest, StoredTextThatIsNotJsonLeavesTheMemoryEmptyButHydrated) {
    start(QStringLiteral("{not json"));
    hydrate();
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(store->writes.isEmpty());
}

}  // namespace
