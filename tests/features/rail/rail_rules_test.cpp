// The rail layout rules: keys, normalising against the joined servers, and the edits of drags and menus.
#include <gtest/gtest.h>

#include "features/rail/rail_rules.h"

using namespace talemo;
using namespace talemo::rail;
using contracts::RailItemPayload;
using contracts::ServerFolderPayload;

namespace {

RailItemPayload s(const QString& id) {
    RailItemPayload item;
    item.serverId = id;
    return item;
}

RailItemPayload f(const QString& id, std::vector<QString> servers, const QString& name = {},
                  std::optional<QString> color = std::nullopt) {
    ServerFolderPayload folder;
    folder.id = id;
    folder.name = name;
    folder.color = std::move(color);
    folder.serverIds = json::List<QString>(std::move(servers));
    RailItemPayload item;
    item.folder = folder;
    return item;
}

// A layout written as "a [F: b c] d": folders in brackets with their key.
QString text(const RailLayout& layout) {
    QStringList parts;
    for (const auto& item : layout) {
        if (item.folder) {
            QStringList ids;
            for (const auto& id : item.folder->serverIds) ids << id;
            parts << QStringLiteral("[%1: %2]").arg(railFolderKey(*item.folder), ids.join(u' '));
        } else {
            parts << item.serverId.value_or(QStringLiteral("?"));
        }
    }
    return parts.join(u' ');
}

}  // namespace

TEST(RailRules, KeysNameServersAndFolders) {
    EXPECT_EQ(railServerPlace("a"), QStringLiteral("s:a"));
    EXPECT_EQ(railFolderKey(*f("", {"a", "b"}).folder), QStringLiteral("new:a"));
    EXPECT_EQ(railFolderKey(*f("", {}).folder), QStringLiteral("new:"));
    EXPECT_EQ(railFolderPlace("F"), QStringLiteral("f:F"));
}

TEST(RailRules, LayoutForTheJoinedServers) {
    const RailLayout stored(
        {s("a"), f("F", {"gone", "b"}), f("G", {"gone2"}), s("a"), f("H", {"c", "b"}), s("left")});
    EXPECT_EQ(text(railLayoutFor(stored, {"new1", "a", "b", "c", "new2"})),
              QStringLiteral("a [F: b] [H: c] new1 new2"));
    const RailLayout clean({s("a"), f("F", {"b"})});
    const RailLayout same = railLayoutFor(clean, {"a", "b"});
    EXPECT_EQ(&same.items(), &clean.items());
    EXPECT_EQ(railFlatOrder(RailLayout({s("a"), f("F", {"b", "c"})})), (QStringList{"a", "b", "c"}));
}

TEST(RailRules, MovesOfAServer) {
    const RailLayout layout({s("a"), f("F", {"b", "c"}, "Name", "#00ff00"), s("d"), f("G", {"e"})});
    struct Case {
        const char* name;
        QString server;
        RailDrop drop;
        const char* expected;  // nullptr: the same list comes back
    };
    const std::vector<Case> cases = {
        {"beside itself", "a", RailDropBeside{"s:a", true}, nullptr},
        {"before itself in a folder", "b", RailDropIntoFolder{"F", QStringLiteral("b")}, nullptr},
        {"onto itself", "a", RailDropOnServer{"a"}, nullptr},
        {"onto a server inside a folder", "a", RailDropOnServer{"b"}, nullptr},
        {"onto a single server", "d", RailDropOnServer{"a"}, "[new:a: a d] [F: b c] [G: e]"},
        {"out of a folder, beside it", "e", RailDropBeside{"f:G", true}, "a [F: b c] d e"},
        {"into a folder before a stranger", "a", RailDropIntoFolder{"F", QStringLiteral("zz")},
         "[F: b c a] d [G: e]"},
        {"within its folder", "c", RailDropIntoFolder{"F", QStringLiteral("b")}, "a [F: c b] d [G: e]"},
        {"last", "a", RailDropLast{}, "[F: b c] d [G: e] a"},
        {"beside a missing place", "a", RailDropBeside{"s:nope", false}, nullptr},
    };
    for (const auto& c : cases) {
        const RailLayout out = railWithServerMoved(layout, c.server, c.drop);
        if (!c.expected) {
            EXPECT_EQ(&out.items(), &layout.items()) << c.name;
        } else {
            EXPECT_EQ(text(out), QString::fromLatin1(c.expected)) << c.name;
        }
    }
    const RailLayout within = railWithServerMoved(layout, "c", RailDropIntoFolder{"F", QStringLiteral("b")});
    EXPECT_EQ(within[1].folder->name, QStringLiteral("Name"));
    EXPECT_EQ(within[1].folder->color, QStringLiteral("#00ff00"));
    EXPECT_EQ(railDropText(RailDropIntoFolder{"F", std::nullopt}), QStringLiteral("into(F, before: null)"));
}

TEST(RailRules, MenuEditsOfServersAndFolders) {
    const RailLayout layout({s("a"), f("F", {"b", "c"}, "Name"), f("G", {"e"})});
    EXPECT_EQ(text(railWithServerOut(layout, "b")), QStringLiteral("a [F: c] b [G: e]"));
    EXPECT_EQ(&railWithServerOut(layout, "a").items(), &layout.items());
    EXPECT_EQ(&railWithServerIn(layout, "b", "F").items(), &layout.items());
    EXPECT_EQ(text(railWithServerIn(layout, "e", "F")), QStringLiteral("a [F: b c e]"));
    const RailLayout single = railWithNewFolder(layout, "e");
    EXPECT_EQ(text(single), QStringLiteral("a [F: b c] [new:e: e]"));
    EXPECT_TRUE(single[2].folder->name.isEmpty());
    EXPECT_EQ(text(railWithFolderDissolved(layout, "F")), QStringLiteral("a b c [G: e]"));
    EXPECT_EQ(text(railWithFolderMoved(layout, "G", RailDropBeside{"s:a", false})),
              QStringLiteral("[G: e] a [F: b c]"));
    EXPECT_EQ(&railWithFolderMoved(layout, "G", RailDropBeside{"f:G", true}).items(), &layout.items());
    EXPECT_EQ(&railWithFolderLook(layout, "F", std::nullopt, "Name").items(), &layout.items());
    EXPECT_EQ(railWithFolderLook(layout, "F", QStringLiteral("#ff0000"), "New")[1].folder->name,
              QStringLiteral("New"));
}

TEST(RailRules, ServersLineNamesTwoAndCountsTheRest) {
    const auto more = [](const QString& a, const QString& b, int n) {
        return QStringLiteral("%1+%2+%3").arg(a, b).arg(n);
    };
    EXPECT_EQ(railFolderServersLine({}, more), QString());
    EXPECT_EQ(railFolderServersLine({"A", "B"}, more), QStringLiteral("A, B"));
    EXPECT_EQ(railFolderServersLine({"A", "B", "C", "D"}, more), QStringLiteral("A+B+2"));
}
