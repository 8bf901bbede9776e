// The machines tab and a machine's page on the in-process gateway, pressed through the window at each
// widget's position: the table and its states, the count line, a refused list that may be asked again,
// offline texts renewed each minute, opening a machine, the tiles and ranges, lending with its
// confirmation, removal by the typed name, and pairing that opens the new machine.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/machines/screens/machine_kit.h"
#include "features/control/machines/screens/machine_phone.h"
#include "features/control/machines/screens/machines_view.h"
#include "features/servers/servers_controller.h"
#include "manual_clock.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {
namespace {

using namespace std::chrono_literals;
constexpr std::int64_t kNow = 1'798'765'200'000;  // 2027-01-01T01:00:00Z

class Link : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        net::GatewayConnectionState s;
        s.connected = true;
        s.ready = true;
        s.features = {QStringLiteral("controlAgent"), QStringLiteral("controlMachineGrants"),
                      QStringLiteral("machineRights")};
        return s;
    }
};

Json machine(const char* id, const char* name, Json extra = Json::object()) {
    Json m{{"id", id},
           {"serverId", "s1"},
           {"name", name},
           {"online", true},
           {"pairedAt", "2026-12-01T10:00:00Z"},
           {"controls", Json::array()}};
    for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = it.value();
    return m;
}

Json sample(double cpu) {
    return Json{
        {"at", "2027-01-01T00:59:58Z"},
        {"cpu", cpu},
        {"load1", 1.5},
        {"memUsed", 6.5 * 1073741824.0},
        {"memTotal", 16.0 * 1073741824.0},
        {"disks",
         Json::array({{{"mount", "/"}, {"used", 50.0 * 1073741824.0}, {"total", 100.0 * 1073741824.0}}})}};
}

servers::DetailPtr detail(bool owner) {
    Json d{{"id", "s1"},
           {"name", "Workshop"},
           {"ownerId", owner ? "u1" : "u9"},
           {"channels", Json::array({{{"id", "c1"},
                                      {"name", "Press line"},
                                      {"type", "control"},
                                      {"isPrivate", false},
                                      {"position", 2}},
                                     {{"id", "c2"},
                                      {"name", "Lab relay"},
                                      {"type", "control"},
                                      {"isPrivate", false},
                                      {"position", 3}},
                                     {{"id", "t1"},
                                      {"name", "general"},
                                      {"type", "text"},
                                      {"isPrivate", false},
                                      {"position", 1}}})}};
    return servers::shareDetail(contracts::ServerDetailPayload::fromJson(d));
}

class MachinesScreenTest : public ::testing::Test {
protected:
    void start(Json list, bool owner = true, bool phone = false) {
        clock.setWallMs(kNow);
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        fake = std::make_shared<test::FakeGateway>(clock);
        fake->reply(QStringLiteral("control:machine:list"), list, {.times = 0});
        fake->reply(QStringLiteral("control:machine:watch"), Json::object(), {.times = 0});
        fake->reply(QStringLiteral("control:machine:leave"), Json::object(), {.times = 0});
        fake->replyBy(
            QStringLiteral("control:machine:metrics"),
            [](const Json& p) {
                return Json{{"agentId", p["agentId"]}, {"range", p["range"]}, {"points", Json::array()}};
            },
            {.times = 0});
        const QString folder =
            QString::fromLocal8Bit(qgetenv("TALEMO_SOURCE_DIR")) + QStringLiteral("/assets/i18n");
        auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::loadFrom(folder));
        tr = i18n::Translator(data, QStringLiteral("en"));
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Link>(); }),
            servers::activeServerDetailProvider.overrideWithValue(detail(owner)),
            accounts::selfUserIdProvider.overrideWithValue(std::optional<QString>(QStringLiteral("u1"))),
            i18n::translatorProvider.overrideWithValue(tr),
        });
        window = std::make_unique<QWidget>();
        window->resize(1300, 900);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&tr);
        if (phone) {
            window->resize(390, 800);
            platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
        }
        auto* column = new QVBoxLayout(window.get());
        view = new MachinesView(QStringLiteral("s1"), std::nullopt, window.get());
        column->addWidget(view);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        if (container) container->dispose();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            clock.advance(0ms);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }
    // The shown widget of that key (two views may carry one key, one of them hidden), else any.
    template <class W = QWidget>
    W* find(const QString& key) {
        const auto all = window->findChildren<W*>(key);
        for (W* w : all)
            if (w->isVisibleTo(window.get())) return w;
        return all.isEmpty() ? nullptr : all.front();
    }
    // A piece a shown table row paints, with its row.
    std::optional<std::pair<QWidget*, MachineRowPart>> painted(const QString& key) {
        for (QWidget* row : window->findChildren<QWidget*>()) {
            if (!row->objectName().startsWith(QLatin1String("machine-row:")) ||
                !row->isVisibleTo(window.get()))
                continue;
            for (const MachineRowPart& part : machineRowParts(row))
                if (part.key == key) return std::make_pair(row, part);
        }
        return std::nullopt;
    }
    bool shown(const QString& key) {
        if (painted(key)) return true;
        auto* w = find(key);
        return w && w->isVisibleTo(window.get());
    }
    QString text(const QString& key) {
        if (const auto part = painted(key)) return part->second.text;
        auto* t = find<ui::TextBox>(key);
        return t ? t->text() : QStringLiteral("<none>");
    }
    // A press and release through the window at the widget's centre, on whatever is on top there.
    void tap(const QString& key) {
        QWidget* w = find(key);
        ASSERT_TRUE(w && w->isVisibleTo(window.get())) << key.toStdString();
        QWidget* top = w->window();
        const QPoint at = w->mapTo(top, w->rect().center());
        QWidget* target = top->childAt(at);
        if (!target) target = top;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(top, at));
        settle();
    }
    void type(const QString& key, const QString& text) {
        auto* field = find<QLineEdit>(key);
        ASSERT_TRUE(field) << key.toStdString();
        field->setFocus();
        QTest::keyClicks(field, text);
        settle();
    }

    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake;
    i18n::Translator tr;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    MachinesView* view = nullptr;
};

Json fourMachines() {
    return Json{{"machines",
                 Json::array({
                     machine("a1", "This computer", {{"last", sample(42)}, {"controls", {"c1"}}}),
                     machine("a2", "build-win",
                             {{"last", sample(96)}, {"update", {{"state", "downloading"}, {"to", "1.4.2"}}}}),
                     machine("a3", "edge-02", {{"online", false}, {"lastSeenAt", "2027-01-01T00:58:00Z"}}),
                     machine("a4", "old-laptop", {{"removedOnMachineAt", "2027-01-01T00:00:00Z"}}),
                 })}};
}

TEST_F(MachinesScreenTest, TheTableShowsEachMachineInItsState) {
    start(fourMachines());
    EXPECT_EQ(text(QStringLiteral("machines-count")), QStringLiteral("4 machines · 3 online"));
    EXPECT_TRUE(shown(QStringLiteral("machine-load-cpu:a1")));
    EXPECT_TRUE(shown(QStringLiteral("machine-updating:a2")));
    EXPECT_FALSE(shown(QStringLiteral("machine-updating:a1")));
    EXPECT_TRUE(text(QStringLiteral("machine-state:a3")).startsWith(QStringLiteral("Offline 2 min")));
    EXPECT_TRUE(shown(QStringLiteral("machine-row-revoke:a4")));
    EXPECT_FALSE(shown(QStringLiteral("machine-load-cpu:a4")));
    EXPECT_TRUE(shown(QStringLiteral("machines-pair")));
    EXPECT_FALSE(shown(QStringLiteral("machines-empty")));
}

// Each row paints its pieces where they stand: the CPU gauge's bar in the load colour under its column, the
// update plate beside the name, the offline words in the state area, and nothing of the gauges for a machine
// removed on its side.
TEST_F(MachinesScreenTest, EachRowPaintsItsPiecesInTheirPlaces) {
    start(fourMachines());
    const auto cpu = painted(QStringLiteral("machine-load-cpu:a2"));
    ASSERT_TRUE(cpu);
    EXPECT_TRUE(cpu->second.text.startsWith(QStringLiteral("96 %"))) << cpu->second.text.toStdString();
    const QImage row = cpu->first->grab().toImage();
    const ui::Tokens& t = ui::tokensOf(cpu->first);
    // The bar's fill, 96 %: the danger colour a few pixels into the bar, at its middle line.
    const QPoint bar = cpu->second.rect.topLeft() + QPoint(20, 8);
    EXPECT_EQ(QColor(row.pixel(bar)).name(), machineLoadColor(t, 96).name());
    const auto plate = painted(QStringLiteral("machine-updating:a2"));
    ASSERT_TRUE(plate);
    EXPECT_EQ(plate->second.text, tr.t("machines.updatingTo", {{"to", "1.4.2"}}));
    EXPECT_LT(plate->second.rect.right(), cpu->second.rect.left());
    // Something is drawn in the plate's box (its ground differs from the row's).
    const QImage plateRow = plate->first->grab().toImage();
    const QRect box = plate->second.rect;
    EXPECT_NE(plateRow.pixel(box.left() + 4, box.center().y()),
              plateRow.pixel(box.left() + 4, box.top() - 4));
    const auto words = painted(QStringLiteral("machine-state:a3"));
    ASSERT_TRUE(words);
    EXPECT_GE(words->second.rect.left(), cpu->second.rect.left());
    EXPECT_FALSE(painted(QStringLiteral("machine-load-cpu:a3")));
    EXPECT_FALSE(painted(QStringLiteral("machine-load-memory:a4")));
    EXPECT_EQ(text(QStringLiteral("machine-state:a4")), tr.t("machines.removedOnMachine"));
}

// The phone layout lists rows instead of the table: the name over the update sentence or the state line and
// a details line that keeps every part; a row opens its machine.
TEST_F(MachinesScreenTest, ThePhoneListShowsRowsThatOpenTheirMachine) {
    Json list = fourMachines();
    list["machines"][0]["facts"] = {{"os", "linux"}, {"osName", "Debian GNU/Linux 13"}, {"cores", 8}};
    start(list, true, true);
    EXPECT_FALSE(shown(QStringLiteral("machines-count")));
    ASSERT_TRUE(shown(QStringLiteral("machine-row:a1")));
    EXPECT_TRUE(shown(QStringLiteral("machine-row:a4")));
    EXPECT_TRUE(text(QStringLiteral("machine-details:a1")).contains(QStringLiteral("CPU 42 %")))
        << text(QStringLiteral("machine-details:a1")).toStdString();
    EXPECT_TRUE(text(QStringLiteral("machine-details:a1")).contains(QStringLiteral("50 GB free")))
        << text(QStringLiteral("machine-details:a1")).toStdString();
    // Without facts the first part is the dash.
    EXPECT_TRUE(text(QStringLiteral("machine-details:a3")).startsWith(QStringLiteral("—")));
    EXPECT_TRUE(shown(QStringLiteral("machine-updating:a2")));
    EXPECT_TRUE(text(QStringLiteral("machine-state:a3")).startsWith(QStringLiteral("Offline")))
        << text(QStringLiteral("machine-state:a3")).toStdString();
    EXPECT_TRUE(shown(QStringLiteral("machines-pair")));
    EXPECT_FALSE(shown(QStringLiteral("machine-row-revoke:a4")));
    tap(QStringLiteral("machine-row:a3"));
    EXPECT_TRUE(shown(QStringLiteral("machine-page:a3")));
}

// Without facts the system line has nothing to say: its dashes are left out, so the line does not show.
TEST_F(MachinesScreenTest, AMachineWithoutFactsShowsNoSystemLine) {
    start(fourMachines());
    tap(QStringLiteral("machine-row:a3"));
    ASSERT_TRUE(shown(QStringLiteral("machine-page:a3")));
    EXPECT_FALSE(shown(QStringLiteral("machine-system")))
        << text(QStringLiteral("machine-system")).toStdString();
}

// The phone page is one column: the header with the state line, the tiles two by two (the disk tile with
// its share bar and no line), the agent's facts and the remove button; rename asks in a dialog and sends
// the trimmed name.
TEST_F(MachinesScreenTest, ThePhonePageShowsTilesFactsAndRenamesInADialog) {
    Json list = fourMachines();
    list["machines"][0]["version"] = "1.4.2";
    start(list, true, true);
    fake->replyBy(QStringLiteral("control:machine:rename"),
                  [](const Json& p) { return machine("a1", p["name"].get<std::string>().c_str()); });
    tap(QStringLiteral("machine-row:a1"));
    ASSERT_TRUE(shown(QStringLiteral("machine-page:a1")));
    EXPECT_EQ(text(QStringLiteral("machine-name")), QStringLiteral("This computer"));
    EXPECT_TRUE(text(QStringLiteral("machine-state:a1")).contains(QStringLiteral("Online")));
    auto* cpu = find<MachinePhoneTile>(QStringLiteral("machine-tile:cpu"));
    auto* memory = find<MachinePhoneTile>(QStringLiteral("machine-tile:memory"));
    auto* disk = find<MachinePhoneTile>(QStringLiteral("machine-tile:disk"));
    ASSERT_TRUE(cpu && memory && disk);
    // Two by two, as wide as they are 1.25 times high.
    EXPECT_EQ(cpu->y(), memory->y());
    EXPECT_GT(disk->y(), cpu->y());
    EXPECT_NEAR(cpu->width() / 1.25, cpu->height(), 1.5);
    EXPECT_FALSE(disk->drawsLine());
    EXPECT_TRUE(shown(QStringLiteral("machine-chart:cpu")));
    tap(QStringLiteral("machine-tile:memory"));
    EXPECT_TRUE(shown(QStringLiteral("machine-chart:memory")));
    EXPECT_TRUE(shown(QStringLiteral("machine-fact:Agent")));
    EXPECT_TRUE(shown(QStringLiteral("machine-remove")));
    tap(QStringLiteral("machine-rename"));
    ASSERT_TRUE(shown(QStringLiteral("machine-rename-field")));
    auto* field = find<QLineEdit>(QStringLiteral("machine-rename-field"));
    EXPECT_EQ(field->text(), QStringLiteral("This computer"));
    field->selectAll();
    type(QStringLiteral("machine-rename-field"), QStringLiteral("  rig-7 "));
    tap(QStringLiteral("machine-rename-save"));
    const auto sent = fake->payloads(QStringLiteral("control:machine:rename"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["name"], "rig-7");
    EXPECT_EQ(text(QStringLiteral("machine-name")), QStringLiteral("rig-7"));
}

// On the phone, removing an offline machine shows the uninstall command as one line whose copy button
// copies it without the prompt; the typed name counts trimmed.
TEST_F(MachinesScreenTest, ThePhoneRemovalOfAnOfflineMachineCopiesTheUninstallLine) {
    start(fourMachines(), true, true);
    fake->reply(QStringLiteral("control:machine:remove"), Json::object());
    tap(QStringLiteral("machine-row:a3"));
    // The button is at the column's end: scrolled to, as the wheel would.
    auto* column = find<QScrollArea>(QStringLiteral("machine-page"));
    ASSERT_TRUE(column);
    column->ensureWidgetVisible(find(QStringLiteral("machine-remove")));
    settle();
    tap(QStringLiteral("machine-remove"));
    ASSERT_TRUE(shown(QStringLiteral("machine-remove-window")));
    const QString copy = QStringLiteral("copy:talemo-agent uninstall");
    ASSERT_TRUE(shown(copy));
    auto* line = find<QLabel>(QStringLiteral("machine-command-line"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), QStringLiteral("$ talemo-agent uninstall"));
    QApplication::clipboard()->clear();
    tap(copy);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("talemo-agent uninstall"));
    type(QStringLiteral("machine-remove-field"), QStringLiteral(" edge-02 "));
    tap(QStringLiteral("machine-remove-confirm"));
    const auto sent = fake->payloads(QStringLiteral("control:machine:remove"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["name"], "edge-02");
}

// The list is renewed each minute while shown, so "offline for" advances without any event.
TEST_F(MachinesScreenTest, OfflineTextsAdvanceEachMinute) {
    start(fourMachines());
    EXPECT_TRUE(text(QStringLiteral("machine-state:a3")).startsWith(QStringLiteral("Offline 2 min")));
    clock.advance(60s);
    settle();
    EXPECT_TRUE(text(QStringLiteral("machine-state:a3")).startsWith(QStringLiteral("Offline 3 min")))
        << text(QStringLiteral("machine-state:a3")).toStdString();
}

TEST_F(MachinesScreenTest, AnEmptyListShowsItsWordsAndNoCountForAManager) {
    start(Json{{"machines", Json::array()}});
    EXPECT_EQ(text(QStringLiteral("machines-empty")), QStringLiteral("No machines yet"));
    EXPECT_FALSE(shown(QStringLiteral("machines-count")));
    EXPECT_TRUE(shown(QStringLiteral("machines-pair")));
}

// A refused list may be asked again (rights can come back), forbidden included.
TEST_F(MachinesScreenTest, AForbiddenListOffersRetry) {
    clock.setWallMs(kNow);
    start(Json{{"machines", Json::array()}});
    fake->refuse(QStringLiteral("control:machine:list"),
                 QStringLiteral("control:machine:list: control_forbidden"), {.first = true});
    fake->push(QStringLiteral("control:machine:access"), Json{{"serverId", "s1"}});
    settle();
    EXPECT_EQ(text(QStringLiteral("machines-empty")), tr.t("machines.failed.forbidden"));
    ASSERT_TRUE(shown(QStringLiteral("machines-retry")));
    tap(QStringLiteral("machines-retry"));
    EXPECT_EQ(text(QStringLiteral("machines-empty")), QStringLiteral("No machines yet"));
}

TEST_F(MachinesScreenTest, NoPairButtonWithoutTheRight) {
    start(fourMachines(), false);
    EXPECT_FALSE(shown(QStringLiteral("machines-pair")));
}

TEST_F(MachinesScreenTest, ARowOpensItsPageWhoseTilesAndRangesChangeTheChart) {
    start(fourMachines());
    tap(QStringLiteral("machine-row:a1"));
    ASSERT_TRUE(shown(QStringLiteral("machine-page:a1")));
    EXPECT_EQ(text(QStringLiteral("machine-name")), QStringLiteral("This computer"));
    EXPECT_EQ(text(QStringLiteral("machine-tile-value:cpu")), QStringLiteral("42"));
    EXPECT_TRUE(shown(QStringLiteral("machine-chart:cpu")));
    tap(QStringLiteral("machine-tile:memory"));
    EXPECT_TRUE(shown(QStringLiteral("machine-chart:memory")));
    tap(QStringLiteral("machine-range:day"));
    const auto asked = fake->payloads(QStringLiteral("control:machine:metrics"));
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked.back()["range"], "day");
    tap(QStringLiteral("machine-back"));
    EXPECT_TRUE(shown(QStringLiteral("machine-row:a1")));
}

// Lending asks who holds the terminal first, then sends the set built from the machine as it is then.
TEST_F(MachinesScreenTest, LendingAsksFirstThenSendsTheWholeSet) {
    start(fourMachines());
    fake->reply(QStringLiteral("control:machine:holders"), Json{{"owner", {{"username", "anna"}}},
                                                                {"roles", {{{"name", "Staff"}}}},
                                                                {"members", Json::array()}});
    fake->replyBy(QStringLiteral("control:machine:controls"), [](const Json& p) {
        return machine("a1", "This computer", {{"controls", p["controlIds"]}});
    });
    tap(QStringLiteral("machine-row:a1"));
    tap(QStringLiteral("machine-control:c2"));
    ASSERT_TRUE(shown(QStringLiteral("control-confirm-go")));
    EXPECT_TRUE(fake->payloads(QStringLiteral("control:machine:controls")).empty());
    tap(QStringLiteral("control-confirm-go"));
    const auto sent = fake->payloads(QStringLiteral("control:machine:controls"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["controlIds"], Json::array({"c1", "c2"}));
}

// A refused holders request and a refused lending each tell why in an error toast.
TEST_F(MachinesScreenTest, ARefusedHoldersRequestAndARefusedLendingToastAnError) {
    start(fourMachines());
    auto toast = [&] { return container->read(ui::statusToastsProvider).toast; };
    fake->refuse(QStringLiteral("control:machine:holders"), QStringLiteral("control:machine:holders: boom"));
    tap(QStringLiteral("machine-row:a1"));
    tap(QStringLiteral("machine-control:c2"));
    settle();
    ASSERT_TRUE(toast());
    EXPECT_EQ(toast()->kind, ui::StatusToastKind::error);
    EXPECT_FALSE(shown(QStringLiteral("control-confirm-go")));
    EXPECT_TRUE(fake->payloads(QStringLiteral("control:machine:controls")).empty());
    const int first = toast()->id;
    fake->reply(
        QStringLiteral("control:machine:holders"),
        Json{{"owner", {{"username", "anna"}}}, {"roles", Json::array()}, {"members", Json::array()}});
    fake->refuse(QStringLiteral("control:machine:controls"),
                 QStringLiteral("control:machine:controls: boom"));
    tap(QStringLiteral("machine-control:c2"));
    ASSERT_TRUE(shown(QStringLiteral("control-confirm-go")));
    tap(QStringLiteral("control-confirm-go"));
    settle();
    EXPECT_EQ(fake->payloads(QStringLiteral("control:machine:controls")).size(), 1u);
    ASSERT_TRUE(toast());
    EXPECT_NE(toast()->id, first);
    EXPECT_EQ(toast()->kind, ui::StatusToastKind::error);
}

TEST_F(MachinesScreenTest, RemovalWaitsForTheExactNameAndSendsIt) {
    start(fourMachines());
    fake->reply(QStringLiteral("control:machine:remove"), Json::object());
    tap(QStringLiteral("machine-row-revoke:a4"));
    ASSERT_TRUE(shown(QStringLiteral("machine-remove-window")));
    type(QStringLiteral("machine-remove-field"), QStringLiteral("old-laptop "));
    EXPECT_FALSE(find<ui::ChromeButton>(QStringLiteral("machine-remove-confirm"))->enabledForTap());
    auto* field = find<QLineEdit>(QStringLiteral("machine-remove-field"));
    QTest::keyClick(field, Qt::Key_Backspace);
    settle();
    tap(QStringLiteral("machine-remove-confirm"));
    const auto sent = fake->payloads(QStringLiteral("control:machine:remove"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["name"], "old-laptop");
    EXPECT_FALSE(find(QStringLiteral("machine-row:a4")));
}

// Pairing: a paired event for another code is ignored; the one for the code shown opens the paired view,
// and "open" takes the user to the new machine.
TEST_F(MachinesScreenTest, PairingOpensTheNewMachine) {
    start(fourMachines());
    fake->reply(
        QStringLiteral("control:machine:code"),
        Json{{"code", "ABCD-EFGH"},
             {"expiresAt", "2027-01-01T01:10:00Z"},
             {"usedThisHour", 1},
             {"perHour", 5},
             {"hub", "http://127.0.0.1:1"},
             {"lines",
              {{"linux", "curl x | sh -s -- --code ABCD-EFGH"}, {"windows", "irm x | iex -Code ABCD-EFGH"}}},
             {"windowsDownload", "https://download.talemo.test/a.exe"}});
    tap(QStringLiteral("machines-pair"));
    ASSERT_TRUE(shown(QStringLiteral("machine-line-copy")));
    EXPECT_TRUE(shown(QStringLiteral("machine-waiting")));
    fake->push(QStringLiteral("control:machine:paired"),
               Json{{"serverId", "s1"}, {"code", "OLD-CODE"}, {"machine", machine("a9", "stale")}});
    settle();
    EXPECT_FALSE(shown(QStringLiteral("machine-paired")));
    Json fresh = machine("a9", "demo-1");
    fake->push(QStringLiteral("control:machine:paired"),
               Json{{"serverId", "s1"}, {"code", "ABCD-EFGH"}, {"machine", fresh}});
    settle();
    ASSERT_TRUE(shown(QStringLiteral("machine-paired")));
    tap(QStringLiteral("machine-paired-open"));
    EXPECT_TRUE(fake->payloads(QStringLiteral("control:machine:rename")).empty());
    EXPECT_TRUE(shown(QStringLiteral("machine-page:a9")));
}

// The phone page's chart places its samples by order: the earliest of equal highest values is the peak, its
// label reads its time and value, and the first, middle and last samples' times stand under it; the range
// selector of the section head asks for another range.
TEST_F(MachinesScreenTest, ThePhoneChartMarksThePeakAndChangesRange) {
    start(fourMachines(), true, true);
    tap(QStringLiteral("machine-row:a1"));
    ASSERT_TRUE(shown(QStringLiteral("machine-chart:cpu")));
    EXPECT_TRUE(shown(QStringLiteral("machine-chart-empty")));
    EXPECT_FALSE(shown(QStringLiteral("machine-chart-peak")));
    for (int i = 0; i < 5; ++i) {
        Json s = sample(i == 1 || i == 3 ? 90 : 20);
        s["at"] = QDateTime::fromMSecsSinceEpoch(kNow - 10'000 + i * 2000, Qt::UTC)
                      .toString(Qt::ISODate)
                      .toStdString();
        fake->push(QStringLiteral("control:machine:sample"), Json{{"agentId", "a1"}, {"sample", s}});
    }
    settle();
    auto* chart = find<MachinePhoneChart>(QStringLiteral("machine-chart:cpu"));
    ASSERT_TRUE(chart);
    EXPECT_FALSE(shown(QStringLiteral("machine-chart-empty")));
    const auto timeOf = [](std::int64_t ms) {
        return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("HH:mm"));
    };
    EXPECT_EQ(text(QStringLiteral("machine-chart-peak")), timeOf(kNow - 8'000) + QStringLiteral(" — 90 %"));
    EXPECT_EQ(text(QStringLiteral("machine-chart-time:0")), timeOf(kNow - 10'000));
    EXPECT_EQ(text(QStringLiteral("machine-chart-time:2")), timeOf(kNow - 2'000));
    EXPECT_TRUE(shown(QStringLiteral("machine-live")));
    tap(QStringLiteral("machine-range:week"));
    const auto asked = fake->payloads(QStringLiteral("control:machine:metrics"));
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked.back()["range"], "week");
    EXPECT_FALSE(shown(QStringLiteral("machine-live")));
}

TEST(MachinePhoneChartTable, PeakAndTimeTexts) {
    EXPECT_EQ(machinePeakIndex({}), -1);
    EXPECT_EQ(machinePeakIndex({0, 0, 0}), 0);
    EXPECT_EQ(machinePeakIndex({1, 5, 5, 2}), 1);
    EXPECT_EQ(machinePhoneTime(QStringLiteral("not a time"), QStringLiteral("hour")), QString());
    const QString at = QStringLiteral("2027-01-07T10:05:00Z");
    const QDateTime local = QDateTime::fromString(at, Qt::ISODate).toLocalTime();
    EXPECT_EQ(machinePhoneTime(at, QStringLiteral("day")), local.toString(QStringLiteral("HH:mm")));
    EXPECT_EQ(machinePhoneTime(at, QStringLiteral("week")), local.toString(QStringLiteral("dd.MM")));
    EXPECT_EQ(machinePhoneTime(at, QStringLiteral("month")), local.toString(QStringLiteral("dd.MM")));
}

// The phone's pairing dialog: the code in its box, the chosen system's line with its copy button, the
// program's address for Windows, the expired code dimmed with a new code offered, and a paired view whose
// footer has only "done".
TEST_F(MachinesScreenTest, ThePhonePairingDialogShowsTheCodeTheLineAndThePairedMachine) {
    start(fourMachines(), true, true);
    fake->reply(
        QStringLiteral("control:machine:code"),
        Json{{"code", "ABCD-EFGH"},
             {"expiresAt", "2027-01-01T01:10:00Z"},
             {"usedThisHour", 2},
             {"perHour", 5},
             {"hub", "http://127.0.0.1:1"},
             {"lines",
              {{"linux", "curl x | sh -s -- --code ABCD-EFGH"}, {"windows", "irm x | iex -Code ABCD-EFGH"}}},
             {"windowsDownload", "https://download.talemo.test/a.exe"}},
        {.times = 0});
    tap(QStringLiteral("machines-pair"));
    ASSERT_TRUE(shown(QStringLiteral("machine-code")));
    EXPECT_EQ(text(QStringLiteral("machine-code")), QStringLiteral("ABCD-EFGH"));
    EXPECT_EQ(text(QStringLiteral("machine-code-until")),
              tr.t("machines.codeUntil", {{"time", QDateTime::fromMSecsSinceEpoch(kNow + 600'000)
                                                       .toLocalTime()
                                                       .toString(QStringLiteral("HH:mm"))}}));
    const QString linuxCopy = QStringLiteral("copy:curl x | sh -s -- --code ABCD-EFGH");
    ASSERT_TRUE(shown(linuxCopy));
    EXPECT_FALSE(shown(QStringLiteral("machine-exe")));
    QApplication::clipboard()->clear();
    tap(linuxCopy);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("curl x | sh -s -- --code ABCD-EFGH"));
    tap(QStringLiteral("machine-os:windows"));
    EXPECT_TRUE(shown(QStringLiteral("copy:irm x | iex -Code ABCD-EFGH")));
    EXPECT_TRUE(shown(QStringLiteral("machine-exe")));
    EXPECT_TRUE(shown(QStringLiteral("machine-waiting")));
    EXPECT_FALSE(shown(QStringLiteral("machine-code-new")));
    clock.advance(std::chrono::minutes(11));
    settle();
    EXPECT_EQ(text(QStringLiteral("machine-code-until")), tr.t("machines.codeExpired"));
    EXPECT_EQ(text(QStringLiteral("machine-codes-hour")),
              tr.t("machines.codesThisHour", {{"n", 2}, {"of", 5}}));
    ASSERT_TRUE(shown(QStringLiteral("machine-code-new")));
    tap(QStringLiteral("machine-code-new"));
    EXPECT_EQ(fake->payloads(QStringLiteral("control:machine:code")).size(), 2u);
    fake->push(QStringLiteral("control:machine:paired"),
               Json{{"serverId", "s1"}, {"code", "ABCD-EFGH"}, {"machine", machine("a9", "rig-7")}});
    settle();
    ASSERT_TRUE(shown(QStringLiteral("machine-paired")));
    EXPECT_EQ(text(QStringLiteral("machine-paired")), tr.t("machines.pairedTitle", {{"name", "rig-7"}}));
    EXPECT_FALSE(shown(QStringLiteral("machine-paired-open")));
    tap(QStringLiteral("machine-paired-done"));
    EXPECT_FALSE(shown(QStringLiteral("machine-paired")));
}

// The chosen operating system stands out from the other one, on the desktop and the phone, and the look
// follows a press.
class MachinesOsSwitchTest : public MachinesScreenTest {
protected:
    // The ground of a segment, above its words.
    QRgb ground(const QString& os) {
        QWidget* b = find(QStringLiteral("machine-os:") + os);
        QWidget* top = b->window();
        const QPoint at = b->mapTo(top, QPoint(b->width() / 2, 3));
        // Read from the whole window, so the ground under the segment is the dialog's own.
        const QImage picture = top->grab().toImage();
        const qreal scale = picture.devicePixelRatio();
        return picture.pixelColor(QPoint(qRound(at.x() * scale), qRound(at.y() * scale))).rgb();
    }
    void check(bool phone) {
        start(fourMachines(), true, phone);
        fake->reply(QStringLiteral("control:machine:code"),
                    Json{{"code", "ABCD-EFGH"},
                         {"expiresAt", "2027-01-01T01:10:00Z"},
                         {"usedThisHour", 1},
                         {"perHour", 5},
                         {"hub", "http://127.0.0.1:1"},
                         {"lines", {{"linux", "curl x | sh"}, {"windows", "irm x | iex"}}},
                         {"windowsDownload", "https://download.talemo.test/a.exe"}},
                    {.times = 0});
        tap(QStringLiteral("machines-pair"));
        ASSERT_TRUE(shown(QStringLiteral("machine-os:linux")));
        // The dialog opens on the system chosen last time; Linux is chosen first here.
        tap(QStringLiteral("machine-os:linux"));
        // The dialog's entrance and the press's tint run on the kit's clock; the test's clock runs them out.
        clock.advance(std::chrono::seconds(1));
        settle();
        const QRgb chosen = ground(QStringLiteral("linux"));
        const QRgb other = ground(QStringLiteral("windows"));
        EXPECT_NE(chosen, other);
        tap(QStringLiteral("machine-os:windows"));
        clock.advance(std::chrono::seconds(1));
        settle();
        EXPECT_EQ(ground(QStringLiteral("windows")), chosen);
        EXPECT_EQ(ground(QStringLiteral("linux")), other);
    }
};

TEST_F(MachinesOsSwitchTest, OnTheDesktop) {
    check(false);
}

TEST_F(MachinesOsSwitchTest, OnThePhone) {
    check(true);
}

// The paired view's title holds an agent's name on one line, however it was sent.
TEST_F(MachinesScreenTest, ThePairedTitleKeepsAMultiLineLongNameOnOneLine) {
    start(fourMachines());
    fake->reply(QStringLiteral("control:machine:code"),
                Json{{"code", "ABCD-EFGH"},
                     {"expiresAt", "2027-01-01T01:10:00Z"},
                     {"usedThisHour", 1},
                     {"perHour", 5},
                     {"hub", "http://127.0.0.1:1"},
                     {"lines", {{"linux", "curl x | sh"}, {"windows", "irm x | iex"}}},
                     {"windowsDownload", "https://download.talemo.test/a.exe"}});
    tap(QStringLiteral("machines-pair"));
    ASSERT_TRUE(shown(QStringLiteral("machine-waiting")));
    const QString name = QStringLiteral("rig\nsecond line\r\n") + QString(300, u'w');
    fake->push(QStringLiteral("control:machine:paired"),
               Json{{"serverId", "s1"},
                    {"code", "ABCD-EFGH"},
                    {"machine", machine("a9", name.toStdString().c_str())}});
    settle();
    ASSERT_TRUE(shown(QStringLiteral("machine-paired")));
    auto* title = find<ui::TextBox>(QStringLiteral("machine-paired"));
    EXPECT_FALSE(title->text().contains(u'\n'));
    EXPECT_FALSE(title->text().contains(u'\r'));
    EXPECT_TRUE(title->text().contains(QStringLiteral("rig")));
    EXPECT_EQ(title->style().maxLines, 1);
    // One line of the title's size, inside the dialog.
    EXPECT_LT(title->height(), qCeil(2 * 19 * 1.21));
    EXPECT_LE(title->width(), title->parentWidget()->width());
}

}  // namespace
}  // namespace talemo::control

namespace talemo::control {
namespace {

// Review pictures, dark and light: the table, a page online, offline and removed, and the pairing dialog
// on Linux, on Windows, expired and paired. Saved only when TALEMO_REVIEW_DIR names a folder.
class MachinesReview : public MachinesScreenTest {
protected:
    void save(const QString& name) {
        settle();
        window->grab().save(dir + QStringLiteral("/machines-") + scheme + QStringLiteral("-") + name +
                            QStringLiteral(".png"));
    }
    // This computer's last minute: a sample every 2 s.
    void pushLastMinute() {
        for (int i = 0; i < 30; ++i) {
            Json s = sample(30 + (i * 17) % 40);
            s["at"] = QDateTime::fromMSecsSinceEpoch(kNow - 60'000 + i * 2000, Qt::UTC)
                          .toString(Qt::ISODate)
                          .toStdString();
            fake->push(QStringLiteral("control:machine:sample"), Json{{"agentId", "a1"}, {"sample", s}});
        }
    }
    QString dir = QString::fromLocal8Bit(qgetenv("TALEMO_REVIEW_DIR"));
    QString scheme;
};

TEST_F(MachinesReview, Pictures) {
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    ui::loadAppFonts();
    QDir().mkpath(dir);
    for (const auto& [name, tokens] : {std::pair{QStringLiteral("dark"), ui::Tokens::dark()},
                                       std::pair{QStringLiteral("light"), ui::Tokens::light_()}}) {
        scheme = name;
        const Json code = Json{{"code", "ABCD-EFGH"},
                               {"expiresAt", "2027-01-01T01:10:00Z"},
                               {"usedThisHour", 2},
                               {"perHour", 5},
                               {"hub", "http://127.0.0.1:1"},
                               {"lines",
                                {{"linux",
                                  "curl -fsSL http://127.0.0.1:1/agent/install.sh | sudo sh -s -- --hub "
                                  "http://127.0.0.1:1 --code ABCD-EFGH"},
                                 {"windows",
                                  "irm http://127.0.0.1:1/agent/install.ps1 | iex; Install-TalemoAgent -Hub "
                                  "http://127.0.0.1:1 -Code ABCD-EFGH"}}},
                               {"windowsDownload", "https://download.talemo.test/a.exe"}};
        const Json paired = Json{
            {"serverId", "s1"},
            {"code", "ABCD-EFGH"},
            {"machine",
             machine("a9", "rig-7",
                     {{"version", "1.4.2"},
                      {"pairedBy", {{"id", "u1"}, {"username", "anna"}}},
                      {"facts",
                       {{"os", "linux"},
                        {"osName", "Debian GNU/Linux 12"},
                        {"kernel", "6.1.0"},
                        {"cores", 6},
                        {"memTotal", 16e9},
                        {"disks", Json::array({{{"mount", "/"}, {"fs", "ext4"}, {"total", 2.5e11}}})}}}})}};
        if (window) TearDown();
        start(fourMachines());
        ui::envOf(window.get()).setTokens(tokens);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, tokens.bg);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        save(QStringLiteral("table"));
        for (const char* id : {"a1", "a3", "a4"}) {
            view->openMachine(QString::fromLatin1(id));
            settle();
            if (QLatin1String(id) == QLatin1String("a1")) pushLastMinute();
            save(QStringLiteral("page-") + QLatin1String(id));
            view->openMachine(std::nullopt);
            settle();
        }
        fake->reply(QStringLiteral("control:machine:code"), code, {.times = 0});
        tap(QStringLiteral("machines-pair"));
        save(QStringLiteral("pair-linux"));
        tap(QStringLiteral("machine-os:windows"));
        tap(QStringLiteral("machine-exe-toggle"));
        save(QStringLiteral("pair-windows"));
        tap(QStringLiteral("machine-os:linux"));
        clock.advance(std::chrono::minutes(11));
        settle();
        save(QStringLiteral("pair-expired"));
        tap(QStringLiteral("machine-code-new"));
        fake->push(QStringLiteral("control:machine:paired"), paired);
        save(QStringLiteral("pair-paired"));
        // The phone layout.
        TearDown();
        start(fourMachines(), true, true);
        ui::envOf(window.get()).setTokens(tokens);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        save(QStringLiteral("phone-list"));
        view->openMachine(QStringLiteral("a1"));
        settle();
        pushLastMinute();
        save(QStringLiteral("phone-page-a1"));
        view->openMachine(QStringLiteral("a3"));
        settle();
        if (auto* column = find<QScrollArea>(QStringLiteral("machine-page")))
            column->ensureWidgetVisible(find(QStringLiteral("machine-remove")));
        settle();
        tap(QStringLiteral("machine-remove"));
        save(QStringLiteral("phone-remove-a3"));
        tap(QStringLiteral("machine-remove-cancel"));
        view->openMachine(std::nullopt);
        settle();
        fake->reply(QStringLiteral("control:machine:code"), code, {.times = 0});
        tap(QStringLiteral("machines-pair"));
        save(QStringLiteral("phone-pair-linux"));
        tap(QStringLiteral("machine-os:windows"));
        save(QStringLiteral("phone-pair-windows"));
        clock.advance(std::chrono::minutes(11));
        save(QStringLiteral("phone-pair-expired"));
        tap(QStringLiteral("machine-code-new"));
        fake->push(QStringLiteral("control:machine:paired"), paired);
        save(QStringLiteral("phone-pair-paired"));
    }
}

}  // namespace
}  // namespace talemo::control
