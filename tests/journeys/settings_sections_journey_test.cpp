// Anna in the settings: in privacy she lets only friends message her, adds an exception and unblocks Mallory;
// she mutes the poke sound and switches call notifications off, which her other socket hears of; in devices
// she picks the virtual microphone, drags its volume to 100, plays the tone and starts the camera tile on the
// test picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "../core/net/net_test_util.h"
#include "core/net/gateway/gateway_client.h"
#include "features/calls/common/camera_preview_box.h"
#include "features/preferences/settings_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "journey_fixture.h"
#include "log_capture.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "virtual_microphone.h"

using namespace talemo;
using namespace talemo::test;

namespace {

// The camera is the test picture for the whole suite: the client's own media read it when first made.
class SettingsSectionsJourney : public JourneyTest {
protected:
    void SetUp() override {
        qputenv("TALEMO_VIDEO_TEST_SOURCE", "1");
        JourneyTest::SetUp();
    }
    void TearDown() override {
        JourneyTest::TearDown();
        qunsetenv("TALEMO_VIDEO_TEST_SOURCE");
    }
    void saveReview(const QString& name) {
        const QByteArray dir = qgetenv("TALEMO_REVIEW_DIR");
        if (dir.isEmpty() || !window()) return;
        QDir().mkpath(QString::fromUtf8(dir));
        settle();
        window()->grab().save(QString::fromUtf8(dir) + QStringLiteral("/settings-journey-") + name +
                              QStringLiteral(".png"));
    }
    void openSection(const char* name) {
        if (!shown(QStringLiteral("settings-route"))) {
            tap(QStringLiteral("open-settings"));
            ASSERT_TRUE(waitShown(QStringLiteral("settings-route")));
        }
        tap(QStringLiteral("settings-nav:") + QLatin1String(name));
    }
    // Presses the slider at the point of `share` (0..1) of its width and lets go.
    void pressSlider(const QString& key, double share) {
        ASSERT_TRUE(spinUntil([&] { return find(key) != nullptr; }, kShowWait)) << key.toStdString();
        scrollIntoView(key);
        QWidget* slider = find(key);
        ASSERT_TRUE(slider) << key.toStdString();
        QWidget* top = slider->window();
        const QPoint at =
            slider->mapTo(top, QPoint(static_cast<int>(slider->width() * share), slider->height() / 2));
        QWidget* under = top->childAt(at);
        ASSERT_EQ(under, slider) << "something covers " << key.toStdString();
        QTest::mousePress(under, Qt::LeftButton, {}, under->mapFrom(top, at));
        QTest::mouseRelease(under, Qt::LeftButton, {}, under->mapFrom(top, at));
        settle();
    }
    QString prefsOfAnna() {
        return QString::fromUtf8(backend()
                                     .request("GET", QStringLiteral("/__test/notifications/prefs?userId=") +
                                                         QString::fromLatin1(kAnna.userId))
                                     .body);
    }
};

}  // namespace

TEST_F(SettingsSectionsJourney, PrivacyLevelAnExceptionAndAnUnblock) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    openSection("privacy");
    ASSERT_TRUE(waitShown(QStringLiteral("privacy-level-dms")));
    saveReview(QStringLiteral("privacy"));
    pressAt(QStringLiteral("privacy-level-dms"));
    // The levels of direct messages: everyone, friends, ...
    ASSERT_TRUE(waitShown(QStringLiteral("settings-select-option:1")));
    tapMenu(QStringLiteral("settings-select-option:1"));
    ASSERT_TRUE(waitMarked(QStringLiteral("privacy-value-dms:friends")));
    ASSERT_TRUE(waitShown(QStringLiteral("privacy-exception-add-dms")));
    pressAt(QStringLiteral("privacy-exception-add-dms"));
    ASSERT_TRUE(waitShown(QStringLiteral("privacy-exception-picker")));
    QString pick;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            const QStringList picks = shownKeys(QStringLiteral("privacy-exception-pick-"));
            if (!picks.isEmpty()) pick = picks.front();
            return !pick.isEmpty();
        },
        kShowWait));
    saveReview(QStringLiteral("privacy_picker"));
    const QString userId = pick.mid(QStringLiteral("privacy-exception-pick-").size());
    tap(pick);
    EXPECT_TRUE(waitShown(QStringLiteral("privacy-exception-chip:dms:") + userId));
    QString unblock;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            const QStringList keys = shownKeys(QStringLiteral("privacy-unblock-"));
            if (!keys.isEmpty()) unblock = keys.front();
            return !unblock.isEmpty();
        },
        kShowWait))
        << "Mallory is blocked in the demo world";
    pressAt(unblock);
    EXPECT_TRUE(waitGone(unblock));
}

TEST_F(SettingsSectionsJourney, ThePokeSoundMutedAndCallNotificationsOff) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    // Anna's second device: a socket of her own that hears what the settings change.
    const QString token = backend().demoAccessToken(QStringLiteral("anna"));
    ASSERT_FALSE(token.isEmpty());
    auto other = std::make_shared<net::GatewayClient>(
        std::make_shared<TestTokenSource>(token),
        net::GatewayClientOptions{.active = false, .logTag = QStringLiteral("socket-other")});
    const auto closeOther = qScopeGuard([&] { other->dispose(); });
    QStringList heard;
    other->on(QStringLiteral("notifications:prefs:updated"),
              [&](const Json& payload) { heard << QString::fromStdString(payload.dump()); });
    other->connect(token);
    ASSERT_TRUE(spinUntil([&] { return other->connected(); }, kShowWait));
    openSection("sounds");
    pressSlider(QStringLiteral("sound-slider:poke"), 0);
    EXPECT_TRUE(waitText(QStringLiteral("sound-level:poke"), QStringLiteral("off")));
    saveReview(QStringLiteral("sounds"));
    openSection("notifications");
    ASSERT_TRUE(waitShown(QStringLiteral("settings-notifications-calls")));
    EXPECT_FALSE(shown(QStringLiteral("settings-notifications-reactions")))
        << "Anna's record has no reactions";
    pressAt(QStringLiteral("settings-notifications-calls"));
    EXPECT_TRUE(waitMarked(QStringLiteral("settings-notifications-value-calls:off")));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return prefsOfAnna().contains(QStringLiteral("\"calls\":false"));
        },
        kShowWait))
        << prefsOfAnna().toStdString();
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return !heard.filter(QStringLiteral("\"calls\":false")).isEmpty();
        },
        kShowWait))
        << heard.join(QLatin1Char('\n')).toStdString();
    saveReview(QStringLiteral("notifications"));
}

TEST_F(SettingsSectionsJourney, MicrophoneVolumeTheToneAndTheCameraTile) {
    // A sound server of the journey's own with the virtual microphone; the sound settings and the devices
    // are read when the app starts, so it starts again on it, with its sounds on.
    if (!pulseAvailable()) GTEST_SKIP() << "pulseaudio is not installed";
    QTemporaryDir pulse;
    VirtualMicrophone mic(pulse.path());
    ASSERT_TRUE(mic.start());
    qputenv("TALEMO_DISABLE_SOUND", "0");
    const auto restore = qScopeGuard([] {
        qputenv("TALEMO_DISABLE_SOUND", "1");
        qunsetenv("PULSE_SERVER");
    });
    quitApp();
    startApp();
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    openSection("devices");
    ASSERT_TRUE(waitShown(QStringLiteral("devices-input")));
    // The microphone select offers the system default first, then the sound server's sources: she picks the
    // virtual microphone.
    // The section builds its controls again as the settings change: each look finds the select anew.
    const auto inputText = [&] {
        auto* input = findAs<settings::SettingsSelect>(QStringLiteral("devices-input"));
        return input ? input->shownText() : QString();
    };
    QString option;
    QStringList offered;
    ASSERT_TRUE(spinUntil(
        [&] {
            if (!shown(QStringLiteral("settings-select-option:0"))) pressAt(QStringLiteral("devices-input"));
            settle();
            offered.clear();
            for (const QString& key : shownKeys(QStringLiteral("settings-select-option:"))) {
                const QString text = textOf(key);
                offered << text;
                if (text.contains(QStringLiteral("Remapped"), Qt::CaseInsensitive) ||
                    text.compare(QStringLiteral("mic"), Qt::CaseInsensitive) == 0)
                    option = key;
            }
            return !option.isEmpty();
        },
        kShowWait))
        << "offered: " << offered.join(QStringLiteral(" | ")).toStdString();
    const QString picked = textOf(option);
    tapMenu(option);
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return inputText() == picked;
        },
        kShowWait))
        << inputText().toStdString();
    state::ProviderContainer* graph = ui::envOf(window()).container();
    EXPECT_TRUE(graph->read(preferences::settingsControllerProvider).inputDeviceId.has_value());
    ASSERT_TRUE(waitShown(QStringLiteral("devices-mic-volume")));
    pressSlider(QStringLiteral("devices-mic-volume"), 0.26);
    // 104 % under the pointer snaps to 100 % while it is held.
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            QWidget* block = find(QStringLiteral("devices-mic-block"));
            auto* value =
                block ? block->findChild<ui::TextBox*>(QStringLiteral("level-block-value")) : nullptr;
            return value && value->text() == QStringLiteral("100%");
        },
        kShowWait));
    {
        // The tone plays on the sound server: a stream of the app's own shows there while it sounds.
        const auto streams = [] {
            QProcess pactl;
            pactl.start(QStringLiteral("pactl"),
                        {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
            pactl.waitForFinished(2000);
            return QString::fromUtf8(pactl.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).size();
        };
        const int before = streams();
        LogCapture logs;
        pressAt(QStringLiteral("devices-output-test"));
        EXPECT_TRUE(spinUntil([&] { return streams() > before; }, kShowWait))
            << "no tone on the sound server";
        EXPECT_FALSE(logs.contains(QStringLiteral("sound.testTone.failed")));
        EXPECT_FALSE(logs.contains(QStringLiteral("sound.playback.error")));
    }
    scrollIntoView(QStringLiteral("devices-camera-tile"));
    ASSERT_TRUE(waitShown(QStringLiteral("devices-camera-tile")));
    saveReview(QStringLiteral("devices"));
    LogCapture camera;
    pressAt(QStringLiteral("devices-camera-test"));
    const auto tile = [&] { return findAs<calls::CameraPreviewBox>(QStringLiteral("devices-camera-tile")); };
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return tile() && tile()->running() && camera.contains(QStringLiteral("video.firstFrame"));
        },
        kShowWait))
        << "the tile shows no test picture";
    saveReview(QStringLiteral("devices_camera"));
    tap(QStringLiteral("devices-camera-test"));
    ASSERT_TRUE(tile());
    EXPECT_FALSE(tile()->running());
}
