// Anna's account settings against the development backend: she renames herself and sees the user panel
// follow, enters a wrong and then the right password, has an e-mail change refused as taken and then sent,
// picks "fog", edits the custom accent and cancels, then commits; her deletion lists the servers she owns.
// Lena, who owns none, deletes her account and the sign-in screen names the day. A language switch turns the
// main window around the settings at once. On the phone, Anna opens the scheme page from the appearance row,
// picks "fog" and, from the custom cell, the custom scheme's page; Lena's deletion asks in a bottom sheet.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "core/i18n/i18n_providers.h"
#include "core/platform/file_picker.h"
#include "core/platform/window_state.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/settings/kit/scheme_color_dialog.h"
#include "features/settings/kit/settings_kit.h"
#include "features/settings/screens/settings_frame.h"
#include "features/settings/sections/account_section.h"
#include "features/settings/sections/appearance_section.h"
#include "journey_fixture.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/painted_parts.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class AccountSettingsJourney : public JourneyTest {
protected:
    // Each journey changes Anna's account (her name, password and address): a backend of its own each time.
    bool backendKeepsState() const override { return true; }
    state::ProviderContainer* openSettings(const DemoAccount& who) {
        window()->resize(1400, 900);
        signIn(who);
        tap(QStringLiteral("open-settings"));
        EXPECT_TRUE(waitShown(QStringLiteral("settings-account-section")));
        return ui::envOf(window()).container();
    }
    void review(const QString& name) {
        if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
            settle();
            window()->grab().save(dir + QStringLiteral("/") + name + QStringLiteral(".png"));
        }
    }
    // Types into the line of a labelled field, as a user does: a click on it, then the keys.
    void typeIn(const QString& key, const QString& text, bool replace = false) {
        scrollTo(key);
        ASSERT_TRUE(waitShown(key));
        auto* group = findAs<ui::InputGroup>(key);
        ASSERT_TRUE(group) << key.toStdString();
        auto* line = qobject_cast<QLineEdit*>(group->field());
        ASSERT_TRUE(line) << key.toStdString();
        QTest::mouseClick(line, Qt::LeftButton, {}, line->rect().center());
        if (replace) {
            line->selectAll();
            QTest::keyClick(line, Qt::Key_Backspace);
        }
        QTest::keyClicks(line, text);
        settle();
    }
    // A tap on a control of the section, scrolled into view first.
    void tapAt(const QString& key) {
        scrollTo(key);
        tap(key);
    }
    void scrollTo(const QString& key) {
        ASSERT_TRUE(spinUntil([&] { return find(key) && find(key)->isVisible(); }, kShowWait))
            << key.toStdString();
        // Scrolled to again until it stands in the window: a late answer above it (the storage figures)
        // can grow the page after the first scroll, as a user would scroll again.
        const bool inView = spinUntil(
            [&] {
                QWidget* w = find(key);
                if (!w) return false;
                for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
                    if (auto* area = qobject_cast<QScrollArea*>(p)) {
                        area->ensureWidgetVisible(w, 0, 80);
                        break;
                    }
                settle();
                return shown(key);
            },
            kShowWait);
        ASSERT_TRUE(inView) << key.toStdString();
    }
};

}  // namespace

TEST_F(AccountSettingsJourney, AnnaRenamesChangesPasswordAndEmailAndMeetsHerServers) {
    state::ProviderContainer* graph = openSettings(kAnna);
    ASSERT_TRUE(graph);
    ASSERT_TRUE(waitShown(QStringLiteral("account-identity")));
    review(QStringLiteral("journey_account_section"));
    // The rename, saved with Enter: the acknowledged record updates this client's user panel at once, and
    // the typing goes on in the username field.
    ASSERT_TRUE(waitShown(QStringLiteral("profile-about-field")));
    typeIn(QStringLiteral("account-name"), QStringLiteral("anna.cello"), true);
    QTest::keyClick(findAs<ui::InputGroup>(QStringLiteral("account-name"))->field(), Qt::Key_Return);
    EXPECT_TRUE(waitText(QStringLiteral("user-panel-name"), QStringLiteral("anna.cello")));
    EXPECT_TRUE(waitText(QStringLiteral("account-username"), QStringLiteral("anna.cello")));
    // The section may be built again meanwhile (the answers it waits for): the field of its last build.
    EXPECT_TRUE(spinUntil(
        [&] {
            auto* nameGroup = findAs<ui::InputGroup>(QStringLiteral("account-name"));
            return nameGroup && QApplication::focusWidget() == nameGroup->field();
        },
        kShowWait))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    // A wrong current password, then the right one.
    tapAt(QStringLiteral("account-password-change"));
    typeIn(QStringLiteral("password-current"), QStringLiteral("not-her-password"), true);
    typeIn(QStringLiteral("password-new"), QStringLiteral("anna-demo-2027"), true);
    typeIn(QStringLiteral("password-confirm"), QStringLiteral("anna-demo-2027"), true);
    tapAt(QStringLiteral("password-change-submit"));
    ASSERT_TRUE(waitText(QStringLiteral("password-current"), QStringLiteral("Check the current password")));
    review(QStringLiteral("journey_account_password_wrong"));
    typeIn(QStringLiteral("password-current"), QString::fromLatin1(kAnna.password), true);
    tapAt(QStringLiteral("password-change-submit"));
    EXPECT_TRUE(waitGone(QStringLiteral("account-password-card")));
    // The e-mail: refused as taken, then sent.
    tapAt(QStringLiteral("account-email-show"));
    EXPECT_TRUE(waitText(QStringLiteral("account-email-value"), QString::fromLatin1(kAnna.email)));
    tapAt(QStringLiteral("account-email-change"));
    ASSERT_TRUE(waitShown(QStringLiteral("account-email-change-window")));
    typeIn(QStringLiteral("account-email-change-new"), QString::fromLatin1(kBoris.email));
    typeIn(QStringLiteral("account-email-change-password"), QStringLiteral("anna-demo-2027"));
    tap(QStringLiteral("account-email-change-send"));
    ASSERT_TRUE(waitText(QStringLiteral("account-email-change-new"), QStringLiteral("another account")));
    review(QStringLiteral("journey_account_email_taken"));
    typeIn(QStringLiteral("account-email-change-new"), QStringLiteral("anna.new@demo.talemo.test"), true);
    tap(QStringLiteral("account-email-change-send"));
    ASSERT_TRUE(waitShown(QStringLiteral("account-email-change-sent")));
    tap(QStringLiteral("account-email-change-ok"));
    ASSERT_TRUE(waitGone(QStringLiteral("account-email-change-sent")));
    // A new avatar: picked, cropped and saved; the card and the user panel show the picture.
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    // Red on the left half, blue on the right: moved to the left edge in the modal, only red is kept.
    const QString face = files.filePath(QStringLiteral("face.png"));
    QImage halves(320, 160, QImage::Format_ARGB32);
    halves.fill(QColor(20, 40, 220));
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x) halves.setPixelColor(x, y, QColor(220, 20, 30));
    ASSERT_TRUE(halves.save(face, "PNG"));
    platform::FilePicker::setFallback(platform::FilePicker::Fallback{
        .openFiles = [](const QList<platform::FileTypeGroup>&) { return QStringList(); },
        .openFile = [face](const QList<platform::FileTypeGroup>&) { return face; },
        .save = [](const QString&) { return QString(); }});
    tapAt(QStringLiteral("account-avatar-change"));
    ASSERT_TRUE(waitShown(QStringLiteral("avatar-crop-modal")));
    drag(QStringLiteral("avatar-crop-stage"), QStringLiteral("avatar-crop-stage"), QPoint(200, 0));
    review(QStringLiteral("journey_account_avatar_crop"));
    tap(QStringLiteral("avatar-crop-save"));
    ASSERT_TRUE(waitGone(QStringLiteral("avatar-crop-modal")));
    platform::FilePicker::setFallback(std::nullopt);
    // Red across the shown picture (the blue half was cut away), and no letters.
    const auto showsRed = [](ui::Avatar* avatar) {
        if (!avatar || !avatar->hasPicture() || !avatar->shownLetters().isEmpty()) return false;
        const QImage shot = avatar->grab().toImage();
        for (const double share : {0.3, 0.5, 0.7}) {
            const QColor c = shot.pixelColor(int(shot.width() * share), shot.height() / 2);
            if (c.red() < 180 || c.green() > 80 || c.blue() > 80) return false;
        }
        return true;
    };
    EXPECT_TRUE(spinUntil(
        [&] {
            QWidget* card = find(QStringLiteral("account-avatar"));
            return card && showsRed(card->findChild<ui::Avatar*>());
        },
        kShowWait));
    EXPECT_TRUE(spinUntil([&] { return showsRed(findAs<ui::Avatar>(QStringLiteral("user-panel-avatar"))); },
                          kShowWait));
    review(QStringLiteral("journey_account_avatar_new"));
    // Her deletion meets the servers she owns.
    tapAt(QStringLiteral("settings-delete-account-open"));
    ASSERT_TRUE(waitShown(QStringLiteral("account-delete-owns")));
    EXPECT_TRUE(waitShown(QStringLiteral("account-delete-owned:200")));
    review(QStringLiteral("journey_account_delete_owns"));
    tap(QStringLiteral("account-delete-owns-ok"));
    ASSERT_TRUE(waitGone(QStringLiteral("account-delete-owns")));
}

namespace {

// A JPEG of `picture` whose Exif block names `orientation` (1-8): the pixels as a camera stores them, with
// the turn that shows them upright.
QByteArray jpegWithOrientation(const QImage& picture, int orientation) {
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    if (!picture.save(&out, "JPEG", 95)) return {};
    // "MM" TIFF: its header, then one entry (0x0112, SHORT, 1, value) and no next directory.
    QByteArray tiff = QByteArray::fromHex("4d4d002a00000008000101120003000000010000000000000000");
    tiff[18] = char(orientation >> 8);
    tiff[19] = char(orientation & 0xff);
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1 = QByteArray::fromHex("ffe1");
    app1.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xff)).append(body);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

}  // namespace

// A photo from a camera, stored turned with Exif orientation 6, saved as the avatar after a backend started
// again from an empty world: the card and the user panel show the upright crop the backend keeps, never a
// picture an earlier backend kept under the same address.
TEST_F(AccountSettingsJourney, AnnaSavesATurnedPhotoAfterTheBackendStartedAfresh) {
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString green = files.filePath(QStringLiteral("green.jpg"));
    const QString turned = files.filePath(QStringLiteral("turned.jpg"));
    QImage plain(300, 300, QImage::Format_RGB32);
    plain.fill(QColor(30, 200, 60));
    ASSERT_TRUE(plain.save(green, "JPEG", 95));
    // Stored 400x300, red above blue; upright (a quarter turn to the right) 300x400, blue left of red.
    QImage stored(400, 300, QImage::Format_RGB32);
    stored.fill(QColor(20, 40, 220));
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 400; ++x) stored.setPixelColor(x, y, QColor(220, 20, 30));
    {
        QFile file(turned);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray bytes = jpegWithOrientation(stored, 6);
        ASSERT_FALSE(bytes.isEmpty());
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QString picked = green;
    platform::FilePicker::setFallback(platform::FilePicker::Fallback{
        .openFiles = [](const QList<platform::FileTypeGroup>&) { return QStringList(); },
        .openFile = [&picked](const QList<platform::FileTypeGroup>&) { return picked; },
        .save = [](const QString&) { return QString(); }});
    const auto saveAvatar = [&] {
        tapAt(QStringLiteral("account-avatar-change"));
        ASSERT_TRUE(waitShown(QStringLiteral("avatar-crop-modal")));
        tap(QStringLiteral("avatar-crop-save"));
        ASSERT_TRUE(waitGone(QStringLiteral("avatar-crop-modal")));
    };
    // The colour of the shown picture at a share of its width, mid-height (invalid while letters show).
    const auto colourAt = [](ui::Avatar* avatar, double share) {
        if (!avatar || !avatar->hasPicture() || !avatar->shownLetters().isEmpty()) return QColor();
        const QImage shot = avatar->grab().toImage();
        return shot.pixelColor(int(shot.width() * share), shot.height() / 2);
    };
    const auto cardAvatar = [&] {
        QWidget* card = find(QStringLiteral("account-avatar"));
        return card ? card->findChild<ui::Avatar*>() : nullptr;
    };
    const auto panelAvatar = [&] { return findAs<ui::Avatar>(QStringLiteral("user-panel-avatar")); };
    const auto isGreen = [](const QColor& c) {
        return c.isValid() && c.green() > 150 && c.red() < 90 && c.blue() < 110;
    };
    const auto upright = [&](ui::Avatar* avatar) {
        const QColor left = colourAt(avatar, 0.25);
        const QColor right = colourAt(avatar, 0.75);
        return left.isValid() && left.blue() > 160 && left.red() < 90 && right.red() > 160 &&
               right.blue() < 90;
    };

    // The first backend keeps a green avatar, which this client shows (and keeps in its media cache).
    ASSERT_TRUE(openSettings(kAnna));
    ASSERT_TRUE(waitShown(QStringLiteral("account-identity")));
    saveAvatar();
    ASSERT_TRUE(spinUntil([&] { return isGreen(colourAt(cardAvatar(), 0.5)); }, kShowWait));
    ASSERT_TRUE(spinUntil([&] { return isGreen(colourAt(panelAvatar(), 0.5)); }, kShowWait));

    // The backend starts again from an empty world; the client's folders stay.
    quitApp();
    backend().stop();
    ASSERT_TRUE(QFile::remove(backendStateFile()) || !QFile::exists(backendStateFile()));
    ASSERT_TRUE(backend().start());
    startApp();
    ASSERT_TRUE(openSettings(kAnna));
    ASSERT_TRUE(waitShown(QStringLiteral("account-identity")));
    picked = turned;
    saveAvatar();
    platform::FilePicker::setFallback(std::nullopt);
    const auto describe = [&](ui::Avatar* avatar) {
        return colourAt(avatar, 0.25).name().toStdString() + " / " +
               colourAt(avatar, 0.75).name().toStdString();
    };
    EXPECT_TRUE(spinUntil([&] { return upright(cardAvatar()); }, kShowWait)) << describe(cardAvatar());
    EXPECT_TRUE(spinUntil([&] { return upright(panelAvatar()); }, kShowWait)) << describe(panelAvatar());
    review(QStringLiteral("journey_account_avatar_turned"));
}

TEST_F(AccountSettingsJourney, AnnaPicksFogThenEditsTheCustomAccent) {
    state::ProviderContainer* graph = openSettings(kAnna);
    ASSERT_TRUE(graph);
    auto& settings = graph->read(preferences::settingsControllerProvider.notifier());
    tap(QStringLiteral("settings-nav:appearance"));
    ASSERT_TRUE(waitShown(QStringLiteral("settings-appearance-section")));
    tapAt(QStringLiteral("scheme-card-fog"));
    EXPECT_TRUE(spinUntil(
        [&] { return graph->read(preferences::settingsControllerProvider).schemeId == u"fog"; }, kShowWait));
    review(QStringLiteral("journey_appearance_fog"));
    tapAt(QStringLiteral("scheme-card-custom"));
    ASSERT_TRUE(waitShown(QStringLiteral("custom-scheme-editor")));
    const theme::CustomSchemeSpec before = graph->read(preferences::settingsControllerProvider).customScheme;
    // A drag on the wheel previews; cancel returns exactly to the record as it was.
    tapAt(QStringLiteral("scheme-color-accent"));
    ASSERT_TRUE(waitShown(QStringLiteral("scheme-color-picker")));
    drag(QStringLiteral("scheme-color-picker"), QStringLiteral("scheme-color-picker"), QPoint(30, 20));
    EXPECT_NE(graph->read(preferences::settingsControllerProvider).customScheme.accentArgb,
              before.accentArgb);
    review(QStringLiteral("journey_appearance_colour_dialog"));
    tap(QStringLiteral("scheme-color-cancel"));
    ASSERT_TRUE(waitGone(QStringLiteral("scheme-color-picker")));
    EXPECT_EQ(graph->read(preferences::settingsControllerProvider).customScheme, before);
    // Typed into the pill, then done: stored.
    tapAt(QStringLiteral("scheme-color-accent"));
    ASSERT_TRUE(waitShown(QStringLiteral("scheme-color-hex")));
    type(QStringLiteral("scheme-color-hex"), QStringLiteral("#E5837B"), true);
    tap(QStringLiteral("scheme-color-done"));
    ASSERT_TRUE(waitGone(QStringLiteral("scheme-color-picker")));
    EXPECT_EQ(graph->read(preferences::settingsControllerProvider).customScheme.accentArgb, 0xFFE5837Bu);
    // The accent now equals the danger colour: the warning says so.
    scrollTo(QStringLiteral("scheme-readability-accentIsDanger"));
    EXPECT_TRUE(shown(QStringLiteral("scheme-readability-accentIsDanger")));
    review(QStringLiteral("journey_appearance_custom"));
    Q_UNUSED(settings);
    // The scale follows a tap.
    tapAt(QStringLiteral("settings-scale:110"));
    EXPECT_TRUE(spinUntil([&] { return graph->read(preferences::settingsControllerProvider).uiScale == 1.1; },
                          kShowWait));
    tapAt(QStringLiteral("settings-scale:100"));
}

// The sliders follow the mouse for the whole drag: the cache limit to its top and back by its reset, the
// glass to clear.
TEST_F(AccountSettingsJourney, AnnaDragsTheCacheLimitAndTheGlass) {
    state::ProviderContainer* graph = openSettings(kAnna);
    ASSERT_TRUE(graph);
    const auto stored = [graph] { return graph->read(preferences::settingsControllerProvider); };
    const auto shownValue = [this](const char* blockKey, const char* valueKey) {
        QWidget* block = find(QLatin1String(blockKey));
        auto* text = block ? block->findChild<ui::TextBox*>(QLatin1String(valueKey)) : nullptr;
        return text ? text->text() : QString();
    };
    const auto endOf = [this](const QString& key, int side) {
        QWidget* w = find(key);
        return QPoint(side * (w->width() / 2 - 1), 0);
    };
    const QString cache = QStringLiteral("settings-cache-limit");
    // Once the cache's size is known (its answer builds the section again).
    ASSERT_TRUE(
        spinUntil([&] { return !textOf(QStringLiteral("settings-storage")).contains(u'…'); }, kShowWait));
    // The other answers the section shows (the profile, the pokes' quota) may still build it again: the drag
    // starts on a slider that has stood for a moment.
    QPointer<QWidget> slider;
    ASSERT_TRUE(spinUntil(
        [&] {
            scrollTo(cache);
            slider = find(cache);
            spinFor(std::chrono::milliseconds(300));
            // Built again meanwhile, the section may have put it out of sight: scrolled to once more.
            return slider && slider.data() == find(cache) && shown(cache);
        },
        kShowWait));
    // Under the drag the slider stays (an answer landing meanwhile builds the section once it is let go).
    bool stayed = false;
    drag(cache, cache, endOf(cache, 1), [&] { stayed = slider && slider.data() == find(cache); });
    EXPECT_TRUE(stayed) << "the slider was made again during the drag";
    EXPECT_EQ(stored().mediaCacheLimitMb, 4096);
    EXPECT_EQ(shownValue("settings-cache-limit-block", "settings-slider-block-value"),
              QStringLiteral("4096 MB"));
    review(QStringLiteral("journey_account_cache_limit"));
    tapAt(QStringLiteral("settings-cache-reset"));
    EXPECT_EQ(stored().mediaCacheLimitMb, 0);
    EXPECT_EQ(findAs<settings::SettingsSlider>(cache)->value(), 512);
    EXPECT_EQ(shownValue("settings-cache-limit-block", "settings-slider-block-value"),
              QStringLiteral("512 MB"));
    tap(QStringLiteral("settings-nav:appearance"));
    const QString glass = QStringLiteral("glass-transparency");
    scrollTo(glass);
    ASSERT_EQ(stored().glassTransparency, 1.0);
    drag(glass, glass, endOf(glass, -1));
    EXPECT_EQ(stored().glassTransparency, 0.0);
    EXPECT_EQ(shownValue("settings-level-block", "level-block-value"), QStringLiteral("0%"));
    review(QStringLiteral("journey_appearance_glass"));
}

// A drag on the colour wheel of about a second, each step keeping the UI busy a while as on a loaded
// machine: the appearance page behind the dialog stays where it was, through the drag and after it.
TEST_F(AccountSettingsJourney, ALongWheelDragKeepsTheAppearancePageInPlace) {
    state::ProviderContainer* graph = openSettings(kAnna);
    ASSERT_TRUE(graph);
    tap(QStringLiteral("settings-nav:appearance"));
    tapAt(QStringLiteral("scheme-card-custom"));
    ASSERT_TRUE(waitShown(QStringLiteral("custom-scheme-editor")));
    scrollTo(QStringLiteral("scheme-color-accent"));
    auto* area = findAs<QScrollArea>(QStringLiteral("settings-scroll"));
    ASSERT_TRUE(area);
    QScrollBar* bar = area->verticalScrollBar();
    const int at = bar->value();
    ASSERT_GT(at, 100);
    tap(QStringLiteral("scheme-color-accent"));
    ASSERT_TRUE(waitShown(QStringLiteral("scheme-color-picker")));
    auto* wheel = findAs<settings::SchemeColorWheel>(QStringLiteral("scheme-color-picker"));
    ASSERT_TRUE(wheel);
    // The points of the drag in the window; what the window has under the first takes the press, and the
    // moves and the release go to it as the X server's grab hands them on.
    const QRectF square = wheel->square();
    QWidget* top = wheel->window();
    const auto inWindow = [&](qreal fx, qreal fy) {
        return wheel->mapTo(
            top, (square.topLeft() + QPointF(square.width() * fx, square.height() * fy)).toPoint());
    };
    const QPoint start = inWindow(0.2, 0.2);
    QPointer<QWidget> grabbed = top->childAt(start);
    ASSERT_TRUE(grabbed && (grabbed == wheel || wheel->isAncestorOf(grabbed)))
        << "something covers the wheel";
    QTest::mousePress(grabbed, Qt::LeftButton, {}, grabbed->mapFrom(top, start));
    const auto holder = [&]() -> QWidget* { return grabbed ? grabbed.data() : top; };
    QList<int> seen;
    for (int i = 1; i <= 14; ++i) {
        const QPoint to = inWindow(0.2 + 0.05 * i, 0.2 + 0.05 * i);
        QWidget* w = holder();
        QMouseEvent move(QEvent::MouseMove, QPointF(w->mapFrom(top, to)), QPointF(top->mapToGlobal(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        spinFor(std::chrono::milliseconds(25));
        seen << bar->value();
    }
    QTest::mouseRelease(holder(), Qt::LeftButton, {}, holder()->mapFrom(top, inWindow(0.9, 0.2)));
    spinFor(std::chrono::milliseconds(600));
    EXPECT_EQ(bar->value(), at) << "during the drag: " << ::testing::PrintToString(seen);
    review(QStringLiteral("journey_appearance_long_wheel_drag"));
    tap(QStringLiteral("scheme-color-cancel"));
    spinFor(std::chrono::milliseconds(600));
    EXPECT_EQ(bar->value(), at);
}

// Anna switches the language in Appearance with the settings open: the whole screen follows at once, the
// navigation, its title, "Sign out", the footer and the section heading too, and back again.
TEST_F(AccountSettingsJourney, ALanguageSwitchTurnsTheWholeSettingsScreen) {
    state::ProviderContainer* graph = openSettings(kAnna);
    ASSERT_TRUE(graph);
    tap(QStringLiteral("settings-nav:appearance"));
    ASSERT_TRUE(waitShown(QStringLiteral("settings-appearance-section")));
    const auto headingText = [this] {
        auto* heading = findAs<settings::SettingsTextBlock>(QStringLiteral("settings-heading"));
        return heading ? heading->shownText(0) + u'|' + heading->shownText(1) : QString();
    };
    const QString first = graph->read(i18n::localeControllerProvider);
    for (const QString& to : {first == u"ru" ? QStringLiteral("en") : QStringLiteral("ru"), first}) {
        const QString before = textOf(QStringLiteral("settings-title"));
        pressAt(QStringLiteral("settings-language"));
        const QString option = QStringLiteral("settings-select-option:") + (to == u"ru" ? u'0' : u'1');
        ASSERT_TRUE(waitShown(option));
        tapMenu(option);
        ASSERT_TRUE(spinUntil([&] { return graph->read(i18n::localeControllerProvider) == to; }, kShowWait));
        settle();
        const i18n::Translator tr = graph->read(i18n::translatorProvider);
        ASSERT_EQ(tr.language(), to);
        EXPECT_EQ(textOf(QStringLiteral("settings-title")), tr.t("settings.title"));
        EXPECT_NE(textOf(QStringLiteral("settings-title")), before);
        EXPECT_EQ(textOf(QStringLiteral("settings-nav:logout")), tr.t("settings.account.logout"));
        EXPECT_TRUE(textOf(QStringLiteral("settings-footer")).contains(tr.t("settings.about.twemoji")))
            << textOf(QStringLiteral("settings-footer")).toStdString();
        // The navigation's rows are made again: their labels show once the layout has shown them.
        for (const shell_slots::SettingsSection s :
             {shell_slots::SettingsSection::account, shell_slots::SettingsSection::appearance,
              shell_slots::SettingsSection::voice}) {
            const QString key = QStringLiteral("settings-nav:") + settings::settingsSectionName(s);
            EXPECT_TRUE(spinUntil(
                [&] { return textOf(key) == settings::settingsSectionHeading(tr, s).first; }, kShowWait))
                << key.toStdString() << ": " << textOf(key).toStdString();
        }
        const auto [title, note] =
            settings::settingsSectionHeading(tr, shell_slots::SettingsSection::appearance);
        EXPECT_EQ(headingText(), title + u'|' + note);
        review(QStringLiteral("journey_appearance_language_") + to);
    }
}

namespace {

// What the shown widgets of `window` say in `language` although the interface is in `other`: texts,
// placeholders, tooltips, button labels and painted rows that equal a translation of `language` that differs
// in `other` ("key/class what: text"). Texts of the demo world that happen to equal a translation (a folder
// named "Friends", a server notice, a server's name) are left out by their keys.
QStringList textsLeftIn(QWidget* window, const i18n::I18nData& data, const QString& language,
                        const QString& other) {
    QSet<QString> texts;
    std::vector<QRegularExpression> patterns;
    const auto* table = data.table(language);
    const auto* otherTable = data.table(other);
    const QRegularExpression placeholder(QStringLiteral("\\{[a-zA-Z]+\\}"));
    for (const auto& [key, text] : *table) {
        const auto there = otherTable->find(key);
        if (there == otherTable->end() || there->second == text || text.contains(u'|')) continue;
        if (!text.contains(u'{')) {
            texts.insert(text.toLower());
            continue;
        }
        // A text with arguments, when enough of it is its own words.
        QString literal = text;
        literal.remove(placeholder);
        if (literal.count(QRegularExpression(QStringLiteral("\\w"))) < 6) continue;
        QString pattern = QRegularExpression::escape(text);
        pattern.replace(QRegularExpression(QStringLiteral("\\\\\\{[a-zA-Z]+\\\\\\}")), QStringLiteral(".*"));
        patterns.emplace_back(QStringLiteral("^") + pattern + QStringLiteral("$"),
                              QRegularExpression::CaseInsensitiveOption);
    }
    QStringList found;
    const auto note = [&](const QWidget* w, const QString& what, const QString& text) {
        if (text.isEmpty()) return;
        for (const char* outside : {"folder-tab-title", "notice-announcement-text", "rail:"})
            if (w->objectName().startsWith(QLatin1String(outside))) return;
        bool hit = texts.contains(text.toLower());
        for (const auto& p : patterns) hit = hit || p.match(text).hasMatch();
        if (hit)
            found << w->objectName() + u'/' + QString::fromLatin1(w->metaObject()->className()) + u' ' +
                         what + QStringLiteral(": ") + text;
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (auto* box = dynamic_cast<ui::TextBox*>(w)) note(w, QStringLiteral("text"), box->text());
        if (auto* line = qobject_cast<QLineEdit*>(w))
            note(w, QStringLiteral("placeholder"), line->placeholderText());
        if (auto* button = dynamic_cast<ui::ChromeButton*>(w))
            note(w, QStringLiteral("tooltip"), button->tooltipText());
        if (auto* button = dynamic_cast<ui::AppButton*>(w)) note(w, QStringLiteral("label"), button->label());
        if (auto* parts = dynamic_cast<ui::PaintedParts*>(w))
            for (const auto& part : parts->paintedParts())
                note(w, QStringLiteral("part ") + part.key, part.text);
    }
    return found;
}

}  // namespace

// Anna switches the language in Appearance and closes the settings: the main window around them follows at
// once, without being made again: the home sidebar and the friends view in Russian; then, with a server
// open, back in English.
TEST_F(AccountSettingsJourney, TheMainWindowFollowsALanguageSwitchAtOnce) {
    state::ProviderContainer* graph = openSettings(kAnna);
    ASSERT_TRUE(graph);
    const auto data = graph->read(i18n::i18nDataProvider);
    const auto tooltipOf = [this](const QString& key) {
        auto* button = findAs<ui::ChromeButton>(key);
        return button ? button->tooltipText() : QString();
    };
    const auto placeholderOf = [this](const QString& key) {
        auto* line = findAs<QLineEdit>(key);
        return line ? line->placeholderText() : QString();
    };
    const auto switchTo = [&](const QString& to) {
        if (!shown(QStringLiteral("settings-appearance-section"))) {
            if (!shown(QStringLiteral("settings-nav:appearance"))) tap(QStringLiteral("open-settings"));
            tap(QStringLiteral("settings-nav:appearance"));
            ASSERT_TRUE(waitShown(QStringLiteral("settings-appearance-section")));
        }
        pressAt(QStringLiteral("settings-language"));
        const QString option = QStringLiteral("settings-select-option:") + (to == u"ru" ? u'0' : u'1');
        ASSERT_TRUE(waitShown(option));
        tapMenu(option);
        ASSERT_TRUE(spinUntil([&] { return graph->read(i18n::localeControllerProvider) == to; }, kShowWait));
        tap(QStringLiteral("settings-close"));
        ASSERT_TRUE(waitGone(QStringLiteral("settings-appearance-section")));
        settle();
    };
    // The home view behind the settings was made in English.
    QWidget* homeSidebar = find(QStringLiteral("home-sidebar"));
    ASSERT_TRUE(homeSidebar);
    ASSERT_NO_FATAL_FAILURE(switchTo(QStringLiteral("ru")));
    const i18n::Translator ru = graph->read(i18n::translatorProvider);
    EXPECT_EQ(find(QStringLiteral("home-sidebar")), homeSidebar)
        << "the sidebar is relabelled, not made again";
    EXPECT_TRUE(waitText(QStringLiteral("sidebar-title"), ru.t("mobile.chats.title")));
    EXPECT_EQ(placeholderOf(QStringLiteral("sidebar-search-input")), ru.t("home.search"));
    EXPECT_EQ(tooltipOf(QStringLiteral("sidebar-friends")), ru.t("friends"));
    EXPECT_EQ(tooltipOf(QStringLiteral("sidebar-new-dm")), ru.t("dm.new"));
    EXPECT_EQ(textOf(QStringLiteral("friends-header-title")), ru.t("friends"));
    EXPECT_EQ(tooltipOf(QStringLiteral("friends-add")), ru.t("addFriend"));
    EXPECT_EQ(placeholderOf(QStringLiteral("friends-search")), ru.t("friends.search"));
    EXPECT_TRUE(waitText(QStringLiteral("friends-now"), ru.t("friends.voiceNow")));
    EXPECT_TRUE(waitText(QStringLiteral("now-join:236"), ru.t("mobile.now.join")));
    EXPECT_EQ(textsLeftIn(window(), *data, QStringLiteral("en"), QStringLiteral("ru")), QStringList());
    review(QStringLiteral("journey_main_window_ru"));

    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("server-header-invite")));
    EXPECT_EQ(tooltipOf(QStringLiteral("server-header-invite")), ru.t("invitePeople"));
    if (!shown(QStringLiteral("server-member-panel"))) tap(QStringLiteral("chat-members-toggle"));
    ASSERT_TRUE(waitShown(QStringLiteral("server-member-panel")));
    ASSERT_NO_FATAL_FAILURE(switchTo(QStringLiteral("en")));
    const i18n::Translator en = graph->read(i18n::translatorProvider);
    EXPECT_EQ(tooltipOf(QStringLiteral("server-header-title")), en.t("server.menu"));
    EXPECT_EQ(tooltipOf(QStringLiteral("server-header-invite")), en.t("invitePeople"));
    EXPECT_EQ(textsLeftIn(window(), *data, QStringLiteral("ru"), QStringLiteral("en")), QStringList());
    review(QStringLiteral("journey_main_window_en"));
}

TEST_F(AccountSettingsJourney, LenaDeletesHerAccountAndTheSignInScreenNamesTheDay) {
    openSettings(kLena);
    tapAt(QStringLiteral("settings-delete-account-open"));
    ASSERT_TRUE(waitShown(QStringLiteral("account-delete")));
    EXPECT_TRUE(waitText(QStringLiteral("account-delete-body"),
                         QDateTime::currentDateTime().addDays(14).toString(QStringLiteral("dd.MM.yyyy"))));
    typeIn(QStringLiteral("account-delete-password"), QStringLiteral("wrong-password"));
    tap(QStringLiteral("account-delete-confirm"));
    ASSERT_TRUE(waitText(QStringLiteral("account-delete-password"), QStringLiteral("Wrong password")));
    review(QStringLiteral("journey_account_delete_body"));
    typeIn(QStringLiteral("account-delete-password"), QString::fromLatin1(kLena.password), true);
    tap(QStringLiteral("account-delete-confirm"));
    ASSERT_TRUE(waitShown(QStringLiteral("auth-deletion-plaque")));
    const QString day = QDateTime::currentDateTime().addDays(14).toString(QStringLiteral("dd.MM.yyyy"));
    EXPECT_TRUE(waitText(QStringLiteral("auth-deletion-plaque"), day))
        << textOf(QStringLiteral("auth-deletion-plaque")).toStdString();
    review(QStringLiteral("journey_account_deleted_signin"));
}

TEST_F(AccountSettingsJourney, ReviewPicturesAtThreeWidths) {
    state::ProviderContainer* graph = openSettings(kAnna);
    ASSERT_TRUE(graph);
    for (const int width : {1000, 700, 500}) {
        window()->resize(width + 250, 900);
        tap(QStringLiteral("settings-nav:account"));
        ASSERT_TRUE(waitShown(QStringLiteral("account-identity")));
        review(QStringLiteral("settings_account_%1").arg(width));
        tap(QStringLiteral("settings-nav:appearance"));
        ASSERT_TRUE(waitShown(QStringLiteral("scheme-card-graphite")));
        review(QStringLiteral("settings_appearance_%1").arg(width));
    }
    // A custom scheme that fails every readability check shows all six warnings.
    theme::CustomSchemeSpec poor;
    poor.textArgb = 0xFF101112;
    poor.accentArgb = 0xFF24262A;
    poor.dangerArgb = 0xFF24262A;
    graph->read(preferences::settingsControllerProvider.notifier()).commitCustomScheme(poor);
    window()->resize(1250, 1000);
    for (const char* issue :
         {"lightMismatch", "textOnGround", "mutedOnGround", "ownBubble", "accentIsDanger", "accentOnGround"})
        EXPECT_TRUE(spinUntil(
            [&] { return find(QStringLiteral("scheme-readability-") + QLatin1String(issue)); }, kShowWait))
            << issue;
    scrollTo(QStringLiteral("scheme-readability-accentOnGround"));
    review(QStringLiteral("settings_appearance_six_warnings"));
    graph->read(preferences::settingsControllerProvider.notifier()).setSchemeId(QStringLiteral("graphite"));
}

TEST_F(AccountSettingsJourney, OnThePhoneAnnaPicksASchemeFromTheSchemePage) {
    window()->resize(1400, 900);
    signIn(kAnna);
    state::ProviderContainer* graph = ui::envOf(window()).container();
    ASSERT_TRUE(graph);
    const auto schemeId = [graph] { return graph->read(preferences::settingsControllerProvider).schemeId; };
    auto* phone = new QWidget(window());
    platform::setShellModeScope(phone, platform::ShellMode::mobile);
    phone->setGeometry(0, 0, 420, window()->height());
    auto* section = new settings::AppearanceSection(phone);
    section->setGeometry(0, 0, 420, window()->height());
    phone->show();
    phone->raise();
    ASSERT_TRUE(waitShown(QStringLiteral("appearance-scheme-row")));
    tap(QStringLiteral("appearance-scheme-row"));
    ASSERT_TRUE(waitShown(QStringLiteral("scheme-grid")));
    EXPECT_TRUE(shown(QStringLiteral("scheme-preview-own")));
    tap(QStringLiteral("scheme-cell-fog"));
    EXPECT_TRUE(spinUntil([&] { return schemeId() == u"fog"; }, kShowWait));
    QTest::qWait(500);
    review(QStringLiteral("journey_phone_scheme_screen"));
    tap(QStringLiteral("scheme-cell-custom"));
    EXPECT_TRUE(spinUntil([&] { return schemeId() == u"custom"; }, kShowWait));
    ASSERT_TRUE(waitShown(QStringLiteral("custom-scheme-editor")));
    tap(QStringLiteral("custom-scheme-page-back"));
    ASSERT_TRUE(waitGone(QStringLiteral("custom-scheme-page")));
    tap(QStringLiteral("scheme-screen-back"));
    ASSERT_TRUE(waitGone(QStringLiteral("scheme-grid")));
    delete phone;
}

// On the phone Lena's deletion asks in a bottom sheet; the backend refuses a wrong password, the error shows
// in the sheet, and Cancel leaves her signed in.
TEST_F(AccountSettingsJourney, OnThePhoneLenaMeetsTheDeletionSheetAndCancels) {
    window()->resize(1400, 900);
    signIn(kLena);
    auto* phone = new QWidget(window());
    platform::setShellModeScope(phone, platform::ShellMode::mobile);
    phone->setGeometry(0, 0, 420, window()->height());
    auto* area = new QScrollArea(phone);
    area->setWidgetResizable(true);
    area->setGeometry(phone->rect());
    area->setWidget(new settings::AccountSection);
    phone->show();
    phone->raise();
    scrollTo(QStringLiteral("settings-delete-account-open"));
    tap(QStringLiteral("settings-delete-account-open"));
    ASSERT_TRUE(waitShown(QStringLiteral("account-delete")));
    ui::Layer* top = ui::envOf(window()).layers().top();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name(), QStringLiteral("account-delete-sheet"));
    typeIn(QStringLiteral("account-delete-password"), QStringLiteral("wrong-password"));
    tap(QStringLiteral("account-delete-confirm"));
    ASSERT_TRUE(waitText(QStringLiteral("account-delete-password"), QStringLiteral("Wrong password")));
    review(QStringLiteral("journey_phone_account_delete_sheet"));
    tap(QStringLiteral("account-delete-cancel"));
    ASSERT_TRUE(waitGone(QStringLiteral("account-delete")));
    QTest::qWait(300);
    EXPECT_TRUE(ui::envOf(window()).container()->read(accounts::authControllerProvider).user.has_value());
    delete phone;
}
