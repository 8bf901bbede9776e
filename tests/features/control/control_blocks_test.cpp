// The rules of control blocks and copy names, by table.
#include "features/control/control_blocks.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/server.gen.h"

using namespace talemo;
using namespace talemo::control;
using talemo::Json;

namespace {

Json channel(const char* id, const char* type, int position, std::optional<const char*> category,
             std::optional<const char*> block) {
    Json c{{"id", id}, {"name", id}, {"type", type}, {"position", position}, {"isPrivate", false}};
    if (category) c["categoryId"] = *category;
    if (block) c["controlBlock"] = *block;
    return c;
}

contracts::ServerDetailPayload detail(Json channels) {
    return contracts::ServerDetailPayload::fromJson(
        Json{{"id", "s1"}, {"name", "S"}, {"ownerId", "u1"}, {"channels", std::move(channels)}});
}

}  // namespace

TEST(ControlBlocksIn, FollowsPositionsCategoriesAndExactNames) {
    const auto d = detail(Json::array({
        channel("a", "control", 5, "k1", "eu"),
        channel("b", "control", 2, "k1", "eu"),
        channel("c", "control", 3, "k1", "EU"),
        channel("d", "control", 1, "k2", "na"),
        channel("e", "text", 0, "k1", "text block"),
        channel("f", "control", 4, std::nullopt, "loose"),
        channel("g", "control", 6, "k1", std::nullopt),
    }));
    struct Case {
        std::optional<QString> category;
        QStringList blocks;
    };
    const std::vector<Case> cases{
        // The block of positions 5 and 2 stands at 2; two names differing in case are two blocks.
        {QStringLiteral("k1"), {"eu", "EU"}},
        {QStringLiteral("k2"), {"na"}},
        // Channels without a category are a scope of their own.
        {std::nullopt, {"loose"}},
        {QStringLiteral("k9"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(controlBlocksIn(&d, c.category), c.blocks) << c.category.value_or("-").toStdString();
    EXPECT_TRUE(controlBlocksIn(nullptr, QStringLiteral("k1")).isEmpty());
}

TEST(NextControlName, CountsUpTheTrailingDigits) {
    struct Case {
        const char* name;
        QSet<QString> taken;
        const char* next;
    };
    const std::vector<Case> cases{
        {"Zazed #1", {}, "Zazed #2"},
        {"Zazed #1", {"Zazed #2"}, "Zazed #3"},
        {"Server", {}, "Server 2"},
        {"Server", {"Server 2", "Server 3"}, "Server 4"},
        {"Server 9", {}, "Server 10"},
        {"Bot007", {}, "Bot8"},
        {"123", {}, "124"},
        {"  Press line  ", {}, "Press line 2"},
        // Digits past any integer type count up as digits.
        {"Box 9999999999999999999999999", {}, "Box 10000000000000000000000000"},
        {"Box 1234567890123456789012345", {"Box 1234567890123456789012346"}, "Box 1234567890123456789012347"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextControlName(QString::fromUtf8(c.name), c.taken), QString::fromUtf8(c.next)) << c.name;
    // Within the 15 characters of a name the copy is cut before its number, never the source's own name.
    const QSet<QString> source{QStringLiteral("Relay desk nine")};
    EXPECT_EQ(nextControlName(QStringLiteral("Relay desk nine"), source, 15),
              QStringLiteral("Relay desk ni 2"));
    EXPECT_EQ(nextControlName(QStringLiteral("Relay desk nine"),
                              source + QSet<QString>{QStringLiteral("Relay desk ni 2")}, 15),
              QStringLiteral("Relay desk ni 3"));
    EXPECT_EQ(nextControlName(QStringLiteral("Relay desk 99"), {}, 15), QStringLiteral("Relay desk 100"));
    EXPECT_EQ(nextControlName(QStringLiteral("Relaydesknine15"), {}, 15), QStringLiteral("Relaydesknine16"));
}
