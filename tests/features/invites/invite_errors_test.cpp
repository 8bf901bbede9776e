// The texts of failed invite operations and the failures that mean a dead invite, as tables.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/i18n/i18n_data.h"
#include "core/net/gateway/gateway_exception.h"
#include "features/invites/invite_errors.h"

using namespace talemo;
using namespace talemo::invites;

namespace {
i18n::Translator english() {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return i18n::Translator(data, QStringLiteral("en"));
}

std::exception_ptr refused(const char* text) {
    return std::make_exception_ptr(net::GatewayException(QString::fromLatin1(text)));
}
}  // namespace

TEST(InviteErrors, TextsInTheirOrder) {
    const i18n::Translator en = english();
    struct Case {
        std::exception_ptr failure;
        QString text;
    };
    const std::vector<Case> cases = {
        {refused("invite_limit_reached"), en.t("invite.error.limit")},
        {refused("Missing permission"), en.t("invite.error.forbidden")},
        {refused("invite_paused"), en.t("invite.error.paused")},
        {refused("something new"), QStringLiteral("something new")},
        {std::make_exception_ptr(net::GatewayAckLost(QStringLiteral("invite_unknown"))),
         en.t("invite.error.connection")},
        {std::make_exception_ptr(net::GatewayNotConnected(QStringLiteral("x"))),
         en.t("invite.error.connection")},
        {std::make_exception_ptr(std::runtime_error("bad json")), en.t("member.actionFailed")},
    };
    for (const Case& c : cases) EXPECT_EQ(inviteErrorText(en, c.failure), c.text) << c.text.toStdString();
}

TEST(InviteErrors, DeadInvites) {
    EXPECT_TRUE(isUnknownInvite(refused("invite_unknown")));
    EXPECT_FALSE(isUnknownInvite(refused("invite_paused")));
    EXPECT_TRUE(isClosedInvite(refused("invite_paused")));
    EXPECT_TRUE(isClosedInvite(refused("invite_banned")));
    EXPECT_FALSE(isClosedInvite(refused("invite_limit_reached")));
    EXPECT_FALSE(
        isClosedInvite(std::make_exception_ptr(net::GatewayAckLost(QStringLiteral("invite_unknown")))));
    EXPECT_FALSE(isUnknownInvite(std::make_exception_ptr(std::runtime_error("invite_unknown"))));
}
