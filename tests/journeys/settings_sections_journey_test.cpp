// Anna in the settings: in privacy she lets only friends message her, adds an exception and unblocks Mallory;
// she mutes the poke sound and switches call notifications off, which the server keeps; in devices she drags
// the microphone volume to 100, plays the tone and starts the camera tile.
#include <gtest/gtest.h>

#include <QDir>

#include "features/call_screens/common/camera_preview_box.h"
#include "features/settings/kit/settings_kit.h"
#include "journey_fixture.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class SettingsSectionsJourney : public JourneyTest {
protected:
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
    saveReview(QStringLiteral("notifications"));
}

TEST_F(SettingsSectionsJourney, MicrophoneVolumeTheToneAndTheCameraTile) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    openSection("devices");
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
    pressAt(QStringLiteral("devices-output-test"));
    scrollIntoView(QStringLiteral("devices-camera-tile"));
    ASSERT_TRUE(waitShown(QStringLiteral("devices-camera-tile")));
    saveReview(QStringLiteral("devices"));
    pressAt(QStringLiteral("devices-camera-test"));
    auto* tile = findAs<call_screens::CameraPreviewBox>(QStringLiteral("devices-camera-tile"));
    ASSERT_TRUE(tile);
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return !tile->starting();
        },
        kShowWait));
    saveReview(QStringLiteral("devices_camera"));
    if (tile->running()) {
        tap(QStringLiteral("devices-camera-test"));
        EXPECT_FALSE(tile->running());
    }
}
