#include "features/chat/voice_notes/gst_note_pipeline.h"

#include <gst/gst.h>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>

#include "core/state/worker.h"
#include "features/voice/devices/audio_device_service.h"

namespace talemo::chat {

namespace {

struct NoteBusWatch {
    QPointer<QObject> receiver;
    std::shared_ptr<const std::function<void(const NoteBusMessage&)>> handler;
    GstElement* pipeline = nullptr;
};

// The first channel's peak of a "level" element message, none for any other message.
std::optional<double> levelPeakOf(GstMessage* message) {
    const GstStructure* s = gst_message_get_structure(message);
    if (!s || !gst_structure_has_name(s, "level")) return std::nullopt;
    const GValue* peaks = gst_structure_get_value(s, "peak");
    if (!peaks) return std::nullopt;
    if (GST_VALUE_HOLDS_ARRAY(peaks)) {
        if (gst_value_array_get_size(peaks) == 0) return std::nullopt;
        return g_value_get_double(gst_value_array_get_value(peaks, 0));
    }
    if (G_VALUE_HOLDS_BOXED(peaks)) {
        // The level element of GStreamer 1.22 still posts a GValueArray.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        auto* array = static_cast<GValueArray*>(g_value_get_boxed(peaks));
        if (!array || array->n_values == 0) return std::nullopt;
        return g_value_get_double(g_value_array_get_nth(array, 0));
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    return std::nullopt;
}

NoteBusMessage noteMessage(NoteBusEvent event, QString text = {}, double peakDb = 0.0) {
    NoteBusMessage m;
    m.event = event;
    m.text = std::move(text);
    m.peakDb = peakDb;
    return m;
}

std::optional<NoteBusMessage> noteMessageOf(GstMessage* message, GstElement* pipeline) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            GError* err = nullptr;
            gst_message_parse_error(message, &err, nullptr);
            NoteBusMessage out =
                noteMessage(NoteBusEvent::error, QString::fromUtf8(err ? err->message : "error"));
            if (err) g_error_free(err);
            return out;
        }
        case GST_MESSAGE_EOS:
            return noteMessage(NoteBusEvent::endOfStream);
        case GST_MESSAGE_STATE_CHANGED: {
            if (GST_MESSAGE_SRC(message) != GST_OBJECT(pipeline)) return std::nullopt;
            GstState old = GST_STATE_NULL, now = GST_STATE_NULL;
            gst_message_parse_state_changed(message, &old, &now, nullptr);
            if (now != GST_STATE_PLAYING) return std::nullopt;
            return noteMessage(NoteBusEvent::playing);
        }
        case GST_MESSAGE_ELEMENT:
            if (const auto peak = levelPeakOf(message)) return noteMessage(NoteBusEvent::level, {}, *peak);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace

namespace {
// Set once a start has ended here (gst_is_initialized turns true before the registry is read).
std::atomic<bool> noteGstReady{false};
}  // namespace

void ensureNoteGst() {
    if (noteGstReady.load()) return;
    voice::startMediaFramework();
    noteGstReady.store(true);
}

QCoro::Task<> noteGstStarted() {
    if (noteGstReady.load()) co_return;
    auto starting = state::runInWorker([] { ensureNoteGst(); });
    co_await std::move(starting);
}

bool hasGstElement(const char* name) {
    ensureNoteGst();
    GstElementFactory* f = gst_element_factory_find(name);
    if (!f) return false;
    gst_object_unref(f);
    return true;
}

QString firstGstElement(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (hasGstElement(name)) return QString::fromLatin1(name);
    return {};
}

void watchNoteBus(GstElement* pipeline, QObject* receiver,
                  std::function<void(const NoteBusMessage&)> handler) {
    auto* watch = new NoteBusWatch{
        receiver, std::make_shared<const std::function<void(const NoteBusMessage&)>>(std::move(handler)),
        pipeline};
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
            const auto* watch = static_cast<const NoteBusWatch*>(data);
            if (auto note = noteMessageOf(message, watch->pipeline); note && watch->receiver) {
                QMetaObject::invokeMethod(
                    watch->receiver.data(), [handler = watch->handler, note = *note] { (*handler)(note); },
                    Qt::QueuedConnection);
            }
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        watch, [](gpointer data) { delete static_cast<NoteBusWatch*>(data); });
    gst_object_unref(bus);
}

void releaseNotePipeline(GstElement*& pipeline) {
    if (!pipeline) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    pipeline = nullptr;
}

std::optional<NoteAudioBranch> addNoteAudioBranch(GstElement* bin, const std::optional<QString>& device,
                                                  const char* clientName, const QString& encoder,
                                                  int bitrate) {
    ensureNoteGst();
    GstElement* src = gst_element_factory_make("pulsesrc", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
    GstElement* level = gst_element_factory_make("level", nullptr);
    GstElement* enc =
        encoder.isEmpty() ? nullptr : gst_element_factory_make(encoder.toLatin1().constData(), nullptr);
    GstElement* chain[] = {src, convert, resample, caps, level, enc};
    bool complete = true;
    for (GstElement* e : chain) complete = complete && e != nullptr;
    if (!complete) {
        for (GstElement* e : chain)
            if (e) gst_object_unref(e);
        return std::nullopt;
    }
    if (device && !device->isEmpty()) g_object_set(src, "device", device->toUtf8().constData(), nullptr);
    g_object_set(src, "client-name", clientName, nullptr);
    GstCaps* raw = gst_caps_from_string("audio/x-raw,rate=48000,channels=1");
    g_object_set(caps, "caps", raw, nullptr);
    gst_caps_unref(raw);
    g_object_set(level, "interval", guint64(100 * GST_MSECOND), "post-messages", TRUE, nullptr);
    g_object_set(enc, "bitrate", bitrate, nullptr);
    gst_bin_add_many(GST_BIN(bin), src, convert, resample, caps, level, enc, nullptr);
    if (!gst_element_link_many(src, convert, resample, caps, level, enc, nullptr)) return std::nullopt;
    return NoteAudioBranch{src, enc};
}

}  // namespace talemo::chat
