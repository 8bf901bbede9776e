// The name of a person in the invite screens, as a table.
#include <gtest/gtest.h>

#include "features/invites/invite_names.h"

using namespace talemo;
using namespace talemo::invites;

TEST(InviteNames, OwnNicknameThenServerNicknameThenTheGivenName) {
    contracts::ServerDetailPayload detail;
    contracts::ServerMemberPayload boris;
    boris.id = QStringLiteral("b");
    boris.nickname = QStringLiteral("Bob the gardener");
    contracts::ServerMemberPayload vera;
    vera.id = QStringLiteral("v");
    vera.nickname = QString();
    detail.members = {boris, vera};
    const preferences::NicknameMap mine{{QStringLiteral("a"), QStringLiteral("Annie")}};
    struct Case {
        QString userId;
        const contracts::ServerDetailPayload* detail;
        QString name;
    };
    const std::vector<Case> cases = {
        {"a", &detail, "Annie"},             // own nickname first
        {"b", &detail, "Bob the gardener"},  // then the server's
        {"v", &detail, "Given"},             // an empty server nickname is skipped
        {"b", nullptr, "Given"},             // no detail: the given name
        {"x", &detail, "Given"},             // not a member
    };
    for (const Case& c : cases)
        EXPECT_EQ(invitePersonName(c.userId, QStringLiteral("Given"), mine, c.detail), c.name)
            << c.userId.toStdString();
}
