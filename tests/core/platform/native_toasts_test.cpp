// The toast table against a notification service of our own on the test's session bus: replacing, a
// dismiss before Notify answers, a click, a toast that timed out, markup, and the size of the table.
#include "core/platform/native_toasts.h"

#include <gtest/gtest.h>

#include "fake_notifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace talemo::platform {
namespace {

bool spinUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

using test::FakeNotifications;

FakeNotifications& service() {
    return FakeNotifications::instance();
}

class NativeToastsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
        service();
        toasts = &NativeToasts::instance();
        // What the last test left in flight lands first.
        spinUntil([] { return false; }, 50);
        fake().shown.clear();
        fake().closed.clear();
        fake().holdAnswers = false;
    }
    // What the test sent lands before the next test and before the process ends: the toasts' calls, the
    // service's answers and the calls those answers send on. A call still undelivered when the application
    // ends is destroyed while the bus thread delivers the next one, and the two threads then wait for each
    // other (the process hangs at its exit).
    void TearDown() override {
        if (!QDBusConnection::sessionBus().isConnected()) return;
        fake().holdAnswers = false;
        fake().release();
        for (int round = 0; round < 50; ++round) {
            const std::size_t shown = fake().shown.size(), closed = fake().closed.size();
            ASSERT_TRUE(roundTrip()) << "the notification service did not answer";
            if (fake().shown.size() == shown && fake().closed.size() == closed) return;
        }
        ADD_FAILURE() << "the toasts kept calling the notification service";
    }
    // A call to the service over the toasts' own connection, answered after every call sent before it (the
    // bus keeps the order of one connection's messages, the service answers them in turn, and the answers
    // reach this thread in that order).
    static bool roundTrip() {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities"));
        QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(ask));
        bool answered = false;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&answered] { answered = true; });
        return spinUntil([&] { return answered; });
    }
    FakeNotifications& fake() { return service(); }
    NativeToast toast(const QString& id, const QString& body = QStringLiteral("hello")) {
        NativeToast t;
        t.id = id;
        t.group = QStringLiteral("me");
        t.title = QStringLiteral("Boris");
        t.body = body;
        t.actionLabel = QStringLiteral("Open");
        return t;
    }
    NativeToasts* toasts = nullptr;
};

TEST_F(NativeToastsTest, ShowingAgainUnderAnIdReplacesTheToastOnScreen) {
    toasts->show(toast(QStringLiteral("r1")));
    ASSERT_TRUE(spinUntil([&] { return fake().shown.size() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return toasts->serviceIdOf(QStringLiteral("r1")) != 0; }));
    toasts->show(toast(QStringLiteral("r1"), QStringLiteral("again")));
    ASSERT_TRUE(spinUntil([&] { return fake().shown.size() == 2; }));
    EXPECT_EQ(fake().shown[1].replaces, fake().shown[0].id);
    EXPECT_EQ(fake().shown[1].actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open")}));
    EXPECT_EQ(fake().shown[1].hints.value(QStringLiteral("category")).toString(),
              QStringLiteral("im.received"));
    EXPECT_TRUE(fake().shown[1].hints.value(QStringLiteral("suppress-sound")).toBool());
    toasts->dismiss(QStringLiteral("r1"));
}

TEST_F(NativeToastsTest, ADismissBeforeNotifyAnswersStillClosesTheToast) {
    fake().holdAnswers = true;
    toasts->show(toast(QStringLiteral("d1")));
    ASSERT_TRUE(spinUntil([&] { return fake().held.size() == 1; }));
    toasts->dismiss(QStringLiteral("d1"));
    EXPECT_FALSE(toasts->remembers(QStringLiteral("d1")));
    const quint32 id = fake().held[0].second;
    fake().release();
    ASSERT_TRUE(spinUntil([&] { return !fake().closed.empty(); }));
    EXPECT_NE(std::find(fake().closed.begin(), fake().closed.end(), id), fake().closed.end());
}

TEST_F(NativeToastsTest, AClickRunsTheActionOnceAndForgetsTheToast) {
    int clicks = 0;
    NativeToast t = toast(QStringLiteral("c1"));
    t.onClick = [&] { ++clicks; };
    toasts->show(std::move(t));
    ASSERT_TRUE(spinUntil([&] { return fake().shown.size() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return toasts->serviceIdOf(QStringLiteral("c1")) != 0; }));
    const quint32 id = fake().shown[0].id;
    fake().emitSignal("ActionInvoked", {id, QStringLiteral("default")});
    ASSERT_TRUE(spinUntil([&] { return clicks == 1; }));
    EXPECT_FALSE(toasts->remembers(QStringLiteral("c1")));
    fake().emitSignal("ActionInvoked", {id, QStringLiteral("default")});
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(clicks, 1);
}

// The service's activation tokens are kept only for this process's toasts, and given up with the click.
TEST_F(NativeToastsTest, OnlyTheTokensOfOwnToastsAreKept) {
    toasts->show(toast(QStringLiteral("a1")));
    ASSERT_TRUE(spinUntil([&] { return toasts->serviceIdOf(QStringLiteral("a1")) != 0; }));
    const quint32 id = toasts->serviceIdOf(QStringLiteral("a1"));
    const std::size_t before = toasts->heldTokenCount();
    fake().emitSignal("ActivationToken", {id + 1000, QStringLiteral("another-programs-token")});
    fake().emitSignal("ActivationToken", {id, QStringLiteral("own-token")});
    ASSERT_TRUE(spinUntil([&] { return toasts->heldTokenCount() == before + 1; }));
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(toasts->heldTokenCount(), before + 1) << "another program's token is not kept";
    fake().emitSignal("ActionInvoked", {id, QStringLiteral("default")});
    ASSERT_TRUE(spinUntil([&] { return toasts->heldTokenCount() == before; }));
}

TEST_F(NativeToastsTest, AToastThatTimedOutIsClosedWhenItsNotificationIsReadLater) {
    toasts->show(toast(QStringLiteral("t1")));
    ASSERT_TRUE(spinUntil([&] { return fake().shown.size() == 1; }));
    const quint32 id = fake().shown[0].id;
    spinUntil([] { return false; }, 100);
    fake().emitSignal("NotificationClosed", {id, quint32(1)});
    spinUntil([] { return false; }, 200);
    EXPECT_TRUE(toasts->remembers(QStringLiteral("t1")));
    toasts->dismiss(QStringLiteral("t1"));
    ASSERT_TRUE(spinUntil([&] { return !fake().closed.empty(); }));
    EXPECT_EQ(fake().closed.back(), id);
    // Closed by the user: forgotten at once.
    toasts->show(toast(QStringLiteral("t2")));
    ASSERT_TRUE(spinUntil([&] { return fake().shown.size() == 2; }));
    spinUntil([] { return false; }, 100);
    fake().emitSignal("NotificationClosed", {fake().shown[1].id, quint32(2)});
    ASSERT_TRUE(spinUntil([&] { return !toasts->remembers(QStringLiteral("t2")); }));
}

// Other people's names and messages reach the service cut: the summary at 200 user-perceived characters,
// the body at 1,000, never inside one (an accented letter of two code points, a family of three joined into
// one).
TEST_F(NativeToastsTest, LongTextsReachTheServiceCutAtWholeCharacters) {
    const QString accented = QStringLiteral("e\u0301");
    const QString family =
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    NativeToast t = toast(QStringLiteral("long1"), QStringLiteral("a") + family.repeated(1200));
    t.title = accented.repeated(250);
    ASSERT_TRUE(spinUntil([&] { return !toasts->capabilities().isEmpty(); }));
    toasts->show(t);
    ASSERT_TRUE(spinUntil([&] { return fake().shown.size() == 1; }));
    EXPECT_EQ(fake().shown[0].summary, accented.repeated(200));
    EXPECT_EQ(fake().shown[0].body, QStringLiteral("a") + family.repeated(999));
    toasts->dismiss(QStringLiteral("long1"));

    // A subtitle leads the body and counts in it; markup is escaped after the cut, so no escape is halved.
    NativeToast marked = toast(QStringLiteral("long2"), QStringLiteral("<").repeated(1500));
    marked.subtitle = QStringLiteral("#general");
    const auto [summary, body] = NativeToasts::serviceTexts(marked, true);
    EXPECT_EQ(summary, QStringLiteral("Boris"));
    EXPECT_EQ(body, QStringLiteral("#general\n") + QStringLiteral("&lt;").repeated(1000 - 9));
    // Short texts are untouched.
    EXPECT_EQ(NativeToasts::serviceTexts(toast(QStringLiteral("s"), family), false).second, family);
}

TEST_F(NativeToastsTest, TextsAreEscapedOnlyForAServiceThatReadsMarkup) {
    const NativeToast t = toast(QStringLiteral("m1"), QStringLiteral("<b>x</b> & y"));
    EXPECT_EQ(NativeToasts::serviceTexts(t, false).second, QStringLiteral("<b>x</b> & y"));
    EXPECT_EQ(NativeToasts::serviceTexts(t, true).second, QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y"));
    ASSERT_TRUE(spinUntil([&] { return !toasts->capabilities().isEmpty(); }));
    toasts->show(t);
    ASSERT_TRUE(spinUntil([&] { return fake().shown.size() == 1; }));
    EXPECT_EQ(fake().shown[0].body, QStringLiteral("<b>x</b> & y"));
    toasts->dismiss(QStringLiteral("m1"));
}

TEST_F(NativeToastsTest, TheTableKeepsTheNewestToasts) {
    for (std::size_t i = 0; i < NativeToasts::kMaxRemembered + 5; ++i)
        toasts->show(toast(QStringLiteral("cap-%1").arg(i)));
    EXPECT_LE(toasts->rememberedCount(), NativeToasts::kMaxRemembered);
    EXPECT_FALSE(toasts->remembers(QStringLiteral("cap-0")));
    EXPECT_TRUE(toasts->remembers(QStringLiteral("cap-%1").arg(NativeToasts::kMaxRemembered + 4)));
    toasts->dismissGroup(QStringLiteral("me"));
    EXPECT_EQ(toasts->rememberedCount(), 0u);
}

}  // namespace
}  // namespace talemo::platform
