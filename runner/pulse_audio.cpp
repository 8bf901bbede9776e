#include "pulse_audio.h"

#include <pulse/pulseaudio.h>
#include <speex/speex_preprocess.h>
#include <QElapsedTimer>
#include <QTimer>
#include <cmath>
#include <vector>

namespace talemo::runner {
namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kLevelWindow = kRate * 33 / 1000;  // samples per level value (about 30 a second)
constexpr int kFrame = kRate / 100;                 // noise suppression works on 10 ms frames
constexpr size_t kMaxPending = 10 * kFrame;         // at most 100 ms wait for suppression
constexpr int kRetryMs = 3000;

const pa_sample_spec kSpec{PA_SAMPLE_FLOAT32NE, kRate, 1};

struct Lock {
    explicit Lock(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
};

QString fromUtf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

void releaseStream(pa_stream*& stream) {
    if (!stream) return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

}  // namespace

struct PulseAudio::Engine {
    PulseAudio* owner = nullptr;
    QString server;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool tried = false;
    bool ready = false;

    // Main loop thread only: the devices by index (monitor sources left out) and the last defaults.
    struct Device {
        QString name;
        QString description;
    };
    std::map<uint32_t, Device> sources;
    std::map<uint32_t, Device> sinks;
    QString defaultSource;
    QString defaultSink;

    void postDevice(DeviceEvent event) {
        PulseAudio* target = owner;
        QMetaObject::invokeMethod(
            target,
            [target, event] {
                if (target->deviceListener_) target->deviceListener_(event);
            },
            Qt::QueuedConnection);
    }
    QString describe(const std::map<uint32_t, Device>& devices, uint32_t index) const {
        const auto it = devices.find(index);
        return it == devices.end() ? QString() : it->second.description;
    }
};

struct PulseAudio::Capture {
    PulseAudio* owner = nullptr;
    Engine* engine = nullptr;
    int id = 0;
    QString deviceId;
    QTimer* retry = nullptr;  // UI thread

    // Set on the UI thread under the main loop lock, read by the callbacks.
    pa_stream* stream = nullptr;
    bool usingDefault = true;
    QElapsedTimer opening;
    bool everReady = false;
    float peak = 0;
    size_t counted = 0;

    bool monitorWanted = false;
    QString outputId;
    bool denoiseWanted = false;
    pa_stream* playback = nullptr;
    bool playbackReady = false;
    QElapsedTimer monitorOpening;
    SpeexPreprocessState* denoiser = nullptr;
    std::vector<int16_t> pending;
    std::vector<float> out;

    void post(MeterEvent event) {
        PulseAudio* target = owner;
        const int captureId = id;
        QMetaObject::invokeMethod(
            target, [target, captureId, event] { target->onCaptureEvent(captureId, event); },
            Qt::QueuedConnection);
    }

    // Main loop thread: one fragment of captured samples.
    void onSamples(const float* samples, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            peak = std::max(peak, std::fabs(samples[i]));
            if (++counted < kLevelWindow) continue;
            MeterEvent level;
            level.level = std::round(std::min(peak, 1.0f) * 1e6) / 1e6;
            post(level);
            peak = 0;
            counted = 0;
        }
        if (playback && playbackReady) play(samples, count);
    }

    void write(const float* samples, size_t count) {
        const size_t writable = pa_stream_writable_size(playback);
        // What does not fit is dropped, never queued: the monitor's delay stays bounded.
        const size_t bytes = std::min(writable, count * sizeof(float)) / sizeof(float) * sizeof(float);
        if (bytes > 0) pa_stream_write(playback, samples, bytes, nullptr, 0, PA_SEEK_RELATIVE);
    }

    void play(const float* samples, size_t count) {
        if (!denoiser) {
            write(samples, count);
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            const float scaled = std::clamp(samples[i] * 32767.0f, -32768.0f, 32767.0f);
            pending.push_back(static_cast<int16_t>(scaled));
        }
        if (pending.size() > kMaxPending) pending.erase(pending.begin(), pending.end() - kMaxPending);
        size_t done = 0;
        while (pending.size() - done >= static_cast<size_t>(kFrame)) {
            speex_preprocess_run(denoiser, pending.data() + done);
            for (int i = 0; i < kFrame; ++i)
                out[static_cast<size_t>(i)] = pending[done + static_cast<size_t>(i)] / 32768.0f;
            write(out.data(), out.size());
            done += kFrame;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
    }

    static void onState(pa_stream* stream, void* data) {
        auto* self = static_cast<Capture*>(data);
        switch (pa_stream_get_state(stream)) {
            case PA_STREAM_READY: {
                self->everReady = true;
                MeterEvent started;
                started.kind = MeterEvent::Kind::Started;
                started.ms = self->opening.elapsed();
                started.device =
                    self->engine->describe(self->engine->sources, pa_stream_get_device_index(stream));
                self->post(started);
                break;
            }
            case PA_STREAM_FAILED: {
                MeterEvent error;
                error.kind = MeterEvent::Kind::Error;
                if (!self->everReady && !self->usingDefault) {
                    error.code = QStringLiteral("fallback");  // reopened on the default source, not reported
                } else if (!self->everReady) {
                    error.code = QStringLiteral("no-device");
                    error.message = QStringLiteral("No capture device available");
                } else {
                    error.code = QStringLiteral("device-lost");
                    error.message = QStringLiteral("Capture device disappeared");
                }
                self->post(error);
                break;
            }
            default:
                break;
        }
    }

    static void onRead(pa_stream* stream, size_t, void* data) {
        auto* self = static_cast<Capture*>(data);
        const void* samples = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &samples, &bytes) == 0) {
            if (bytes == 0) break;
            if (samples) self->onSamples(static_cast<const float*>(samples), bytes / sizeof(float));
            pa_stream_drop(stream);
        }
    }

    static void onPlaybackState(pa_stream* stream, void* data) {
        auto* self = static_cast<Capture*>(data);
        MeterEvent event;
        event.kind = MeterEvent::Kind::Monitor;
        event.ms = self->monitorOpening.elapsed();
        switch (pa_stream_get_state(stream)) {
            case PA_STREAM_READY:
                self->playbackReady = true;
                event.state = QStringLiteral("started");
                event.device =
                    self->engine->describe(self->engine->sinks, pa_stream_get_device_index(stream));
                event.denoise = self->denoiser != nullptr;
                self->post(event);
                break;
            case PA_STREAM_FAILED:
                event.state = QStringLiteral("failed");
                event.code =
                    self->playbackReady ? QStringLiteral("output-lost") : QStringLiteral("no-output");
                event.ms = self->playbackReady ? 0 : event.ms;
                self->playbackReady = false;
                self->post(event);
                break;
            default:
                break;
        }
    }
};

namespace {

using Engine = PulseAudio::Engine;

void onContextState(pa_context* context, void* data) {
    auto* engine = static_cast<Engine*>(data);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY || state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        pa_threaded_mainloop_signal(engine->loop, 0);
    }
}

void keepSource(Engine* engine, const pa_source_info* info) {
    if (info->monitor_of_sink != PA_INVALID_INDEX) return;  // a sink's monitor is no microphone
    engine->sources[info->index] = {fromUtf8(info->name), fromUtf8(info->description)};
}

void onSourceListed(pa_context*, const pa_source_info* info, int eol, void* data) {
    if (eol == 0 && info) keepSource(static_cast<Engine*>(data), info);
}
void onSinkListed(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* engine = static_cast<Engine*>(data);
    if (eol == 0 && info) engine->sinks[info->index] = {fromUtf8(info->name), fromUtf8(info->description)};
}
void onSourceAdded(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* engine = static_cast<Engine*>(data);
    if (eol != 0 || !info || info->monitor_of_sink != PA_INVALID_INDEX ||
        engine->sources.contains(info->index)) {
        return;
    }
    keepSource(engine, info);
    engine->postDevice({QStringLiteral("added"), QStringLiteral("capture"), fromUtf8(info->name)});
}
void onSinkAdded(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* engine = static_cast<Engine*>(data);
    if (eol != 0 || !info || engine->sinks.contains(info->index)) return;
    engine->sinks[info->index] = {fromUtf8(info->name), fromUtf8(info->description)};
    engine->postDevice({QStringLiteral("added"), QStringLiteral("render"), fromUtf8(info->name)});
}
void onServerListed(pa_context*, const pa_server_info* info, void* data) {
    auto* engine = static_cast<Engine*>(data);
    if (!info) return;
    engine->defaultSource = fromUtf8(info->default_source_name);
    engine->defaultSink = fromUtf8(info->default_sink_name);
}
void onServerChanged(pa_context*, const pa_server_info* info, void* data) {
    auto* engine = static_cast<Engine*>(data);
    if (!info) return;
    const QString source = fromUtf8(info->default_source_name);
    const QString sink = fromUtf8(info->default_sink_name);
    if (source != engine->defaultSource) {
        engine->defaultSource = source;
        engine->postDevice({QStringLiteral("defaultChanged"), QStringLiteral("capture"), source});
    }
    if (sink != engine->defaultSink) {
        engine->defaultSink = sink;
        engine->postDevice({QStringLiteral("defaultChanged"), QStringLiteral("render"), sink});
    }
}

void drop(pa_operation* operation) {
    if (operation) pa_operation_unref(operation);
}

void onSubscription(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data) {
    auto* engine = static_cast<Engine*>(data);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto what = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        drop(pa_context_get_server_info(context, onServerChanged, engine));
        return;
    }
    if (facility != PA_SUBSCRIPTION_EVENT_SOURCE && facility != PA_SUBSCRIPTION_EVENT_SINK) return;
    const bool capture = facility == PA_SUBSCRIPTION_EVENT_SOURCE;
    auto& devices = capture ? engine->sources : engine->sinks;
    const QString flow = capture ? QStringLiteral("capture") : QStringLiteral("render");
    if (what == PA_SUBSCRIPTION_EVENT_NEW) {
        drop(capture ? pa_context_get_source_info_by_index(context, index, onSourceAdded, engine)
                     : pa_context_get_sink_info_by_index(context, index, onSinkAdded, engine));
    } else if (const auto it = devices.find(index); it != devices.end()) {
        const bool removed = what == PA_SUBSCRIPTION_EVENT_REMOVE;
        engine->postDevice(
            {removed ? QStringLiteral("removed") : QStringLiteral("stateChanged"), flow, it->second.name});
        if (removed) devices.erase(it);
    }
}

// Blocking query helpers (UI thread, lock held): the callback signals the loop when it is done.
struct ServerNames {
    Engine* engine;
    QString source, sink;
};
struct Description {
    Engine* engine;
    QString text;
    bool found = false;
};

void wait(Engine* engine, pa_operation* operation) {
    if (!operation) return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(engine->loop);
    pa_operation_unref(operation);
}

}  // namespace

PulseAudio::PulseAudio(QString server, QObject* parent)
    : QObject(parent), engine_(std::make_unique<Engine>()) {
    engine_->owner = this;
    engine_->server = std::move(server);
}

PulseAudio::~PulseAudio() {
    if (!engine_->loop) return;
    {
        Lock lock(engine_->loop);
        for (auto& [id, capture] : captures_) {
            releaseStream(capture->playback);
            releaseStream(capture->stream);
            if (capture->denoiser) speex_preprocess_state_destroy(capture->denoiser);
        }
        if (engine_->context) {
            pa_context_set_subscribe_callback(engine_->context, nullptr, nullptr);
            pa_context_set_state_callback(engine_->context, nullptr, nullptr);
            pa_context_disconnect(engine_->context);
            pa_context_unref(engine_->context);
        }
    }
    pa_threaded_mainloop_stop(engine_->loop);
    pa_threaded_mainloop_free(engine_->loop);
}

bool PulseAudio::connected() {
    if (engine_->tried) return engine_->ready;
    engine_->tried = true;
    engine_->loop = pa_threaded_mainloop_new();
    if (!engine_->loop) return false;
    if (pa_threaded_mainloop_start(engine_->loop) < 0) return false;
    Lock lock(engine_->loop);
    engine_->context = pa_context_new(pa_threaded_mainloop_get_api(engine_->loop), "talemo");
    if (!engine_->context) return false;
    pa_context_set_state_callback(engine_->context, onContextState, engine_.get());
    const QByteArray server = engine_->server.toUtf8();
    if (pa_context_connect(engine_->context, server.isEmpty() ? nullptr : server.constData(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(engine_->context);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) return false;
        pa_threaded_mainloop_wait(engine_->loop);
    }
    engine_->ready = true;
    pa_context_set_subscribe_callback(engine_->context, onSubscription, engine_.get());
    const auto mask = static_cast<pa_subscription_mask_t>(
        PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
    drop(pa_context_subscribe(engine_->context, mask, nullptr, nullptr));
    drop(pa_context_get_source_info_list(engine_->context, onSourceListed, engine_.get()));
    drop(pa_context_get_sink_info_list(engine_->context, onSinkListed, engine_.get()));
    drop(pa_context_get_server_info(engine_->context, onServerListed, engine_.get()));
    return true;
}

int PulseAudio::addMeter(const QString& deviceId, MeterListener listener) {
    const int meter = nextId_++;
    listeners_[meter] = std::move(listener);
    for (auto& [id, capture] : captures_) {
        if (capture->deviceId == deviceId) {
            meters_[meter] = id;
            return meter;
        }
    }
    auto capture = std::make_unique<Capture>();
    capture->owner = this;
    capture->engine = engine_.get();
    capture->id = nextId_++;
    capture->deviceId = deviceId;
    meters_[meter] = capture->id;
    Capture& made = *capture;
    captures_[capture->id] = std::move(capture);
    if (!connected()) {
        MeterEvent error;
        error.kind = MeterEvent::Kind::Error;
        error.code = QStringLiteral("no-server");
        error.message = QStringLiteral("No PulseAudio server");
        made.post(error);
        return meter;
    }
    openCapture(made, false);
    return meter;
}

bool PulseAudio::hasMeter(int meter) const {
    return meters_.contains(meter);
}

void PulseAudio::removeMeter(int meter) {
    const auto it = meters_.find(meter);
    if (it == meters_.end()) return;
    const int captureId = it->second;
    meters_.erase(it);
    listeners_.erase(meter);
    for (const auto& [other, id] : meters_) {
        if (id == captureId) return;  // another meter still reads this device
    }
    const auto capture = captures_.find(captureId);
    if (capture == captures_.end()) return;
    closeCapture(*capture->second);
    captures_.erase(capture);
}

void PulseAudio::openCapture(Capture& capture, bool fallBackToDefault) {
    if (!engine_->ready) return;
    Lock lock(engine_->loop);
    releaseStream(capture.stream);
    capture.usingDefault = capture.deviceId.isEmpty() || fallBackToDefault;
    capture.everReady = false;
    capture.peak = 0;
    capture.counted = 0;
    capture.opening.start();
    capture.stream = pa_stream_new(engine_->context, "talemo microphone level", &kSpec, nullptr);
    if (!capture.stream) return;
    pa_stream_set_state_callback(capture.stream, &Capture::onState, &capture);
    pa_stream_set_read_callback(capture.stream, &Capture::onRead, &capture);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &kSpec));
    const QByteArray device = capture.deviceId.toUtf8();
    // A chosen device is not followed elsewhere when it goes: its stream fails, which reports the loss.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                      (capture.usingDefault ? 0 : PA_STREAM_DONT_MOVE));
    pa_stream_connect_record(capture.stream, capture.usingDefault ? nullptr : device.constData(), &attributes,
                             flags);
}

void PulseAudio::closeCapture(Capture& capture) {
    if (capture.retry) capture.retry->stop();
    delete capture.retry;
    capture.retry = nullptr;
    if (!engine_->loop) return;
    closeMonitor(capture, false);
    Lock lock(engine_->loop);
    releaseStream(capture.stream);
}

void PulseAudio::startMonitor(int meter, const QString& outputDeviceId, bool denoise) {
    const auto it = meters_.find(meter);
    if (it == meters_.end()) return;
    Capture& capture = *captures_.at(it->second);
    if (capture.monitorWanted) return;  // already playing: device and suppression stay
    capture.monitorWanted = true;
    capture.outputId = outputDeviceId;
    capture.denoiseWanted = denoise;
    if (capture.everReady) openMonitor(capture);
}

void PulseAudio::stopMonitor(int meter) {
    const auto it = meters_.find(meter);
    if (it == meters_.end()) return;
    Capture& capture = *captures_.at(it->second);
    capture.monitorWanted = false;
    closeMonitor(capture, true);
}

void PulseAudio::openMonitor(Capture& capture) {
    if (!engine_->ready || capture.playback) return;
    Lock lock(engine_->loop);
    capture.monitorOpening.start();
    capture.playbackReady = false;
    if (capture.denoiseWanted) {
        capture.denoiser = speex_preprocess_state_init(kFrame, static_cast<int>(kRate));
        if (capture.denoiser) {
            int on = 1, off = 0, suppress = -20;
            speex_preprocess_ctl(capture.denoiser, SPEEX_PREPROCESS_SET_DENOISE, &on);
            speex_preprocess_ctl(capture.denoiser, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
            // Voice activity detection stays at its default, off.
            speex_preprocess_ctl(capture.denoiser, SPEEX_PREPROCESS_SET_AGC, &off);
            speex_preprocess_ctl(capture.denoiser, SPEEX_PREPROCESS_SET_DEREVERB, &off);
            capture.out.assign(kFrame, 0.0f);
        }
    }
    capture.playback = pa_stream_new(engine_->context, "talemo microphone monitor", &kSpec, nullptr);
    if (!capture.playback) return;
    pa_stream_set_state_callback(capture.playback, &Capture::onPlaybackState, &capture);
    // A 100 ms buffer: the monitor's delay stays short.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(100 * PA_USEC_PER_MSEC, &kSpec));
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    const QByteArray device = capture.outputId.toUtf8();
    pa_stream_connect_playback(capture.playback, device.isEmpty() ? nullptr : device.constData(), &attributes,
                               PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
}

void PulseAudio::closeMonitor(Capture& capture, bool report) {
    if (!engine_->loop || !capture.playback) return;
    {
        Lock lock(engine_->loop);
        releaseStream(capture.playback);
        capture.playbackReady = false;
        if (capture.denoiser) speex_preprocess_state_destroy(capture.denoiser);
        capture.denoiser = nullptr;
        capture.pending.clear();
    }
    if (!report) return;
    MeterEvent stopped;
    stopped.kind = MeterEvent::Kind::Monitor;
    stopped.state = QStringLiteral("stopped");
    capture.post(stopped);
}

void PulseAudio::onCaptureEvent(int captureId, MeterEvent event) {
    const auto found = captures_.find(captureId);
    if (found == captures_.end()) return;
    Capture& capture = *found->second;
    if (event.kind == MeterEvent::Kind::Error) {
        if (event.code == QLatin1String("fallback")) {
            openCapture(capture, true);
            return;
        }
        // The stream is gone: reopen after a pause, as long as somebody reads this device.
        closeMonitor(capture, false);
        if (engine_->ready) {
            {
                Lock lock(engine_->loop);
                releaseStream(capture.stream);
            }
            if (!capture.retry) {
                capture.retry = new QTimer(this);
                capture.retry->setSingleShot(true);
                connect(capture.retry, &QTimer::timeout, this, [this, captureId] {
                    const auto it = captures_.find(captureId);
                    if (it != captures_.end()) openCapture(*it->second, false);
                });
            }
            capture.retry->start(kRetryMs);
        }
    } else if (event.kind == MeterEvent::Kind::Started && capture.monitorWanted) {
        openMonitor(capture);
    } else if (event.kind == MeterEvent::Kind::Monitor && event.state == QLatin1String("failed")) {
        capture.monitorWanted = false;
        closeMonitor(capture, false);
    }
    // Listeners may add or remove meters: walk a copy.
    std::vector<MeterListener> targets;
    for (const auto& [meter, id] : meters_) {
        if (id == captureId) targets.push_back(listeners_.at(meter));
    }
    for (const MeterListener& listener : targets) listener(event);
}

std::optional<PulseAudio::Defaults> PulseAudio::defaults() {
    if (!connected()) return std::nullopt;
    Lock lock(engine_->loop);
    ServerNames names{engine_.get(), {}, {}};
    wait(engine_.get(), pa_context_get_server_info(
                            engine_->context,
                            [](pa_context*, const pa_server_info* info, void* data) {
                                auto* out = static_cast<ServerNames*>(data);
                                if (info) {
                                    out->source = fromUtf8(info->default_source_name);
                                    out->sink = fromUtf8(info->default_sink_name);
                                }
                                pa_threaded_mainloop_signal(out->engine->loop, 0);
                            },
                            &names));
    Defaults out;
    Description source{engine_.get(), {}};
    if (!names.source.isEmpty()) {
        const QByteArray name = names.source.toUtf8();
        wait(engine_.get(), pa_context_get_source_info_by_name(
                                engine_->context, name.constData(),
                                [](pa_context*, const pa_source_info* info, int eol, void* data) {
                                    auto* out = static_cast<Description*>(data);
                                    // A sink's monitor is no microphone: no default capture device then.
                                    if (eol == 0 && info && info->monitor_of_sink == PA_INVALID_INDEX) {
                                        out->text = fromUtf8(info->description);
                                        out->found = true;
                                    }
                                    pa_threaded_mainloop_signal(out->engine->loop, 0);
                                },
                                &source));
        if (source.found) {
            out.captureId = names.source;
            out.captureName = source.text;
        }
    }
    Description sink{engine_.get(), {}};
    if (!names.sink.isEmpty()) {
        const QByteArray name = names.sink.toUtf8();
        wait(engine_.get(), pa_context_get_sink_info_by_name(
                                engine_->context, name.constData(),
                                [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                                    auto* out = static_cast<Description*>(data);
                                    if (eol == 0 && info) out->text = fromUtf8(info->description);
                                    pa_threaded_mainloop_signal(out->engine->loop, 0);
                                },
                                &sink));
        out.renderId = names.sink;
        out.renderName = sink.text;
    }
    return out;
}

void PulseAudio::setDeviceListener(DeviceListener listener) {
    deviceListener_ = std::move(listener);
    if (deviceListener_) connected();
}

}  // namespace talemo::runner
