#pragma once

// One still picture from the camera the video notes record with: the chosen camera (or the first one)
// delivers a single frame, written as a JPEG file under the temporary folder. Where the machine has no
// camera, or the camera refuses, the error's code says why.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/state/provider.h"

namespace talemo::chat {

struct CameraPhoto {
    std::optional<QString> path;   // the picture taken
    std::optional<QString> error;  // "noDevice", "setup", "timeout" or the camera's own message
};

// Carries the end of the one-frame pipeline from the bus watch to the awaiting capture (empty: done).
class CameraPhotoDone : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void done(QString error);
};

using CameraPhotoTaker = std::function<QCoro::Task<CameraPhoto>()>;

// The GStreamer capture: `device` a V4L2 path, or none for the test picture; `folder` where the file goes.
QCoro::Task<CameraPhoto> takeCameraPhoto(std::optional<QString> device, QString folder);

// Takes the picture with the wished camera (the test picture with TALEMO_VIDEO_TEST_SOURCE=1).
extern const state::Provider<CameraPhotoTaker> cameraPhotoProvider;

}  // namespace talemo::chat
