// The workshop's install toast and updates bar on the fake gateway and the manual clock, and the modal's
// hold-open switch: the toast's countdown with its hover pause, one toast per window, a status toast taking
// its place, switching on from it; the bar's hidden states and its one reload after a burst of item updates;
// Escape, the barrier and the close button ignored while a modal is held open.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEnterEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/spawn.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/workshop/screens/workshop_install_dialog.h"
#include "features/control/workshop/screens/workshop_installed.h"
#include "features/control/workshop/screens/workshop_publish_dialog.h"
#include "features/control/workshop/screens/workshop_updates.h"
#include "features/control/workshop/workshop_controller.h"
#include "features/servers/server_channels.h"
#include "features/servers/servers_controller.h"
#include "manual_clock.h"
#include "review_support.h"
#include "run_task.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/check_row.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using talemo::Json;

namespace {

class Served : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true,
                .wanted = true,
                .ready = true,
                .features = {"controlWorkshop", "control", "controlScenarios"}};
    }
};

Json installed(std::initializer_list<std::pair<const char*, const char*>> scenarios) {
    Json list = Json::array();
    for (const auto& [channel, id] : scenarios)
        list.push_back(
            {{"channelId", channel}, {"key", id}, {"scenarioId", id}, {"name", std::string("S ") + id}});
    return Json{{"scenarios", list}};
}

Json scenario(const char* id, const char* item, bool update) {
    Json j{{"id", id}, {"name", id}, {"savedAt", "2026-01-01T00:00:00Z"}};
    if (item) {
        j["source"] = {{"itemId", item}, {"itemName", std::string("Item ") + item}, {"version", "1.0"}};
        if (update) j["source"]["update"] = {{"id", std::string(item) + "-2"}, {"version", "1.1"}};
    }
    return j;
}

// Signed in as anna.
class SignedIn final : public accounts::AuthController {
public:
    accounts::AuthState build() override {
        accounts::AuthState s;
        s.user = accounts::AuthUser::fromJson(
            Json{{"id", "u1"}, {"username", "anna"}, {"displayName", "Anna"}, {"email", "a@x.test"}});
        s.resolved = true;
        return s;
    }
};

// The open server "s1".
class OpenServer : public servers::ServersController {
public:
    servers::ServersState build() override {
        servers::ServersState s;
        auto open = std::make_shared<servers::OpenServer>();
        open->id = QStringLiteral("s1");
        s.openServer = open;
        return s;
    }
};

Json channel(const char* id, const char* name, const char* type) {
    return Json{{"id", id}, {"name", name}, {"type", type}, {"isPrivate", false}, {"position", 0}};
}

Json controlOf(const char* id, const char* level, Json connections) {
    return Json{{"channelId", id}, {"serverId", "s1"}, {"level", level}, {"connections", connections}};
}

// A package page: its slots and settings.
std::shared_ptr<const contracts::WorkshopItemPage> packageOf(Json slots, Json settings = Json::array()) {
    Json scenarios = Json::array();
    for (const auto& slot : slots)
        scenarios.push_back({{"key", slot.at("key")}, {"slot", slot.at("key")}, {"name", "S"}});
    Json p{{"id", "w1"},
           {"name", "Pack"},
           {"current",
            {{"id", "w1-v1"},
             {"version", "1.0"},
             {"whatItDoes", {{"settings", settings}}},
             {"payload", {{"slots", slots}, {"scenarios", scenarios}}}}}};
    return std::make_shared<const contracts::WorkshopItemPage>(contracts::WorkshopItemPage::fromJson(p));
}

class WorkshopDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake->setConnected(true);
        fake->setFeatures({"controlWorkshop", "control", "controlScenarios"});
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Served>(); }),
            i18n::translatorProvider.overrideWithValue(translator),
            servers::serversControllerProvider.overrideWith([] { return std::make_shared<OpenServer>(); }),
            accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedIn>(); }),
        });
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(1100, 800);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        container.reset();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }
    void pass(std::chrono::milliseconds total) {
        for (auto t = 0ms; t < total; t += 100ms) {
            clock.advance(100ms);
            settle();
        }
    }
    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }
    bool shown(const QString& key) const {
        QWidget* w = find(key);
        return w && w->isVisibleTo(window.get());
    }
    void tap(QWidget* w) {
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // The open server "s1" with these channels.
    void openServer(Json channels) {
        container->read(servers::serverChannelsProvider.notifier())
            .start(contracts::ServerDetailPayload::fromJson(Json{{"id", "s1"},
                                                                 {"name", "S"},
                                                                 {"ownerId", "u1"},
                                                                 {"members", Json::array()},
                                                                 {"roles", Json::array()},
                                                                 {"channels", std::move(channels)}}));
    }
    WorkshopInstalledToast* toast() const {
        for (QWidget* w : window->findChildren<QWidget*>("control-workshop-installed-toast"))
            if (auto* t = dynamic_cast<WorkshopInstalledToast*>(w); t && t->isVisible()) return t;
        return nullptr;
    }

    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    i18n::Translator translator;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
};

}  // namespace

TEST_F(WorkshopDialogsTest, TheToastCountsDownPausesOnHoverAndLeavesOnePerWindow) {
    showWorkshopInstalledToast(window.get(),
                               contracts::WorkshopInstallResult::fromJson(installed({{"c1", "a"}})));
    settle();
    WorkshopInstalledToast* first = toast();
    ASSERT_TRUE(first);
    EXPECT_TRUE(
        first->findChild<ui::TextBox*>("control-workshop-installed-text")->text().contains("1 scenario"));
    pass(7800ms);
    ASSERT_EQ(toast(), first);
    // Hovered with 200 ms left: nothing runs out; leaving gives 1.5 s.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(first, &enter);
    pass(3000ms);
    ASSERT_EQ(toast(), first);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(first, &leave);
    EXPECT_EQ(first->left(), 1500ms);
    pass(1400ms);
    ASSERT_EQ(toast(), first);
    pass(200ms);
    EXPECT_FALSE(toast());

    // A newer install replaces the shown toast; a status toast closes it.
    showWorkshopInstalledToast(window.get(),
                               contracts::WorkshopInstallResult::fromJson(installed({{"c1", "a"}})));
    settle();
    QPointer<WorkshopInstalledToast> older = toast();
    showWorkshopInstalledToast(
        window.get(), contracts::WorkshopInstallResult::fromJson(installed({{"c1", "a"}, {"c2", "b"}})));
    settle();
    EXPECT_FALSE(older && older->isVisible());
    ASSERT_TRUE(toast());
    EXPECT_EQ(window->findChildren<QWidget*>("control-workshop-installed-toast").size(), 1);
    container->read(ui::statusToastsProvider.notifier()).show("Something else");
    settle();
    EXPECT_FALSE(toast());
}

// The phone's snack bar: the text with Open beside it and Switch on as its action, each by its key. Open
// closes the bar and asks for the control's scenarios; Switch on, from a newer bar, switches both on.
TEST_F(WorkshopDialogsTest, ThePhoneSnackBarOffersOpenBesideSwitchingOn) {
    const QString dir = test::openReviewDir();
    if (!dir.isEmpty()) {
        ASSERT_TRUE(ui::loadAppFonts());
    }
    fake->reply("control:scenario:enable", Json{{"saved", true}}, {.times = 0});
    window->resize(400, 760);
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    container->read(platform::windowFocusProvider.notifier()).set(true);
    new ui::StatusToastHost(window.get(), *container, 52);
    const auto result = contracts::WorkshopInstallResult::fromJson(installed({{"c1", "a"}, {"c1", "b"}}));
    showWorkshopInstalledToast(window.get(), result);
    settle();
    EXPECT_FALSE(toast()) << "no desktop toast on the phone";
    QWidget* bar = find(QStringLiteral("control-workshop-installed-toast"));
    ASSERT_TRUE(bar && bar->isVisibleTo(window.get()));
    EXPECT_EQ(bar->mapTo(window.get(), QPoint()).y() + bar->height(), window->height()) << "at the bottom";
    QWidget* open = find(QStringLiteral("control-workshop-installed-open"));
    QWidget* enable = find(QStringLiteral("control-workshop-installed-enable"));
    ASSERT_TRUE(open && enable);
    EXPECT_LT(open->mapTo(bar, QPoint()).x(), enable->mapTo(bar, QPoint()).x());
    if (!dir.isEmpty())
        test::writeReviewPicture(window->grab(), dir, QStringLiteral("workshop-phone-installed-snack-bar"));
    tap(open);
    EXPECT_FALSE(container->read(ui::statusToastsProvider).toast) << "Open closes the bar";
    const auto& ask = container->read(workshopControllerProvider).scenariosAsk;
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->channelId, "c1");
    EXPECT_TRUE(fake->payloads("control:scenario:enable").empty());

    showWorkshopInstalledToast(window.get(), result);
    settle();
    tap(find(QStringLiteral("control-workshop-installed-enable")));
    for (int i = 0; i < 10; ++i) pass(100ms);
    EXPECT_EQ(fake->payloads("control:scenario:enable").size(), 2u);
    const auto& summary = container->read(ui::statusToastsProvider).toast;
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->kind, ui::StatusToastKind::success);
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
}

TEST_F(WorkshopDialogsTest, SwitchingOnFromTheToastGoesControlByControlAndSummarises) {
    std::vector<std::string> order;
    fake->replyWithBy(
        "control:scenario:enable",
        [&](const Json& p) {
            order.push_back(p.at("channelId").get<std::string>() + "/" +
                            p.at("scenarioId").get<std::string>());
            if (p.at("scenarioId") == "b")
                return Json{{"ok", true},
                            {"data", {{"saved", false}, {"issues", Json::array({{{"text", "No link"}}})}}}};
            return Json{{"ok", true}, {"data", {{"saved", true}}}};
        },
        {.times = 0});
    showWorkshopInstalledToast(window.get(), contracts::WorkshopInstallResult::fromJson(
                                                 installed({{"c1", "a"}, {"c2", "b"}, {"c1", "c"}})));
    settle();
    ASSERT_TRUE(toast());
    tap(toast()->findChild<QWidget*>("control-workshop-installed-enable"));
    for (int i = 0; i < 20; ++i) pass(100ms);
    EXPECT_FALSE(toast());
    EXPECT_EQ(order, (std::vector<std::string>{"c1/a", "c1/c", "c2/b"}));
    const auto& shownToast = container->read(ui::statusToastsProvider).toast;
    ASSERT_TRUE(shownToast);
    EXPECT_EQ(shownToast->kind, ui::StatusToastKind::error);
    EXPECT_TRUE(shownToast->message.contains("2 on, 1 off")) << shownToast->message.toStdString();
}

TEST_F(WorkshopDialogsTest, TheUpdatesBarShowsOnlyWhereItShouldAndReloadsOnceAfterABurst) {
    fake->reply(
        "control:get",
        Json{{"channelId", "c1"}, {"serverId", "s1"}, {"level", "edit"}, {"connections", Json::array()}},
        {.times = 0});
    fake->reply("control:scenario:list",
                Json{{"scenarios", Json::array({scenario("s1", "i1", true), scenario("s2", "i1", true),
                                                scenario("s3", "i1", true), scenario("s4", "i2", true),
                                                scenario("s5", nullptr, false)})}},
                {.times = 0});
    auto* bar = new WorkshopUpdatesBar("c1", false, window.get());
    auto* quiet = new WorkshopUpdatesBar("c1", true, window.get());
    bar->show();
    quiet->show();
    settle();
    test::runTask(container->read(controlControllerProvider.notifier()).load("c1"));
    test::runTask(container->read(controlScenariosControllerProvider.notifier()).load("c1"));
    settle();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(quiet->isVisible());
    auto* count = bar->findChild<ui::TextBox*>("control-workshop-updates-count");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), "4 updates");
    const std::size_t loads = fake->payloads("control:scenario:list").size();
    // Three updates of the channel's item 100 ms apart: one reload, 400 ms after the last; another item's
    // update: none.
    for (int i = 0; i < 3; ++i) {
        fake->push("workshop:item:updated", Json{{"itemId", "i1"}});
        pass(100ms);
    }
    fake->push("workshop:item:updated", Json{{"itemId", "elsewhere"}});
    fake->push("workshop:item:updated", Json("not a map"));
    pass(200ms);
    EXPECT_EQ(fake->payloads("control:scenario:list").size(), loads);
    pass(200ms);
    // Both bars listen, shown or not.
    EXPECT_EQ(fake->payloads("control:scenario:list").size(), loads + 2);
}

TEST_F(WorkshopDialogsTest, AHeldModalIgnoresEscapeTheBarrierAndItsCloseButton) {
    ui::ModalOptions options;
    options.heldOpen = std::make_shared<bool>(true);
    ui::Layer* layer = ui::openAppModal(
        window.get(), [](ui::Layer&) { return new QWidget; }, options);
    settle();
    QPointer<ui::Layer> guard(layer);
    QTest::keyClick(layer, Qt::Key_Escape);
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(3, 3));
    tap(layer->findChild<QWidget*>("app-modal-close"));
    settle();
    ASSERT_TRUE(guard);
    EXPECT_FALSE(layer->isClosed());
    *options.heldOpen = false;
    QTest::keyClick(layer, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(!guard || guard->isClosed());
}

TEST_F(WorkshopDialogsTest, TheInstallDialogChoosesWhereItMayAndSaysWhyNot) {
    // Press line (Source RCON, managed), a relay (WebSocket, managed) and a BattlEye control seen only.
    const Json source = Json::array({{{"kind", "rcon"}, {"config", {{"protocol", "source"}}}}});
    fake->replyBy("control:get",
                  [&](const Json& p) {
                      const std::string id = p.at("channelId");
                      if (id == "c1") return controlOf("c1", "edit", source);
                      if (id == "c2") return controlOf("c2", "edit", Json::array({{{"kind", "ws"}}}));
                      return controlOf("c3", "view", Json::array({{{"kind", "rcon"}}}));
                  },
                  {.times = 0});
    fake->reply("control:scenario:list", Json{{"scenarios", Json::array()}}, {.times = 0});
    fake->silence("workshop:install", {.times = 0});
    openServer(Json::array({channel("t1", "general", "text"), channel("c1", "Press line", "control"),
                            channel("c2", "Relay", "control"), channel("c3", "Arma", "control")}));
    const auto dialogOf = [&](std::shared_ptr<const contracts::WorkshopItemPage> page) {
        state::spawn(showWorkshopInstallDialog(window.get(), "c2", std::move(page)), QStringLiteral("test"));
        for (int i = 0; i < 10; ++i) pass(100ms);
        return find(QStringLiteral("control-workshop-install-dialog"));
    };
    const auto textOf = [&](const QString& key) {
        auto* box = find<ui::TextBox>(key);
        return box ? box->text() : QString();
    };

    // Two slots: the first takes the origin (the relay), the second waits though one control fits it.
    QWidget* dialog =
        dialogOf(packageOf(Json::array({{{"key", "relay"}, {"name", "Relay"}, {"connections", {"ws"}}},
                                        {{"key", "game"}, {"name", "Game"}, {"connections", {"rcon"}}}}),
                           Json::array({{{"scenario", "relay"}, {"name", "report"}, {"type", "channel"}}})));
    ASSERT_TRUE(dialog);
    auto* relay = find<ui::AppSelectField>(QStringLiteral("control-workshop-install-slot:relay"));
    auto* game = find<ui::AppSelectField>(QStringLiteral("control-workshop-install-slot:game"));
    ASSERT_TRUE(relay && game);

    EXPECT_EQ(relay->value().toString(), "c2");
    EXPECT_TRUE(game->value().isNull());
    EXPECT_EQ(textOf(QStringLiteral("control-workshop-install-why")), "Choose a control for every slot");
    EXPECT_FALSE(find(QStringLiteral("control-workshop-install-go"))->isEnabled());
    tap(find(QStringLiteral("control-workshop-install-cancel")));
    for (int i = 0; i < 3; ++i) pass(100ms);
    EXPECT_FALSE(shown(QStringLiteral("control-workshop-install-dialog")));

    // A BattlEye slot: the Source control is named by the protocol reason; the seen-only one fits it, by
    // protocol, but is named by the right.
    dialogOf(packageOf(Json::array(
        {{{"key", "server"}, {"name", "Server"}, {"connections", {"rcon"}}, {"rcon", "battleye"}}})));
    EXPECT_TRUE(
        textOf(QStringLiteral("control-workshop-install-dead:server:protocol")).contains("«Press line»"));
    EXPECT_TRUE(textOf(QStringLiteral("control-workshop-install-dead:server:level")).contains("«Arma»"));
    EXPECT_FALSE(find(QStringLiteral("control-workshop-install-dead:server:connection")));
    EXPECT_EQ(textOf(QStringLiteral("control-workshop-install-why")), "No control can take this package");
    QTest::keyClick(find(QStringLiteral("control-workshop-install-dialog")), Qt::Key_Escape);
    for (int i = 0; i < 3; ++i) pass(100ms);

    // One slot, one fitting control (not the origin): chosen; the install runs and holds the dialog open.
    dialogOf(packageOf(Json::array(
        {{{"key", "server"}, {"name", "Server"}, {"connections", {"rcon"}}, {"rcon", "source"}}})));
    auto* only = find<ui::AppSelectField>(QStringLiteral("control-workshop-install-slot:server"));
    ASSERT_TRUE(only);
    EXPECT_EQ(only->value().toString(), "c1");
    // The BattlEye control is named under it, the protocol being tested before the right.
    EXPECT_TRUE(textOf(QStringLiteral("control-workshop-install-other:c3")).contains("BattlEye"));
    auto* go = find<ui::AppButton>(QStringLiteral("control-workshop-install-go"));
    ASSERT_TRUE(go && go->isEnabled());
    tap(go);
    EXPECT_EQ(fake->payloads("workshop:install").size(), 1u);
    EXPECT_EQ(fake->payloads("workshop:install").back().at("slots").dump(), R"({"server":"c1"})");
    EXPECT_FALSE(go->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("control-workshop-install-cancel"))->isEnabled());
    QWidget* busy = find(QStringLiteral("control-workshop-install-dialog"));
    QTest::keyClick(busy, Qt::Key_Escape);
    tap(window->findChild<QWidget*>("app-modal-close"));
    pass(200ms);
    EXPECT_TRUE(shown(QStringLiteral("control-workshop-install-dialog")));
    tap(go);
    EXPECT_EQ(fake->payloads("workshop:install").size(), 1u);
}

TEST_F(WorkshopDialogsTest, AnUpdateAllClosedBeforeItsEndStillReportsItsFailures) {
    fake->reply("control:get", controlOf("c1", "edit", Json::array()), {.times = 0});
    fake->reply("control:scenario:list",
                Json{{"scenarios", Json::array({scenario("s1", "i1", true), scenario("s2", "i1", true),
                                                scenario("s3", "i1", true)})}},
                {.times = 0});
    fake->replyBy("workshop:update",
                  [](const Json& p) {
                      if (p.at("scenarioId") == "s2")
                          return Json{{"saved", false},
                                      {"issues", Json::array({{{"rule", "no_start"},
                                                               {"severity", "error"},
                                                               {"scope", "format"},
                                                               {"text", "No start event"}}})}};
                      return Json{{"saved", true}};
                  },
                  {.delay = 300ms, .times = 0});
    test::runTask(container->read(controlControllerProvider.notifier()).load("c1"));
    test::runTask(container->read(controlScenariosControllerProvider.notifier()).load("c1"));
    state::spawn(showWorkshopUpdatesDialog(window.get(), "c1"), QStringLiteral("test"));
    pass(200ms);
    QWidget* all = find(QStringLiteral("control-workshop-updates-all:i1"));
    ASSERT_TRUE(all);
    EXPECT_EQ(find<ui::AppButton>(QStringLiteral("control-workshop-updates-all:i1"))->label(), "Update all");
    tap(all);
    pass(400ms);
    // Closed while the run goes on: the run ends, and what it updated and its failure reach a toast.
    tap(window->findChild<QWidget*>("app-modal-close"));
    EXPECT_FALSE(shown(QStringLiteral("control-workshop-updates-dialog")));
    pass(1500ms);
    EXPECT_EQ(fake->payloads("workshop:update").size(), 3u);
    const auto& toast = container->read(ui::statusToastsProvider).toast;
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->kind, ui::StatusToastKind::error);
    EXPECT_EQ(toast->message,
              "2 scenarios updated · still switched off as before · 1 update failed: «s2» — No start event");
}

TEST_F(WorkshopDialogsTest, AnUpdateAllOutlivedByItsAccountStopsAfterItsWait) {
    fake->reply("control:get", controlOf("c1", "edit", Json::array()), {.times = 0});
    fake->reply("control:scenario:list",
                Json{{"scenarios", Json::array({scenario("s1", "i1", true), scenario("s2", "i1", true)})}},
                {.times = 0});
    fake->reply("workshop:update", Json{{"saved", true}}, {.delay = 300ms, .times = 0});
    test::runTask(container->read(controlControllerProvider.notifier()).load("c1"));
    test::runTask(container->read(controlScenariosControllerProvider.notifier()).load("c1"));
    state::spawn(showWorkshopUpdatesDialog(window.get(), "c1"), QStringLiteral("test"));
    pass(200ms);
    tap(find(QStringLiteral("control-workshop-updates-all:i1")));
    pass(100ms);
    // The account goes (its container with it) while the first update waits.
    window.reset();
    settle();
    container->dispose();
    pass(1500ms);
    EXPECT_EQ(fake->payloads("workshop:update").size(), 1u);
}

namespace {

// What a user types into a field: a press on it, everything selected, the new text.
void typeInto(QWidget* field, const QString& text) {
    ASSERT_TRUE(field);
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(12, field->height() / 2));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(focus, Qt::Key_Delete);
    else
        QTest::keyClicks(focus, text);
}

// The mean lightness of a widget as drawn.
double lightnessOf(QWidget* w) {
    const QImage image = w->grab().toImage();
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += QColor(image.pixel(x, y)).lightnessF();
    return sum / std::max(1, image.width() * image.height());
}

}  // namespace

TEST_F(WorkshopDialogsTest, ALongInstallKeepsItsReasonAndButtonsInViewAndABlockedInstallLooksOff) {
    window->resize(900, 520);
    fake->reply("control:get", controlOf("c1", "edit", Json::array({{{"kind", "ws"}}})), {.times = 0});
    fake->reply("control:scenario:list", Json{{"scenarios", Json::array()}}, {.times = 0});
    openServer(Json::array({channel("c1", "Relay", "control")}));
    // Thirty settings and a slot no control fits: the body is far taller than the window.
    Json settings = Json::array();
    for (int i = 0; i < 30; ++i)
        settings.push_back(
            {{"scenario", "game"}, {"name", "value " + std::to_string(i)}, {"type", "string"}});
    state::spawn(showWorkshopInstallDialog(
                     window.get(), "c1",
                     packageOf(Json::array({{{"key", "game"}, {"name", "Game"}, {"connections", {"rcon"}}}}),
                               settings)),
                 QStringLiteral("test"));
    for (int i = 0; i < 10; ++i) pass(100ms);
    auto* go = find<ui::AppButton>(QStringLiteral("control-workshop-install-go"));
    auto* why = find<ui::TextBox>(QStringLiteral("control-workshop-install-why"));
    ASSERT_TRUE(go && why);
    EXPECT_EQ(why->text(), "No control can take this package");
    // The card inside the modal's layer (both are named "app-modal").
    QWidget* cardWidget = window->findChild<QWidget*>("app-modal")->findChild<QWidget*>("app-modal");
    ASSERT_TRUE(cardWidget);
    const QRect card(cardWidget->mapTo(window.get(), QPoint(0, 0)), cardWidget->size());
    EXPECT_LT(card.height(), 520);
    for (QWidget* w : std::initializer_list<QWidget*>{go, why}) {
        ASSERT_TRUE(w->isVisibleTo(window.get()));
        const QRect at(w->mapTo(window.get(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(card.contains(at)) << w->objectName().toStdString();
    }
    // Blocked, it is drawn dimmed: an enabled copy of the same button is drawn brighter.
    EXPECT_FALSE(go->isEnabled());
    const double off = lightnessOf(go);
    go->setEnabled(true);
    go->update();
    const double on = lightnessOf(go);
    go->setEnabled(false);
    EXPECT_GT(std::abs(on - off), 0.05) << on << " " << off;
}

TEST_F(WorkshopDialogsTest, ThePublishDialogSaysWhyItWaitsAndShowsTheServersIssues) {
    Json one = scenario("s1", "i1", false);
    fake->reply("control:get", controlOf("c1", "edit", Json::array({{{"kind", "rcon"}}})), {.times = 0});
    fake->reply("control:scenario:list", Json{{"scenarios", Json::array({one})}}, {.times = 0});
    fake->reply("workshop:list",
                Json{{"items", Json::array({{{"id", "i1"}, {"name", "Item i1"}, {"version", "1.1"}}})}},
                {.times = 0});
    fake->reply("workshop:publish",
                Json{{"published", false},
                     {"issues", Json::array({{{"rule", "brace_literal"},
                                              {"severity", "error"},
                                              {"scenario", "s1"},
                                              {"text", "A brace stands alone"}}})}},
                {.times = 0});
    test::runTask(container->read(controlControllerProvider.notifier()).load("c1"));
    test::runTask(container->read(controlScenariosControllerProvider.notifier()).load("c1"));
    state::spawn(showWorkshopPublishDialog(window.get(), "c1", {QStringLiteral("s1")}),
                 QStringLiteral("test"));
    for (int i = 0; i < 5; ++i) pass(100ms);
    const auto field = [&](const char* key) {
        return find(QStringLiteral("control-workshop-publish-field:") + QLatin1String(key));
    };
    const auto why = [&] {
        auto* box = find<ui::TextBox>(QStringLiteral("control-workshop-publish-why"));
        return box && box->isVisibleTo(window.get()) ? box->text() : QString();
    };
    auto* go = find<ui::AppButton>(QStringLiteral("control-workshop-publish-go"));
    ASSERT_TRUE(go && field("name"));
    // The scenario came from the user's own item: a new version of it, the next number offered.
    EXPECT_EQ(go->label(), "Publish the version");
    EXPECT_TRUE(why().isEmpty()) << why().toStdString();
    EXPECT_TRUE(go->isEnabled());

    struct Case {
        const char* field;
        QString text;
        QString why;
    };
    const Case cases[] = {
        {"name", "", "Fill in the name"},
        {"name", QString(81, u'n'), "The name is longer than 80"},
        {"name", "Pack", ""},
        {"version", "", "Fill in the version"},
        {"version", "1.1", "This version is already published"},
        {"version", "2.0", ""},
        {"description", QString(2001, u'd'), "The description is longer than 2000"},
        {"description", "Short", ""},
        {"games", "a, b, c, d, e, f", "At most 5 games"},
        {"games", QString(41, u'g'), "A game name is longer than 40"},
        {"games", "DayZ", ""},
    };
    for (const auto& c : cases) {
        typeInto(field(c.field), c.text);
        settle();
        EXPECT_EQ(why(), c.why) << c.field;
        EXPECT_EQ(go->isEnabled(), c.why.isEmpty()) << c.field;
    }

    // The server's issues: one line each, by rule, and the dialog stays open for another try.
    tap(go);
    pass(300ms);
    auto* issue = find<ui::TextBox>(QStringLiteral("control-workshop-publish-issue:brace_literal"));
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->text(), "s1: A brace stands alone");
    EXPECT_TRUE(shown(QStringLiteral("control-workshop-publish-dialog")));
    EXPECT_TRUE(go->isEnabled());
    EXPECT_EQ(fake->payloads("workshop:publish").back().value("itemId", ""), "i1");
}

TEST_F(WorkshopDialogsTest, APublishedSetWaitsForAPick) {
    fake->reply("control:get", controlOf("c1", "edit", Json::array({{{"kind", "rcon"}}})), {.times = 0});
    fake->reply("control:scenario:list", Json{{"scenarios", Json::array({scenario("s1", nullptr, false)})}},
                {.times = 0});
    fake->reply("workshop:list", Json{{"items", Json::array()}}, {.times = 0});
    openServer(Json::array({channel("c1", "Press line", "control")}));
    state::spawn(showWorkshopPublishDialog(window.get(), "c1", {}, true), QStringLiteral("test"));
    for (int i = 0; i < 5; ++i) pass(100ms);
    auto* why = find<ui::TextBox>(QStringLiteral("control-workshop-publish-why"));
    ASSERT_TRUE(why);
    EXPECT_EQ(why->text(), "Pick at least one scenario");
    EXPECT_FALSE(find(QStringLiteral("control-workshop-publish-go"))->isEnabled());
    tap(find(QStringLiteral("control-workshop-publish-pick:s1")));
    typeInto(find(QStringLiteral("control-workshop-publish-field:name")), "Set");
    settle();
    EXPECT_FALSE(why->isVisibleTo(window.get())) << why->text().toStdString();
    EXPECT_TRUE(find(QStringLiteral("control-workshop-publish-go"))->isEnabled());
}

// The long set's pick list of three controls × 40 scenarios, open, with its scrolling body.
class LongPickListTest : public WorkshopDialogsTest {
protected:
    void SetUp() override {
        WorkshopDialogsTest::SetUp();
        fake->replyBy("control:get",
                      [](const Json& p) {
                          const std::string id = p.at("channelId");
                          return controlOf(id.c_str(), "edit", Json::array({{{"kind", "rcon"}}}));
                      },
                      {.times = 0});
        fake->replyBy("control:scenario:list",
                      [this](const Json& p) {
                          const std::string ch = p.at("channelId");
                          Json list = Json::array();
                          for (int i = 0; i < 40; ++i) {
                              const std::string id = ch + "-s" + std::to_string(i);
                              list.push_back(scenario(id.c_str(), nullptr, false));
                              if (renamed.contains(id)) list.back()["name"] = renamed.at(id);
                          }
                          return Json{{"scenarios", list}};
                      },
                      {.times = 0});
        fake->reply("workshop:list", Json{{"items", Json::array()}}, {.times = 0});
        openServer(Json::array({channel("c1", "Press line", "control"), channel("c2", "Lab relay", "control"),
                                channel("c3", "Frozen", "control")}));
        state::spawn(showWorkshopPublishDialog(window.get(), "c1", {}, true), QStringLiteral("test"));
        for (int i = 0; i < 5; ++i) pass(100ms);
        QWidget* body = find(QStringLiteral("control-workshop-publish-dialog"));
        for (QWidget* w = body; w && !area; w = w->parentWidget())
            area = qobject_cast<QAbstractScrollArea*>(w);
    }
    ui::CheckRow* row(const QString& id) const {
        return find<ui::CheckRow>(QStringLiteral("control-workshop-publish-pick:") + id);
    }
    bool inView(const QString& id) const {
        auto* r = row(id);
        if (!r || !r->isVisibleTo(window.get())) return false;
        const QRect box(r->mapTo(area->viewport(), QPoint()), r->size());
        return area->viewport()->rect().contains(box);
    }
    void wheel(int notches) {
        const QPoint at = area->viewport()->rect().center();
        QWheelEvent e(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area->viewport(), &e);
        settle();
    }
    bool wheelTo(const QString& id, int notches) {
        for (int i = 0; i < 400 && !inView(id); ++i) wheel(notches);
        return inView(id);
    }
    // A key pressed as the user does: to the widget that has the focus.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QTest::keyClick(focus, key, mods);
        settle();
    }
    // The pick row's scenario id that has the focus; empty: none does.
    QString focusedPick() const {
        const QString prefix = QStringLiteral("control-workshop-publish-pick:");
        for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
            if (w->objectName().startsWith(prefix)) return w->objectName().mid(prefix.size());
        return {};
    }
    std::map<std::string, std::string> renamed;
    QAbstractScrollArea* area = nullptr;
};

// A set over three controls of 40 scenarios each: the rows further down show as the body scrolls to them,
// a tick made at the top is still there on the way back, and the picks of both ends are sent.
TEST_F(LongPickListTest, ItsRowsShowAsTheBodyScrolls) {
    ASSERT_TRUE(area);
    fake->reply("workshop:publish", Json{{"published", true}, {"item", {{"id", "w9"}, {"name", "Big set"}}}},
                {.times = 0});
    const auto picked = [&] {
        auto* title = find<ui::TextBox>(QStringLiteral("control-workshop-publish-picked"));
        return title ? title->text() : QString();
    };
    ASSERT_TRUE(inView("c1-s0"));
    tap(row("c1-s0"));
    EXPECT_TRUE(row("c1-s0")->value());
    ASSERT_TRUE(wheelTo("c3-s39", -1)) << "the last row never came into view";
    tap(row("c3-s39"));
    EXPECT_TRUE(row("c3-s39")->value());
    EXPECT_TRUE(picked().startsWith("Scenarios: 2")) << picked().toStdString();
    ASSERT_TRUE(wheelTo("c1-s0", 1));
    EXPECT_TRUE(row("c1-s0")->value());
    EXPECT_FALSE(row("c1-s1")->value());

    typeInto(find(QStringLiteral("control-workshop-publish-field:name")), "Big set");
    settle();
    tap(find(QStringLiteral("control-workshop-publish-go")));
    pass(300ms);
    ASSERT_EQ(fake->payloads("workshop:publish").size(), 1u);
    const Json sources = fake->payloads("workshop:publish").back().at("sources");
    EXPECT_EQ(sources, (Json::array({{{"channelId", "c1"}, {"scenarioIds", {"c1-s0"}}},
                                     {{"channelId", "c3"}, {"scenarioIds", {"c3-s39"}}}})));
}

// After wheeling down and back up, Tab walks the rows in list order, making and scrolling in the rows
// further down, and leaves the list after its last row; Shift+Tab walks back.
TEST_F(LongPickListTest, TabWalksTheRowsInListOrderAfterWheeling) {
    ASSERT_TRUE(area);
    ASSERT_TRUE(wheelTo("c2-s30", -1));
    ASSERT_TRUE(wheelTo("c1-s0", 1));
    tap(row("c1-s0"));
    ASSERT_EQ(focusedPick(), "c1-s0");
    QStringList order;
    for (const char* ch : {"c1", "c2", "c3"})
        for (int i = 0; i < 40; ++i) order << QStringLiteral("%1-s%2").arg(ch).arg(i);
    for (qsizetype i = 1; i < order.size(); ++i) {
        press(Qt::Key_Tab);
        ASSERT_EQ(focusedPick(), order[i]) << "Tab number " << i;
        ASSERT_TRUE(inView(order[i])) << order[i].toStdString();
    }
    press(Qt::Key_Space);
    EXPECT_TRUE(row("c3-s39")->value());
    // Past the last row: the field after the list.
    press(Qt::Key_Tab);
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "control-workshop-publish-field:name");
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusedPick(), "c3-s39");
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusedPick(), "c3-s38");
    // Back up past a caption into the control before.
    for (int i = 0; i < 39; ++i) press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusedPick(), "c2-s39");
    EXPECT_TRUE(inView("c2-s39"));
}

// A run's report on a listed scenario leaves the rows as they are, with the focus where it was; a rename
// makes them again but keeps the focused row and the scroll position.
TEST_F(LongPickListTest, TheFocusedRowStaysWhenTheListsChange) {
    ASSERT_TRUE(area);
    ASSERT_TRUE(wheelTo("c1-s20", -1));
    tap(row("c1-s20"));
    press(Qt::Key_Tab);
    ASSERT_EQ(focusedPick(), "c1-s21");
    QPointer<QWidget> focused = QApplication::focusWidget();
    const int scrolled = area->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    fake->push("control:run", Json{{"channelId", "c1"},
                                   {"run",
                                    {{"scenarioId", "c1-s21"},
                                     {"trigger", "schedule"},
                                     {"status", "done"},
                                     {"startedAt", "2026-01-01T10:00:00Z"},
                                     {"finishedAt", "2026-01-01T10:00:01Z"}}}});
    pass(300ms);
    ASSERT_EQ(focusedPick(), "c1-s21");
    EXPECT_EQ(QApplication::focusWidget(), focused.data());
    press(Qt::Key_Space);
    EXPECT_TRUE(row("c1-s21")->value());

    renamed["c1-s21"] = "Kick idle";
    renamed["c1-s5"] = "Morning check";
    fake->push("control:scenario:updated", Json{{"channelId", "c1"}});
    pass(300ms);
    ASSERT_EQ(focusedPick(), "c1-s21");
    EXPECT_EQ(area->verticalScrollBar()->value(), scrolled);
    ASSERT_TRUE(row("c1-s21"));
    EXPECT_TRUE(row("c1-s21")->value());
    const auto parts = row("c1-s21")->findChildren<QWidget*>();
    EXPECT_TRUE(std::any_of(parts.begin(), parts.end(), [](QWidget* w) {
        auto* label = dynamic_cast<ui::TextBox*>(w);
        return label && label->text() == "Kick idle";
    }));
    EXPECT_TRUE(inView("c1-s21"));
    press(Qt::Key_Space);
    EXPECT_FALSE(row("c1-s21")->value());
    press(Qt::Key_Tab);
    EXPECT_EQ(focusedPick(), "c1-s22");
}

TEST_F(WorkshopDialogsTest, TheUpdateDialogWaitsForAChannelKeepsOrShowsARefusal) {
    const Json diff{{"to", {{"id", "i1-2"}, {"version", "1.1"}, {"changelog", "Lists players"}}},
                    {"from", {{"id", "i1-1"}, {"version", "1.0"}}},
                    {"added", {{"messages", Json::array({"Players online were listed"})}}},
                    {"removed", Json::object()}};
    Json withChannel = diff;
    withChannel["settings"] = Json::array({{{"scenario", "s1"}, {"name", "report"}, {"type", "channel"}}});
    fake->replyBy("workshop:diff",
                  [&](const Json& p) { return p.at("scenarioId") == "s1" ? withChannel : diff; },
                  {.times = 0});
    fake->reply("workshop:keep", Json::object(), {.delay = 300ms, .times = 0});
    fake->reply(
        "workshop:update",
        Json{{"saved", false},
             {"issues", Json::array({{{"rule", "no_start"}, {"severity", "error"}, {"text", "No start"}}})}},
        {.times = 0});
    fake->reply("control:scenario:list", Json{{"scenarios", Json::array()}}, {.times = 0});
    openServer(Json::array({channel("t1", "general", "text")}));
    const auto open = [&](const char* id) {
        const Json s = scenario(id, "i1", true);
        state::spawn(
            showWorkshopUpdateDialog(window.get(), "c1", contracts::ControlScenarioSummary::fromJson(s)),
            QStringLiteral("test"));
        for (int i = 0; i < 3; ++i) pass(100ms);
    };
    const auto textOf = [&](const QString& key) {
        auto* box = find<ui::TextBox>(key);
        return box && box->isVisibleTo(window.get()) ? box->text() : QString();
    };

    // A channel setting left open: Update waits, Keep mine does not; a channel picked turns Update on.
    open("s1");
    EXPECT_EQ(textOf(QStringLiteral("control-workshop-update-subtitle")), "1.0 → 1.1");
    auto* go = find<ui::AppButton>(QStringLiteral("control-workshop-update-go"));
    auto* keep = find<ui::AppButton>(QStringLiteral("control-workshop-keep"));
    ASSERT_TRUE(go && keep);
    EXPECT_FALSE(go->isEnabled());
    EXPECT_TRUE(keep->isEnabled());
    auto* report = find<ui::AppSelectField>(QStringLiteral("control-workshop-install-setting:s1:report"));
    ASSERT_TRUE(report);
    tap(report->button());
    tap(find(QStringLiteral("select-option:1")));
    go = find<ui::AppButton>(QStringLiteral("control-workshop-update-go"));
    ASSERT_TRUE(go);
    EXPECT_TRUE(go->isEnabled()) << "a channel chosen";
    keep = find<ui::AppButton>(QStringLiteral("control-workshop-keep"));
    tap(keep);
    // Busy: both off and the dialog held; then it closes with its toast.
    EXPECT_FALSE(keep->isEnabled());
    EXPECT_FALSE(go->isEnabled());
    QTest::keyClick(find(QStringLiteral("control-workshop-update-dialog")), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(shown(QStringLiteral("control-workshop-update-dialog")));
    pass(500ms);
    EXPECT_FALSE(shown(QStringLiteral("control-workshop-update-dialog")));
    EXPECT_EQ(fake->payloads("workshop:keep").size(), 1u);
    ASSERT_TRUE(container->read(ui::statusToastsProvider).toast);
    EXPECT_EQ(container->read(ui::statusToastsProvider).toast->message, "The scenario stays as it is");

    // No settings: Update goes; the server refuses and says why, and the dialog stays for another try.
    open("s2");
    go = find<ui::AppButton>(QStringLiteral("control-workshop-update-go"));
    ASSERT_TRUE(go && go->isEnabled());
    tap(go);
    pass(200ms);
    EXPECT_TRUE(shown(QStringLiteral("control-workshop-update-dialog")));
    EXPECT_TRUE(textOf(QStringLiteral("control-workshop-update-error")).contains("No start"))
        << textOf(QStringLiteral("control-workshop-update-error")).toStdString();
    EXPECT_TRUE(go->isEnabled());
}

TEST_F(WorkshopDialogsTest, UpdateAllReportsItsFailuresAndItsSwitchingOn) {
    fake->reply("control:get", controlOf("c1", "edit", Json::array()), {.times = 0});
    fake->reply("control:scenario:list",
                Json{{"scenarios", Json::array({scenario("s1", "i1", true), scenario("s2", "i1", true),
                                                scenario("s3", "i1", true)})}},
                {.times = 0});
    std::set<std::string> refusing;
    fake->replyBy("workshop:update",
                  [&](const Json& p) {
                      if (refusing.count(p.at("scenarioId").get<std::string>()))
                          return Json{{"saved", false},
                                      {"issues", Json::array({{{"rule", "no_start"},
                                                               {"severity", "error"},
                                                               {"text", "No start event"}}})}};
                      return Json{{"saved", true}};
                  },
                  {.times = 0});
    fake->replyWithBy(
        "control:scenario:enable",
        [](const Json& p) {
            if (p.at("scenarioId") == "s3")
                return Json{
                    {"ok", true},
                    {"data",
                     {{"saved", false},
                      {"issues",
                       Json::array({{{"rule", "no_link"}, {"severity", "error"}, {"text", "No link"}}})}}}};
            return Json{{"ok", true}, {"data", {{"saved", true}}}};
        },
        {.times = 0});
    test::runTask(container->read(controlControllerProvider.notifier()).load("c1"));
    test::runTask(container->read(controlScenariosControllerProvider.notifier()).load("c1"));
    const auto errorLines = [&] {
        QStringList lines;
        for (int i = 0; auto* e = find<ui::TextBox>(QStringLiteral("control-workshop-updates-error:") +
                                                    QString::number(i));
             ++i)
            lines << e->text();
        return lines;
    };
    const auto runAll = [&](bool enable) {
        state::spawn(showWorkshopUpdatesDialog(window.get(), "c1"), QStringLiteral("test"));
        pass(200ms);
        if (enable) tap(find(QStringLiteral("control-workshop-updates-enable")));
        tap(find(QStringLiteral("control-workshop-updates-all:i1")));
        for (int i = 0; i < 10; ++i) pass(100ms);
    };

    // One of three refused, the dialog open: the summary first, then the failure; the dialog stays.
    refusing = {"s2"};
    runAll(false);
    EXPECT_TRUE(shown(QStringLiteral("control-workshop-updates-dialog")));
    EXPECT_EQ(errorLines(),
              (QStringList{"2 scenarios updated · still switched off as before", "«s2»: No start event"}));
    // The buttons came back with the end of the run: another run from the same dialog goes.
    const std::size_t sent = fake->payloads("workshop:update").size();
    tap(find(QStringLiteral("control-workshop-updates-all:i1")));
    for (int i = 0; i < 10; ++i) pass(100ms);
    EXPECT_EQ(fake->payloads("workshop:update").size(), sent + 3);
    EXPECT_EQ(errorLines(),
              (QStringList{"2 scenarios updated · still switched off as before", "«s2»: No start event"}));
    tap(find(QStringLiteral("control-workshop-updates-close")));
    pass(300ms);
    EXPECT_FALSE(shown(QStringLiteral("control-workshop-updates-dialog")));

    // All refused: no summary line, one line per failure.
    refusing = {"s1", "s2", "s3"};
    runAll(false);
    EXPECT_EQ(errorLines(),
              (QStringList{"«s1»: No start event", "«s2»: No start event", "«s3»: No start event"}));
    tap(find(QStringLiteral("control-workshop-updates-close")));
    pass(300ms);

    // All updated and switched on but one: the dialog closes and an error toast says which.
    refusing = {};
    runAll(true);
    EXPECT_FALSE(shown(QStringLiteral("control-workshop-updates-dialog")));
    const auto& toast = container->read(ui::statusToastsProvider).toast;
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->kind, ui::StatusToastKind::error);
    EXPECT_TRUE(toast->message.contains("2 on, 1 off") && toast->message.contains("No link"))
        << toast->message.toStdString();
}

// The installed block: per control, its line, Open and Update in one row with 8 between them; a narrow
// block wraps the buttons onto a line below, 6 under the first.
TEST_F(WorkshopDialogsTest, TheInstalledBlockRowWrapsWhenNarrow) {
    fake->reply("control:get", controlOf("c1", "edit", Json::array()), {.times = 0});
    fake->reply("control:scenario:list", Json{{"scenarios", Json::array({scenario("s1", "i1", true)})}},
                {.times = 0});
    openServer(Json::array({channel("c1", "Press line", "control")}));
    test::runTask(container->read(controlControllerProvider.notifier()).load("c1"));
    test::runTask(container->read(controlScenariosControllerProvider.notifier()).load("c1"));
    auto* holder = new QWidget(window.get());
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new WorkshopInstalledBlock("i1", holder));
    column->addStretch(1);
    holder->setGeometry(0, 0, 600, 300);
    holder->show();
    settle();
    auto* text = find(QStringLiteral("control-workshop-installed:c1"));
    auto* open = find(QStringLiteral("control-workshop-installed-open:c1"));
    auto* update = find(QStringLiteral("control-workshop-installed-update:c1"));
    ASSERT_TRUE(text && open && update);
    const auto at = [&](QWidget* w) { return QRect(w->mapTo(holder, QPoint(0, 0)), w->size()); };
    EXPECT_EQ(at(open).center().y(), at(update).center().y()) << "one line, centred";
    EXPECT_EQ(at(update).left(), at(open).right() + 1 + 8);
    EXPECT_LT(at(open).right(), 600);

    QWidget* line = text->parentWidget();  // the icon and the text
    const int oneLine = at(line).width() + 8 + at(open).width() + 8 + at(update).width();
    holder->setGeometry(0, 0, oneLine - 20, 300);
    settle();
    EXPECT_NEAR(at(open).center().y(), at(line).center().y(), 1) << "Open still beside the line";
    EXPECT_EQ(at(update).left(), 0) << "Update wrapped to the start";
    EXPECT_EQ(at(update).top(), std::max(at(open).bottom(), at(line).bottom()) + 1 + 6);
}
