// Support tickets, their threads, log and report references, and update notices.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/support.gen.h"
#include "core/json/codec.h"
#include "core/json/failures.h"
#include "record_checks.h"

using talemo::Json;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

namespace {

const char* const kTicket = R"({"id": "t", "category": "technical", "subject": "s", "status": "open",
                                "createdAt": "2024-01-01T00:00:00Z", "updatedAt": "2024-01-02T00:00:00Z"})";

}  // namespace

TEST(SupportTicketPayload, ReadsDefaultsAndFailsOnMissingTexts) {
    const auto ticket = SupportTicketPayload::fromJson(parseJson(kTicket));
    EXPECT_EQ(ticket.messages, 0);
    EXPECT_FALSE(ticket.unread);
    EXPECT_FALSE(ticket.fromSupport);
    EXPECT_FALSE(ticket.unreadCount.has_value());
    EXPECT_TRUE(ticket.toJson().at("unreadCount").is_null());

    Json twoMessages = parseJson(kTicket);
    twoMessages["messages"] = 2.0;
    twoMessages["closedAt"] = nullptr;
    const auto read = SupportTicketPayload::fromJson(twoMessages);
    EXPECT_EQ(read.messages, 2);
    EXPECT_FALSE(read.closedAt.has_value());

    for (const char* key : {"id", "category", "subject", "status", "createdAt", "updatedAt"}) {
        for (const Json& value : {Json(nullptr), Json(1)}) {
            SCOPED_TRACE(std::string(key) + " = " + value.dump());
            Json input = parseJson(kTicket);
            input[key] = value;
            EXPECT_THROW(SupportTicketPayload::fromJson(input), TypeFailure);
            EXPECT_THROW(SupportTicketDetailPayload::fromJson(input), TypeFailure);
        }
    }
    Json badPreview = parseJson(kTicket);
    badPreview["lastMessage"] = parseJson(R"({"fromStaff": "yes"})");
    EXPECT_THROW(SupportTicketPayload::fromJson(badPreview), TypeFailure);
}

TEST(SupportTicketDetailPayload, OneBadMessageFailsTheTicket) {
    const auto detail = SupportTicketDetailPayload::fromJson(parseJson(kTicket));
    EXPECT_TRUE(detail.thread.empty());
    EXPECT_EQ(detail.toJson().at("thread"), Json::array());

    Json threaded = parseJson(kTicket);
    threaded["thread"] =
        parseJson(R"([{"id": "1", "createdAt": "a"}, {"id": "2", "createdAt": "b", "fromStaff": true}])");
    const auto ordered = SupportTicketDetailPayload::fromJson(threaded);
    const SupportMessagePayload& first = ordered.thread.front();
    EXPECT_FALSE(first.fromStaff);
    EXPECT_FALSE(first.body.has_value());
    EXPECT_FALSE(first.bodyUnavailable.has_value());
    EXPECT_FALSE(first.log.has_value());
    const auto reversed = ordered.copyWith(
        {.thread = talemo::json::List<SupportMessagePayload>{ordered.thread[1], ordered.thread[0]}});
    EXPECT_NE(reversed, ordered);

    for (const char* bad :
         {R"([{"id": "1"}])", R"([null])", R"([{"id": "1", "createdAt": "a", "log": {}}])", "{}"}) {
        SCOPED_TRACE(bad);
        threaded["thread"] = parseJson(bad);
        EXPECT_THROW(SupportTicketDetailPayload::fromJson(threaded), TypeFailure);
    }
    EXPECT_THROW(talemo::json::fromJson<talemo::json::List<SupportTicketPayload>>(
                     Json::array({parseJson(kTicket), Json::object()}), "support:list"),
                 TypeFailure);
}

TEST(SupportLogRefPayload, DefaultsAndUpdateReason) {
    const auto log = SupportLogRefPayload::fromJson(parseJson(R"({"id": "l"})"));
    EXPECT_EQ(log.fileName, QString());
    EXPECT_EQ(log.sizeBytes, 0);
    EXPECT_FALSE(log.purged);
    EXPECT_TRUE(log.hasWords);

    for (const char* text : {R"({"ticketId": "t", "status": "open"})",
                             R"({"ticketId": "t", "status": "open", "reason": null})"}) {
        SCOPED_TRACE(text);
        const auto updated = SupportUpdatedPayload::fromJson(parseJson(text));
        EXPECT_EQ(updated.reason, QStringLiteral("status"));
        EXPECT_EQ(updated.toJson().at("reason"), "status");
    }
    EXPECT_EQ(SupportUpdatedPayload::fromJson(
                  parseJson(R"({"ticketId": "t", "status": "s", "reason": "staff_reply"})"))
                  .reason,
              QStringLiteral("staff_reply"));
}

TEST(SupportRecords, RoundTrip) {
    using talemo::test::expectRoundTrip;
    const char* const full = R"({"id": "t", "category": "other", "subject": "s", "status": "closed",
        "createdAt": "a", "updatedAt": "b", "firstReplyAt": "c", "closedAt": "d", "messages": 3, "unread": true,
        "fromSupport": true, "unreadCount": 2, "lastMessage": {"fromStaff": true, "text": "hi"},
        "report": {"createdAt": "r"},
        "thread": [{"id": "1", "fromStaff": true, "body": "b", "bodyUnavailable": "x", "createdAt": "c",
                    "log": {"id": "l", "fileName": "f.zip", "sizeBytes": 10, "purged": true, "hasWords": false}}]})";
    expectRoundTrip<SupportTicketPayload>({kTicket, full});
    expectRoundTrip<SupportTicketDetailPayload>({kTicket, full});
    expectRoundTrip<SupportLastMessagePayload>({"{}", R"({"fromStaff": true, "text": ""})"});
    expectRoundTrip<SupportReportRefPayload>({R"({"createdAt": "r"})"});
    expectRoundTrip<SupportMessagePayload>({R"({"id": "1", "createdAt": "c"})"});
    expectRoundTrip<SupportLogRefPayload>(
        {R"({"id": "l"})", R"({"id": "l", "fileName": "f", "sizeBytes": 1})"});
    expectRoundTrip<SupportUpdatedPayload>({R"({"ticketId": "t", "status": "s", "reason": "staff_reply"})"});
}
