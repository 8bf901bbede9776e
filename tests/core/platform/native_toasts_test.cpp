// The toast table against a notification service of our own on the test's session bus: replacing, a
// dismiss before Notify answers, a click, a toast that timed out, markup, and the size of the table.
#include "core/platform/native_toasts.h"

#include <gtest/gtest.h>

#include "fake_notifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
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
