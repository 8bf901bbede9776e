// Sharing the screen as a user does it on a real X server: in Hangout the controls' Screen opens the picker
// with the X screens and windows, Go live publishes the chosen screen (the stop control shows and the
// server hears the stream start), and the stop control ends it (the server hears the stop). Runs under
// xvfb-run on Qt's xcb platform (the entry journeys.ScreenShareOnScreenX11); elsewhere it is skipped.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "journey_fixture.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class ScreenShareOnScreen : public JourneyTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a real X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
        JourneyTest::SetUp();
    }
    // The operations of `event` the backend received with the channel Hangout.
    int receivedInHangout(const char* event) {
        int n = 0;
        for (const auto& r : backend().query(QStringLiteral("/received?event=") + QLatin1String(event)))
            if (r.at("payload").value("channelId", "") == "236") ++n;
        return n;
    }
};

}  // namespace

TEST_F(ScreenShareOnScreen, TheScreenGoesLiveFromThePickerAndTheStopEndsIt) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_NO_FATAL_FAILURE(joinHangout());

    tap(QStringLiteral("call-controls-screen-pill"));
    ASSERT_TRUE(waitShown(QStringLiteral("screen-share-picker")));
    tap(QStringLiteral("screen-share-tab:screen"));
    ASSERT_TRUE(waitShown(QStringLiteral("screen-share-source:screen:0"))) << "the X screen is not offered";
    tap(QStringLiteral("screen-share-source:screen:0"));
    tap(QStringLiteral("screen-share-go-live"));
    EXPECT_TRUE(waitGone(QStringLiteral("screen-share-picker")));
    ASSERT_TRUE(waitShown(QStringLiteral("call-controls-stop-share"), std::chrono::seconds(30)))
        << "the share did not go live";
    EXPECT_TRUE(spinUntil([&] { return receivedInHangout("voice:stream:start") == 1; }));

    tap(QStringLiteral("call-controls-stop-share"));
    EXPECT_TRUE(waitGone(QStringLiteral("call-controls-stop-share"), std::chrono::seconds(20)));
    EXPECT_TRUE(spinUntil([&] { return receivedInHangout("voice:stream:stop") == 1; }));
    tap(QStringLiteral("call-controls-disconnect"));
    EXPECT_TRUE(waitGone(QStringLiteral("call-controls-mute"), std::chrono::seconds(20)));
}
