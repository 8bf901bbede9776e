// The settings frame's rules, the microphone meter and self-test, the key binding field and the controls
// section, in a shown window on the kit's manual clock.
#include <gtest/gtest.h>
#include <QScrollArea>
#include <QScrollBar>

#include <QKeyEvent>
#include <QTest>
#include <set>

#include "../../shared/widgets/kit_fixture.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "core/platform/global_hooks.h"
#include "core/platform/mic_level.h"
#include "core/platform/preferences.h"
#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "features/preferences/keys/key_bind_capture.h"
#include "features/preferences/settings_controller.h"
#include "features/settings/screens/controls_section.h"
#include "features/settings/screens/key_bind_button.h"
#include "features/settings/screens/mic_meter.h"
#include "features/settings/screens/mic_self_test.h"
#include "features/settings/screens/settings_frame.h"
#include "features/voice/devices/audio_device_service.h"
#include "memory_prefs_store.h"
#include "no_tokens.h"
#include "review_support.h"
#include "run_task.h"
#include "scripted_host.h"
#include "shared/widgets/kit/hardware_keyboard.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;
using namespace talemo::settings;

namespace {

using S = shell_slots::SettingsSection;

class English : public i18n::LocaleController {
public:
    QString build() override { return QStringLiteral("en"); }
};

std::shared_ptr<const i18n::I18nData> tables() {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return data;
}

// A self-test backend that records what it was asked and answers when told to.
class FakeBackend : public MicSelfTestBackend {
public:
    QStringList calls;
    bool refuse = false;
    QCoro::Task<> start(bool denoise, std::optional<QString> in, std::optional<QString>) override {
        calls << QStringLiteral("start denoise=%1 in=%2").arg(denoise).arg(in.value_or(QStringLiteral("-")));
        if (refuse) throw platform::MicMonitorException(QStringLiteral("no-meter"), std::nullopt);
        co_return;
    }
    QCoro::Task<> stop() override {
        calls << QStringLiteral("stop");
        co_return;
    }
    QCoro::Task<bool> follow(std::optional<QString>) override { co_return false; }
    platform::Broadcast<QString>& failures() override { return failures_; }
    platform::Broadcast<QString> failures_;
};

class SettingsScreensTest : public test::KitTest {
protected:
    void start(bool inCall = false, bool deafened = false) {
        auto deps = std::make_shared<voice::AudioDeviceDeps>();
        deps->enumerate = []() -> QCoro::Task<std::vector<voice::MediaDeviceInfo>> {
            co_return std::vector<voice::MediaDeviceInfo>{
                {QStringLiteral("mic"), QStringLiteral("Mic"), QStringLiteral("audioinput")}};
        };
        deps->queryDefaults = []() -> QCoro::Task<std::optional<voice::AudioDefaultDevices>> {
            co_return std::optional<voice::AudioDefaultDevices>(voice::AudioDefaultDevices{});
        };
        deps->deviceChanges = [](std::function<void()>) { return std::function<void()>([] {}); };
        deps->defaultChanges = [](std::function<void(const QString&)>) {
            return std::function<void()>([] {});
        };
        deps->selectOutput = [](voice::MediaDeviceInfo) -> QCoro::Task<> { co_return; };
        call = {inCall, false, deafened};
        preferences::SettingsState boot;
        boot.hydrated = true;
        graph = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            voice::audioDeviceDepsProvider.overrideWithValue(
                std::shared_ptr<const voice::AudioDeviceDeps>(deps)),
            preferences::settingsBootProvider.overrideWithValue(
                std::optional<preferences::SettingsState>(boot)),
            preferences::settingsPreferencesProvider.overrideWithValue(&prefs),
            net::restClientProvider.overrideWithValue(
                std::shared_ptr<net::TokenSource>(std::make_shared<test::NoTokens>())),
            i18n::i18nDataProvider.overrideWithValue(tables()),
            i18n::localeControllerProvider.overrideWith([] { return std::make_shared<English>(); }),
            micSelfTestBackendProvider.overrideWithValue(std::shared_ptr<MicSelfTestBackend>(backend)),
            micSelfTestDenoiseResolverProvider.overrideWithValue(
                std::function<QCoro::Task<MicSelfTestProcessing>(bool)>(
                    [](bool on) -> QCoro::Task<MicSelfTestProcessing> {
                        co_return on ? MicSelfTestProcessing::denoised : MicSelfTestProcessing::raw;
                    })),
            micSelfTestVoiceProvider.overrideWithValue(MicSelfTestVoice{[this] { return call; },
                                                                        [this](bool d) -> QCoro::Task<> {
                                                                            deafens.push_back(d);
                                                                            call.deafened = d;
                                                                            co_return;
                                                                        }}),
        });
        ui::envOf(window.get()).setContainer(graph.get());
    }
    void TearDown() override {
        delete shown;
        shown = nullptr;
        ui::envOf(window.get()).setContainer(&container);
        if (graph) graph->dispose();
        test::KitTest::TearDown();
    }
    preferences::SettingsController& settingsController() {
        return graph->read(preferences::settingsControllerProvider.notifier());
    }
    MicSelfTest& selfTest() { return graph->read(micSelfTestProvider.notifier()); }

    std::shared_ptr<test::MemoryPrefsStore> store = std::make_shared<test::MemoryPrefsStore>();
    platform::Preferences prefs{store};
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    MicSelfTestCall call;
    std::vector<bool> deafens;
    std::unique_ptr<state::ProviderContainer> graph;
    QPointer<QWidget> shown;
};

}  // namespace

TEST(SettingsFrameRules, NavigationSectionsByAccountAndShell) {
    EXPECT_EQ(settingsNavSections(true, false, true), (std::vector<S>{S::voice, S::devices, S::sounds}));
    EXPECT_EQ(settingsNavSections(false, false),
              (std::vector<S>{S::account, S::voice, S::controls, S::devices, S::sounds, S::notifications,
                              S::appearance, S::ai, S::sessions, S::stickers, S::privacy, S::support}));
    const auto phoneWithFolders = settingsNavSections(false, true, true);
    EXPECT_EQ(std::count(phoneWithFolders.begin(), phoneWithFolders.end(), S::controls), 0);
    EXPECT_EQ(phoneWithFolders[6], S::folders);
    EXPECT_EQ(phoneWithFolders[7], S::ai);
    for (int i = 0; i < shell_slots::kSettingsSectionCount; ++i)
        EXPECT_EQ(settingsSectionFromName(settingsSectionName(static_cast<S>(i))), static_cast<S>(i));
    EXPECT_EQ(settingsSectionFromName(QStringLiteral("nope")), std::nullopt);
    EXPECT_EQ(toString(S::voice), QStringLiteral("SettingsSection.voice"));
}

TEST(SettingsFrameRules, ColumnLayoutByContentWidth) {
    struct Case {
        double width, inset, column;
        bool stacked;
    };
    for (const Case c : {Case{1000, 48, 720, false}, Case{816, 48, 720, false}, Case{700, 48, 604, false},
                         Case{656, 48, 560, false}, Case{655, 24, 607, false}, Case{500, 24, 452, true},
                         Case{300, 24, 320, true}}) {
        EXPECT_EQ(settingsLayoutFor(c.width), (SettingsLayout{c.inset, c.column, c.stacked})) << c.width;
    }
    EXPECT_EQ(settingsLayoutFor(500).toString(),
              QStringLiteral("SettingsLayout(inset: 24, column: 452, stacked: true)"));
}

TEST(MicMeterScale, DecibelsSegmentsAndReadout) {
    struct Case {
        double level;
        int lit;
        std::optional<int> readout;
    };
    for (const Case c : {Case{0, 0, std::nullopt}, Case{0.001, 0, std::nullopt}, Case{0.0011, 1, -59},
                         Case{0.04, 26, -28}, Case{0.2985, 40, -11}, Case{0.3, 40, -10}, Case{1.0, 40, 0}}) {
        EXPECT_EQ(litMeterSegments(c.level), c.lit) << c.level;
        EXPECT_EQ(meterReadoutDb(c.level), c.readout) << c.level;
    }
    EXPECT_NEAR(amplitudeToDb(0.04), -27.96, 0.01);
    EXPECT_EQ(meterSegmentsBelow(0.04), 25);
    EXPECT_EQ(meterSegmentsBelow(0.001), 0);
    EXPECT_EQ(meterSegmentsBelow(0.3), 39);
    EXPECT_EQ(signedDb(-7), QString(QChar(0x2212)) + QStringLiteral("7"));
    EXPECT_EQ(signedDb(0), QStringLiteral("0"));
    EXPECT_EQ(signedDb(5), QStringLiteral("5"));
    EXPECT_NEAR(dbToAmplitude(-28), 0.0398, 0.0001);
}

TEST_F(SettingsScreensTest, TheMeterThrottlesOnTheMonotonicClockAndWatchesForSilence) {
    start();
    const std::optional<QString> device = QStringLiteral("meter-test");
    MicMeterParams params;
    params.deviceId = device;
    params.threshold = 0.04;
    params.showThreshold = true;
    params.silentReadout = QStringLiteral("silent");
    params.silentHint = QStringLiteral("no level");
    params.unavailableHint = QStringLiteral("unavailable");
    auto* meter = new MicMeter(params, nullptr, window.get());
    shown = meter;
    meter->setGeometry(20, 20, 400, 40);
    meter->show();
    auto stream = platform::MicLevelSource::instance().levels(device);
    stream->add(0.04);
    EXPECT_DOUBLE_EQ(meter->level(), 0.04);
    EXPECT_EQ(meter->segmentLook(0), 1);   // lit under the threshold: dim
    EXPECT_EQ(meter->segmentLook(25), 2);  // lit above it: bright
    EXPECT_EQ(meter->segmentLook(26), 0);
    // 20 ms later: dropped; 33 ms after the accepted one: shown.
    clock.advance(std::chrono::milliseconds(20));
    stream->add(0.3);
    EXPECT_DOUBLE_EQ(meter->level(), 0.04);
    clock.advance(std::chrono::milliseconds(13));
    stream->add(0.3);
    EXPECT_DOUBLE_EQ(meter->level(), 0.3);
    EXPECT_EQ(meter->hint(), std::nullopt);
    // A new device starts again: level 0, and no level for 3 s brings the silent hint.
    params.deviceId = QStringLiteral("meter-test-2");
    meter->setParams(params);
    EXPECT_DOUBLE_EQ(meter->level(), 0);
    EXPECT_EQ(meter->readout(), QStringLiteral("silent"));
    clock.advance(std::chrono::milliseconds(2900));
    EXPECT_EQ(meter->hint(), std::nullopt);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(meter->hint(), QStringLiteral("no level"));
    clock.advance(std::chrono::milliseconds(40));
    platform::MicLevelSource::instance().levels(params.deviceId)->add(0.1);
    EXPECT_EQ(meter->hint(), std::nullopt);
}

TEST_F(SettingsScreensTest, SelfTestStartsStopsAndGuardsACall) {
    start(/*inCall*/ true);
    test::runTask(selfTest().start());
    EXPECT_EQ(graph->read(micSelfTestProvider), MicSelfTestStatus::running);
    EXPECT_EQ(graph->read(micSelfTestProcessingStateProvider), MicSelfTestProcessing::denoised);
    EXPECT_EQ(deafens, (std::vector<bool>{true}));
    test::runTask(selfTest().stop());
    EXPECT_EQ(graph->read(micSelfTestProvider), MicSelfTestStatus::off);
    EXPECT_EQ(deafens, (std::vector<bool>{true, false}));
    EXPECT_EQ(backend->calls.last(), QStringLiteral("stop"));
    // Turning noise suppression off while running restarts the playback raw.
    test::runTask(selfTest().start());
    backend->calls.clear();
    settingsController().setNoiseSuppression(false);
    test::KitTest::settle();
    EXPECT_TRUE(backend->calls.contains(QStringLiteral("start denoise=0 in=-")))
        << backend->calls.join(u',').toStdString();
    // A failure reported while running ends in failed and gives the sound back.
    backend->failures_.add(QStringLiteral("MicMonitorException(output-lost: Speakers)"));
    test::KitTest::settle();
    EXPECT_EQ(graph->read(micSelfTestProvider), MicSelfTestStatus::failed);
    EXPECT_EQ(deafens.back(), false);
    EXPECT_FALSE(selfTest().guarded());
}

TEST_F(SettingsScreensTest, ASupersedingStartKeepsTheGuardAndAStopWhileWaitingStartsNothing) {
    start(/*inCall*/ true);
    // Two quick toggles: both are starts; the second takes over the first's deafen and nobody undeafens the
    // user while the microphone plays.
    auto first = selfTest().toggle();
    auto second = selfTest().toggle();
    test::runTask(std::move(first));
    test::runTask(std::move(second));
    EXPECT_EQ(graph->read(micSelfTestProvider), MicSelfTestStatus::running);
    EXPECT_TRUE(call.deafened);
    EXPECT_TRUE(selfTest().guarded());
    test::runTask(selfTest().stop());
    EXPECT_FALSE(call.deafened);
    // A stop made while the start waits gives up the start: nothing runs.
    backend->calls.clear();
    auto starting = selfTest().start();
    test::runTask(selfTest().stop());
    test::runTask(std::move(starting));
    EXPECT_EQ(graph->read(micSelfTestProvider), MicSelfTestStatus::off);
    EXPECT_FALSE(backend->calls.filter(QStringLiteral("start")).size() > 0 &&
                 backend->calls.last().startsWith(u"start"));
    // Already deafened: no guard, and the stop leaves the user deafened.
    call.deafened = true;
    deafens.clear();
    test::runTask(selfTest().start());
    test::runTask(selfTest().stop());
    EXPECT_TRUE(deafens.empty());
    // A refused start fails.
    backend->refuse = true;
    test::runTask(selfTest().start());
    EXPECT_EQ(graph->read(micSelfTestProvider), MicSelfTestStatus::failed);
}

TEST_F(SettingsScreensTest, ASelfTestEndsWithItsAccountsContainer) {
    // Signing out (or moving to another account) while the microphone plays: the playback stops and the
    // user's sound comes back.
    start(/*inCall*/ true);
    test::runTask(selfTest().start());
    ASSERT_EQ(graph->read(micSelfTestProvider), MicSelfTestStatus::running);
    backend->calls.clear();
    ui::envOf(window.get()).setContainer(&container);
    graph->dispose();
    graph.reset();
    test::KitTest::settle();
    state::drainMicrotasks();
    EXPECT_EQ(backend->calls, QStringList{QStringLiteral("stop")});
    EXPECT_EQ(deafens, (std::vector<bool>{true, false}));
}

TEST_F(SettingsScreensTest, TheFieldCapturesCombinationsFromTheirEdges) {
    start();
    std::vector<std::optional<QString>> got;
    std::vector<bool> capturing;
    auto* field = new KeyBindButton(
        *graph, {QStringLiteral("Space"), true, false}, [&](std::optional<QString> t) { got.push_back(t); },
        [&](bool on) { capturing.push_back(on); }, window.get());
    shown = field;
    field->move(20, 20);
    field->show();
    auto& count = graph->read(preferences::keyBindCaptureProvider.notifier());
    struct Edge {
        const char* code;
        bool down;
    };
    struct Case {
        bool ptt;
        std::vector<Edge> edges;
        std::vector<std::optional<QString>> commits;
    };
    const std::vector<Case> cases = {
        {true, {{"ControlLeft", true}, {"ControlLeft", false}}, {QStringLiteral("ControlLeft")}},
        {true,
         {{"ControlLeft", true}, {"KeyA", true}, {"ControlLeft", false}},
         {QStringLiteral("Ctrl+KeyA")}},
        {false, {{"ControlLeft", true}, {"ControlLeft", false}, {"KeyM", true}}, {QStringLiteral("KeyM")}},
        {true, {{"Backspace", true}, {"F8", true}}, {QStringLiteral("F8")}},
        {false, {{"Backspace", true}}, {std::nullopt}},
        {false, {{"ControlLeft", true}, {"Backspace", true}}, {QStringLiteral("Ctrl+Backspace")}},
        {false, {{"Escape", true}}, {}},
        // The window's handler and the hook report the same press: one commit.
        {false, {{"KeyQ", true}, {"KeyQ", true}}, {QStringLiteral("KeyQ")}},
    };
    for (const Case& c : cases) {
        got.clear();
        field->setParams({QStringLiteral("Space"), c.ptt, false});
        field->startCapture();
        EXPECT_EQ(count.state(), 1);
        for (const Edge& e : c.edges) field->keyEdge(QString::fromLatin1(e.code), e.down);
        EXPECT_EQ(got, c.commits) << c.edges.front().code;
        EXPECT_FALSE(field->capturing());
        // The count falls after the event that ended the capture.
        EXPECT_EQ(count.state(), 1);
        state::drainMicrotasks();
        EXPECT_EQ(count.state(), 0);
    }
    // Shift held and the middle button through the barrier; a left click is refused and the capture goes on.
    got.clear();
    field->setParams({std::nullopt, false, false});
    field->startCapture();
    field->keyEdge(QStringLiteral("ShiftLeft"), true);
    QWidget* barrier = window->findChild<QWidget*>(QStringLiteral("key-bind-barrier"));
    ASSERT_TRUE(barrier);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(600, 400));
    EXPECT_TRUE(field->capturing());
    EXPECT_TRUE(field->error().has_value());
    QTest::mouseClick(window->windowHandle(), Qt::MiddleButton, {}, QPoint(600, 400));
    EXPECT_EQ(got, (std::vector<std::optional<QString>>{QStringLiteral("Shift+Mouse1")}));
    // The barrier follows the window: a press in the part a resize added reaches it too.
    got.clear();
    field->startCapture();
    field->keyEdge(QStringLiteral("ShiftLeft"), true);
    window->resize(1200, 800);
    settle();
    barrier = window->findChild<QWidget*>(QStringLiteral("key-bind-barrier"));
    ASSERT_TRUE(barrier);
    EXPECT_EQ(barrier->geometry(), window->rect());
    QTest::mouseClick(window->windowHandle(), Qt::MiddleButton, {}, QPoint(1150, 760));
    EXPECT_EQ(got, (std::vector<std::optional<QString>>{QStringLiteral("Shift+Mouse1")}));
    // Losing the window's focus cancels.
    got.clear();
    field->startCapture();
    graph->read(platform::windowFocusProvider.notifier()).set(false);
    EXPECT_FALSE(field->capturing());
    EXPECT_TRUE(got.empty());
    graph->read(platform::windowFocusProvider.notifier()).set(true);
    // Disposed mid-capture: the count comes back, and a later end never takes it under 0.
    field->startCapture();
    delete field;
    state::drainMicrotasks();
    EXPECT_EQ(count.state(), 0);
    count.end();
    EXPECT_EQ(count.state(), 0);
}

// A desktop shortcut the portal fires during a capture arrives as that shortcut's stored keys (code 0): the
// capture records what the user pressed, not those keys.
TEST_F(SettingsScreensTest, ABoundDesktopTriggerPressedDuringACaptureRecordsThePressedKeys) {
    test::ScriptedHost host;
    host.openStream(QStringLiteral("talemo/keyboard_hook"));
    start();
    graph->read(platform::windowFocusProvider.notifier()).set(true);
    std::vector<std::optional<QString>> got;
    auto* field = new KeyBindButton(
        *graph, {std::nullopt, false, false}, [&](std::optional<QString> t) { got.push_back(t); }, {},
        window.get());
    shown = field;
    field->show();
    field->startCapture();
    ASSERT_TRUE(
        test::spinUntil([&] { return host.streams[QStringLiteral("talemo/keyboard_hook")].sink.active(); }));
    const auto send = [&](QVariantMap event) {
        host.emit(QStringLiteral("talemo/keyboard_hook"), event);
        test::spinUntil([] { return false; }, std::chrono::milliseconds(30));
    };
    // Mute's trigger: its stored Ctrl+M, as the host reports a portal activation.
    send({{"code", 0}, {"down", true}, {"webCode", "ControlLeft"}});
    send({{"code", 0}, {"down", true}, {"webCode", "KeyM"}});
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(field->capturing());
    // The keys the user pressed (the window's own key events, or a key the host heard).
    field->keyEdge(QStringLiteral("ShiftLeft"), true);
    send({{"code", 0x43}, {"down", true}});
    EXPECT_EQ(got, (std::vector<std::optional<QString>>{QStringLiteral("Shift+F9")}));
}

// A long combination wraps inside the 240-wide field, which grows to its lines.
TEST_F(SettingsScreensTest, ALongCombinationWrapsInsideTheField) {
    start();
    auto* field = new KeyBindButton(*graph, {QStringLiteral("Ctrl+Alt+Shift+Mouse4"), false, false}, {}, {},
                                    window.get());
    shown = field;
    field->resize(field->sizeHint());
    field->show();
    settle();
    EXPECT_EQ(field->width(), 240);
    EXPECT_GT(field->height(), 40);
    std::set<int> tops;
    int caps = 0;
    for (const auto& part : field->paintedParts()) {
        if (!part.key.startsWith(u"key-cap:")) continue;
        ++caps;
        EXPECT_GE(part.rect.left(), 12) << part.key.toStdString();
        EXPECT_LE(part.rect.right(), 240 - 12) << part.key.toStdString();
        EXPECT_GE(part.rect.top(), 0);
        EXPECT_LE(part.rect.bottom(), field->height());
        tops.insert(part.rect.top());
    }
    EXPECT_EQ(caps, 4);
    EXPECT_GE(tops.size(), 2u) << "more than one line";
    // A short one stays one line, 40 high.
    field->setParams({QStringLiteral("Ctrl+KeyM"), false, false});
    EXPECT_EQ(field->sizeHint().height(), 40);
}

// Wayland: the host cannot hear mouse buttons while another program has the focus, so a mouse binding says
// it works only while focused; a key binding the portal serves keeps its own hint.
TEST_F(SettingsScreensTest, WithoutTheMouseHookAMouseBindingWorksOnlyWhileFocused) {
    test::ScriptedHost host;
    host.openStream(QStringLiteral("talemo/mouse_hook"));
    host.openStream(QStringLiteral("talemo/keyboard_hook"));
    start();
    settingsController().setVoiceMode(QStringLiteral("ptt"));
    settingsController().setPttKey(QStringLiteral("Mouse3"));
    settingsController().setMuteKey(QStringLiteral("Ctrl+KeyM"));
    // The shell listens to both hooks all along.
    auto keys =
        platform::GlobalKeyboardHook::instance().events().listen([](const platform::KeyboardHookEvent&) {});
    auto buttons =
        platform::GlobalMouseHook::instance().events().listen([](const platform::MouseHookEvent&) {});
    auto* section = new ControlsSection(window.get());
    shown = section;
    section->setGeometry(20, 20, 720, 640);
    section->show();
    test::KitTest::settle();
    const QString notGlobal = graph->read(i18n::translatorProvider).t("settings.voice.notGlobal");
    const auto hintOf = [&](const char* action) {
        QWidget* row =
            section->findChild<QWidget*>(QStringLiteral("settings-key-row:") + QLatin1String(action));
        if (!row) return false;
        for (QWidget* child : row->findChildren<QWidget*>()) {
            auto* box = dynamic_cast<ui::TextBox*>(child);
            if (box && box->text() == notGlobal && box->isVisibleTo(section)) return true;
        }
        return false;
    };
    EXPECT_FALSE(hintOf("ptt"));
    ASSERT_TRUE(
        test::spinUntil([&] { return host.streams[QStringLiteral("talemo/mouse_hook")].sink.active(); }));
    host.streams[QStringLiteral("talemo/mouse_hook")].sink.error(
        QStringLiteral("unavailable"), QStringLiteral("no Wayland form"), QVariantMap{{"reason", "wayland"}});
    ASSERT_TRUE(
        test::spinUntil([] { return platform::GlobalMouseHook::instance().unavailable().has_value(); }));
    test::KitTest::settle();
    EXPECT_EQ(platform::GlobalMouseHook::instance().unavailable()->reason, QStringLiteral("wayland"));
    EXPECT_TRUE(hintOf("ptt"));
    EXPECT_FALSE(hintOf("mute"));
}

// A picture of the controls with a long binding wrapped in its field and mute's capture hint boxed over the
// row below it.
TEST_F(SettingsScreensTest, ControlsReviewPicture) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR names no folder";
    start();
    settingsController().setVoiceMode(QStringLiteral("ptt"));
    settingsController().setLeaveKey(QStringLiteral("Ctrl+Alt+Shift+Mouse4"));
    auto* section = new ControlsSection(window.get());
    shown = section;
    section->setGeometry(0, 0, 720, 700);
    section->show();
    test::KitTest::settle();
    auto* mute = section->findChild<KeyBindButton*>(QStringLiteral("settings-bind-mute"));
    ASSERT_TRUE(mute);
    mute->startCapture();
    test::KitTest::settle();
    EXPECT_TRUE(section->findChild<QWidget*>(QStringLiteral("key-capture-hint")));
    // On the page's ground, as the settings paint it.
    QPixmap picture(section->size());
    picture.fill(ui::tokensOf(section).bg);
    section->render(&picture, {}, {}, QWidget::DrawChildren);
    EXPECT_TRUE(test::writeReviewPicture(picture, dir, QStringLiteral("settings_controls_capture")));
}

TEST_F(SettingsScreensTest, ControlsRefuseReservedCombinationsAndOfferToMoveTakenOnes) {
    start();
    auto* section = new ControlsSection(window.get());
    shown = section;
    section->setGeometry(20, 20, 720, 640);
    section->show();
    test::KitTest::settle();
    auto read = [&] { return graph->read(preferences::settingsControllerProvider); };
    // Alt+Tab is the system's: refused for 2 s, nothing stored.
    section->captured(KeyBindAction::leave, QStringLiteral("Alt+Tab"));
    ASSERT_TRUE(section->reserved());
    EXPECT_EQ(section->reserved()->caption, QStringLiteral("Alt + Tab"));
    EXPECT_EQ(read().leaveKey, std::nullopt);
    clock.advance(std::chrono::milliseconds(2000));
    EXPECT_FALSE(section->reserved());
    // Mute on Space while push-to-talk holds it: held back, without Replace.
    section->captured(KeyBindAction::mute, QStringLiteral("Space"));
    ASSERT_TRUE(section->clash());
    EXPECT_EQ(section->clash()->other, KeyBindAction::ptt);
    test::KitTest::settle();
    EXPECT_FALSE(section->findChild<QWidget*>(QStringLiteral("key-clash-replace")));
    EXPECT_EQ(read().muteKey, std::nullopt);
    // In voice-activity mode push-to-talk still keeps its key, so switching back never gives two actions.
    settingsController().setVoiceMode(QStringLiteral("vad"));
    section->captured(KeyBindAction::mute, QStringLiteral("Space"));
    EXPECT_TRUE(section->clash());
    // Deafen on mute's combination: Replace moves it and flashes mute's row for 2 s.
    settingsController().setMuteKey(QStringLiteral("Ctrl+Shift+KeyM"));
    section->captured(KeyBindAction::deafen, QStringLiteral("Shift+Ctrl+KeyM"));
    ASSERT_TRUE(section->clash());
    EXPECT_EQ(section->clash()->other, KeyBindAction::mute);
    section->replace();
    EXPECT_EQ(read().muteKey, std::nullopt);
    EXPECT_EQ(read().deafenKey, QStringLiteral("Shift+Ctrl+KeyM"));
    EXPECT_EQ(section->flashAction(), KeyBindAction::mute);
    clock.advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(section->flashAction(), std::nullopt);
    // Ctrl+Pause is stored, and shown as working only while focused.
    section->captured(KeyBindAction::afk, QStringLiteral("Ctrl+Pause"));
    EXPECT_EQ(read().afkKey, QStringLiteral("Ctrl+Pause"));
    test::KitTest::settle();
    EXPECT_TRUE(section->findChild<QWidget*>(QStringLiteral("settings-key-row:afk")));
}

TEST_F(SettingsScreensTest, TheRouteCountsRequestsAndClosesWithTheDialogsOverIt) {
    start();
    auto& route = graph->read(settingsRouteProvider.notifier());
    EXPECT_FALSE(route.close());
    auto* layer = new ui::Layer(QStringLiteral("settings"));
    ui::envOf(window.get()).layers().push(layer);
    route.opened(layer);
    EXPECT_TRUE(graph->read(settingsRouteProvider).isOpen);
    route.request(S::voice);
    route.request(S::voice);
    EXPECT_EQ(graph->read(settingsRouteProvider).serial, 2);
    // A dialog opened from the settings goes with them.
    auto* dialog = new ui::Layer(QStringLiteral("app-modal"));
    ui::envOf(window.get()).layers().push(dialog);
    QPointer<ui::Layer> dialogAlive(dialog);
    EXPECT_TRUE(route.close());
    route.closed(layer);
    test::KitTest::settle();
    EXPECT_TRUE(!dialogAlive || dialogAlive->isClosed());
    EXPECT_FALSE(graph->read(settingsRouteProvider).isOpen);
    EXPECT_EQ(graph->read(settingsRouteProvider).serial, 2);
}

TEST_F(SettingsScreensTest, TheRouteSitsUnderTheTitleBarAndFadesOutWhenItCloses) {
    start();
    // A window with a title bar above the area its routes may cover.
    auto* bar = new QWidget(window.get());
    bar->setObjectName(QStringLiteral("bar"));
    bar->setGeometry(0, 0, 1000, 32);
    bar->show();
    auto* area = new QWidget(window.get());
    area->setGeometry(0, 32, 1000, 668);
    area->show();
    layers().setRouteArea(area);
    ui::setReducedMotion(false);
    state::spawn(showSettingsModal(window.get(), S::voice), QStringLiteral("test.settings"));
    settle();
    auto* route = find(QStringLiteral("settings-route"));
    ASSERT_TRUE(route);
    EXPECT_EQ(route->geometry(), area->geometry());
    const QPoint onBar(500, 16), below(500, 300);
    EXPECT_EQ(window->childAt(onBar), bar);
    QWidget* hit = window->childAt(below);
    EXPECT_TRUE(hit && (hit == route || route->isAncestorOf(hit)));
    // The area changes with the window: the route follows it.
    area->setGeometry(0, 32, 1000, 500);
    settle();
    EXPECT_EQ(route->geometry(), area->geometry());
    // A dialog over the settings covers the whole window, title bar included, while it is open.
    auto* dialog = new ui::Layer(QStringLiteral("app-modal"));
    layers().push(dialog);
    settle();
    EXPECT_EQ(window->childAt(onBar), dialog);
    dialog->close();
    settle();
    EXPECT_EQ(window->childAt(onBar), bar);

    // Closing takes the route away at once; its picture fades out over 120 ms and takes no input.
    EXPECT_TRUE(graph->read(settingsRouteProvider.notifier()).close());
    settle();
    EXPECT_FALSE(graph->read(settingsRouteProvider).isOpen);
    auto* ghost = find(QStringLiteral("layer-closing:settings"));
    ASSERT_TRUE(ghost);
    EXPECT_TRUE(ghost->isVisible());
    EXPECT_EQ(ghost->geometry(), area->geometry());
    EXPECT_EQ(window->childAt(onBar), bar);
    EXPECT_NE(window->childAt(below), ghost);
    clock.advance(std::chrono::milliseconds(60));
    settle();
    EXPECT_TRUE(find(QStringLiteral("layer-closing:settings")));
    clock.advance(std::chrono::milliseconds(80));
    settle();
    EXPECT_FALSE(find(QStringLiteral("layer-closing:settings")));
}

TEST_F(SettingsScreensTest, TheRouteFadesInUnderWhatTheWindowShowedBeforeIt) {
    start();
    ui::setReducedMotion(false);
    // What the window shows before the settings open: a plain red ground.
    auto* before = new QWidget(window.get());
    before->setObjectName(QStringLiteral("before"));
    before->setAutoFillBackground(true);
    QPalette red = before->palette();
    red.setColor(QPalette::Window, Qt::red);
    before->setPalette(red);
    before->setGeometry(window->rect());
    before->show();
    settle();
    window->repaint();
    const QPoint middle = window->rect().center();
    ASSERT_EQ(window->grab().toImage().pixelColor(middle), QColor(Qt::red));

    state::spawn(showSettingsModal(window.get(), S::voice), QStringLiteral("test.settings"));
    settle();
    auto* route = find(QStringLiteral("settings-route"));
    ASSERT_TRUE(route);
    // The first frame is still what the window showed, as a picture over the route, which is built and
    // takes the mouse under it.
    auto* ghost = find(QStringLiteral("layer-opening:settings"));
    ASSERT_TRUE(ghost);
    EXPECT_TRUE(ghost->isVisible());
    EXPECT_EQ(ghost->parentWidget(), route);
    EXPECT_EQ(ghost->geometry(), route->rect());
    QWidget* hit = window->childAt(middle);
    EXPECT_TRUE(hit && (hit == route || route->isAncestorOf(hit)));
    EXPECT_EQ(window->grab().toImage().pixelColor(middle), QColor(Qt::red));
    // Midway the two are blended; at the end the picture is gone and the settings show as they are.
    clock.advance(std::chrono::milliseconds(40));
    settle();
    const QColor midway = window->grab().toImage().pixelColor(middle);
    EXPECT_NE(midway, QColor(Qt::red));
    clock.advance(std::chrono::milliseconds(200));
    settle();
    EXPECT_FALSE(find(QStringLiteral("layer-opening:settings")));
    const QColor after = window->grab().toImage().pixelColor(middle);
    EXPECT_NE(after, midway);
    EXPECT_EQ(after, route->grab().toImage().pixelColor(route->mapFrom(window.get(), middle)));
    // The blend midway is of the red and the settings as they show at the end, in every channel: not of
    // the red and a picture of nothing.
    ASSERT_LT(after.red(), 200);
    const double part = double(midway.red() - after.red()) / (255 - after.red());
    EXPECT_GT(part, 0.05);
    EXPECT_LT(part, 0.95);
    EXPECT_NEAR(midway.green(), (1 - part) * after.green(), 3);
    EXPECT_NEAR(midway.blue(), (1 - part) * after.blue(), 3);
}

TEST_F(SettingsScreensTest, AResizeDuringTheOpeningFadeShowsTheRouteAsItIsAtOnce) {
    start();
    ui::setReducedMotion(false);
    auto* before = new QWidget(window.get());
    before->setAutoFillBackground(true);
    QPalette red = before->palette();
    red.setColor(QPalette::Window, Qt::red);
    before->setPalette(red);
    before->setGeometry(QRect(QPoint(), window->size() * 2));
    before->show();
    settle();
    window->repaint();
    state::spawn(showSettingsModal(window.get(), S::voice), QStringLiteral("test.settings"));
    settle();
    auto* route = find(QStringLiteral("settings-route"));
    ASSERT_TRUE(route);
    ASSERT_TRUE(find(QStringLiteral("layer-opening:settings")));
    clock.advance(std::chrono::milliseconds(40));
    settle();
    // Made larger midway: the picture of the smaller place goes, and no band of it stays over the route.
    const QSize old = window->size();
    window->resize(old + QSize(200, 120));
    settle();
    ASSERT_EQ(route->size(), window->size());
    EXPECT_FALSE(find(QStringLiteral("layer-opening:settings")));
    const QImage shown = window->grab().toImage();
    const QImage live = route->grab().toImage();
    for (const QPoint at : {QPoint(old.width() - 4, old.height() / 2), QPoint(old.width() + 100, 20),
                            QPoint(old.width() / 2, old.height() + 60), QPoint(old.width() - 4, 4)}) {
        EXPECT_NE(shown.pixelColor(at), QColor(Qt::red)) << at.x() << "," << at.y();
        EXPECT_EQ(shown.pixelColor(at), live.pixelColor(route->mapFrom(window.get(), at)))
            << at.x() << "," << at.y();
    }
}

TEST_F(SettingsScreensTest, UnderReducedMotionTheRouteLeavesWithoutAFade) {
    start();
    state::spawn(showSettingsModal(window.get(), S::voice), QStringLiteral("test.settings"));
    settle();
    ASSERT_TRUE(find(QStringLiteral("settings-route")));
    // Without a route area the route covers the window.
    EXPECT_EQ(find(QStringLiteral("settings-route"))->geometry(), window->rect());
    EXPECT_TRUE(graph->read(settingsRouteProvider.notifier()).close());
    settle();
    EXPECT_FALSE(find(QStringLiteral("layer-closing:settings")));
}

TEST_F(SettingsScreensTest, TwoOpensGiveOneRouteAndEveryRequestSelectsItsSectionAgain) {
    start();
    state::spawn(showSettingsModal(window.get(), S::voice), QStringLiteral("test.settings"));
    settle();
    state::spawn(showSettingsModal(window.get(), S::privacy), QStringLiteral("test.settings"));
    settle();
    int routes = 0;
    for (ui::Layer* layer : layers().layers())
        if (layer->name() == u"settings") ++routes;
    EXPECT_EQ(routes, 1);
    auto* screen = find<SettingsScreen>(QStringLiteral("settings-screen"));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->category(), S::privacy);
    EXPECT_EQ(screen->loadsOf(S::privacy), 1);
    // The navigation panel scrolls with the kit's thin bar, without arrows.
    auto* nav = find<QScrollArea>(QStringLiteral("settings-nav"));
    ASSERT_TRUE(nav);
    EXPECT_LE(nav->verticalScrollBar()->sizeHint().width(), 8);
    // The same section asked for again is selected again, and its data loaded again.
    state::spawn(showSettingsModal(window.get(), S::privacy), QStringLiteral("test.settings"));
    settle();
    EXPECT_EQ(screen->loadsOf(S::privacy), 2);
    // A tap on its row does the same.
    auto* row = find(QStringLiteral("settings-nav:privacy"));
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    settle();
    EXPECT_EQ(screen->loadsOf(S::privacy), 3);
    auto* voiceRow = find(QStringLiteral("settings-nav:voice"));
    ASSERT_TRUE(voiceRow);
    QTest::mouseClick(voiceRow, Qt::LeftButton, {}, voiceRow->rect().center());
    settle();
    EXPECT_EQ(screen->category(), S::voice);
    EXPECT_TRUE(graph->read(settingsRouteProvider.notifier()).close());
    settle();
    EXPECT_FALSE(find(QStringLiteral("settings-route")));
}
