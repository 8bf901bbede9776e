#include "features/chat/voice_notes/gst_video_note_capture.h"

#include <gst/gst.h>

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <algorithm>

#include "core/contracts/voice_capture_error.h"
#include "core/logging/app_logger.h"
#include "core/state/async_provider.h"
#include "core/state/worker.h"
#include "features/chat/voice_notes/gst_note_pipeline.h"
#include "features/chat/voice_notes/gst_voice_capture.h"
#include "features/chat/voice_notes/voice_note_waveform.h"
#include "features/chat/voice_notes/voice_notes_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/voice/devices/audio_device_service.h"
#include "features/voice/transport/video_frame_source.h"

namespace talemo::chat {

namespace {

using contracts::VoiceCaptureError;
using namespace std::chrono_literals;

const logging::Logger& vidLog() {
    return logging::AppLogger::root();
}

constexpr int kWidth = 640;
constexpr int kHeight = 480;

GstElement* element(const char* factory) {
    return gst_element_factory_make(factory, nullptr);
}

// The failure a camera error text stands for: a refused device is the camera denied, anything else no
// usable camera.
voice_notes::VoiceCaptureFailure failureOfCameraError(const QString& text) {
    if (text.contains(QLatin1String("Permission denied"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("not permitted"), Qt::CaseInsensitive))
        return voice_notes::VoiceCaptureFailure::cameraDenied;
    return voice_notes::VoiceCaptureFailure::noDevice;
}

}  // namespace

struct GstVideoNoteCapture::Impl {
    GstElement* pipeline = nullptr;
};

GstVideoNoteCapture::GstVideoNoteCapture(GstVideoNoteOptions options)
    : options_(std::move(options)), preview_(std::make_shared<voice::VideoFrameSource>()) {}

GstVideoNoteCapture::~GstVideoNoteCapture() {
    teardown();
}

QString GstVideoNoteCapture::h264Encoder() {
    return firstGstElement({"openh264enc", "x264enc"});
}

QCoro::Task<std::optional<int>> GstVideoNoteCapture::inputDeviceCount() {
    // A video note without a microphone is still recorded (silently), so the count never refuses it.
    co_return std::nullopt;
}

QCoro::Task<> GstVideoNoteCapture::start(QString path) {
    path_ = path;
    if (closed_) throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::failed, QStringLiteral("closed"));
    if (!options_.testSource) {
        if (!options_.camera) {
            vidLog().info(QStringLiteral("videoNote.capture.camera wish=\"-\" taken=\"-\" of=0"));
            throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::noDevice);
        }
        const QFileInfo device(options_.camera->id);
        if (device.exists() && !device.isReadable()) {
            vidLog().info(QStringLiteral("videoNote.capture.blocked ") + options_.camera->id);
            throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::cameraDenied);
        }
    }
    vidLog().info(QStringLiteral("videoNote.capture.camera taken=\"%1\" id=%2")
                      .arg(options_.testSource ? QStringLiteral("test picture") : options_.camera->label,
                           options_.testSource ? QStringLiteral("-") : options_.camera->id));
    vidLog().info(QStringLiteral("videoNote.capture.input room=\"%1\"")
                      .arg(options_.microphone ? options_.microphone->label : QStringLiteral("-")));
    QPointer<GstVideoNoteCapture> self(this);
    const std::chrono::milliseconds pauses[] = {1200ms, 2000ms};
    QString error;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            vidLog().info(QStringLiteral("videoNote.capture.retry ") + QString::number(attempt));
            auto pause = QCoro::sleepFor(pauses[attempt - 1]);
            co_await std::move(pause);
            if (!self || closed_)
                throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::failed, QStringLiteral("closed"));
        }
        auto opening = tryOpen(path, &error);
        const bool opened = co_await std::move(opening);
        if (!self || closed_)
            throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::failed, QStringLiteral("closed"));
        if (opened) {
            recording_ = true;
            vidLog().info(
                QStringLiteral("videoNote.capture.start frame=%1x%2 audio=%3 sound=%4")
                    .arg(frameSize_ ? frameSize_->width() : 0)
                    .arg(frameSize_ ? frameSize_->height() : 0)
                    .arg(options_.microphone ? QStringLiteral("true") : QStringLiteral("false"),
                         recordsSound_.value_or(false) ? QStringLiteral("true") : QStringLiteral("false")));
            co_return;
        }
        QFile::remove(path);
        const voice_notes::VoiceCaptureFailure failure = failureOfCameraError(error);
        if (failure == voice_notes::VoiceCaptureFailure::cameraDenied || error == QLatin1String("setup")) {
            vidLog().warning(QStringLiteral("videoNote.capture.open.failed ") + error);
            throw VoiceCaptureError(
                error == QLatin1String("setup") ? voice_notes::VoiceCaptureFailure::failed : failure, error);
        }
        vidLog().warning(QStringLiteral("videoNote.capture.open.failed ") + error);
    }
    if (error == QLatin1String("stuck")) vidLog().warning(QStringLiteral("videoNote.capture.open.stuck"));
    throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::noDevice, error);
}

QCoro::Task<bool> GstVideoNoteCapture::tryOpen(QString path, QString* error) {
    co_await noteGstStarted();
    const QString encoder = h264Encoder();
    const QString aac = GstVoiceCapture::aacEncoder();
    const bool sound = options_.microphone.has_value() && !aac.isEmpty();
    GstElement* pipe = gst_pipeline_new("video-note");
    GstElement* vsrc = element(options_.testSource ? "videotestsrc" : "v4l2src");
    GstElement* vconvert = element("videoconvert");
    GstElement* vscale = element("videoscale");
    GstElement* vrate = element("videorate");
    GstElement* vcaps = element("capsfilter");
    GstElement* tee = element("tee");
    GstElement* encQueue = element("queue");
    GstElement* venc = encoder.isEmpty() ? nullptr : element(encoder.toLatin1().constData());
    GstElement* parse = element("h264parse");
    GstElement* viewQueue = element("queue");
    GstElement* viewConvert = element("videoconvert");
    GstElement* view = element("appsink");
    GstElement* mux = element("mp4mux");
    GstElement* sink = element("filesink");
    std::vector<GstElement*> all = {pipe, vsrc,  vconvert,  vscale,      vrate, vcaps, tee, encQueue,
                                    venc, parse, viewQueue, viewConvert, view,  mux,   sink};
    if (std::any_of(all.begin(), all.end(), [](GstElement* e) { return e == nullptr; })) {
        for (GstElement* e : all)
            if (e) gst_object_unref(e);
        vidLog().warning(QStringLiteral("videoNote.capture.start.failed: missing GStreamer element"));
        *error = QStringLiteral("setup");
        co_return false;
    }
    if (options_.testSource) {
        g_object_set(vsrc, "is-live", TRUE, nullptr);
        gst_util_set_object_arg(G_OBJECT(vsrc), "pattern", "ball");
    } else {
        g_object_set(vsrc, "device", QFile::encodeName(options_.camera->id).constData(), nullptr);
    }
    GstCaps* raw = gst_caps_from_string(
        QStringLiteral("video/x-raw,format=I420,width=%1,height=%2,framerate=30/1,pixel-aspect-ratio=1/1")
            .arg(kWidth)
            .arg(kHeight)
            .toLatin1()
            .constData());
    g_object_set(vcaps, "caps", raw, nullptr);
    gst_caps_unref(raw);
    if (encoder == QLatin1String("openh264enc")) {
        g_object_set(venc, "bitrate", guint(1000000), nullptr);
    } else {
        g_object_set(venc, "bitrate", guint(1000), nullptr);  // x264enc counts in kbit/s
        gst_util_set_object_arg(G_OBJECT(venc), "tune", "zerolatency");
    }
    GstCaps* viewCaps = gst_caps_from_string("video/x-raw,format=BGRx");
    g_object_set(view, "caps", viewCaps, "emit-signals", TRUE, "max-buffers", guint(1), "drop", TRUE, "sync",
                 FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
    gst_caps_unref(viewCaps);
    g_object_set(viewQueue, "leaky", 2, "max-size-buffers", guint(2), nullptr);
    g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
    for (std::size_t i = 1; i < all.size(); ++i) gst_bin_add(GST_BIN(pipe), all[i]);
    bool linked = gst_element_link_many(vsrc, vconvert, vscale, vrate, vcaps, tee, nullptr) &&
                  gst_element_link_many(tee, encQueue, venc, parse, mux, nullptr) &&
                  gst_element_link_many(tee, viewQueue, viewConvert, view, nullptr) &&
                  gst_element_link(mux, sink);
    if (sound) {
        const auto audio = addNoteAudioBranch(pipe, options_.microphone->id, "Talemo video note", aac, 64000);
        GstElement* aqueue = audio ? element("queue") : nullptr;
        if (aqueue) gst_bin_add(GST_BIN(pipe), aqueue);
        linked = linked && aqueue && gst_element_link_many(audio->last, aqueue, mux, nullptr);
    }
    if (!linked) {
        gst_object_unref(pipe);
        vidLog().warning(QStringLiteral("videoNote.capture.start.failed: link"));
        *error = QStringLiteral("setup");
        co_return false;
    }
    recordsSound_ = sound;
    GstFlowReturn (*onSample)(GstElement*, gpointer) = [](GstElement* appsink,
                                                          gpointer data) -> GstFlowReturn {
        auto* self = static_cast<GstVideoNoteCapture*>(data);
        GstSample* sample = nullptr;
        g_signal_emit_by_name(appsink, "pull-sample", &sample);
        if (!sample) return GST_FLOW_OK;
        GstCaps* caps = gst_sample_get_caps(sample);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        int width = 0, height = 0;
        if (caps && gst_caps_get_size(caps) > 0) {
            const GstStructure* st = gst_caps_get_structure(caps, 0);
            gst_structure_get_int(st, "width", &width);
            gst_structure_get_int(st, "height", &height);
        }
        GstMapInfo map;
        if (buffer && width > 0 && height > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const qsizetype stride = qsizetype(width) * 4;
            if (map.size >= gsize(stride * height)) {
                const bool first = self->preview_->frameCount() == 0;
                self->preview_->push(QImage(map.data, width, height, stride, QImage::Format_RGB32).copy());
                if (first) {
                    const QSize size(width, height);
                    QMetaObject::invokeMethod(
                        self, [self, size] { self->onFirstFrame(size); }, Qt::QueuedConnection);
                }
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    g_signal_connect(view, "new-sample", G_CALLBACK(onSample), this);
    d_ = std::make_unique<Impl>();
    d_->pipeline = pipe;
    playing_ = false;
    watchNoteBus(pipe, this, [this](const NoteBusMessage& m) { onBusMessage(m); });
    if (gst_element_set_state(pipe, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        teardown();
        *error = QStringLiteral("the camera did not start");
        co_return false;
    }
    // The camera runs once its first picture arrived; 8 s without one counts as a stuck camera.
    QPointer<GstVideoNoteCapture> self(this);
    auto waitRunning = qCoro(this, &GstVideoNoteCapture::runningChanged, std::chrono::milliseconds(8000));
    const auto outcome = co_await std::move(waitRunning);
    if (!self) co_return false;
    if (!outcome || !std::get<0>(*outcome)) {
        *error = outcome ? std::get<1>(*outcome) : QStringLiteral("stuck");
        teardown();
        co_return false;
    }
    co_return true;
}

void GstVideoNoteCapture::onFirstFrame(QSize size) {
    if (closed_ || !d_) return;
    frameSize_ = size;
    raiseRevision();
    if (!playing_) {
        playing_ = true;
        Q_EMIT runningChanged(true, {});
    }
}

void GstVideoNoteCapture::raiseRevision() {
    ++revision_;
    if (revisionListener_) revisionListener_();
}

void GstVideoNoteCapture::onBusMessage(const NoteBusMessage& message) {
    switch (message.event) {
        case NoteBusEvent::level:
            if (level_) level_(levelOfDbfs(message.peakDb));
            break;
        case NoteBusEvent::error:
            vidLog().warning(QStringLiteral("videoNote.capture.error ") + message.text);
            if (!playing_) Q_EMIT runningChanged(false, message.text);
            Q_EMIT finished();
            break;
        case NoteBusEvent::endOfStream:
            Q_EMIT finished();
            break;
        case NoteBusEvent::playing:
            // The camera counts as running at its first picture, not when the pipeline plays.
            break;
    }
}

void GstVideoNoteCapture::onLevel(std::function<void(double)> listener) {
    level_ = std::move(listener);
}

QCoro::Task<> GstVideoNoteCapture::stop() {
    if (!d_ || !d_->pipeline || !recording_) co_return;
    recording_ = false;
    level_ = nullptr;
    QPointer<GstVideoNoteCapture> self(this);
    // End of stream lets the muxer write the file's index before the pipeline stops.
    gst_element_send_event(d_->pipeline, gst_event_new_eos());
    auto waitEnd = qCoro(this, &GstVideoNoteCapture::finished, std::chrono::milliseconds(4000));
    const auto ended = co_await std::move(waitEnd);
    if (!self) co_return;
    teardown();
    if (!ended) {
        vidLog().warning(QStringLiteral("videoNote.capture.stop.stuck"));
        throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::failed, QStringLiteral("stop stuck"));
    }
}

QCoro::Task<> GstVideoNoteCapture::cancel() {
    recording_ = false;
    level_ = nullptr;
    teardown();
    if (!path_.isEmpty()) QFile::remove(path_);
    co_return;
}

void GstVideoNoteCapture::dispose() {
    closed_ = true;
    level_ = nullptr;
    recording_ = false;
    teardown();
    frameSize_.reset();
    raiseRevision();
    revisionListener_ = nullptr;
}

void GstVideoNoteCapture::teardown() {
    if (!d_) return;
    releaseNotePipeline(d_->pipeline);
    d_.reset();
    playing_ = false;
}

VideoNoteSoundReading videoNoteSoundOf(const voice::AudioDevicesState& roster) {
    if (const voice::MediaDeviceInfo* input = roster.effectiveInput())
        return {.microphone = VideoNoteDevice{input->id, input->label}, .silence = std::nullopt};
    // No input named (before the first listing, or none chosen and no default known): the system's default
    // source (an empty id), as a voice note records it; silent only when no microphone is listed at all.
    if (!roster.enumerated || (!roster.effectiveInputId && !roster.inputs.empty()))
        return {.microphone = VideoNoteDevice{}, .silence = std::nullopt};
    return {.microphone = std::nullopt, .silence = voice_notes::VideoNoteSilence::noMicrophone};
}

std::optional<VideoNoteDevice> wishedVideoNoteCamera(const std::vector<voice::MediaDeviceInfo>& cameras,
                                                     const std::optional<QString>& chosenId) {
    if (const voice::MediaDeviceInfo* chosen = voice::findDevice(cameras, chosenId))
        return VideoNoteDevice{chosen->id, chosen->label};
    if (cameras.empty()) return std::nullopt;
    return VideoNoteDevice{cameras.front().id, cameras.front().label};
}

const state::Provider<VideoNoteSound> videoNoteSoundProvider("videoNoteSoundProvider", [](state::Ref& ref) {
    const VideoNoteSoundReading reading = videoNoteSoundOf(ref.watch(voice::audioDeviceServiceProvider));
    return VideoNoteSound{[reading] { return reading; }};
});

const state::Provider<VideoNoteCameraSetting> videoNoteCameraSettingProvider(
    "videoNoteCameraSettingProvider", [](state::Ref& ref) -> VideoNoteCameraSetting {
        auto& settings = ref.read(preferences::settingsControllerProvider.notifier());
        VideoNoteCameraSetting setting;
        setting.current = [&settings] { return settings.state().cameraDeviceId; };
        setting.set = [&settings](std::optional<QString> id) { settings.setCameraDeviceId(id); };
        return setting;
    });

// Probed once on a worker (the registry read may start GStreamer or wait for its start); offered until
// the probe answers, as a voice note is.
const state::AsyncProvider<bool> videoNoteProbeProvider(
    "videoNoteProbeProvider", [](state::Ref) -> QCoro::Task<bool> {
        auto probing = state::runInWorker([] {
            static const bool supported = !GstVideoNoteCapture::h264Encoder().isEmpty() &&
                                          !GstVoiceCapture::aacEncoder().isEmpty() && hasGstElement("mp4mux");
            return supported;
        });
        co_return co_await std::move(probing);
    });

const state::Provider<bool> videoNoteSupportProvider("videoNoteSupportProvider", [](state::Ref& ref) {
    const auto probed = ref.watch(videoNoteProbeProvider);
    return probed.value() ? *probed.value() : true;
});

namespace {

// A camera device node that exists but cannot be read: the system refuses the camera to this user.
bool cameraRefusedBySystem(const std::optional<VideoNoteDevice>& camera) {
    if (!camera || camera->id.isEmpty()) return false;
    const QFileInfo device(camera->id);
    return device.exists() && !device.isReadable();
}

QCoro::Task<bool> cameraAllowedBy(SystemBlockCheck blocked) {
    co_return !blocked();
}

}  // namespace

const state::Provider<SystemBlockCheck> cameraBlockedProvider("cameraBlockedProvider", [](state::Ref& ref) {
    const auto camera =
        wishedVideoNoteCamera(ref.watch(voice::audioDeviceServiceProvider).cameras,
                              ref.watch(preferences::settingsControllerProvider).cameraDeviceId);
    return SystemBlockCheck([camera] { return cameraRefusedBySystem(camera); });
});

const state::Provider<SystemBlockCheck> microphoneBlockedProvider(
    "microphoneBlockedProvider", [](state::Ref&) { return SystemBlockCheck([] { return false; }); });

const state::Provider<PermissionCheck> cameraPermissionCheckProvider(
    "cameraPermissionCheckProvider", [](state::Ref& ref) {
        const SystemBlockCheck blocked = ref.watch(cameraBlockedProvider);
        return PermissionCheck([blocked] { return cameraAllowedBy(blocked); });
    });

const state::Provider<VoiceCaptureFactory> videoNoteCaptureFactoryProvider(
    "videoNoteCaptureFactoryProvider", [](state::Ref& ref) -> VoiceCaptureFactory {
        const auto& roster = ref.watch(voice::audioDeviceServiceProvider);
        const auto chosen = ref.watch(preferences::settingsControllerProvider).cameraDeviceId;
        GstVideoNoteOptions options;
        options.camera = wishedVideoNoteCamera(roster.cameras, chosen);
        options.microphone = ref.watch(videoNoteSoundProvider).now().microphone;
        options.testSource = qEnvironmentVariableIntValue("TALEMO_VIDEO_TEST_SOURCE") == 1;
        return [options] { return std::make_shared<GstVideoNoteCapture>(options); };
    });

}  // namespace talemo::chat
