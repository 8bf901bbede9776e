// The window binding (close to tray, the tray menu, the debounced geometry save) and the scheme icon's
// pure parts (colours, tag, key, installed copy, the schedule).
#include <gtest/gtest.h>

#include "core/platform/native_toasts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "../shell/shell_fixture.h"
#include "core/i18n/i18n_providers.h"
#include "core/platform/image_reading.h"
#include "core/platform/preferences.h"
#include "core/platform/taskbar.h"
#include "core/platform/window_geometry.h"
#include "core/state/microtask.h"
#include "core/theme/color_schemes.h"
#include "core/theme/start_look.h"
#include "features/preferences/settings_controller.h"
#include "features/shell/frame/desktop_shell_binding.h"
#include "features/shell/frame/scheme_icon_sync.h"
#include "features/update/updater_controller.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_resume.h"
#include "log_capture.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::shell;

namespace {

struct Bound {
    explicit Bound(bool tray, state::ProviderContainer* graph = nullptr) {
        // The window geometry goes to preferences in memory, not to the machine's.
        platform::Preferences::instance().useStore(store);
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        DesktopShellBinding::Options options;
        options.trayAvailable = tray;
        options.graph = [graph] { return graph; };
        options.destroyWindow = [this] { destroyed = true; };
        binding = new DesktopShellBinding(window.get(), options);
        window->show();
    }
    bool closeWindow() {
        QCloseEvent close;
        QCoreApplication::sendEvent(window.get(), &close);
        return close.isAccepted();
    }
    std::shared_ptr<test::MemoryPrefs> store = std::make_shared<test::MemoryPrefs>();
    std::unique_ptr<QWidget> window;
    DesktopShellBinding* binding = nullptr;
    bool destroyed = false;
};

}  // namespace

TEST(DesktopShellBinding, TheNativeToastsListenOnceTheWindowIsBound) {
    test::LogCapture logs;
    Bound b(false);
    EXPECT_TRUE(platform::NativeToasts::listening()) << "a click on the first toast is heard";
    EXPECT_FALSE(logs.contains(QStringLiteral("desktopShell.notifier.failed")));
    EXPECT_TRUE(logs.has(QStringLiteral("desktopShell.ready")));
}

TEST(DesktopShellBinding, CloseHidesToTheTrayAndShowBringsItBack) {
    test::LogCapture logs;
    Bound b(true);
    EXPECT_TRUE(b.window->windowTitle().startsWith(QStringLiteral("talemo v")));
    ASSERT_TRUE(b.binding->trayReady());
    EXPECT_FALSE(b.closeWindow());
    EXPECT_FALSE(b.window->isVisible());
    EXPECT_TRUE(logs.has(QStringLiteral("desktopShell.closeToTray")));
    EXPECT_FALSE(b.destroyed);
    b.binding->runMenuAction(QStringLiteral("show"));
    EXPECT_TRUE(b.window->isVisible());
    // The menu in order, the update entries greyed out and no install without a ready update.
    QStringList keys;
    for (QAction* a : b.binding->trayMenu()->actions()) {
        keys << (a->isSeparator() ? QStringLiteral("-") : a->objectName() + (a->isEnabled() ? "" : " (off)"));
    }
    EXPECT_EQ(keys, QStringList({"tray:show", "tray:logs", "-", "tray:update-status (off)",
                                 "tray:update-check (off)", "-", "tray:quit"}));
}

TEST(DesktopShellBinding, TheTrayLogsItemOpensTheLogsViewInTheWindow) {
    test::ShellPrefs prefs;
    state::ProviderContainer graph(test::shellOverrides(prefs));
    Bound b(true, &graph);
    ASSERT_TRUE(b.binding->trayReady());
    b.window->hide();
    b.binding->trayMenu()->findChild<QAction*>("tray:logs")->trigger();
    EXPECT_TRUE(b.window->isVisible());
    EXPECT_EQ(graph.read(view::viewControllerProvider).view, view::AppView::logsView);
}

TEST(DesktopShellBinding, TheTrayShowsTheUpdaterStatusAndChecksWhereUpdatesAreSupported) {
    test::ShellPrefs prefs;
    state::ProviderContainer graph(test::shellOverrides(prefs));
    Bound b(true, &graph);
    ASSERT_TRUE(b.binding->trayReady());
    auto action = [&b](const char* key) { return b.binding->trayMenu()->findChild<QAction*>(key); };
    // The test program does not sit beside its library: no self-update, as the tray says.
    EXPECT_FALSE(action("tray:update-check")->isEnabled());
    update::DesktopUpdateState ready;
    ready.supported = true;
    ready.status = update::DesktopUpdateStatus::ready;
    ready.version = QStringLiteral("0.1.1");
    graph.read(update::updaterControllerProvider.notifier()).setState(ready);
    state::drainMicrotasks();
    EXPECT_TRUE(action("tray:update-status")->text().endsWith(QStringLiteral("0.1.1")));
    EXPECT_TRUE(action("tray:update-check")->isEnabled());
    ready.status = update::DesktopUpdateStatus::checking;
    graph.read(update::updaterControllerProvider.notifier()).setState(ready);
    state::drainMicrotasks();
    EXPECT_FALSE(action("tray:update-check")->isEnabled());
}

namespace {
// The updater with its install counted.
class CountingUpdater final : public update::UpdaterController {
public:
    void install() override { ++installs; }
    int installs = 0;
};
}  // namespace

TEST(DesktopShellBinding, TheTrayInstallsAReadyUpgradeAtOnce) {
    test::ShellPrefs prefs;
    auto overrides = test::shellOverrides(prefs);
    CountingUpdater* updater = nullptr;
    overrides.push_back(update::updaterControllerProvider.overrideWith([&updater] {
        auto made = std::make_shared<CountingUpdater>();
        updater = made.get();
        return made;
    }));
    state::ProviderContainer graph(std::move(overrides));
    Bound b(true, &graph);
    ASSERT_TRUE(b.binding->trayReady());
    auto action = [&b](const char* key) { return b.binding->trayMenu()->findChild<QAction*>(key); };
    EXPECT_EQ(action("tray:update-install"), nullptr) << "offered only once an update is ready";
    update::DesktopUpdateState ready;
    ready.supported = true;
    ready.status = update::DesktopUpdateStatus::ready;
    ready.currentVersion = QStringLiteral("0.1.0");
    ready.version = QStringLiteral("0.1.1");
    graph.read(update::updaterControllerProvider.notifier()).setState(ready);
    state::drainMicrotasks();
    ASSERT_TRUE(action("tray:update-install")->isEnabled());
    action("tray:update-install")->trigger();
    ASSERT_TRUE(test::spinUntil([&] { return updater && updater->installs == 1; }));
}

TEST(DesktopShellBinding, TheTrayMenuFollowsALanguageSwitch) {
    test::ShellPrefs prefs;
    state::ProviderContainer graph(test::shellOverrides(prefs));
    Bound b(true, &graph);
    ASSERT_TRUE(b.binding->trayReady());
    auto openLabel = [&b] { return b.binding->trayMenu()->findChild<QAction*>("tray:show")->text(); };
    // The first-run language follows the system locale: start from Russian whatever the machine's is.
    graph.read(i18n::localeControllerProvider.notifier()).setState(QStringLiteral("ru"));
    state::drainMicrotasks();
    EXPECT_EQ(openLabel(), QString::fromUtf8("Открыть Talemo"));
    graph.read(i18n::localeControllerProvider.notifier()).setState(QStringLiteral("en"));
    state::drainMicrotasks();
    EXPECT_EQ(openLabel(), QStringLiteral("Open Talemo"));
}

TEST(DesktopShellBinding, ABurstOfMovesSavesTheGeometryOnceAfterTheLast) {
    Bound b(true);
    QTest::qWait(600);  // the moves of showing the window settle first
    const int before = b.store->writes;
    const auto geometryWrites = [&b, before] { return b.store->writes - before; };
    for (int i = 0; i < 5; ++i) {
        b.window->move(10 + i * 10, 20);
        QMoveEvent move(QPoint(10 + i * 10, 20), QPoint());
        QCoreApplication::sendEvent(b.window.get(), &move);
        QTest::qWait(100);
    }
    EXPECT_EQ(geometryWrites(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return geometryWrites() == 1; }, 2000));
    QTest::qWait(600);
    EXPECT_EQ(geometryWrites(), 1);
}

// Without a tray host the updater still starts: the title bar's plaque shows its state and the first check
// runs.
TEST(DesktopShellBinding, WithoutATrayTheUpdaterStillStartsAndChecks) {
    test::LogCapture logs;
    test::ShellPrefs prefs;
    state::ProviderContainer graph(test::shellOverrides(prefs));
    Bound b(false, &graph);
    ASSERT_FALSE(b.binding->trayReady());
    EXPECT_TRUE(logs.contains(QStringLiteral("updater.init currentVersion=")));
}

TEST(DesktopShellBinding, WithoutATrayCloseQuits) {
    test::LogCapture logs;
    Bound b(false);
    EXPECT_FALSE(b.binding->trayReady());
    b.closeWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return b.destroyed; }, 5000));
    EXPECT_TRUE(logs.contains(QStringLiteral("desktopShell.closeWithoutTray")));
    EXPECT_TRUE(logs.has(QStringLiteral("desktopShell.quit")));
    EXPECT_TRUE(logs.contains(QStringLiteral("desktopShell.shutdown.done ms=")));
    // While shutting down a close request is left alone.
    EXPECT_TRUE(b.binding->shuttingDown());
    EXPECT_TRUE(b.closeWindow());
}

// The tray's Quit clears the voice channel to resume, so the next start offers none (an update's restart,
// and a close that quits where no tray runs, keep it).
TEST(DesktopShellBinding, QuittingClearsTheVoiceResume) {
    test::LogCapture logs;
    test::ShellPrefs prefs;
    state::ProviderContainer graph(test::shellOverrides(prefs));
    graph.read(voice::voiceResumeProvider.notifier())
        .setState(voice::VoiceResumeRecord{.serverId = QStringLiteral("s1"),
                                           .channelId = QStringLiteral("v1"),
                                           .channelName = QStringLiteral("Hangout"),
                                           .atMs = 1});
    Bound b(false, &graph);
    b.binding->runMenuAction(QStringLiteral("quit"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return b.destroyed; }, 5000));
    EXPECT_FALSE(graph.read(voice::voiceResumeProvider).has_value());
    EXPECT_TRUE(logs.contains(QStringLiteral("voiceResume.cleared reason=quit")));
}

TEST(SchemeIcon, ColoursTagAndKey) {
    theme::SchemeSpec dark;
    dark.id = QStringLiteral("custom");
    dark.bg = 0xFF17181B;
    dark.accent = 0xFFD7DBE2;
    const SchemeIconTint t = SchemeIconTint::of(dark);
    EXPECT_EQ(t.ground, 0xFF17181Bu);
    EXPECT_EQ(t.ink, 0xFFF0EAE4u);
    EXPECT_EQ(t.shade >> 24, 0xFFu);
    // 12 % toward black.
    EXPECT_EQ(QColor::fromRgba(t.shade).red(), qRound(0x17 * 0.88));
    const QString tag = t.tag();
    EXPECT_EQ(tag.size(), 8);
    EXPECT_EQ(tag, tag.toLower());
    EXPECT_EQ(SchemeIconTint::of(dark).tag(), tag);  // stable
    // A known FNV-1a value: all zero colours.
    EXPECT_EQ((SchemeIconTint{0, 0, 0, 0}).tag(), QStringLiteral("%1").arg(
                                                      [] {
                                                          std::uint32_t h = 0x811C9DC5u;
                                                          for (int i = 0; i < 16; ++i) h *= 16777619u;
                                                          return h;
                                                      }(),
                                                      8, 16, QLatin1Char('0')));
    EXPECT_EQ(schemeIconKeyOf(dark), QStringLiteral("drawn:") + tag);
    theme::SchemeSpec preset = dark;
    preset.id = QStringLiteral("graphite");
    EXPECT_EQ(schemeIconKeyOf(preset), QStringLiteral("preset:graphite"));
}

TEST(SchemeIcon, InstalledCopy) {
    QTemporaryDir install;
    QDir(install.path()).mkpath(QStringLiteral("icons"));
    EXPECT_FALSE(SchemeIconCopy::resolve(QString(), install.path(), QStringLiteral("/cache")));
    QFile ico(install.path() + QStringLiteral("/icons/graphite.ico"));
    ASSERT_TRUE(ico.open(QIODevice::WriteOnly));
    ico.close();
    auto copy = SchemeIconCopy::resolve(QString(), install.path(), QStringLiteral("/cache"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->appKey, QStringLiteral("talemo"));
    EXPECT_EQ(copy->iconDir, QStringLiteral("/cache/talemo/icons"));
    EXPECT_EQ(SchemeIconCopy::resolve(QStringLiteral("wtest"), install.path(), QStringLiteral("/c"))->appKey,
              QStringLiteral("talemo-wtest"));
    EXPECT_FALSE(SchemeIconCopy::resolve(QStringLiteral("other"), install.path(), QStringLiteral("/c")));
    EXPECT_FALSE(SchemeIconCopy::resolve(QString(), install.path(), QString()));
}

TEST(SchemeIcon, ScheduleQueuesNewIdsAtOnceAndDebouncesEdits) {
    QStringList applied;
    SchemeIconSchedule schedule(
        [&applied](theme::SchemeSpec s) -> QCoro::Task<> {
            applied << s.id + u':' + QString::number(s.bg, 16);
            co_return;
        },
        1000);
    auto scheme = [](const char* id, QRgb bg) {
        theme::SchemeSpec s;
        s.id = QString::fromLatin1(id);
        s.bg = bg;
        return s;
    };
    schedule.onScheme(scheme("custom", 0xFF101010));
    test::runTask(schedule.flush());
    EXPECT_EQ(applied, QStringList({"custom:ff101010"}));
    // Dragging a custom colour: only the value at rest counts.
    schedule.onScheme(scheme("custom", 0xFF202020));
    schedule.onScheme(scheme("custom", 0xFF303030));
    EXPECT_TRUE(schedule.pending());
    // Returning to the colour already applied cancels the pending apply.
    schedule.onScheme(scheme("custom", 0xFF101010));
    EXPECT_FALSE(schedule.pending());
    schedule.onScheme(scheme("custom", 0xFF404040));
    test::runTask(schedule.flush());
    EXPECT_EQ(applied, QStringList({"custom:ff101010", "custom:ff404040"}));
    // Another id queues at once.
    schedule.onScheme(scheme("graphite", 0));
    EXPECT_FALSE(schedule.pending());
    test::runTask(schedule.flush());
    EXPECT_EQ(applied.last(), QStringLiteral("graphite:0"));
}

// A whole apply through the settings: a preset scheme puts its installed icon on the windows and publishes
// its path; a custom scheme gets a drawn icon in the cache, and the next one sweeps the last drawn file.
TEST(SchemeIcon, TheSchemeSettingPutsItsIconOnTheWindows) {
    const QString install = QCoreApplication::applicationDirPath() + QStringLiteral("/../runner");
    QTemporaryDir cache;
    const auto copy = SchemeIconCopy::resolve(QString(), install, cache.path());
    ASSERT_TRUE(copy) << "the icons are built beside the program";
    platform::Preferences prefs{std::make_shared<test::MemoryPrefs>()};
    state::ProviderContainer graph({preferences::settingsPreferencesProvider.overrideWithValue(&prefs)});
    auto& settings = graph.read(preferences::settingsControllerProvider.notifier());
    ASSERT_TRUE(test::spinUntil([&] {
        state::drainMicrotasks();
        return graph.read(preferences::settingsControllerProvider).hydrated;
    }));
    SchemeIconSync sync(graph, copy);
    QStringList heard;
    schemeIconPathListener.set([&](const std::optional<QString>& path) { heard << path.value_or(""); });

    settings.setSchemeId(QStringLiteral("steel"));
    state::drainMicrotasks();
    test::runTask(SchemeIconSync::flushPending());
    EXPECT_EQ(SchemeIconSync::iconPath(), install + QStringLiteral("/icons/steel.ico"));
    EXPECT_EQ(heard.last(), install + QStringLiteral("/icons/steel.ico"));
    EXPECT_FALSE(QApplication::windowIcon().isNull());

    theme::CustomSchemeSpec custom;
    custom.bgArgb = 0xFF203040;
    settings.commitCustomScheme(custom);
    state::drainMicrotasks();
    test::runTask(SchemeIconSync::flushPending());
    const QString first = SchemeIconSync::iconPath().value_or(QString());
    EXPECT_TRUE(first.startsWith(cache.path())) << first.toStdString();
    EXPECT_TRUE(QFileInfo::exists(first));
    custom.bgArgb = 0xFF405060;
    settings.commitCustomScheme(custom);
    state::drainMicrotasks();
    test::runTask(SchemeIconSync::flushPending());
    const QString second = SchemeIconSync::iconPath().value_or(QString());
    EXPECT_NE(second, first);
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_FALSE(QFileInfo::exists(first)) << "the last drawn icon is swept";
    schemeIconPathListener.reset();
}

// A kept non-default scheme: its icon is the base the unread badge is drawn over, and its path is kept for
// the window of the next start. An icon file without a picture changes nothing and says so.
TEST(SchemeIcon, TheSchemesIconBecomesTheWindowsBaseAndAnUnreadableOneKeepsTheLast) {
    const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/../runner/icons/");
    QTemporaryDir install, cache, profile;
    QDir(install.path()).mkpath(QStringLiteral("icons"));
    for (const char* name : {"graphite.ico", "beet.ico"})
        ASSERT_TRUE(QFile::copy(built + name, install.filePath(QStringLiteral("icons/")) + name));
    {
        QFile broken(install.filePath(QStringLiteral("icons/steel.ico")));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not an icon");
    }
    auto copy = SchemeIconCopy::resolve(QString(), install.path(), cache.path());
    ASSERT_TRUE(copy);
    copy->startIconFile = profile.filePath(QStringLiteral("start-icon"));
    std::vector<QImage> bases;
    platform::WindowIconBase::setTaker([&](const QIcon& icon) {
        bases.push_back(icon.pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32));
    });
    const auto picture = [](const QString& file) {
        QIcon icon;
        for (const QImage& one : platform::readIconPictures(file)) icon.addPixmap(QPixmap::fromImage(one));
        return icon.pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
    };

    platform::Preferences prefs{std::make_shared<test::MemoryPrefs>()};
    state::ProviderContainer graph({preferences::settingsPreferencesProvider.overrideWithValue(&prefs)});
    auto& settings = graph.read(preferences::settingsControllerProvider.notifier());
    settings.setSchemeId(QStringLiteral("beet"));
    ASSERT_TRUE(test::spinUntil([&] {
        state::drainMicrotasks();
        return graph.read(preferences::settingsControllerProvider).hydrated;
    }));
    test::LogCapture logs;
    SchemeIconSync sync(graph, copy);
    state::drainMicrotasks();
    test::runTask(SchemeIconSync::flushPending());
    const QString beet = install.filePath(QStringLiteral("icons/beet.ico"));
    ASSERT_EQ(bases.size(), 1u);
    EXPECT_EQ(bases.back(), picture(beet));
    EXPECT_TRUE(logs.contains(QStringLiteral("schemeIcon.apply scheme=beet icon=beet.ico window=true")));
    EXPECT_EQ(theme::StartIcon::keptIn(copy->startIconFile), beet);

    settings.setSchemeId(QStringLiteral("steel"));
    state::drainMicrotasks();
    test::runTask(SchemeIconSync::flushPending());
    EXPECT_EQ(bases.size(), 1u) << "the windows keep beet's icon";
    EXPECT_TRUE(logs.contains(QStringLiteral("schemeIcon.apply scheme=steel icon=steel.ico window=false")));
    EXPECT_FALSE(logs.contains(QStringLiteral("scheme=steel icon=steel.ico window=true")));
    EXPECT_EQ(SchemeIconSync::iconPath(), beet);
    EXPECT_EQ(theme::StartIcon::keptIn(copy->startIconFile), beet);
    platform::WindowIconBase::setTaker({});
}
