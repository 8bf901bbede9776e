// Readers of a caught error: the gateway's refusal, the refusal code with its fallback, a link failure.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/net/gateway/gateway_exception.h"
#include "core/state/error_text.h"

using namespace talemo;

namespace {

std::exception_ptr notAStandardException() {
    return std::make_exception_ptr(42);
}

}  // namespace

TEST(CaughtError, GatewayRefusalIsTheMessageOfAnyGatewayError) {
    EXPECT_EQ(
        net::gatewayRefusal(std::make_exception_ptr(net::GatewayException(QStringLiteral("not_member")))),
        QStringLiteral("not_member"));
    EXPECT_EQ(net::gatewayRefusal(std::make_exception_ptr(net::GatewayAckLost(QStringLiteral("timeout")))),
              QStringLiteral("timeout"));
    EXPECT_EQ(net::gatewayRefusal(std::make_exception_ptr(std::runtime_error("not_member"))), std::nullopt);
    EXPECT_EQ(net::gatewayRefusal(notAStandardException()), std::nullopt);
    EXPECT_EQ(net::gatewayRefusal(nullptr), std::nullopt);
}

TEST(CaughtError, RefusalCodeFallsBackOnlyWithoutAText) {
    // A gateway error gives its message, not its text form ("GatewayException: ...").
    EXPECT_EQ(net::refusalCode(std::make_exception_ptr(net::GatewayException(QStringLiteral("pack_gone")))),
              QStringLiteral("pack_gone"));
    EXPECT_EQ(net::refusalCode(std::make_exception_ptr(std::runtime_error("disk full")), QStringLiteral("x")),
              QStringLiteral("disk full"));
    EXPECT_EQ(net::refusalCode(notAStandardException()), QStringLiteral("unknown error"));
    EXPECT_EQ(net::refusalCode(notAStandardException(), QStringLiteral("webhooks_error")),
              QStringLiteral("webhooks_error"));
    EXPECT_EQ(net::refusalCode(nullptr, QStringLiteral("control_error")), QStringLiteral("control_error"));
}

TEST(CaughtError, LinkFailureIsNotSentOrNotAcknowledged) {
    EXPECT_TRUE(
        net::isLinkFailure(std::make_exception_ptr(net::GatewayNotConnected(QStringLiteral("offline")))));
    EXPECT_TRUE(net::isLinkFailure(std::make_exception_ptr(net::GatewayAckLost(QStringLiteral("timeout")))));
    EXPECT_FALSE(
        net::isLinkFailure(std::make_exception_ptr(net::GatewayException(QStringLiteral("refused")))));
    EXPECT_FALSE(net::isLinkFailure(nullptr));
}

TEST(CaughtError, CaughtAsMatchesTheClassAndItsBases) {
    const auto ackLost = std::make_exception_ptr(net::GatewayAckLost(QStringLiteral("timeout")));
    EXPECT_TRUE(state::caughtAs<net::GatewayAckLost>(ackLost));
    EXPECT_TRUE(state::caughtAs<net::GatewayException>(ackLost));
    EXPECT_TRUE(state::caughtAs<std::exception>(ackLost));
    EXPECT_FALSE(state::caughtAs<net::GatewayNotConnected>(ackLost));
    EXPECT_FALSE(state::caughtAs<std::exception>(notAStandardException()));
    EXPECT_FALSE(state::caughtAs<std::exception>(nullptr));
}

TEST(CaughtError, ErrorTextUsesTheFallbackForNoStandardException) {
    EXPECT_EQ(state::errorText(std::make_exception_ptr(std::runtime_error("boom"))), QStringLiteral("boom"));
    EXPECT_EQ(state::errorText(notAStandardException()), QStringLiteral("unknown error"));
    EXPECT_EQ(state::errorText(notAStandardException(), QStringLiteral("unknown")),
              QStringLiteral("unknown"));
    EXPECT_EQ(state::errorText(nullptr, QString()), QString());
}
