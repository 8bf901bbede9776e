// Classification of failed message sends.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/contracts/auth.gen.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/send_failure.h"

using namespace talemo::net;

namespace {

enum class K { notConnected, ackLost, exception };

std::exception_ptr gatewayError(K kind, const QString& message) {
    switch (kind) {
        case K::notConnected:
            return std::make_exception_ptr(GatewayNotConnected(message));
        case K::ackLost:
            return std::make_exception_ptr(GatewayAckLost(message));
        case K::exception:
            break;
    }
    return std::make_exception_ptr(GatewayException(message));
}

SendFailure refusal(const char* text) {
    return classifySendFailure(gatewayError(K::exception, QString::fromUtf8(text)));
}

}  // namespace

TEST(SendFailure, ClassifiesGatewayErrorsByKindAndText) {
    struct Case {
        K kind;
        const char* message;
        SendFailure expected;
    };
    const Case cases[] = {
        {K::notConnected, "Socket not connected: message:send",
         SendNotEmitted{QStringLiteral("Socket not connected: message:send")}},
        {K::ackLost, "Gateway timeout: message:send",
         SendUnknown{QStringLiteral("Gateway timeout: message:send")}},
        {K::exception, "Socket not initialized", SendNotEmitted{QStringLiteral("Socket not initialized")}},
        {K::exception, "Socket reconnect timeout",
         SendNotEmitted{QStringLiteral("Socket reconnect timeout")}},
        {K::exception, "Socket not connected: x", SendNotEmitted{QStringLiteral("Socket not connected: x")}},
        {K::exception, "Gateway timeout: message:send",
         SendUnknown{QStringLiteral("Gateway timeout: message:send")}},
        {K::exception, "Socket disconnected: io server disconnect",
         SendUnknown{QStringLiteral("Socket disconnected: io server disconnect")}},
        {K::exception, "flood_wait:30", SendFloodWait{30}},
        {K::exception, "flood_wait: 7 ", SendFloodWait{7}},
        {K::exception, "flood_wait:", SendFloodWait{1}},
        {K::exception, "flood_wait:abc", SendFloodWait{1}},
        {K::exception, "flood_wait:0", SendFloodWait{1}},
        {K::exception, "flood_wait:-5", SendFloodWait{1}},
        {K::exception, "flood_wait:12x", SendFloodWait{1}},
        {K::exception, "flood_wait:999999999999999999999999999", SendFloodWait{maxFloodWaitSeconds}},
        {K::exception, "flood_wait:90000", SendFloodWait{maxFloodWaitSeconds}},
        {K::exception, "flood_wait:86400", SendFloodWait{86400}},
        {K::exception, "Invalid replyTo", SendRefused{QStringLiteral("Invalid replyTo"), true}},
        {K::exception, "invalid replyTo", SendRefused{QStringLiteral("invalid replyTo"), false}},
        {K::exception, "message_too_long", SendRefused{QStringLiteral("message_too_long"), true}},
        {K::exception, "Failed to create message",
         SendRefused{QStringLiteral("Failed to create message"), true}},
        {K::exception, "quarantine:spam:120", SendRefused{QStringLiteral("quarantine:spam:120"), true}},
        {K::exception, "quarantine:spam:120s", SendRefused{QStringLiteral("quarantine:spam:120s"), false}},
        {K::exception, "quarantine:sp-am:120", SendRefused{QStringLiteral("quarantine:sp-am:120"), false}},
        {K::exception, "quarantine:spam:120\n", SendRefused{QStringLiteral("quarantine:spam:120\n"), false}},
        {K::exception, "muted:3600:by moderator",
         SendRefused{QStringLiteral("muted:3600:by moderator"), true}},
        {K::exception, "muted:0:", SendRefused{QStringLiteral("muted:0:"), true}},
        {K::exception, "muted:forever", SendRefused{QStringLiteral("muted:forever"), false}},
        {K::exception, "insert violates foreign key constraint \"reply\"",
         SendRefused{QStringLiteral("insert violates foreign key constraint \"reply\""), true}},
        {K::exception, "Rate limited", SendRefused{QStringLiteral("Rate limited"), false}},
    };
    for (const auto& c : cases) {
        const auto got = classifySendFailure(gatewayError(c.kind, QString::fromUtf8(c.message)));
        EXPECT_EQ(got, c.expected) << c.message << " gave " << toString(got).toStdString();
    }
}

TEST(SendFailure, OtherErrorsAreUnknownByTheirTypeName) {
    EXPECT_EQ(classifySendFailure(std::make_exception_ptr(std::bad_alloc())),
              SendFailure(SendUnknown{QStringLiteral("std::bad_alloc")}));
    EXPECT_EQ(classifySendFailure(std::make_exception_ptr(std::logic_error("outbox: state"))),
              SendFailure(SendUnknown{QStringLiteral("std::logic_error")}));
    EXPECT_EQ(classifySendFailure(std::make_exception_ptr(42)),
              SendFailure(SendUnknown{QStringLiteral("unknown error")}));
    // A record reader's type failure keeps its whole text.
    try {
        talemo::contracts::AuthUser::fromJson(talemo::Json::parse(R"({"id": 17})"));
        ADD_FAILURE() << "read";
    } catch (...) {
        const auto got = classifySendFailure(std::current_exception());
        ASSERT_TRUE(std::holds_alternative<SendUnknown>(got));
        EXPECT_TRUE(std::get<SendUnknown>(got).reason.contains(QStringLiteral("AuthUser.id")))
            << toString(got).toStdString();
    }
}

TEST(SendFailure, TextFormsAndEquality) {
    EXPECT_EQ(toString(SendNotEmitted{QStringLiteral("a")}), QStringLiteral("SendNotEmitted(a)"));
    EXPECT_EQ(toString(SendUnknown{QStringLiteral("b")}), QStringLiteral("SendUnknown(b)"));
    EXPECT_EQ(toString(SendFloodWait{30}), QStringLiteral("SendFloodWait(30)"));
    EXPECT_EQ(toString(SendRefused{QStringLiteral("c"), true}),
              QStringLiteral("SendRefused(c, definitive: true)"));
    EXPECT_NE(refusal("x"), SendFailure(SendRefused{QStringLiteral("x"), true}));
    EXPECT_NE(SendFailure(SendNotEmitted{QStringLiteral("x")}),
              SendFailure(SendUnknown{QStringLiteral("x")}));
    EXPECT_TRUE(isReplyTargetGone(QStringLiteral("... violates foreign key constraint ...")));
    EXPECT_FALSE(isReplyTargetGone(QStringLiteral("violates foreign key")));
}
