// Workshop and webhook operations against the development gateway: payloads key by key, results, the
// review answers, webhook targets, addresses kept out of logs and text forms, and time-outs.
#include "core/net/ops/workshop_ops.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/contracts/webhook.gen.h"
#include "core/contracts/workshop.gen.h"
#include "core/contracts/workshop_reviews.gen.h"
#include "core/net/ops/webhook_ops.h"
#include "ops_test_support.h"

using namespace std::chrono_literals;
using namespace talemo::contracts;
using talemo::Json;
using talemo::net::WebhookOps;
using talemo::net::WebhookTarget;
using talemo::net::WorkshopPublishSource;
using namespace talemo::test;

namespace {

const Json kCard{{"id", "w1"},  {"kind", "set"}, {"name", "Restarts"},
                 {"rating", 4}, {"ratings", 7},  {"scenarios", 2}};
const Json kReview{
    {"user", {{"id", "u1"}, {"name", "Ann"}}}, {"rating", 5}, {"text", "Great"}, {"updatedAt", "2024-02-01"}};
const Json kHook{{"id", "h1"}, {"name", "Deploy"}, {"controlId", "ch1"}, {"timeoutSec", 12.9}};
const std::string kSecretUrl = "https://hooks.test/h1/s3cr3t-t0ken";

Json itemPage() {
    Json page = kCard;
    page["versions"] = Json::array({{{"id", "v1"}, {"version", "1.0"}}, {{"id", "v2"}, {"version", "1.1"}}});
    page["current"] = {{"id", "v2"},
                       {"version", "1.1"},
                       {"whatItDoes", {{"connections", {"rcon"}}, {"webhooks", 1}}},
                       {"payload", {{"slots", Json::array({{{"key", "rcon"}, {"name", "Server"}}})}}}};
    page["reviews"] = Json::array({kReview});
    page["reviewsNext"] = "r2";
    return page;
}

WorkshopPublishMeta meta() {
    return WorkshopPublishMeta{.name = "Restarts",
                               .description = "Nightly",
                               .games = {},
                               .purposes = {"restarts"},
                               .version = "1.1",
                               .changelog = "Quieter"};
}

}  // namespace

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> workshopCases() {
    const Json list{{"items", Json::array({kCard, "x"})}, {"next", "c2"}, {"games", {"rust", 7}}};
    const Json diff{
        {"from", {{"id", "v1"}}},
        {"to", {{"id", "v2"}, {"version", "1.1"}}},
        {"added", {{"commands", Json::array({{{"kind", "rcon"}, {"text", "restart"}}})}}},
        {"settings", Json::array({{{"scenario", "main"}, {"name", "interval"}, {"default", 30}}})}};
    const Json install{
        {"scenarios",
         Json::array({{{"channelId", "ch1"}, {"key", 5}, {"name", "Restart"}, {"scenarioId", "sc9"}}})},
        {"webhooks", 1}};
    const Json updated{{"saved", true}, {"issues", Json::array()}};
    const Json published{{"published", true}, {"item", kCard}};
    const Json reviews{{"reviews", Json::array({kReview})}, {"next", "r3"}};
    const Json reviewSet{{"rating", 4}, {"ratings", 7.9}, {"review", kReview}};
    const WorkshopQuery chosen{.q = "  restart ",
                               .connections = {},
                               .games = {"rust"},
                               .purposes = {},
                               .kind = "set",
                               .sort = "new",
                               .forChannelId = "ch1",
                               .mine = true};
    const Json slots{{"rcon", "conn1"}};
    const Json settings{{"main", {{"interval", 30}}}};
    return std::vector<OpCase>{
        {"workshop:list",
         [](const Areas& g) {
             return asJsonTask(g.workshop().listWorkshop(WorkshopQuery{}, std::nullopt, 20));
         },
         {{"sort", "popular"}, {"limit", 20}},
         list,
         textOf<WorkshopList>(list)},
        {"workshop:list",
         [chosen](const Areas& g) { return asJsonTask(g.workshop().listWorkshop(chosen, "c2", 40)); },
         {{"q", "restart"},
          {"games", {"rust"}},
          {"kind", "set"},
          {"sort", "new"},
          {"forChannelId", "ch1"},
          {"mine", true},
          {"cursor", "c2"},
          {"limit", 40}},
         Json::object(),
         textOf<WorkshopList>(Json::object())},
        {"workshop:get",
         [](const Areas& g) { return asJsonTask(g.workshop().getWorkshopItem("w1")); },
         {{"itemId", "w1"}},
         itemPage(),
         textOf<WorkshopItemPage>(itemPage())},
        {"workshop:diff",
         [](const Areas& g) { return asJsonTask(g.workshop().workshopDiff("ch1", "sc9")); },
         {{"channelId", "ch1"}, {"scenarioId", "sc9"}},
         diff,
         textOf<WorkshopDiff>(diff)},
        {"workshop:diff",
         [](const Areas& g) { return asJsonTask(g.workshop().workshopDiff("ch1", "sc9", "v2")); },
         {{"channelId", "ch1"}, {"scenarioId", "sc9"}, {"versionId", "v2"}},
         Json::object(),
         textOf<WorkshopDiff>(Json::object())},
        {"workshop:install",
         [slots, settings](const Areas& g) {
             return asJsonTask(g.workshop().installWorkshop("w1", "v2", slots, settings));
         },
         {{"itemId", "w1"}, {"versionId", "v2"}, {"slots", slots}, {"settings", settings}},
         install,
         textOf<WorkshopInstallResult>(install)},
        {"workshop:keep",
         [](const Areas& g) { return asJsonTask(g.workshop().workshopKeep("ch1", "sc9", "v2")); },
         {{"channelId", "ch1"}, {"scenarioId", "sc9"}, {"versionId", "v2"}},
         {{"kept", true}},
         {{"kept", true}}},
        {"workshop:update",
         [](const Areas& g) {
             return asJsonTask(g.workshop().workshopUpdate("ch1", "sc9", "v2", Json::object()));
         },
         {{"channelId", "ch1"}, {"scenarioId", "sc9"}, {"versionId", "v2"}, {"settings", Json::object()}},
         updated,
         textOf<ControlScenarioSaveResult>(updated)},
        // A first publication; a new version puts the item's id between the sources and the data.
        {"workshop:publish",
         [](const Areas& g) {
             return asJsonTask(
                 g.workshop().publishWorkshop({{"ch1", {"sc1", "sc2"}}, {"ch2", {}}}, std::nullopt, meta()));
         },
         {{"sources", Json::array({{{"channelId", "ch1"}, {"scenarioIds", {"sc1", "sc2"}}},
                                   {{"channelId", "ch2"}, {"scenarioIds", Json::array()}}})},
          {"meta", meta().toJson()}},
         published,
         textOf<WorkshopPublishResult>(published)},
        {"workshop:publish",
         [](const Areas& g) {
             return asJsonTask(g.workshop().publishWorkshop({{"ch1", {"sc1"}}}, "w1", meta()));
         },
         {{"sources", Json::array({{{"channelId", "ch1"}, {"scenarioIds", Json::array({"sc1"})}}})},
          {"itemId", "w1"},
          {"meta", meta().toJson()}},
         {{"published", "true"}},
         textOf<WorkshopPublishResult>({{"published", "true"}})},
        {"workshop:visibility",
         [](const Areas& g) { return asJsonTask(g.workshop().setWorkshopVisibility("w1", false)); },
         {{"itemId", "w1"}, {"published", false}},
         {{"item", kCard}},
         textOf<WorkshopItemCard>(kCard)},
        {"workshop:reviews",
         [](const Areas& g) { return asJsonTask(g.workshop().workshopReviews("w1")); },
         {{"itemId", "w1"}},
         reviews,
         textOf<WorkshopReviewPage>(reviews)},
        {"workshop:reviews",
         [](const Areas& g) { return asJsonTask(g.workshop().workshopReviews("w1", "r3")); },
         {{"itemId", "w1"}, {"cursor", "r3"}},
         {{"reviews", nullptr}},
         textOf<WorkshopReviewPage>(Json::object())},
        {"workshop:review:set",
         [](const Areas& g) { return asJsonTask(g.workshop().setWorkshopReview("w1", 4, "Nice")); },
         {{"itemId", "w1"}, {"rating", 4}, {"text", "Nice"}},
         reviewSet,
         textOf<WorkshopReviewResult>(reviewSet)},
        {"workshop:review:delete",
         [](const Areas& g) { return asJsonTask(g.workshop().deleteWorkshopReview("w1")); },
         {{"itemId", "w1"}},
         {{"rating", 3.5}, {"ratings", 6}},
         textOf<WorkshopRatingResult>({{"rating", 3.5}, {"ratings", 6}})},
    };
}

TEST_F(FakeOpsTest, WorkshopOperations) {
    runTable(connected(), workshopCases());
}

// The first rows over the real gateway.
TEST_F(OpsTest, WorkshopOperationsReachTheBackend) {
    runTable(connected(), firstRows(workshopCases()));
}

TEST_F(FakeOpsTest, ReviewAnswersReadRatingsAsNumbersAndFailOnOtherKinds) {
    auto& c = connected();
    script("workshop:review:set", {{"rating", 4}, {"ratings", 7.9}, {"review", kReview}});
    const WorkshopReviewResult set = runTask(c.workshop().setWorkshopReview("w1", 5, ""));
    EXPECT_EQ(set.rating, 4.0);
    EXPECT_EQ(set.ratings, 7);
    EXPECT_EQ(set.review.user.name, "Ann");

    script("workshop:review:set", {{"review", kReview}});
    const WorkshopReviewResult bare = runTask(c.workshop().setWorkshopReview("w1", 5, ""));
    EXPECT_FALSE(bare.rating.has_value());
    EXPECT_EQ(bare.ratings, 0);

    script("workshop:review:delete", {{"rating", nullptr}, {"ratings", 2}});
    const WorkshopRatingResult left = runTask(c.workshop().deleteWorkshopReview("w1"));
    EXPECT_FALSE(left.rating.has_value());
    EXPECT_EQ(left.ratings, 2);

    script("workshop:reviews", {{"reviews", nullptr}, {"next", nullptr}});
    const WorkshopReviewPage page = runTask(c.workshop().workshopReviews("w1"));
    EXPECT_TRUE(page.reviews.empty());
    EXPECT_FALSE(page.next.has_value());

    const auto reviewsOf = [](const Areas& g) { return asJsonTask(g.workshop().workshopReviews("w1")); };
    const auto setReview = [](const Areas& g) {
        return asJsonTask(g.workshop().setWorkshopReview("w1", 5, ""));
    };
    const auto deleteReview = [](const Areas& g) {
        return asJsonTask(g.workshop().deleteWorkshopReview("w1"));
    };
    const std::vector<ReaderErrorCase> cases{
        {"workshop:reviews", {{"next", 2}}, reviewsOf},
        {"workshop:reviews", {{"reviews", Json::array({kReview, 3})}}, reviewsOf},
        {"workshop:review:set", {{"rating", "4"}, {"review", kReview}}, setReview},
        {"workshop:review:set", {{"ratings", true}, {"review", kReview}}, setReview},
        {"workshop:review:set", {{"rating", 4}}, setReview},
        {"workshop:review:set", {{"review", "mine"}}, setReview},
        {"workshop:review:delete", {{"ratings", "6"}}, deleteReview},
        {"workshop:visibility",
         {{"item", nullptr}},
         [](const Areas& g) { return asJsonTask(g.workshop().setWorkshopVisibility("w1", true)); }},
        {"workshop:list",
         {{"next", 1}},
         [](const Areas& g) { return asJsonTask(g.workshop().listWorkshop(WorkshopQuery{})); }},
    };
    runReaderErrors(c, cases);
}

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> webhookCases() {
    const Json list{{"webhooks", Json::array({kHook})},
                    {"usage", {{"hour", 2}, {"limit", 100}}},
                    {"base", "https://hooks.test/"}};
    const Json withLink{{"webhook", kHook}, {"url", kSecretUrl}};
    const Json tested{{"status", 502}, {"body", {{"error", "bad"}}}};
    const Json body{{"text", "hello"}, {"n", 1}};
    return std::vector<OpCase>{
        {"webhooks:list",
         [](const Areas& g) {
             return asJsonTask(g.webhooks().listWebhooks(WebhookOps::targetOf("control:ch1")));
         },
         {{"controlId", "ch1"}},
         list,
         recordOf<WebhookListPayload>(list)},
        {"webhooks:list",
         [](const Areas& g) {
             return asJsonTask(g.webhooks().listWebhooks({.controlId = std::nullopt, .channelId = "c7"}));
         },
         {{"channelId", "c7"}},
         Json::object(),
         recordOf<WebhookListPayload>(Json::object())},
        {"webhook:create",
         [](const Areas& g) {
             return asJsonTask(
                 g.webhooks().createWebhook({.controlId = "ch1", .channelId = std::nullopt}, "Deploy"));
         },
         {{"controlId", "ch1"}, {"name", "Deploy"}},
         withLink,
         recordOf<WebhookWithLink>(withLink)},
        {"webhook:create",
         [](const Areas& g) {
             return asJsonTask(g.webhooks().createWebhook(WebhookOps::targetOf("channel:c7"), "Feed"));
         },
         {{"channelId", "c7"}, {"name", "Feed"}},
         withLink,
         recordOf<WebhookWithLink>(withLink)},
        {"webhook:update",
         [](const Areas& g) { return asJsonTask(g.webhooks().renameWebhook("h1", "Ship")); },
         {{"id", "h1"}, {"name", "Ship"}},
         {{"webhook", kHook}},
         recordOf<WebhookPayload>(kHook)},
        {"webhook:reset",
         [](const Areas& g) { return asJsonTask(g.webhooks().resetWebhook("h1")); },
         {{"id", "h1"}},
         withLink,
         recordOf<WebhookWithLink>(withLink)},
        {"webhook:link",
         [](const Areas& g) { return asJsonTask(g.webhooks().webhookLink("h1")); },
         {{"id", "h1"}},
         {{"url", kSecretUrl}},
         kSecretUrl},
        {"webhook:test",
         [body](const Areas& g) { return asJsonTask(g.webhooks().testWebhook("h1", body)); },
         {{"id", "h1"}, {"body", body}},
         tested,
         recordOf<WebhookTestResult>(tested)},
        {"webhook:test",
         [](const Areas& g) { return asJsonTask(g.webhooks().testWebhook("h1", "ping")); },
         {{"id", "h1"}, {"body", "ping"}},
         {{"status", 204.0}},
         recordOf<WebhookTestResult>({{"status", 204}})},
        {"webhook:delete",
         [](const Areas& g) { return asJsonTask(g.webhooks().deleteWebhook("h1")); },
         {{"id", "h1"}},
         nullptr,
         nullptr},
    };
}

TEST_F(FakeOpsTest, WebhookOperations) {
    auto& c = connected();
    runTable(c, webhookCases());

    const auto link = [](const Areas& g) { return asJsonTask(g.webhooks().webhookLink("h1")); };
    const std::vector<FailureCase> failures{
        {"webhook:link", {{"url", 5}}, link, "gateway: \"url\" must be a text, got number"},
        {"webhook:link", Json::object(), link, "gateway: \"url\" must be a text, got null"},
        {"webhook:update", kHook,
         [](const Areas& g) { return asJsonTask(g.webhooks().renameWebhook("h1", "x")); },
         "gateway: expected a map, got null"},
    };
    runFailures(c, failures);
}

// The first rows over the real gateway.
TEST_F(OpsTest, WebhookOperationsReachTheBackend) {
    runTable(connected(), firstRows(webhookCases()));
}

TEST_F(FakeOpsTest, WebhookTargetsNameAControlOrAChannel) {
    const auto target = [](const char* text) { return WebhookOps::targetOf(QString::fromUtf8(text)); };
    EXPECT_EQ(target("control:ch1"), (WebhookTarget{.controlId = "ch1", .channelId = std::nullopt}));
    EXPECT_EQ(target("control:a:b"), (WebhookTarget{.controlId = "a:b", .channelId = std::nullopt}));
    EXPECT_EQ(target("channel:c7"), (WebhookTarget{.controlId = std::nullopt, .channelId = "c7"}));
    EXPECT_EQ(target("server:s1:c7"), (WebhookTarget{.controlId = std::nullopt, .channelId = "s1:c7"}));
    EXPECT_EQ(target("c7"), (WebhookTarget{.controlId = std::nullopt, .channelId = ""}));
}

TEST_F(FakeOpsTest, WebhookAddressesStayOutOfLogsAndTextForms) {
    auto& c = connected();
    script("webhook:reset", {{"webhook", kHook}, {"url", kSecretUrl}});
    const WebhookWithLink reset = runTask(c.webhooks().resetWebhook("h1"));
    EXPECT_EQ(reset.url.toStdString(), kSecretUrl);
    EXPECT_FALSE(reset.toString().contains(QStringLiteral("s3cr3t")));

    // An address that arrives after its call timed out is dropped without being written anywhere.
    gateway().reply("webhook:link", {{"url", kSecretUrl}}, {.delay = 20300ms});
    auto out = startTask(c.webhooks().webhookLink("h1"));
    clock.advance(20s);
    ASSERT_TRUE(spinUntil([&] { return out->done; }));
    EXPECT_EQ(gatewayFailure(out), "GatewayAckLost: Gateway timeout: webhook:link");
    clock.advance(300ms);
    EXPECT_TRUE(log.has(QStringLiteral("socket late ack dropped: webhook:link")));
    EXPECT_TRUE(log.matching(QStringLiteral("s3cr3t")).isEmpty());
}

TEST_F(FakeOpsTest, AWebhookTestTimesOutAfterFifteenSeconds) {
    auto& c = connected();
    runTimeouts(c, {{"webhook:test", 15s, [](const Areas& g) {
                         return asJsonTask(g.webhooks().testWebhook("h1", Json::object()));
                     }}});
}
