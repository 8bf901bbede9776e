// GIF operations against the development gateway: payloads key by key, the page and card readers, saving
// by catalog item or by message, and sending a GIF with the options of a message send.
#include "core/net/ops/gif_ops.h"

#include "core/contracts/gif.gen.h"
#include "core/contracts/gif_save_ref.h"
#include "core/contracts/message.gen.h"
#include "core/net/ops/gif_results.gen.h"
#include "ops_test_support.h"

using namespace std::chrono_literals;
using namespace talemo::contracts;
using talemo::Json;
using namespace talemo::test;

namespace {

const Json kGif{
    {"id", "g1"},    {"url", "https://x/g1.mp4"}, {"posterUrl", "https://x/g1.jpg"}, {"width", 320},
    {"height", 240}, {"inCatalog", true}};
const Json kSaved{
    {"id", "saved:s1"}, {"url", "https://x/s1.mp4"}, {"posterUrl", "https://x/s1.jpg"}, {"savedId", "s1"}};
const Json kCard{{"gifItemId", "g1"}, {"conversationId", "c1"}, {"messageId", "m1"}, {"tags", {"cat"}}};
const Json kMessage{{"id", "m1"},
                    {"conversationId", "c1"},
                    {"authorId", "u1"},
                    {"content", ""},
                    {"createdAt", "2024-01-01T00:00:00Z"}};
const Json kMessage2{{"id", "m2"},
                     {"conversationId", "c1"},
                     {"authorId", "u1"},
                     {"content", ""},
                     {"createdAt", "2024-01-01T00:00:01Z"}};

Json gifs(const Json& list) {
    return recordsOf<GifPayload>(list);
}

GifSaveRef fromCatalog(QString id) {
    return {GifSaveFromCatalog{.gifItemId = std::move(id)}};
}
GifSaveRef fromMessage() {
    return {GifSaveFromMessage{.conversationId = "c1", .messageId = "m1", .attachmentId = "at1"}};
}

}  // namespace

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> gifCases() {
    const Json page{{"items", Json::array({kGif, kSaved})}, {"total", 57}};
    const Json pageResult{{"items", gifs(Json::array({kGif, kSaved}))}, {"total", 57}};
    const Json ofMessage{{"gifItemId", "g1"}, {"savedId", "s1"}, {"mine", true}};
    return std::vector<OpCase>{
        {"gifs:send",
         [](const Areas& g) { return asJsonTask(g.gifs().sendGif("c1", "k1")); },
         {{"conversationId", "c1"}, {"clientId", "k1"}},
         kMessage,
         recordOf<MessagePayload>(kMessage)},
        {"gifs:send",
         [](const Areas& g) { return asJsonTask(g.gifs().sendGif("c1", "k2", "g1", "s1", "m0")); },
         {{"conversationId", "c1"},
          {"gifItemId", "g1"},
          {"savedId", "s1"},
          {"replyTo", "m0"},
          {"clientId", "k2"}},
         kMessage,
         recordOf<MessagePayload>(kMessage)},
        {"gifs:send",
         [](const Areas& g) { return asJsonTask(g.gifs().sendGif("c1", "k3", std::nullopt, "s1")); },
         {{"conversationId", "c1"}, {"savedId", "s1"}, {"clientId", "k3"}},
         kMessage,
         recordOf<MessagePayload>(kMessage)},
        // Popular GIFs: always the first page, its items only.
        {"gifs:popular",
         [](const Areas& g) { return asJsonTask(g.gifs().popularGifs()); },
         {{"offset", 0}},
         page,
         gifs(Json::array({kGif, kSaved}))},
        {"gifs:search",
         [](const Areas& g) { return asJsonTask(g.gifs().searchGifs("cat", 40)); },
         {{"q", "cat"}, {"offset", 40}},
         page,
         pageResult},
        // No items and a total that is not a number: an empty page of 0.
        {"gifs:search",
         [](const Areas& g) { return asJsonTask(g.gifs().searchGifs("cat", 0)); },
         {{"q", "cat"}, {"offset", 0}},
         {{"items", nullptr}, {"total", "12"}},
         {{"items", Json::array()}, {"total", 0}}},
        {"gifs:saved",
         [](const Areas& g) { return asJsonTask(g.gifs().listSavedGifs()); },
         {{"offset", 0}},
         {{"items", Json::array({kSaved})}, {"total", 12.9}},
         {{"items", gifs(Json::array({kSaved}))}, {"total", 12}}},
        {"gifs:saved",
         [](const Areas& g) { return asJsonTask(g.gifs().listSavedGifs(30)); },
         {{"offset", 30}},
         Json::object(),
         {{"items", Json::array()}, {"total", 0}}},
        {"gifs:catalog-pending", [](const Areas& g) { return asJsonTask(g.gifs().gifCatalogPending()); },
         Json::object(), Json::array({kCard}), recordsOf<GifCatalogCardPayload>(Json::array({kCard}))},
        // Anything but a list holds no cards.
        {"gifs:catalog-pending",
         [](const Areas& g) { return asJsonTask(g.gifs().gifCatalogPending()); },
         Json::object(),
         {{"cards", Json::array({kCard})}},
         Json::array()},
        {"gifs:of-message",
         [](const Areas& g) { return asJsonTask(g.gifs().gifOfMessage("c1", "m1", "at1")); },
         {{"conversationId", "c1"}, {"messageId", "m1"}, {"attachmentId", "at1"}},
         ofMessage,
         recordOf<GifOfMessage>(ofMessage)},
        {"gifs:save",
         [](const Areas& g) { return asJsonTask(g.gifs().saveGif(fromCatalog("g1"))); },
         {{"gifItemId", "g1"}},
         {{"saved", kSaved}},
         {{"evictedId", nullptr}, {"saved", recordOf<GifPayload>(kSaved)}}},
        {"gifs:save",
         [](const Areas& g) { return asJsonTask(g.gifs().saveGif(fromMessage())); },
         {{"conversationId", "c1"}, {"messageId", "m1"}, {"attachmentId", "at1"}},
         {{"saved", kSaved}, {"evictedId", "s0"}},
         {{"evictedId", "s0"}, {"saved", recordOf<GifPayload>(kSaved)}}},
        {"gifs:unsave",
         [](const Areas& g) { return asJsonTask(g.gifs().unsaveGif("s1")); },
         {{"savedId", "s1"}},
         {{"removed", true}},
         nullptr},
        {"gifs:add-to-catalog",
         [](const Areas& g) { return asJsonTask(g.gifs().addGifToCatalog("c1", "m1", "at1")); },
         {{"conversationId", "c1"}, {"messageId", "m1"}, {"attachmentId", "at1"}, {"tags", Json::array()}},
         kGif,
         recordOf<GifPayload>(kGif)},
        {"gifs:remove-from-catalog",
         [](const Areas& g) { return asJsonTask(g.gifs().removeGifFromCatalog("g1")); },
         {{"gifItemId", "g1"}},
         nullptr,
         nullptr},
        {"gifs:update-tags",
         [](const Areas& g) {
             return asJsonTask(g.gifs().updateGifTags("g1", {"cat", "dance"}));
         },
         {{"gifItemId", "g1"}, {"tags", {"cat", "dance"}}},
         kGif,
         recordOf<GifPayload>(kGif)},
        {"gifs:set-anonymous",
         [](const Areas& g) { return asJsonTask(g.gifs().setGifAnonymous("g1")); },
         {{"gifItemId", "g1"}, {"anonymous", true}},
         kGif,
         recordOf<GifPayload>(kGif)},
    };
}

TEST_F(FakeOpsTest, GifOperationsSendTheirKeysInOrderAndReadTheirResults) {
    runTable(connected(), gifCases());
}

// The first rows over the real gateway.
TEST_F(OpsTest, GifOperationsReachTheBackend) {
    runTable(connected(), firstRows(gifCases()));
}

TEST_F(FakeOpsTest, GifAnswersOfTheWrongShapeFailWithReaderErrors) {
    auto& c = connected();
    const std::vector<ReaderErrorCase> cases{
        {"gifs:search",
         {{"items", Json::array({kGif, 3})}, {"total", 2}},
         [](const Areas& g) { return asJsonTask(g.gifs().searchGifs("cat", 0)); }},
        {"gifs:popular", Json::array({kGif}),
         [](const Areas& g) { return asJsonTask(g.gifs().popularGifs()); }},
        {"gifs:catalog-pending", Json::array({kCard, "g2"}),
         [](const Areas& g) { return asJsonTask(g.gifs().gifCatalogPending()); }},
        {"gifs:save",
         {{"evictedId", "s0"}},
         [](const Areas& g) { return asJsonTask(g.gifs().saveGif(fromCatalog("g1"))); }},
        {"gifs:of-message", nullptr,
         [](const Areas& g) { return asJsonTask(g.gifs().gifOfMessage("c1", "m1", "at1")); }},
        {"gifs:send",
         {{"id", "m1"}},
         [](const Areas& g) { return asJsonTask(g.gifs().sendGif("c1", "k1", "g1")); }},
    };
    runReaderErrors(c, cases);
    expectRefusal(c, "gifs:update-tags", "Not the author",
                  [](const Areas& g) { return asJsonTask(g.gifs().updateGifTags("g1", {})); });
}

TEST_F(FakeOpsTest, SendingAGifIsMadeLikeAMessageSend) {
    auto& c = connected();
    // The hook runs once the request is on its way.
    int emitted = 0;
    script("gifs:send", kMessage);
    EXPECT_EQ(runTask(c.gifs().sendGif("c1", "k1", "g1", std::nullopt, std::nullopt, [&] { ++emitted; })).id,
              "m1");
    EXPECT_EQ(emitted, 1);

    // 10 s without an acknowledgement fail the call; the late acknowledgement reaches the hook as the
    // stored message.
    std::vector<MessagePayload> late;
    gateway().reply("gifs:send", kMessage2, {.delay = 10500ms});
    auto timedOut = startTask(c.gifs().sendGif("c1", "k2", "g1", std::nullopt, std::nullopt, nullptr,
                                               [&](const MessagePayload& m) { late.push_back(m); }));
    ASSERT_EQ(received("gifs:send").size(), 2u);
    clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return timedOut->done; }));
    EXPECT_EQ(gatewayFailure(timedOut), "GatewayAckLost: Gateway timeout: gifs:send");
    EXPECT_TRUE(late.empty());
    clock.advance(500ms);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].id, "m2");

    // Refusals carry the server's text.
    expectRefusal(c, "gifs:send", "Slow mode",
                  [](const Areas& g) { return asJsonTask(g.gifs().sendGif("c1", "k3", "g1")); });

    // A drop fails the waiting send at once.
    scriptSilence("gifs:send");
    auto dropped = startTask(c.gifs().sendGif("c1", "k4", "g1"));
    ASSERT_EQ(received("gifs:send").size(), 4u);
    gateway().setConnected(false);
    ASSERT_TRUE(spinUntil([&] { return dropped->done; }));
    EXPECT_EQ(gatewayFailure(dropped), "GatewayAckLost: Socket disconnected: gifs:send");
}

TEST_F(FakeOpsTest, SendingAGifWithoutAConnectionFailsAtOnceAndSendsNothing) {
    auto& c = connected();
    gateway().setConnected(false);
    auto out = startTask(c.gifs().sendGif("c1", "k1", "g1"));
    ASSERT_TRUE(spinUntil([&] { return out->done; }));
    EXPECT_EQ(gatewayFailure(out), "GatewayNotConnected: Socket not connected: gifs:send");
    gateway().setConnected(true);
    EXPECT_TRUE(received("gifs:send").empty());
}
