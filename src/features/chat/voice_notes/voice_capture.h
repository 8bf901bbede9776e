#pragma once

// The capture the recorder drives for one take: a voice capture records the microphone into an m4a file, a
// video note capture the camera and microphone into an mp4 file. One capture serves one take: it is
// started once, then stopped or cancelled, then disposed.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace talemo::chat {

class VoiceCapture {
public:
    virtual ~VoiceCapture() = default;
    // How many input devices the capture can list; none when it cannot tell.
    virtual QCoro::Task<std::optional<int>> inputDeviceCount() = 0;
    // Begins writing the take into `path`; completes when recording runs. Throws
    // contracts::VoiceCaptureError.
    virtual QCoro::Task<> start(QString path) = 0;
    // The input level 0..1, one reading per 100 ms while recording, on the UI thread.
    virtual void onLevel(std::function<void(double)> listener) = 0;
    // Ends the take and keeps the file; completes when the file is closed.
    virtual QCoro::Task<> stop() = 0;
    // Ends the take without keeping it.
    virtual QCoro::Task<> cancel() = 0;
    // Releases the capture; it cannot start again.
    virtual void dispose() = 0;
};

using VoiceCaptureFactory = std::function<std::shared_ptr<VoiceCapture>()>;

}  // namespace talemo::chat
