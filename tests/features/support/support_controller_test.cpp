// The support tickets on the fake gateway: the list after each bootstrap (never for a guest), merges of an
// opened, created or answered ticket, the pushed changes, and the newest of overlapping reloads.
#include "features/support/support_controller.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/native_toasts.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/notifications/native_notifier.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"
#include "support_records.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::support;
using talemo::Json;

namespace {

class OfflineGateway : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override { return {}; }
};

Json ticket(const char* id, Json extra = Json::object()) {
    return test::supportTicketJson(id, std::move(extra));
}

class SupportControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake->setConnected(true);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<OfflineGateway>(); }),
        });
    }
    void TearDown() override {
        subscriptions.clear();
        container->dispose();
    }
    void signIn(bool guest = false) {
        accounts::AuthUser user{QStringLiteral("me")};
        user.guestAccount = guest;
        container->read(accounts::authControllerProvider.notifier()).setState({.user = user});
        subscriptions.push_back(container->listen(supportControllerProvider, [](auto*, auto&) {}));
    }
    SupportController& controller() { return container->read(supportControllerProvider.notifier()); }
    SupportState now() { return container->read(supportControllerProvider); }
    QStringList ids() {
        QStringList out;
        for (const auto& t : now().tickets) out << t.id;
        return out;
    }
    void connect() {
        container->read(net::gatewayConnectionProvider.notifier())
            .setState({.connected = true, .wanted = true, .ready = true, .features = {}});
        ASSERT_TRUE(test::spinUntil([&] {
            state::drainMicrotasks();
            return container->read(bootstrap::bootstrapControllerProvider).phase ==
                   bootstrap::BootstrapPhase::fallback;
        }));
        settle();
    }
    void settle() {
        test::spinUntil([&] {
            state::drainMicrotasks();
            return fake->pending() == 0;
        });
        state::drainMicrotasks();
    }

    test::LogCapture log;
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subscriptions;
};

}  // namespace

TEST_F(SupportControllerTest, AnOrdinaryUserListsHisTicketsAfterTheBootstrapAndAGuestNever) {
    fake->reply(
        QStringLiteral("support:list"),
        Json::array({ticket("3", {{"unread", true}}), ticket("2", {{"unreadCount", 2}}), ticket("1")}));
    signIn();
    EXPECT_FALSE(now().loaded);
    connect();
    EXPECT_EQ(ids(), (QStringList{"3", "2", "1"}));
    EXPECT_TRUE(now().loaded);
    EXPECT_EQ(now().unreadCount(), 3);
}

TEST_F(SupportControllerTest, AGuestAccountNeverAsksForTickets) {
    fake->reply(QStringLiteral("support:list"), Json::array({ticket("1")}));
    signIn(true);
    connect();
    EXPECT_TRUE(fake->payloads(QStringLiteral("support:list")).empty());
    EXPECT_FALSE(now().loaded);
}

TEST_F(SupportControllerTest, OpeningKeepsTheTicketsPlaceAndCreatingPutsTheNewOneFirst) {
    fake->reply(QStringLiteral("support:list"),
                Json::array({ticket("3"), ticket("2"), ticket("1", {{"unreadCount", 3}})}));
    signIn();
    connect();
    ASSERT_EQ(now().unreadCount(), 3);
    fake->reply(QStringLiteral("support:get"),
                ticket("1", {{"unreadCount", 3},
                             {"thread", Json::array({{{"id", "m1"},
                                                      {"fromStaff", true},
                                                      {"body", "  we\n\nlooked   at it  "},
                                                      {"createdAt", "2026-12-01T10:00:00.000Z"}}})}}));
    const auto opened = test::runTask(controller().open(QStringLiteral("1")));
    EXPECT_EQ(opened.id, QStringLiteral("1"));
    EXPECT_EQ(ids(), (QStringList{"3", "2", "1"}));
    EXPECT_EQ(now().unreadCount(), 0);
    ASSERT_TRUE(now().tickets[2].lastMessage && now().tickets[2].lastMessage->text);
    EXPECT_EQ(*now().tickets[2].lastMessage->text, QStringLiteral("we looked at it"));

    fake->reply(QStringLiteral("support:create"), ticket("9"));
    test::runTask(controller().create(QStringLiteral("technical"), QStringLiteral("S"), QStringLiteral("B"),
                                      QStringLiteral("log-7")));
    EXPECT_EQ(ids(), (QStringList{"9", "3", "2", "1"}));
    EXPECT_EQ(fake->payloads(QStringLiteral("support:create")).back(),
              (Json{{"category", "technical"}, {"subject", "S"}, {"body", "B"}, {"logId", "log-7"}}));
}

TEST_F(SupportControllerTest, AReplyWithALogSendsItsIdAndARefusalLeavesTheListAsItWas) {
    fake->reply(QStringLiteral("support:list"), Json::array({ticket("2"), ticket("1")}));
    signIn();
    connect();
    fake->reply(QStringLiteral("support:reply"), ticket("1", {{"messages", 4}}));
    test::runTask(controller().reply(QStringLiteral("1"), QString(), QStringLiteral("log-1")));
    EXPECT_EQ(fake->payloads(QStringLiteral("support:reply")).back(),
              (Json{{"id", "1"}, {"body", ""}, {"logId", "log-1"}}));
    EXPECT_EQ(ids(), (QStringList{"2", "1"}));
    EXPECT_EQ(now().tickets[1].messages, 4);

    fake->refuse(QStringLiteral("support:reply"), QStringLiteral("Ticket is closed"));
    const auto before = now();
    try {
        test::runTask(controller().reply(QStringLiteral("2"), QString(), QStringLiteral("log-2")));
        ADD_FAILURE() << "the refusal did not reach the caller";
    } catch (const std::exception& e) {
        EXPECT_EQ(supportErrorKey(QString::fromUtf8(e.what())), QStringLiteral("support.error.closed"));
    }
    EXPECT_EQ(now(), before);
}

TEST_F(SupportControllerTest, EachPushedChangeCountsAndReloadsTheList) {
    fake->reply(QStringLiteral("support:list"), Json::array({ticket("1")}));
    signIn();
    connect();
    fake->reply(QStringLiteral("support:list"), Json::array({ticket("2"), ticket("1")}), {.times = 0});
    fake->push(QStringLiteral("support:updated"), Json{{"ticketId", "2"}, {"status", "open"}});
    fake->push(QStringLiteral("support:updated"), Json::array({1}));
    fake->push(QStringLiteral("support:updated"),
               Json{{"ticketId", "2"}, {"status", "open"}, {"reason", "staff_reply"}});
    settle();
    EXPECT_EQ(now().updateSeq, 2);
    ASSERT_TRUE(now().lastUpdate);
    EXPECT_EQ(now().lastUpdate->reason, QStringLiteral("staff_reply"));
    EXPECT_EQ(ids(), (QStringList{"2", "1"}));
}

TEST_F(SupportControllerTest, OnlyTheNewestOfOverlappingReloadsIsApplied) {
    fake->reply(QStringLiteral("support:list"), Json::array({ticket("1")}));
    signIn();
    connect();
    // The first reload's answer comes after the second's.
    fake->reply(QStringLiteral("support:list"), Json::array({ticket("old")}), {.delay = 500ms});
    fake->reply(QStringLiteral("support:list"), Json::array({ticket("new"), ticket("1")}));
    auto first = controller().refresh();
    auto second = controller().refresh();
    EXPECT_TRUE(test::runTask(std::move(second)));
    EXPECT_EQ(ids(), (QStringList{"new", "1"}));
    clock.advance(1s);
    EXPECT_TRUE(test::runTask(std::move(first)));
    EXPECT_EQ(ids(), (QStringList{"new", "1"}));
}

// The staff's reply raises a toast once the refresh it started has come back, named by the fresh list; a
// click asks the shell to open the support screen, and after the container is gone it does nothing.
TEST_F(SupportControllerTest, AStaffReplyToastWaitsForItsRefreshAndItsClickOpensSupport) {
    std::vector<platform::NativeToast> shown;
    std::vector<QString> dismissed;
    auto notifier = std::make_shared<const notifications::NativeNotifier>(
        [] { return true; }, [] { return QStringLiteral("Open"); },
        notifications::NativeNotifier::Service{
            .show = [&](platform::NativeToast t) { shown.push_back(std::move(t)); },
            .dismiss = [&](const QString& id, const std::optional<QString>&) { dismissed.push_back(id); },
            .dismissGroup = [](const QString&) {}});
    container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        net::gatewayPortProvider.overrideWithValue(fake),
        state::clockProvider.overrideWithValue(&clock),
        net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<OfflineGateway>(); }),
        notifications::nativeNotifierServiceProvider.overrideWithValue(notifier),
        i18n::i18nDataProvider.overrideWithValue(
            std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
    });
    fake->reply(QStringLiteral("support:list"), Json::array({ticket("1")}));
    signIn();
    connect();
    fake->reply(QStringLiteral("support:list"), Json::array({ticket("1", {{"subject", "Fresh subject"}})}),
                {.delay = 300ms});
    fake->push(QStringLiteral("support:updated"),
               Json{{"ticketId", "1"}, {"status", "open"}, {"reason", "staff_reply"}});
    state::drainMicrotasks();
    EXPECT_TRUE(shown.empty()) << "the toast waits for the refresh";
    clock.advance(400ms);
    settle();
    ASSERT_EQ(shown.size(), 1u) << log.matching("support").join("\n").toStdString();
    EXPECT_EQ(shown[0].id, "support-1");
    EXPECT_EQ(shown[0].group, std::optional<QString>("me"));
    EXPECT_EQ(shown[0].body, "Fresh subject");
    const int before = now().openRequestSeq;
    shown[0].onClick();
    EXPECT_EQ(now().openRequestSeq, before + 1);
    // Opening the ticket clears its toast.
    fake->reply(QStringLiteral("support:get"), ticket("1"));
    test::runTask(controller().open(QStringLiteral("1")));
    EXPECT_EQ(dismissed, std::vector<QString>{"support-1"});
    // Answering it from elsewhere, or a new ticket, clears its toast too.
    fake->reply(QStringLiteral("support:reply"), ticket("1", {{"messages", 4}}));
    test::runTask(controller().reply(QStringLiteral("1"), QStringLiteral("Thanks"), std::nullopt));
    fake->reply(QStringLiteral("support:create"), ticket("7"));
    test::runTask(controller().create(QStringLiteral("technical"), QStringLiteral("S"), QStringLiteral("B"),
                                      std::nullopt));
    EXPECT_EQ(dismissed, (std::vector<QString>{"support-1", "support-1", "support-7"}));
    // The toast table outlives the container: a late click does nothing.
    subscriptions.clear();
    container->dispose();
    shown[0].onClick();
    container = std::make_unique<state::ProviderContainer>();
}

TEST(SupportWords, PreviewsAndErrorKeys) {
    EXPECT_EQ(supportPreviewOf(QStringLiteral(" a\u00a0\u2003 b\n\tc ")), QStringLiteral("a b c"));
    QString emoji;
    for (int i = 0; i < 141; ++i) emoji += QStringLiteral("😀");
    EXPECT_EQ(supportPreviewOf(emoji).size(), 280);
    EXPECT_EQ(supportErrorKey(QStringLiteral("GatewayException: Support limit reached; Ticket not found")),
              QStringLiteral("support.error.limit"));
    EXPECT_EQ(supportErrorKey(QStringLiteral("x Ticket not found y")),
              QStringLiteral("support.error.notFound"));
    EXPECT_EQ(supportErrorKey(QStringLiteral("boom")), QStringLiteral("support.error.failed"));
}
