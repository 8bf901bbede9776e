#pragma once

// The camera side of round video notes: the capture the recorder drives for a video note (a voice capture
// with a live camera picture), what the note's sound comes from, the user's chosen camera, and whether video
// notes can be recorded here at all.

#include <QCoroTask>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/voice_record_enums.gen.h"
#include "core/state/provider.h"
#include "features/chat/voice_notes/voice_capture.h"

namespace talemo::voice {
class VideoFrameSource;
struct AudioDevicesState;
struct MediaDeviceInfo;
}  // namespace talemo::voice

namespace talemo::chat {

class VideoNoteCapture : public VoiceCapture {
public:
    // The newest camera picture, pushed while the camera runs; the same source for the whole take.
    virtual std::shared_ptr<voice::VideoFrameSource> preview() const = 0;
    // Raised by one whenever the preview becomes available or goes away.
    virtual int previewRevision() const = 0;
    // Called on the UI thread after each raise of the revision (one listener; none ends it).
    virtual void onPreviewRevision(std::function<void()> listener) = 0;
    // The camera's picture size; none until the camera delivered its first picture.
    virtual std::optional<QSize> frameSize() const = 0;
    // Whether the recording carries sound; none while unknown.
    virtual std::optional<bool> recordsSound() const = 0;
};

// A device as the capture is given it: its id (a V4L2 path for a camera, a PulseAudio source name for a
// microphone) and its label.
struct VideoNoteDevice {
    QString id;
    QString label;
    bool operator==(const VideoNoteDevice&) const = default;
};

// The microphone of a video note, or why the note will have no sound; exactly one of the two is present.
struct VideoNoteSoundReading {
    std::optional<VideoNoteDevice> microphone;
    std::optional<voice_notes::VideoNoteSilence> silence;
    bool operator==(const VideoNoteSoundReading&) const = default;
};

// The sound of a video note from the device roster: the effective input when the roster lists it, else
// silent for lack of a microphone.
VideoNoteSoundReading videoNoteSoundOf(const voice::AudioDevicesState& roster);

// The camera to record: the roster's camera whose id is the chosen one, else the first camera; none when
// the roster lists no camera.
std::optional<VideoNoteDevice> wishedVideoNoteCamera(const std::vector<voice::MediaDeviceInfo>& cameras,
                                                     const std::optional<QString>& chosenId);

// The camera the user chose (the settings' camera device); set clears the choice with none.
struct VideoNoteCameraSetting {
    std::function<std::optional<QString>()> current;
    std::function<void(std::optional<QString>)> set;
};

// The sound of the next video note, read from the device roster; a change of the roster gives a new value
// (the recorder watches it for a microphone that goes away during a take).
struct VideoNoteSound {
    std::function<VideoNoteSoundReading()> now;
};

extern const state::Provider<VideoNoteSound> videoNoteSoundProvider;
extern const state::Provider<VideoNoteCameraSetting> videoNoteCameraSettingProvider;
// True when this GStreamer can record video notes: an H.264 encoder, an AAC encoder and the MP4 muxer.
extern const state::Provider<bool> videoNoteSupportProvider;

// Whether the system refuses the camera (the chosen camera's device exists but this user may not read it)
// or the microphone (never here: PulseAudio has no per-application refusal). Each call looks again.
using SystemBlockCheck = std::function<bool()>;
extern const state::Provider<SystemBlockCheck> cameraBlockedProvider;
extern const state::Provider<SystemBlockCheck> microphoneBlockedProvider;
// True when the camera may be used; asked again when the application comes back to the foreground.
using PermissionCheck = std::function<QCoro::Task<bool>()>;
extern const state::Provider<PermissionCheck> cameraPermissionCheckProvider;

}  // namespace talemo::chat
