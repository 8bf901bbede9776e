#pragma once

// The voice capture on GStreamer: the microphone (PulseAudio's default source, or a named one) recorded
// as AAC-LC, 48 kbit/s, 48 kHz mono, in an MP4 (m4a) container; the input level comes from a level element
// every 100 ms (the peak in dBFS through levelOfDbfs).

#include <QObject>
#include <QPointer>

#include <vector>

#include "core/state/async_provider.h"
#include "core/state/provider.h"
#include "features/chat/voice_notes/voice_capture.h"
#include "features/voice/devices/audio_devices_state.h"

namespace talemo::chat {

// The microphone a take asks for: the input the audio settings resolve to, with its label as last listed.
struct WantedInput {
    QString id;
    QString label;
    bool operator==(const WantedInput&) const = default;
};
// The listed microphone a take records from: the one with the wanted id; else the first whose label,
// trimmed and in any case, is the wanted label (the same microphone plugged in again under a new id); else
// none (the system default).
std::optional<voice::MediaDeviceInfo> pickVoiceInput(const std::vector<voice::MediaDeviceInfo>& listed,
                                                     const std::optional<WantedInput>& wanted);

struct NoteBusMessage;

class GstVoiceCapture : public QObject, public VoiceCapture {
    Q_OBJECT
public:
    // `wanted`: the microphone to record (found among the listed ones at start); none for the system default.
    explicit GstVoiceCapture(std::optional<WantedInput> wanted = std::nullopt);
    ~GstVoiceCapture() override;

    QCoro::Task<std::optional<int>> inputDeviceCount() override;
    QCoro::Task<> start(QString path) override;
    void onLevel(std::function<void(double)> listener) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> cancel() override;
    void dispose() override;

    // The first audio encoder for AAC that this GStreamer has ("voaacenc", "avenc_aac", "fdkaacenc"), or
    // empty.
    static QString aacEncoder();
    const std::optional<WantedInput>& wanted() const { return wanted_; }

Q_SIGNALS:
    void runningChanged(bool running, QString error);
    void finished();

private:
    struct Impl;
    void teardown();
    void onBusMessage(const NoteBusMessage& message);

    std::optional<WantedInput> wanted_;
    std::function<void(double)> level_;
    bool closed_ = false;
    bool running_ = false;
    std::unique_ptr<Impl> d_;
};

extern const state::Provider<VoiceCaptureFactory> voiceCaptureFactoryProvider;

// Whether voice notes can be recorded here: the gap names what is missing (the media components the
// recorder is built on: the PulseAudio source, an AAC encoder or the MP4 muxer of GStreamer).
enum class VoiceRecorderGap { noMediaFoundation };
struct VoiceRecorderSupport {
    std::optional<VoiceRecorderGap> gap;
    // "available", or "missing(" + the gap's name + ")".
    QString toString() const;
    bool operator==(const VoiceRecorderSupport&) const = default;
};
// Looks for the components; the first one missing is logged ("voiceNote.recorder.dll.missing").
VoiceRecorderSupport probeVoiceRecorderSupport();
// Loads the plugins of a take's elements on a worker, once per process, so that the first take starts as
// fast as the next ones (the support probe below does it when recording is possible).
void warmVoiceNoteElements();
// The support of this machine, probed once and logged ("voiceNote.recorder.support").
VoiceRecorderSupport hostVoiceRecorderSupport();
// The host's support, probed on a worker (loading until it answers).
extern const state::AsyncProvider<VoiceRecorderSupport> voiceRecorderProbeProvider;
// The composer offers no record button with a gap; none while the probe runs.
extern const state::Provider<VoiceRecorderSupport> voiceRecorderSupportProvider;

}  // namespace talemo::chat
