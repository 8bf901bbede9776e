// A real recording on a virtual microphone: a PulseAudio daemon of the test's own with a null sink and a
// source remapped from its monitor, fed a sine by a player. The take is an m4a whose probed length is the
// time recorded, and whose 64-point envelope follows the loudness that was fed.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "core/contracts/voice_capture_error.h"
#include "features/chat/voice_notes/gst_voice_capture.h"
#include "features/chat/voice_notes/voice_note_storage.h"
#include "features/chat/voice_notes/voice_note_waveform.h"
#include "features/voice/devices/audio_device_service.h"
#include "run_task.h"
#include "virtual_microphone.h"

using namespace talemo;
using namespace talemo::voice_notes;
using namespace talemo::chat;
using talemo::test::pulseAvailable;
using talemo::test::VirtualMicrophone;
using namespace std::chrono_literals;

TEST(VoiceCapturePulse, TakeOnTheVirtualMicrophoneFollowsTheFedLoudness) {
    if (!pulseAvailable()) GTEST_SKIP() << "pulseaudio is not installed";
    ASSERT_FALSE(GstVoiceCapture::aacEncoder().isEmpty()) << "no AAC encoder in this GStreamer";
    const struct {
        double volume;
        int low, high;  // where the middle envelope value must lie (the peak of a sine of that amplitude)
    } feeds[] = {{0.5, 205, 240}, {0.1, 135, 170}};
    for (const auto& f : feeds) {
        SCOPED_TRACE(f.volume);
        QTemporaryDir dir;
        VirtualMicrophone mic(dir.path());
        ASSERT_TRUE(mic.start());
        ASSERT_TRUE(mic.feed(f.volume));
        auto capture = std::make_shared<GstVoiceCapture>();
        const std::optional<int> devices = test::runTask(capture->inputDeviceCount());
        ASSERT_TRUE(devices.has_value());
        EXPECT_GE(*devices, 1);
        std::vector<double> levels;
        capture->onLevel([&](double level) { levels.push_back(level); });
        const QString path = dir.filePath(QStringLiteral("take.m4a"));
        test::runTask(capture->start(path));
        ASSERT_TRUE(test::spinUntil([&] { return levels.size() >= 25; }, 20s)) << levels.size();
        test::runTask(capture->stop());
        capture->dispose();
        const std::optional<std::chrono::milliseconds> probed = probeMediaDuration(path);
        ASSERT_TRUE(probed.has_value());
        EXPECT_GE(probed->count(), 2000);
        EXPECT_LE(probed->count(), 5000);
        // The first readings may come before the feed reaches the microphone; the envelope of the rest.
        const std::vector<double> steady(levels.begin() + 5, levels.end());
        const std::vector<std::int64_t> envelope = envelopeOf(steady);
        ASSERT_EQ(envelope.size(), 64u);
        std::vector<std::int64_t> sorted = envelope;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_GE(sorted[32], f.low);
        EXPECT_LE(sorted[32], f.high);
    }
}

TEST(VoiceCapturePulse, ACutOffFileProbesAsUnplayable) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.m4a"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The start of an MP4 whose index never came: a file-type box and the head of a media-data box.
    file.write(QByteArray::fromHex("0000001c667479704d344120000002004d34412069736f6d69736f32") +
               QByteArray::fromHex("00100000") + "mdat" + QByteArray(4000, '\x21'));
    file.close();
    EXPECT_FALSE(probeMediaDuration(path).has_value());
    EXPECT_FALSE(probeMediaDuration(dir.filePath(QStringLiteral("missing.m4a"))).has_value());
}

TEST(VoiceCapturePulse, ADisposedCaptureRefusesToStart) {
    GstVoiceCapture capture;
    capture.dispose();
    QTemporaryDir dir;
    try {
        test::runTask(capture.start(dir.filePath(QStringLiteral("x.m4a"))));
        FAIL() << "started after dispose";
    } catch (const contracts::VoiceCaptureError& e) {
        EXPECT_EQ(e.kind(), VoiceCaptureFailure::failed);
    }
}

TEST(VoiceCapturePulse, AMicrophoneBackUnderANewIdIsFoundByItsLabel) {
    if (!pulseAvailable()) GTEST_SKIP() << "pulseaudio is not installed";
    ASSERT_FALSE(GstVoiceCapture::aacEncoder().isEmpty()) << "no AAC encoder in this GStreamer";
    QTemporaryDir dir;
    VirtualMicrophone mic(dir.path());
    ASSERT_TRUE(mic.start());
    ASSERT_TRUE(mic.feed(0.5));
    // The monitor lists the microphone under its id now; the choice still names the id it had before.
    voice::deviceLister.set([] {
        voice::MediaDeviceInfo listed;
        listed.id = QStringLiteral("mic");
        listed.label = QStringLiteral("Desk Microphone");
        listed.kind = QStringLiteral("audioinput");
        return std::vector<voice::MediaDeviceInfo>{listed};
    });
    auto capture = std::make_shared<GstVoiceCapture>(
        WantedInput{QStringLiteral("gone-id"), QStringLiteral("  desk microphone ")});
    std::vector<double> levels;
    capture->onLevel([&](double level) { levels.push_back(level); });
    const QString path = dir.filePath(QStringLiteral("take.m4a"));
    test::runTask(capture->start(path));
    ASSERT_TRUE(test::spinUntil([&] { return levels.size() >= 10; }, 20s)) << levels.size();
    test::runTask(capture->stop());
    capture->dispose();
    voice::deviceLister.reset();
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.3) << "the take heard the fed sine";
    EXPECT_TRUE(probeMediaDuration(path).has_value());
}

TEST(VoiceInputPick, TheWantedIdElseTheSameLabelElseTheDefault) {
    const auto device = [](const char* id, const char* label) {
        voice::MediaDeviceInfo d;
        d.id = QString::fromLatin1(id);
        d.label = QString::fromLatin1(label);
        d.kind = QStringLiteral("audioinput");
        return d;
    };
    const std::vector<voice::MediaDeviceInfo> listed = {device("a", "Headset"), device("b", "USB Mic"),
                                                        device("c", "usb mic")};
    const struct {
        const char* name;
        std::optional<WantedInput> wanted;
        std::optional<QString> picked;
    } cases[] = {
        {"no wish: the default", std::nullopt, std::nullopt},
        {"the id", WantedInput{"b", "Headset"}, QStringLiteral("b")},
        {"a new id, the label in another case and blanks", WantedInput{"z", " usb MIC  "},
         QStringLiteral("b")},
        {"a new id and no label", WantedInput{"z", ""}, std::nullopt},
        {"a new id and a label not listed", WantedInput{"z", "Webcam"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picked = pickVoiceInput(listed, c.wanted);
        EXPECT_EQ(picked ? std::optional<QString>(picked->id) : std::nullopt, c.picked);
    }
}
