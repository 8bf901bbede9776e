// The platform notice: reading the wire object, comparing versions, one fetch per handshake, pushes, the
// curtain's configuration handed on, and the banner's strips and forced cover.
#include "features/notice/platform_notice.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <nlohmann/json.hpp>

#include "../notifications/phone_screen_fixture.h"
#include "core/json/codec.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/platform/preferences.h"
#include "core/platform/window_state.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/notice/screens/platform_notice_banner.h"
#include "features/shell/chrome/reconnect_curtain.h"
#include "features/update/updater_controller.h"
#include "features/view/view_controller.h"
#include "memory_prefs_store.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::notice;
using namespace std::chrono_literals;

namespace {

PlatformNotice noticeOf(const char* text) {
    return PlatformNotice::fromJson(json::parseJson(text));
}

}  // namespace

TEST(PlatformNotice, VersionsCompareByTheirNumberedParts) {
    struct Case {
        const char* current;
        const char* required;
        bool below;
    };
    const Case cases[] = {
        {"1.3.200+325", "1.3.201", true},
        {"1.4", "1.4.0", false},
        {"1.10.0", "1.9.9", false},
        {"2.0.0-beta.1", "2.0.0", false},
        {"1.x.5", "1.0.6", true},
        {"", "0.0.1", true},
        {"1..2", "1.0.2", false},
        {"1.0", "", false},
        // A part longer than 64 bits saturates: it stays above every smaller part and equals its like.
        {"1.99999999999999999999", "1.18446744073709551614", false},
        {"1.18446744073709551614", "1.99999999999999999999", true},
        {"1.99999999999999999999", "1.88888888888888888888", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(versionBelow(c.current, c.required), c.below) << c.current << " < " << c.required;
}

TEST(PlatformNotice, MalformedPartsReadAsAbsent) {
    const auto full = noticeOf(R"({"announcement": {"text": " Down at 3 ", "kind": "maintenance",
        "until": "2027-01-02T10:00:00Z"}, "minVersion": {"linux": "9.0.0", "force": false, "force": true,
        "windows": 3}, "reconnect": {"phrases": {}, "hint": {}, "delaySeconds": 4, "phraseSeconds": 9}})");
    ASSERT_TRUE(full.announcement);
    EXPECT_TRUE(full.announcement->maintenance);
    EXPECT_EQ(full.announcement->text, " Down at 3 ");
    ASSERT_TRUE(full.announcement->until);
    EXPECT_EQ(full.minVersion, (std::map<QString, QString>{{"linux", "9.0.0"}}));
    EXPECT_TRUE(full.force);
    ASSERT_TRUE(full.reconnect);
    EXPECT_EQ(full.reconnect->delay, 4s);

    for (const char* bad :
         {R"({"announcement": {"kind": "maintenance"}})", R"({"announcement": {"text": 5}})",
          R"({"announcement": "x", "minVersion": [1], "reconnect": {"delaySeconds": 1}})"}) {
        const auto n = noticeOf(bad);
        EXPECT_FALSE(n.announcement) << bad;
        EXPECT_TRUE(n.minVersion.empty()) << bad;
        EXPECT_FALSE(n.reconnect) << bad;
    }
    // An end time that is not a strict ISO date-time reads as no end at all.
    for (const char* until : {"soon", "2027-13-40", "tomorrow 10:00"}) {
        const auto n =
            noticeOf((std::string(R"({"announcement": {"text": "t", "until": ")") + until + "\"}}").c_str());
        ASSERT_TRUE(n.announcement) << until;
        EXPECT_FALSE(n.announcement->until) << until;
        EXPECT_TRUE(n.announcement->liveAt(0)) << until;
    }
}

TEST(PlatformNotice, RequiredVersionAndLiveness) {
    EXPECT_EQ(noticeOf(R"({"minVersion": {"linux": "9.0.0", "force": true}})").requiredFor("1.3.200"),
              std::optional<QString>("9.0.0"));
    EXPECT_FALSE(noticeOf(R"({"minVersion": {"linux": "", "force": true}})").requiredFor("1.3.200"));
    EXPECT_FALSE(noticeOf(R"({"minVersion": {"linux": "1.3.200"}})").requiredFor("1.3.200"));
    EXPECT_FALSE(noticeOf(R"({"minVersion": {"force": true}})").requiredFor("1.3.200"));
    EXPECT_FALSE(noticeOf(R"({"minVersion": {"windows": "9.0.0"}})").requiredFor("1.3.200"));
    const auto a =
        noticeOf(R"({"announcement": {"text": "t", "until": "2027-01-02T10:00:00Z"}})").announcement;
    ASSERT_TRUE(a);
    const std::int64_t end = a->until->millisecondsSinceEpoch();
    EXPECT_TRUE(a->liveAt(end - 1));
    EXPECT_FALSE(a->liveAt(end));
}

namespace {

class OfflineGateway : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override { return {}; }
};

// The updater as the banner sees it: whether the program can update itself, where its check stands, and its
// checks and installs counted.
class FakeUpdater final : public update::UpdaterController {
public:
    void check() override { ++checks; }
    void install() override { ++installs; }
    void canUpdate(bool yes) {
        update::DesktopUpdateState s;
        s.supported = yes;
        s.status = yes ? update::DesktopUpdateStatus::idle : update::DesktopUpdateStatus::unsupported;
        setState(s);
    }
    void moveTo(update::DesktopUpdateStatus status, double percent = 0,
                QString version = QStringLiteral("99.0.0")) {
        update::DesktopUpdateState s = state();
        s.status = status;
        s.version = version;
        s.progress = update::DesktopUpdateProgress{};
        s.progress->percent = percent;
        setState(s);
    }
    int checks = 0;
    int installs = 0;
};

// The banner over a desktop window on the fake gateway, after the first handshake.
class NoticeTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        gateway->setConnected(true);
        graph = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            i18n::localeControllerProvider.overrideWith(
                [] { return std::make_shared<test::EnglishLocale>(); }),
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(gateway)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<OfflineGateway>(); }),
            update::updaterControllerProvider.overrideWith([this] {
                auto made = std::make_shared<FakeUpdater>();
                updater = made.get();
                return made;
            }),
        });
        graph->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{QStringLiteral("me")}});
        ui::envOf(window.get()).setContainer(graph.get());
        // The curtain's configuration is stored in memory only.
        platform::Preferences::instance().useStore(prefs);
        keep = graph->listen(platformNoticeProvider, [](auto*, auto&) {});
    }
    void TearDown() override {
        keep.close();
        delete banner;
        ui::envOf(window.get()).setContainer(&container);
        graph->dispose();
        platform::Preferences::instance().useStore({});
        KitTest::TearDown();
    }
    // A handshake, and its calls answered (`answered`: waits until none is pending).
    void handshake(bool answered = true) {
        auto& connection = graph->read(net::gatewayConnectionProvider.notifier());
        connection.setState({});
        settle();
        connection.setState({.connected = true, .wanted = true, .ready = true, .features = {}});
        ASSERT_TRUE(test::spinUntil([&] {
            state::drainMicrotasks();
            return graph->read(bootstrap::bootstrapControllerProvider).phase ==
                   bootstrap::BootstrapPhase::fallback;
        }));
        if (answered) drain();
    }
    void drain() {
        test::spinUntil([&] {
            settle();
            return gateway->pending() == 0;
        });
        settle();
    }
    void showBanner(QWidget* shell = nullptr) {
        banner = new PlatformNoticeBanner(shell ? shell : window.get());
        banner->setGeometry(window->rect());
        banner->show();
        settle();
    }
    // After an empty first notice, the banner over a program that can update itself.
    void showBannerWithUpdater() {
        gateway->reply(QStringLiteral("platform:notice:get"), json::parseJson(R"({})"), {.times = 0});
        handshake();
        graph->read(update::updaterControllerProvider.notifier());
        updater->canUpdate(true);
        showBanner();
    }
    void push(const char* text) {
        gateway->push(QStringLiteral("platform:notice"), json::parseJson(text));
        settle();
    }

    std::shared_ptr<test::FakeGateway> gateway = std::make_shared<test::FakeGateway>(clock);
    std::shared_ptr<test::MemoryPrefsStore> prefs = std::make_shared<test::MemoryPrefsStore>();
    std::unique_ptr<state::ProviderContainer> graph;
    state::ProviderSubscription keep;
    PlatformNoticeBanner* banner = nullptr;
    FakeUpdater* updater = nullptr;
};

}  // namespace

TEST_F(NoticeTest, FetchedOncePerHandshakeAndEachPushReplacesTheNoticeWhole) {
    gateway->reply(
        QStringLiteral("platform:notice:get"),
        json::parseJson(R"({"announcement": {"text": "Hello"}, "reconnect": {"phrases": {"en": ["Wait"]},
                       "hint": {}, "delaySeconds": 2, "phraseSeconds": 5}})"),
        {.times = 0});
    handshake();
    EXPECT_EQ(gateway->payloads(QStringLiteral("platform:notice:get")).size(), 1u);
    ASSERT_TRUE(graph->read(platformNoticeProvider).announcement);
    // The curtain's configuration went on to its settings.
    EXPECT_EQ(graph->read(shell::reconnectCurtainSettingsProvider).phrasesFor("en"), QStringList{"Wait"});
    handshake();
    EXPECT_EQ(gateway->payloads(QStringLiteral("platform:notice:get")).size(), 2u);

    push(R"({"minVersion": {"linux": "99.0"}})");
    EXPECT_FALSE(graph->read(platformNoticeProvider).announcement);
    EXPECT_EQ(graph->read(platformNoticeProvider).minVersion.at("linux"), "99.0");
    // A list or a text changes nothing; a notice without "reconnect" keeps the curtain's configuration.
    push(R"([1, 2])");
    push(R"("x")");
    EXPECT_EQ(graph->read(platformNoticeProvider).minVersion.at("linux"), "99.0");
    EXPECT_EQ(graph->read(shell::reconnectCurtainSettingsProvider).phrasesFor("en"), QStringList{"Wait"});
    shell::rememberStoredReconnectCurtain(std::nullopt);
}

TEST_F(NoticeTest, AnAnswerThatComesAfterAPushDoesNotTakeItBack) {
    // The handshake's fetch is answered late; a forced notice is pushed meanwhile.
    gateway->reply(QStringLiteral("platform:notice:get"), json::parseJson(R"({})"),
                   {.delay = std::chrono::milliseconds(100), .times = 0});
    handshake(false);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return gateway->payloads(QStringLiteral("platform:notice:get")).size() == 1u;
    }));
    push(R"({"minVersion": {"linux": "99.0.0", "force": true}})");
    clock.advance(std::chrono::milliseconds(200));
    settle();
    ASSERT_EQ(gateway->payloads(QStringLiteral("platform:notice:get")).size(), 1u);
    ASSERT_TRUE(graph->read(platformNoticeProvider).minVersion.contains("linux"));
    EXPECT_EQ(graph->read(platformNoticeProvider).minVersion.at("linux"), "99.0.0");
}

TEST_F(NoticeTest, StripsShowUntilClosedAndAForcedUpdateCoversTheShell) {
    gateway->reply(QStringLiteral("platform:notice:get"), json::parseJson(R"({})"), {.times = 0});
    handshake();
    showBanner();
    // Nothing to show: the banner is hidden (no frame paints it) and takes no presses.
    EXPECT_TRUE(banner->isHidden());
    EXPECT_TRUE(banner->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(shownKey("notice-announcement"));

    push(R"({"announcement": {"text": "Maintenance at 3", "kind": "maintenance"},
             "minVersion": {"linux": "99.0.0", "force": false}})");
    ASSERT_TRUE(shownKey("notice-announcement"));
    ASSERT_TRUE(shownKey("notice-update"));
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(find<ui::TextBox>("notice-announcement-text")->text(), "Maintenance at 3");
    EXPECT_LE(find("notice-announcement")->width(), PlatformNoticeBanner::kMaxWidth);
    EXPECT_EQ(find("notice-announcement")->y(), PlatformNoticeBanner::kTop);
    // Closing hides that text for the banner's life; another text shows again.
    tapKey("notice-announcement-close");
    EXPECT_FALSE(shownKey("notice-announcement"));
    push(R"({"announcement": {"text": "Maintenance at 3"}, "minVersion": {"linux": "99.0.0"}})");
    EXPECT_FALSE(shownKey("notice-announcement"));
    push(R"({"announcement": {"text": "Maintenance at 4"}, "minVersion": {"linux": "99.0.0"}})");
    EXPECT_TRUE(shownKey("notice-announcement"));
    tapKey("notice-update-close");
    EXPECT_FALSE(shownKey("notice-update"));

    // Forced: the cover alone, with the store text instead of an update button, sign-out and the logs.
    push(R"({"announcement": {"text": "Live"}, "minVersion": {"linux": "99.0.0", "force": true}})");
    ASSERT_TRUE(shownKey("notice-force"));
    EXPECT_FALSE(shownKey("notice-announcement"));
    EXPECT_TRUE(shownKey("notice-force-store"));
    EXPECT_FALSE(find("notice-force-update"));
    EXPECT_EQ(find("notice-force")->geometry(), window->rect());
    tapKey("notice-force-logs");
    EXPECT_EQ(graph->read(view::viewControllerProvider).view, view::AppView::logsView);
    EXPECT_FALSE(shownKey("notice-force"));
    EXPECT_TRUE(shownKey("notice-force-strip"));
    graph->read(view::viewControllerProvider.notifier()).closeLogs();
    settle();
    EXPECT_TRUE(shownKey("notice-force"));
    // A notice that no longer forces takes the cover away.
    push(R"({"minVersion": {"linux": "0.0.1", "force": true}})");
    EXPECT_FALSE(shownKey("notice-force"));
    EXPECT_TRUE(banner->isHidden());
}

// The strips tell their parent the room they take at its top (the shell lays its columns out below it), and
// none once gone; a closed announcement stays closed for a banner made later (after a restart).
TEST_F(NoticeTest, StripsTellTheRoomTheyTakeAndAClosedAnnouncementStaysClosed) {
    gateway->reply(QStringLiteral("platform:notice:get"), json::parseJson(R"({})"), {.times = 0});
    handshake();
    showBanner();
    EXPECT_EQ(window->property(PlatformNoticeBanner::kHeightProperty).toInt(), 0);
    push(R"({"announcement": {"text": "Maintenance at 3", "kind": "maintenance"}})");
    ASSERT_TRUE(shownKey("notice-announcement"));
    const QRect strip = find("notice-announcement")->geometry();
    EXPECT_EQ(window->property(PlatformNoticeBanner::kHeightProperty).toInt(),
              strip.bottom() + 1 + PlatformNoticeBanner::kTop);
    tapKey("notice-announcement-close");
    EXPECT_FALSE(shownKey("notice-announcement"));
    EXPECT_EQ(window->property(PlatformNoticeBanner::kHeightProperty).toInt(), 0);
    EXPECT_EQ(platform::Preferences::instance().text(QString::fromLatin1(PlatformNoticeBanner::kClosedKey)),
              QStringLiteral("Maintenance at 3"));
    delete banner;
    banner = nullptr;
    showBanner();
    EXPECT_FALSE(shownKey("notice-announcement"));
    push(R"({"announcement": {"text": "Maintenance at 4"}})");
    EXPECT_TRUE(shownKey("notice-announcement"));
    window->setProperty(PlatformNoticeBanner::kHeightProperty, QVariant());
}

// In the guest shell the strips stand below the guest strip at the shell's top, and follow its height.
TEST_F(NoticeTest, StripsStandBelowWhatTheShellKeepsAtItsTop) {
    gateway->reply(QStringLiteral("platform:notice:get"), json::parseJson(R"({})"), {.times = 0});
    handshake();
    window->setProperty(PlatformNoticeBanner::kTopInsetProperty, 44);
    showBanner();
    push(R"({"announcement": {"text": "Maintenance at 3", "kind": "maintenance"}})");
    ASSERT_TRUE(shownKey("notice-announcement"));
    EXPECT_EQ(find("notice-announcement")->y(), 44 + PlatformNoticeBanner::kTop);
    window->setProperty(PlatformNoticeBanner::kTopInsetProperty, 60);
    settle();
    EXPECT_EQ(find("notice-announcement")->y(), 60 + PlatformNoticeBanner::kTop);
    window->setProperty(PlatformNoticeBanner::kTopInsetProperty, QVariant());
}

TEST_F(NoticeTest, WhereTheProgramUpdatesItselfTheCoverAndTheStripAskTheUpdater) {
    showBannerWithUpdater();
    push(R"({"minVersion": {"linux": "99.0.0"}})");
    ASSERT_TRUE(shownKey("notice-update-action"));
    EXPECT_FALSE(find<ui::TextBox>("notice-update-text")->text().contains("installed"));
    tapKey("notice-update-action");
    EXPECT_EQ(updater->checks, 1);

    push(R"({"minVersion": {"linux": "99.0.0", "force": true}})");
    ASSERT_TRUE(shownKey("notice-force-update"));
    EXPECT_FALSE(find("notice-force-store"));
    tapKey("notice-force-update");
    EXPECT_EQ(updater->checks, 2);
    // The updater says it cannot replace this program: the store text instead of the button.
    updater->canUpdate(false);
    settle();
    EXPECT_TRUE(shownKey("notice-force-store"));
    EXPECT_FALSE(find("notice-force-update"));
}

TEST_F(NoticeTest, TheForcedCoverKeepsKeysAndPressesFromWhatLiesUnderIt) {
    gateway->reply(QStringLiteral("platform:notice:get"), json::parseJson(R"({})"), {.times = 0});
    handshake();
    // A title bar above the shell with one action and the window's close button, and a field in the shell.
    int searches = 0;
    int closes = 0;
    auto* search = new ui::ChromeButton(window.get());
    search->setObjectName(QStringLiteral("titlebar:search"));
    search->setGeometry(10, 4, 30, 30);
    search->setOnTap([&] { ++searches; });
    auto* close = new ui::ChromeButton(window.get());
    close->setObjectName(QStringLiteral("winbtn:close"));
    close->setGeometry(950, 4, 30, 30);
    close->setOnTap([&] { ++closes; });
    auto* shell = new QWidget(window.get());
    shell->setGeometry(0, 40, window->width(), window->height() - 40);
    auto* field = new QLineEdit(shell);
    field->setObjectName(QStringLiteral("composer"));
    field->setGeometry(20, 600, 400, 30);
    for (QWidget* w : {static_cast<QWidget*>(search), static_cast<QWidget*>(close), shell}) w->show();
    showBanner(shell);
    field->setFocus();
    settle();
    ASSERT_TRUE(field->hasFocus());

    push(R"({"minVersion": {"linux": "99.0.0", "force": true}})");
    ASSERT_TRUE(shownKey("notice-force"));
    QWidget* cover = find("notice-force");
    EXPECT_TRUE(cover->isAncestorOf(QApplication::focusWidget()));
    // Typing goes nowhere under the cover, not even when the field is given the focus again.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("more"));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(cover->isAncestorOf(QApplication::focusWidget()));
    // The title bar's actions do nothing and do not light up; the window's own buttons still work.
    QTest::mouseMove(window->windowHandle(), search->geometry().center());
    settle();
    EXPECT_FALSE(search->state().hovered);
    QTest::mouseMove(window->windowHandle(), close->geometry().center());
    settle();
    EXPECT_TRUE(close->state().hovered);
    tapKey("titlebar:search");
    EXPECT_EQ(searches, 0);
    tapKey("winbtn:close");
    EXPECT_EQ(closes, 1);

    // Once the update is no longer forced, all of it answers again.
    push(R"({"minVersion": {"linux": "0.0.1", "force": true}})");
    ASSERT_FALSE(shownKey("notice-force"));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("back"));
    EXPECT_EQ(field->text(), QStringLiteral("back"));
    tapKey("titlebar:search");
    EXPECT_EQ(searches, 1);
}

namespace {

// A window layer with a field and a button, as the settings screen or a modal lies over the shell.
ui::Layer* openLayer(ui::LayerHost& layers, int* presses) {
    auto* layer = new ui::Layer(QStringLiteral("app-modal"));
    auto* field = new QLineEdit(layer);
    field->setObjectName(QStringLiteral("layer-field"));
    field->setGeometry(100, 100, 300, 30);
    auto* button = new ui::ChromeButton(layer);
    button->setObjectName(QStringLiteral("layer-button"));
    // Where the cover's buttons will be, so that a press that misses the cover lands on it.
    button->setGeometry(0, 300, 1000, 200);
    button->setOnTap([presses] { ++*presses; });
    layers.push(layer);
    return layer;
}

// How often the focus moved while the event loop ran for a while on its own.
int focusMovesOver(std::chrono::milliseconds wait) {
    int moves = 0;
    const auto c = QObject::connect(qApp, &QApplication::focusChanged, [&] { ++moves; });
    QTest::qWait(int(wait.count()));
    QObject::disconnect(c);
    return moves;
}

}  // namespace

TEST_F(NoticeTest, ACoverThatComesOverAnOpenLayerLiesAboveItAndItsButtonsWork) {
    showBannerWithUpdater();
    int layerPresses = 0;
    QPointer<ui::Layer> first = openLayer(layers(), &layerPresses);
    settle();
    ASSERT_TRUE(find("layer-field")->hasFocus());

    push(R"({"minVersion": {"linux": "99.0.0", "force": true}})");
    ASSERT_TRUE(shownKey("notice-force"));
    // Nothing flickers between the layer and the cover.
    EXPECT_LE(focusMovesOver(150ms), 1);
    EXPECT_TRUE(find("notice-force")->isAncestorOf(QApplication::focusWidget()));
    tapKey("notice-force-update");
    EXPECT_EQ(updater->checks, 1);
    EXPECT_EQ(layerPresses, 0);
    // What was open when the cover came has closed: the logs show the shell, not the old layer.
    EXPECT_FALSE(first && first->isVisible());
    tapKey("notice-force-logs");
    EXPECT_EQ(graph->read(view::viewControllerProvider).view, view::AppView::logsView);
    graph->read(view::viewControllerProvider.notifier()).closeLogs();
    settle();
    ASSERT_TRUE(shownKey("notice-force"));

    // A layer opened while the cover is up (the settings from a toast, the tray) stays under it.
    openLayer(layers(), &layerPresses);
    settle();
    EXPECT_LE(focusMovesOver(150ms), 1);
    tapKey("notice-force-update");
    EXPECT_EQ(updater->checks, 2);
    EXPECT_EQ(layerPresses, 0);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    EXPECT_EQ(find<QLineEdit>("layer-field")->text(), QString());
}

TEST_F(NoticeTest, TheCoverFollowsTheUpdaterAndInstallsTheUpdateOnceItIsReady) {
    showBannerWithUpdater();
    push(R"({"minVersion": {"linux": "99.0.0", "force": true}})");
    ASSERT_TRUE(shownKey("notice-force-update"));
    auto label = [&] { return find<ui::AppButton>("notice-force-update")->label(); };
    EXPECT_EQ(label(), "Update");
    tapKey("notice-force-update");
    EXPECT_EQ(updater->checks, 1);

    struct Step {
        update::DesktopUpdateStatus status;
        double percent;
        const char* label;
        int checks;
        int installs;
        bool nothingNewer = false;
    };
    const Step steps[] = {
        {update::DesktopUpdateStatus::checking, 0, "Checking for updates…", 1, 0},
        {update::DesktopUpdateStatus::notAvailable, 0, "Update", 2, 0, true},
        {update::DesktopUpdateStatus::downloading, 41.6, "Downloading the update: 42%", 2, 0},
        {update::DesktopUpdateStatus::error, 0, "The update check failed: try again", 3, 0},
        {update::DesktopUpdateStatus::ready, 100, "Install version 99.0.0", 3, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        updater->moveTo(step.status, step.percent);
        settle();
        EXPECT_EQ(label(), QString::fromUtf8(step.label));
        EXPECT_EQ(shownKey("notice-force-none"), step.nothingNewer);
        tapKey("notice-force-update");
        EXPECT_EQ(updater->checks, step.checks);
        EXPECT_EQ(updater->installs, step.installs);
    }
}

TEST_F(NoticeTest, AReadyUpdateBelowTheRequiredVersionIsNotOfferedAndTheButtonStaysACheck) {
    showBannerWithUpdater();
    push(R"({"minVersion": {"linux": "99.0.0", "force": true}})");
    ASSERT_TRUE(shownKey("notice-force-update"));
    struct Case {
        const char* version;
        const char* label;
        bool nothingNewer;
        int installs;
    };
    const Case cases[] = {
        {"98.9.9", "Update", true, 0},
        {"99.0.0", "Install version 99.0.0", false, 1},
        {"99.0.1", "Install version 99.0.1", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        updater->checks = 0;
        updater->installs = 0;
        updater->moveTo(update::DesktopUpdateStatus::ready, 100, QString::fromUtf8(c.version));
        settle();
        EXPECT_EQ(find<ui::AppButton>("notice-force-update")->label(), QString::fromUtf8(c.label));
        EXPECT_EQ(shownKey("notice-force-none"), c.nothingNewer);
        tapKey("notice-force-update");
        EXPECT_EQ(updater->installs, c.installs);
        EXPECT_EQ(updater->checks, 1 - c.installs);
    }
}

// A poke's shake moves the content that holds the banner: the cover, which lies in the window, moves with it
// and comes back with it, also when the notice came in the middle of a shake.
TEST_F(NoticeTest, TheCoverMovesWithTheContentItCovers) {
    gateway->reply(QStringLiteral("platform:notice:get"), json::parseJson(R"({})"), {.times = 0});
    handshake();
    auto* shaken = new QWidget(window.get());
    shaken->setGeometry(window->rect());
    auto* shell = new QWidget(shaken);
    shell->setGeometry(0, 40, window->width(), window->height() - 40);
    shaken->show();
    shell->show();
    showBanner(shell);
    shaken->move(7, -5);
    push(R"({"minVersion": {"linux": "99.0.0", "force": true}})");
    ASSERT_TRUE(shownKey("notice-force"));
    QWidget* cover = find("notice-force");
    EXPECT_EQ(cover->geometry(), QRect(QPoint(7, 35), banner->size()));
    for (const QPoint at : {QPoint(-4, 3), QPoint(0, 0)}) {
        shaken->move(at);
        settle();
        EXPECT_EQ(cover->geometry(), QRect(at + QPoint(0, 40), banner->size()));
    }
}
