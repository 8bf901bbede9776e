// Anna opens the settings from the user panel's gear, picks push-to-talk in the voice section and starts the
// microphone self-test, binds push-to-talk to Ctrl+M in the controls section (an Escape during a capture
// keeps the settings, the next one closes them), and in Hangout the global hook's Ctrl+M opens her
// microphone.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <string_view>

#include "core/platform/global_hooks.h"
#include "core/platform/window_state.h"
#include "features/preferences/settings_controller.h"
#include "features/settings/screens/mic_self_test.h"
#include "features/settings/screens/settings_frame.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "journey_fixture.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/virtual_list.h"
#include "virtual_microphone.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class SettingsJourney : public JourneyTest {
protected:
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window();
        QTest::keyClick(target, key, modifiers);
        settle();
    }
    // Signs Anna in and opens the settings from the user panel's gear; her account's container.
    state::ProviderContainer* openSettings() {
        window()->resize(1400, 900);
        signIn(kAnna);
        tap(QStringLiteral("open-settings"));
        EXPECT_TRUE(waitShown(QStringLiteral("settings-route")));
        return ui::envOf(window()).container();
    }
    void review(const char* name) {
        if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
            settle();
            window()->grab().save(dir + QStringLiteral("/") + QString::fromLatin1(name) +
                                  QStringLiteral(".png"));
        }
    }
};

}  // namespace

TEST_F(SettingsJourney, GearVoicePushToTalkControlsCtrlMAndEscape) {
    // A sound server of the journey's own whose microphone hears a tone.
    if (!pulseAvailable()) GTEST_SKIP() << "pulseaudio is not installed";
    QTemporaryDir pulse;
    VirtualMicrophone mic(pulse.path());
    ASSERT_TRUE(mic.start());
    ASSERT_TRUE(mic.feed(0.3));
    state::ProviderContainer* graph = openSettings();
    ASSERT_TRUE(graph);
    ASSERT_TRUE(waitShown(QStringLiteral("settings-nav:account")));
    // A second open switches the one route to its section instead of pushing another.
    shell_slots::ShellSlotArgs args;
    args.section = QStringLiteral("voice");
    shell_slots::openShell(shell_slots::ShellOpener::settings, *graph, window(), args);
    ASSERT_TRUE(waitShown(QStringLiteral("settings-voice-section")));
    int routes = 0;
    for (ui::Layer* layer : window()->findChildren<ui::Layer*>())
        if (layer->name() == u"settings" && !layer->isClosed()) ++routes;
    EXPECT_EQ(routes, 1);
    tap(QStringLiteral("settings-nav:account"));
    tap(QStringLiteral("settings-nav:voice"));
    ASSERT_TRUE(waitShown(QStringLiteral("settings-voice-section")));
    graph->read(preferences::settingsControllerProvider.notifier()).setVoiceMode(QStringLiteral("vad"));
    ASSERT_TRUE(waitShown(QStringLiteral("settings-auto-sensitivity")));
    tap(QStringLiteral("voice-mode:ptt"));
    EXPECT_TRUE(spinUntil(
        [&] { return graph->read(preferences::settingsControllerProvider).voiceMode == u"ptt"; }, kShowWait));
    EXPECT_TRUE(waitGone(QStringLiteral("settings-auto-sensitivity")));
    EXPECT_TRUE(waitShown(QStringLiteral("mic-meter")));
    // The self-test starts; without the host's monitor (this process has no runner) it says it failed,
    // with it it plays the microphone back.
    tap(QStringLiteral("voice-self-test"));
    EXPECT_TRUE(spinUntil(
        [&] { return graph->read(settings::micSelfTestProvider) != settings::MicSelfTestStatus::off; },
        std::chrono::seconds(15)));
    const bool running = graph->read(settings::micSelfTestProvider) == settings::MicSelfTestStatus::running;
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            auto* hint = find(QStringLiteral("voice-self-test-hint"));
            return hint && hint->property("textKey").toString() ==
                               (running ? QStringLiteral("settings.voice.selfTestRunningDenoised")
                                        : QStringLiteral("settings.voice.selfTestFailed"));
        },
        kShowWait));
    review("settings_voice");

    tap(QStringLiteral("settings-nav:controls"));
    ASSERT_TRUE(waitShown(QStringLiteral("settings-bind-ptt")));
    // Escape during a capture ends the capture; the settings stay.
    tap(QStringLiteral("settings-bind-mute"));
    EXPECT_TRUE(waitShown(QStringLiteral("key-capture-hint")));
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitGone(QStringLiteral("key-capture-hint")));
    EXPECT_TRUE(shown(QStringLiteral("settings-route")));
    // Push-to-talk on Ctrl+M.
    tap(QStringLiteral("settings-bind-ptt"));
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window();
    QTest::keyPress(target, Qt::Key_Control);
    QTest::keyClick(target, Qt::Key_M, Qt::ControlModifier);
    QTest::keyRelease(target, Qt::Key_Control);
    settle();
    EXPECT_TRUE(spinUntil(
        [&] {
            return graph->read(preferences::settingsControllerProvider).pttKey == QStringLiteral("Ctrl+KeyM");
        },
        kShowWait))
        << graph->read(preferences::settingsControllerProvider).pttKey.toStdString();
    review("settings_controls");
    // The next Escape closes the settings, once.
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitGone(QStringLiteral("settings-route")));
    // The self-test ends with the screen.
    EXPECT_TRUE(spinUntil(
        [&] { return graph->read(settings::micSelfTestProvider) == settings::MicSelfTestStatus::off; },
        kShowWait));
    EXPECT_TRUE(shown(QStringLiteral("home-sidebar")) || shown(QStringLiteral("server-sidebar")));

    // In Hangout the hook's Ctrl+M holds push-to-talk while the window has the focus.
    ASSERT_NO_FATAL_FAILURE(joinHangout());
    auto& hook = platform::GlobalKeyboardHook::instance().events();
    hook.add({29, true, QStringLiteral("ControlLeft")});
    hook.add({50, true, QStringLiteral("KeyM")});
    EXPECT_TRUE(spinUntil([&] { return graph->read(voice::voiceControllerProvider).pttHeld; }, kShowWait));
    hook.add({50, false, QStringLiteral("KeyM")});
    hook.add({29, false, QStringLiteral("ControlLeft")});
    EXPECT_TRUE(spinUntil([&] { return !graph->read(voice::voiceControllerProvider).pttHeld; }, kShowWait));
}

// The settings in both looks of the two review schemes, at three window widths and in the phone form; each
// width keeps the column the layout rule gives it.
TEST_F(SettingsJourney, ReviewPicturesInGraphiteAndFog) {
    state::ProviderContainer* graph = openSettings();
    ASSERT_TRUE(graph);
    QWidget* route = find(QStringLiteral("settings-route"));
    ASSERT_TRUE(route);
    for (const char* scheme : {"graphite", "fog"}) {
        graph->read(preferences::settingsControllerProvider.notifier())
            .setSchemeId(QString::fromLatin1(scheme));
        for (const int width : {1000, 700, 500}) {
            window()->resize(width + 250, 800);
            tap(QStringLiteral("settings-nav:voice"));
            ASSERT_TRUE(waitShown(QStringLiteral("settings-voice-section")));
            settle();
            QWidget* jump = find(QStringLiteral("settings-jump"));
            ASSERT_TRUE(jump);
            const auto layout = settings::settingsLayoutFor(route->width() - 250);
            EXPECT_EQ(jump->width(), int(layout.column)) << width;
            review(QStringLiteral("settings_%1_voice_%2")
                       .arg(QString::fromLatin1(scheme))
                       .arg(width)
                       .toLatin1()
                       .constData());
            tap(QStringLiteral("settings-nav:controls"));
            ASSERT_TRUE(waitShown(QStringLiteral("settings-bind-ptt")));
            review(QStringLiteral("settings_%1_controls_%2")
                       .arg(QString::fromLatin1(scheme))
                       .arg(width)
                       .toLatin1()
                       .constData());
        }
        // The phone form of the same screen: a back button and the section alone.
        tap(QStringLiteral("settings-nav:voice"));
        window()->resize(420, 860);
        platform::setShellModeScope(route, platform::ShellMode::mobile);
        if (auto* screen = dynamic_cast<ui::Screen*>(find(QStringLiteral("settings-screen"))))
            screen->markDirty();
        EXPECT_TRUE(waitShown(QStringLiteral("settings-back")));
        review(QStringLiteral("settings_%1_phone_voice")
                   .arg(QString::fromLatin1(scheme))
                   .toLatin1()
                   .constData());
        platform::setShellModeScope(route, platform::ShellMode::desktop);
        if (auto* screen = dynamic_cast<ui::Screen*>(find(QStringLiteral("settings-screen"))))
            screen->markDirty();
        ASSERT_TRUE(waitShown(QStringLiteral("settings-nav:voice")));
    }
}

// The main screens under a light scheme (Paper) and a dark one (Graphite), chosen while the shell shows: the
// friends page, a channel, the control channel's console, the machine page and the new-safe dialog with its
// fields typed into. In each the text typed into a field is in the scheme's ink on the field's ground, and
// the console's ground is the scheme's.
TEST_F(SettingsJourney, TheMainScreensFollowALightAndADarkScheme) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    state::ProviderContainer* graph = ui::envOf(window()).container();
    ASSERT_TRUE(graph);
    const auto readable = [](const QColor& ink, const QColor& ground) {
        return std::abs(ink.lightness() - ground.lightness()) > 110;
    };
    for (const char* scheme : {"paper", "graphite"}) {
        const QString name = QString::fromLatin1(scheme);
        graph->read(preferences::settingsControllerProvider.notifier()).setSchemeId(name);
        // The scheme fades in: its tokens are the window's once the fade is over.
        ASSERT_TRUE(spinUntil(
            [&] {
                settle();
                return ui::tokensOf(window()).light == (name == QLatin1String("paper"));
            },
            kShowWait));
        spinUntil([] { return false; }, std::chrono::milliseconds(600));
        const ui::Tokens tokens = ui::tokensOf(window());
        if (!shown(QStringLiteral("friends-add"))) tap(QStringLiteral("rail-coin"));
        ASSERT_TRUE(waitShown(QStringLiteral("friends-add")));
        review(QStringLiteral("scheme_%1_friends").arg(name).toLatin1().constData());

        openServer(kBigServer);
        review(QStringLiteral("scheme_%1_server").arg(name).toLatin1().constData());
        scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:239"));
        ASSERT_TRUE(waitShown(QStringLiteral("channel-row:239")));
        tap(QStringLiteral("channel-row:239"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-console")));
        settle();
        {
            // The console's ground: as light as the window's in a light scheme, as dark in a dark one.
            QWidget* console = find(QStringLiteral("control-console"));
            ASSERT_TRUE(console);
            const QImage shot = console->grab().toImage();
            const QColor ground = shot.pixelColor(shot.width() / 2, shot.height() / 3);
            EXPECT_LT(std::abs(ground.lightness() - tokens.bg.lightness()), 60)
                << scheme << " console ground " << ground.name().toStdString();
        }
        review(QStringLiteral("scheme_%1_console").arg(name).toLatin1().constData());

        tap(QStringLiteral("server-header-title"));
        tapMenu(QStringLiteral("server-menu:machines"));
        ASSERT_TRUE(waitShown(QStringLiteral("machine-row:agent-this")));
        tap(QStringLiteral("machine-row:agent-this"));
        ASSERT_TRUE(waitShown(QStringLiteral("machine-page:agent-this")));
        settle();
        review(QStringLiteral("scheme_%1_machine").arg(name).toLatin1().constData());
        tap(QStringLiteral("role-settings-close"));
        ASSERT_TRUE(waitGone(QStringLiteral("machine-page:agent-this")));

        // The safes' side of the home sidebar: a tap on the home coin turns it on to the next side.
        for (int i = 0; i < 4 && !shown(QStringLiteral("sidebar-safes-new")); ++i) {
            tap(QStringLiteral("rail-coin"));
            spinUntil([&] { return shown(QStringLiteral("sidebar-safes-new")); },
                      std::chrono::milliseconds(800));
        }
        ASSERT_TRUE(waitShown(QStringLiteral("sidebar-safes-new")));
        tap(QStringLiteral("sidebar-safes-new"));
        ASSERT_TRUE(waitShown(QStringLiteral("new-safe-sheet")));
        type(QStringLiteral("safe-name"), QStringLiteral("Trip plans"));
        type(QStringLiteral("safe-key"), QStringLiteral("trip-pass-1"));
        for (const char* key : {"safe-name", "safe-key"}) {
            auto* field = findAs<QLineEdit>(QString::fromLatin1(key));
            ASSERT_TRUE(field) << key;
            EXPECT_TRUE(readable(field->palette().color(QPalette::Text), tokens.bg))
                << scheme << " " << key << " " << field->palette().color(QPalette::Text).name().toStdString();
        }
        review(QStringLiteral("scheme_%1_new_safe").arg(name).toLatin1().constData());
        tap(QStringLiteral("app-modal-close"));
        ASSERT_TRUE(waitGone(QStringLiteral("new-safe-sheet")));
    }
    // A light scheme chosen while the console shows: its ground and its header turn light with the rest.
    openServer(kBigServer);
    scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:239"));
    tap(QStringLiteral("channel-row:239"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-console")));
    graph->read(preferences::settingsControllerProvider.notifier()).setSchemeId(QStringLiteral("paper"));
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return ui::tokensOf(window()).light;
        },
        kShowWait));
    spinUntil([] { return false; }, std::chrono::milliseconds(600));
    const QColor bg = ui::tokensOf(window()).bg;
    for (const char* key : {"control-console", "control-header-name"}) {
        QWidget* part = find(QString::fromLatin1(key));
        ASSERT_TRUE(part) << key;
        QWidget* under = std::string_view(key) == "control-console" ? part : part->parentWidget();
        const QImage shot = under->grab().toImage();
        const QColor ground = shot.pixelColor(shot.width() - 4, shot.height() / 2);
        EXPECT_LT(std::abs(ground.lightness() - bg.lightness()), 60)
            << key << " " << ground.name().toStdString();
    }
    // The darkest ink in a window rectangle, read off the window's picture.
    const auto darkestIn = [&](const QImage& shot, const QRect& at) {
        const qreal ratio = shot.devicePixelRatio();
        int darkest = 255;
        for (int y = at.top(); y <= at.bottom(); ++y)
            for (int x = at.left(); x <= at.right(); ++x)
                darkest =
                    std::min(darkest, shot.pixelColor(QPoint(int(x * ratio), int(y * ratio))).lightness());
        return darkest;
    };
    // A widget's first text shown.
    const auto labelOf = [](QWidget* w) -> QWidget* {
        for (QWidget* child : w->findChildren<QWidget*>()) {
            auto* text = dynamic_cast<ui::TextBox*>(child);
            if (text && text->isVisible() && !text->text().isEmpty()) return text;
        }
        return nullptr;
    };
    // The dock under the feed is as light as the window, a quick button's label and the input's connection
    // chip are dark on it (read off the window's picture: the dock paints over the console's ground), and a
    // JSON answer's key is as dark as when the scheme was chosen first.
    {
        QWidget* dock = find(QStringLiteral("control-dock"));
        ASSERT_TRUE(dock);
        const QStringList pills = shownKeys(QStringLiteral("control-button:"));
        ASSERT_FALSE(pills.isEmpty()) << "a quick button shows in the dock";
        QWidget* pill = find(pills.front());
        ASSERT_TRUE(pill);
        QWidget* label = labelOf(pill);
        ASSERT_TRUE(label) << pills.front().toStdString();
        QWidget* chip = find(QStringLiteral("control-console-kind"));
        ASSERT_TRUE(chip);
        QWidget* chipLabel = labelOf(chip);
        ASSERT_TRUE(chipLabel);
        auto* feed = findAs<ui::VirtualList>(QStringLiteral("control-feed"));
        ASSERT_TRUE(feed);
        // The key "ok" of a one-line answer "{ ok: … }": the monospaced line's third and fourth letters.
        QRect key;
        for (const QString& row : feed->visibleKeys())
            if (ui::ListItem* item = feed->visibleItem(row))
                for (const auto& part : item->parts())
                    if (key.isEmpty() && part.key == u"control-feed-json-line" &&
                        part.text.startsWith(u"{ ok:")) {
                        ui::TextStyle style = ui::TextStyle::of(12.5);
                        style.mono = true;
                        const QFontMetrics fm(ui::fontFor(style));
                        const QRect line = part.rect.translated(feed->itemRect(row).topLeft());
                        key = QRect(QPoint(line.left() + fm.horizontalAdvance(QStringLiteral("{ ")),
                                           line.top()),
                                    QPoint(line.left() + fm.horizontalAdvance(QStringLiteral("{ ok")),
                                           line.bottom()))
                                  .translated(feed->viewport()->mapTo(window(), QPoint()));
                    }
        ASSERT_FALSE(key.isEmpty()) << "a one-line JSON answer shows in the feed";
        QColor ground;
        int labelInk = 255, chipInk = 255, keyInk = 255;
        const bool readable = spinUntil(
            [&] {
                settle();
                const QImage shot = window()->grab().toImage();
                const qreal ratio = shot.devicePixelRatio();
                const QPoint corner = dock->mapTo(window(), QPoint(4, dock->height() / 2));
                ground = shot.pixelColor(QPoint(int(corner.x() * ratio), int(corner.y() * ratio)));
                labelInk = darkestIn(shot, QRect(label->mapTo(window(), QPoint()), label->size()));
                chipInk = darkestIn(shot, QRect(chipLabel->mapTo(window(), QPoint()), chipLabel->size()));
                keyInk = darkestIn(shot, key);
                // The chip offers no other connection here and is drawn softer than a label.
                return std::abs(ground.lightness() - bg.lightness()) < 60 &&
                       bg.lightness() - labelInk > 110 && bg.lightness() - chipInk > 60 &&
                       bg.lightness() - keyInk > 110;
            },
            std::chrono::seconds(3));
        EXPECT_TRUE(readable) << "dock " << ground.name().toStdString() << ", " << pills.front().toStdString()
                              << " label's darkest ink " << labelInk << ", the connection chip's " << chipInk
                              << ", the JSON key's " << keyInk << " on " << bg.lightness();
    }
    review("scheme_paper_console_after_switch");
}

// The settings open under the window's title bar: its window buttons take the mouse while they show, and
// the settings leave with a short fade that takes no input.
TEST_F(SettingsJourney, TheTitleBarStaysUsableWhileTheSettingsShow) {
    ASSERT_TRUE(openSettings());
    ASSERT_TRUE(waitShown(QStringLiteral("settings-nav:account")));
    QWidget* route = find(QStringLiteral("settings-route"));
    ASSERT_TRUE(route);
    for (const char* key :
         {"app-title-bar", "titlebar:name", "winbtn:minimize", "winbtn:maximize", "winbtn:close"})
        EXPECT_TRUE(shown(QString::fromLatin1(key))) << key;
    QWidget* bar = find(QStringLiteral("app-title-bar"));
    ASSERT_TRUE(bar);
    const int barBottom = bar->mapTo(window(), QPoint(0, bar->height())).y();
    EXPECT_EQ(route->mapTo(window(), QPoint()).y(), barBottom);
    EXPECT_EQ(route->height(), window()->height() - barBottom);
    // What the mouse finds at each window button is that button, not the settings.
    for (const char* key : {"winbtn:minimize", "winbtn:maximize", "winbtn:close"}) {
        QWidget* button = find(QString::fromLatin1(key));
        ASSERT_TRUE(button) << key;
        QWidget* hit = window()->childAt(button->mapTo(window(), button->rect().center()));
        EXPECT_TRUE(hit == button || button->isAncestorOf(hit)) << key;
    }
    // A click on the maximise button, sent to the window where it shows, maximises the window and back.
    const auto clickMaximize = [&] {
        QWidget* button = find(QStringLiteral("winbtn:maximize"));
        ASSERT_TRUE(button);
        QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(window(), button->rect().center()));
        settle();
    };
    clickMaximize();
    EXPECT_TRUE(spinUntil([&] { return window()->isMaximized(); }, kShowWait));
    EXPECT_TRUE(shown(QStringLiteral("settings-route")));
    clickMaximize();
    EXPECT_TRUE(spinUntil([&] { return !window()->isMaximized(); }, kShowWait));
    route = find(QStringLiteral("settings-route"));
    ASSERT_TRUE(route);
    EXPECT_EQ(route->mapTo(window(), QPoint()).y(), barBottom);
    // Escape closes the settings at once; their picture fades out over the short transition.
    press(Qt::Key_Escape);
    EXPECT_FALSE(find(QStringLiteral("settings-route")) &&
                 find(QStringLiteral("settings-route"))->isVisible());
    EXPECT_TRUE(waitGone(QStringLiteral("layer-closing:settings"), std::chrono::milliseconds(2000)));
    EXPECT_TRUE(shown(QStringLiteral("home-sidebar")) || shown(QStringLiteral("server-sidebar")));
}
