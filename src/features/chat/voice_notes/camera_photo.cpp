#include "features/chat/voice_notes/camera_photo.h"

#include <gst/gst.h>

#include <QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QStandardPaths>
#include <memory>

#include "features/chat/voice_notes/gst_note_pipeline.h"
#include "features/chat/voice_notes/video_note_capture.h"
#include "features/preferences/settings_controller.h"
#include "features/voice/devices/audio_device_service.h"

namespace talemo::chat {

QCoro::Task<CameraPhoto> takeCameraPhoto(std::optional<QString> device, QString folder) {
    co_await noteGstStarted();
    for (const char* name : {"v4l2src", "videotestsrc", "videoconvert", "jpegenc", "filesink"})
        if (!hasGstElement(name))
            co_return CameraPhoto{.path = std::nullopt, .error = QStringLiteral("setup")};
    QDir().mkpath(folder);
    const QString path =
        QDir(folder).filePath(QStringLiteral("photo-%1.jpg").arg(QDateTime::currentMSecsSinceEpoch()));
    GstElement* pipe = gst_pipeline_new("camera-photo");
    GstElement* src = gst_element_factory_make(device ? "v4l2src" : "videotestsrc", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* encode = gst_element_factory_make("jpegenc", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    if (device)
        g_object_set(src, "device", QFile::encodeName(*device).constData(), "num-buffers", 1, nullptr);
    else
        g_object_set(src, "num-buffers", 1, nullptr);
    g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipe), src, convert, encode, sink, nullptr);
    if (!gst_element_link_many(src, convert, encode, sink, nullptr)) {
        gst_object_unref(pipe);
        co_return CameraPhoto{.path = std::nullopt, .error = QStringLiteral("setup")};
    }
    auto done = std::make_unique<CameraPhotoDone>();
    CameraPhotoDone* receiver = done.get();
    watchNoteBus(pipe, receiver, [receiver](const NoteBusMessage& m) {
        if (m.event == NoteBusEvent::endOfStream) Q_EMIT receiver->done({});
        if (m.event == NoteBusEvent::error)
            Q_EMIT receiver->done(m.text.isEmpty() ? QStringLiteral("failed") : m.text);
    });
    auto ended = qCoro(receiver, &CameraPhotoDone::done, std::chrono::milliseconds(10000));
    if (gst_element_set_state(pipe, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        releaseNotePipeline(pipe);
        QFile::remove(path);
        co_return CameraPhoto{.path = std::nullopt, .error = QStringLiteral("noDevice")};
    }
    const auto outcome = co_await std::move(ended);
    releaseNotePipeline(pipe);
    if (!outcome || !outcome->isEmpty() || QFileInfo(path).size() == 0) {
        QFile::remove(path);
        co_return CameraPhoto{.path = std::nullopt, .error = outcome ? *outcome : QStringLiteral("timeout")};
    }
    co_return CameraPhoto{.path = path, .error = std::nullopt};
}

const state::Provider<CameraPhotoTaker> cameraPhotoProvider(
    "cameraPhotoProvider", [](state::Ref& ref) -> CameraPhotoTaker {
        const auto& roster = ref.watch(voice::audioDeviceServiceProvider);
        const auto chosen = ref.watch(preferences::settingsControllerProvider).cameraDeviceId;
        const auto camera = wishedVideoNoteCamera(roster.cameras, chosen);
        const bool test = qEnvironmentVariableIntValue("TALEMO_VIDEO_TEST_SOURCE") == 1;
        return [camera, test]() -> QCoro::Task<CameraPhoto> {
            if (!test && !camera)
                co_return CameraPhoto{.path = std::nullopt, .error = QStringLiteral("noDevice")};
            const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                       .filePath(QStringLiteral("talemo-photos"));
            co_return co_await takeCameraPhoto(test ? std::nullopt : std::optional<QString>(camera->id),
                                               folder);
        };
    });

}  // namespace talemo::chat
