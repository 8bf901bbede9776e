// The own screen share and camera managers on a fake media client: overlapping starts apply the newest
// wish only, a stop during a start releases everything that start acquired, connection retries, the
// shared window's watch and the reconfigure rules.

#include <gtest/gtest.h>

#include <QTimer>

#include "fake_own_media.h"
#include "features/voice/transport/video_frame_source.h"
#include "features/voice/video/camera_manager.h"
#include "features/voice/video/screen_share_manager.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

namespace talemo::voice {
namespace {

using namespace fakes;

// Records the gateway traffic of the managers' callbacks.
struct Gateway {
    QStringList sent;
    bool refuseToken = false;
    bool refuseStart = false;
    ScreenShareManager::FetchToken token() {
        return [this](QString channel) -> QCoro::Task<contracts::VoiceStreamPublisherToken> {
            sent << QStringLiteral("token ") + channel;
            if (refuseToken) throw std::runtime_error("no token");
            co_return contracts::VoiceStreamPublisherToken{.token = QStringLiteral("t"),
                                                           .url = QStringLiteral("ws://x"),
                                                           .roomName = QStringLiteral("voice-") + channel,
                                                           .identity = QStringLiteral("42#screen")};
        };
    }
    ScreenShareManager::StartSignal start() {
        return [this](QString channel, std::optional<QString> type, std::optional<QString> title,
                      bool resume) -> QCoro::Task<contracts::VoiceStreamState> {
            sent << QStringLiteral("start %1 %2 %3%4")
                        .arg(channel, type.value_or("-"), title.value_or("-"), resume ? " resume" : "");
            if (refuseStart) throw std::runtime_error("stream refused");
            co_return contracts::VoiceStreamState{.streamId = QStringLiteral("s1"),
                                                  .startedAt = QStringLiteral("now")};
        };
    }
    ScreenShareManager::StopSignal stop() {
        return [this](QString channel) -> QCoro::Task<> {
            sent << QStringLiteral("stop ") + channel;
            co_return;
        };
    }
    CameraManager::VideoSignal video() {
        return [this](QString channel, bool on) -> QCoro::Task<> {
            sent << QStringLiteral("video %1 %2").arg(channel, on ? "on" : "off");
            co_return;
        };
    }
};

ScreenShareSource windowSource(const QString& id, const QString& title) {
    return ScreenShareSource{.id = id,
                             .type = QStringLiteral("window"),
                             .title = title,
                             .quality = buildScreenShareQuality(ScreenSharePreset::p720, 30)};
}

// Counts what the share takes from the capture gate and gives back; it can refuse.
struct CountingGate : ScreenShareCaptureGate {
    int acquired = 0;
    int released = 0;
    bool refuse = false;
    QCoro::Task<> acquire() override {
        ++acquired;
        if (refuse) throw std::runtime_error("capture not allowed");
        co_return;
    }
    QCoro::Task<> release() override {
        ++released;
        co_return;
    }
};

class OwnMediaManagers : public ::testing::Test {
protected:
    std::unique_ptr<ScreenShareManager> share() {
        return std::make_unique<ScreenShareManager>(
            [this] { ++sourceClosed; }, gateway.start(), gateway.stop(), gateway.token(), client, &clock,
            gate,
            [this](bool hide) -> QCoro::Task<> {
                cursor << (hide ? QStringLiteral("hide") : QStringLiteral("show"));
                co_return;
            });
    }
    std::unique_ptr<CameraManager> camera() {
        return std::make_unique<CameraManager>(gateway.video(), gateway.token(), client, &clock);
    }
    test::ManualClock clock;
    std::shared_ptr<FakeMediaClient> client = std::make_shared<FakeMediaClient>();
    Gateway gateway;
    std::shared_ptr<CountingGate> gate = std::make_shared<CountingGate>();
    QStringList cursor;
    int sourceClosed = 0;
};

// Issue of overlapping starts: the first start, still connecting when the second comes, must not end up
// published beside it (two share connections) nor win over the newer wish.
TEST_F(OwnMediaManagers, SecondShareStartWaitsAndOnlyTheNewestWishIsPublished) {
    auto manager = share();
    client->holdConnects = true;
    auto first = std::make_shared<test::detail::TaskOutcome<std::optional<contracts::VoiceStreamState>>>();
    auto second = std::make_shared<test::detail::TaskOutcome<std::optional<contracts::VoiceStreamState>>>();
    test::detail::collect(manager->start("7", windowSource("window:11", "Editor"), false, "vp8"), first);
    ASSERT_TRUE(test::spinUntil([&] { return client->held.size() == 1; }));
    test::detail::collect(manager->start("7", windowSource("window:12", "Browser"), false, "vp8"), second);
    client->holdConnects = false;
    client->release();
    ASSERT_TRUE(test::spinUntil([&] { return first->done && second->done; }));
    EXPECT_FALSE(first->value.value_or(std::nullopt).has_value());
    EXPECT_TRUE(second->value.value_or(std::nullopt).has_value());
    EXPECT_EQ(manager->state().title, QStringLiteral("Browser"));
    EXPECT_TRUE(manager->state().live);
    EXPECT_EQ(client->liveRooms(), 1);
    ASSERT_EQ(client->rooms.size(), 2u);
    EXPECT_TRUE(client->rooms[0]->disposed);
    EXPECT_TRUE(client->tracks[0]->stopped);
    EXPECT_FALSE(client->tracks[1]->stopped);
    EXPECT_EQ(gateway.sent.filter("start").join(','), QStringLiteral("start 7 window Browser"));
}

TEST_F(OwnMediaManagers, StopDuringShareStartReleasesTheConnectionAndTellsNobody) {
    auto manager = share();
    client->holdConnects = true;
    auto started = std::make_shared<test::detail::TaskOutcome<std::optional<contracts::VoiceStreamState>>>();
    test::detail::collect(manager->start("7", windowSource("window:11", "Editor"), false, "vp8"), started);
    ASSERT_TRUE(test::spinUntil([&] { return client->held.size() == 1; }));
    test::runTask(manager->stop());
    client->release();
    ASSERT_TRUE(test::spinUntil([&] { return started->done; }));
    EXPECT_FALSE(started->error);
    EXPECT_FALSE(manager->state().live);
    EXPECT_EQ(client->liveRooms(), 0);
    EXPECT_TRUE(client->rooms[0]->disposed);
    EXPECT_TRUE(client->tracks[0]->stopped);
    EXPECT_TRUE(gateway.sent.filter("start").isEmpty());
}

TEST_F(OwnMediaManagers, SecondCameraStartWaitsAndStopDuringStartReleasesTheCamera) {
    auto manager = camera();
    client->holdConnects = true;
    auto first = std::make_shared<test::detail::TaskOutcome<bool>>();
    auto second = std::make_shared<test::detail::TaskOutcome<bool>>();
    test::detail::collect(manager->start("7", std::nullopt), first);
    ASSERT_TRUE(test::spinUntil([&] { return client->held.size() == 1; }));
    test::detail::collect(manager->start("7", QStringLiteral("/dev/video2")), second);
    client->holdConnects = false;
    client->release();
    ASSERT_TRUE(test::spinUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(first->value, false);
    EXPECT_EQ(second->value, true);
    EXPECT_EQ(client->liveRooms(), 1);
    EXPECT_EQ(client->tracks.back()->capture().sourceId, QStringLiteral("/dev/video2"));
    EXPECT_EQ(gateway.sent.filter("video").join(','), QStringLiteral("video 7 on"));

    // Off again while a new start connects: nothing stays open and video is not announced.
    test::runTask(manager->stop());
    gateway.sent.clear();
    client->holdConnects = true;
    auto third = std::make_shared<test::detail::TaskOutcome<bool>>();
    test::detail::collect(manager->start("7", std::nullopt), third);
    ASSERT_TRUE(test::spinUntil([&] { return client->held.size() == 1; }));
    test::runTask(manager->stop());
    client->release();
    ASSERT_TRUE(test::spinUntil([&] { return third->done; }));
    EXPECT_EQ(third->value, false);
    EXPECT_FALSE(manager->state().enabled);
    EXPECT_EQ(client->liveRooms(), 0);
    EXPECT_TRUE(client->tracks.back()->stopped);
    EXPECT_TRUE(gateway.sent.filter("video 7 on").isEmpty());
}

TEST_F(OwnMediaManagers, ShareConnectRetriesAfterOneAndTwoSeconds) {
    auto manager = share();
    client->connectFailures = 2;
    test::LogCapture logs;
    auto started = std::make_shared<test::detail::TaskOutcome<std::optional<contracts::VoiceStreamState>>>();
    test::detail::collect(manager->start("7", windowSource("screen:0", "Screen 1"), false, "vp8"), started);
    ASSERT_TRUE(test::spinUntil([&] { return logs.contains("attempt=1/3"); }));
    clock.advance(std::chrono::milliseconds(999));
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(logs.contains("attempt=2/3"));
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::spinUntil([&] { return logs.contains("attempt=2/3"); }));
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(test::spinUntil([&] { return started->done; }));
    EXPECT_TRUE(logs.contains("voice.screenShare.connect.retrySucceeded attempt=3"));
    EXPECT_TRUE(manager->state().live);
}

TEST_F(OwnMediaManagers, ClosedWindowEndsTheShareOnceAndAWindowWithoutDigitsIsNotWatched) {
    auto manager = share();
    test::LogCapture logs;
    ASSERT_TRUE(test::runTask(manager->start("7", windowSource("window:77", "Editor"), false, "vp8")));
    EXPECT_FALSE(client->tracks[0]->capture().hideCursor == false);  // window captures hide the cursor
    client->closeWindow(77);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::spinUntil([&] { return !manager->state().live && gateway.sent.contains("stop 7"); }));
    clock.advance(std::chrono::seconds(3));
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(sourceClosed, 1);
    EXPECT_EQ(gateway.sent.filter("stop").size(), 1);

    ASSERT_TRUE(test::runTask(manager->start("7", windowSource("window:", "Untitled"), false, "vp8")));
    EXPECT_TRUE(logs.contains("voice.screenShare.watch.skip id=window:"));
}

// The watch asks the window system on a worker: the UI loop goes round while a slow X server holds the
// question, and the share ends once the answer says the window is gone.
TEST_F(OwnMediaManagers, TheWindowWatchAsksOffTheUiThread) {
    auto manager = share();
    ASSERT_TRUE(test::runTask(manager->start("7", windowSource("window:77", "Editor"), false, "vp8")));
    client->holdWindowQuestions();
    client->closeWindow(77);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::spinUntil([&] { return client->windowQuestionHeld(); }));
    int ticks = 0;
    QTimer loop;
    QObject::connect(&loop, &QTimer::timeout, [&] { ++ticks; });
    loop.start(10);
    EXPECT_TRUE(test::spinUntil([&] { return ticks >= 5; }));
    EXPECT_TRUE(manager->state().live);
    client->releaseWindowQuestions();
    ASSERT_TRUE(test::spinUntil([&] { return !manager->state().live && gateway.sent.contains("stop 7"); }));
    EXPECT_EQ(sourceClosed, 1);
    EXPECT_FALSE(client->windowAskedOnUiThread());
}

TEST_F(OwnMediaManagers, ReconfigureKeepsTheShareLiveAndIdleReconfigureFails) {
    auto manager = share();
    EXPECT_THROW(test::runTask(manager->reconfigure(buildScreenShareQuality(ScreenSharePreset::p1440, 60))),
                 std::runtime_error);
    ASSERT_TRUE(test::runTask(manager->start("7", windowSource("screen:0", "Screen 1"), false, "vp8")));
    std::vector<ScreenShareState> seen;
    auto unsubscribe = manager->subscribe([&](const ScreenShareState& s) { seen.push_back(s); });
    ASSERT_TRUE(test::runTask(manager->reconfigure(buildScreenShareQuality(ScreenSharePreset::p1440, 60))));
    for (const auto& s : seen) EXPECT_TRUE(s.live);
    EXPECT_EQ(manager->state().preset, QStringLiteral("1440p"));
    EXPECT_EQ(manager->state().fps, 60);
    EXPECT_EQ(client->liveRooms(), 1);
    EXPECT_EQ(gateway.sent.filter("start").last(), QStringLiteral("start 7 window Screen 1 resume"));
    unsubscribe();
}

// Every start that ends without a live share gives the capture gate back, whichever step failed; the
// cursor is shown again only when the capture itself failed.
TEST_F(OwnMediaManagers, FailedShareStartsGiveTheCaptureGateBack) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* warning;
        const char* cursorCalls;
        int connections;
    };
    const std::vector<Case> cases{
        {"refused", [this] { gate->refuse = true; }, "voice.screenShare.gate.refused: capture not allowed",
         "", 0},
        {"capture", [this] { client->captureFailures = 1; },
         "voice.screenShare.capture.failed: no such window", "hide,show", 0},
        {"token", [this] { gateway.refuseToken = true; }, "voice.screenShare.connect.failed: no token",
         "hide", 1},
        {"publish", [this] { client->publishFailures = 1; },
         "voice.screenShare.publish.failed: publish refused", "hide", 1},
        {"gateway start", [this] { gateway.refuseStart = true; },
         "voice.screenShare.gatewayStart.failed: stream refused", "hide", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client = std::make_shared<FakeMediaClient>();
        gateway = Gateway{};
        gate = std::make_shared<CountingGate>();
        cursor.clear();
        c.fail();
        auto manager = share();
        test::LogCapture logs;
        EXPECT_THROW(test::runTask(manager->start("7", windowSource("window:11", "Editor"), false, "vp8")),
                     std::runtime_error);
        EXPECT_TRUE(logs.contains(c.warning));
        EXPECT_EQ(gate->acquired, 1);
        EXPECT_EQ(gate->released, 1);
        EXPECT_EQ(cursor.join(','), QString::fromLatin1(c.cursorCalls));
        EXPECT_FALSE(manager->state().live);
        EXPECT_EQ(client->rooms.size(), std::size_t(c.connections));
        EXPECT_EQ(client->liveRooms(), 0);
        for (const auto& track : client->tracks) EXPECT_TRUE(track->stopped);
    }
}

// A live share holds the gate until it ends, however it ends; a stop during the start, a restart at
// another quality and a dispose each give back exactly what was taken.
TEST_F(OwnMediaManagers, TheCaptureGateIsHeldWhileLiveAndGivenBackOnEveryEnd) {
    auto manager = share();
    ASSERT_TRUE(test::runTask(manager->start("7", windowSource("window:11", "Editor"), false, "vp8")));
    EXPECT_EQ(gate->acquired, 1);
    EXPECT_EQ(gate->released, 0);
    ASSERT_TRUE(test::runTask(manager->reconfigure(buildScreenShareQuality(ScreenSharePreset::p1080, 15))));
    EXPECT_EQ(gate->acquired, 2);
    EXPECT_EQ(gate->released, 1);
    test::runTask(manager->stop());
    EXPECT_EQ(gate->released, 2);
    EXPECT_EQ(cursor.join(','), QStringLiteral("hide,hide,show"));

    // Stopped while connecting: the start gives the gate back and shows the cursor again.
    cursor.clear();
    client->holdConnects = true;
    auto started = std::make_shared<test::detail::TaskOutcome<std::optional<contracts::VoiceStreamState>>>();
    test::detail::collect(manager->start("7", windowSource("screen:0", "Screen 1"), false, "vp8"), started);
    ASSERT_TRUE(test::spinUntil([&] { return client->held.size() == 1; }));
    EXPECT_EQ(gate->acquired, 3);
    test::runTask(manager->stop());
    client->release();
    ASSERT_TRUE(test::spinUntil([&] { return started->done; }));
    EXPECT_EQ(gate->released, 3);
    EXPECT_EQ(cursor.join(QLatin1Char(',')), QStringLiteral("hide,show"));

    // Disposed while live.
    client->holdConnects = false;
    ASSERT_TRUE(test::runTask(manager->start("7", windowSource("screen:0", "Screen 1"), false, "vp8")));
    manager->dispose();
    ASSERT_TRUE(test::spinUntil([&] { return gate->released == 4; }));
    EXPECT_EQ(gate->acquired, 4);
    EXPECT_EQ(client->liveRooms(), 0);
}

// Another device or the other orientation opens the camera anew while its published state stays as it
// was: on, mirrored as the user left it. A stop during such a restart leaves it off and tells the
// gateway; a restart that fails does the same.
TEST_F(OwnMediaManagers, CameraRestartsKeepTheStateAndEndOffWhenStoppedOrFailed) {
    auto manager = camera();
    ASSERT_TRUE(test::runTask(manager->start("7", std::nullopt)));
    test::runTask(manager->flip());
    EXPECT_FALSE(manager->state().frontFacing);
    std::vector<CameraState> seen;
    auto unsubscribe = manager->subscribe([&](const CameraState& s) { seen.push_back(s); });
    test::runTask(manager->switchDevice("/dev/video2"));
    EXPECT_EQ(client->tracks.back()->capture().sourceId, QStringLiteral("/dev/video2"));
    test::runTask(manager->setCaptureOrientation(true));
    EXPECT_EQ(client->tracks.back()->capture().width, 720);
    EXPECT_EQ(client->tracks.back()->capture().height, 1280);
    EXPECT_EQ(client->tracks.back()->capture().sourceId, QStringLiteral("/dev/video2"));
    EXPECT_TRUE(seen.empty()) << "the camera never showed as off, nor facing front, while it restarted";
    EXPECT_TRUE(manager->state().enabled);
    EXPECT_FALSE(manager->state().frontFacing);
    EXPECT_EQ(client->liveRooms(), 1);
    for (std::size_t i = 0; i + 1 < client->tracks.size(); ++i) EXPECT_TRUE(client->tracks[i]->stopped);

    // Stopped while the restart connects.
    gateway.sent.clear();
    client->holdConnects = true;
    auto restarting = std::make_shared<test::detail::TaskOutcome<void>>();
    test::detail::collect(manager->switchDevice("/dev/video0"), restarting);
    ASSERT_TRUE(test::spinUntil([&] { return client->held.size() == 1; }));
    test::runTask(manager->stop());
    client->holdConnects = false;
    client->release();
    ASSERT_TRUE(test::spinUntil([&] { return restarting->done; }));
    EXPECT_FALSE(manager->state().enabled);
    EXPECT_EQ(client->liveRooms(), 0);
    EXPECT_TRUE(client->tracks.back()->stopped);
    EXPECT_EQ(gateway.sent.filter("video").join(','), QStringLiteral("video 7 off"));

    // A restart whose camera does not open.
    ASSERT_TRUE(test::runTask(manager->start("7", std::nullopt)));
    gateway.sent.clear();
    client->cameraFailures = 3;
    auto failing = std::make_shared<test::detail::TaskOutcome<void>>();
    test::LogCapture logs;
    test::detail::collect(manager->switchDevice("/dev/video9"), failing);
    ASSERT_TRUE(test::spinUntil([&] { return logs.contains("try 2 of 3"); }));
    clock.advance(std::chrono::milliseconds(1200));
    ASSERT_TRUE(test::spinUntil([&] { return logs.contains("try 3 of 3"); }));
    clock.advance(std::chrono::milliseconds(2000));
    ASSERT_TRUE(test::spinUntil([&] { return failing->done; }));
    EXPECT_FALSE(failing->error) << "a device switch logs its failure";
    EXPECT_TRUE(logs.contains("voice.camera.switchDevice.failed: camera busy"));
    EXPECT_FALSE(manager->state().enabled);
    EXPECT_EQ(client->liveRooms(), 0);
    EXPECT_EQ(gateway.sent.filter("video").join(','), QStringLiteral("video 7 off"));
    unsubscribe();
}

TEST_F(OwnMediaManagers, CameraOpenRetriesWith1200And2000Milliseconds) {
    auto manager = camera();
    client->cameraFailures = 2;
    test::LogCapture logs;
    auto started = std::make_shared<test::detail::TaskOutcome<bool>>();
    test::detail::collect(manager->start("7", std::nullopt), started);
    ASSERT_TRUE(test::spinUntil([&] { return logs.contains("try 2 of 3 in 1200 ms"); }));
    clock.advance(std::chrono::milliseconds(1200));
    ASSERT_TRUE(test::spinUntil([&] { return logs.contains("try 3 of 3 in 2000 ms"); }));
    clock.advance(std::chrono::milliseconds(2000));
    ASSERT_TRUE(test::spinUntil([&] { return started->done; }));
    EXPECT_TRUE(logs.contains("camera.open.retry.ok tries=2"));
    EXPECT_TRUE(manager->state().enabled);
}

}  // namespace
}  // namespace talemo::voice
