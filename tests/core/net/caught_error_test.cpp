// Readers of a caught error: the reading of one class, the gateway's refusal, the refusal code with its
// fallback, a link failure, a REST call's refusal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/net/gateway/gateway_exception.h"
#include "core/net/rest/api_exception.h"
#include "core/state/error_text.h"
#include "log_capture.h"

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

TEST(CaughtError, RefusalCodeOfAnExceptionInHandReadsAsTheCaughtOne) {
    // Held by its base, a gateway error of a derived class still gives its message.
    const net::GatewayAckLost lost(QStringLiteral("timeout"));
    const std::exception& held = lost;
    EXPECT_EQ(net::refusalCode(held), QStringLiteral("timeout"));
    EXPECT_EQ(net::refusalCode(std::runtime_error("flood_wait:3")), QStringLiteral("flood_wait:3"));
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

TEST(CaughtError, ReadCaughtReadsOnlyTheClassAndItsDerived) {
    const auto message = [](const net::GatewayException& e) { return e.message(); };
    EXPECT_EQ(state::readCaught<net::GatewayException>(
                  std::make_exception_ptr(net::GatewayAckLost(QStringLiteral("timeout"))), message),
              QStringLiteral("timeout"));
    EXPECT_EQ(state::readCaught<net::GatewayNotConnected>(
                  std::make_exception_ptr(net::GatewayAckLost(QStringLiteral("timeout"))),
                  [](const net::GatewayNotConnected& e) { return e.message(); }),
              std::nullopt);
    EXPECT_EQ(state::readCaught<net::GatewayException>(std::make_exception_ptr(std::runtime_error("timeout")),
                                                       message),
              std::nullopt);
    EXPECT_EQ(state::readCaught<net::GatewayException>(notAStandardException(), message), std::nullopt);
    EXPECT_EQ(state::readCaught<net::GatewayException>(nullptr, message), std::nullopt);
}

TEST(CaughtError, WarnCaughtLogsThePrefixAndTheErrorText) {
    test::LogCapture log;
    state::warnCaught(QStringLiteral("drafts read.failed: "),
                      std::make_exception_ptr(std::runtime_error("disk")));
    state::warnCaught(QStringLiteral("drafts write.failed: "), notAStandardException());
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[0].level, logging::Level::warning);
    EXPECT_EQ(log.records[0].message, QStringLiteral("drafts read.failed: disk"));
    EXPECT_EQ(log.records[1].message, QStringLiteral("drafts write.failed: unknown error"));
}

TEST(CaughtError, ErrorTextUsesTheFallbackForNoStandardException) {
    EXPECT_EQ(state::errorText(std::make_exception_ptr(std::runtime_error("boom"))), QStringLiteral("boom"));
    EXPECT_EQ(state::errorText(notAStandardException()), QStringLiteral("unknown error"));
    EXPECT_EQ(state::errorText(notAStandardException(), QStringLiteral("unknown")),
              QStringLiteral("unknown"));
    EXPECT_EQ(state::errorText(nullptr, QString()), QString());
}

TEST(CaughtError, ApiRefusalReadsOnlyARestFailure) {
    const auto body = std::make_shared<const Json>(Json{{"retryAfter", 30}, {"room", {{"code", "ab12"}}}});
    struct Row {
        const char* name;
        std::exception_ptr error;
        bool refusal;
        QString message;
        std::optional<int> status;
        std::optional<QString> code;
        QString statusText;
    };
    const Row rows[] = {
        {"full",
         std::make_exception_ptr(net::ApiException(QStringLiteral("Too many attempts"), 429,
                                                   QStringLiteral("login_throttled"), body)),
         true, QStringLiteral("Too many attempts"), 429, QStringLiteral("login_throttled"),
         QStringLiteral("429")},
        {"no status", std::make_exception_ptr(net::ApiException(QStringLiteral("offline"), std::nullopt)),
         true, QStringLiteral("offline"), std::nullopt, std::nullopt, QStringLiteral("null")},
        {"gateway",
         std::make_exception_ptr(net::GatewayException(QStringLiteral("wrong_password"))),
         false,
         {},
         std::nullopt,
         std::nullopt,
         {}},
        {"standard",
         std::make_exception_ptr(std::runtime_error("HTTP 401")),
         false,
         {},
         std::nullopt,
         std::nullopt,
         {}},
        {"no standard exception", notAStandardException(), false, {}, std::nullopt, std::nullopt, {}},
        {"none", nullptr, false, {}, std::nullopt, std::nullopt, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto refusal = net::apiRefusal(row.error);
        ASSERT_EQ(refusal.has_value(), row.refusal);
        if (!refusal) continue;
        EXPECT_EQ(refusal->message, row.message);
        EXPECT_EQ(refusal->statusCode, row.status);
        EXPECT_EQ(refusal->code, row.code);
        EXPECT_EQ(refusal->statusText(), row.statusText);
    }
}

TEST(CaughtError, ApiRefusalFieldIsAMemberOfTheErrorBody) {
    const auto body = std::make_shared<const Json>(Json{{"retryAfter", 30}, {"room", {{"code", "ab12"}}}});
    const auto refusal = net::apiRefusal(
        std::make_exception_ptr(net::ApiException(QStringLiteral("x"), 409, std::nullopt, body)));
    ASSERT_TRUE(refusal);
    ASSERT_NE(refusal->field("retryAfter"), nullptr);
    EXPECT_EQ(refusal->field("retryAfter")->get<int>(), 30);
    ASSERT_NE(refusal->field("room"), nullptr);
    EXPECT_EQ(refusal->field("room")->at("code").get<std::string>(), "ab12");
    EXPECT_EQ(refusal->field("minutes"), nullptr);

    const auto bare = net::apiRefusal(std::make_exception_ptr(net::ApiException(QStringLiteral("x"), 500)));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->field("retryAfter"), nullptr);
    const auto listBody = std::make_shared<const Json>(Json::array({1, 2}));
    const auto listed = net::apiRefusal(
        std::make_exception_ptr(net::ApiException(QStringLiteral("x"), 500, std::nullopt, listBody)));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->field("retryAfter"), nullptr);
}
