#include "pulse_audio.h"

#include <pulse/pulseaudio.h>
#include <speex/speex_preprocess.h>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <vector>

#include "core/platform/thread_signal_stack.h"

namespace talemo::runner {
namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kLevelWindow = kRate * 33 / 1000;  // samples per level value (about 30 a second)
constexpr int kFrame = kRate / 100;                 // noise suppression works on 10 ms frames
constexpr size_t kMaxPending = 10 * kFrame;         // at most 100 ms wait for suppression
constexpr int kRetryMs = 3000;
constexpr int kConnectTimeoutMs = 3000;  // a connection or a query not done by then counts as failed
constexpr int kFirstReconnectMs = 500;   // after the server went away; doubled after each failed try
constexpr int kLongestReconnectMs = 8000;
constexpr qint64 kStallMs = 3000;  // an open capture stream that delivered nothing for this long is stalled
constexpr int kStallCheckMs = 250;

qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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
    pa_context* context = nullptr;  // replaced at each connection; changed on the UI thread under the lock

    // UI thread.
    bool tried = false;          // somebody asked for the server since the last time it went away unused
    bool connecting = false;     // a connection is under way
    std::atomic<int> serial{0};  // the current context's number: reports of an earlier context are dropped
    int reconnectMs = 0;         // the next pause before connecting again
    QTimer* reconnect = nullptr;
    QTimer* connectTimeout = nullptr;
    QTimer* stallWatch = nullptr;
    QTimer* defaultsTimeout = nullptr;
    // The query of the defaults under way; a late answer of an earlier one is dropped.
    std::atomic<int> defaultsSerial{0};
    std::atomic<bool> ready{false};

    // Main loop thread (under the lock): the defaults query under way.
    QString querySource, querySink;
    Defaults queryOut;

    // Main loop thread only: the devices by index (monitor sources left out) and the last defaults.
    struct Device {
        QString name;
        QString description;
        // The device's state as the system's device list tells it: whether its active port is plugged in.
        // A change of anything else (volume, mute, running or idle) is a property change, not told.
        int state = PA_PORT_AVAILABLE_UNKNOWN;
    };
    std::map<uint32_t, Device> sources;
    std::map<uint32_t, Device> sinks;
    QString defaultSource;
    QString defaultSink;

    // Main loop thread: the state of the context numbered `number` changed.
    void postContext(int number, bool up) {
        PulseAudio* target = owner;
        QMetaObject::invokeMethod(
            target, [target, number, up] { target->onContextState(number, up); }, Qt::QueuedConnection);
    }
    void postDefaults(int number, Defaults defaults) {
        PulseAudio* target = owner;
        QMetaObject::invokeMethod(
            target, [target, number, defaults] { target->answerDefaults(number, defaults); },
            Qt::QueuedConnection);
    }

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
    std::atomic<bool> everReady{false};
    std::atomic<qint64> lastPacketMs{0};  // steady clock: when the stream became ready or last delivered
    bool toldServerGone = false;          // UI thread: "no-server" was reported since the stream last opened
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
                self->lastPacketMs = steadyMs();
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
                // The whole connection went: the engine reports that once and opens the stream again when
                // the server is back.
                if (pa_context_get_state(pa_stream_get_context(stream)) != PA_CONTEXT_READY) break;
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
        self->lastPacketMs = steadyMs();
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
                // The whole connection went: the engine tells the monitor "stopped" and plays it again
                // when the server is back.
                if (pa_context_get_state(pa_stream_get_context(stream)) != PA_CONTEXT_READY) break;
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

// Main loop thread: the current context is ready or has gone.
void onContextChanged(pa_context* context, void* data) {
    auto* engine = static_cast<Engine*>(data);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        engine->postContext(engine->serial, true);
    } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        engine->postContext(engine->serial, false);
    }
}

void disposeContext(Engine* engine) {
    if (!engine->context) return;
    pa_context_set_subscribe_callback(engine->context, nullptr, nullptr);
    pa_context_set_state_callback(engine->context, nullptr, nullptr);
    pa_context_disconnect(engine->context);
    pa_context_unref(engine->context);
    engine->context = nullptr;
}

template <class Info>
int deviceState(const Info* info) {
    return info->active_port ? static_cast<int>(info->active_port->available)
                             : static_cast<int>(PA_PORT_AVAILABLE_UNKNOWN);
}

void keepSource(Engine* engine, const pa_source_info* info) {
    if (info->monitor_of_sink != PA_INVALID_INDEX) return;  // a sink's monitor is no microphone
    engine->sources[info->index] = {fromUtf8(info->name), fromUtf8(info->description), deviceState(info)};
}

// A changed device: told as "stateChanged" only when its state changed.
template <class Info>
void followState(Engine* engine, std::map<uint32_t, Engine::Device>& devices, const Info* info,
                 const QString& flow) {
    const auto it = devices.find(info->index);
    if (it == devices.end()) return;
    const int state = deviceState(info);
    if (state == it->second.state) return;
    it->second.state = state;
    engine->postDevice({QStringLiteral("stateChanged"), flow, it->second.name});
}
void onSourceChanged(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* engine = static_cast<Engine*>(data);
    if (eol == 0 && info) followState(engine, engine->sources, info, QStringLiteral("capture"));
}
void onSinkChanged(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* engine = static_cast<Engine*>(data);
    if (eol == 0 && info) followState(engine, engine->sinks, info, QStringLiteral("render"));
}

void onSourceListed(pa_context*, const pa_source_info* info, int eol, void* data) {
    if (eol == 0 && info) keepSource(static_cast<Engine*>(data), info);
}
void onSinkListed(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* engine = static_cast<Engine*>(data);
    if (eol == 0 && info)
        engine->sinks[info->index] = {fromUtf8(info->name), fromUtf8(info->description), deviceState(info)};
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
    engine->sinks[info->index] = {fromUtf8(info->name), fromUtf8(info->description), deviceState(info)};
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
        if (what == PA_SUBSCRIPTION_EVENT_REMOVE) {
            engine->postDevice({QStringLiteral("removed"), flow, it->second.name});
            devices.erase(it);
            return;
        }
        // Any change of the device: its state is asked for and told only when it changed.
        drop(capture ? pa_context_get_source_info_by_index(context, index, onSourceChanged, engine)
                     : pa_context_get_sink_info_by_index(context, index, onSinkChanged, engine));
    }
}

// The defaults query, on the main loop thread: the server's default names, then the source's and the sink's
// descriptions, then the answer is posted. A step whose request cannot be made goes on with the next.
void askSink(pa_context* context, Engine* engine);

void finishDefaults(Engine* engine) {
    engine->postDefaults(engine->defaultsSerial, engine->queryOut);
}

void onDefaultSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* engine = static_cast<Engine*>(data);
    if (eol == 0) {
        if (info) engine->queryOut.renderName = fromUtf8(info->description);
        return;
    }
    engine->queryOut.renderId = engine->querySink;
    finishDefaults(engine);
}

void onDefaultSource(pa_context* context, const pa_source_info* info, int eol, void* data) {
    auto* engine = static_cast<Engine*>(data);
    if (eol == 0) {
        // A sink's monitor is no microphone: no default capture device then.
        if (info && info->monitor_of_sink == PA_INVALID_INDEX) {
            engine->queryOut.captureId = engine->querySource;
            engine->queryOut.captureName = fromUtf8(info->description);
        }
        return;
    }
    askSink(context, engine);
}

void askSink(pa_context* context, Engine* engine) {
    if (!engine->querySink.isEmpty()) {
        const QByteArray name = engine->querySink.toUtf8();
        if (pa_operation* operation =
                pa_context_get_sink_info_by_name(context, name.constData(), onDefaultSink, engine)) {
            pa_operation_unref(operation);
            return;
        }
    }
    finishDefaults(engine);
}

void onDefaultNames(pa_context* context, const pa_server_info* info, void* data) {
    auto* engine = static_cast<Engine*>(data);
    engine->queryOut = {};
    engine->querySource = info ? fromUtf8(info->default_source_name) : QString();
    engine->querySink = info ? fromUtf8(info->default_sink_name) : QString();
    if (!engine->querySource.isEmpty()) {
        const QByteArray name = engine->querySource.toUtf8();
        if (pa_operation* operation =
                pa_context_get_source_info_by_name(context, name.constData(), onDefaultSource, engine)) {
            pa_operation_unref(operation);
            return;
        }
    }
    askSink(context, engine);
}

}  // namespace

PulseAudio::PulseAudio(QString server, QObject* parent)
    : QObject(parent), engine_(std::make_unique<Engine>()) {
    engine_->owner = this;
    engine_->server = std::move(server);
    const auto timer = [this](bool singleShot) {
        auto* made = new QTimer(this);
        made->setSingleShot(singleShot);
        return made;
    };
    engine_->reconnect = timer(true);
    connect(engine_->reconnect, &QTimer::timeout, this, &PulseAudio::connectToServer);
    engine_->connectTimeout = timer(true);
    connect(engine_->connectTimeout, &QTimer::timeout, this, &PulseAudio::onServerGone);
    engine_->stallWatch = timer(false);
    connect(engine_->stallWatch, &QTimer::timeout, this, &PulseAudio::watchStalls);
    engine_->defaultsTimeout = timer(true);
    connect(engine_->defaultsTimeout, &QTimer::timeout, this,
            [this] { answerDefaults(engine_->defaultsSerial, std::nullopt); });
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
        disposeContext(engine_.get());
    }
    pa_threaded_mainloop_stop(engine_->loop);
    pa_threaded_mainloop_free(engine_->loop);
}

bool PulseAudio::connected() const {
    return engine_->ready;
}

// Starts connecting without waiting: the context reports its state through onContextState, and a
// connection that is not ready within kConnectTimeoutMs counts as failed.
void PulseAudio::connectToServer() {
    engine_->tried = true;
    if (engine_->connecting || engine_->ready) return;
    engine_->reconnect->stop();
    if (!engine_->loop) {
        engine_->loop = pa_threaded_mainloop_new();
        if (!engine_->loop || pa_threaded_mainloop_start(engine_->loop) < 0) {
            if (engine_->loop) pa_threaded_mainloop_free(engine_->loop);
            engine_->loop = nullptr;
            onServerGone();
            return;
        }
        // The main loop's thread takes its own signal stack on its first turn.
        Lock lock(engine_->loop);
        pa_mainloop_api_once(
            pa_threaded_mainloop_get_api(engine_->loop),
            [](pa_mainloop_api*, void*) { platform::useOwnSignalStack(); }, nullptr);
    }
    bool started = false;
    {
        Lock lock(engine_->loop);
        disposeContext(engine_.get());
        ++engine_->serial;
        engine_->context = pa_context_new(pa_threaded_mainloop_get_api(engine_->loop), "talemo");
        if (engine_->context) {
            pa_context_set_state_callback(engine_->context, onContextChanged, engine_.get());
            const QByteArray server = engine_->server.toUtf8();
            started = pa_context_connect(engine_->context, server.isEmpty() ? nullptr : server.constData(),
                                         PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
        }
    }
    if (!started) {
        onServerGone();
        return;
    }
    engine_->connecting = true;
    engine_->connectTimeout->start(kConnectTimeoutMs);
}

void PulseAudio::onContextState(int serial, bool up) {
    if (serial != engine_->serial) return;  // an earlier connection's report
    if (!up) {
        onServerGone();
        return;
    }
    if (engine_->ready) return;
    engine_->connecting = false;
    engine_->connectTimeout->stop();
    engine_->reconnectMs = 0;
    {
        Lock lock(engine_->loop);
        engine_->sources.clear();
        engine_->sinks.clear();
        pa_context_set_subscribe_callback(engine_->context, onSubscription, engine_.get());
        const auto mask = static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
        drop(pa_context_subscribe(engine_->context, mask, nullptr, nullptr));
        drop(pa_context_get_source_info_list(engine_->context, onSourceListed, engine_.get()));
        drop(pa_context_get_sink_info_list(engine_->context, onSinkListed, engine_.get()));
        drop(pa_context_get_server_info(engine_->context, onServerListed, engine_.get()));
        engine_->ready = true;
    }
    // Every meter's device opens (again), also those that were waiting for the server.
    for (auto& [id, capture] : captures_) {
        if (capture->stream) continue;
        if (capture->retry) capture->retry->stop();
        openCapture(*capture, false);
    }
    if (!defaultsWaiters_.empty()) {
        Lock lock(engine_->loop);
        ++engine_->defaultsSerial;
        if (pa_operation* operation =
                pa_context_get_server_info(engine_->context, onDefaultNames, engine_.get())) {
            pa_operation_unref(operation);
        }
    }
}

// The connection failed, timed out or broke: the streams of the old connection are closed, every meter is
// told once (and a playing monitor that it stopped), and a new connection is tried after a pause that grows
// with each failed try.
void PulseAudio::onServerGone() {
    engine_->ready = false;
    engine_->connecting = false;
    engine_->connectTimeout->stop();
    // A playing monitor says it stopped; it plays again once its meter has reconnected.
    for (auto& [id, capture] : captures_) closeMonitor(*capture, true);
    if (engine_->loop) {
        Lock lock(engine_->loop);
        for (auto& [id, capture] : captures_) releaseStream(capture->stream);
        disposeContext(engine_.get());
        ++engine_->serial;
        engine_->sources.clear();
        engine_->sinks.clear();
    }
    answerDefaults(engine_->defaultsSerial, std::nullopt);
    std::vector<int> ids;
    for (auto& [id, capture] : captures_) {
        if (!capture->toldServerGone) ids.push_back(id);
        capture->toldServerGone = true;
    }
    for (const int id : ids) {
        MeterEvent error;
        error.kind = MeterEvent::Kind::Error;
        error.code = QStringLiteral("no-server");
        error.message = QStringLiteral("No PulseAudio server");
        onCaptureEvent(id, error);
    }
    // Nobody needs the server: connect again at the next use.
    if (captures_.empty() && !deviceListener_) {
        engine_->tried = false;
        engine_->reconnectMs = 0;
        return;
    }
    engine_->reconnectMs = engine_->reconnectMs == 0
                               ? kFirstReconnectMs
                               : std::min(engine_->reconnectMs * 2, kLongestReconnectMs);
    engine_->reconnect->start(engine_->reconnectMs);
}

void PulseAudio::watchStalls() {
    if (captures_.empty()) {
        engine_->stallWatch->stop();
        return;
    }
    const qint64 now = steadyMs();
    std::vector<int> stalled;
    for (auto& [id, capture] : captures_) {
        if (capture->stream && capture->everReady && now - capture->lastPacketMs >= kStallMs) {
            stalled.push_back(id);
        }
    }
    for (const int id : stalled) {
        MeterEvent error;
        error.kind = MeterEvent::Kind::Error;
        error.code = QStringLiteral("capture-stalled");
        error.message = QStringLiteral("Capture delivered no packets for 3 s");
        onCaptureEvent(id, error);
    }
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
    if (!engine_->stallWatch->isActive()) engine_->stallWatch->start(kStallCheckMs);
    if (engine_->ready) {
        openCapture(made, false);
    } else if (!engine_->connecting && !engine_->reconnect->isActive()) {
        connectToServer();
    } else if (engine_->reconnect->isActive()) {
        // The server is away: this meter hears so at once and opens when it is back.
        made.toldServerGone = true;
        MeterEvent error;
        error.kind = MeterEvent::Kind::Error;
        error.code = QStringLiteral("no-server");
        error.message = QStringLiteral("No PulseAudio server");
        made.post(error);
    }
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
    if (!engine_->ready) return;  // opened once the server is connected
    Lock lock(engine_->loop);
    releaseStream(capture.stream);
    capture.toldServerGone = false;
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
        // The stream is gone: reopen after a pause, as long as somebody reads this device. Without a server
        // it opens when the engine has connected again.
        closeMonitor(capture, false);
        if (engine_->loop) {
            Lock lock(engine_->loop);
            releaseStream(capture.stream);
        }
        if (engine_->ready) {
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

void PulseAudio::queryDefaults(DefaultsHandler handler) {
    defaultsWaiters_.push_back(std::move(handler));
    if (defaultsWaiters_.size() > 1) return;  // the query under way answers every waiter
    engine_->defaultsTimeout->start(kConnectTimeoutMs);
    if (!engine_->ready) {
        connectToServer();  // the query starts once connected
        return;
    }
    Lock lock(engine_->loop);
    ++engine_->defaultsSerial;
    if (pa_operation* operation =
            pa_context_get_server_info(engine_->context, onDefaultNames, engine_.get())) {
        pa_operation_unref(operation);
    }
}

void PulseAudio::answerDefaults(int serial, const std::optional<Defaults>& defaults) {
    if (serial != engine_->defaultsSerial || defaultsWaiters_.empty()) return;
    engine_->defaultsTimeout->stop();
    ++engine_->defaultsSerial;  // a late answer of this query is dropped
    const std::vector<DefaultsHandler> waiters = std::move(defaultsWaiters_);
    defaultsWaiters_.clear();
    for (const DefaultsHandler& waiter : waiters) waiter(defaults);
}

void PulseAudio::setDeviceListener(DeviceListener listener) {
    deviceListener_ = std::move(listener);
    if (deviceListener_) connectToServer();
}

}  // namespace talemo::runner
