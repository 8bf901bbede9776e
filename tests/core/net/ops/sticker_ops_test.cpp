// Sticker pack and custom emoji operations against the development gateway: payloads key by key (new
// stickers in their written form), results, the lenient answers, and the failures of wrong shapes.
#include "core/net/ops/sticker_ops.h"
#include "core/contracts/sticker.gen.h"
#include "core/contracts/sticker_ops.gen.h"
#include "core/contracts/sticker_upload.gen.h"
#include "core/net/ops/sticker_results.gen.h"
#include "ops_test_support.h"

using namespace talemo::contracts;
using talemo::Json;
using namespace talemo::test;

namespace talemo::contracts {
// The upload result has no JSON form of its own: what it says, for comparison.
inline Json asJson(const StickerUploadResult& v) {
    return {{"uploadId", v.uploadId.toStdString()},
            {"mediaId", v.ready ? Json(v.ready->mediaId.toStdString()) : Json()},
            {"error", v.error ? Json(v.error->code.toStdString()) : Json()}};
}
}  // namespace talemo::contracts

namespace {

const Json kSticker{{"id", "s1"}, {"packId", "p1"}, {"mediaId", "m1"}, {"format", "webp"}, {"emojis", {"🐱"}}};
const Json kSticker2{{"id", "s2"}, {"packId", "p1"}, {"mediaId", "m2"}, {"format", "tgs"}};
const Json kPack{
    {"id", "p1"}, {"title", "Cats"}, {"installed", true}, {"stickers", Json::array({kSticker, kSticker2})}};
const Json kPack2{{"id", "p2"}, {"title", "Dogs"}, {"kind", "emoji"}};
const Json kEmoji{{"mediaId", "m1"}, {"packId", "p1"}, {"name", "cat"}, {"kind", "emoji"}};

const Json kNoLists{{"faves", Json::array()}, {"recents", Json::array()}};

}  // namespace

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> stickerCases() {
    const Json set{{"packs", Json::array({kPack})}, {"faves", Json::array({kSticker})}};
    const Json uploads =
        Json::array({{{"ok", true}, {"uploadId", "up1"}, {"mediaId", "m7"}},
                     {{"ok", false}, {"uploadId", "up2"}, {"error", {{"code", "too_big"}}}}});
    return std::vector<OpCase>{
        {"stickers:packs", [](const Areas& g) { return asJsonTask(g.stickers().listStickerPacks()); },
         Json::object(), Json::array({kPack, kPack2}),
         recordsOf<StickerPackPayload>(Json::array({kPack, kPack2}))},
        {"stickers:packs",
         [](const Areas& g) { return asJsonTask(g.stickers().listStickerSet()); },
         {{"lists", true}},
         set,
         recordOf<StickerSetPayload>(set)},
        // A server that answers with the bare list of packs: no favourites, no recents.
        {"stickers:packs",
         [](const Areas& g) { return asJsonTask(g.stickers().listStickerSet()); },
         {{"lists", true}},
         Json::array({kPack, kPack2}),
         recordOf<StickerSetPayload>({{"packs", Json::array({kPack, kPack2})}, {"faves", Json::array()}})},
        {"stickers:recents", [](const Areas& g) { return asJsonTask(g.stickers().listRecentStickers()); },
         Json::object(), Json::array({kSticker2}), recordsOf<StickerPayload>(Json::array({kSticker2}))},
        {"stickers:faves", [](const Areas& g) { return asJsonTask(g.stickers().listFaveStickers()); },
         Json::object(), Json::array(), Json::array()},
        {"stickers:upload-status",
         [](const Areas& g) {
             return asJsonTask(g.stickers().stickerUploadStatus({"up1", "up2"}));
         },
         {{"uploadIds", {"up1", "up2"}}},
         uploads,
         Json::array({{{"uploadId", "up1"}, {"mediaId", "m7"}, {"error", nullptr}},
                      {{"uploadId", "up2"}, {"mediaId", nullptr}, {"error", "too_big"}}})},
        {"stickers:search-stickers",
         [](const Areas& g) { return asJsonTask(g.stickers().searchStickers("cat", {"🐱"})); },
         {{"q", "cat"}, {"emojis", {"🐱"}}},
         Json::array({kSticker}),
         recordsOf<StickerPayload>(Json::array({kSticker}))},
        {"stickers:search",
         [](const Areas& g) { return asJsonTask(g.stickers().searchStickerPacks("cats")); },
         {{"query", "cats"}, {"kind", "stickers"}},
         Json::array({kPack}),
         recordsOf<StickerPackPayload>(Json::array({kPack}))},
        {"stickers:pack",
         [](const Areas& g) { return asJsonTask(g.stickers().getStickerPack("p1")); },
         {{"packId", "p1"}},
         kPack,
         recordOf<StickerPackPayload>(kPack)},
        {"stickers:by-link",
         [](const Areas& g) { return asJsonTask(g.stickers().stickerPackByLink("p1", "cats")); },
         {{"shortName", "cats"}, {"packId", "p1"}},
         {{"pack", kPack}},
         recordOf<StickerPackPayload>(kPack)},
        {"stickers:by-link",
         [](const Areas& g) { return asJsonTask(g.stickers().stickerPackByLink()); },
         Json::object(),
         {{"pack", kPack2}},
         recordOf<StickerPackPayload>(kPack2)},
        {"stickers:short-name-free",
         [](const Areas& g) { return asJsonTask(g.stickers().isStickerShortNameFree("cats")); },
         {{"shortName", "cats"}},
         {{"free", true}},
         {{"free", true}, {"malformed", false}}},
        {"stickers:short-name-free",
         [](const Areas& g) { return asJsonTask(g.stickers().isStickerShortNameFree("c a", "p1")); },
         {{"shortName", "c a"}, {"packId", "p1"}},
         {{"free", false}, {"error", "link_format"}},
         {{"free", false}, {"malformed", true}}},
        {"stickers:short-name-free",
         [](const Areas& g) { return asJsonTask(g.stickers().isStickerShortNameFree("cats")); },
         {{"shortName", "cats"}},
         {{"free", "yes"}, {"error", "taken"}},
         {{"free", false}, {"malformed", false}}},
    };
}

TEST_F(FakeOpsTest, StickerCollectionSearchAndLinkOperations) {
    runTable(connected(), stickerCases());
}

// The first rows over the real gateway.
TEST_F(OpsTest, StickerOperationsReachTheBackend) {
    runTable(connected(), firstRows(stickerCases()));
}

TEST_F(FakeOpsTest, StickerPackEditingOperations) {
    auto& c = connected();
    const auto newStickers = talemo::json::List<NewStickerSpec>{
        NewStickerSpec{.mediaId = "m1", .emojis = {"a", "b"}},
        NewStickerSpec{.mediaId = "m2", .keywords = {"cat"}, .name = ""},
        NewStickerSpec{.mediaId = "m3", .emojis = {"c"}, .name = "kitty"},
    };
    const Json newStickersWire = Json::array({
        {{"mediaId", "m1"}, {"emojis", {"a", "b"}}, {"keywords", Json::array()}, {"emoji", "a"}},
        {{"mediaId", "m2"}, {"emojis", Json::array()}, {"keywords", {"cat"}}},
        {{"mediaId", "m3"},
         {"emojis", {"c"}},
         {"keywords", Json::array()},
         {"name", "kitty"},
         {"emoji", "c"}},
    });
    const Json pack = recordOf<StickerPackPayload>(kPack);
    const std::vector<OpCase> cases{
        {"stickers:install",
         [](const Areas& g) { return asJsonTask(g.stickers().installStickerPack("p1")); },
         {{"packId", "p1"}},
         kPack,
         pack},
        {"stickers:uninstall",
         [](const Areas& g) { return asJsonTask(g.stickers().uninstallStickerPack("p1")); },
         {{"packId", "p1"}},
         {{"ok", 1}},
         nullptr},
        {"stickers:archive",
         [](const Areas& g) { return asJsonTask(g.stickers().archiveStickerPack("p1", false)); },
         {{"packId", "p1"}, {"archived", false}},
         kPack,
         pack},
        {"stickers:delete-pack",
         [](const Areas& g) { return asJsonTask(g.stickers().deleteStickerPack("p1")); },
         {{"packId", "p1"}},
         nullptr,
         nullptr},
        {"stickers:reorder-packs",
         [](const Areas& g) {
             return asJsonTask(g.stickers().reorderStickerPacks({"p2", "p1"}));
         },
         {{"packIds", {"p2", "p1"}}},
         nullptr,
         nullptr},
        {"stickers:reorder-stickers",
         [](const Areas& g) {
             return asJsonTask(g.stickers().reorderStickers("p1", {"s2", "s1"}));
         },
         {{"packId", "p1"}, {"stickerIds", {"s2", "s1"}}},
         kPack,
         pack},
        {"stickers:add-stickers",
         [newStickers](const Areas& g) {
             return asJsonTask(g.stickers().addStickersToPack("p1", newStickers));
         },
         {{"packId", "p1"}, {"stickers", newStickersWire}},
         kPack,
         pack},
        {"stickers:remove-sticker",
         [](const Areas& g) { return asJsonTask(g.stickers().removeStickerFromPack("p1", "s2")); },
         {{"packId", "p1"}, {"stickerId", "s2"}},
         kPack,
         pack},
        {"stickers:update-sticker",
         [](const Areas& g) {
             return asJsonTask(g.stickers().updateSticker("s1", QStringList{}, std::nullopt, "", "m9"));
         },
         {{"stickerId", "s1"}, {"emojis", Json::array()}, {"name", ""}, {"mediaId", "m9"}},
         kPack,
         pack},
        {"stickers:update-sticker",
         [](const Areas& g) {
             return asJsonTask(g.stickers().updateSticker("s1", std::nullopt, QStringList{"cat"},
                                                          std::nullopt, std::nullopt));
         },
         {{"stickerId", "s1"}, {"keywords", {"cat"}}},
         kPack,
         pack},
        {"stickers:update-pack",
         [](const Areas& g) {
             return asJsonTask(g.stickers().updateStickerPack("p1", "Cats 2", "cats2", "s2", false, true));
         },
         {{"packId", "p1"},
          {"title", "Cats 2"},
          {"shortName", "cats2"},
          {"thumbStickerId", "s2"},
          {"anonymous", false},
          {"textColor", true}},
         kPack,
         pack},
        {"stickers:update-pack",
         [](const Areas& g) {
             return asJsonTask(g.stickers().updateStickerPack("p1", std::nullopt, std::nullopt, std::nullopt,
                                                              std::nullopt, false));
         },
         {{"packId", "p1"}, {"textColor", false}},
         kPack,
         pack},
        // An empty short name is left out; the two flags are always written.
        {"stickers:create-pack",
         [newStickers](const Areas& g) {
             return asJsonTask(
                 g.stickers().createStickerPack("Cats", "stickers", "", false, false, newStickers));
         },
         {{"title", "Cats"},
          {"kind", "stickers"},
          {"anonymous", false},
          {"textColor", false},
          {"stickers", newStickersWire}},
         kPack,
         pack},
        {"stickers:create-pack",
         [](const Areas& g) {
             return asJsonTask(g.stickers().createStickerPack("Dogs", "emoji", "dogs", true, false, {}));
         },
         {{"title", "Dogs"},
          {"kind", "emoji"},
          {"shortName", "dogs"},
          {"anonymous", true},
          {"textColor", false},
          {"stickers", Json::array()}},
         kPack2,
         recordOf<StickerPackPayload>(kPack2)},
        {"stickers:convert-to-emoji",
         [](const Areas& g) { return asJsonTask(g.stickers().convertToEmojiPack("p1")); },
         {{"packId", "p1"}},
         {{"pack", kPack2}, {"jobId", "j1"}},
         recordOf<StickerPackPayload>(kPack2)},
    };
    runTable(c, cases);
}

TEST_F(FakeOpsTest, StickerFavouritesRecentsAndCustomEmoji) {
    auto& c = connected();
    const std::vector<OpCase> cases{
        {"stickers:fave",
         [](const Areas& g) { return asJsonTask(g.stickers().faveSticker("s2", true)); },
         {{"stickerId", "s2"}, {"on", true}},
         {{"evicted", "s9"}, {"faves", Json::array({kSticker2})}},
         {{"evicted", "s9"}, {"faves", recordsOf<StickerPayload>(Json::array({kSticker2}))}}},
        {"stickers:fave",
         [](const Areas& g) { return asJsonTask(g.stickers().faveSticker("s2", false)); },
         {{"stickerId", "s2"}, {"on", false}},
         {{"faves", nullptr}},
         {{"evicted", nullptr}, {"faves", Json::array()}}},
        {"stickers:recent-remove",
         [](const Areas& g) { return asJsonTask(g.stickers().removeRecentSticker("s1")); },
         {{"stickerId", "s1"}},
         {{"recents", Json::array({kSticker2})}},
         recordsOf<StickerPayload>(Json::array({kSticker2}))},
        {"stickers:recent-remove",
         [](const Areas& g) { return asJsonTask(g.stickers().removeRecentSticker("s1")); },
         {{"stickerId", "s1"}},
         {{"recents", nullptr}},
         Json::array()},
        {"stickers:resolve",
         [](const Areas& g) {
             return asJsonTask(g.stickers().resolveEmoji({"m1", "m5"}));
         },
         {{"mediaIds", {"m1", "m5"}}},
         {{"emoji", Json::array({kEmoji})}},
         recordsOf<ResolvedEmoji>(Json::array({kEmoji}))},
        {"stickers:resolve",
         [](const Areas& g) { return asJsonTask(g.stickers().resolveEmoji({"m1"})); },
         {{"mediaIds", {"m1"}}},
         {{"emoji", nullptr}},
         Json::array()},
        {"stickers:resolve",
         [](const Areas& g) { return asJsonTask(g.stickers().resolveEmoji({"m1"})); },
         {{"mediaIds", {"m1"}}},
         {{"emoji", {{"m1", kEmoji}}}},
         Json::array()},
    };
    runTable(c, cases);
}

TEST_F(FakeOpsTest, StickerAnswersOfTheWrongShapeFailWithReaderErrors) {
    auto& c = connected();
    const std::vector<FailureCase> cases{
        {"stickers:packs",
         {{"packs", Json::array({kPack})}},
         [](const Areas& g) { return asJsonTask(g.stickers().listStickerPacks()); },
         "gateway: expected a list, got object"},
        {"stickers:packs", Json::array({kPack, "p2"}),
         [](const Areas& g) { return asJsonTask(g.stickers().listStickerSet()); },
         "gateway: expected a list of maps, got an element string"},
        {"stickers:recents", Json::array({kSticker, nullptr}),
         [](const Areas& g) { return asJsonTask(g.stickers().listRecentStickers()); },
         "gateway: expected a list of maps, got an element null"},
        {"stickers:pack", Json::array({kPack}),
         [](const Areas& g) { return asJsonTask(g.stickers().getStickerPack("p1")); },
         "gateway: expected a map, got array"},
        {"stickers:by-link", kPack,
         [](const Areas& g) { return asJsonTask(g.stickers().stickerPackByLink("p1")); },
         "gateway: expected a map, got null"},
        {"stickers:convert-to-emoji",
         {{"pack", "p2"}},
         [](const Areas& g) { return asJsonTask(g.stickers().convertToEmojiPack("p1")); },
         "gateway: expected a map, got string"},
        {"stickers:fave",
         {{"faves", Json::object()}},
         [](const Areas& g) { return asJsonTask(g.stickers().faveSticker("s1", true)); },
         "FaveResult.faves: expected a list, got an object"},
        {"stickers:fave",
         {{"evicted", 9}},
         [](const Areas& g) { return asJsonTask(g.stickers().faveSticker("s1", true)); },
         "FaveResult.evicted: expected a text, got a number"},
        {"stickers:resolve",
         {{"emoji", Json::array({3})}},
         [](const Areas& g) { return asJsonTask(g.stickers().resolveEmoji({"m1"})); },
         "gateway: expected a list of maps, got an element number"},
    };
    runFailures(c, cases);
    expectRefusal(c, "stickers:install", "pack_not_found",
                  [](const Areas& g) { return asJsonTask(g.stickers().installStickerPack("p9")); });
}
