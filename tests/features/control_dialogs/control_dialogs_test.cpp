// The dialogs and panes around a control, on the in-process gateway, pressed by key through the window:
// the block pick and delete, renaming and duplicating a control, a scenario's rights, the journal and the
// role preview.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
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
#include "fake_rest.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/control_controller.h"
#include "features/control/control_history_store.h"
#include "features/control/control_scenarios/quick_button_form.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/dialogs/control_access_pane.h"
#include "features/control/dialogs/control_block_dialogs.h"
#include "features/control/dialogs/control_name_dialogs.h"
#include "features/control/dialogs/control_settings_layer.h"
#include "features/control/dialogs/control_settings_panes.h"
#include "features/control/dialogs/control_settings_rows.h"
#include "features/control/dialogs/control_settings_sections.h"
#include "features/control/dialogs/scenario_rights_dialog.h"
#include "features/control/dialogs/webhooks_pane.h"
#include "features/servers/dialogs/dialog_common.h"
#include "features/servers/servers_controller.h"
#include "manual_clock.h"
#include "run_task.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using talemo::Json;

namespace {

QSet<QString> gFeatures;

class Connected : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = gFeatures};
    }
};

// The owner of the server.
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

Json channelJson(const char* id, const char* name, int position, std::optional<const char*> block) {
    Json c{{"id", id},           {"name", name},      {"type", "control"}, {"position", position},
           {"isPrivate", false}, {"categoryId", "k1"}};
    if (block) c["controlBlock"] = *block;
    return c;
}

// Scenario "Ping" as "control:scenario:get" answers it to a user with every right on it.
Json scenarioWithRows(Json rows) {
    return Json{{"id", "sc1"},
                {"savedAt", "2026-01-01T00:00:00Z"},
                {"name", "Ping"},
                {"mine", {{"run", true}, {"edit", true}, {"delete", true}}},
                {"rightsRows", std::move(rows)}};
}

class ControlDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake->setConnected(true);
        setFeatures({"control", "controlBlocks"});
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        detail =
            std::make_shared<contracts::ServerDetailPayload>(contracts::ServerDetailPayload::fromJson(Json{
                {"id", "s1"},
                {"name", "S"},
                {"ownerId", "u1"},
                {"channels", Json::array({channelJson("c1", "Press line", 1, "press"),
                                          channelJson("c2", "Lab", 2, "press"),
                                          channelJson("c3", "Fresh", 3, std::nullopt),
                                          Json{{"id", "t1"},
                                               {"name", "general"},
                                               {"type", "text"},
                                               {"position", 0},
                                               {"isPrivate", false}}})},
                {"roles", Json::array({Json{{"id", "r0"},
                                            {"name", "everyone"},
                                            {"position", 0},
                                            {"isDefault", true},
                                            {"hoist", false}},
                                       Json{{"id", "r1"},
                                            {"name", "Regulars"},
                                            {"position", 1},
                                            {"isDefault", false},
                                            {"hoist", false}}})},
            }));
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            net::restClientProvider.overrideWithValue(
                std::static_pointer_cast<net::TokenSource>(std::make_shared<test::FakeRest>())),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Connected>(); }),
            controlHistoryUserProvider.overrideWithValue(std::optional<QString>()),
            i18n::translatorProvider.overrideWithValue(translator),
            servers::activeServerDetailProvider.overrideWith([this](state::Ref&) { return detail; }),
            servers::selfRightsDetailProvider.overrideWith([this](state::Ref&) { return detail; }),
            accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedIn>(); }),
            accounts::selfUserIdProvider.overrideWithValue(std::optional<QString>(QStringLiteral("u1"))),
        });
        subs.push_back(
            container->listen(ui::statusToastsProvider, [this](auto*, const ui::StatusToastState& s) {
                if (s.toast) toasts.append(s.toast->message);
            }));
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(1100, 760);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        subs.clear();
        container.reset();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
    }
    void setFeatures(QSet<QString> names) {
        gFeatures = names;
        fake->setFeatures(names);
    }
    contracts::ChannelPayload channel(const QString& id) const {
        for (const auto& c : detail->channels)
            if (c.id == id) return c;
        return {};
    }
    static void settle() {
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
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
    bool waitShown(const QString& key) {
        return test::spinUntil([&] {
            settle();
            return shown(key);
        });
    }
    bool waitGone(const QString& key) {
        return test::spinUntil([&] {
            settle();
            return !shown(key);
        });
    }
    void tap(const QString& key) {
        settle();
        QWidget* w = find(key);
        ASSERT_TRUE(w && w->isVisibleTo(window.get())) << key.toStdString();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          w->mapTo(window.get(), w->rect().center()));
        settle();
    }
    void activate(const QString& key) {
        auto* b = find<ui::ChromeButton>(key);
        ASSERT_TRUE(b) << key.toStdString();
        b->activate();
        settle();
    }
    void type(const QString& key, const QString& text) {
        tap(key);
        auto* line = find<QLineEdit>(key);
        ASSERT_TRUE(line) << key.toStdString();
        line->selectAll();
        QTest::keyClicks(line, text);
        settle();
    }
    std::size_t sent(const char* op) const { return fake->payloads(op).size(); }
    // The settings of "c1" for its manager, on the journal section, the journal empty.
    void openSettingsOnAnEmptyJournal() {
        setFeatures({"control", "controlJournal"});
        fake->reply("control:get", Json{{"channelId", "c1"}, {"serverId", "s1"}, {"level", "edit"}});
        fake->reply("control:journal:list", Json{{"rows", Json::array()}, {"more", false}}, {.times = 0});
        test::runTask(container->read(controlControllerProvider.notifier()).load("c1"));
        showControlSettings(window.get(), "s1", "c1", "journal");
    }

    // The connections of "c1", which has an RCON connection and a host; returns that connection.
    Json openConnectionsOfAnRconControl() {
        setFeatures({"control", "controlConnections"});
        const Json rcon{
            {"kind", "rcon"}, {"port", 25575}, {"hasSecret", true}, {"config", {{"protocol", "source"}}}};
        fake->reply("control:get",
                    Json{{"channelId", "c1"},
                         {"serverId", "s1"},
                         {"level", "edit"},
                         {"host", "old.example.org"},
                         {"connections", Json::array({rcon})}},
                    {.times = 0});
        test::runTask(container->read(controlControllerProvider.notifier()).load("c1"));
        showControlSettings(window.get(), "s1", "c1", "connections");
        return rcon;
    }

    // The level grid of "c1", whose @everyone is at view; `grid` is the record the server answers.
    void openTheAccessGrid() {
        setFeatures({"control"});
        grid = Json{{"channelId", "c1"},
                    {"serverId", "s1"},
                    {"level", "edit"},
                    {"access", Json::array({Json{{"roleId", "r0"}, {"level", "view"}}})}};
        fake->replyBy("control:get", [this](const Json&) { return grid; }, {.times = 0});
        test::runTask(container->read(controlControllerProvider.notifier()).load("c1"));
        showControlSettings(window.get(), "s1", "c1", "access");
    }
    Json grid;

    // The rights editor of "c1", whose role r1 holds an allow and a deny, open on r1.
    void openRightsOfARole() {
        setFeatures({"control"});
        const Json rows = Json::array({Json{{"targetType", "role"},
                                            {"targetId", "r1"},
                                            {"permissionKey", "control_view"},
                                            {"effect", "allow"}},
                                       Json{{"targetType", "role"},
                                            {"targetId", "r1"},
                                            {"permissionKey", "control_machine"},
                                            {"effect", "deny"}}});
        fake->reply("control:get",
                    Json{{"channelId", "c1"}, {"serverId", "s1"}, {"level", "edit"}, {"rightsRows", rows}},
                    {.times = 0});
        test::runTask(container->read(controlControllerProvider.notifier()).load("c1"));
        showControlSettings(window.get(), "s1", "c1", "access");
        ASSERT_TRUE(waitShown("control-rights"));
        if (!shown("rights-preset:moderator")) tap("rights-target:role:r1");
        ASSERT_TRUE(waitShown("rights-preset:moderator"));
    }

    // The rights bar stands whole in the window, below the scrolling area that holds the editor.
    void expectTheRightsBarBelowTheScrolling() {
        QWidget* bar = find("control-rights-bar");
        ASSERT_TRUE(bar && bar->isVisibleTo(window.get()));
        QScrollArea* area = nullptr;
        for (QWidget* w = find("control-rights:c1"); w && !area; w = w->parentWidget())
            area = qobject_cast<QScrollArea*>(w);
        ASSERT_TRUE(area);
        EXPECT_FALSE(area->isAncestorOf(bar));
        const QRect barRect(bar->mapTo(window.get(), QPoint()), bar->size());
        const QRect areaRect(area->mapTo(window.get(), QPoint()), area->size());
        EXPECT_GT(barRect.top(), areaRect.bottom());
        EXPECT_TRUE(window->rect().contains(barRect)) << barRect.y() << " " << barRect.height();
    }

    std::shared_ptr<const contracts::ServerDetailPayload> detail;
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    i18n::Translator translator;
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subs;
    std::unique_ptr<QWidget> window;
    QStringList toasts;
};

}  // namespace

TEST_F(ControlDialogsTest, PickingANewBlockSendsItsTrimmedNameAndABlankOneNothing) {
    fake->reply("control:block:set", Json::object());
    showControlBlockDialog(window.get(), channel("c3"));
    ASSERT_TRUE(waitShown("control-block-choice:press"));
    // A control in no block is offered no "no block".
    EXPECT_FALSE(shown("control-block-choice-none"));
    tap("control-block-choice-new");
    type("control-block-new-name", "   ");
    tap("control-block-save");
    EXPECT_EQ(sent("control:block:set"), 0u);
    type("control-block-new-name", "  eu ");
    tap("control-block-save");
    ASSERT_TRUE(test::spinUntil([&] { return sent("control:block:set") == 1; }));
    EXPECT_EQ(fake->payloads("control:block:set")[0],
              (Json{{"serverId", "s1"}, {"channelIds", Json::array({"c3"})}, {"block", "eu"}}));
    EXPECT_TRUE(waitGone("control-block-pick"));
}

TEST_F(ControlDialogsTest, DeletingABlockTriesEveryMemberAndTellsTheFailures) {
    fake->reply("channel:delete", Json{{"id", "c1"}, {"serverId", "s1"}},
                {.when = Json{{"channelId", "c1"}}});
    fake->refuse("channel:delete", "Missing permission", {.when = Json{{"channelId", "c2"}}});
    fake->reply("channel:delete", Json{{"id", "c3"}, {"serverId", "s1"}},
                {.when = Json{{"channelId", "c3"}}});
    showDeleteBlockDialog(window.get(), {channel("c1"), channel("c2"), channel("c3")}, "press", "s1");
    ASSERT_TRUE(waitShown("control-block-delete-ok"));
    tap("control-block-delete-ok");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return sent("channel:delete") == 3 && !toasts.isEmpty();
    }));
    EXPECT_TRUE(toasts.back().contains(QStringLiteral("1 of 3"))) << toasts.back().toStdString();
}

// The account goes while a member's deletion waits for its answer: the loop ends there, and the other
// members are not deleted through the gone account's channels.
TEST_F(ControlDialogsTest, DeletingABlockEndsWhenTheAccountGoesDuringAMembersDeletion) {
    fake->reply("channel:delete", Json{{"id", "c1"}, {"serverId", "s1"}},
                {.delay = std::chrono::milliseconds(1000), .when = Json{{"channelId", "c1"}}});
    fake->reply("channel:delete", Json{{"id", "c2"}, {"serverId", "s1"}},
                {.when = Json{{"channelId", "c2"}}});
    showDeleteBlockDialog(window.get(), {channel("c1"), channel("c2")}, "press", "s1");
    ASSERT_TRUE(waitShown("control-block-delete-ok"));
    tap("control-block-delete-ok");
    ASSERT_TRUE(test::spinUntil([&] { return sent("channel:delete") == 1; }));
    ASSERT_TRUE(waitGone("control-block-delete"));
    subs.clear();
    container->dispose();  // an account switch: the account's controllers go
    clock.advance(std::chrono::milliseconds(1000));
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(sent("channel:delete"), 1u);
    EXPECT_TRUE(toasts.isEmpty());
}

// The screen the dialog was opened from closes while a member's deletion waits for its answer: the
// deletions the user confirmed belong to the account and go on; only the toast of the failures is skipped.
TEST_F(ControlDialogsTest, DeletingABlockGoesOnWhenItsScreenClosesDuringAMembersDeletion) {
    fake->reply("channel:delete", Json{{"id", "c1"}, {"serverId", "s1"}},
                {.delay = std::chrono::milliseconds(1000), .when = Json{{"channelId", "c1"}}});
    fake->refuse("channel:delete", "Missing permission", {.when = Json{{"channelId", "c2"}}});
    fake->reply("channel:delete", Json{{"id", "c3"}, {"serverId", "s1"}},
                {.when = Json{{"channelId", "c3"}}});
    auto* screen = new QWidget(window.get());
    screen->resize(window->size());
    screen->show();
    showDeleteBlockDialog(screen, {channel("c1"), channel("c2"), channel("c3")}, "press", "s1");
    ASSERT_TRUE(waitShown("control-block-delete-ok"));
    tap("control-block-delete-ok");
    ASSERT_TRUE(test::spinUntil([&] { return sent("channel:delete") == 1; }));
    ASSERT_TRUE(waitGone("control-block-delete"));
    delete screen;
    clock.advance(std::chrono::milliseconds(1000));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return sent("channel:delete") == 3;
    }));
    test::spinFor(std::chrono::milliseconds(50));
    settle();
    EXPECT_EQ(fake->payloads("channel:delete")[2]["channelId"], "c3");
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(ControlDialogsTest, DismissingTheDeleteConfirmationDeletesNothing) {
    showDeleteBlockDialog(window.get(), {channel("c1")}, "press", "s1");
    ASSERT_TRUE(waitShown("control-block-delete"));
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(waitGone("control-block-delete"));
    EXPECT_EQ(sent("channel:delete"), 0u);
}

TEST_F(ControlDialogsTest, RenamingKeepsFifteenCharactersAndSendsSingleBlanks) {
    fake->reply("control:rename", Json::object());
    showRenameControlDialog(window.get(), channel("c1"));
    ASSERT_TRUE(waitShown("control-rename-name"));
    type("control-rename-name", "A very long control name");
    EXPECT_EQ(find<QLineEdit>("control-rename-name")->text().size(), 15);
    type("control-rename-name", "  Press line  ");
    tap("control-rename-save");
    // Its own name, blanks around it: closed without a request.
    EXPECT_TRUE(waitGone("control-rename"));
    EXPECT_EQ(sent("control:rename"), 0u);
    showRenameControlDialog(window.get(), channel("c1"));
    ASSERT_TRUE(waitShown("control-rename-name"));
    type("control-rename-name", "Press  desk");
    tap("control-rename-save");
    ASSERT_TRUE(test::spinUntil([&] { return sent("control:rename") == 1; }));
    EXPECT_EQ(fake->payloads("control:rename")[0]["name"], "Press desk");
}

TEST_F(ControlDialogsTest, DuplicateWaitsForTheScenarioCountAndSendsWhatItShowed) {
    setFeatures({"control", "controlBlocks", "controlScenarios"});
    container->read(controlScenariosControllerProvider);
    fake->reply("control:scenario:list", Json{{"scenarios", Json::array()}}, {.delay = 500ms});
    fake->replyBy("control:duplicate", [](const Json& p) {
        return Json{
            {"id", "c9"}, {"name", p["name"]}, {"type", "control"}, {"position", 9}, {"isPrivate", false}};
    });
    showDuplicateControlDialog(window.get(), channel("c1"));
    ASSERT_TRUE(waitShown("control-duplicate-ok"));
    EXPECT_EQ(find<QLineEdit>("control-duplicate-name")->text(), QStringLiteral("Press line 2"));
    EXPECT_FALSE(shown("control-duplicate-scenarios"));
    tap("control-duplicate-ok");
    EXPECT_EQ(sent("control:duplicate"), 0u) << "nothing is sent before the scenario count is shown";
    clock.advance(500ms);
    ASSERT_TRUE(waitShown("control-duplicate-scenarios"));
    EXPECT_TRUE(shown("control-duplicate-schedules"));
    tap("control-duplicate-scenarios");
    EXPECT_FALSE(shown("control-duplicate-schedules"));
    tap("control-duplicate-ok");
    ASSERT_TRUE(test::spinUntil([&] { return sent("control:duplicate") == 1; }));
    const Json p = fake->payloads("control:duplicate")[0];
    EXPECT_EQ(p["withScenarios"], false);
    EXPECT_EQ(p["block"], "press");
    EXPECT_EQ(p["name"], "Press line 2");
}

TEST_F(ControlDialogsTest, DuplicateRefusedByTheCreateCheckCannotBeConfirmed) {
    setFeatures({"control", "controlCreateCheck"});
    fake->reply("control:create:check", Json{{"ok", false}, {"error", "control_limit"}});
    showDuplicateControlDialog(window.get(), channel("c3"));
    ASSERT_TRUE(waitShown("control-duplicate-ok"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return sent("control:create:check") == 1;
    }));
    settle();
    tap("control-duplicate-ok");
    EXPECT_EQ(sent("control:duplicate"), 0u);
    // No blocks served: no block select.
    EXPECT_FALSE(find("control-duplicate-block"));
}

TEST_F(ControlDialogsTest, ScenarioRightsAreReadAgainBeforeTheyAreSaved) {
    const Json first = scenarioWithRows(Json::array());
    Json changed = first;
    changed["rightsRows"] = Json::array({Json{
        {"targetType", "role"}, {"targetId", "r1"}, {"permissionKey", "scenario_edit"}, {"effect", "deny"}}});
    fake->reply("control:scenario:get", first);
    showScenarioRightsDialog(window.get(), "c1", "sc1", "Ping");
    ASSERT_TRUE(waitShown("control-scenario-rights-block"));
    // Nothing edited: Save stays off.
    tap("control-scenario-rights-save");
    EXPECT_EQ(sent("control:scenario:get"), 1u);
    // The servers' rights block is driven as its own tests drive it.
    activate("rights-target:role:r0");
    ASSERT_TRUE(waitShown("right:role:r0:scenario_run:deny"));
    activate("right:role:r0:scenario_run:deny");
    // Meanwhile another manager denied Regulars the edit: the save reads that first and asks again.
    fake->reply("control:scenario:get", changed, {.times = 2});
    tap("control-scenario-rights-save");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return sent("control:scenario:get") == 2;
    }));
    settle();
    EXPECT_EQ(sent("control:scenario:rights:set"), 0u);
    EXPECT_TRUE(shown("control-scenario-rights-error"));
    fake->replyBy("control:scenario:rights:set", [](const Json& p) { return Json{{"rows", p["rows"]}}; });
    tap("control-scenario-rights-save");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return sent("control:scenario:rights:set") == 1;
    }));
    const Json rows = fake->payloads("control:scenario:rights:set")[0]["rows"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["targetId"], "r1");
    EXPECT_EQ(rows[0]["effect"], "deny");
    EXPECT_EQ(rows[1]["targetId"], "r0");
    EXPECT_EQ(rows[1]["permissionKey"], "scenario_run");
}

TEST_F(ControlDialogsTest, TheJournalPagesFiltersByActorAndShowsAnEmptyList) {
    const auto row = [](const char* id, const char* actor, const char* name) {
        return Json{{"id", id},          {"at", "2026-05-01T10:00:00Z"},
                    {"kind", "console"}, {"what", "status"},
                    {"actorId", actor},  {"actorName", name}};
    };
    fake->reply(
        "control:journal:list",
        Json{{"rows", Json::array({row("j1", "a", "Anna"), row("j2", "b", "Boris")})}, {"more", true}});
    auto* pane = new ControlJournalPane(window.get(), "c1", true, window.get());
    pane->setGeometry(0, 0, 1000, 700);
    pane->show();
    ASSERT_TRUE(waitShown("control-journal-row:j2"));
    fake->reply("control:journal:list",
                Json{{"rows", Json::array({row("j3", "a", "Anna")})}, {"more", false}});
    tap("control-journal-more");
    ASSERT_TRUE(waitShown("control-journal-row:j3"));
    EXPECT_EQ(fake->payloads("control:journal:list")[1]["before"], "j2");
    EXPECT_FALSE(shown("control-journal-more"));
    fake->reply("control:journal:list",
                Json{{"rows", Json::array({row("j4", "b", "Boris")})}, {"more", false}});
    tap("control-journal-actor:j2");
    ASSERT_TRUE(waitShown("control-journal-row:j4"));
    EXPECT_EQ(fake->payloads("control:journal:list")[2]["userId"], "b");
    // In the list narrowed to Boris his name is no longer a filter.
    EXPECT_FALSE(find("control-journal-actor:j4"));
    EXPECT_FALSE(shown("control-journal-row:j1"));
    fake->reply("control:journal:list", Json{{"rows", Json::array()}, {"more", false}});
    tap("control-journal-refresh");
    EXPECT_TRUE(waitShown("control-journal-empty"));
}

TEST_F(ControlDialogsTest, ARolePreviewThatFailedIsAskedAgain) {
    auto* pane = new ControlRolePreviewPane(window.get(), "c1", true, window.get());
    pane->setGeometry(0, 0, 1000, 700);
    pane->show();
    settle();
    EXPECT_EQ(sent("control:rights:preview"), 0u);
    fake->refuse("control:rights:preview", "control:rights:preview: control_forbidden");
    tap("control-preview-role");
    ASSERT_TRUE(waitShown("select-option:1"));
    tap("select-option:1");
    ASSERT_TRUE(waitShown("control-preview-error"));
    fake->reply("control:rights:preview",
                Json{{"roleId", "r1"},
                     {"rights", {"control_view"}},
                     {"scenarios", Json::array({Json{{"id", "s1"}, {"name", "Kick"}, {"button", true}}})}});
    tap("control-preview-role");
    ASSERT_TRUE(waitShown("select-option:1"));
    tap("select-option:1");
    ASSERT_TRUE(waitShown("control-preview-result"));
    EXPECT_EQ(sent("control:rights:preview"), 2u);
    // A button it may not run: no buttons, a dash under run.
    EXPECT_TRUE(find("control-preview-cell:s1:run:off"));
    EXPECT_TRUE(find("control-preview-right:control_view:on"));
    // Each scenario line has its thin rule.
    EXPECT_TRUE(shown("control-preview-rule:s1"));
}

TEST_F(ControlDialogsTest, TheControlSettingsPaintTheGroundOfTheSectionShown) {
    openSettingsOnAnEmptyJournal();
    ASSERT_TRUE(waitShown("control-settings-tab:preview"));
    ASSERT_TRUE(waitShown("control-journal-empty"));
    // What the window shows near the start of a section's item, with the pointer away from the list.
    const auto away = [&] {
        QTest::mouseMove(window->windowHandle(), QPoint(window->width() - 4, window->height() - 4));
        settle();
    };
    const auto groundOf = [&](const QString& section) {
        QWidget* item = find(QStringLiteral("control-settings-tab:") + section);
        const QImage shot = window->grab().toImage();
        return shot.pixelColor(item->mapTo(window.get(), QPoint(4, item->height() / 2))).rgba();
    };
    const auto plain = [&] {
        QWidget* item = find(QStringLiteral("control-settings-tab:journal"));
        const QImage shot = window->grab().toImage();
        return shot.pixelColor(item->mapTo(window.get(), QPoint(item->width() + 8, item->height() / 2)))
            .rgba();
    };
    away();
    EXPECT_NE(groundOf("journal"), plain());
    EXPECT_EQ(groundOf("preview"), plain());
    tap("control-settings-tab:preview");
    ASSERT_TRUE(waitShown("control-preview-role"));
    away();
    EXPECT_NE(groundOf("preview"), plain());
    EXPECT_EQ(groundOf("journal"), plain());
}

TEST_F(ControlDialogsTest, TheScenarioRightsBodyGrowsToSixTenthsOfTheWindowAndThenScrolls) {
    // Twenty roles, each with a stored row: more than the body can show.
    Json roles = Json::array(
        {Json{{"id", "r0"}, {"name", "everyone"}, {"position", 0}, {"isDefault", true}, {"hoist", false}}});
    Json rows = Json::array();
    for (int i = 1; i <= 20; ++i) {
        const std::string id = "r" + std::to_string(i);
        roles.push_back(Json{{"id", id},
                             {"name", "Role " + std::to_string(i)},
                             {"position", i},
                             {"isDefault", false},
                             {"hoist", false}});
        rows.push_back(Json{{"targetType", "role"},
                            {"targetId", id},
                            {"permissionKey", "scenario_run"},
                            {"effect", "allow"}});
    }
    Json server = detail->toJson();
    server["roles"] = roles;
    detail =
        std::make_shared<contracts::ServerDetailPayload>(contracts::ServerDetailPayload::fromJson(server));
    fake->reply("control:scenario:get", scenarioWithRows(rows), {.times = 0});
    window->resize(1100, 1000);
    showScenarioRightsDialog(window.get(), "c1", "sc1", "Ping");
    ASSERT_TRUE(waitShown("control-scenario-rights-block"));
    ASSERT_TRUE(waitShown("rights-target:role:r20"));
    auto* body = find<QScrollArea>("control-scenario-rights-body");
    ASSERT_TRUE(body);
    const auto fits = [&](int most) {
        return test::spinUntil([&] {
            settle();
            return body->height() == most;
        });
    };
    EXPECT_TRUE(fits(600)) << body->height();
    EXPECT_GT(body->verticalScrollBar()->maximum(), 0);
    // A lower window: a lower body.
    window->resize(1100, 700);
    EXPECT_TRUE(fits(420)) << body->height();
    EXPECT_GT(body->verticalScrollBar()->maximum(), 0);
}

TEST_F(ControlDialogsTest, TheScenarioRightsBodyGrowsToShowAWrappedNoticeWhole) {
    const Json first = scenarioWithRows(Json::array());
    Json changed = first;
    changed["rightsRows"] = Json::array({Json{
        {"targetType", "role"}, {"targetId", "r1"}, {"permissionKey", "scenario_edit"}, {"effect", "deny"}}});
    fake->reply("control:scenario:get", first);
    window->resize(1100, 1000);
    showScenarioRightsDialog(window.get(), "c1", "sc1", "Ping");
    ASSERT_TRUE(waitShown("control-scenario-rights-block"));
    tap("rights-target:role:r0");
    ASSERT_TRUE(waitShown("right:role:r0:scenario_run:deny"));
    tap("right:role:r0:scenario_run:deny");
    auto* body = find<QScrollArea>("control-scenario-rights-body");
    ASSERT_TRUE(body);
    auto* error = find("control-scenario-rights-error");
    ASSERT_TRUE(error);
    // The notice stands whole inside the body, with nothing to scroll.
    const auto whole = [&] {
        return test::spinUntil([&] {
            settle();
            const QRect at(error->mapTo(body->viewport(), QPoint()), error->size());
            return error->isVisibleTo(window.get()) && body->viewport()->rect().contains(at) &&
                   body->verticalScrollBar()->maximum() == 0;
        });
    };
    // Changed meanwhile: the notice runs over two lines at the dialog's width.
    fake->reply("control:scenario:get", changed, {.times = 2});
    tap("control-scenario-rights-save");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return sent("control:scenario:get") == 2 && shown("control-scenario-rights-error");
    }));
    ASSERT_EQ(find<servers::dialogs::ErrorLine>("control-scenario-rights-error")->text(),
              translator.t("control.scenarioRights.changed"));
    EXPECT_TRUE(whole()) << body->height() << " " << error->geometry().bottom();
    // A long refusal of the save, the same.
    const QString refusal = QStringLiteral(
        "The game server refused these rights because another change to this scenario is being applied; "
        "wait a moment and save them again");
    fake->refuse("control:scenario:rights:set", refusal);
    tap("control-scenario-rights-save");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return sent("control:scenario:rights:set") == 1 &&
               find<servers::dialogs::ErrorLine>("control-scenario-rights-error")->text() == refusal;
    }));
    EXPECT_TRUE(whole()) << body->height() << " " << error->geometry().bottom();
}

TEST_F(ControlDialogsTest, ScenarioRightsWithheldWhenSavingLeaveOnlyTheNotice) {
    const Json first = scenarioWithRows(Json::array());
    fake->reply("control:scenario:get", first);
    showScenarioRightsDialog(window.get(), "c1", "sc1", "Ping");
    ASSERT_TRUE(waitShown("control-scenario-rights-block"));
    tap("rights-target:role:r0");
    ASSERT_TRUE(waitShown("right:role:r0:scenario_run:deny"));
    tap("right:role:r0:scenario_run:deny");
    // Meanwhile the user lost the edit right: the server no longer shows the rows.
    Json withheld = first;
    withheld.erase("rightsRows");
    withheld["mine"] = {{"run", true}, {"edit", false}, {"delete", false}};
    fake->reply("control:scenario:get", withheld, {.times = 0});
    tap("control-scenario-rights-save");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return sent("control:scenario:get") == 2 && shown("control-scenario-rights-error");
    }));
    EXPECT_EQ(find<servers::dialogs::ErrorLine>("control-scenario-rights-error")->text(),
              translator.t("control.scenarioRights.notYours"));
    EXPECT_FALSE(shown("control-scenario-rights-block"));
    EXPECT_FALSE(shown("right:role:r0:scenario_run:deny"));
    // Nothing to save any more, and the edits are gone.
    tap("control-scenario-rights-save");
    EXPECT_EQ(sent("control:scenario:get"), 2u);
    EXPECT_EQ(sent("control:scenario:rights:set"), 0u);
    EXPECT_EQ(find<ui::AppButton>("control-scenario-rights-close")->label(),
              translator.t("control.scenarioRights.close"));
}

TEST_F(ControlDialogsTest, TheDuplicateDialogGrowingLeavesNoOldFrameBehind) {
    setFeatures({"control", "controlBlocks", "controlScenarios"});
    container->read(controlScenariosControllerProvider);
    fake->reply("control:scenario:list", Json{{"scenarios", Json::array()}}, {.delay = 500ms});
    showDuplicateControlDialog(window.get(), channel("c1"));
    ASSERT_TRUE(waitShown("control-duplicate-ok"));
    // The card grows when the scenario count comes.
    clock.advance(500ms);
    ASSERT_TRUE(waitShown("control-duplicate-schedules"));
    settle();
    QWidget* card = find("app-modal");
    ASSERT_TRUE(card);
    const QRect around = QRect(card->mapTo(window.get(), QPoint()), card->size()).adjusted(-40, -60, 40, 60);
    // What the window shows on screen is what it draws now, also around the card.
    const QImage shown =
        window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage now = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int y = std::max(0, around.top()); y <= std::min(around.bottom(), now.height() - 1); ++y)
        for (int x = std::max(0, around.left()); x <= std::min(around.right(), now.width() - 1); ++x)
            differing += shown.pixel(x, y) != now.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

TEST_F(ControlDialogsTest, DuplicateAfterAFailedScenarioListCopiesNoScenarios) {
    setFeatures({"control", "controlBlocks", "controlScenarios"});
    container->read(controlScenariosControllerProvider);
    fake->refuse("control:scenario:list", "control:scenario:list: control_forbidden");
    fake->replyBy("control:duplicate", [](const Json& p) {
        return Json{
            {"id", "c9"}, {"name", p["name"]}, {"type", "control"}, {"position", 9}, {"isPrivate", false}};
    });
    showDuplicateControlDialog(window.get(), channel("c1"));
    ASSERT_TRUE(waitShown("control-duplicate-ok"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return sent("control:scenario:list") == 1 &&
               !container->read(controlScenariosControllerProvider).errors.empty();
    }));
    settle();
    // No count to show: no scenarios row, no schedules note, and the copy can still be made.
    EXPECT_FALSE(shown("control-duplicate-scenarios"));
    EXPECT_FALSE(shown("control-duplicate-schedules"));
    tap("control-duplicate-ok");
    ASSERT_TRUE(test::spinUntil([&] { return sent("control:duplicate") == 1; }));
    EXPECT_EQ(fake->payloads("control:duplicate")[0]["withScenarios"], false);
}

TEST_F(ControlDialogsTest, OnThePhoneTheSettingsAreAListOfSectionsThatOpenAsPages) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(390, 844);
    openSettingsOnAnEmptyJournal();
    // A section asked for opens over the list.
    ASSERT_TRUE(waitShown("control-settings-page:journal"));
    ASSERT_TRUE(waitShown("control-journal-scenario"));
    EXPECT_TRUE(find("control-journal:c1"));
    const auto shownBack = [&] {
        for (auto* b : window->findChildren<ui::ChromeButton*>(QStringLiteral("control-settings-back")))
            if (b->isVisibleTo(window.get())) return b;
        return static_cast<ui::ChromeButton*>(nullptr);
    };
    const auto back = [&] {
        ui::ChromeButton* b = shownBack();
        ASSERT_TRUE(b);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          b->mapTo(window.get(), b->rect().center()));
        settle();
    };
    back();
    ASSERT_TRUE(waitShown("control-settings-phone"));
    EXPECT_FALSE(find("control-settings-page:journal"));
    // One row per section offered, one under the other, with its summary; the control has no block.
    const auto top = [&](const QString& key) { return find(key)->mapTo(window.get(), QPoint()).y(); };
    const QStringList offered{"connections", "access", "preview", "journal"};
    for (int i = 1; i < offered.size(); ++i)
        EXPECT_LT(top("control-settings-tab:" + offered[i - 1]), top("control-settings-tab:" + offered[i]));
    EXPECT_FALSE(find("control-settings-tab:webhooks"));
    EXPECT_GE(find("control-settings-tab:access")->height(), 56);
    EXPECT_EQ(find<ui::TextBox>("control-settings-summary:connections")->text(), "No connections yet");
    EXPECT_EQ(find<ui::TextBox>("control-settings-summary:journal")->text(), "Who changed what, and when");
    EXPECT_EQ(find<ui::TextBox>("control-settings-name")->text(), "Press line");
    EXPECT_EQ(find<ui::TextBox>("control-settings-kind")->text(), "Control channel · press");
    // The owner may duplicate and delete; the rows stand under the sections.
    EXPECT_LT(top("control-settings-tab:journal"), top("control-settings-duplicate"));
    EXPECT_LT(top("control-settings-duplicate"), top("control-settings-delete"));
    const QString review = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (!review.isEmpty()) window->grab().save(review + "/control_settings_phone_list.png");
    // A page pushed keeps the list under it.
    tap("control-settings-tab:preview");
    ASSERT_TRUE(waitShown("control-settings-page:preview"));
    ASSERT_TRUE(waitShown("control-preview-role"));
    EXPECT_TRUE(find("control-preview:c1"));
    EXPECT_GT(find("control-preview-role")->width(), 300);
    EXPECT_FALSE(shown("control-settings-phone"));
    if (!review.isEmpty()) window->grab().save(review + "/control_settings_phone_page.png");
    QWidget* list = find("control-settings-phone");
    back();
    ASSERT_TRUE(waitShown("control-settings-phone"));
    EXPECT_EQ(find("control-settings-phone"), list);
    back();
    EXPECT_TRUE(waitGone("control-settings-phone"));
}

TEST_F(ControlDialogsTest, OnThePhoneTheConnectionsSectionOpensAloneAndDuplicateClosesTheList) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(390, 844);
    setFeatures({"control", "controlConnections"});
    fake->reply("control:get", Json{{"channelId", "c3"}, {"serverId", "s1"}, {"level", "edit"}},
                {.times = 0});
    bool closed = false;
    state::spawn(
        [](QWidget* w, bool* done) -> QCoro::Task<> {
            co_await showControlSettingsSection(w, QStringLiteral("c3"));
            *done = true;
        }(window.get(), &closed),
        QStringLiteral("test"));
    ASSERT_TRUE(waitShown("control-settings-page:connections"));
    EXPECT_FALSE(find("control-settings-phone"));
    EXPECT_FALSE(closed);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(find("control-settings-screen"), &esc);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return closed;
    }));
    EXPECT_FALSE(shown("control-settings-page:connections"));
    // The level grid keeps 640 and scrolls sideways on a narrow phone.
    showControlSettings(window.get(), "s1", "c3", "access");
    ASSERT_TRUE(waitShown("control-settings-page:access"));
    ASSERT_TRUE(waitShown("control-access:c3"));
    EXPECT_GE(find("control-access:c3")->width(), 640);
    auto* side = qobject_cast<QScrollArea*>(find("control-access:c3")->parentWidget()->parentWidget());
    ASSERT_TRUE(side);
    EXPECT_LE(side->width(), window->width());
    EXPECT_GT(side->horizontalScrollBar()->maximum(), 0);
    QApplication::sendEvent(find("control-settings-screen"), &esc);
    ASSERT_TRUE(waitShown("control-settings-phone"));
    QApplication::sendEvent(find("control-settings-screen"), &esc);
    ASSERT_TRUE(waitGone("control-settings-phone"));
    // The list of a control without a block; duplicate closes it before its dialog.
    showControlSettings(window.get(), "s1", "c3", {});
    ASSERT_TRUE(waitShown("control-settings-phone"));
    EXPECT_EQ(find<ui::TextBox>("control-settings-kind")->text(), "Control channel settings");
    tap("control-settings-duplicate");
    ASSERT_TRUE(waitGone("control-settings-phone"));
}

TEST(ControlPhoneSummaries, EachSectionsLine) {
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    const auto role = [](const char* id, const char* name, int position, bool isDefault) {
        return contracts::RolePayload::fromJson(Json{
            {"id", id}, {"name", name}, {"position", position}, {"isDefault", isDefault}, {"hoist", false}});
    };
    const std::vector<contracts::RolePayload> roles{role("r0", "everyone", 0, true),
                                                    role("r1", "Regulars", 1, false),
                                                    role("r2", "Moderators", 2, false)};
    const auto control = [](Json extra) {
        Json c{{"channelId", "c1"}, {"serverId", "s1"}, {"level", "edit"}};
        c.update(extra);
        return contracts::ControlPayload::fromJson(c);
    };
    const Json http{{"kind", "http"}, {"config", Json::object()}};
    const Json rcon{{"kind", "rcon"}, {"config", Json::object()}};
    const Json odd{{"kind", "telnet"}, {"config", Json::object()}};
    const Json access =
        Json::array({Json{{"roleId", "r0"}, {"level", "view"}}, Json{{"roleId", "r1"}, {"level", "none"}},
                     Json{{"roleId", "r2"}, {"level", "console"}}});
    const Json quick = Json::array({Json{{"id", "q1"}, {"label", "a"}, {"command", "a"}},
                                    Json{{"id", "q2"}, {"label", "b"}, {"command", "b"}}});
    struct Case {
        ControlSettingsSection section;
        Json extra;
        QString line;
    };
    const std::vector<Case> cases{
        {ControlSettingsSection::connections, Json::object(), "No connections yet"},
        {ControlSettingsSection::connections,
         Json{{"connections", Json::array({http, rcon})}, {"host", "play.example.org"}},
         "RCON, HTTP · play.example.org"},
        {ControlSettingsSection::connections, Json{{"connections", Json::array({odd})}}, "telnet"},
        {ControlSettingsSection::access, Json{{"access", access}}, "Moderators — console · @everyone — view"},
        {ControlSettingsSection::access,
         Json{{"access", Json::array({Json{{"roleId", "r0"}, {"level", "none"}}})}}, ""},
        {ControlSettingsSection::quick, Json{{"quickCommands", Json::array()}}, "No quick commands"},
        {ControlSettingsSection::quick, Json{{"quickCommands", quick}}, "2 commands"},
        {ControlSettingsSection::cards, Json{{"cardCount", 1}}, "1 card"},
        {ControlSettingsSection::webhooks, Json::object(), "Links that start scenarios from outside"},
    };
    for (const Case& c : cases) {
        const contracts::ControlPayload payload = control(c.extra);
        EXPECT_EQ(phoneSectionSummary(tr, c.section, &payload, roles), c.line) << c.extra.dump();
    }
    EXPECT_EQ(phoneSectionSummary(tr, ControlSettingsSection::preview, nullptr, roles), "");
}

// Two host saves in flight: only the newest one's failure is shown, and a failure of an older save that
// answers last leaves no error.
TEST_F(ControlDialogsTest, OfOverlappingHostSavesTheNewestDecidesTheError) {
    const Json rcon = openConnectionsOfAnRconControl();
    ASSERT_TRUE(waitShown("control-host:input"));
    const auto commit = [&](const char* host) {
        auto* line = find<QLineEdit>("control-host:input");
        line->setText(QString::fromLatin1(host));
        QTest::keyClick(line, Qt::Key_Return);
        settle();
    };
    // The older save fails after the newer one succeeded.
    fake->refuse("control:connection:set", "control:connection:set: control_forbidden", {.delay = 300ms});
    fake->reply("control:connection:set", rcon, {.delay = 100ms});
    commit("a.example.org");
    commit("b.example.org");
    ASSERT_EQ(sent("control:connection:set"), 2u);
    EXPECT_EQ(fake->payloads("control:connection:set")[1]["controlHost"], "b.example.org");
    EXPECT_EQ(fake->payloads("control:connection:set")[1].contains("password"), false);
    for (int i = 0; i < 8; ++i) {
        clock.advance(100ms);
        settle();
    }
    EXPECT_FALSE(shown("control-host-error"));
    // The newest save fails: its error shows.
    fake->refuse("control:connection:set", "control:connection:set: control_forbidden");
    commit("c.example.org");
    ASSERT_TRUE(waitShown("control-host-error"));
}

TEST_F(ControlDialogsTest, AHostWithAHiddenCharacterIsRefusedWithAReason) {
    const Json rcon = openConnectionsOfAnRconControl();
    ASSERT_TRUE(waitShown("control-host:input"));
    tap("control-host:input");
    auto* line = find<QLineEdit>("control-host:input");
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("127.0.0.9"));
    // A zero-width space, as a paste from a web page brings it.
    QKeyEvent hidden(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x200B)));
    QCoreApplication::sendEvent(line, &hidden);
    ASSERT_EQ(line->text(), QStringLiteral("127.0.0.9") + QChar(0x200B));
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_TRUE(waitShown("control-host-error"));
    EXPECT_EQ(find<ui::TextBox>("control-host-error")->text(),
              translator.t("control.error.control_host_invalid"));
    EXPECT_EQ(sent("control:connection:set"), 0u);
    // The same host without the hidden character is saved, and the refusal goes.
    fake->reply("control:connection:set", rcon);
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("127.0.0.9"));
    QTest::keyClick(line, Qt::Key_Return);
    settle();
    ASSERT_EQ(sent("control:connection:set"), 1u);
    EXPECT_EQ(fake->payloads("control:connection:set")[0]["controlHost"], "127.0.0.9");
    EXPECT_FALSE(shown("control-host-error"));
}

// A console line saved as a quick command: a full list says so before any dialog; otherwise the dialog
// proposes the line's label and the whole list goes out with the new command at its end.
TEST_F(ControlDialogsTest, SavingAConsoleLineAsAQuickCommand) {
    setFeatures({"control"});
    Json full = Json::array();
    for (int i = 0; i < 20; ++i) full.push_back({{"label", "q" + std::to_string(i)}, {"command", "c"}});
    fake->reply("control:get",
                Json{{"channelId", "c1"}, {"serverId", "s1"}, {"level", "edit"}, {"quickCommands", full}});
    test::runTask(container->read(controlControllerProvider.notifier()).load("c1"));
    state::spawn(saveAsQuickCommand(window.get(), "c1", "say hello"));
    settle();
    EXPECT_FALSE(shown("control-quick-dialog"));
    ASSERT_FALSE(toasts.isEmpty());
    EXPECT_TRUE(toasts.back().contains(QStringLiteral("20"))) << toasts.back().toStdString();

    full.erase(full.begin());
    fake->reply("control:get",
                Json{{"channelId", "c1"}, {"serverId", "s1"}, {"level", "edit"}, {"quickCommands", full}});
    test::runTask(container->read(controlControllerProvider.notifier()).load("c1"));
    fake->replyBy("control:quick:set", [](const Json& p) { return Json{{"quickCommands", p["commands"]}}; });
    state::spawn(saveAsQuickCommand(window.get(), "c1", "  say hello to everyone  now please "));
    ASSERT_TRUE(waitShown("control-quick-dialog"));
    EXPECT_EQ(find<QLineEdit>("control-quick-label:input")->text(), QStringLiteral("say hello to everyone…"));
    tap("control-quick-ok");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return sent("control:quick:set") == 1;
    }));
    const Json list = fake->payloads("control:quick:set")[0]["commands"];
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.back()["command"], "say hello to everyone  now please");
    EXPECT_EQ(list.back()["label"], "say hello to everyone…");
}

// A control that does not load: the ring, then its reason with a retry that loads it once more; the
// navigation stays.
TEST_F(ControlDialogsTest, TheSettingsOfAControlThatDoesNotLoadOfferARetry) {
    setFeatures({"control"});
    fake->refuse("control:get", "control:get: control_forbidden", {.times = 2});
    showControlSettings(window.get(), "s1", "c7", "connections");
    ASSERT_TRUE(waitShown("control-settings-screen"));
    ASSERT_TRUE(waitShown("control-settings-error"));
    EXPECT_EQ(sent("control:get"), 1u);
    EXPECT_TRUE(shown("control-settings-tab:access"));
    tap("control-settings-retry");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return sent("control:get") == 2;
    }));
    fake->reply("control:get", Json{{"channelId", "c7"}, {"serverId", "s1"}, {"level", "edit"}});
    tap("control-settings-retry");
    ASSERT_TRUE(waitShown("control-connections:c7"));
}

TEST_F(ControlDialogsTest, TheSettingsDeleteTheControlAndCloseOnceItIsGone) {
    openSettingsOnAnEmptyJournal();
    ASSERT_TRUE(waitShown("control-settings-delete"));
    tap("control-settings-delete");
    ASSERT_TRUE(waitShown("delete-channel-dialog"));
    EXPECT_TRUE(shown("control-delete-body"));
    // Escape goes to the dialog above the settings first.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(waitGone("delete-channel-dialog"));
    EXPECT_TRUE(shown("control-settings-screen"));
    EXPECT_EQ(sent("channel:delete"), 0u);

    fake->reply("channel:delete", Json{{"id", "c1"}, {"serverId", "s1"}});
    tap("control-settings-delete");
    ASSERT_TRUE(waitShown("delete-channel-dialog"));
    tap("channel-delete-confirm");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return sent("channel:delete") == 1;
    }));
    const Json asked = fake->payloads("channel:delete").front();
    EXPECT_EQ(asked.value("serverId", ""), "s1");
    EXPECT_EQ(asked.value("channelId", ""), "c1");
    EXPECT_TRUE(shown("control-settings-screen"));
    // The server drops the channel: the settings close.
    auto without = std::make_shared<contracts::ServerDetailPayload>(*detail);
    std::vector<contracts::ChannelPayload> kept;
    for (const auto& c : detail->channels)
        if (c.id != QLatin1String("c1")) kept.push_back(c);
    without->channels = json::List<contracts::ChannelPayload>(std::move(kept));
    detail = without;
    container->invalidate(servers::activeServerDetailProvider);
    fake->push("channel:deleted", Json{{"id", "c1"}, {"serverId", "s1"}});
    EXPECT_TRUE(waitGone("control-settings-screen"));
}

TEST_F(ControlDialogsTest, TheSettingsOfferNoDeleteWithoutTheServersRight) {
    auto other = std::make_shared<contracts::ServerDetailPayload>(*detail);
    other->ownerId = QStringLiteral("u9");
    detail = other;
    openSettingsOnAnEmptyJournal();
    ASSERT_TRUE(waitShown("control-settings-tab:connections"));
    EXPECT_FALSE(shown("control-settings-delete"));
    EXPECT_FALSE(shown("control-settings-duplicate"));
}

namespace {

// The connections of "c1" with `connections`; "control:connection:set" keeps what it was sent, as the
// server does (header names only).
void openConnectionsOf(test::FakeGateway& fake, state::ProviderContainer& container, QWidget* window,
                       Json connections) {
    auto record = std::make_shared<Json>(
        Json{{"channelId", "c1"}, {"serverId", "s1"}, {"level", "edit"}, {"connections", connections}});
    fake.replyBy("control:get", [record](const Json&) { return *record; }, {.times = 0});
    fake.replyBy("control:connection:set",
                 [record](const Json& p) {
                     Json config = p.value("config", Json::object());
                     Json names = Json::array();
                     for (const auto& h : p.value("headers", Json::array())) names.push_back(h["name"]);
                     config["headers"] = names;
                     Json conn{{"kind", p["kind"]}, {"port", p["port"]}, {"config", config}};
                     for (auto& c : (*record)["connections"])
                         if (c["kind"] == p["kind"]) c = conn;
                     return conn;
                 },
                 {.times = 0});
    test::runTask(container.read(controlControllerProvider.notifier()).load("c1"));
    showControlSettings(window, "s1", "c1", "connections");
}

}  // namespace

// Leaving the HTTP address sends the card once, on the default port of the scheme typed.
TEST_F(ControlDialogsTest, LeavingTheHttpAddressSendsOneWriteOnTheSchemesPort) {
    setFeatures({"control", "controlConnections"});
    openConnectionsOf(*fake, *container, window.get(),
                      Json::array({Json{{"kind", "http"}, {"port", 443}, {"config", {{"tls", true}}}}}));
    ASSERT_TRUE(waitShown("control-conn-toggle:http"));
    tap("control-conn-toggle:http");
    // With no result held, the test button keeps its own width.
    ASSERT_TRUE(waitShown("control-conn-test:http"));
    QWidget* check = find("control-conn-test:http");
    EXPECT_LE(check->width(), check->sizeHint().width() + 1);
    for (const auto& [typed, port, tls] : {std::tuple{"http://api.example.org", 80, false},
                                           std::tuple{"https://api.example.org", 443, true}}) {
        const std::size_t before = sent("control:connection:set");
        type("control-conn-address:http:input", QString::fromLatin1(typed));
        tap("control-conn-timeout:http:input");
        ASSERT_EQ(sent("control:connection:set"), before + 1) << typed;
        const Json p = fake->payloads("control:connection:set").back();
        EXPECT_EQ(p["port"], port);
        EXPECT_EQ(p["config"]["tls"], tls);
        EXPECT_EQ(p["host"], "api.example.org");
    }
}

// Ten header rows: the add link goes; removing a stored one writes without it and brings the link back.
// A digits field strips what is not a digit as it is typed.
TEST_F(ControlDialogsTest, TenHeaderRowsHideTheAddLinkAndDigitsFieldsKeepDigits) {
    setFeatures({"control", "controlConnections"});
    Json names = Json::array();
    for (int i = 0; i < 10; ++i) names.push_back("X-" + std::to_string(i));
    openConnectionsOf(*fake, *container, window.get(),
                      Json::array({Json{{"kind", "ws"}, {"port", 9000}, {"config", {{"headers", names}}}}}));
    ASSERT_TRUE(waitShown("control-conn-toggle:ws"));
    tap("control-conn-toggle:ws");
    ASSERT_TRUE(waitShown("control-conn-header-name:ws:9"));
    EXPECT_FALSE(shown("control-conn-header-add:ws"));
    EXPECT_TRUE(find<QLineEdit>("control-conn-header-name:ws:0:input")->isReadOnly());
    // The last rows stand below the fold.
    window->findChild<QScrollArea*>()->ensureWidgetVisible(find("control-conn-header-remove:ws:9"));
    tap("control-conn-header-remove:ws:9");
    ASSERT_EQ(sent("control:connection:set"), 1u);
    EXPECT_EQ(fake->payloads("control:connection:set")[0]["headers"].size(), 9u);
    EXPECT_TRUE(waitShown("control-conn-header-add:ws"));
    window->findChild<QScrollArea*>()->ensureWidgetVisible(find("control-conn-port:ws"));
    tap("control-conn-port:ws:input");
    auto* port = find<QLineEdit>("control-conn-port:ws:input");
    port->selectAll();
    QTest::keyClicks(port, QStringLiteral("23a06 "));
    EXPECT_EQ(port->text(), QStringLiteral("2306"));
    EXPECT_EQ(port->cursorPosition(), 4);
}

// The where link opens a framed box with the chosen game's config lines, selectable, and its note; a second
// press folds it.
TEST_F(ControlDialogsTest, TheWhereBoxShowsTheChosenGamesConfigToSelect) {
    setFeatures({"control", "controlConnections"});
    openConnectionsOf(
        *fake, *container, window.get(),
        Json::array({Json{
            {"kind", "rcon"}, {"port", 19999}, {"config", {{"protocol", "battleye"}, {"logout", true}}}}}));
    ASSERT_TRUE(waitShown("control-rcon-where"));
    EXPECT_FALSE(shown("control-rcon-where-box"));
    tap("control-rcon-where");
    ASSERT_TRUE(waitShown("control-rcon-where-box"));
    auto* lines = find<QLabel>("control-rcon-where-box:config");
    EXPECT_EQ(lines->text(), translator.t("control.rcon.where.reforger.config"));
    EXPECT_EQ(lines->textFormat(), Qt::PlainText);
    EXPECT_TRUE(lines->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(lines->font().family(), ui::fontFor([] {
                                          auto mono = ui::TextStyle::of(12.5);
                                          mono.mono = true;
                                          return mono;
                                      }())
                                          .family());
    EXPECT_EQ(find<ui::TextBox>("control-rcon-where-box:note")->text(),
              translator.t("control.rcon.where.reforger"));
    tap("control-rcon-where");
    EXPECT_TRUE(waitGone("control-rcon-where-box"));
}

// Closing the settings with a field still being edited saves that field first.
TEST_F(ControlDialogsTest, ClosingWithAnEditInAFieldCommitsItFirst) {
    setFeatures({"control", "controlConnections"});
    openConnectionsOf(*fake, *container, window.get(),
                      Json::array({Json{{"kind", "ws"}, {"port", 9000}, {"config", Json::object()}}}));
    ASSERT_TRUE(waitShown("control-conn-toggle:ws"));
    tap("control-conn-toggle:ws");
    type("control-conn-path:ws:input", QStringLiteral("/relay"));
    EXPECT_EQ(sent("control:connection:set"), 0u);
    tap("control-settings-close");
    ASSERT_EQ(sent("control:connection:set"), 1u);
    EXPECT_EQ(fake->payloads("control:connection:set")[0]["config"]["path"], "/relay");
    EXPECT_TRUE(waitGone("control-settings-screen"));
}

TEST(WebhookTexts, TheLineAndTheMaskedLink) {
    const i18n::Translator tr;  // keys come back as themselves
    const auto hook = [](Json extra) {
        Json j{{"id", "w1"}, {"name", "Hook"}};
        j.update(extra);
        return contracts::WebhookPayload::fromJson(j);
    };
    const QDateTime now = QDateTime::fromString("2026-03-02T12:00:00Z", Qt::ISODate);
    const struct {
        Json webhook;
        bool control;
        const char* line;
    } lines[] = {
        {Json{{"scenario", {{"id", "s"}, {"name", "Sc"}, {"enabled", false}}},
              {"response", "wait"},
              {"lastCallAt", "2026-03-02T10:00:00Z"},
              {"lastStatus", 200}},
         true, "webhooks.scenario · webhooks.scenarioOff · webhooks.response.wait · webhooks.lastCall · 200"},
        {Json{{"scenario", {{"id", "s"}, {"name", "Sc"}, {"enabled", true}}}}, true,
         "webhooks.scenario · webhooks.response.immediate · webhooks.never"},
        {Json::object(), true, "webhooks.unbound · webhooks.never"},
        {Json::object(), false, "webhooks.never"},
    };
    for (const auto& c : lines)
        EXPECT_EQ(webhookLine(tr, hook(c.webhook), c.control, now), QString::fromUtf8(c.line));
    const QString dots(12, QChar(0x2022));
    const struct {
        const char* base;
        QString masked;
    } links[] = {
        {"https://talemo.example/hooks/", "talemo.example/hooks/w1/" + dots},
        {"http://127.0.0.1:39305/hooks/", "127.0.0.1:39305/hooks/w1/" + dots},
        {"", "w1/" + dots},
        {"x/https://", "x/https://w1/" + dots},
    };
    for (const auto& c : links)
        EXPECT_EQ(maskedWebhookLink(QString::fromLatin1(c.base), "w1"), c.masked) << c.base;
}

namespace {

Json hookJson(const char* id, const char* name) {
    return Json{{"id", id}, {"name", name}, {"controlId", "c1"}};
}

}  // namespace

// The webhooks of a control: a new one is named after the count; Copy fetches the link for the clipboard
// only; a cancelled reset sends nothing and leaves the pane free; renaming to blanks restores the name.
TEST_F(ControlDialogsTest, TheWebhooksSectionCreatesCopiesAndAsksBeforeAReset) {
    setFeatures({"control", "webhooks"});
    fake->reply("control:get", Json{{"channelId", "c1"}, {"serverId", "s1"}, {"level", "edit"}},
                {.times = 0});
    Json hooks = Json::array({hookJson("w1", "One"), hookJson("w2", "Two")});
    fake->replyBy("webhooks:list",
                  [&](const Json&) {
                      return Json{{"webhooks", hooks},
                                  {"usage", {{"hour", 3}, {"limit", 600}}},
                                  {"base", "https://h.example/hooks/"}};
                  },
                  {.times = 0});
    test::runTask(container->read(controlControllerProvider.notifier()).load("c1"));
    showControlSettings(window.get(), "s1", "c1", "webhooks");
    ASSERT_TRUE(waitShown("webhook:w2"));
    EXPECT_TRUE(shown("webhooks-usage"));
    EXPECT_EQ(find<ui::TextBox>("webhook-link:w1")->text(),
              "h.example/hooks/w1/" + QString(12, QChar(0x2022)));
    // Delete reads in the danger colour before the pointer reaches it; reset in the secondary ink.
    EXPECT_EQ(find<ui::TextBox>("webhook-delete:w1:label")->style().role, ui::Ink::danger);
    EXPECT_EQ(find<ui::TextBox>("webhook-reset:w1:label")->style().role, ui::Ink::n300);
    fake->replyBy("webhook:create", [&](const Json& p) {
        hooks.push_back(hookJson("w3", "x"));
        return Json{{"webhook", hookJson("w3", "x")}, {"url", "https://h.example/hooks/w3/secret"}, {"p", p}};
    });
    tap("webhooks-new");
    ASSERT_TRUE(waitShown("webhook:w3"));
    ASSERT_EQ(sent("webhook:create"), 1u);
    const Json created = fake->payloads("webhook:create")[0];
    EXPECT_EQ(created["controlId"], "c1");
    EXPECT_FALSE(created.contains("channelId"));
    EXPECT_EQ(created["name"], translator.t("webhooks.defaultName", {{"n", "3"}}).toStdString());
    // Copy.
    fake->reply("webhook:link", Json{{"url", "https://h.example/hooks/w1/secret"}});
    tap("webhook-copy:w1");
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return QGuiApplication::clipboard()->text() == u"https://h.example/hooks/w1/secret";
    }));
    // A cancelled reset.
    tap("webhook-reset:w1");
    ASSERT_TRUE(waitShown("control-confirm-cancel"));
    tap("control-confirm-cancel");
    EXPECT_TRUE(waitGone("control-confirm"));
    EXPECT_EQ(sent("webhook:reset"), 0u);
    // The pane is free again: a rename to blanks sends nothing and restores the name.
    auto* name = find<QLineEdit>("webhook-name:w2");
    tap("webhook-name:w2");
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("   "));
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    EXPECT_EQ(name->text(), QStringLiteral("Two"));
    EXPECT_EQ(sent("webhook:update"), 0u);
    fake->reply("webhook:update", Json{{"webhook", hookJson("w2", "Deploys")}});
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral(" Deploys "));
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    ASSERT_EQ(sent("webhook:update"), 1u);
    EXPECT_EQ(fake->payloads("webhook:update")[0]["name"], "Deploys");
}

// A list that fails to load offers a retry.
TEST_F(ControlDialogsTest, AFailedWebhookListOffersARetry) {
    setFeatures({"control", "webhooks"});
    fake->reply("control:get", Json{{"channelId", "c1"}, {"serverId", "s1"}, {"level", "edit"}},
                {.times = 0});
    fake->refuse("webhooks:list", "webhooks:list: control_forbidden");
    test::runTask(container->read(controlControllerProvider.notifier()).load("c1"));
    showControlSettings(window.get(), "s1", "c1", "webhooks");
    ASSERT_TRUE(waitShown("webhooks-retry"));
    EXPECT_TRUE(shown("webhooks-error"));
    fake->reply("webhooks:list", Json{{"webhooks", Json::array({hookJson("w1", "One")})}});
    tap("webhooks-retry");
    ASSERT_TRUE(waitShown("webhook:w1"));
    EXPECT_FALSE(shown("webhooks-retry"));
}

// A game server's text: control characters as their symbols, cut at 64 K units, never inside a pair.
TEST(ControlServerText, SymbolsAndTheCut) {
    const QString pair = QString::fromUtf16(u"\U0001F600");
    const QString filler(64 * 1024 - 1, u'a');
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("ok\n\tthere"), QStringLiteral("ok\n\tthere")},
        {QString::fromUtf16(u"a\u0007b\u001bc\u007f"), QString::fromUtf16(u"a\u2407b\u241bc\u2421")},
        // A pair across the cut goes whole; one that ends at the cut stays.
        {filler + pair + u'z', filler},
        {filler + u'b' + pair, filler + u'b'},
        {filler.left(filler.size() - 1) + pair + u'z', filler.left(filler.size() - 1) + pair},
    };
    for (const auto& c : cases) EXPECT_EQ(serverText(c.in), c.out) << c.in.left(20).toStdString();
}

TEST(ControlAccessRules, RoleOrderAndTheEveryoneQuestion) {
    const auto role = [](const char* id, int position, bool isDefault) {
        return contracts::RolePayload::fromJson(Json{
            {"id", id}, {"name", id}, {"position", position}, {"isDefault", isDefault}, {"hoist", false}});
    };
    QStringList order;
    for (const auto& r :
         accessRoleOrder({role("everyone", 9, true), role("low", 1, false), role("high", 5, false)}))
        order << r.id;
    EXPECT_EQ(order, (QStringList{"high", "low", "everyone"}));
    const struct {
        bool isDefault;
        const char* current;
        const char* picked;
        bool asks;
    } cases[] = {
        {true, "view", "console", true}, {true, "none", "edit", true},     {true, "console", "edit", false},
        {true, "edit", "view", false},   {true, "none", "buttons", false}, {false, "none", "edit", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accessPickAsks(c.isDefault, c.current, c.picked), c.asks) << c.current << c.picked;
}

// Raising @everyone to the console asks first; a pick of another role holds its row until the reload, and a
// refused one comes back with a toast.
TEST_F(ControlDialogsTest, AccessPicksAskForEveryoneAndHoldTheRowUntilTheReload) {
    openTheAccessGrid();
    ASSERT_TRUE(waitShown("control-access-level:r0:console"));
    // Cancelled: nothing goes.
    tap("control-access-level:r0:console");
    ASSERT_TRUE(waitShown("control-confirm-cancel"));
    tap("control-confirm-cancel");
    EXPECT_TRUE(waitGone("control-confirm"));
    EXPECT_EQ(sent("control:access:set"), 0u);
    // Confirmed: the level goes.
    fake->replyBy("control:access:set",
                  [&](const Json& p) {
                      grid["access"] = Json::array({Json{{"roleId", p["roleId"]}, {"level", p["level"]}}});
                      return Json::object();
                  },
                  {.delay = 200ms});
    tap("control-access-level:r0:console");
    ASSERT_TRUE(waitShown("control-confirm-go"));
    tap("control-confirm-go");
    ASSERT_EQ(sent("control:access:set"), 1u);
    EXPECT_EQ(fake->payloads("control:access:set")[0],
              (Json{{"channelId", "c1"}, {"roleId", "r0"}, {"level", "console"}}));
    // While the write runs the row shows the pick and takes no other.
    tap("control-access-level:r0:edit");
    EXPECT_EQ(sent("control:access:set"), 1u);
    for (int i = 0; i < 6; ++i) {
        clock.advance(100ms);
        settle();
    }
    // Another role, refused.
    fake->refuse("control:access:set", "control:access:set: control_forbidden");
    tap("control-access-level:r1:buttons");
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return !toasts.isEmpty();
    }));
    EXPECT_EQ(sent("control:access:set"), 2u);
}

// A pick sets the marks of its own row in place: every widget of the grid stays, the picked mark shows at
// once and stays through the reload; a reload that moves another role moves only that row's marks.
TEST_F(ControlDialogsTest, AnAccessPickSetsItsRowInPlace) {
    openTheAccessGrid();
    fake->replyBy("control:access:set",
                  [&](const Json& p) {
                      grid["access"] = Json::array({Json{{"roleId", "r0"}, {"level", "view"}},
                                                    Json{{"roleId", p["roleId"]}, {"level", p["level"]}}});
                      return Json::object();
                  },
                  {.delay = 200ms, .times = 0});
    ASSERT_TRUE(waitShown("control-access-level:r1:buttons"));
    const QPointer<QWidget> table = find("control-access");
    const QList<QWidget*> widgets = table->findChildren<QWidget*>();
    const auto mark = [&](const char* role, const char* level) {
        auto* button = find(QStringLiteral("control-access-level:%1:%2").arg(role, level));
        return button ? dynamic_cast<RadioMark*>(button->parentWidget()) : nullptr;
    };
    const auto levelOf = [&](const char* role) {
        QStringList on;
        for (const char* l : {"none", "view", "buttons", "console", "edit"})
            if (mark(role, l) && mark(role, l)->selected()) on << l;
        return on.join(u',');
    };
    tap("control-access-level:r1:buttons");
    EXPECT_EQ(levelOf("r1"), "buttons");
    EXPECT_EQ(levelOf("r0"), "view");
    EXPECT_EQ(levelOf("owner"), "edit");
    for (int i = 0; i < 4; ++i) {
        clock.advance(100ms);
        settle();
    }
    EXPECT_EQ(sent("control:access:set"), 1u);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->findChildren<QWidget*>(), widgets);
    EXPECT_EQ(levelOf("r1"), "buttons");
    // The hold ends with the reload: the row takes the next pick.
    tap("control-access-level:r1:view");
    EXPECT_EQ(sent("control:access:set"), 2u);
    for (int i = 0; i < 4; ++i) {
        clock.advance(100ms);
        settle();
    }
    EXPECT_EQ(levelOf("r1"), "view");
    // A reload that moves @everyone moves its marks and keeps the rest.
    grid["access"] =
        Json::array({Json{{"roleId", "r0"}, {"level", "none"}}, Json{{"roleId", "r1"}, {"level", "view"}}});
    test::runTask(container->read(controlControllerProvider.notifier()).load("c1"));
    settle();
    EXPECT_EQ(levelOf("r0"), "none");
    EXPECT_EQ(levelOf("r1"), "view");
    EXPECT_EQ(table->findChildren<QWidget*>(), widgets);
}

// The quick button form's answer select follows the open server's text channels while it is open; a chosen
// channel that goes shows the feed.
TEST_F(ControlDialogsTest, TheQuickButtonFormFollowsTheOfferedChannels) {
    auto asked = showQuickButtonForm(window.get(), container.get(), "c1", "Press line");
    ASSERT_TRUE(waitShown("control-quick-button-reply"));
    const auto shownAnswer = [&] {
        return find<ui::AppSelectField>("control-quick-button-reply")->shownText();
    };
    EXPECT_EQ(shownAnswer(), translator.t("control.quickButton.toFeed"));
    auto next = std::make_shared<contracts::ServerDetailPayload>(*detail);
    contracts::ChannelPayload news = channel("t1");
    news.id = QStringLiteral("t2");
    news.name = QStringLiteral("news");
    std::vector<contracts::ChannelPayload> channels(next->channels.begin(), next->channels.end());
    channels.push_back(news);
    next->channels = json::List<contracts::ChannelPayload>(channels);
    detail = next;
    container->invalidate(servers::activeServerDetailProvider);
    settle();
    tap("control-quick-button-reply");
    ASSERT_TRUE(waitShown("select-option:2"));
    tap("select-option:2");
    ASSERT_TRUE(waitGone("select-option:2"));
    EXPECT_EQ(shownAnswer(), translator.t("control.quickButton.toChannel", {{"name", "news"}}));
    // "news" goes: the select shows the feed.
    auto without = std::make_shared<contracts::ServerDetailPayload>(*detail);
    channels.pop_back();
    without->channels = json::List<contracts::ChannelPayload>(channels);
    detail = without;
    container->invalidate(servers::activeServerDetailProvider);
    settle();
    EXPECT_EQ(shownAnswer(), translator.t("control.quickButton.toFeed"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(test::runTask(std::move(asked)), std::nullopt);
}

// A control with rights rows, even none, edits them per right; the save bar comes with the first change.
TEST_F(ControlDialogsTest, RightsRowsShowTheRightsEditorInsteadOfTheGrid) {
    setFeatures({"control"});
    fake->reply(
        "control:get",
        Json{{"channelId", "c1"}, {"serverId", "s1"}, {"level", "edit"}, {"rightsRows", Json::array()}},
        {.times = 0});
    test::runTask(container->read(controlControllerProvider.notifier()).load("c1"));
    showControlSettings(window.get(), "s1", "c1", "access");
    ASSERT_TRUE(waitShown("control-rights"));
    EXPECT_FALSE(shown("control-access"));
    EXPECT_FALSE(shown("control-rights-bar"));
}

// A preset on a role goes into the draft; Save sends the merged rows once and the draft goes with the reload.
TEST_F(ControlDialogsTest, ARightsPresetIsSavedAsTheRowsOfItsRole) {
    fake->reply("control:rights:set", Json::object(), {.times = 0});
    openRightsOfARole();
    // The open role's rights reach past the window: the block scrolls, the bar stays in sight.
    window->resize(1100, 520);
    settle();
    tap("rights-preset:moderator");
    ASSERT_TRUE(waitShown("control-rights-bar"));
    expectTheRightsBarBelowTheScrolling();
    EXPECT_LE(find("control-rights-bar")->width(), 760);
    tap("control-rights-save");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return sent("control:rights:set") == 1;
    }));
    const Json sentRows = fake->payloads("control:rights:set")[0]["rows"];
    std::set<std::string> allowed, denied;
    for (const Json& r : sentRows) {
        EXPECT_EQ(r["targetType"], "role");
        EXPECT_EQ(r["targetId"], "r1");
        (r["effect"] == "allow" ? allowed : denied).insert(r["permissionKey"].get<std::string>());
    }
    EXPECT_EQ(allowed,
              (std::set<std::string>{"control_view", "control_feed", "control_console", "control_run"}));
    // The preset leaves the deny of a right it does not name.
    EXPECT_EQ(denied, (std::set<std::string>{"control_machine"}));
    EXPECT_TRUE(waitGone("control-rights-bar"));
    EXPECT_EQ(sent("control:rights:set"), 1u);
}

// On the phone the rights page scrolls above its own save bar.
TEST_F(ControlDialogsTest, OnThePhoneTheRightsPageKeepsItsSaveBarBelowItsScrolling) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(390, 700);
    openRightsOfARole();
    tap("rights-preset:moderator");
    ASSERT_TRUE(waitShown("control-rights-bar"));
    expectTheRightsBarBelowTheScrolling();
    tap("control-rights-reset");
    EXPECT_TRUE(waitGone("control-rights-bar"));
    EXPECT_EQ(sent("control:rights:set"), 0u);
}

// The quick command dialog's fields stop taking text at their limits, counted in UTF-16 units, and Enter
// in the command saves what Save would.
TEST_F(ControlDialogsTest, TheQuickCommandDialogStopsAtItsLimitsAndSavesOnEnter) {
    auto result = std::make_shared<std::optional<contracts::ControlQuickCommand>>();
    auto done = std::make_shared<bool>(false);
    state::spawn(
        [](QWidget* w, std::shared_ptr<std::optional<contracts::ControlQuickCommand>> got,
           std::shared_ptr<bool> finished) -> QCoro::Task<> {
            *got = co_await showQuickCommandDialog(w, QStringLiteral("New"), std::nullopt);
            *finished = true;
        }(window.get(), result, done),
        QStringLiteral("test"));
    ASSERT_TRUE(waitShown("control-quick-dialog"));
    auto* label = find<QLineEdit>("control-quick-label:input");
    auto* command = find<QLineEdit>("control-quick-command:input");
    // The label has the focus when the dialog opens.
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return QApplication::focusWidget() == label;
    }));
    const auto paste = [&](QLineEdit* line, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
        settle();
    };
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
    struct Case {
        QLineEdit* line;
        QString typed, pasted, kept;
    };
    const std::vector<Case> cases{
        {label, QString(45, u'a'), {}, QString(40, u'a')},
        {label, QString(38, u'a'), face, QString(38, u'a') + face},
        // A pair that would end past the limit is not split: it stays out.
        {label, QString(39, u'a'), face, QString(39, u'a')},
        {command, {}, QString(505, u'c'), QString(500, u'c')},
    };
    for (const Case& c : cases) {
        c.line->setFocus();
        c.line->clear();
        QTest::keyClicks(c.line, c.typed);
        if (!c.pasted.isEmpty()) paste(c.line, c.pasted);
        EXPECT_EQ(c.line->text(), c.kept) << c.typed.size() << "+" << c.pasted.size();
    }
    // Nothing typed is over a limit, so no field reads too long.
    for (const char* key : {"control-quick-label", "control-quick-command"}) {
        auto* e = find(key)->findChild<ui::TextBox*>(QStringLiteral("input-error"));
        EXPECT_FALSE(e && e->isVisibleTo(window.get())) << key;
    }
    // Enter in the label moves on to the command; Enter in an empty command does nothing; with both fields
    // ready it saves. Every key goes to the focused widget.
    label->clear();
    command->clear();
    label->setFocus();
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return QApplication::focusWidget() == label;
    }));
    QTest::keyClicks(QApplication::focusWidget(), "Status  now");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), command);
    EXPECT_EQ(label->text(), "Status  now");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(*done);
    QTest::keyClicks(QApplication::focusWidget(), " status ");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return *done;
    }));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->label, "Status now");
    EXPECT_EQ((*result)->command, "status");
}

// The host and the RCON password hold at most 255 and 256 UTF-16 units of what the user pastes: a paste
// into the middle of a full value keeps the value whole, one into a value a unit short keeps what fits,
// and a surrogate pair that would only half fit is left out whole.
TEST_F(ControlDialogsTest, TheHostAndPasswordKeepTheirEndsWhenAPasteMeetsTheirLimits) {
    openConnectionsOfAnRconControl();
    const auto paste = [&](QLineEdit* line, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
        settle();
    };
    const QString grin = QString::fromUcs4(U"\U0001F600");
    for (const auto& [key, max] : std::vector<std::pair<QString, int>>{
             {"control-host:input", 255}, {"control-rcon-password:input", 256}}) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(waitShown(key));
        tap(key);
        auto* line = find<QLineEdit>(key);
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Backspace);
        const QString tail = QStringLiteral("0123456789");
        const QString full = QString(max - tail.size(), QLatin1Char('a')) + tail;
        paste(line, full);
        ASSERT_EQ(line->text(), full);
        // Full: a paste after the fifth character changes nothing, and the end stays.
        QTest::keyClick(line, Qt::Key_Home);
        for (int i = 0; i < 5; ++i) QTest::keyClick(line, Qt::Key_Right);
        paste(line, QStringLiteral("XYZ"));
        EXPECT_EQ(line->text(), full);
        // One unit short: a pair of two units does not fit and is not split.
        QTest::keyClick(line, Qt::Key_Backspace);
        ASSERT_EQ(line->text().size(), max - 1);
        paste(line, grin);
        EXPECT_EQ(line->text().size(), max - 1);
        EXPECT_FALSE(line->text().contains(grin.at(0)));
        // What fits of the paste goes in at the caret; the rest of the value stays after it.
        paste(line, QStringLiteral("b") + grin);
        EXPECT_EQ(line->text(), QString(4, QLatin1Char('a')) + QStringLiteral("b") +
                                    QString(max - tail.size() - 5, QLatin1Char('a')) + tail);
        EXPECT_EQ(line->cursorPosition(), 5);
    }
}
