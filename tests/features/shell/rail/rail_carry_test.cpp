// Where a carried server or folder lands for a pointer position over the rail's places, and the line that
// shows it: one rail of a server, a closed folder, a server, an open folder and a server.
#include "features/shell/rail/rail_carry.h"

#include <gtest/gtest.h>

using namespace talemo;
using namespace talemo::shell;
using rail::RailDropBeside;
using rail::RailDropIntoFolder;
using rail::RailDropLast;
using rail::RailDropOnServer;

namespace {

contracts::RailItemPayload server(const char* id) {
    return {QString::fromLatin1(id), std::nullopt};
}
contracts::RailItemPayload folder(const char* id, QStringList ids) {
    contracts::ServerFolderPayload f;
    f.id = QString::fromLatin1(id);
    f.serverIds = json::List<QString>(std::vector<QString>(ids.begin(), ids.end()));
    return {std::nullopt, f};
}

// a 0..48, F (closed: p, q) 56..104, b 112..160, G (open: x, y) 168..328 with its head 168..216 and its
// servers 224..272 and 280..328, c 336..384.
RailCarryField field() {
    RailCarryField f;
    f.spots = {RailSpotItem{"a"}, RailSpotFolder{"F", "F", {"p", "q"}}, RailSpotItem{"b"},
               RailSpotFolder{"G", "G", {"x", "y"}}, RailSpotItem{"c"}};
    f.open = {QStringLiteral("G")};
    f.layout =
        RailLayout({server("a"), folder("F", {"p", "q"}), server("b"), folder("G", {"x", "y"}), server("c")});
    f.size = QSizeF(72, 384);
    f.boxes = {{"s:a", {0, 0, 72, 48}},   {"f:F", {0, 56, 72, 48}},   {"h:F", {0, 56, 72, 48}},
               {"s:b", {0, 112, 72, 48}}, {"f:G", {0, 168, 72, 160}}, {"h:G", {0, 168, 72, 48}},
               {"i:x", {0, 224, 72, 48}}, {"i:y", {0, 280, 72, 48}},  {"s:c", {0, 336, 72, 48}}};
    return f;
}

RailCarry serverCarry(const char* id) {
    return RailCarry{QString::fromLatin1(id)};
}
RailCarry folderCarry(const char* key) {
    return RailCarry{std::nullopt, QString::fromLatin1(key)};
}

struct TargetCase {
    const char* name;
    RailCarry carry;
    QPointF at;
    std::optional<RailDrop> drop;
    std::optional<qreal> lineY = std::nullopt;
    std::function<void(RailCarryField&)> change = nullptr;
};

}  // namespace

TEST(RailCarryTarget, PointerPositionsGiveTheDropAndItsLine) {
    const std::vector<TargetCase> cases = {
        {"over itself", serverCarry("b"), {36, 136}, std::nullopt},
        {"top band of a server", serverCarry("b"), {36, 5}, RailDropBeside{"s:a", false}, -4},
        {"middle of a server makes a folder", serverCarry("b"), {36, 24}, RailDropOnServer{"a"}},
        {"bottom band of a server", serverCarry("c"), {36, 45}, RailDropBeside{"s:a", true}, 52},
        {"the gap below a server belongs to it", serverCarry("c"), {36, 50}, RailDropBeside{"s:a", true}, 52},
        {"a closed folder's middle", serverCarry("a"), {36, 80}, RailDropIntoFolder{"F", std::nullopt}},
        {"before the place it already precedes", serverCarry("a"), {36, 58}, std::nullopt},
        {"an open folder's head", serverCarry("c"), {36, 190}, RailDropIntoFolder{"G", "x"}, 220},
        {"above the middle of a folder's server",
         serverCarry("c"),
         {36, 230},
         RailDropIntoFolder{"G", "x"},
         220},
        {"below the middle, before the next one",
         serverCarry("c"),
         {36, 260},
         RailDropIntoFolder{"G", "y"},
         276},
        {"below the middle of the last one",
         serverCarry("c"),
         {36, 310},
         RailDropIntoFolder{"G", std::nullopt},
         325},
        {"inside its own folder at its own place", serverCarry("x"), {36, 230}, std::nullopt},
        {"below everything without pinned controls",
         serverCarry("b"),
         {36, 900},
         RailDropBeside{"s:c", true},
         388},
        {"below everything with pinned controls",
         serverCarry("b"),
         {36, 400},
         std::nullopt,
         std::nullopt,
         [](RailCarryField& f) { f.reachBelow = 8; }},
        {"far left of the rail", serverCarry("b"), {-30, 24}, std::nullopt},
        {"24 beside the rail still counts", serverCarry("b"), {-24, 24}, RailDropOnServer{"a"}},
        {"24 right of the rail still counts", serverCarry("b"), {96, 24}, RailDropOnServer{"a"}},
        {"8 above a section that reaches 8 up",
         serverCarry("c"),
         {36, -8},
         RailDropBeside{"s:a", false},
         -4,
         [](RailCarryField& f) { f.reachAbove = 8; }},
        {"more than 8 above it",
         serverCarry("c"),
         {36, -9},
         std::nullopt,
         std::nullopt,
         [](RailCarryField& f) { f.reachAbove = 8; }},
        {"far above a section without a reach above",
         serverCarry("c"),
         {36, -400},
         RailDropBeside{"s:a", false},
         -4},
        {"folders not supported: centre decides",
         serverCarry("c"),
         {36, 30},
         RailDropBeside{"s:a", true},
         52,
         [](RailCarryField& f) { f.folders = false; }},
        {"folder over a server, above its centre",
         folderCarry("F"),
         {36, 10},
         RailDropBeside{"s:a", false},
         -4},
        {"folder over a closed folder", folderCarry("G"), {36, 90}, RailDropBeside{"f:F", true}, 108},
        {"folder over an open folder never goes in",
         folderCarry("F"),
         {36, 200},
         RailDropBeside{"f:G", false},
         164},
        {"folder over itself", folderCarry("G"), {36, 300}, std::nullopt},
        {"an unmeasured spot is skipped",
         serverCarry("c"),
         {36, 24},
         RailDropBeside{"f:F", false},
         52,
         [](RailCarryField& f) { f.boxes.erase("s:a"); }},
    };
    for (const TargetCase& c : cases) {
        RailCarryField f = field();
        if (c.change) c.change(f);
        const RailCarry out = railCarryAt(f, c.carry, c.at);
        EXPECT_EQ(out.itemId, c.carry.itemId) << c.name;
        EXPECT_EQ(out.folderKey, c.carry.folderKey) << c.name;
        EXPECT_EQ(out.drop, c.drop) << c.name << ": "
                                    << (out.drop ? rail::railDropText(*out.drop).toStdString() : "none");
        EXPECT_EQ(out.lineY, c.lineY) << c.name;
    }
}

TEST(RailCarryTarget, AnEmptyRailTakesACarriedServerLast) {
    RailCarryField f;
    f.size = QSizeF(72, 0);
    const RailCarry out = railCarryAt(f, serverCarry("a"), {36, 10});
    EXPECT_EQ(out.drop, RailDrop(RailDropLast{}));
    EXPECT_FALSE(out.lineY);
    EXPECT_FALSE(railCarryAt(f, folderCarry("F"), {36, 10}).drop);
}

TEST(RailCarryMoved, ServersMoveByTheRulesAndFoldersOnlyBeside) {
    const RailLayout layout({server("a"), server("b"), folder("F", {"p"})});
    const RailLayout made = railCarryMoved(layout, serverCarry("b"), RailDropOnServer{"a"});
    ASSERT_EQ(made.size(), 2u);
    ASSERT_TRUE(made[0].folder);
    EXPECT_EQ(made[0].folder->id, QString());
    EXPECT_EQ(made[0].folder->serverIds, json::List<QString>({"a", "b"}));
    EXPECT_FALSE(made[0].folder->color);

    const RailLayout moved = railCarryMoved(layout, folderCarry("F"), RailDropBeside{"s:a", false});
    EXPECT_EQ(rail::railFlatOrder(moved), (QStringList{"p", "a", "b"}));
    // A folder is never put onto a server or into a folder: the same list comes back.
    const RailLayout same = railCarryMoved(layout, folderCarry("F"), RailDropOnServer{"a"});
    EXPECT_EQ(&same.items(), &layout.items());
}

TEST(RailCarryLayout, BeforeTheLayoutLoadsEveryServerIsAPlace) {
    rail::RailLayoutState state;
    state.items = RailLayout({folder("F", {"b", "a"})});
    EXPECT_EQ(rail::railFlatOrder(railCarryLayout(state, {"a", "b", "c"})), (QStringList{"a", "b", "c"}));
    state.loaded = true;
    EXPECT_EQ(rail::railFlatOrder(railCarryLayout(state, {"a", "b", "c"})), (QStringList{"b", "a", "c"}));
}
