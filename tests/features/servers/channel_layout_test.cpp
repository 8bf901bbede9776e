// The pure rules of the servers feature: channel order and sections, arrangements, drops, name rules and the
// avatar crop.
#include "features/servers/channel_layout.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json/failures.h"
#include "features/servers/avatar_crop.h"
#include "features/servers/category_fold.h"
#include "features/servers/name_rules.h"

using namespace talemo;
using namespace talemo::servers;
using contracts::ChannelCategoryPayload;
using contracts::ChannelPayload;
using contracts::ServerDetailPayload;

namespace {

ChannelPayload ch(const char* id, std::int64_t position, std::optional<QString> category = std::nullopt,
                  const char* type = "text", std::optional<QString> entry = std::nullopt) {
    ChannelPayload c{.id = id, .name = id, .type = type, .position = position, .categoryId = category};
    if (entry) c.room = contracts::ChannelRoomPayload{.entryId = entry};
    return c;
}

ChannelCategoryPayload cat(const char* id, std::int64_t position) {
    return ChannelCategoryPayload{.id = id, .name = QString(id), .position = position};
}

ServerDetailPayload detail(std::vector<ChannelPayload> channels,
                           std::optional<std::vector<ChannelCategoryPayload>> categories = std::nullopt) {
    ServerDetailPayload d{.id = "s1", .name = "S", .ownerId = "o", .channels = std::move(channels)};
    if (categories) d.categories = json::List<ChannelCategoryPayload>(*categories);
    return d;
}

QStringList ids(const std::vector<ChannelPayload>& channels) {
    QStringList out;
    for (const ChannelPayload& c : channels) out.push_back(c.id);
    return out;
}

ChannelLayoutGroup group(std::optional<QString> category, std::vector<QString> channels) {
    return ChannelLayoutGroup{.categoryId = std::move(category), .channelIds = std::move(channels)};
}

}  // namespace

TEST(ChannelLayout, OrderIsPositionThenIdAsTextAndRoomsFollowTheirEntry) {
    const ServerDetailPayload d =
        detail({ch("9", 1), ch("10", 1), ch("100", 0, "c2", "voice", "v"), ch("v", 5, "c1", "voice"),
                ch("99", 0, std::nullopt, "voice", "v"), ch("orphan", 3, std::nullopt, "voice", "gone")});
    const std::vector<ChannelPayload> sorted = sortedChannels(d);
    EXPECT_EQ(ids(sorted), (QStringList{"10", "9", "orphan", "v", "99", "100"}));
    // The rooms carry their entry's category.
    EXPECT_EQ(sorted[4].categoryId, QString("c1"));
    EXPECT_EQ(sorted[5].categoryId, QString("c1"));
    const std::vector<ChannelPayload> plain = {ch("a", 1), ch("b", 2)};
    EXPECT_EQ(roomsAfterEntries(plain), plain);
}

TEST(ChannelLayout, SectionsFoldFilterAndKeepTheChannelsThatMatter) {
    const ServerDetailPayload d = detail({ch("a", 1), ch("b", 2, "c1"), ch("c", 3, "c1"), ch("d", 4, "gone")},
                                         std::vector{cat("c1", 0), cat("empty", 1)});
    struct Case {
        SectionInputs in;
        std::vector<std::pair<std::optional<QString>, QStringList>> sections;
    };
    const std::vector<Case> cases = {
        {{}, {{std::nullopt, {"a", "d"}}, {"c1", {"b", "c"}}}},
        {{.showEmpty = true}, {{std::nullopt, {"a", "d"}}, {"c1", {"b", "c"}}, {"empty", {}}}},
        {{.collapsed = {"c1"}, .openChannelId = QString("c")}, {{std::nullopt, {"a", "d"}}, {"c1", {"c"}}}},
        {{.collapsed = {"c1"}, .mentionIds = {"b"}}, {{std::nullopt, {"a", "d"}}, {"c1", {"b"}}}},
        {{.showEmpty = true, .collapsed = {"c1"}, .query = "  B "}, {{"c1", {"b"}}}},
        {{.query = "   "}, {{std::nullopt, {"a", "d"}}, {"c1", {"b", "c"}}}},
    };
    for (const Case& c : cases) {
        const std::vector<ChannelSection> got = channelSections(d, c.in);
        ASSERT_EQ(got.size(), c.sections.size()) << c.in.query.toStdString();
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].category ? std::optional<QString>(got[i].category->id) : std::nullopt,
                      c.sections[i].first);
            EXPECT_EQ(ids(got[i].channels), c.sections[i].second);
        }
    }
}

TEST(ChannelLayout, LayoutsMovesAndTheirApplication) {
    const ServerDetailPayload d = detail(
        {ch("a", 1), ch("b", 2, "c1"), ch("c", 3, "c1"), ch("r", 4, "c1", "voice", "c"), ch("x", 5, "c2")},
        std::vector{cat("c1", 0), cat("c2", 1), cat("c3", 2)});
    EXPECT_EQ(currentLayout(d), (ChannelLayout{group(std::nullopt, {"a"}), group("c1", {"b", "c"}),
                                               group("c2", {"x"}), group("c3", {})}));
    EXPECT_EQ(layoutWithCategoryMoved(d, "c1", 0), std::nullopt);
    EXPECT_EQ(layoutWithCategoryMoved(d, "c1", -1), std::nullopt);
    EXPECT_EQ(layoutWithCategoryMoved(d, "c3", 1), std::nullopt);
    EXPECT_EQ(layoutWithCategoryMoved(d, "nope", 1), std::nullopt);
    EXPECT_EQ(layoutWithCategoryMoved(d, "c2", 1),
              (ChannelLayout{group(std::nullopt, {"a"}), group("c1", {"b", "c"}), group("c3", {}),
                             group("c2", {"x"})}));
    // A drop between a room and the next channel lands after the room's entry.
    EXPECT_EQ(layoutWithChannelMoved(d, "a", QString("r"), std::nullopt, QString("c1")),
              (ChannelLayout{group(std::nullopt, {}), group("c1", {"b", "c", "a"}), group("c2", {"x"}),
                             group("c3", {})}));
    EXPECT_EQ(layoutWithChannelMoved(d, "b", std::nullopt, QString("c"), QString("c1")), std::nullopt);
    EXPECT_EQ(layoutWithChannelMoved(d, "x", std::nullopt, std::nullopt, QString("c3")),
              (ChannelLayout{group(std::nullopt, {"a"}), group("c1", {"b", "c"}), group("c2", {}),
                             group("c3", {"x"})}));

    const ServerDetailPayload applied =
        applyLayout(detail({ch("a", 9, "c1"), ch("b", 8), ch("c", 7)}, std::vector{cat("c1", 5)}),
                    {group(std::nullopt, {"a"}), group("c1", {"b", "c"})});
    EXPECT_EQ(ids(applied.channels.toVector()), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(applied.channels[0].categoryId, std::nullopt);
    EXPECT_EQ(applied.channels[0].position, 1);
    EXPECT_EQ(applied.channels[2].categoryId, QString("c1"));
    EXPECT_EQ(applied.channels[2].position, 3);
    EXPECT_EQ((*applied.categories)[0].position, 0);
}

TEST(ChannelLayout, ArrangedAnswersAndCategoryChanges) {
    const ServerDetailPayload d =
        detail({ch("a", 1, "c1"), ch("b", 2, "c2")}, std::vector{cat("c1", 0), cat("c2", 1), cat("c3", 2)});
    const ChannelsArranged arranged = ChannelsArranged::fromJson(
        Json{{"serverId", "s1"},
             {"categories", Json::array({{{"id", "c2"}, {"position", 0}}, {{"bad", 1}}})},
             {"channels", Json::array({{{"id", "a"}, {"categoryId", "new"}, {"position", 4}},
                                       {{"id", "hidden"}, {"categoryId", "c2"}, {"position", 1}},
                                       {{"id", "b"}, {"categoryId", 5}, {"position", 2}},
                                       {{"id", "hidden2"}, {"categoryId", "c1"}, {"position", 3}},
                                       {{"id", "nopos"}}})}});
    const auto [next, missing] = applyArranged(d, arranged);
    EXPECT_TRUE(missing);
    EXPECT_EQ(next.channels[0].id, "b");
    EXPECT_EQ(next.channels[0].categoryId, std::nullopt);  // a categoryId that is not text counts as none
    QStringList categories;
    for (const auto& c : *next.categories) categories.push_back(c.id);
    // c1 and c2 now hold only channels this member cannot see; c3 is named by no place and stays.
    EXPECT_EQ(categories, (QStringList{"c3"}));
    EXPECT_THROW(ChannelsArranged::fromJson(Json{{"serverId", 4}}), json::ReadFailure);
    EXPECT_THROW(ChannelsArranged::fromJson(Json{{"channels", "x"}}), json::ReadFailure);

    const ServerDetailPayload without = withoutCategory(d, "c1");
    EXPECT_EQ(without.channels[0].categoryId, std::nullopt);
    EXPECT_EQ(without.channels[0].position, 1);
    const ServerDetailPayload renamed = withCategory(d, cat("c1", 0));
    EXPECT_EQ(renamed.categories->back().id, "c1");
    EXPECT_EQ(withCategory(detail({}), cat("c1", 0)).categories, std::nullopt);
    const ServerDetailPayload hidden = withoutHiddenChannel(d, "b");
    EXPECT_EQ(hidden.categories->size(), 2u);  // c2 held only the hidden channel
}

TEST(ChannelLayout, DropPlaces) {
    const std::vector<SidebarRow> rows = {{false, "a"}, {true, "c1"}, {false, "b"},
                                          {false, "r"}, {false, "c"}, {true, "c2"}};
    EXPECT_EQ(dropPlace(rows, 0, 0), std::nullopt);
    EXPECT_EQ(dropPlace(rows, 1, 3), std::nullopt);  // a header is not dropped
    EXPECT_EQ(dropPlace(rows, 0, 9), std::nullopt);
    EXPECT_EQ(dropPlace(rows, 0, 5), (DropPlace{.categoryId = QString("c2")}));
    EXPECT_EQ(dropPlace(rows, 0, 3),
              (DropPlace{.afterId = QString("r"), .beforeId = QString("c"), .categoryId = QString("c1")}));
}

TEST(NameRules, ChannelAndServerNames) {
    struct Case {
        QString in;
        bool titled;
        QString normalized;
        QString edited;
    };
    const QString family =
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const std::vector<Case> cases = {
        {"  Big   Red  Dog ", false, "big-red-dog", "-big-red-dog-"},
        {"  Big   Red  Dog ", true, "Big Red Dog", " Big Red Dog "},
        {"Two Words", false, "two-words", "two-words"},
        {"abcdefghijklmn opq", true, "abcdefghijklmn", "abcdefghijklmn "},
        {"abcdefghijklmn opq", false, "abcdefghijklmn-", "abcdefghijklmn-"},
        {family + "abcdefghijklmnopq", true, family + "abcdefghijklmn", family + "abcdefghijklmn"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizeChannelName(c.in, c.titled), c.normalized) << c.in.toStdString();
        EXPECT_EQ(editChannelName(c.in, c.titled), c.edited) << c.in.toStdString();
    }
    EXPECT_TRUE(titledChannelName("voice"));
    EXPECT_FALSE(titledChannelName("text"));
    EXPECT_EQ(normalizeServerName("  My\t   Place\n"), "My Place");
    EXPECT_EQ(normalizeServerName(" \t "), "");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_FALSE(serverNameTooLong(emoji.repeated(100)));  // 200 UTF-16 units, 100 code points
    EXPECT_TRUE(serverNameTooLong(emoji.repeated(101)));
    EXPECT_EQ(avatarErrorKey("too_large"), "avatar.error.too_large");
    EXPECT_EQ(avatarErrorKey("other"), "avatar.uploadFailed");
    EXPECT_EQ(avatarErrorKey(""), "avatar.uploadFailed");
}

TEST(AvatarCrop, TheSquareUnderTheStageNeverLeavesTheImage) {
    struct Case {
        int w, h;
        QPointF offset;
        double zoom;
        AvatarCrop crop;
    };
    const std::vector<Case> cases = {
        {1000, 500, {}, 1, {250, 0, 500, 500}},
        {280, 280, {}, 1, {0, 0, 280, 280}},
        {280, 280, {}, 4, {105, 105, 70, 70}},
        {600, 1200, {0, 1000}, 1, {0, 0, 600, 600}},
        {600, 1200, {0, -1000}, 1, {0, 600, 600, 600}},
        {281, 1, {}, 1, {140, 0, 1, 1}},
        {3, 2, {5, 5}, 1.5, {1, 0, 1, 1}},
        // Both halves round up: x 1 with side 1 would end past a 1 px image.
        {1, 1, {-1000, 0}, 2, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const AvatarCrop got = computeAvatarCrop(c.w, c.h, c.offset, c.zoom);
        EXPECT_EQ(got, c.crop) << c.w << "x" << c.h << " " << got.x << "," << got.y << " " << got.width;
        EXPECT_GE(got.x, 0);
        EXPECT_GE(got.y, 0);
        EXPECT_LE(got.x + got.width, c.w);
        EXPECT_LE(got.y + got.height, c.h);
    }
}

TEST(CategoryFold, DropDeltasAndTheStoredFolds) {
    struct Case {
        int from;
        std::optional<int> hover;
        std::optional<int> delta;
    };
    // Categories [A, B, C].
    const std::vector<Case> cases = {{0, 3, 2},
                                     {2, 0, -2},
                                     {0, 0, std::nullopt},
                                     {0, 1, std::nullopt},
                                     {1, std::nullopt, std::nullopt},
                                     {1, 4, std::nullopt},
                                     {1, 3, 1}};
    for (const Case& c : cases) EXPECT_EQ(categoryDropDelta(c.from, c.hover, 3), c.delta) << c.from;

    QSet<QString> folds;
    for (int i = 0; i < 501; ++i) folds.insert(QString::number(1000 + i));
    const QStringList stored = storedFolds(folds);
    EXPECT_EQ(stored.size(), 500);
    EXPECT_EQ(stored.front(), "1001");  // the smallest id is left out of storage
    EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end()));
}
