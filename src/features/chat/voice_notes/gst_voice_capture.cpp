#include "features/chat/voice_notes/gst_voice_capture.h"

#include <gst/gst.h>

#include <QCoroSignal>
#include <QFile>
#include <QThreadPool>
#include <chrono>
#include <mutex>

#include "core/contracts/voice_capture_error.h"
#include "core/logging/app_logger.h"
#include "core/state/async_provider.h"
#include "core/state/worker.h"
#include "features/chat/voice_notes/gst_note_pipeline.h"
#include "features/chat/voice_notes/voice_note_waveform.h"
#include "features/voice/devices/audio_device_service.h"

namespace talemo::chat {

namespace {

using contracts::VoiceCaptureError;
using namespace std::chrono_literals;

const logging::Logger& capLog() {
    return logging::AppLogger::root();
}

QString folded(const QString& label) {
    return label.trimmed().toLower();
}

}  // namespace

std::optional<voice::MediaDeviceInfo> pickVoiceInput(const std::vector<voice::MediaDeviceInfo>& listed,
                                                     const std::optional<WantedInput>& wanted) {
    if (!wanted) return std::nullopt;
    for (const voice::MediaDeviceInfo& d : listed)
        if (!wanted->id.isEmpty() && d.id == wanted->id) return d;
    const QString label = folded(wanted->label);
    if (label.isEmpty()) return std::nullopt;
    for (const voice::MediaDeviceInfo& d : listed)
        if (folded(d.label) == label) return d;
    return std::nullopt;
}

struct GstVoiceCapture::Impl {
    GstElement* pipeline = nullptr;
    QString path;
};

GstVoiceCapture::GstVoiceCapture(std::optional<WantedInput> wanted) : wanted_(std::move(wanted)) {}

GstVoiceCapture::~GstVoiceCapture() {
    teardown();
}

QString GstVoiceCapture::aacEncoder() {
    return firstGstElement({"voaacenc", "avenc_aac", "fdkaacenc"});
}

QCoro::Task<std::optional<int>> GstVoiceCapture::inputDeviceCount() {
    co_await noteGstStarted();
    // The process's device monitor, kept running, counts them on a worker.
    auto counting = voice::audioSourceCount();
    std::optional<int> count = co_await std::move(counting);
    if (!count) capLog().warning(QStringLiteral("voiceNote.recorder.devices.failed: monitor did not start"));
    // A source that lists nothing while a device is named cannot tell: the take still tries the default.
    if (count && *count == 0 && wanted_) {
        capLog().warning(QStringLiteral("voiceNote.recorder.devices.mismatch listed=0 room=\"%1\"")
                             .arg(wanted_->label.isEmpty() ? wanted_->id : wanted_->label));
        count.reset();
    }
    co_return count;
}

QCoro::Task<> GstVoiceCapture::start(QString path) {
    if (closed_) {
        capLog().info(QStringLiteral("voiceNote.recorder.start.closed"));
        throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::failed, QStringLiteral("closed"));
    }
    co_await noteGstStarted();
    if (closed_) {
        capLog().info(QStringLiteral("voiceNote.recorder.start.closed"));
        throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::failed, QStringLiteral("closed"));
    }
    const QString encoder = aacEncoder();
    if (encoder.isEmpty()) {
        capLog().warning(QStringLiteral("voiceNote.recorder.start.failed: no AAC encoder"));
        throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::failed, QStringLiteral("no AAC encoder"));
    }
    // The wanted microphone among the listed ones (its id may have changed since it was chosen); the system
    // default when it is not there or nothing can be listed. The default needs no listing.
    std::optional<voice::MediaDeviceInfo> picked;
    if (wanted_) {
        QPointer<GstVoiceCapture> self(this);
        auto listing = voice::audioInputList();
        const std::optional<std::vector<voice::MediaDeviceInfo>> inputs = co_await std::move(listing);
        if (!self || closed_)
            throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::failed, QStringLiteral("closed"));
        if (!inputs)
            capLog().warning(QStringLiteral("voiceNote.recorder.devices.failed: monitor did not start"));
        else
            picked = pickVoiceInput(*inputs, wanted_);
    }
    const auto labelOf = [](const QString& label, const QString& id) { return label.isEmpty() ? id : label; };
    capLog().info(QStringLiteral("voiceNote.recorder.input room=\"%1\" taken=\"%2\"")
                      .arg(wanted_ ? labelOf(wanted_->label, wanted_->id) : QStringLiteral("-"),
                           picked ? labelOf(picked->label, picked->id) : QStringLiteral("system default")));
    GstElement* pipe = gst_pipeline_new("voice-note");
    const auto audio = addNoteAudioBranch(pipe, picked ? std::optional<QString>(picked->id) : std::nullopt,
                                          "Talemo voice note", encoder, 48000);
    GstElement* mux = gst_element_factory_make("mp4mux", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    if (!audio || !mux || !sink) {
        for (GstElement* e : {pipe, mux, sink})
            if (e) gst_object_unref(e);
        capLog().warning(QStringLiteral("voiceNote.recorder.start.failed: missing GStreamer element"));
        throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::failed,
                                QStringLiteral("missing GStreamer element"));
    }
    g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipe), mux, sink, nullptr);
    if (!gst_element_link_many(audio->last, mux, sink, nullptr)) {
        gst_object_unref(pipe);
        capLog().warning(QStringLiteral("voiceNote.recorder.start.failed: link"));
        throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::failed, QStringLiteral("link"));
    }
    d_ = std::make_unique<Impl>();
    d_->pipeline = pipe;
    d_->path = path;
    watchNoteBus(pipe, this, [this](const NoteBusMessage& m) { onBusMessage(m); });
    if (gst_element_set_state(pipe, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        teardown();
        QFile::remove(path);
        capLog().warning(QStringLiteral("voiceNote.recorder.start.failed: the pipeline did not start"));
        throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::failed,
                                QStringLiteral("the pipeline did not start"));
    }
    QPointer<GstVoiceCapture> self(this);
    auto waitRunning = qCoro(this, &GstVoiceCapture::runningChanged, std::chrono::milliseconds(5000));
    const auto outcome = co_await std::move(waitRunning);
    if (!self) throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::failed, QStringLiteral("closed"));
    if (!outcome || !std::get<0>(*outcome)) {
        const QString why = outcome ? std::get<1>(*outcome) : QStringLiteral("no audio within 5 s");
        teardown();
        QFile::remove(path);
        capLog().warning(QStringLiteral("voiceNote.recorder.start.failed: ") + why);
        throw VoiceCaptureError(voice_notes::VoiceCaptureFailure::failed, why);
    }
}

void GstVoiceCapture::onBusMessage(const NoteBusMessage& message) {
    switch (message.event) {
        case NoteBusEvent::playing:
            if (!running_) {
                running_ = true;
                Q_EMIT runningChanged(true, {});
            }
            break;
        case NoteBusEvent::level:
            if (level_) level_(levelOfDbfs(message.peakDb));
            break;
        case NoteBusEvent::error:
            capLog().warning(QStringLiteral("voiceNote.recorder.error ") + message.text);
            if (!running_) Q_EMIT runningChanged(false, message.text);
            running_ = false;
            Q_EMIT finished();
            break;
        case NoteBusEvent::endOfStream:
            Q_EMIT finished();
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
    releaseNotePipeline(d_->pipeline);
    d_.reset();
    running_ = false;
}

QString VoiceRecorderSupport::toString() const {
    return gap ? QStringLiteral("missing(noMediaFoundation)") : QStringLiteral("available");
}

VoiceRecorderSupport probeVoiceRecorderSupport() {
    for (const char* name : {"pulsesrc", "mp4mux"}) {
        if (!hasGstElement(name)) {
            capLog().info(QStringLiteral("voiceNote.recorder.dll.missing ") + QString::fromLatin1(name));
            return {VoiceRecorderGap::noMediaFoundation};
        }
    }
    if (GstVoiceCapture::aacEncoder().isEmpty()) {
        capLog().info(QStringLiteral("voiceNote.recorder.dll.missing voaacenc"));
        return {VoiceRecorderGap::noMediaFoundation};
    }
    return {};
}

void warmVoiceNoteElements() {
    static std::once_flag once;
    std::call_once(once, [] {
        state::workerPool().start([] {
            ensureNoteGst();
            const QByteArray encoder = GstVoiceCapture::aacEncoder().toLatin1();
            for (const char* name :
                 {"pulsesrc", "audioconvert", "audioresample", "capsfilter", "level",
                  encoder.isEmpty() ? "identity" : encoder.constData(), "mp4mux", "filesink"}) {
                // Making one loads its plugin; the element itself is thrown away.
                if (GstElement* e = gst_element_factory_make(name, nullptr)) {
                    gst_object_ref_sink(e);
                    gst_object_unref(e);
                }
            }
            capLog().info(QStringLiteral("voiceNote.recorder.warm"));
        });
    });
}

VoiceRecorderSupport hostVoiceRecorderSupport() {
    static const VoiceRecorderSupport support = [] {
        const VoiceRecorderSupport probed = probeVoiceRecorderSupport();
        capLog().info(QStringLiteral("voiceNote.recorder.support ") + probed.toString());
        // The first take would otherwise load the recorder's plugins between the press and the first sound.
        if (!probed.gap) warmVoiceNoteElements();
        return probed;
    }();
    return support;
}

// The probe reads GStreamer's registry, and the first read may start GStreamer or wait for a start in
// progress (a third of a second): a worker probes. Until it answers, recording is offered (a take without
// its components fails plainly at its start).
const state::AsyncProvider<VoiceRecorderSupport> voiceRecorderProbeProvider(
    "voiceRecorderProbeProvider", [](state::Ref) -> QCoro::Task<VoiceRecorderSupport> {
        auto probing = state::runInWorker([] { return hostVoiceRecorderSupport(); });
        co_return co_await std::move(probing);
    });

const state::Provider<VoiceRecorderSupport> voiceRecorderSupportProvider(
    "voiceRecorderSupportProvider", [](state::Ref& ref) {
        const auto probed = ref.watch(voiceRecorderProbeProvider);
        return probed.value() ? *probed.value() : VoiceRecorderSupport{};
    });

const state::Provider<VoiceCaptureFactory> voiceCaptureFactoryProvider(
    "voiceCaptureFactoryProvider", [](state::Ref& ref) -> VoiceCaptureFactory {
        // The microphone the audio settings resolve to (the chosen input, else the system default), with
        // its label, by which a take still finds it when it came back under another id.
        const auto& devices = ref.watch(voice::audioDeviceServiceProvider);
        std::optional<WantedInput> input;
        if (devices.effectiveInputId && !devices.effectiveInputId->isEmpty()) {
            const voice::MediaDeviceInfo* listed = devices.effectiveInput();
            input = WantedInput{*devices.effectiveInputId, listed ? listed->label : QString()};
        }
        return [input] { return std::make_shared<GstVoiceCapture>(input); };
    });

}  // namespace talemo::chat
