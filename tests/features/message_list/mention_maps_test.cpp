// The mention name maps of a server: roles by id (a later duplicate wins) and the members' shown names,
// with the roles map kept for the very same server detail.
#include <gtest/gtest.h>

#include "features/chat/list/mention_maps.h"

using namespace talemo;
using namespace talemo::chat;

namespace {

servers::DetailPtr detailWith(std::vector<std::pair<QString, QString>> roles) {
    contracts::ServerDetailPayload detail;
    std::vector<contracts::RolePayload> list;
    for (const auto& [id, name] : roles) {
        contracts::RolePayload role;
        role.id = id;
        role.name = name;
        list.push_back(role);
    }
    detail.roles = json::List<contracts::RolePayload>(std::move(list));
    return std::make_shared<const contracts::ServerDetailPayload>(std::move(detail));
}

}  // namespace

TEST(MentionMaps, RolesByIdRememberedForTheSameDetailOnly) {
    const MentionMaps none = mentionMapsFor(nullptr);
    ASSERT_TRUE(none.roles);
    EXPECT_TRUE(none.roles->empty());

    const auto detail = detailWith({{QStringLiteral("r1"), QStringLiteral("Mods")},
                                    {QStringLiteral("r2"), QStringLiteral("Crew")},
                                    {QStringLiteral("r1"), QStringLiteral("Moderators")}});
    const MentionMaps first = mentionMapsFor(detail);
    ASSERT_EQ(first.roles->size(), 2u);
    ASSERT_NE(first.roles->find(QStringLiteral("r1")), nullptr);
    EXPECT_EQ(first.roles->find(QStringLiteral("r1"))->name, QStringLiteral("Moderators"));
    // The same detail: the same map; an equal detail of another identity: a new one.
    EXPECT_EQ(mentionMapsFor(detail).roles, first.roles);
    const auto equal = std::make_shared<const contracts::ServerDetailPayload>(*detail);
    EXPECT_NE(mentionMapsFor(equal).roles, first.roles);
    EXPECT_TRUE(mentionMapsFor(nullptr).roles->empty());
}
