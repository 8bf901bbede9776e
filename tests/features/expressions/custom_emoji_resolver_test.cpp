// The custom emoji resolver's batches and the local index of loaded packs.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/expressions/emoji/custom_emoji.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

namespace talemo::expressions {
namespace {

class ScriptedConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        net::GatewayConnectionState s;
        s.connected = true;
        s.ready = true;
        s.features = {QStringLiteral("customEmoji")};
        return s;
    }
};

Json resolvedAnswer(const Json& payload, const QSet<QString>& unknown = {}) {
    Json list = Json::array();
    for (const auto& id : payload.at("mediaIds")) {
        const QString text = QString::fromStdString(id.get<std::string>());
        if (unknown.contains(text)) continue;
        list.push_back(Json{{"mediaId", id}, {"packId", "p"}, {"name", "n"}, {"kind", "emoji"}});
    }
    return Json{{"emoji", list}};
}

class ResolverTest : public ::testing::Test {
protected:
    ResolverTest() {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith(
                [] { return std::make_shared<ScriptedConnection>(); }),
        });
    }
    ~ResolverTest() override { container->dispose(); }
    CustomEmojiResolver& resolver() { return container->read(customEmojiResolverProvider.notifier()); }
    std::vector<std::size_t> batchSizes() const {
        std::vector<std::size_t> out;
        for (const Json& p : fake->payloads(QStringLiteral("stickers:resolve")))
            out.push_back(p.at("mediaIds").size());
        return out;
    }
    // Lets the zero-delay timer fire and the answers arrive.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            clock.advance(std::chrono::milliseconds(0));
            test::spinUntil([] { return false; }, std::chrono::milliseconds(20));
        }
    }

    test::LogCapture log;
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
};

TEST_F(ResolverTest, OneFrameOfRequestsGoesOutInBatchesOfAHundred) {
    QStringList ids;
    for (int i = 0; i < 250; ++i) ids << QString::number(1000 + i);
    Json answers[3];
    for (int b = 0; b < 3; ++b) {
        Json p{{"mediaIds", Json::array()}};
        for (int i = b * 100; i < std::min(250, b * 100 + 100); ++i)
            p["mediaIds"].push_back(ids[i].toStdString());
        fake->reply(QStringLiteral("stickers:resolve"), resolvedAnswer(p));
    }
    for (const QString& id : ids) resolver().request(id);
    settle();
    EXPECT_EQ(batchSizes(), (std::vector<std::size_t>{100, 100, 50}));
    EXPECT_EQ(container->read(customEmojiResolverProvider).size(), 250);
}

TEST_F(ResolverTest, UnknownIdsAreNotAskedAgainFailedOnesAre) {
    fake->reply(QStringLiteral("stickers:resolve"), resolvedAnswer(Json{{"mediaIds", {"1"}}}));
    resolver().request(QStringLiteral("1"));
    resolver().request(QStringLiteral("2"));
    settle();
    ASSERT_EQ(batchSizes(), (std::vector<std::size_t>{2}));
    EXPECT_TRUE(container->read(customEmojiResolverProvider).contains(QStringLiteral("1")));
    resolver().request(QStringLiteral("2"));
    settle();
    EXPECT_EQ(batchSizes().size(), 1u) << "the server did not know 2: it is not asked again";

    fake->refuse(QStringLiteral("stickers:resolve"), QStringLiteral("busy"));
    resolver().request(QStringLiteral("3"));
    settle();
    EXPECT_EQ(log.matching(QStringLiteral("emoji resolve.error n=1: ")).size(), 1)
        << "one warning for the batch";
    fake->reply(QStringLiteral("stickers:resolve"), resolvedAnswer(Json{{"mediaIds", {"3", "4"}}}));
    resolver().request(QStringLiteral("4"));
    settle();
    const auto payloads = fake->payloads(QStringLiteral("stickers:resolve"));
    ASSERT_EQ(payloads.size(), 3u);
    EXPECT_EQ(payloads[2].at("mediaIds"), (Json{"3", "4"})) << "the failed id goes out with the next batch";
}

TEST_F(ResolverTest, TheLocalIndexIsMadeOnceNotOnEveryPaint) {
    // Each paint of a custom emoji looks it up; between paints nothing else watches the index.
    const auto first = container->read(localEmojiIndexProvider);
    for (int paint = 0; paint < 3; ++paint) {
        knownCustomEmoji(*container, QStringLiteral("1"));
        state::drainMicrotasks();
        settle();
    }
    EXPECT_EQ(container->read(localEmojiIndexProvider), first) << "the index was made again";
}

TEST(LocalEmojiIndex, AnEmojiPackWinsOverAStickerPack) {
    const auto pack = [](const char* id, const char* kind, bool textColor) {
        return contracts::StickerPackPayload::fromJson(Json{{"id", id},
                                                            {"title", id},
                                                            {"kind", kind},
                                                            {"textColor", textColor},
                                                            {"stickers",
                                                             {{{"id", std::string("s-") + id},
                                                               {"packId", id},
                                                               {"mediaId", "77"},
                                                               {"format", "png"},
                                                               {"emojis", {"\xF0\x9F\x98\x80"}}}}}});
    };
    const auto server = contracts::ServerExpressionsPayload::fromJson(
        Json{{"serverId", "srv"}, {"stickers", {pack("server-stickers", "stickers", true).toJson()}}});
    const auto index =
        localEmojiIndexOf(json::List<contracts::StickerPackPayload>({pack("mine", "emoji", true)}), {server});
    ASSERT_TRUE(index.contains(QStringLiteral("77")));
    EXPECT_EQ(index.value(QStringLiteral("77")).packId, QStringLiteral("mine"));
    EXPECT_EQ(index.value(QStringLiteral("77")).kind, QStringLiteral("emoji"));
    EXPECT_TRUE(index.value(QStringLiteral("77")).textColor);

    const auto reversed =
        localEmojiIndexOf(json::List<contracts::StickerPackPayload>({pack("a", "stickers", true)}),
                          {contracts::ServerExpressionsPayload::fromJson(
                              Json{{"serverId", "srv"}, {"emoji", {pack("b", "emoji", true).toJson()}}})});
    EXPECT_EQ(reversed.value(QStringLiteral("77")).packId, QStringLiteral("b"));
}

}  // namespace
}  // namespace talemo::expressions
