// The audio devices and the microphone gate end to end on a PulseAudio daemon of the test's own, served by
// the host's channels in this process: a null sink ("nul") and a virtual microphone remapped from its
// monitor ("virtmic"), fed by a player that writes a tone into the sink. The device service's desktop
// hooks list the sink and the virtual microphone and not the monitor; the gate in voice activity mode opens
// the published microphone on the tone and closes it after the hold once the tone stops.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "../../../runner/audio/pulse_daemon.h"
#include "../fake_voice_transport.h"
#include "core/state/clock.h"
#include "features/voice/devices/audio_device_service.h"
#include "features/voice/mic/mic_gate.h"
#include "host_channels.h"
#include "run_task.h"

namespace talemo::voice {
namespace {

using test::spinUntil;

class PulseDevices : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        daemon = new runner::Daemon(dir->path());
        ASSERT_TRUE(daemon->start());
        ASSERT_FALSE(pactl({"load-module", "module-remap-source", "master=nul.monitor", "source_name=virtmic",
                            "source_properties=device.description=VirtualMic"})
                         .isEmpty());
        pactl({"set-default-source", "virtmic"});
        qputenv("PULSE_SERVER", daemon->server().toUtf8());
    }
    static void TearDownTestSuite() {
        qunsetenv("PULSE_SERVER");
        delete daemon;
        delete dir;
    }
    static QString pactl(const QStringList& arguments) {
        QProcess process;
        process.start("pactl", QStringList{"-s", daemon->server()} + arguments);
        process.waitForFinished(60000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    // A player writing a loud 440 Hz tone into the null sink until stopped.
    void playTone() {
        player_ = std::make_unique<QProcess>();
        player_->start("pacat", {"--server=" + daemon->server(), "--playback", "--device=nul",
                                 "--format=s16le", "--rate=48000", "--channels=1", "--latency-msec=20"});
        ASSERT_TRUE(player_->waitForStarted());
        feeder_ = std::make_unique<QTimer>();
        QObject::connect(feeder_.get(), &QTimer::timeout, [this] {
            QByteArray chunk(48000 / 50 * 2, Qt::Uninitialized);
            auto* samples = reinterpret_cast<qint16*>(chunk.data());
            for (int i = 0; i < 48000 / 50; ++i, ++phase_)
                samples[i] = static_cast<qint16>(20000 * std::sin(2 * M_PI * 440 * phase_ / 48000.0));
            player_->write(chunk);
        });
        feeder_->start(20);
    }
    void stopTone() {
        feeder_.reset();
        if (player_) {
            player_->kill();
            player_->waitForFinished(5000);
            player_.reset();
        }
    }
    void TearDown() override { stopTone(); }

    static inline QTemporaryDir* dir = nullptr;
    static inline runner::Daemon* daemon = nullptr;
    QTemporaryDir data;
    runner::HostChannels channels{{.dataFolder = data.path(), .pulseServer = daemon->server()}};

private:
    std::unique_ptr<QProcess> player_;
    std::unique_ptr<QTimer> feeder_;
    qint64 phase_ = 0;
};

TEST_F(PulseDevices, TheListsHoldTheNullSinkAndTheVirtualMicrophoneButNoMonitor) {
    const auto deps = AudioDeviceDeps::real();
    const auto boot = test::runTask(AudioStack::boot(deps));
    ASSERT_TRUE(boot.ok);
    bool sink = false, virtualMic = false;
    for (const auto& d : boot.devices) {
        if (d.kind == QLatin1String("audiooutput") && d.id == QLatin1String("nul")) sink = true;
        if (d.kind == QLatin1String("audioinput") && d.id == QLatin1String("virtmic")) {
            virtualMic = true;
            EXPECT_EQ(d.label, QStringLiteral("VirtualMic"));
        }
        if (d.kind == QLatin1String("audioinput")) {
            EXPECT_FALSE(d.id.endsWith(QLatin1String(".monitor"))) << d.id.toStdString() << " is a monitor";
        }
    }
    EXPECT_TRUE(sink) << "the null sink is an output, named by its PulseAudio name";
    EXPECT_TRUE(virtualMic) << "the remapped source is an input";
    ASSERT_TRUE(boot.defaults);
    EXPECT_EQ(boot.defaults->captureId, QStringLiteral("virtmic")) << "the host's defaults name the same ids";
    EXPECT_EQ(boot.defaults->renderId, QStringLiteral("nul"));
}

// The camera providers load with the first list after the cameras are asked for, not before: the sign-in
// screen's device lists hold the audio devices alone.
TEST_F(PulseDevices, TheCameraProvidersLoadOnceTheCamerasAreAskedFor) {
    const auto cameraProviderLoaded = [] {
        GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "video4linux2");
        if (!plugin) return false;
        const bool loaded = gst_plugin_is_loaded(plugin);
        gst_object_unref(plugin);
        return loaded;
    };
    const auto deps = AudioDeviceDeps::real();
    const auto before = test::runTask(deps->enumerate());
    EXPECT_TRUE(std::any_of(before.begin(), before.end(),
                            [](const MediaDeviceInfo& d) { return d.id == QLatin1String("virtmic"); }));
    {
        GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "video4linux2");
        if (!plugin) GTEST_SKIP() << "no camera provider installed";
        gst_object_unref(plugin);
    }
    EXPECT_FALSE(cameraProviderLoaded()) << "no camera was asked for";
    listCameras();
    const auto after = test::runTask(deps->enumerate());
    EXPECT_TRUE(cameraProviderLoaded());
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const MediaDeviceInfo& d) {
        return d.id == QLatin1String("virtmic");
    })) << "the audio devices are still listed";
}

TEST_F(PulseDevices, TheGateOpensOnAToneAboveTheThresholdAndClosesAfterTheHold) {
    fakes::FakeVoiceTransport transport;
    test::runTask(transport.connect(QStringLiteral("ws://media"), QStringLiteral("token")));
    MicGate gate(state::systemClock(), MicGate::hostLevels());
    MicGateIntent intent;
    intent.mode = MicGateMode::vad;
    intent.vadThreshold = 0.1;
    intent.deviceId = QStringLiteral("virtmic");
    gate.setIntent(intent);
    test::runTask(gate.attach(&transport, {}));
    ASSERT_FALSE(transport.publishes.empty()) << "the microphone is published";
    EXPECT_TRUE(spinUntil([&] { return transport.microphoneMuted(); }, std::chrono::seconds(10)))
        << "silence keeps the gate closed";

    playTone();
    EXPECT_TRUE(spinUntil([&] { return !transport.microphoneMuted(); }, std::chrono::seconds(20)))
        << "the tone opens the gate";
    stopTone();
    EXPECT_TRUE(spinUntil([&] { return transport.microphoneMuted(); }, std::chrono::seconds(20)))
        << "closed once the hold ran out after the tone";
    test::runTask(gate.detach());
}

}  // namespace
}  // namespace talemo::voice
