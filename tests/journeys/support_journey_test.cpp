// The user journeys of support, pokes and the platform notice over the real start-up: Anna opens a ticket in
// the settings' support section; the staff's reply raises a toast on the journey's notification service and
// its click opens the section with the ticket marked, where she replies. Boris's poke shows the card, whose
// tap opens their chat; it plays the poke sound and shakes the window's content, which stays still under
// reduced motion. A forced minimum version covers the shell with the store text; sign-out still works; over
// the open settings it closes them, and a staff reply's toast clicked under it opens nothing. A
// reconnect configuration the server pushed is kept over a restart: the curtain shows its phrase.
#include <gtest/gtest.h>
#include <optional>

#include <QAbstractScrollArea>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "fake_notifications.h"
#include "features/shell/chrome/fading_text.h"
#include "journey_fixture.h"
#include "log_capture.h"
#include "review_support.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/motion.h"
#include "virtual_microphone.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class SupportJourney : public JourneyTest {
protected:
    FakeNotifications& service() { return FakeNotifications::instance(); }
    // Presses the field of a kit input group and types into it, key by key.
    void typeInto(const QString& key, const QString& text) {
        ASSERT_TRUE(waitShown(key));
        auto* group = findAs<ui::InputGroup>(key);
        ASSERT_TRUE(group) << key.toStdString() << " is not an input group";
        QWidget* field = group->field();
        QWidget* target = field;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(field)) target = area->viewport();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        QTest::keyClicks(field, text);
        settle();
    }
    // The backend's staff answer ticket `id`: the toast of the answer, none when none showed. The backend
    // raises a login alert for each sign-in, whose toast may come at any moment; that one is passed over.
    std::optional<FakeNotifications::Shown> staffReplies(const QString& id, const char* text) {
        const std::size_t before = service().shown.size();
        backend().control(QStringLiteral("/support/staff-reply"),
                          {{"ticketId", id.toStdString()}, {"text", text}});
        std::optional<FakeNotifications::Shown> answer;
        spinUntil(
            [&] {
                settle();
                const auto& shown = service().shown;
                for (std::size_t i = before; i < shown.size(); ++i)
                    if (!shown[i].body.startsWith(QStringLiteral("Signed in: "))) answer = shown[i];
                return answer.has_value();
            },
            kShowWait);
        return answer;
    }
    // The sound server's playing streams.
    // Where the window's shaken content sits now (its rest is the top left corner).
    QPoint contentAt() const {
        auto* layer = window()->findChild<QWidget*>(QStringLiteral("shakeLayer"));
        if (!layer) return QPoint(-1000, -1000);
        const auto children = layer->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        return children.isEmpty() ? QPoint(-1000, -1000) : children.front()->pos();
    }
    // Where the title bar's drag area sits in the window.
    QPoint titleBarAt() const {
        auto* bar = window()->findChild<QWidget*>(QStringLiteral("titlebar:drag"));
        return bar ? bar->mapTo(window(), QPoint(0, 0)) : QPoint(-1000, -1000);
    }
};

}  // namespace

TEST_F(SupportJourney, ATicketIsOpenedTheStaffReplyToastsAndItsClickBringsItBack) {
    service();
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    tap(QStringLiteral("open-settings"));
    ASSERT_TRUE(waitShown(QStringLiteral("settings-nav:support")));
    tap(QStringLiteral("settings-nav:support"));
    ASSERT_TRUE(waitShown(QStringLiteral("support-view")));
    ASSERT_TRUE(waitShown(QStringLiteral("support-new")));
    tap(QStringLiteral("support-new"));
    ASSERT_TRUE(waitShown(QStringLiteral("support-subject")));
    typeInto(QStringLiteral("support-subject"), QStringLiteral("Echo in calls"));
    typeInto(QStringLiteral("support-body"), QStringLiteral("I hear myself in every call."));
    tap(QStringLiteral("support-create"));
    ASSERT_TRUE(waitShown(QStringLiteral("support-thread")));
    ASSERT_TRUE(waitText(QStringLiteral("support-thread-title"), QStringLiteral("Echo in calls")));
    // The backend's staff answer her new ticket.
    const auto tickets = backend().query(QStringLiteral("/support/tickets"));
    QString id;
    for (const auto& t : tickets)
        if (t.at("subject") == "Echo in calls") id = QString::fromStdString(t.at("id").get<std::string>());
    ASSERT_FALSE(id.isEmpty());
    tap(QStringLiteral("support-back"));
    tap(QStringLiteral("settings-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("settings-screen")));
    const auto toast = staffReplies(id, "Please try headphones.");
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->body, QStringLiteral("Echo in calls"));
    service().emitSignal("ActionInvoked", {toast->id, QStringLiteral("default")});
    ASSERT_TRUE(waitShown(QStringLiteral("support-view")));
    ASSERT_TRUE(waitShown(QStringLiteral("support-unread-") + id));
    // The settings' support entry carries the unseen answers too.
    EXPECT_TRUE(waitShown(QStringLiteral("settings-nav-count")));
    tap(QStringLiteral("support-ticket-") + id);
    ASSERT_TRUE(waitShown(QStringLiteral("support-reply")));
    typeInto(QStringLiteral("support-reply"), QStringLiteral("Headphones help, thank you!"));
    tap(QStringLiteral("support-send"));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            for (const auto& t : backend().query(QStringLiteral("/support/tickets")))
                if (QString::fromStdString(t.at("id").get<std::string>()) == id)
                    return t.at("thread").size() == 3;
            return false;
        },
        kShowWait));
}

TEST_F(SupportJourney, BorisPokesTheCardNamesHimAndItsTapOpensTheirChat) {
    // A sound server of the journey's own, and the app started again on it with its sounds on.
    if (!pulseAvailable()) GTEST_SKIP() << "pulseaudio is not installed";
    QTemporaryDir pulse;
    VirtualMicrophone sound(pulse.path());
    ASSERT_TRUE(sound.start());
    qputenv("TALEMO_DISABLE_SOUND", "0");
    const auto restoreSound = qScopeGuard([] {
        qputenv("TALEMO_DISABLE_SOUND", "1");
        qunsetenv("PULSE_SERVER");
    });
    quitApp();
    startApp();
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    // The notice fetched after the handshake shows: the gateway is there to carry the poke.
    ASSERT_TRUE(waitShown(QStringLiteral("notice-announcement")));
    ASSERT_EQ(contentAt(), QPoint(0, 0));
    // The player's own line names each sound it plays (at the fine level).
    const logging::Level level = logging::AppLogger::rootLevel();
    logging::AppLogger::setRootLevel(logging::Level::fine);
    const auto restoreLevel = qScopeGuard([level] { logging::AppLogger::setRootLevel(level); });
    LogCapture logs;
    const QPoint barRest = titleBarAt();
    ASSERT_NE(barRest, QPoint(-1000, -1000));
    backend().control(QStringLiteral("/friends/poke"), {{"from", kBoris.userId}, {"to", kAnna.userId}});
    bool moved = false;
    bool barMoved = false;
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            moved = moved || (contentAt() != QPoint(0, 0) && contentAt() != QPoint(-1000, -1000));
            // The title bar shakes with the rest of the window.
            barMoved = barMoved || (moved && titleBarAt() == barRest + contentAt());
            return moved && barMoved && logs.contains(QStringLiteral("sound.play AppSoundEvent.poke"));
        },
        kShowWait))
        << "moved " << moved << ", title bar " << barMoved << ", sound "
        << logs.contains(QStringLiteral("sound.play AppSoundEvent.poke"));
    EXPECT_FALSE(logs.contains(QStringLiteral("sound.play.failed")));
    EXPECT_FALSE(logs.contains(QStringLiteral("sound.beep.error")));
    ASSERT_TRUE(waitShown(QStringLiteral("poke-card")));
    EXPECT_TRUE(waitText(QStringLiteral("poke-card-text"), QStringLiteral("poked you")));
    // The shake (650 ms) ends where it began.
    spinUntil([] { return false; }, std::chrono::milliseconds(900));
    EXPECT_EQ(contentAt(), QPoint(0, 0));
    EXPECT_EQ(titleBarAt(), barRest);
    tap(QStringLiteral("poke-card"));
    ASSERT_TRUE(waitShown(QStringLiteral("dm-chat:dm-anna-boris")));
    EXPECT_FALSE(shown(QStringLiteral("poke-card")));

    // Under reduced motion a poke brings its card and no shake.
    ui::setReducedMotion(true);
    backend().control(QStringLiteral("/friends/poke"), {{"from", kBoris.userId}, {"to", kAnna.userId}});
    ASSERT_TRUE(waitShown(QStringLiteral("poke-card")));
    bool still = true;
    spinUntil(
        [&] {
            still = still && contentAt() == QPoint(0, 0);
            return false;
        },
        std::chrono::milliseconds(900));
    ui::setReducedMotion(false);
    EXPECT_TRUE(still) << "the content shook under reduced motion";
}

// The seeded announcement's strip has a place of its own above the friends page: its tabs and "Add friend"
// lie below it and take the mouse. Closed, it stays closed when the program starts again.
TEST_F(SupportJourney, TheNoticeStripCoversNoControlAndStaysClosedAfterARestart) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    ASSERT_TRUE(waitShown(QStringLiteral("notice-announcement")));
    ASSERT_TRUE(waitShown(QStringLiteral("friends-add")));
    QWidget* strip = find(QStringLiteral("notice-announcement"));
    ASSERT_TRUE(strip);
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            const int stripBottom = strip->mapTo(window(), QPoint(0, strip->height())).y();
            for (const char* key : {"friends-add", "friends-tab:all", "friends-tab:pending"}) {
                QWidget* control = find(QString::fromLatin1(key));
                if (!control || control->mapTo(window(), QPoint()).y() < stripBottom) return false;
            }
            return true;
        },
        kShowWait))
        << "the strip lies over the friends page's controls";
    for (const char* key : {"friends-add", "friends-tab:all", "friends-tab:pending"}) {
        QWidget* control = find(QString::fromLatin1(key));
        ASSERT_TRUE(control) << key;
        QWidget* hit = window()->childAt(control->mapTo(window(), control->rect().center()));
        EXPECT_TRUE(hit == control || control->isAncestorOf(hit)) << key;
    }
    if (const QString dir = openReviewDir(); !dir.isEmpty()) {
        EXPECT_TRUE(writeReviewPicture(window()->grab(), dir, QStringLiteral("notice-strip-over-friends")));
    }
    const int addTop = find(QStringLiteral("friends-add"))->mapTo(window(), QPoint()).y();
    tap(QStringLiteral("notice-announcement-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("notice-announcement")));
    // The pressed close button goes with the strip: the focus passes on without a keyboard focus mark.
    settle();
    for (QWidget* ring : window()->window()->findChildren<QWidget*>(QStringLiteral("chrome-focus-ring")))
        EXPECT_FALSE(ring->isVisible())
            << "a focus mark on "
            << (ring->parentWidget() ? ring->parentWidget()->objectName() : QString()).toStdString();
    // Its place goes with it: the friends page moves back up.
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            QWidget* add = find(QStringLiteral("friends-add"));
            return add && add->mapTo(window(), QPoint()).y() < addTop;
        },
        kShowWait));
    quitApp();
    startApp();
    if (!spinUntil([&] { return shown(QStringLiteral("home-sidebar")); }, std::chrono::seconds(3)))
        signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    // The notice is fetched again after the handshake; the closed one does not come back.
    EXPECT_FALSE(
        spinUntil([&] { return shown(QStringLiteral("notice-announcement")); }, std::chrono::seconds(2)));
}

// Reached with Tab and closed with Space, the strip hands the focus on with its keyboard focus mark: the
// keyboard user sees where the focus went.
TEST_F(SupportJourney, TheNoticeStripClosedFromTheKeyboardPassesTheFocusMarkOn) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    ASSERT_TRUE(waitShown(QStringLiteral("notice-announcement-close")));
    settle();
    auto* close = findAs<ui::ChromeButton>(QStringLiteral("notice-announcement-close"));
    ASSERT_TRUE(close);
    for (int i = 0; i < 120 && QApplication::focusWidget() != close; ++i) {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : window(), Qt::Key_Tab);
        settle();
    }
    ASSERT_EQ(QApplication::focusWidget(), close) << "Tab never reached the strip's close button";
    ASSERT_TRUE(close->state().focused);
    QTest::keyClick(close, Qt::Key_Space);
    ASSERT_TRUE(waitGone(QStringLiteral("notice-announcement")));
    settle();
    QStringList marked;
    for (QWidget* ring : window()->window()->findChildren<QWidget*>(QStringLiteral("chrome-focus-ring")))
        if (ring->isVisible())
            marked << (ring->parentWidget() ? ring->parentWidget()->objectName() : QString());
    EXPECT_EQ(marked.size(), 1) << marked.join(QStringLiteral(", ")).toStdString();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_TRUE(focused->isVisible()) << focused->objectName().toStdString();
}

TEST_F(SupportJourney, AForcedMinimumVersionCoversTheShellAndSignOutStillWorks) {
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    // The seeded announcement shows as a strip.
    ASSERT_TRUE(waitShown(QStringLiteral("notice-announcement")));
    backend().control(QStringLiteral("/notice"), {{"minVersion", {{"linux", "99.0.0"}, {"force", true}}}});
    ASSERT_TRUE(waitShown(QStringLiteral("notice-force")));
    EXPECT_TRUE(shown(QStringLiteral("notice-force-store")));
    EXPECT_FALSE(shown(QStringLiteral("notice-announcement")));
    // A poke under the cover shakes the content and the cover with it, once: the cover stays on the content
    // and is back at its place at the end.
    auto* cover = window()->findChild<QWidget*>(QStringLiteral("notice-force"));
    ASSERT_NE(cover, nullptr);
    const QPoint coverRest = cover->pos();
    ASSERT_EQ(contentAt(), QPoint(0, 0));
    backend().control(QStringLiteral("/friends/poke"), {{"from", kBoris.userId}, {"to", kAnna.userId}});
    bool followed = true;
    const auto shaken = [&] {
        settle();
        const QPoint at = contentAt();
        if (at == QPoint(0, 0) || at == QPoint(-1000, -1000)) return false;
        followed = followed && cover->pos() == coverRest + at;
        return true;
    };
    EXPECT_TRUE(spinUntil(shaken, kShowWait));
    spinUntil([&] { return shaken() && false; }, std::chrono::milliseconds(900));
    EXPECT_TRUE(followed) << "the cover left the shaken content";
    EXPECT_EQ(contentAt(), QPoint(0, 0));
    EXPECT_EQ(cover->pos(), coverRest);
    tap(QStringLiteral("notice-force-signout"));
    ASSERT_TRUE(waitShown(QStringLiteral("auth-screen")));
    backend().control(QStringLiteral("/notice"), nlohmann::ordered_json::object());
}

TEST_F(SupportJourney, ACoverOverTheOpenSettingsLiesAboveThemAndAStaffReplyDoesNotOpenThemAgain) {
    service();
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    tap(QStringLiteral("open-settings"));
    ASSERT_TRUE(waitShown(QStringLiteral("settings-nav:support")));
    backend().control(QStringLiteral("/notice"), {{"minVersion", {{"linux", "99.0.0"}, {"force", true}}}});
    auto cleared =
        qScopeGuard([&] { backend().control(QStringLiteral("/notice"), nlohmann::ordered_json::object()); });
    ASSERT_TRUE(waitShown(QStringLiteral("notice-force")));
    EXPECT_TRUE(waitGone(QStringLiteral("settings-screen")));
    // A staff reply's toast, clicked under the cover, opens nothing over or under it.
    QString id;
    for (const auto& t : backend().query(QStringLiteral("/support/tickets")))
        if (t.at("subject") == "The voice drops after a minute")
            id = QString::fromStdString(t.at("id").get<std::string>());
    ASSERT_FALSE(id.isEmpty());
    // Whether clicking the toast of a staff reply with `words` opens the settings.
    auto toastOpensSettings = [&](const char* words) {
        const auto toast = staffReplies(id, words);
        if (!toast) return true;
        service().emitSignal("ActionInvoked", {toast->id, QStringLiteral("default")});
        return spinUntil(
            [&] {
                settle();
                return shown(QStringLiteral("settings-screen"));
            },
            std::chrono::milliseconds(800));
    };
    EXPECT_FALSE(toastOpensSettings("Any news?"));
    // Nor from the logs view the cover leads to, where the cover itself is out of sight.
    tap(QStringLiteral("notice-force-logs"));
    ASSERT_TRUE(waitShown(QStringLiteral("logs-screen")));
    ASSERT_FALSE(shown(QStringLiteral("notice-force")));
    EXPECT_FALSE(toastOpensSettings("Still there?"));
    tap(QStringLiteral("logs-close"));
    // The cover still answers: signing out works.
    ASSERT_TRUE(waitShown(QStringLiteral("notice-force")));
    tap(QStringLiteral("notice-force-signout"));
    EXPECT_TRUE(waitShown(QStringLiteral("auth-screen")));
}

TEST_F(SupportJourney, APushedReconnectConfigurationOutlivesARestartAndTheCurtainShowsItsPhrase) {
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    backend().control(QStringLiteral("/notice"), {{"reconnect",
                                                   {{"phrases", {{"en", {"Holding your place in line"}}}},
                                                    {"hint", {{"en", "Nothing you wrote is lost."}}},
                                                    {"delaySeconds", 1},
                                                    {"phraseSeconds", 30}}}});
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return platform::Preferences::instance()
                .text(QStringLiteral("reconnect.curtain.v1"))
                .value_or(QString())
                .contains(QStringLiteral("Holding your place"));
        },
        kShowWait))
        << "the configuration was not stored";
    // The server stops sending it: what the next start shows comes from what was stored.
    backend().control(QStringLiteral("/notice"), nlohmann::ordered_json::object());
    quitApp();
    startApp();
    ASSERT_TRUE(spinUntil(
        [&] { return shown(QStringLiteral("home-sidebar")) || shown(QStringLiteral("auth-screen")); },
        kShowWait));
    if (shown(QStringLiteral("auth-screen"))) signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    backend().kill();
    ASSERT_TRUE(waitShown(QStringLiteral("reconnect-curtain")));
    EXPECT_TRUE(spinUntil(
        [&] {
            auto* phrase = findAs<shell::FadingText>(QStringLiteral("reconnect-phrase"));
            return phrase && phrase->isVisible() &&
                   phrase->text() == QStringLiteral("Holding your place in line");
        },
        kShowWait));
    EXPECT_TRUE(waitText(QStringLiteral("reconnect-hint"), QStringLiteral("Nothing you wrote is lost.")));
}
