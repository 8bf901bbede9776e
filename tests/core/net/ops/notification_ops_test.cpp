// Notification, poke, support, report and platform notice operations against the development gateway:
// payloads key by key, results, the lenient readers, and the failures of required fields.
#include "core/net/ops/notification_ops.h"
#include "core/contracts/notification.gen.h"
#include "core/contracts/support.gen.h"
#include "core/net/ops/notification_results.gen.h"
#include "ops_test_support.h"

using namespace std::chrono_literals;
using namespace talemo::contracts;
using talemo::Json;
using namespace talemo::test;

namespace {

const Json kPrefs{{"dms", true}, {"mentions", false}, {"calls", true}, {"friendRequests", false}};
const Json kNote{{"id", "n1"}, {"type", "mention"}, {"userId", "u1"}, {"createdAt", "2024-01-01T00:00:00Z"}};
const Json kOddNote{
    {"id", "n2"}, {"type", "birthday"}, {"userId", "u1"}, {"createdAt", "2024-01-01T00:00:01Z"}};
const Json kBrokenNote{{"id", "n3"}, {"type", "reply"}, {"createdAt", "2024-01-01T00:00:02Z"}};
const Json kTicket{{"id", "t1"},
                   {"category", "technical"},
                   {"subject", "Crash"},
                   {"status", "open"},
                   {"createdAt", "2024-01-01T00:00:00Z"},
                   {"updatedAt", "2024-01-02T00:00:00Z"}};
const Json kTicketDetail = [] {
    Json t = kTicket;
    t["thread"] =
        Json::array({{{"id", "sm1"}, {"body", "It crashed"}, {"createdAt", "2024-01-01T00:00:00Z"}}});
    return t;
}();

}  // namespace

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> notificationCases() {
    return std::vector<OpCase>{
        {"notifications:prefs:get",
         [](const Areas& g) { return asJsonTask(g.notifications().getNotificationPrefs()); }, Json::object(),
         kPrefs, recordOf<NotificationPrefsPayload>(kPrefs)},
        {"notifications:prefs:set",
         [](const Areas& g) {
             return asJsonTask(
                 g.notifications().setNotificationPref(NotificationPrefKind::friendRequests, true));
         },
         {{"friendRequests", true}},
         kPrefs,
         recordOf<NotificationPrefsPayload>(kPrefs)},
        {"notifications:prefs:set",
         [](const Areas& g) {
             return asJsonTask(g.notifications().setNotificationPref(NotificationPrefKind::dms, false));
         },
         {{"dms", false}},
         kPrefs,
         recordOf<NotificationPrefsPayload>(kPrefs)},
        // The unread count is a whole number or 0, whatever the answer holds.
        {"notifications:unread-count",
         [](const Areas& g) { return asJsonTask(g.notifications().unreadCount()); },
         Json::object(),
         {{"count", 7}},
         7},
        {"notifications:unread-count",
         [](const Areas& g) { return asJsonTask(g.notifications().unreadCount()); },
         Json::object(),
         {{"count", 2.5}},
         0},
        {"notifications:unread-count",
         [](const Areas& g) { return asJsonTask(g.notifications().unreadCount()); },
         Json::object(),
         {{"count", "3"}},
         0},
        {"notifications:unread-count",
         [](const Areas& g) { return asJsonTask(g.notifications().unreadCount()); },
         Json::object(),
         {{"count", nullptr}},
         0},
        {"notifications:unread-count",
         [](const Areas& g) { return asJsonTask(g.notifications().unreadCount()); }, Json::object(),
         Json::array({3}), 0},
        // Unreadable entries are left out, the others kept in order; an answer that is not a list is empty.
        {"notifications:list",
         [](const Areas& g) { return asJsonTask(g.notifications().listNotifications()); },
         {{"limit", 50}, {"before", nullptr}},
         Json::array({kOddNote, kNote, 4, kBrokenNote}),
         recordsOf<NotificationPayload>(Json::array({kNote}))},
        {"notifications:list",
         [](const Areas& g) { return asJsonTask(g.notifications().listNotifications()); },
         {{"limit", 50}, {"before", nullptr}},
         {{"items", Json::array({kNote})}},
         Json::array()},
        {"notifications:mark-read",
         [](const Areas& g) {
             return asJsonTask(g.notifications().markNotificationsRead({"n1", "n2"}));
         },
         {{"ids", {"n1", "n2"}}},
         {{"ids", {"n1"}}},
         {"n1"}},
        {"notifications:mark-all-read",
         [](const Areas& g) { return asJsonTask(g.notifications().markAllNotificationsRead()); },
         Json::object(),
         {{"count", 3}},
         nullptr},
        {"poke:status",
         [](const Areas& g) { return asJsonTask(g.notifications().getPokeStatus()); },
         Json::object(),
         {{"limit", 5.0}, {"remaining", 2}},
         {{"limit", 5}, {"remaining", 2}}},
        {"poke:status",
         [](const Areas& g) { return asJsonTask(g.notifications().getPokeStatus()); },
         Json::object(),
         {{"limit", 10}, {"remaining", 3.9}},
         {{"limit", 10}, {"remaining", 3}}},
        {"poke:send",
         [](const Areas& g) { return asJsonTask(g.notifications().sendPoke("u2")); },
         {{"userId", "u2"}},
         {{"remaining", 1}},
         1},
    };
}

TEST_F(FakeOpsTest, NotificationAndPokeOperations) {
    runTable(connected(), notificationCases());
}

// The first rows over the real gateway.
TEST_F(OpsTest, NotificationOperationsReachTheBackend) {
    runTable(connected(), firstRows(notificationCases()));
}

TEST_F(FakeOpsTest, SupportReportAndNoticeOperations) {
    auto& c = connected();
    const std::vector<OpCase> cases{
        {"support:list", [](const Areas& g) { return asJsonTask(g.notifications().listSupportTickets()); },
         Json::object(), Json::array({kTicket}), recordsOf<SupportTicketPayload>(Json::array({kTicket}))},
        {"support:get",
         [](const Areas& g) { return asJsonTask(g.notifications().getSupportTicket("t1")); },
         {{"id", "t1"}},
         kTicketDetail,
         recordOf<SupportTicketDetailPayload>(kTicketDetail)},
        {"support:create",
         [](const Areas& g) {
             return asJsonTask(g.notifications().createSupportTicket("technical", "Crash", "It crashed"));
         },
         {{"category", "technical"}, {"subject", "Crash"}, {"body", "It crashed"}},
         kTicketDetail,
         recordOf<SupportTicketDetailPayload>(kTicketDetail)},
        {"support:create",
         [](const Areas& g) {
             return asJsonTask(
                 g.notifications().createSupportTicket("technical", "Crash", "It crashed", "log1"));
         },
         {{"category", "technical"}, {"subject", "Crash"}, {"body", "It crashed"}, {"logId", "log1"}},
         kTicketDetail,
         recordOf<SupportTicketDetailPayload>(kTicketDetail)},
        {"support:reply",
         [](const Areas& g) { return asJsonTask(g.notifications().replySupportTicket("t1", "Again")); },
         {{"id", "t1"}, {"body", "Again"}},
         kTicketDetail,
         recordOf<SupportTicketDetailPayload>(kTicketDetail)},
        {"support:reply",
         [](const Areas& g) { return asJsonTask(g.notifications().replySupportTicket("t1", "Log", "log2")); },
         {{"id", "t1"}, {"body", "Log"}, {"logId", "log2"}},
         kTicketDetail,
         recordOf<SupportTicketDetailPayload>(kTicketDetail)},
        // An empty comment is left out; "duplicate" counts only as the boolean true.
        {"report:create",
         [](const Areas& g) {
             return asJsonTask(
                 g.notifications().createReport("message", "spam", "m1", "c1", std::nullopt, ""));
         },
         {{"kind", "message"}, {"reason", "spam"}, {"messageId", "m1"}, {"conversationId", "c1"}},
         {{"id", "r1"}},
         {{"duplicate", false}, {"id", "r1"}}},
        {"report:create",
         [](const Areas& g) {
             return asJsonTask(
                 g.notifications().createReport("user", "abuse", std::nullopt, std::nullopt, "u2", "  "));
         },
         {{"kind", "user"}, {"reason", "abuse"}, {"userId", "u2"}, {"comment", "  "}},
         {{"id", "r2"}, {"duplicate", true}},
         {{"duplicate", true}, {"id", "r2"}}},
        {"report:create",
         [](const Areas& g) {
             return asJsonTask(g.notifications().reportWorkshopItem("w1", "malware", "Bad"));
         },
         {{"kind", "workshop_item"}, {"itemId", "w1"}, {"reason", "malware"}, {"comment", "Bad"}},
         {{"id", "r3"}, {"duplicate", "true"}},
         {{"duplicate", false}, {"id", "r3"}}},
        {"report:create",
         [](const Areas& g) { return asJsonTask(g.notifications().reportWorkshopItem("w1", "other")); },
         {{"kind", "workshop_item"}, {"itemId", "w1"}, {"reason", "other"}},
         {{"id", "r4"}},
         {{"duplicate", false}, {"id", "r4"}}},
        {"platform:notice:get", [](const Areas& g) { return asJsonTask(g.notifications().platformNotice()); },
         Json::object(), Json::object(), Json::object()},
        {"platform:notice:get",
         [](const Areas& g) { return asJsonTask(g.notifications().platformNotice()); },
         Json::object(),
         {{"id", "pn1"}, {"text", "Maintenance"}, {"levels", {1, 2}}},
         {{"id", "pn1"}, {"text", "Maintenance"}, {"levels", {1, 2}}}},
    };
    runTable(c, cases);
}

TEST_F(FakeOpsTest, NotificationAreaRequiredFieldsAndShapesFailWithReaderErrors) {
    auto& c = connected();
    const std::vector<FailureCase> cases{
        {"notifications:mark-read", Json::object(),
         [](const Areas& g) { return asJsonTask(g.notifications().markNotificationsRead({"n1"})); },
         "gateway: \"ids\" must be a list, got null"},
        {"poke:status",
         {{"limit", "5"}, {"remaining", 2}},
         [](const Areas& g) { return asJsonTask(g.notifications().getPokeStatus()); },
         "PokeStatus.limit: expected a number, got a text"},
        {"poke:status",
         {{"limit", 5}},
         [](const Areas& g) { return asJsonTask(g.notifications().getPokeStatus()); },
         "PokeStatus.remaining: expected a number, got nothing (missing or null)"},
        {"poke:send", Json::array(),
         [](const Areas& g) { return asJsonTask(g.notifications().sendPoke("u2")); },
         "gateway: expected a map, got array"},
        {"report:create",
         {{"id", 5}, {"duplicate", true}},
         [](const Areas& g) { return asJsonTask(g.notifications().reportWorkshopItem("w1", "x")); },
         "ReportResult.id: expected a text, got a number"},
        {"support:list",
         {{"tickets", Json::array()}},
         [](const Areas& g) { return asJsonTask(g.notifications().listSupportTickets()); },
         "gateway: expected a list, got object"},
        {"platform:notice:get", Json::array({{{"id", "pn1"}}}),
         [](const Areas& g) { return asJsonTask(g.notifications().platformNotice()); },
         "gateway: expected a map, got array"},
    };
    runFailures(c, cases);
    expectRefusal(c, "poke:send", "poke_limit",
                  [](const Areas& g) { return asJsonTask(g.notifications().sendPoke("u2")); });
}

TEST_F(FakeOpsTest, TheNotificationListWaitsLongerThanTheOtherNotificationCalls) {
    auto& c = connected();
    const std::vector<TimeoutCase> cases{
        {"notifications:list", 45s,
         [](const Areas& g) { return asJsonTask(g.notifications().listNotifications()); }},
        {"notifications:unread-count", 20s,
         [](const Areas& g) { return asJsonTask(g.notifications().unreadCount()); }},
    };
    runTimeouts(c, cases);
}
