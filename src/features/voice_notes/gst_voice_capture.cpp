#include "features/voice_notes/gst_voice_capture.h"

#include <gst/gst.h>

#include <QCoroSignal>
#include <QFile>
#include <chrono>
#include <cmath>

#include "core/contracts/voice_capture_error.h"
#include "core/logging/app_logger.h"
#include "features/voice/devices/audio_device_service.h"
#include "features/voice_notes/voice_note_waveform.h"

namespace talemo::voice_notes {

namespace {

using contracts::VoiceCaptureError;
using namespace std::chrono_literals;

const logging::Logger& capLog() {
    return logging::AppLogger::root();
}

enum BusKind { busError = 1, busEos = 2, busLevel = 3, busPlaying = 4 };

void ensureGst() {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
}

}  // namespace

struct GstVoiceCapture::Impl {
    GstElement* pipeline = nullptr;
    QString path;
};

GstVoiceCapture::GstVoiceCapture(std::optional<QString> device) : device_(std::move(device)) {}

GstVoiceCapture::~GstVoiceCapture() {
    teardown();
}

QString GstVoiceCapture::aacEncoder() {
    ensureGst();
    for (const char* name : {"voaacenc", "avenc_aac", "fdkaacenc"}) {
        if (GstElementFactory* f = gst_element_factory_find(name)) {
            gst_object_unref(f);
            return QString::fromLatin1(name);
        }
    }
    return {};
}

QCoro::Task<std::optional<int>> GstVoiceCapture::inputDeviceCount() {
    ensureGst();
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    std::optional<int> count;
    if (gst_device_monitor_start(monitor)) {
        GList* devices = gst_device_monitor_get_devices(monitor);
        count = int(g_list_length(devices));
        g_list_free_full(devices, gst_object_unref);
        gst_device_monitor_stop(monitor);
    } else {
        capLog().warning(QStringLiteral("voiceNote.recorder.devices.failed: monitor did not start"));
    }
    gst_object_unref(monitor);
    // A source that lists nothing while a device is named cannot tell: the take still tries the default.
    if (count && *count == 0 && device_) {
        capLog().warning(
            QStringLiteral("voiceNote.recorder.devices.mismatch listed=0 room=\"%1\"").arg(*device_));
        count.reset();
    }
    co_return count;
}

QCoro::Task<> GstVoiceCapture::start(QString path) {
    if (closed_) {
        capLog().info(QStringLiteral("voiceNote.recorder.start.closed"));
        throw VoiceCaptureError(VoiceCaptureFailure::failed, QStringLiteral("closed"));
    }
    ensureGst();
    const QString encoder = aacEncoder();
    if (encoder.isEmpty()) {
        capLog().warning(QStringLiteral("voiceNote.recorder.start.failed: no AAC encoder"));
        throw VoiceCaptureError(VoiceCaptureFailure::failed, QStringLiteral("no AAC encoder"));
    }
    capLog().info(
        QStringLiteral("voiceNote.recorder.input room=\"%1\" taken=\"%2\"")
            .arg(device_.value_or(QStringLiteral("-")), device_.value_or(QStringLiteral("system default"))));
    GstElement* pipe = gst_pipeline_new("voice-note");
    GstElement* src = gst_element_factory_make("pulsesrc", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
    GstElement* level = gst_element_factory_make("level", nullptr);
    GstElement* enc = gst_element_factory_make(encoder.toLatin1().constData(), nullptr);
    GstElement* mux = gst_element_factory_make("mp4mux", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    if (!pipe || !src || !convert || !resample || !caps || !level || !enc || !mux || !sink) {
        for (GstElement* e : {pipe, src, convert, resample, caps, level, enc, mux, sink})
            if (e) gst_object_unref(e);
        capLog().warning(QStringLiteral("voiceNote.recorder.start.failed: missing GStreamer element"));
        throw VoiceCaptureError(VoiceCaptureFailure::failed, QStringLiteral("missing GStreamer element"));
    }
    if (device_ && !device_->isEmpty()) g_object_set(src, "device", device_->toUtf8().constData(), nullptr);
    g_object_set(src, "client-name", "Talemo voice note", nullptr);
    GstCaps* raw = gst_caps_from_string("audio/x-raw,rate=48000,channels=1");
    g_object_set(caps, "caps", raw, nullptr);
    gst_caps_unref(raw);
    g_object_set(level, "interval", guint64(100 * GST_MSECOND), "post-messages", TRUE, nullptr);
    g_object_set(enc, "bitrate", 48000, nullptr);
    g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipe), src, convert, resample, caps, level, enc, mux, sink, nullptr);
    if (!gst_element_link_many(src, convert, resample, caps, level, enc, mux, sink, nullptr)) {
        gst_object_unref(pipe);
        capLog().warning(QStringLiteral("voiceNote.recorder.start.failed: link"));
        throw VoiceCaptureError(VoiceCaptureFailure::failed, QStringLiteral("link"));
    }
    d_ = std::make_unique<Impl>();
    d_->pipeline = pipe;
    d_->path = path;
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipe));
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
            auto* self = static_cast<GstVoiceCapture*>(data);
            int kind = 0;
            QString text;
            double peak = NAN;
            switch (GST_MESSAGE_TYPE(message)) {
                case GST_MESSAGE_ERROR: {
                    GError* err = nullptr;
                    gst_message_parse_error(message, &err, nullptr);
                    text = QString::fromUtf8(err ? err->message : "error");
                    if (err) g_error_free(err);
                    kind = busError;
                    break;
                }
                case GST_MESSAGE_EOS:
                    kind = busEos;
                    break;
                case GST_MESSAGE_STATE_CHANGED: {
                    if (GST_MESSAGE_SRC(message) != GST_OBJECT(self->d_->pipeline)) break;
                    GstState old = GST_STATE_NULL, now = GST_STATE_NULL;
                    gst_message_parse_state_changed(message, &old, &now, nullptr);
                    if (now == GST_STATE_PLAYING) kind = busPlaying;
                    break;
                }
                case GST_MESSAGE_ELEMENT: {
                    const GstStructure* s = gst_message_get_structure(message);
                    if (!s || !gst_structure_has_name(s, "level")) break;
                    const GValue* peaks = gst_structure_get_value(s, "peak");
                    if (!peaks) break;
                    if (GST_VALUE_HOLDS_ARRAY(peaks)) {
                        if (gst_value_array_get_size(peaks) == 0) break;
                        peak = g_value_get_double(gst_value_array_get_value(peaks, 0));
                    } else if (G_VALUE_HOLDS_BOXED(peaks)) {
                        // The level element of GStreamer 1.22 still posts a GValueArray.
                        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                        auto* array = static_cast<GValueArray*>(g_value_get_boxed(peaks));
                        if (!array || array->n_values == 0) break;
                        peak = g_value_get_double(g_value_array_get_nth(array, 0));
                        G_GNUC_END_IGNORE_DEPRECATIONS
                    } else {
                        break;
                    }
                    kind = busLevel;
                    break;
                }
                default:
                    break;
            }
            if (kind != 0) {
                QMetaObject::invokeMethod(
                    self, [self, kind, text, peak] { self->onBusMessage(kind, text, peak); },
                    Qt::QueuedConnection);
            }
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        this, nullptr);
    gst_object_unref(bus);
    if (gst_element_set_state(pipe, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        teardown();
        QFile::remove(path);
        capLog().warning(QStringLiteral("voiceNote.recorder.start.failed: the pipeline did not start"));
        throw VoiceCaptureError(VoiceCaptureFailure::failed, QStringLiteral("the pipeline did not start"));
    }
    QPointer<GstVoiceCapture> self(this);
    auto waitRunning = qCoro(this, &GstVoiceCapture::runningChanged, std::chrono::milliseconds(5000));
    const auto outcome = co_await std::move(waitRunning);
    if (!self) throw VoiceCaptureError(VoiceCaptureFailure::failed, QStringLiteral("closed"));
    if (!outcome || !std::get<0>(*outcome)) {
        const QString why = outcome ? std::get<1>(*outcome) : QStringLiteral("no audio within 5 s");
        teardown();
        QFile::remove(path);
        capLog().warning(QStringLiteral("voiceNote.recorder.start.failed: ") + why);
        throw VoiceCaptureError(VoiceCaptureFailure::failed, why);
    }
}

void GstVoiceCapture::onBusMessage(int type, QString text, double peakDb) {
    switch (type) {
        case busPlaying:
            if (!running_) {
                running_ = true;
                Q_EMIT runningChanged(true, {});
            }
            break;
        case busLevel:
            if (level_) level_(levelOfDbfs(peakDb));
            break;
        case busError:
            capLog().warning(QStringLiteral("voiceNote.recorder.error ") + text);
            if (!running_) Q_EMIT runningChanged(false, text);
            running_ = false;
            Q_EMIT finished();
            break;
        case busEos:
            Q_EMIT finished();
            break;
        default:
            break;
    }
}

void GstVoiceCapture::onLevel(std::function<void(double)> listener) {
    level_ = std::move(listener);
}

QCoro::Task<> GstVoiceCapture::stop() {
    if (!d_ || !d_->pipeline) co_return;
    level_ = nullptr;
    QPointer<GstVoiceCapture> self(this);
    // End of stream lets the muxer write the file's index before the pipeline stops.
    gst_element_send_event(d_->pipeline, gst_event_new_eos());
    auto waitEnd = qCoro(this, &GstVoiceCapture::finished, std::chrono::milliseconds(5000));
    co_await std::move(waitEnd);
    if (!self) co_return;
    teardown();
}

QCoro::Task<> GstVoiceCapture::cancel() {
    level_ = nullptr;
    const QString path = d_ ? d_->path : QString();
    teardown();
    if (!path.isEmpty()) QFile::remove(path);
    co_return;
}

void GstVoiceCapture::dispose() {
    closed_ = true;
    level_ = nullptr;
    teardown();
}

void GstVoiceCapture::teardown() {
    if (!d_) return;
    if (d_->pipeline) {
        gst_element_set_state(d_->pipeline, GST_STATE_NULL);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(d_->pipeline));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(d_->pipeline);
    }
    d_.reset();
    running_ = false;
}

const state::Provider<VoiceCaptureFactory> voiceCaptureFactoryProvider(
    "voiceCaptureFactoryProvider", [](state::Ref& ref) -> VoiceCaptureFactory {
        // The microphone the audio settings resolve to (the chosen input, else the system default).
        std::optional<QString> input = ref.watch(voice::audioDeviceServiceProvider).effectiveInputId;
        if (input && input->isEmpty()) input.reset();
        return [input] { return std::make_shared<GstVoiceCapture>(input); };
    });

}  // namespace talemo::voice_notes
