// The reaction gate by channel mode and announced features, the default reaction's optimistic change, and
// the unread reactions with their batched seen marks.
#include "features/conversations/controller/reactions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/server.gen.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/servers/servers_controller.h"
#include "features/servers/servers_state.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "one_channel_server.h"
#include "run_task.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::conversations;
using contracts::ChannelReactionMode;
using talemo::Json;

namespace {

const QString kThumb = QString::fromUtf8("\U0001F44D");
const QString kCustomHere = QStringLiteral("<:123:webp>");

ReactionGate gate(ChannelReactionMode mode, QStringList selected = {}, bool custom = true) {
    ReactionGate g;
    g.serverId = QStringLiteral("s1");
    g.mode = mode;
    g.selected = std::move(selected);
    g.customReactions = custom;
    g.customEmoji = {kCustomHere};
    return g;
}

}  // namespace

TEST(ReactionGate, AccessByModeTable) {
    struct Case {
        const char* name;
        ReactionGate gate;
        QString reaction;
        ReactionAccess expected;
    };
    const QString otherCustom = QStringLiteral("<:999:png>");
    const std::vector<Case> cases{
        {"all: standard", gate(ChannelReactionMode::all), kThumb, ReactionAccess::ok},
        {"all: any custom", gate(ChannelReactionMode::all), otherCustom, ReactionAccess::ok},
        {"no feature: custom forbidden", gate(ChannelReactionMode::all, {}, false), kCustomHere,
         ReactionAccess::forbidden},
        {"standard and server: own custom", gate(ChannelReactionMode::standardAndServer), kCustomHere,
         ReactionAccess::ok},
        {"standard and server: other custom", gate(ChannelReactionMode::standardAndServer), otherCustom,
         ReactionAccess::forbidden},
        {"selected: listed", gate(ChannelReactionMode::selected, {kThumb}), kThumb, ReactionAccess::ok},
        {"selected: not listed", gate(ChannelReactionMode::selected, {kThumb}), redHeart(),
         ReactionAccess::forbidden},
        {"off", gate(ChannelReactionMode::off), kThumb, ReactionAccess::forbidden},
    };
    for (const auto& c : cases) EXPECT_EQ(c.gate.access(c.reaction), c.expected) << c.name;
}

TEST(ReactionGate, StripQuickAndMore) {
    EXPECT_TRUE(gate(ChannelReactionMode::off).offered({}, nullptr).isEmpty());
    EXPECT_FALSE(gate(ChannelReactionMode::off).quick(kThumb, nullptr));
    EXPECT_FALSE(gate(ChannelReactionMode::off).hasMore());
    EXPECT_EQ(gate(ChannelReactionMode::all).offered({}, nullptr), defaultQuickReactions());
    const QStringList seven{"a", "b", "c", "d", "e", "f", "g"};
    EXPECT_TRUE(gate(ChannelReactionMode::selected, seven).hasMore());
    EXPECT_FALSE(gate(ChannelReactionMode::selected, seven.mid(0, 6)).hasMore());
    EXPECT_EQ(gate(ChannelReactionMode::selected, seven).offered({}, nullptr), seven.mid(0, 6));
    // Used reactions come first, most used first.
    const auto strip = gate(ChannelReactionMode::all).offered({{"x", 1, 5}, {"y", 3, 1}}, nullptr);
    EXPECT_EQ(strip.mid(0, 2), (QStringList{"y", "x"}));
    EXPECT_EQ(strip.size(), 6);
    // A forbidden preferred reaction falls back to the heart, or to the first accepted selected one.
    EXPECT_EQ(gate(ChannelReactionMode::selected, {"a", redHeart()}).quick(kThumb, nullptr), redHeart());
    EXPECT_EQ(gate(ChannelReactionMode::selected, {"a", "b"})
                  .quick(kThumb, [](const QString& r) { return r == "b"; }),
              QStringLiteral("b"));
}

TEST(ReactionGate, CustomTokens) {
    EXPECT_TRUE(isCustomReaction(QStringLiteral("<:1234567890123456789:tgs>")));
    EXPECT_FALSE(isCustomReaction(QStringLiteral("<:12345678901234567890:tgs>")));
    EXPECT_FALSE(isCustomReaction(QStringLiteral("<:1:gif>")));
    EXPECT_TRUE(isReactionValue(kThumb));
    EXPECT_TRUE(isReactionValue(redHeart()));
    EXPECT_FALSE(isReactionValue(QStringLiteral("hi")));
}

namespace {

// A connection that is ready with the given features.
class Ready : public net::GatewayConnection {
public:
    explicit Ready(QSet<QString> features = {QStringLiteral("customReactions")})
        : features_(std::move(features)) {}
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = features_};
    }

private:
    QSet<QString> features_;
};

class ReactionStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake->setFeatures({QStringLiteral("customReactions")});
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Ready>(); }),
        });
    }
    void TearDown() override { container->dispose(); }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            state::drainMicrotasks();
            QCoreApplication::processEvents();
        }
    }

    test::LogCapture log;
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST_F(ReactionStateTest, TheGateFollowsTheOpenServersChannel) {
    test::openServerWithChannel(*container, Json{{"mode", "selected"}, {"selected", Json::array({"a"})}});
    const ReactionGate channel = container->read(reactionGateProvider(QStringLiteral("conv")));
    EXPECT_EQ(channel.mode, ChannelReactionMode::selected);
    EXPECT_EQ(channel.serverId, QStringLiteral("s1"));
    EXPECT_FALSE(channel.canPut(kThumb));
    const ReactionGate dm = container->read(reactionGateProvider(QStringLiteral("some-dm")));
    EXPECT_EQ(dm.mode, ChannelReactionMode::all);
    EXPECT_TRUE(dm.canPut(kCustomHere));
}

// With "customEmoji" announced, a channel that takes standard emoji and the server's own takes the custom
// emoji of the server's packs and no other.
TEST(ReactionGateSource, TheServersOwnCustomEmojiComeFromItsPacks) {
    test::ManualClock clock;
    auto fake = std::make_shared<test::FakeGateway>(clock);
    state::ProviderContainer container(std::vector<state::Override>{
        net::gatewayPortProvider.overrideWithValue(fake),
        state::clockProvider.overrideWithValue(&clock),
        net::gatewayConnectionProvider.overrideWith([] {
            return std::make_shared<Ready>(
                QSet<QString>{QStringLiteral("customReactions"), QStringLiteral("customEmoji")});
        }),
        serverEmojiSourceProvider.overrideWithValue(
            ServerEmojiSource([](state::Ref&, const QString& serverId) {
                return serverId == QStringLiteral("s1") ? QSet<QString>{kCustomHere} : QSet<QString>{};
            })),
    });
    test::openServerWithChannel(container, Json{{"mode", "standard_and_server"}});
    const ReactionGate g = container.read(reactionGateProvider(QStringLiteral("conv")));
    EXPECT_EQ(g.mode, ChannelReactionMode::standardAndServer);
    EXPECT_TRUE(g.canPut(kCustomHere));
    EXPECT_FALSE(g.canPut(QStringLiteral("<:999:png>")));
    EXPECT_TRUE(g.canPut(kThumb));
    container.dispose();
}

TEST_F(ReactionStateTest, DefaultReactionShowsAtOnceAndComesBackWhenRefused) {
    auto& reaction = container->read(defaultReactionProvider.notifier());
    EXPECT_EQ(reaction.state(), redHeart());
    fake->refuse(QStringLiteral("user:update"), QStringLiteral("offline"), {.delay = 1s});
    auto task = reaction.set(kThumb);
    EXPECT_EQ(reaction.state(), kThumb);
    clock.advance(2s);
    settle();
    EXPECT_THROW(test::runTask(std::move(task)), std::exception);
    EXPECT_EQ(reaction.state(), redHeart());
    fake->push(QStringLiteral("user:default-reaction"), Json{{"emoji", ""}});
    EXPECT_EQ(reaction.state(), redHeart());
    fake->push(QStringLiteral("user:default-reaction"), Json{{"emoji", "x"}});
    EXPECT_EQ(reaction.state(), QStringLiteral("x"));
}

TEST_F(ReactionStateTest, SeenMarksWithin250msGoOutAsOneRead) {
    (void)container->read(unreadReactionsProvider);
    fake->push(QStringLiteral("reactions:unread-changed"), Json{{"conversationId", "conv"}, {"count", 3}});
    fake->reply(QStringLiteral("reactions:unread"),
                Json{{"count", 3}, {"messageIds", Json::array({"1", "2", "3"})}});
    auto sub =
        container->listen(unreadReactionMessagesProvider(QStringLiteral("conv")), [](auto*, const auto&) {});
    settle();
    auto& messages = container->read(unreadReactionMessagesProvider(QStringLiteral("conv")).notifier());
    ASSERT_EQ(messages.state(), (QStringList{"1", "2", "3"}));
    fake->reply(QStringLiteral("reactions:read"), Json{{"count", 0}});
    messages.seen(QStringLiteral("1"));
    messages.seen(QStringLiteral("1"));
    messages.seen(QStringLiteral("9"));  // not listed: nothing
    clock.advance(100ms);
    messages.seen(QStringLiteral("2"));
    messages.seen(QStringLiteral("3"));
    EXPECT_TRUE(messages.state().isEmpty());
    clock.advance(200ms);
    settle();
    const auto reads = fake->payloads(QStringLiteral("reactions:read"));
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0]["messageIds"], Json::array({"1", "2", "3"}));
    EXPECT_EQ(container->read(unreadReactionsProvider).count(QStringLiteral("conv")), 0u);
}

TEST_F(ReactionStateTest, WithoutTheFeatureNothingIsAskedOrSent) {
    fake->setFeatures({});
    auto& unread = container->read(unreadReactionsProvider.notifier());
    unread.put(QStringLiteral("conv"), 2);
    EXPECT_TRUE(test::runTask(unread.walk(QStringLiteral("conv"))).isEmpty());
    test::runTask(unread.read(QStringLiteral("conv"), true));
    EXPECT_TRUE(fake->received().empty());
    EXPECT_EQ(unread.state().at(QStringLiteral("conv")), 2);
}
