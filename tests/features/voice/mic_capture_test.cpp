// The microphone capture of the gate on a fake media transport: a chosen device that does not open falls
// back once to the system default, when the capture starts and when it is restarted for a new device; a
// restart that fails altogether gives way to a fresh capture, and a fresh capture that fails too is
// reported as a microphone error with the capture failed.
#include <gtest/gtest.h>

#include "core/platform/audio_devices.h"
#include "fake_voice_transport.h"
#include "features/voice/mic/mic_gate.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::voice;

namespace {

struct MicCaptureFixture : ::testing::Test {
    test::LogCapture log;
    test::ManualClock clock;
    fakes::FakeVoiceTransport transport;
    MicGate gate{clock, [](const std::optional<QString>&, std::function<void(double)>) {
                     return std::function<void()>([] {});
                 }};
    std::vector<QString> errors;
    int recovered = 0;

    void SetUp() override {
        test::runTask(transport.connect(QStringLiteral("ws://media"), QStringLiteral("t")));
    }
    MicGateCallbacks callbacks() {
        return {.onMicRecovered = [this] { ++recovered; },
                .onMicError = [this](const QString& text) { errors.push_back(text); }};
    }
    void choose(const char* device) {
        MicGateIntent intent = gate.intent();
        intent.deviceId = QString::fromLatin1(device);
        gate.setIntent(intent);
    }
    static std::vector<std::optional<QString>> devicesOf(const std::vector<MicCaptureOptions>& calls) {
        std::vector<std::optional<QString>> out;
        for (const auto& c : calls) out.push_back(c.deviceId);
        return out;
    }
};

const std::optional<QString> kDefault = std::nullopt;

}  // namespace

TEST_F(MicCaptureFixture, ADeviceThatDoesNotOpenFallsBackToTheSystemDefault) {
    transport.badDevices = {QStringLiteral("gone-mic"), QStringLiteral("usb-mic")};
    choose("gone-mic");
    test::runTask(gate.attach(&transport, callbacks()));
    EXPECT_EQ(devicesOf(transport.publishes),
              (std::vector<std::optional<QString>>{QStringLiteral("gone-mic"), kDefault}));
    EXPECT_EQ(gate.captureState(), MicCaptureState::live);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(log.matching(QStringLiteral("voice.micGate.deviceFallback: ")).size(), 1);
    EXPECT_EQ(
        log.matching(QStringLiteral("voice.flow.capture.create ")),
        (QStringList{
            QStringLiteral("voice.flow.capture.create device=gone-mic ec=off ns=on agc=off mode=always"),
            QStringLiteral("voice.flow.capture.create device=default ec=off ns=on agc=off mode=always")}));

    // Another device, restarted in place: the same fallback, no second track.
    choose("usb-mic");
    clock.advance(MicGate::reacquireDebounce);
    ASSERT_TRUE(test::spinUntil([&] { return transport.restarts.size() == 2; }));
    test::spinFor(std::chrono::milliseconds(10));
    EXPECT_EQ(devicesOf(transport.restarts),
              (std::vector<std::optional<QString>>{QStringLiteral("usb-mic"), kDefault}));
    EXPECT_EQ(transport.publishes.size(), 2u);
    EXPECT_EQ(log.matching(QStringLiteral("voice.micGate.restartDeviceFallback: ")).size(), 1);
    EXPECT_EQ(gate.captureState(), MicCaptureState::live);
    EXPECT_TRUE(errors.empty());
}

TEST_F(MicCaptureFixture, ARestartThatFailsGivesWayToAFreshCaptureAndItsFailureIsShown) {
    test::runTask(gate.attach(&transport, callbacks()));
    ASSERT_EQ(gate.captureState(), MicCaptureState::live);
    transport.failRestart = true;
    choose("usb-mic");
    clock.advance(MicGate::reacquireDebounce);
    ASSERT_TRUE(test::spinUntil([&] { return transport.publishes.size() == 2; }));
    test::spinFor(std::chrono::milliseconds(10));
    EXPECT_EQ(transport.unpublishes, 1) << "the old track goes before the fresh one";
    EXPECT_EQ(transport.publishes.back().deviceId, QStringLiteral("usb-mic"));
    EXPECT_EQ(gate.captureState(), MicCaptureState::live);
    EXPECT_TRUE(errors.empty());

    transport.failPublish = QStringLiteral("no capture device");
    choose("other-mic");
    clock.advance(MicGate::reacquireDebounce);
    ASSERT_TRUE(test::spinUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(gate.captureState(), MicCaptureState::failed);
    EXPECT_NE(errors.back().indexOf(QStringLiteral("no capture device")), -1);
}

namespace {

QCoro::Task<std::vector<MicGate::InputDevice>> listedDevices(std::vector<MicGate::InputDevice> devices) {
    co_return devices;
}

QCoro::Task<std::optional<platform::RawCaptureReading>> rawReading(
    std::optional<platform::RawCaptureReading> r) {
    co_return r;
}

QCoro::Task<> noLog(QString) {
    co_return;
}

}  // namespace

// No recording device at all: nothing is captured, the failure is the microphone's and says why.
TEST_F(MicCaptureFixture, WithoutARecordingDeviceTheCaptureFailsAndSaysWhy) {
    gate.setInputDevices([] { return listedDevices({}); });
    gate.setRawCapture([] { return rawReading(std::nullopt); }, noLog);
    test::runTask(gate.attach(&transport, callbacks()));
    EXPECT_TRUE(transport.publishes.empty());
    EXPECT_EQ(gate.captureState(), MicCaptureState::failed);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.front().indexOf(QStringLiteral("NoAudioInputDeviceException")), -1);
    EXPECT_EQ(log.matching(QStringLiteral("voice.micGate.noInputDevice")).size(), 1);
}

// A chosen device the system no longer lists is named in the log; the capture runs on (the default).
TEST_F(MicCaptureFixture, ACaptureOnADeviceNoLongerListedIsNamed) {
    gate.setInputDevices([] {
        return listedDevices({{QStringLiteral("builtin-mic"), QStringLiteral("Built-in")}});
    });
    gate.setRawCapture([] { return rawReading(std::nullopt); }, noLog);
    choose("usb-mic");
    test::runTask(gate.attach(&transport, callbacks()));
    ASSERT_EQ(gate.captureState(), MicCaptureState::live);
    ASSERT_TRUE(test::spinUntil(
        [&] { return !log.matching(QStringLiteral("voice.micGate.device.gone")).isEmpty(); }));
    EXPECT_TRUE(log.matching(QStringLiteral("voice.micGate.device.gone"))
                    .front()
                    .startsWith(QStringLiteral("voice.micGate.device.gone requested=usb-mic capturing=")));
}

// The capture's own device name against the chosen device's label: a device whose name the system now
// gives to another microphone is named; the same device, or a capture that names no device, is quiet.
TEST_F(MicCaptureFixture, ACaptureOnAnotherDeviceThanTheChosenOneIsNamed) {
    struct Case {
        const char* captured;
        bool warned;
    };
    for (const Case& c :
         {Case{"Built-in Audio Analog Stereo", true}, Case{"USB Headset", false}, Case{"", false}}) {
        SCOPED_TRACE(c.captured);
        test::LogCapture seen;
        fakes::FakeVoiceTransport media;
        test::runTask(media.connect(QStringLiteral("ws://media"), QStringLiteral("t")));
        media.capturedLabel = QString::fromUtf8(c.captured);
        MicGate mic{clock, [](const std::optional<QString>&, std::function<void(double)>) {
                        return std::function<void()>([] {});
                    }};
        mic.setInputDevices([] {
            return listedDevices(
                {{QStringLiteral("usb-mic"), QStringLiteral("USB Headset")},
                 {QStringLiteral("builtin-mic"), QStringLiteral("Built-in Audio Analog Stereo")}});
        });
        mic.setRawCapture([] { return rawReading(std::nullopt); }, noLog);
        MicGateIntent intent = mic.intent();
        intent.deviceId = QStringLiteral("usb-mic");
        mic.setIntent(intent);
        test::runTask(mic.attach(&media, callbacks()));
        ASSERT_EQ(mic.captureState(), MicCaptureState::live);
        test::spinFor(std::chrono::milliseconds(50));
        const auto lines = seen.matching(QStringLiteral("voice.micGate.device.mismatch"));
        if (c.warned) {
            ASSERT_EQ(lines.size(), 1);
            EXPECT_EQ(lines.front(), QStringLiteral("voice.micGate.device.mismatch requested=\"USB Headset\" "
                                                    "capturing=\"Built-in Audio Analog Stereo\""));
        } else {
            EXPECT_TRUE(lines.isEmpty());
        }
        EXPECT_TRUE(seen.matching(QStringLiteral("voice.micGate.device.gone")).isEmpty());
        test::runTask(mic.detach());
    }
}

// The driver already suppresses noise on this microphone: the capture is swapped once without the own
// suppression, and it stays off for the gate's life.
TEST_F(MicCaptureFixture, TheOwnNoiseSuppressionStandsDownWhereTheDriverSuppresses) {
    int statusLogs = 0;
    gate.setRawCapture(
        [] { return rawReading(platform::RawCaptureReading{.rawUnsupported = 1, .taggedCaptures = 2}); },
        [&statusLogs](QString) {
            ++statusLogs;
            return noLog({});
        });
    MicGateIntent intent = gate.intent();
    intent.noiseSuppression = true;
    gate.setIntent(intent);
    test::runTask(gate.attach(&transport, callbacks()));
    ASSERT_TRUE(test::spinUntil([&] { return transport.restarts.size() == 1; }));
    EXPECT_TRUE(transport.publishes.front().noiseSuppression);
    EXPECT_FALSE(transport.restarts.front().noiseSuppression);
    EXPECT_TRUE(gate.noiseSuppressionStoodDown());
    EXPECT_EQ(log.matching(QStringLiteral("voice.flow.reconcile rawUnsupported=1 tagged=2 ")).size(), 1);
    EXPECT_EQ(
        log.matching(QStringLiteral("voice.flow.capture.swap ")),
        QStringList{QStringLiteral("voice.flow.capture.swap device=default ec=off ns=off (stood down: driver "
                                   "already suppresses) agc=off mode=always")});
    EXPECT_EQ(statusLogs, 1) << "the status after publishing";
    clock.advance(MicGate::settledStatusDelay);
    EXPECT_EQ(statusLogs, 2) << "and once settled";

    // A later change keeps the suppression off.
    choose("usb-mic");
    clock.advance(MicGate::reacquireDebounce);
    ASSERT_TRUE(test::spinUntil([&] { return transport.restarts.size() == 2; }));
    EXPECT_FALSE(transport.restarts.back().noiseSuppression);
}

// A capture that failed (nothing published) is opened again when the user picks another device.
TEST_F(MicCaptureFixture, AFailedCaptureOpensAgainWhenAnotherDeviceIsPicked) {
    transport.failPublish = QStringLiteral("device busy");
    test::runTask(gate.attach(&transport, callbacks()));
    ASSERT_EQ(gate.captureState(), MicCaptureState::failed);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(log.matching(QStringLiteral("voice.micGate.attach.failed: ")).size(), 1);

    transport.failPublish.reset();
    choose("usb-mic");
    clock.advance(MicGate::reacquireDebounce);
    ASSERT_TRUE(test::spinUntil([&] { return gate.captureState() == MicCaptureState::live; }));
    EXPECT_EQ(transport.publishes.back().deviceId, QStringLiteral("usb-mic"));
    EXPECT_TRUE(transport.restarts.empty());
    EXPECT_EQ(recovered, 1);
}

// Settings changed and changed back within the debounce leave the capture alone; a change that stays
// reconfigures it once.
TEST_F(MicCaptureFixture, ASettingChangedBackWithinTheDebounceReconfiguresNothing) {
    struct Case {
        std::vector<bool> echo;  // the echo cancellation settings, 50 ms apart
        std::size_t restarts;
    };
    for (const Case& c : {Case{{true, false}, 0}, Case{{true}, 1}, Case{{true, false, true}, 1}}) {
        SCOPED_TRACE(c.echo.size());
        fakes::FakeVoiceTransport media;
        test::runTask(media.connect(QStringLiteral("ws://media"), QStringLiteral("t")));
        MicGate mic{clock, [](const std::optional<QString>&, std::function<void(double)>) {
                        return std::function<void()>([] {});
                    }};
        mic.setRawCapture([] { return rawReading(std::nullopt); }, noLog);
        test::runTask(mic.attach(&media, callbacks()));
        ASSERT_EQ(mic.captureState(), MicCaptureState::live);
        for (const bool echo : c.echo) {
            MicGateIntent intent = mic.intent();
            intent.echoCancellation = echo;
            mic.setIntent(intent);
            clock.advance(std::chrono::milliseconds(50));
        }
        clock.advance(MicGate::reacquireDebounce);
        test::spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(media.restarts.size(), c.restarts);
        EXPECT_EQ(media.publishes.size(), 1u);
        EXPECT_EQ(mic.captureState(), MicCaptureState::live);
        test::runTask(mic.detach());
    }
}
