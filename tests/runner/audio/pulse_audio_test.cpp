// Runs against a PulseAudio daemon of its own: a null sink and a sine source, on a private socket.
#include "pulse_audio.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>

#include "pulse_daemon.h"
#include "run_task.h"

namespace talemo::runner {
namespace {

using Event = PulseAudio::MeterEvent;
using test::spinUntil;

// The defaults as the engine answers them.
std::optional<PulseAudio::Defaults> queryDefaults(PulseAudio& audio) {
    std::optional<std::optional<PulseAudio::Defaults>> answer;
    audio.queryDefaults([&](const std::optional<PulseAudio::Defaults>& defaults) { answer = defaults; });
    EXPECT_TRUE(spinUntil([&] { return answer.has_value(); }, std::chrono::seconds(30)));
    return answer.value_or(std::nullopt);
}

class PulseAudioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        daemon = new Daemon(dir->path());
        ASSERT_TRUE(daemon->start());
    }
    static void TearDownTestSuite() {
        delete daemon;
        delete dir;
    }
    static QString server() { return daemon->server(); }
    static QString pactl(const QStringList& arguments) {
        QProcess process;
        process.start("pactl", QStringList{"-s", server()} + arguments);
        process.waitForFinished(60000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    static std::vector<double> levels(const std::vector<Event>& events) {
        std::vector<double> out;
        for (const Event& e : events) {
            if (e.kind == Event::Kind::Level) out.push_back(e.level);
        }
        return out;
    }
    static bool has(const std::vector<Event>& events, Event::Kind kind, const QString& codeOrState = {}) {
        return std::any_of(events.begin(), events.end(), [&](const Event& e) {
            return e.kind == kind &&
                   (codeOrState.isEmpty() || e.code == codeOrState || e.state == codeOrState);
        });
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline Daemon* daemon = nullptr;
    PulseAudio audio{server()};
};

TEST_F(PulseAudioTest, TheMeterMeasuresTheSineSource) {
    std::vector<Event> events;
    audio.addMeter("sine", [&](const Event& e) { events.push_back(e); });
    ASSERT_TRUE(spinUntil([&] { return levels(events).size() >= 15; }));
    ASSERT_EQ(events.front().kind, Event::Kind::Started);
    EXPECT_FALSE(events.front().device.isEmpty());
    // Skip the first values (the stream is still filling), then every level is near the sine's peak.
    const std::vector<double> got = levels(events);
    for (size_t i = 5; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], 0.5, 0.1) << i;
        EXPECT_EQ(got[i], std::round(got[i] * 1e6) / 1e6);
    }
    EXPECT_FALSE(has(events, Event::Kind::Error));
}

TEST_F(PulseAudioTest, MetersOfOneDeviceShareItsStreamAndOneLeavingKeepsTheOther) {
    std::vector<Event> first, second;
    const int a = audio.addMeter("", [&](const Event& e) { first.push_back(e); });
    ASSERT_TRUE(spinUntil([&] { return levels(first).size() >= 3; }));
    audio.addMeter("", [&](const Event& e) { second.push_back(e); });
    ASSERT_TRUE(spinUntil([&] { return levels(second).size() >= 3; }));
    EXPECT_FALSE(has(second, Event::Kind::Started));  // the stream was already open
    audio.removeMeter(a);
    const size_t before = levels(second).size();
    EXPECT_TRUE(spinUntil([&] { return levels(second).size() >= before + 5; }));
    EXPECT_GT(levels(second).back(), 0.3);
}

TEST_F(PulseAudioTest, AnUnknownDeviceFallsBackToTheDefaultWithoutAnError) {
    std::vector<Event> events;
    audio.addMeter("no-such-source", [&](const Event& e) { events.push_back(e); });
    ASSERT_TRUE(spinUntil([&] { return levels(events).size() >= 10; }));
    EXPECT_FALSE(has(events, Event::Kind::Error));
    EXPECT_GT(levels(events).back(), 0.3);
}

TEST_F(PulseAudioTest, DefaultsAndTheLossOfASourceAreReported) {
    const auto defaults = queryDefaults(audio);
    ASSERT_TRUE(defaults.has_value());
    EXPECT_EQ(defaults->captureId, "sine");
    EXPECT_EQ(defaults->renderId, "nul");
    EXPECT_FALSE(defaults->renderName.isEmpty());

    std::vector<PulseAudio::DeviceEvent> devices;
    audio.setDeviceListener([&](const PulseAudio::DeviceEvent& e) { devices.push_back(e); });
    const QString module = pactl({"load-module", "module-sine-source", "source_name=spare", "frequency=220"});
    ASSERT_FALSE(module.isEmpty());
    ASSERT_TRUE(spinUntil([&] {
        return std::any_of(devices.begin(), devices.end(),
                           [](const auto& e) { return e.kind == "added" && e.deviceId == "spare"; });
    }));
    std::vector<Event> events;
    audio.addMeter("spare", [&](const Event& e) { events.push_back(e); });
    ASSERT_TRUE(spinUntil([&] { return levels(events).size() >= 3; }));

    pactl({"unload-module", module});
    EXPECT_TRUE(spinUntil([&] { return has(events, Event::Kind::Error, "device-lost"); }));
    EXPECT_TRUE(spinUntil([&] {
        return std::any_of(devices.begin(), devices.end(), [](const auto& e) {
            return e.kind == "removed" && e.flow == "capture" && e.deviceId == "spare";
        });
    }));
    pactl({"set-default-sink", "nul"});  // no change: no event
    pactl({"load-module", "module-null-sink", "sink_name=other"});
    pactl({"set-default-sink", "other"});
    EXPECT_TRUE(spinUntil([&] {
        return std::any_of(devices.begin(), devices.end(), [](const auto& e) {
            return e.kind == "defaultChanged" && e.flow == "render" && e.deviceId == "other";
        });
    }));
    pactl({"set-default-sink", "nul"});
}

// A property change of a device (its volume, its mute) is no change of its state: nothing is told, while a
// device that comes is told as before.
TEST_F(PulseAudioTest, AVolumeOrMuteChangeOfADeviceIsNotToldAsAStateChange) {
    ASSERT_TRUE(queryDefaults(audio).has_value());  // the device list is read
    std::vector<PulseAudio::DeviceEvent> devices;
    audio.setDeviceListener([&](const PulseAudio::DeviceEvent& e) { devices.push_back(e); });
    pactl({"set-sink-volume", "nul", "40%"});
    pactl({"set-sink-mute", "nul", "1"});
    pactl({"set-source-volume", "sine", "70%"});
    pactl({"set-sink-mute", "nul", "0"});
    pactl({"set-sink-volume", "nul", "100%"});
    pactl({"set-source-volume", "sine", "100%"});
    const QString module = pactl({"load-module", "module-null-sink", "sink_name=probe"});
    ASSERT_FALSE(module.isEmpty());
    ASSERT_TRUE(spinUntil([&] {
        return std::any_of(devices.begin(), devices.end(),
                           [](const auto& e) { return e.kind == "added" && e.deviceId == "probe"; });
    }));
    for (const auto& e : devices) EXPECT_NE(e.kind, "stateChanged") << e.deviceId.toStdString();
    pactl({"unload-module", module});
}

TEST_F(PulseAudioTest, TheMonitorPlaysThroughTheNoiseSuppressorAndStops) {
    std::vector<Event> events;
    const int meter = audio.addMeter("sine", [&](const Event& e) { events.push_back(e); });
    ASSERT_TRUE(spinUntil([&] { return has(events, Event::Kind::Started); }));
    audio.startMonitor(meter, "nul", true);
    ASSERT_TRUE(spinUntil([&] { return has(events, Event::Kind::Monitor, "started"); }));
    const auto started = std::find_if(events.begin(), events.end(),
                                      [](const Event& e) { return e.kind == Event::Kind::Monitor; });
    EXPECT_TRUE(started->denoise);
    const size_t before = levels(events).size();
    EXPECT_TRUE(spinUntil([&] { return levels(events).size() >= before + 5; }));  // levels go on
    audio.stopMonitor(meter);
    EXPECT_TRUE(spinUntil([&] { return has(events, Event::Kind::Monitor, "stopped"); }));

    audio.startMonitor(meter, "no-such-sink", false);
    EXPECT_TRUE(spinUntil([&] { return has(events, Event::Kind::Monitor, "no-output"); }));
}

TEST_F(PulseAudioTest, ASourceThatDeliversNothingForThreeSecondsIsReportedAndOpenedAgain) {
    std::vector<Event> events;
    audio.addMeter("sine", [&](const Event& e) { events.push_back(e); });
    ASSERT_TRUE(spinUntil([&] { return levels(events).size() >= 3; }));
    pactl({"suspend-source", "sine", "1"});  // the source stops delivering; its stream stays open
    EXPECT_TRUE(spinUntil([&] { return has(events, Event::Kind::Error, "capture-stalled"); }));
    const auto stalled = std::find_if(events.begin(), events.end(),
                                      [](const Event& e) { return e.code == "capture-stalled"; });
    EXPECT_EQ(stalled->message, "Capture delivered no packets for 3 s");
    pactl({"suspend-source", "sine", "0"});
    const size_t before = levels(events).size();
    EXPECT_TRUE(spinUntil([&] { return levels(events).size() >= before + 5; }, std::chrono::seconds(30)));
    EXPECT_GT(levels(events).back(), 0.3);
}

// A daemon of its own, killed and started again while a meter runs.
TEST(PulseAudioRestart, TheMeterComesBackWhenTheServerIsStartedAgain) {
    QTemporaryDir dir;
    Daemon daemon(dir.path());
    ASSERT_TRUE(daemon.start());
    PulseAudio audio(daemon.server());
    std::vector<Event> events;
    audio.addMeter("", [&](const Event& e) { events.push_back(e); });
    ASSERT_TRUE(spinUntil([&] { return events.size() >= 5; }, std::chrono::seconds(30)));

    daemon.kill();
    const auto errors = [&] {
        return std::count_if(events.begin(), events.end(),
                             [](const Event& e) { return e.kind == Event::Kind::Error; });
    };
    ASSERT_TRUE(spinUntil([&] { return errors() >= 1; }, std::chrono::seconds(30)));
    EXPECT_FALSE(audio.connected());
    // While the server is away, every failed try to connect again stays quiet.
    spinUntil([] { return false; }, std::chrono::milliseconds(2000));
    EXPECT_EQ(errors(), 1);

    ASSERT_TRUE(daemon.start());
    const size_t before = events.size();
    ASSERT_TRUE(spinUntil(
        [&] {
            return std::count_if(events.begin() + static_cast<std::ptrdiff_t>(before), events.end(),
                                 [](const Event& e) { return e.kind == Event::Kind::Level; }) >= 10;
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(std::any_of(events.begin() + static_cast<std::ptrdiff_t>(before), events.end(),
                            [](const Event& e) { return e.kind == Event::Kind::Started; }));
    EXPECT_GT(events.back().level, 0.3);
    EXPECT_TRUE(audio.connected());
    EXPECT_TRUE(queryDefaults(audio).has_value());
}

// A monitor playing when the server goes says so, and plays again once the meter is back.
TEST(PulseAudioRestart, APlayingMonitorStopsWithTheServerAndPlaysAgainWhenItIsBack) {
    QTemporaryDir dir;
    Daemon daemon(dir.path());
    ASSERT_TRUE(daemon.start());
    PulseAudio audio(daemon.server());
    std::vector<Event> events;
    const auto monitor = [&](const QString& state) {
        return std::count_if(events.begin(), events.end(), [&](const Event& e) {
            return e.kind == Event::Kind::Monitor && e.state == state;
        });
    };
    const int meter = audio.addMeter("", [&](const Event& e) { events.push_back(e); });
    ASSERT_TRUE(spinUntil(
        [&] {
            return std::any_of(events.begin(), events.end(),
                               [](const Event& e) { return e.kind == Event::Kind::Started; });
        },
        std::chrono::seconds(30)));
    audio.startMonitor(meter, "nul", false);
    ASSERT_TRUE(spinUntil([&] { return monitor("started") == 1; }, std::chrono::seconds(30)));

    daemon.kill();
    ASSERT_TRUE(spinUntil([&] { return monitor("stopped") == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(monitor("failed"), 0) << "the server went, not the output";
    ASSERT_TRUE(daemon.start());
    EXPECT_TRUE(spinUntil([&] { return monitor("started") == 2; }, std::chrono::seconds(60)));
    audio.stopMonitor(meter);
    EXPECT_TRUE(spinUntil([&] { return monitor("stopped") == 2; }, std::chrono::seconds(30)));
}

// A server that takes the connection and never answers: the UI thread is not held, and the answer is "none"
// once the engine's own time-out has passed.
TEST(PulseAudioSilentServer, QueriesAndMetersDoNotWaitForIt) {
    QTemporaryDir dir;
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(dir.filePath("native")));
    PulseAudio audio("unix:" + dir.filePath("native"));
    std::vector<Event> events;
    audio.addMeter("", [&](const Event& e) { events.push_back(e); });
    std::optional<std::optional<PulseAudio::Defaults>> answer;
    audio.queryDefaults([&](const std::optional<PulseAudio::Defaults>& defaults) { answer = defaults; });
    EXPECT_FALSE(answer.has_value());  // returned without the answer: nothing waited for the server
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(answer->has_value());
    EXPECT_TRUE(spinUntil([&] { return !events.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(events.front().code, "no-server");
}

TEST(PulseAudioWithoutServer, TheMeterReportsThatNoServerAnswers) {
    PulseAudio audio("unix:/nonexistent/native");
    std::vector<Event> events;
    audio.addMeter("", [&](const Event& e) { events.push_back(e); });
    ASSERT_TRUE(spinUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events[0].code, "no-server");
    EXPECT_FALSE(queryDefaults(audio).has_value());
}

}  // namespace
}  // namespace talemo::runner
