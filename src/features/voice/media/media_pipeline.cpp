#include "features/voice/media/media_pipeline.h"

#define GST_USE_UNSTABLE_API
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/json/nesting.h"
#include "core/logging/app_logger.h"
#include "core/platform/file_pages.h"
#include "core/platform/memory_setup.h"
#include "core/state/named_pool.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "core/state/worker.h"
#include "features/voice/media/signal_types.h"
#include "features/voice/transport/video_frame_source.h"

namespace talemo::voice::media {

namespace {

std::once_flag gstOnce;

void ensureGst() {
    std::call_once(gstOnce, [] { gst_init(nullptr, nullptr); });
}

// What a call loads on top of the objects loaded before the media framework's start (its plugins and the
// libraries they need, about 12 MB resident in a call with two videos) would stay resident after the call:
// the pages of their code and constants, and those of the program, are given back once the last pipeline
// (a call's or a camera preview's) has ended, and the next call reads them back from the files as it runs.
// While another pipeline lives they stay: it runs that code. A pipeline built while they are given back
// reads back what it runs.
std::atomic<int> livePipelines{0};

void pipelineLives() {
    platform::objectsBeforeMediaStart();  // taken here if the framework's start did not take it
    livePipelines.fetch_add(1);
}

// On a worker, once a pipeline's end is done.
void pipelineEnded() {
    if (livePipelines.fetch_sub(1) != 1) return;
    platform::releaseObjectsLoadedSince(platform::objectsBeforeMediaStart());
    if (livePipelines.load() != 0) return;
    platform::releaseProgramCode(reinterpret_cast<const void*>(&pipelineEnded));
}

GstElement* make(const char* factory, const QString& name = {}) {
    GstElement* e = gst_element_factory_make(factory, name.isEmpty() ? nullptr : name.toUtf8().constData());
    if (!e) throw std::runtime_error(std::string("media: GStreamer element missing: ") + factory);
    return e;
}

// A webrtcbin reply, owned.
struct ReplyFree {
    void operator()(GstStructure* s) const { gst_structure_free(s); }
};
using Reply = std::unique_ptr<GstStructure, ReplyFree>;

// The answer of one webrtcbin promise. webrtcbin replies on its own thread (or at once, inside the action);
// the reply is copied there and the waiting coroutine is resumed from the event loop of the thread that
// waits. A promise that webrtcbin lets go without a reply (a pipeline torn down) settles without one.
struct PromiseState {
    std::mutex lock;
    std::coroutine_handle<> waiting;
    QPointer<QObject> loop;  // the waiting thread's event dispatcher
    Reply reply;
    bool settled = false;

    static void settle(const std::shared_ptr<PromiseState>& state, const GstStructure* reply) {
        std::coroutine_handle<> waiting;
        QPointer<QObject> loop;
        {
            std::lock_guard guard(state->lock);
            if (state->settled) return;
            state->settled = true;
            if (reply) state->reply.reset(gst_structure_copy(reply));
            waiting = state->waiting;
            loop = state->loop;
        }
        if (!waiting) return;  // not suspended yet: the awaiter sees the settled state
        if (!loop) loop = QCoreApplication::instance();
        if (!loop) return;  // the program is ending: nobody is left to resume
        QMetaObject::invokeMethod(
            loop.data(),
            [state] {
                std::coroutine_handle<> resume;
                {
                    std::lock_guard guard(state->lock);
                    resume = std::exchange(state->waiting, {});
                }
                if (resume) resume.resume();
            },
            Qt::QueuedConnection);
    }
};

// The awaitable of one promise: a handle on the shared state (awaiting copies it).
class PromiseAnswer {
public:
    // `act` hands the promise to webrtcbin (an action signal); the answer is awaited afterwards.
    template <typename Act>
    explicit PromiseAnswer(Act act) : state_(std::make_shared<PromiseState>()) {
        auto* held = new std::shared_ptr<PromiseState>(state_);
        GstPromise* promise = gst_promise_new_with_change_func(
            +[](GstPromise* p, gpointer data) {
                // Nobody interrupts or expires these promises: a change is webrtcbin's reply.
                auto& state = *static_cast<std::shared_ptr<PromiseState>*>(data);
                PromiseState::settle(state, gst_promise_get_reply(p));
            },
            held,
            +[](gpointer data) {
                auto* state = static_cast<std::shared_ptr<PromiseState>*>(data);
                PromiseState::settle(*state, nullptr);
                delete state;
            });
        act(promise);
        // webrtcbin holds the promise for as long as it may answer; letting it go settles the state.
        gst_promise_unref(promise);
    }

    bool await_ready() const {
        std::lock_guard guard(state_->lock);
        return state_->settled;
    }
    bool await_suspend(std::coroutine_handle<> waiting) const {
        std::lock_guard guard(state_->lock);
        if (state_->settled) return false;
        state_->waiting = waiting;
        QObject* loop = QAbstractEventDispatcher::instance();
        state_->loop = loop ? loop : QCoreApplication::instance();
        return true;
    }
    void await_resume() const {}
    // The reply, once awaited (null when webrtcbin gave none).
    Reply take() const {
        std::lock_guard guard(state_->lock);
        return std::move(state_->reply);
    }

private:
    std::shared_ptr<PromiseState> state_;
};

// The SDP steps of one connection, one at a time in the order asked for: webrtcbin runs its operations in
// the order they are given, and an answer must be made before the next offer is set. A turn is handed to
// the next waiter from the event loop.
struct SdpTurns {
    bool busy = false;
    std::deque<std::coroutine_handle<>> waiting;

    static void release(const std::shared_ptr<SdpTurns>& turns) {
        if (turns->waiting.empty()) {
            turns->busy = false;
            return;
        }
        const std::coroutine_handle<> next = turns->waiting.front();
        turns->waiting.pop_front();
        QObject* loop = QAbstractEventDispatcher::instance();
        QMetaObject::invokeMethod(
            loop ? loop : QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
    }
};

// Held while a step runs; the turn passes on when it goes.
class SdpTurn {
public:
    explicit SdpTurn(std::shared_ptr<SdpTurns> turns) : turns_(std::move(turns)) {}
    SdpTurn(SdpTurn&& other) noexcept : turns_(std::move(other.turns_)) {}
    SdpTurn(const SdpTurn&) = delete;
    SdpTurn& operator=(const SdpTurn&) = delete;
    SdpTurn& operator=(SdpTurn&&) = delete;
    ~SdpTurn() {
        if (turns_) SdpTurns::release(turns_);
    }

private:
    std::shared_ptr<SdpTurns> turns_;
};

// `co_await` returns once the turn is this step's; an SdpTurn then holds it.
struct SdpTurnWait {
    std::shared_ptr<SdpTurns> turns;
    bool await_ready() const {
        if (turns->busy) return false;
        turns->busy = true;
        return true;
    }
    void await_suspend(std::coroutine_handle<> waiting) const { turns->waiting.push_back(waiting); }
    void await_resume() const {}
};

QString sdpText(GstWebRTCSessionDescription* desc) {
    gchar* t = gst_sdp_message_as_text(desc->sdp);
    QString out = QString::fromUtf8(t);
    g_free(t);
    return out;
}

GstWebRTCSessionDescription* parseSdp(const QString& text, GstWebRTCSDPType type) {
    GstSDPMessage* msg = nullptr;
    gst_sdp_message_new(&msg);
    const QByteArray bytes = text.toUtf8();
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(bytes.constData()), guint(bytes.size()),
                                     msg) != GST_SDP_OK) {
        gst_sdp_message_free(msg);
        throw std::runtime_error("media: unreadable SDP");
    }
    return gst_webrtc_session_description_new(type, msg);
}

// The error a webrtcbin step answered with, if any.
std::optional<std::string> replyError(const GstStructure* reply) {
    GError* error = nullptr;
    if (!reply || !gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr) || !error)
        return std::nullopt;
    std::string text = error->message;
    g_error_free(error);
    return text;
}

// Sets a description; `desc` is the caller's (webrtcbin copies what it keeps).
PromiseAnswer setDescription(GstElement* webrtc, const char* signal, GstWebRTCSessionDescription* desc) {
    return PromiseAnswer([&](GstPromise* promise) { g_signal_emit_by_name(webrtc, signal, desc, promise); });
}

PromiseAnswer create(GstElement* webrtc, const char* signal) {
    return PromiseAnswer(
        [&](GstPromise* promise) { g_signal_emit_by_name(webrtc, signal, nullptr, promise); });
}

// The description of a create step's reply (the caller frees it); throws when there is none.
GstWebRTCSessionDescription* createdOf(const Reply& reply, const char* signal, const char* field) {
    if (auto error = replyError(reply.get()))
        throw std::runtime_error(std::string("media: ") + signal + " failed: " + *error);
    GstWebRTCSessionDescription* desc = nullptr;
    if (reply) gst_structure_get(reply.get(), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
    if (!desc) throw std::runtime_error(std::string("media: ") + signal + " gave no description");
    return desc;
}

void checkSet(const Reply& reply, const char* signal) {
    if (auto error = replyError(reply.get()))
        throw std::runtime_error("media: " + std::string(signal) + " failed: " + *error);
}

// mid -> track id of the "a=msid:<stream> <track>" lines of an SDP text.
QHash<QString, QString> trackIdsByMid(const QString& sdp) {
    QHash<QString, QString> out;
    QString mid;
    for (const auto& raw : sdp.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u"m="))
            mid.clear();
        else if (line.startsWith(u"a=mid:"))
            mid = line.mid(6);
        else if (line.startsWith(u"a=msid:") && !mid.isEmpty()) {
            const auto parts = line.mid(7).split(u' ');
            out.insert(mid, parts.size() > 1 ? parts[1] : parts[0]);
        }
    }
    return out;
}

QString midOfLine(const QString& sdp, int mline) {
    int index = -1;
    for (const auto& raw : sdp.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u"m="))
            ++index;
        else if (index == mline && line.startsWith(u"a=mid:"))
            return line.mid(6);
    }
    return QString::number(mline);
}

// The mid of the m-line a publisher pad's transceiver took (empty before its first negotiation).
QString midOfPad(GstPad* pad) {
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    if (!transceiver) return {};
    gchar* mid = nullptr;
    g_object_get(transceiver, "mid", &mid, nullptr);
    const QString out = QString::fromUtf8(mid ? mid : "");
    g_free(mid);
    gst_object_unref(transceiver);
    return out;
}

// `sdp` with every media section whose mid is in `mids` rewritten line by line by `edit` (which returns
// the line to keep, or a null string to drop it).
template <typename Edit>
QString editSections(const QString& sdp, const QSet<QString>& mids, Edit edit) {
    if (mids.isEmpty()) return sdp;
    // Split into sections first: the mid comes after the lines of its section that an edit may touch.
    QStringList lines = sdp.split(QStringLiteral("\r\n"));
    QString out;
    int start = 0;
    const auto flush = [&](int end) {
        QString mid;
        for (int i = start; i < end; ++i) {
            if (lines[i].startsWith(u"a=mid:")) mid = lines[i].mid(6).trimmed();
        }
        const bool hit = lines[start].startsWith(u"m=") && mids.contains(mid);
        for (int i = start; i < end; ++i) {
            const QString line = hit ? edit(lines[i]) : lines[i];
            if (line.isNull()) continue;
            out += line;
            if (i + 1 < int(lines.size())) out += QStringLiteral("\r\n");
        }
    };
    for (int i = 1; i < int(lines.size()); ++i) {
        if (lines[i].startsWith(u"m=")) {
            flush(i);
            start = i;
        }
    }
    flush(int(lines.size()));
    return out;
}

// Simulcast layers name themselves in each packet (RFC 8852).
constexpr const char* kStreamIdUri = "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id";
constexpr int kStreamIdExtId = 2;

// The format of the playback mix: what the Opus decoder gives and the echo probe behind the mixer takes
// (16-bit; the probe's float input is planar), so no track's audio is converted on its way in. Voice is
// mixed in mono: the decoder folds a stereo stream into one channel as it decodes, which costs less than
// decoding, mixing and measuring both channels, and the output's converter spreads the mix over the
// speakers.
constexpr const char* kMixCaps = "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved";

// The level of 16-bit audio (interleaved, of `kChannels`) after a volume, as GStreamer's level element
// reports it: the RMS of each channel in dBFS over 50 ms of audio, averaged over the channels. `measure` also
// applies the volume to the samples (saturating, as the volume element does).
class LevelMeter {
public:
    static constexpr int kChannels = 1;
    static constexpr int kFrames = 48000 / 20;

    std::optional<double> measure(gint16* samples, size_t count, double volume) {
        std::optional<double> out;
        for (size_t i = 0; i < count; ++i) {
            if (volume != 1.0)
                samples[i] = gint16(std::clamp(std::lround(samples[i] * volume), -32768L, 32767L));
            const double x = samples[i] / 32768.0;
            squares_[channel_] += x * x;
            if (++channel_ < kChannels) continue;
            channel_ = 0;
            if (++frames_ < kFrames) continue;
            double db = 0;
            for (double& sq : squares_) {
                // Silence as the level element gives it: far below any sound, and finite.
                db += 10.0 * std::log10(std::max(sq / frames_, 1e-70));
                sq = 0;
            }
            frames_ = 0;
            out = db / kChannels;
        }
        return out;
    }

private:
    double squares_[kChannels] = {};
    int channel_ = 0;
    int frames_ = 0;
};

// A remote audio track in the mix: its volume (set on the owner's thread, read on the track's streaming
// thread) and the level meter of its decoded audio, whose readings go into `levels` under `lock`.
struct PlaybackTrack {
    std::mutex* lock = nullptr;
    QHash<QString, double>* levels = nullptr;
    QString sid;
    std::atomic<double> volume{1.0};
    LevelMeter meter = {};
};

// A screen's encoder leaves a 16 x 16 block as it was when it differs from the last picture by less than
// this sum of absolute differences (under half a level per pixel): an unchanged part of a screen costs
// next to nothing, while a typed letter or a moved pointer changes its blocks by thousands.
constexpr int kScreenStaticThreshold = 100;

// The VP8 payload type both sides of the development media server use.
constexpr int kVp8PayloadType = 96;
// The microphone's payload type: the publisher offers it (its pad's caps, its codec preferences, the
// payloader), so it is also the one the connection sends with and the statistics name.
constexpr int kOpusPayloadType = 111;
// What the capture's ring buffer holds: a sound server may hand a source's audio over in blocks of up to
// two seconds (its longest latency); a smaller ring overruns on each block and lets most of it go, and a
// busy machine's capture then sends next to nothing. Read as it comes, the ring adds no delay.
constexpr gint64 kCaptureBufferUs = 2000000;
// Redundant audio: the microphone is offered as "red/48000/2" (its blocks Opus at 111) ahead of Opus. Once
// the answer keeps it, every packet also carries the one before it (distance 1), so a single lost packet
// is rebuilt by the receiver (see `onSubDeepElement`).
constexpr int kRedPayloadType = 63;
constexpr int kRedDistance = 1;

// An answer to redundant audio keeps its blocks' codec: webrtcbin answers an offer of RED ahead of Opus
// with RED alone (and its fmtp as "111/111=1"), and then finds no codec for the unpacked blocks. Each audio
// section that answers RED also names Opus at 111, and the fmtp reads as offered.
QString withRedsPrimary(const QString& answer) {
    const QStringList lines = answer.split(QStringLiteral("\r\n"));
    QStringList out;
    static const QRegularExpression red(QStringLiteral("^a=rtpmap:(\\d+) red/48000"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QString opus = QString::number(kOpusPayloadType);
    int mLine = -1;
    bool hasRed = false, hasOpus = false;
    const auto finish = [&] {
        if (mLine < 0 || !hasRed || hasOpus) return;
        out[mLine] += QLatin1Char(' ') + opus;
        out.push_back(QStringLiteral("a=rtpmap:%1 OPUS/48000/2").arg(opus));
    };
    for (const QString& line : lines) {
        if (line.startsWith(u"m=")) {
            finish();
            mLine = line.startsWith(u"m=audio") ? int(out.size()) : -1;
            hasRed = hasOpus = false;
        } else if (mLine >= 0) {
            if (red.match(line).hasMatch()) hasRed = true;
            if (line.startsWith(QStringLiteral("a=rtpmap:%1 ").arg(opus))) hasOpus = true;
        }
        QString kept = line;
        if (mLine >= 0 && kept.startsWith(u"a=fmtp:") && kept.endsWith(QStringLiteral(" %1/%1=1").arg(opus)))
            kept.chop(2);
        if (line.isEmpty() && &line == &lines.back()) {
            finish();
            mLine = -1;
        }
        out.push_back(kept);
    }
    finish();
    return out.join(QStringLiteral("\r\n"));
}

// The payload type of "red/48000/2" in the audio section of a description, or -1 without it.
int redPayloadTypeOf(const QString& sdp) {
    static const QRegularExpression line(
        QStringLiteral("^a=rtpmap:(\\d+) red/48000(/2)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    bool audio = false;
    for (const QString& l : sdp.split(QLatin1Char('\n'))) {
        const QString t = l.trimmed();
        if (t.startsWith(u"m=")) audio = t.startsWith(u"m=audio");
        if (!audio) continue;
        const auto match = line.match(t);
        if (match.hasMatch()) return match.captured(1).toInt();
    }
    return -1;
}

// What a received video track's packets may queue before its decoder: half a second, and at most 600
// packets (a 1080p key frame is a few hundred).
constexpr int kVideoQueueMs = 500;
constexpr int kVideoQueuePackets = 600;

// An appsink that keeps only the newest picture as 32-bit BGRx (QImage::Format_RGB32 in memory), feeding
// `frames`; the sink never waits for the clock, so a late picture is shown rather than queued.
// The first picture of a track is logged ("voice.media.video.firstFrame sid=... size=WxH") on the UI thread.
void logFirstFrame(const QString& label, QSize size) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || label.isEmpty()) return;
    QMetaObject::invokeMethod(
        app,
        [label, size] {
            logging::AppLogger::root().info(QStringLiteral("voice.media.video.firstFrame ") + label +
                                            QStringLiteral(" size=") + QString::number(size.width()) + u'x' +
                                            QString::number(size.height()));
        },
        Qt::QueuedConnection);
}

// A picture's buffer, mapped for as long as an image shows it.
struct MappedFrame {
    GstBuffer* buffer = nullptr;
    GstMapInfo map = {};

    static void release(void* data) {
        auto* frame = static_cast<MappedFrame*>(data);
        if (!frame) return;
        if (frame->buffer) {
            gst_buffer_unmap(frame->buffer, &frame->map);
            gst_buffer_unref(frame->buffer);
        }
        delete frame;
    }
};

struct FrameSinkTarget {
    std::shared_ptr<VideoFrameSource> frames;
    QString label;
};

GstElement* frameSink(const std::shared_ptr<VideoFrameSource>& frames, const QString& label = {}) {
    GstElement* sink = make("appsink");
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
    g_object_set(sink, "caps", caps, "emit-signals", TRUE, "max-buffers", guint(1), "drop", TRUE, "sync",
                 FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
    gst_caps_unref(caps);
    auto* held = new FrameSinkTarget{frames, label};
    g_signal_connect_data(
        sink, "new-sample", G_CALLBACK(+[](GstElement* appsink, gpointer data) -> GstFlowReturn {
            auto* target = static_cast<FrameSinkTarget*>(data);
            GstSample* sample = nullptr;
            g_signal_emit_by_name(appsink, "pull-sample", &sample);
            if (!sample) return GST_FLOW_OK;
            GstCaps* sampleCaps = gst_sample_get_caps(sample);
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            int width = 0;
            int height = 0;
            if (sampleCaps && gst_caps_get_size(sampleCaps) > 0) {
                const GstStructure* st = gst_caps_get_structure(sampleCaps, 0);
                gst_structure_get_int(st, "width", &width);
                gst_structure_get_int(st, "height", &height);
            }
            // The picture stays in the buffer it was converted into: the image holds the mapped buffer
            // until its last copy goes (read-only, so a screen that wants to draw into it gets a copy of
            // its own), instead of copying every picture once more.
            auto* held = new MappedFrame{};
            if (buffer && width > 0 && height > 0 && gst_buffer_map(buffer, &held->map, GST_MAP_READ)) {
                held->buffer = gst_buffer_ref(buffer);
                const qsizetype stride = qsizetype(width) * 4;
                if (held->map.size >= gsize(stride * height)) {
                    const QImage frame(static_cast<const uchar*>(held->map.data), width, height, stride,
                                       QImage::Format_RGB32, &MappedFrame::release, held);
                    held = nullptr;  // the image owns it now
                    if (target->frames->frameCount() == 0) logFirstFrame(target->label, QSize(width, height));
                    target->frames->push(frame);
                }
            }
            MappedFrame::release(held);
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        }),
        held, +[](gpointer data, GClosure*) { delete static_cast<FrameSinkTarget*>(data); },
        GConnectFlags(0));
    return sink;
}

// A received video's converted size, following the screens that show it: the decoder's picture size comes
// from its caps (the streaming thread), the screens' boxes from the frame source (the UI thread); either
// sets the filter before the sink to the size `shownVideoSize` picks, which makes the converter scale to it
// from the next picture on.
struct ShownSizeFilter {
    GstElement* filter = nullptr;  // a reference of its own
    std::weak_ptr<VideoFrameSource> frames;
    std::mutex lock;
    QSize source;
    double pixelAspect = 1.0;
    QSize current;

    ~ShownSizeFilter() {
        if (filter) gst_object_unref(filter);
    }
    void setSource(QSize size, double aspect) {
        {
            std::lock_guard guard(lock);
            if (size == source && aspect == pixelAspect) return;
            source = size;
            pixelAspect = aspect;
            current = QSize();
        }
        apply();
    }
    void apply() {
        auto target = frames.lock();
        if (!target) return;
        // The boxes are read under the filter's lock, so that of two threads applying at once the later
        // reading is the one applied last (the source calls its listener outside its own lock).
        std::lock_guard guard(lock);
        const std::vector<ShownBox> shown = target->shownBoxes();
        if (source.isEmpty()) return;
        const QSize size = shownVideoSize(source, pixelAspect, shown, current);
        if (size == current) return;
        current = size;
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width",
                                            G_TYPE_INT, size.width(), "height", G_TYPE_INT, size.height(),
                                            "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }
};

QString statsTypeName(int type) {
    switch (type) {
        case GST_WEBRTC_STATS_CODEC:
            return QStringLiteral("codec");
        case GST_WEBRTC_STATS_INBOUND_RTP:
            return QStringLiteral("inbound-rtp");
        case GST_WEBRTC_STATS_OUTBOUND_RTP:
            return QStringLiteral("outbound-rtp");
        case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP:
            return QStringLiteral("remote-inbound-rtp");
        case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP:
            return QStringLiteral("remote-outbound-rtp");
        case GST_WEBRTC_STATS_CSRC:
            return QStringLiteral("csrc");
        case GST_WEBRTC_STATS_PEER_CONNECTION:
            return QStringLiteral("peer-connection");
        case GST_WEBRTC_STATS_DATA_CHANNEL:
            return QStringLiteral("data-channel");
        case GST_WEBRTC_STATS_STREAM:
            return QStringLiteral("stream");
        case GST_WEBRTC_STATS_TRANSPORT:
            return QStringLiteral("transport");
        case GST_WEBRTC_STATS_CANDIDATE_PAIR:
            return QStringLiteral("candidate-pair");
        case GST_WEBRTC_STATS_LOCAL_CANDIDATE:
            return QStringLiteral("local-candidate");
        case GST_WEBRTC_STATS_REMOTE_CANDIDATE:
            return QStringLiteral("remote-candidate");
        case GST_WEBRTC_STATS_CERTIFICATE:
            return QStringLiteral("certificate");
        default:
            return QStringLiteral("unknown");
    }
}

// GStreamer's "packets-received" is the W3C "packetsReceived".
QString w3cName(const char* field) {
    QString out;
    bool upper = false;
    for (const char* c = field; *c; ++c) {
        if (*c == '-') {
            upper = true;
            continue;
        }
        out += upper ? QChar(*c).toUpper() : QChar(*c);
        upper = false;
    }
    return out;
}

// A plain value of a statistics field; nested structures, non-finite reals and other types are left out.
std::optional<QVariant> statsValue(const GValue* v) {
    switch (G_VALUE_TYPE(v)) {
        case G_TYPE_INT:
            return QVariant(qint64(g_value_get_int(v)));
        case G_TYPE_UINT:
            return QVariant(qint64(g_value_get_uint(v)));
        case G_TYPE_INT64:
            return QVariant(qint64(g_value_get_int64(v)));
        case G_TYPE_UINT64:
            return QVariant(double(g_value_get_uint64(v)));
        case G_TYPE_DOUBLE: {
            const double d = g_value_get_double(v);
            if (!std::isfinite(d)) return std::nullopt;
            return QVariant(d);
        }
        case G_TYPE_FLOAT: {
            const double d = g_value_get_float(v);
            if (!std::isfinite(d)) return std::nullopt;
            return QVariant(d);
        }
        case G_TYPE_BOOLEAN:
            return QVariant(bool(g_value_get_boolean(v)));
        case G_TYPE_STRING: {
            const char* t = g_value_get_string(v);
            return QVariant(QString::fromUtf8(t ? t : ""));
        }
        default:
            if (G_VALUE_HOLDS_ENUM(v)) return QVariant(qint64(g_value_get_enum(v)));
            return std::nullopt;
    }
}

// webrtcbin gives its candidate pairs no "currentRoundTripTime"; the round trip it knows comes from the
// RTCP receiver reports of the far end ("roundTripTime" of each remote-inbound-rtp, in seconds). A pair
// without its own figure takes the mean of those, so the connection's statistics carry a round trip.
void fillPairRoundTrip(std::vector<MediaStatsReport>& reports) {
    double sum = 0;
    int count = 0;
    for (const MediaStatsReport& r : reports) {
        if (r.type != u"remote-inbound-rtp") continue;
        const QVariant v = r.values.value(QStringLiteral("roundTripTime"));
        if (v.isValid() && v.toDouble() > 0) {
            sum += v.toDouble();
            ++count;
        }
    }
    if (count == 0) return;
    for (MediaStatsReport& r : reports)
        if (r.type == u"candidate-pair" && !r.values.contains(QStringLiteral("currentRoundTripTime")))
            r.values.insert(QStringLiteral("currentRoundTripTime"), sum / count);
}

// The reports of a get-stats reply, each under its own id.
std::vector<MediaStatsReport> reportsOf(const GstStructure* reply) {
    std::vector<MediaStatsReport> out;
    const int n = gst_structure_n_fields(reply);
    for (int i = 0; i < n; ++i) {
        const char* name = gst_structure_nth_field_name(reply, i);
        const GValue* value = gst_structure_get_value(reply, name);
        if (!value || !GST_VALUE_HOLDS_STRUCTURE(value)) continue;
        const GstStructure* report = gst_value_get_structure(value);
        MediaStatsReport r;
        r.id = QString::fromUtf8(name);
        GstWebRTCStatsType type = GstWebRTCStatsType(0);
        if (gst_structure_get(report, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr))
            r.type = statsTypeName(int(type));
        gst_structure_get_double(report, "timestamp", &r.timestamp);
        const int fields = gst_structure_n_fields(report);
        for (int f = 0; f < fields; ++f) {
            const char* field = gst_structure_nth_field_name(report, f);
            const std::string_view fieldName(field);
            if (fieldName == "type" || fieldName == "timestamp" || fieldName == "id") continue;
            if (auto v = statsValue(gst_structure_get_value(report, field)))
                r.values.insert(w3cName(field), *v);
        }
        // GStreamer writes the fmtp attribute with its payload type in front ("111 minptime=10"); the
        // statistics' line is what follows it.
        if (auto fmtp = r.values.find(QStringLiteral("sdpFmtpLine")); fmtp != r.values.end()) {
            static const QRegularExpression payload(QStringLiteral("^\\d+ "));
            *fmtp = fmtp->toString().remove(payload);
        }
        out.push_back(std::move(r));
    }
    return out;
}

bool isLoopbackCandidate(const QString& candidate) {
    // "candidate:<foundation> <component> <transport> <priority> <address> <port> typ ..."
    const auto parts = candidate.split(u' ', Qt::SkipEmptyParts);
    return parts.size() > 5 && parts[4] == u"127.0.0.1";
}

// The microphone's RTP carries its level in the audio-level header extension (RFC 6464): the level of the
// sent audio in -dBov (0 loudest, 127 silence) with a voice flag, from which the media server tells who
// speaks.
constexpr const char* kAudioLevelUri = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
constexpr int kAudioLevelExtId = 1;
// At or above -50 dBov the packet counts as voice; silence and the processing's residue stay below.
constexpr int kVoiceLevelDbov = 50;

// The level of S16 samples in -dBov, 0..127, after a gain.
int levelDbovOf(const gint16* samples, size_t count, double gain) {
    if (count == 0) return 127;
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const double v = samples[i] / 32768.0;
        sum += v * v;
    }
    const double rms = std::sqrt(sum / double(count)) * gain;
    if (!(rms > 0)) return 127;
    return std::clamp(int(std::lround(-20.0 * std::log10(rms))), 0, 127);
}

// Ends a pipeline that nothing reads the bus of: stopped, its bus flushed, its last reference gone. Nobody
// reads such a bus, and the messages queued on it (the pipeline's own state changes among them) each keep
// a reference to the element that posted them, so the pipeline would never be freed.
void releasePipeline(GstElement* pipeline) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
}

}  // namespace

struct MediaPipeline::Impl {
    // Handlers on GStreamer's threads reach the owner only through `post`; the owner's destructor clears
    // it under `ownerLock`, so a handler that was still running when its signal was disconnected posts
    // nothing to a freed object.
    std::mutex ownerLock;
    MediaPipeline* owner = nullptr;
    // Runs `job(owner)` on the owner's thread, unless the owner is gone by then.
    template <typename F>
    void post(F job) {
        std::lock_guard guard(ownerLock);
        if (!owner) return;
        QMetaObject::invokeMethod(
            owner,
            [o = QPointer<MediaPipeline>(owner), job = std::move(job)] {
                if (o) job(o.data());
            },
            Qt::QueuedConnection);
    }
    bool loopbackOnly = false;
    GstElement* pipeline = nullptr;
    GstElement* pub = nullptr;
    GstElement* sub = nullptr;
    GstElement* mixer = nullptr;
    GstElement* sink = nullptr;
    QString probeName;
    QString output;
    QString pubLocalSdp;
    QString subLocalSdp;
    // Counts the stops: a step that resumes after one belongs to a pipeline that is gone.
    quint64 generation = 0;
    // One queue per connection: the two are negotiated independently of each other.
    std::shared_ptr<SdpTurns> pubTurns = std::make_shared<SdpTurns>();
    std::shared_ptr<SdpTurns> subTurns = std::make_shared<SdpTurns>();
    bool pubConnected = false;  // as last reported on the owner's thread
    bool subConnected = false;

    // Capture branch.
    GstElement* src = nullptr;
    GstElement* dsp = nullptr;
    GstElement* valve = nullptr;
    GstElement* gain = nullptr;
    std::atomic<int> redPt{-1};  // the answer's payload type of redundant audio, or -1
    // The payloader's caps as webrtcbin sees them: any RTP caps while it asks (its offer may then hold
    // redundant audio, which the payloader does not make), and, once the answer keeps redundant audio, caps
    // that name it (webrtcbin then wraps the Opus packets into it).
    static GstPadProbeReturn onMicCaps(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_QUERY_UPSTREAM) {
            GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
            if (GST_QUERY_TYPE(query) != GST_QUERY_CAPS) return GST_PAD_PROBE_OK;
            GstCaps* filter = nullptr;
            gst_query_parse_caps(query, &filter);
            GstCaps* any = filter ? gst_caps_ref(filter) : gst_caps_new_empty_simple("application/x-rtp");
            gst_query_set_caps_result(query, any);
            gst_caps_unref(any);
            return GST_PAD_PROBE_HANDLED;
        }
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        const int pt = self->redPt.load();
        if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CAPS || pt < 0) return GST_PAD_PROBE_OK;
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        GstCaps* named = gst_caps_copy(caps);
        gst_caps_set_simple(named, "encoding-name", G_TYPE_STRING, "red", "payload", G_TYPE_INT, pt, nullptr);
        GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(named);
        gst_caps_unref(named);
        gst_event_unref(event);
        return GST_PAD_PROBE_OK;
    }
    // Until the answer tells whether redundant audio is kept, what the payloader gives is let go of: its
    // packets and the stream's caps, segment and tags, which the pad keeps and sends again, in their order,
    // ahead of its first packet after the answer (its caps then named as the answer says). The capture's
    // thread is never held, so it negotiates and runs as it would without the wait, and stops when asked.
    std::atomic<bool> redWaiting{false};
    static GstPadProbeReturn onMicWait(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!self->redWaiting.load()) return GST_PAD_PROBE_OK;
        if (GST_PAD_PROBE_INFO_TYPE(info) & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST))
            return GST_PAD_PROBE_DROP;
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (!event) return GST_PAD_PROBE_OK;
        switch (GST_EVENT_TYPE(event)) {
            case GST_EVENT_CAPS:
            case GST_EVENT_SEGMENT:
            case GST_EVENT_TAG:
            case GST_EVENT_GAP:
                return GST_PAD_PROBE_DROP;
            default:
                return GST_PAD_PROBE_OK;
        }
    }

    // The microphone's packets go on (the answer came, or the branch goes).
    void letRedWaitGo() { redWaiting = false; }
    // Takes elements out of the running pipeline. Their states are locked first: a state change of the
    // pipeline still going on (one continues on a thread of GStreamer's after an asynchronous step) would
    // otherwise start an element again between its stop and its removal, and a source started so opens and
    // negotiates on its streaming thread while its last reference goes. Stopped, each has ended its
    // streaming thread; removed, its pads are unlinked and the pipeline's reference is dropped.
    void retire(const std::vector<GstElement*>& elements) const {
        for (GstElement* e : elements) gst_element_set_locked_state(e, TRUE);
        for (GstElement* e : elements) gst_element_set_state(e, GST_STATE_NULL);
        for (GstElement* e : elements) gst_bin_remove(GST_BIN(pipeline), e);
    }
    double gainValue = 1.0;
    // Written on the capture's streaming thread, read on the payloader's: the level of the last captured
    // buffer in -dBov, and the gain behind the point where it is measured.
    std::atomic<int> micLevelDbov{127};
    std::atomic<qint64> micCapturedNs{0};  // media time the microphone has captured
    std::atomic<double> sentGain{1.0};
    quint32 ssrc = 0;
    std::vector<GstElement*> captureElements;
    GstPad* pubSinkPad = nullptr;
    bool muted = false;

    // Published video branches.
    struct VideoBranch {
        QString cid = {};
        std::vector<GstElement*> elements = {};
        GstPad* pubPad = nullptr;
    };
    std::vector<VideoBranch> videos;
    // Publisher m-lines whose track was withdrawn. webrtcbin 1.22 cannot change the direction of a
    // negotiated m-line, so its own descriptions keep them "sendonly" while no pad feeds them; the server
    // is offered them "inactive" (which is how it learns that the track is unpublished), and its
    // "inactive" answer is read back as the "recvonly" that webrtcbin expects. A new track that takes
    // such a transceiver over makes the line live again.
    QSet<QString> withdrawnMids;

    // Releases a publisher pad; its m-line, once negotiated, is withdrawn.
    void releasePublisherPad(GstPad* pad) {
        const QString mid = midOfPad(pad);
        if (!mid.isEmpty()) withdrawnMids.insert(mid);
        gst_element_release_request_pad(pub, pad);
        gst_object_unref(pad);
    }
    void reclaim(GstPad* pad) { withdrawnMids.remove(midOfPad(pad)); }

    mutable std::mutex lock;  // guards the maps below, written from GStreamer's threads
    QHash<QString, QString> subTrackByMid;
    QHash<QString, double> levels;
    QHash<QString, double> volumes;
    QHash<QString, PlaybackTrack*> playbackTracks;  // owned by their probes
    QStringList playing;
    QHash<QString, std::shared_ptr<VideoFrameSource>> remoteVideos;
    // The SSRCs seen on the received audio and video pads. webrtcbin 1.22 gives every received stream of a
    // bundled connection the kind (and codec) of the last pad it reads, so its reports are told apart by
    // these.
    QSet<quint32> audioSsrcs;
    QHash<quint32, qint64> concealedSamples;  // per received audio stream, under `lock`
    QSet<quint32> videoSsrcs;
    // How often each connection's selected candidate pair changed (its first selection included), as the
    // statistics' "selectedCandidatePairChanges", which webrtcbin 1.22 leaves out; counted on the ICE
    // transports' threads. The transports are watched once each, from the owner's thread.
    // Path changes, read on the statistics' thread only.
    int pubPairChanges = 0;
    int subPairChanges = 0;
    QString pubPair;
    QString subPair;

    std::shared_ptr<VideoFrameSource> remoteVideoLocked(const QString& sid) {
        auto& slot = remoteVideos[sid];
        if (!slot) slot = std::make_shared<VideoFrameSource>();
        return slot;
    }

    // Told by name, not by the member that a stop clears meanwhile.
    static bool isSubscriber(GstElement* webrtc) {
        return std::string_view(GST_OBJECT_NAME(webrtc)) == "sub";
    }

    static void onCandidate(GstElement* webrtc, guint mline, gchar* candidate, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const QString text = QString::fromUtf8(candidate);
        if (self->loopbackOnly && !isLoopbackCandidate(text)) return;
        const bool isSub = isSubscriber(webrtc);
        self->post([isSub, mline, text](MediaPipeline* owner) {
            const Impl* d = owner->d_.get();
            QJsonObject init{{"candidate", text},
                             {"sdpMLineIndex", int(mline)},
                             {"sdpMid", midOfLine(isSub ? d->subLocalSdp : d->pubLocalSdp, int(mline))}};
            Q_EMIT owner->localCandidate(
                isSub ? SignalTargetKind::subscriber : SignalTargetKind::publisher,
                QString::fromUtf8(QJsonDocument(init).toJson(QJsonDocument::Compact)));
        });
    }

    static void onSubPad(GstElement*, GstPad* pad, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_object_get(pad, "transceiver", &transceiver, nullptr);
        gchar* mid = nullptr;
        if (transceiver) g_object_get(transceiver, "mid", &mid, nullptr);
        QString sid;
        // The pipeline and the mix as they are now: a stop on the owner's thread clears them meanwhile.
        GstElement* bin = nullptr;
        GstElement* mix = nullptr;
        {
            std::lock_guard guard(self->lock);
            sid = self->subTrackByMid.value(QString::fromUtf8(mid ? mid : ""));
            if (self->pipeline) bin = GST_ELEMENT(gst_object_ref(self->pipeline));
            if (self->mixer) mix = GST_ELEMENT(gst_object_ref(self->mixer));
        }
        g_free(mid);
        if (transceiver) gst_object_unref(transceiver);
        if (!bin) {
            if (mix) gst_object_unref(mix);
            return;  // stopped
        }
        if (sid.isEmpty()) sid = QString::fromUtf8(GST_PAD_NAME(pad));
        bool video = false;
        int redPt = -1;  // the payload type of redundant audio, when the stream is sent so
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            if (gst_caps_get_size(caps) > 0) {
                const GstStructure* s = gst_caps_get_structure(caps, 0);
                const char* media = gst_structure_get_string(s, "media");
                video = media && std::string_view(media) == "video";
                const char* encoding = gst_structure_get_string(s, "encoding-name");
                int pt = -1;
                if (encoding && g_ascii_strcasecmp(encoding, "red") == 0 &&
                    gst_structure_get_int(s, "payload", &pt))
                    redPt = pt;
            }
            gst_caps_unref(caps);
        }
        if (video)
            self->buildVideoPlayback(bin, pad, sid);
        else if (mix)
            self->buildPlayback(bin, mix, pad, sid, redPt);
        if (mix) gst_object_unref(mix);
        gst_object_unref(bin);
    }

    // The path changes of a connection, told from its statistics alone: each read names the selected
    // candidate pair (the transport's, else the nominated one, else the only one) by its two ends, and a
    // pair other than the last one seen counts one change; the first selection is the first change.
    static QString pairKey(const std::vector<MediaStatsReport>& reports) {
        const auto byId = [&](const QString& id) -> const MediaStatsReport* {
            if (id.isEmpty()) return nullptr;
            for (const MediaStatsReport& r : reports)
                if (r.id == id) return &r;
            return nullptr;
        };
        const MediaStatsReport* pair = nullptr;
        for (const MediaStatsReport& r : reports)
            if (r.type == u"transport")
                if ((pair = byId(r.values.value(QStringLiteral("selectedCandidatePairId")).toString())))
                    break;
        int pairs = 0;
        const MediaStatsReport* only = nullptr;
        for (const MediaStatsReport& r : reports) {
            if (pair || r.type != u"candidate-pair") continue;
            if (r.values.value(QStringLiteral("nominated")).toBool()) pair = &r;
            ++pairs;
            only = &r;
        }
        if (!pair && pairs == 1) pair = only;
        if (!pair) return {};
        const auto end = [&](const char* key) {
            const QString id = pair->values.value(QLatin1String(key)).toString();
            const MediaStatsReport* c = byId(id);
            if (!c) return id;
            return c->values.value(QStringLiteral("protocol")).toString() + u' ' +
                   c->values.value(QStringLiteral("address")).toString() + u':' +
                   c->values.value(QStringLiteral("port")).toString();
        };
        return end("localCandidateId") + u'|' + end("remoteCandidateId");
    }

    void markPairChanges(std::vector<MediaStatsReport>& reports, bool isSub) {
        QString& last = isSub ? subPair : pubPair;
        int& changes = isSub ? subPairChanges : pubPairChanges;
        const QString key = pairKey(reports);
        if (!key.isEmpty() && key != last) {
            last = key;
            ++changes;
        }
        if (changes <= 0) return;
        for (MediaStatsReport& r : reports)
            if (r.type == u"transport" && !r.values.contains(QStringLiteral("selectedCandidatePairChanges")))
                r.values.insert(QStringLiteral("selectedCandidatePairChanges"), qint64(changes));
    }

    // Received streams: each report of a stream takes the kind its pad showed.
    void markReceived(std::vector<MediaStatsReport>& reports) {
        std::lock_guard guard(lock);
        for (MediaStatsReport& r : reports) {
            if (r.type != u"inbound-rtp" && r.type != u"remote-outbound-rtp") continue;
            const auto ssrc = quint32(r.values.value(QStringLiteral("ssrc")).toLongLong());
            if (audioSsrcs.contains(ssrc)) {
                r.values.insert(QStringLiteral("kind"), QStringLiteral("audio"));
                if (r.type == u"inbound-rtp") {
                    r.values.insert(QStringLiteral("concealedSamples"), concealedSamples.value(ssrc, 0));
                    r.values.insert(QStringLiteral("silentConcealedSamples"), qint64(0));
                }
            } else if (videoSsrcs.contains(ssrc))
                r.values.insert(QStringLiteral("kind"), QStringLiteral("video"));
        }
    }

    // Sent streams: the microphone's is the audio one, with the codec of its own pad; the microphone's
    // level is its source's report (webrtcbin has none), linear as the statistics give levels.
    void markSent(std::vector<MediaStatsReport>& reports) {
        QString micCodec;
        if (pubSinkPad) {
            gchar* name = gst_pad_get_name(pubSinkPad);
            micCodec = QStringLiteral("codec-stats-") + QString::fromUtf8(name);
            g_free(name);
            // webrtcbin describes the codec from the caps the pad has received; before the first buffer
            // passes the gate there are none, and the codec is the one the branch was built with.
            auto codec =
                std::find_if(reports.begin(), reports.end(), [&](const auto& r) { return r.id == micCodec; });
            if (codec == reports.end()) {
                MediaStatsReport made;
                made.id = micCodec;
                made.type = QStringLiteral("codec");
                made.timestamp = reports.empty() ? 0 : reports.front().timestamp;
                reports.push_back(std::move(made));
                codec = std::prev(reports.end());
            }
            // With redundant audio kept, the pad's caps name "red" (webrtcbin wraps the packets into it);
            // what the microphone is encoded in, and what the diagnostics name, is the Opus of its blocks.
            const bool wrapped = codec->values.value(QStringLiteral("mimeType"))
                                     .toString()
                                     .endsWith(QStringLiteral("/red"), Qt::CaseInsensitive);
            if (wrapped) codec->values.remove(QStringLiteral("sdpFmtpLine"));
            if (wrapped || !codec->values.contains(QStringLiteral("mimeType"))) {
                codec->values.insert(QStringLiteral("mimeType"), QStringLiteral("audio/OPUS"));
                codec->values.insert(QStringLiteral("clockRate"), qint64(48000));
                codec->values.insert(QStringLiteral("channels"), qint64(2));
                codec->values.insert(QStringLiteral("payloadType"), qint64(kOpusPayloadType));
                const QString fmtp = QStringLiteral("a=fmtp:%1 ").arg(kOpusPayloadType);
                for (const auto& line : pubLocalSdp.split(QStringLiteral("\r\n")))
                    if (line.startsWith(fmtp)) {
                        codec->values.insert(QStringLiteral("sdpFmtpLine"), line.mid(fmtp.size()));
                        break;
                    }
            }
        }
        for (MediaStatsReport& r : reports) {
            if (r.type != u"outbound-rtp" && r.type != u"remote-inbound-rtp") continue;
            const auto ssrc = quint32(r.values.value(QStringLiteral("ssrc")).toLongLong());
            const bool mic = src && ssrc == this->ssrc;
            r.values.insert(QStringLiteral("kind"), mic ? QStringLiteral("audio") : QStringLiteral("video"));
            if (mic && !micCodec.isEmpty()) r.values.insert(QStringLiteral("codecId"), micCodec);
        }
        if (!src) return;
        // Before its first packet (a closed gate, a mute) the microphone's stream is not in the session yet:
        // its report says that nothing was sent, with the codec it sends in.
        const QString outboundId = QStringLiteral("rtp-outbound-stream-stats_") + QString::number(ssrc);
        if (std::none_of(reports.begin(), reports.end(), [&](const auto& r) { return r.id == outboundId; })) {
            MediaStatsReport outbound;
            outbound.id = outboundId;
            outbound.type = QStringLiteral("outbound-rtp");
            outbound.timestamp = reports.empty() ? 0 : reports.front().timestamp;
            outbound.values.insert(QStringLiteral("kind"), QStringLiteral("audio"));
            outbound.values.insert(QStringLiteral("ssrc"), qint64(ssrc));
            outbound.values.insert(QStringLiteral("bytesSent"), qint64(0));
            outbound.values.insert(QStringLiteral("packetsSent"), qint64(0));
            if (!micCodec.isEmpty()) outbound.values.insert(QStringLiteral("codecId"), micCodec);
            reports.push_back(std::move(outbound));
        }
        MediaStatsReport level;
        level.id = QStringLiteral("media-source-microphone");
        level.type = QStringLiteral("media-source");
        level.timestamp = reports.empty() ? 0 : reports.front().timestamp;
        level.values.insert(QStringLiteral("kind"), QStringLiteral("audio"));
        level.values.insert(QStringLiteral("audioLevel"), std::pow(10.0, -micLevelDbov.load() / 20.0));
        level.values.insert(QStringLiteral("totalSamplesDuration"), double(micCapturedNs.load()) / 1e9);
        reports.push_back(std::move(level));
    }

    // Notes the SSRC of each packet a received pad carries (a stream keeps it, so the set is written once).
    struct SsrcWatch {
        Impl* self = nullptr;
        bool audio = false;
        std::shared_ptr<std::atomic<quint32>> last = std::make_shared<std::atomic<quint32>>(0);
    };
    // Returns the SSRC the pad's packets carry, as last seen (0 before the first).
    std::shared_ptr<std::atomic<quint32>> watchSsrc(GstPad* pad, bool audio) {
        auto* watch = new SsrcWatch{.self = this, .audio = audio};
        std::shared_ptr<std::atomic<quint32>> seen = watch->last;
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER,
            +[](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
                auto* watch = static_cast<SsrcWatch*>(data);
                GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
                if (!buffer || !gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return GST_PAD_PROBE_OK;
                const quint32 ssrc = gst_rtp_buffer_get_ssrc(&rtp);
                gst_rtp_buffer_unmap(&rtp);
                if (watch->last->exchange(ssrc) != ssrc) {
                    std::lock_guard guard(watch->self->lock);
                    (watch->audio ? watch->self->audioSsrcs : watch->self->videoSsrcs).insert(ssrc);
                }
                return GST_PAD_PROBE_OK;
            },
            watch, +[](gpointer data) { delete static_cast<SsrcWatch*>(data); });
        return seen;
    }

    // What reaches the depayloader as lost (the jitter buffer gave it up, and no copy of it came with
    // redundant audio) the decoder fills in (conceals): its length, in samples at 48 kHz, per received
    // stream.
    struct LostWatch {
        Impl* self = nullptr;
        std::shared_ptr<std::atomic<quint32>> ssrc;
    };
    void countConcealed(GstElement* depay, std::shared_ptr<std::atomic<quint32>> ssrc) {
        GstPad* in = gst_element_get_static_pad(depay, "sink");
        gst_pad_add_probe(
            in, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
            +[](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
                auto* watch = static_cast<LostWatch*>(data);
                GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM) return GST_PAD_PROBE_OK;
                const GstStructure* s = gst_event_get_structure(event);
                GstClockTime duration = 0;
                if (!s || !gst_structure_has_name(s, "GstRTPPacketLost") ||
                    !gst_structure_get_clock_time(s, "duration", &duration))
                    return GST_PAD_PROBE_OK;
                std::lock_guard guard(watch->self->lock);
                watch->self->concealedSamples[watch->ssrc->load()] +=
                    qint64(gst_util_uint64_scale(duration, 48000, GST_SECOND));
                return GST_PAD_PROBE_OK;
            },
            new LostWatch{.self = this, .ssrc = std::move(ssrc)},
            +[](gpointer data) { delete static_cast<LostWatch*>(data); });
        gst_object_unref(in);
    }

    // A received VP8 track decoded into its frame source. The depayloader asks for a key frame when
    // pictures are missing, so a viewer who joins late recovers.
    void buildVideoPlayback(GstElement* bin, GstPad* pad, const QString& sid) {
        std::shared_ptr<VideoFrameSource> frames;
        {
            std::lock_guard guard(lock);
            frames = remoteVideoLocked(sid);
            playing.push_back(sid);
        }
        // The packets wait here for the decoder's thread, at most kVideoQueueMs of them (or
        // kVideoQueuePackets, a few key frames): a decoder that falls behind (a busy machine) drops the
        // oldest packets, and the depayloader, seeing the gap, waits for and asks for a key frame, instead
        // of the queue growing for as long as the call lasts and the picture trailing further behind.
        GstElement* queue = make("queue");
        g_object_set(queue, "max-size-buffers", guint(kVideoQueuePackets), "max-size-time",
                     guint64(kVideoQueueMs * GST_MSECOND), "max-size-bytes", guint(0), "leaky",
                     2 /* downstream */, nullptr);
        GstElement* depay = make("rtpvp8depay");
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(depay), "request-keyframe"))
            g_object_set(depay, "request-keyframe", TRUE, nullptr);
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(depay), "wait-for-keyframe"))
            g_object_set(depay, "wait-for-keyframe", TRUE, nullptr);
        GstElement* dec = make("vp8dec");
        // One decoding thread, the queue's: libvpx otherwise starts a thread per core (up to eight) for
        // every received track, each waiting for the others by spinning, for pictures that one core
        // decodes many times over at the rates a call sends.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(dec), "threads"))
            g_object_set(dec, "threads", guint(1), nullptr);
        // The picture is scaled to the size its screens show it at and converted in one pass (a 720p
        // screen share shown in a small tile is converted at the tile's size, not at 3.5 MB a picture).
        GstElementFactory* both = gst_element_factory_find("videoconvertscale");
        GstElement* convert = make(both ? "videoconvertscale" : "videoconvert");
        GstElement* scale = both ? nullptr : make("videoscale");
        if (both) gst_object_unref(both);
        GstElement* shownCaps = make("capsfilter");
        auto shownSize = std::make_shared<ShownSizeFilter>();
        shownSize->filter = GST_ELEMENT(gst_object_ref(shownCaps));
        shownSize->frames = frames;
        frames->onShownChange([shownSize] { shownSize->apply(); });
        // A decoded picture is converted for the screens only once they have taken the one before: while
        // the UI thread is late, the pictures that would only replace each other unseen are skipped before
        // the conversion, so the converter's pool keeps two pictures per track instead of one more for
        // every picture a late screen still holds.
        GstPad* convertSink = gst_element_get_static_pad(scale ? scale : convert, "sink");
        gst_pad_add_probe(
            convertSink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
            +[](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
                GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
                GstCaps* caps = nullptr;
                gst_event_parse_caps(event, &caps);
                const GstStructure* st = caps ? gst_caps_get_structure(caps, 0) : nullptr;
                int width = 0;
                int height = 0;
                int parN = 1;
                int parD = 1;
                if (!st || !gst_structure_get_int(st, "width", &width) ||
                    !gst_structure_get_int(st, "height", &height))
                    return GST_PAD_PROBE_OK;
                if (!gst_structure_get_fraction(st, "pixel-aspect-ratio", &parN, &parD) || parN <= 0 ||
                    parD <= 0)
                    parN = parD = 1;
                (*static_cast<std::shared_ptr<ShownSizeFilter>*>(data))
                    ->setSource(QSize(width, height), double(parN) / parD);
                return GST_PAD_PROBE_OK;
            },
            new std::shared_ptr<ShownSizeFilter>(shownSize),
            +[](gpointer data) { delete static_cast<std::shared_ptr<ShownSizeFilter>*>(data); });
        gst_pad_add_probe(
            convertSink, GST_PAD_PROBE_TYPE_BUFFER,
            +[](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
                const auto& target = *static_cast<std::shared_ptr<VideoFrameSource>*>(data);
                return target->pictureWaiting() ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
            },
            new std::shared_ptr<VideoFrameSource>(frames),
            +[](gpointer data) { delete static_cast<std::shared_ptr<VideoFrameSource>*>(data); });
        gst_object_unref(convertSink);
        GstElement* sink = frameSink(frames, QStringLiteral("sid=") + sid);
        watchSsrc(pad, false);
        gst_bin_add_many(GST_BIN(bin), queue, depay, dec, convert, shownCaps, sink, nullptr);
        if (scale) {
            gst_bin_add(GST_BIN(bin), scale);
            gst_element_link_many(queue, depay, dec, scale, convert, shownCaps, sink, nullptr);
        } else {
            gst_element_link_many(queue, depay, dec, convert, shownCaps, sink, nullptr);
        }
        for (GstElement* e : {sink, shownCaps, convert, scale, dec, depay, queue})
            if (e) gst_element_sync_state_with_parent(e);
        GstPad* queueSink = gst_element_get_static_pad(queue, "sink");
        gst_pad_link(pad, queueSink);
        gst_object_unref(queueSink);
        announcePlaying(sid);
    }

    void announcePlaying(const QString& sid) {
        post([sid](MediaPipeline* o) { Q_EMIT o->remoteTrackPlaying(sid); });
    }

    // A received Opus track decoded into the mix. The branch runs on the thread of the track's jitter
    // buffer, which pushes every packet from a task of its own: a queue here would only add a thread and
    // a hand-over per packet. Opus decodes at 48 kHz in the mix's format, so nothing is converted or
    // resampled; the track's volume and level are one probe on the decoder's output (a volume and a
    // level element were two more pushes per packet, and the level's bus message twenty a second).
    // A connection that only publishes has no mix and plays nothing.
    // Redundant audio is unpacked ahead of the jitter buffer (`onSubDeepElement`); packets that still name
    // it here (`redPt` >= 0) are unpacked first.
    void buildPlayback(GstElement* bin, GstElement* mix, GstPad* pad, const QString& sid, int redPt) {
        auto ssrc = watchSsrc(pad, true);
        GstElement* unred = nullptr;
        GstElement* opusCaps = nullptr;
        if (redPt >= 0) {
            unred = make("rtpreddec");
            g_object_set(unred, "pt", redPt, nullptr);
            // What comes out is Opus (the blocks' payload type), whatever the caps of the packets said.
            opusCaps = make("capssetter");
            GstCaps* opus =
                gst_caps_from_string(QStringLiteral("application/x-rtp,encoding-name=OPUS,payload=%1")
                                         .arg(kOpusPayloadType)
                                         .toUtf8()
                                         .constData());
            g_object_set(opusCaps, "caps", opus, nullptr);
            gst_caps_unref(opus);
        }
        GstElement* depay = make("rtpopusdepay");
        countConcealed(depay, std::move(ssrc));
        GstElement* dec = make("opusdec");
        auto* track = new PlaybackTrack{.lock = &lock, .levels = &levels, .sid = sid};
        {
            std::lock_guard guard(lock);
            track->volume = volumes.value(sid, 1.0);
            playbackTracks.insert(sid, track);
            playing.push_back(sid);
        }
        gst_bin_add_many(GST_BIN(bin), depay, dec, nullptr);
        gst_element_link(depay, dec);
        GstPad* decoded = gst_element_get_static_pad(dec, "src");
        gst_pad_add_probe(
            decoded, GST_PAD_PROBE_TYPE_BUFFER, &Impl::onDecoded, track,
            +[](gpointer data) { delete static_cast<PlaybackTrack*>(data); });
        gst_pad_add_probe(decoded, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, &Impl::onDecoderCapsQuery, nullptr,
                          nullptr);
        GstPad* mixPad = gst_element_request_pad_simple(mix, "sink_%u");
        gst_pad_link(decoded, mixPad);
        gst_object_unref(decoded);
        gst_object_unref(mixPad);
        for (GstElement* e : {dec, depay}) gst_element_sync_state_with_parent(e);
        GstElement* first = depay;
        if (unred) {
            gst_bin_add_many(GST_BIN(bin), unred, opusCaps, nullptr);
            gst_element_link_many(unred, opusCaps, depay, nullptr);
            for (GstElement* e : {opusCaps, unred}) gst_element_sync_state_with_parent(e);
            first = unred;
        }
        GstPad* firstSink = gst_element_get_static_pad(first, "sink");
        gst_pad_link(pad, firstSink);
        gst_object_unref(firstSink);
        announcePlaying(sid);
    }

    // The decoder is told the mix's format when it asks what it may give: the mixer's input would take
    // any and convert it, so a stereo stream would be decoded in stereo, then folded.
    static GstPadProbeReturn onDecoderCapsQuery(GstPad*, GstPadProbeInfo* info, gpointer) {
        GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
        if (!query || GST_QUERY_TYPE(query) != GST_QUERY_CAPS) return GST_PAD_PROBE_OK;
        GstCaps* filter = nullptr;
        gst_query_parse_caps(query, &filter);
        GstCaps* mix = gst_caps_from_string(kMixCaps);
        if (filter) {
            GstCaps* both = gst_caps_intersect_full(filter, mix, GST_CAPS_INTERSECT_FIRST);
            gst_caps_unref(mix);
            mix = both;
        }
        gst_query_set_caps_result(query, mix);
        gst_caps_unref(mix);
        return GST_PAD_PROBE_HANDLED;
    }

    // One remote track's decoded audio on its way into the mix (in the mix's format): scaled by
    // the track's volume in place and measured after it, a level every 50 ms of audio.
    static GstPadProbeReturn onDecoded(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* track = static_cast<PlaybackTrack*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer) return GST_PAD_PROBE_OK;
        const double volume = track->volume.load(std::memory_order_relaxed);
        if (volume != 1.0) {
            buffer = gst_buffer_make_writable(buffer);
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
        }
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, volume != 1.0 ? GST_MAP_READWRITE : GST_MAP_READ))
            return GST_PAD_PROBE_OK;
        auto* samples = reinterpret_cast<gint16*>(map.data);
        const size_t count = map.size / sizeof(gint16);
        if (const auto level = track->meter.measure(samples, count, volume)) {
            std::lock_guard guard(*track->lock);
            track->levels->insert(track->sid, *level);
        }
        gst_buffer_unmap(buffer, &map);
        return GST_PAD_PROBE_OK;
    }

    // Every message of the pipeline is handled here, on the thread that posts it, and dropped: nothing
    // reads the bus, so a message passed on would stay queued until the pipeline goes, and each would
    // also wake the bus's poll through a pipe write.
    static GstBusSyncReply onBus(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ERROR: {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                const QString source = QString::fromUtf8(GST_MESSAGE_SRC_NAME(message));
                const QString text =
                    source + QStringLiteral(": ") + QString::fromUtf8(error ? error->message : "error");
                if (error) g_error_free(error);
                if (source.startsWith(u"vsrc_")) {
                    // The capture of a published video ended (a closed window, an unplugged camera).
                    const QString cid = source.mid(5);
                    self->post([cid, text](MediaPipeline* o) {
                        logging::AppLogger::root().warning(
                            QStringLiteral("voice.media.video.captureEnded: ") + text);
                        Q_EMIT o->videoEnded(cid);
                    });
                    break;
                }
                self->post([text](MediaPipeline* o) { Q_EMIT o->failed(text); });
                break;
            }
            default:
                break;
        }
        // A handler that drops a message owns it: left unreffed, every message kept a reference to the
        // element that posted it, so no element of a call (the pipeline, its connections with their
        // threads, the decoders with their buffer pools) was ever freed.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    GstElement* newWebrtc(const char* name) {
        GstElement* w = make("webrtcbin", QString::fromLatin1(name));
        g_object_set(w, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", guint(60), nullptr);
        if (loopbackOnly) {
            GstWebRTCICE* ice = nullptr;
            g_object_get(w, "ice-agent", &ice, nullptr);
            if (ice) {
                gboolean added = FALSE;
                g_signal_emit_by_name(ice, "add-local-ip-address", "127.0.0.1", &added);
                gst_object_unref(ice);
            }
        }
        g_signal_connect(w, "on-ice-candidate", G_CALLBACK(&Impl::onCandidate), this);
        // webrtcbin makes its encoder of redundant audio once an answer keeps it: each packet then also
        // carries the one before it, and keeps its level extension.
        if (std::string_view(name) == "pub")
            g_signal_connect(w, "deep-element-added", G_CALLBACK(&Impl::onDeepElement), this);
        else
            g_signal_connect(w, "deep-element-added", G_CALLBACK(&Impl::onSubDeepElement), nullptr);
        g_signal_connect(w, "notify::connection-state", G_CALLBACK(&Impl::onConnectionState), this);
        return w;
    }

    static void onConnectionState(GstElement* webrtc, GParamSpec*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "connection-state", &state, nullptr);
        const bool connected = state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED;
        const bool isSub = isSubscriber(webrtc);
        self->post([isSub, connected](MediaPipeline* owner) {
            (isSub ? owner->d_->subConnected : owner->d_->pubConnected) = connected;
            Q_EMIT owner->connectionChanged(
                isSub ? SignalTargetKind::subscriber : SignalTargetKind::publisher, connected);
        });
    }

    static GstPadProbeReturn onCapturedLevel(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        if (buffer && GST_BUFFER_DURATION_IS_VALID(buffer))
            self->micCapturedNs += qint64(GST_BUFFER_DURATION(buffer));
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            self->micLevelDbov =
                levelDbovOf(reinterpret_cast<const gint16*>(map.data), map.size / 2, self->sentGain.load());
            gst_buffer_unmap(buffer, &map);
        }
        return GST_PAD_PROBE_OK;
    }

    // webrtcbin gives every stream it sends an encoder of redundant audio. It passes packets through
    // (payload type 0, no packet without a redundant block) unless the answer kept redundant audio for the
    // stream's section: only then, for the microphone, does each packet also carry the one before it, and
    // the level extension (which the encoder's new packets lack) is copied over. A video stream's encoder
    // set to a distance would send its pictures as redundant audio of payload type 0.
    static constexpr const char* kRedActive = "talemo-red-active";
    static void onDeepElement(GstBin*, GstBin*, GstElement* element, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        GstElementFactory* factory = gst_element_get_factory(element);
        if (!factory || std::string_view(GST_OBJECT_NAME(factory)) != "rtpredenc") return;
        g_signal_connect(element, "notify::pt", G_CALLBACK(&Impl::onRedEncoderSet), nullptr);
        onRedEncoderSet(G_OBJECT(element), nullptr, nullptr);
        GstPad* redIn = gst_element_get_static_pad(element, "sink");
        gst_pad_add_probe(redIn, GST_PAD_PROBE_TYPE_BUFFER, &Impl::onRedIn, self, nullptr);
        gst_object_unref(redIn);
        GstPad* redOut = gst_element_get_static_pad(element, "src");
        gst_pad_add_probe(redOut, GST_PAD_PROBE_TYPE_BUFFER, &Impl::onRedOut, self, nullptr);
        gst_object_unref(redOut);
    }
    // A received packet of redundant audio is unpacked as it comes in, ahead of the jitter buffer, and the
    // copy of the packet before it goes into the connection's packet store. When that packet was lost, the
    // jitter buffer tells so a moment later, and the stream's loss decoder behind it takes the copy from the
    // store and plays it in its place. webrtcbin leaves that decoder passing everything through unless
    // ULPFEC is negotiated (and sets it so again with each description), which conceals every lost packet
    // although the next one brought it: an audio stream's decoder is kept decoding. Without redundant audio
    // the store holds no copies, and a loss goes on to be concealed. A video stream's decoder stays as it
    // is: decoding renumbers the packets, which would hide a lost picture part from the depayloader.
    static constexpr const char* kAudioLossDecoder = "talemo-audio-loss-decoder";
    static void onSubDeepElement(GstBin*, GstBin*, GstElement* element, gpointer) {
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory && std::string_view(GST_OBJECT_NAME(factory)) == "rtpstorage") {
            g_signal_connect(element, "notify::size-time", G_CALLBACK(&Impl::onStoreSet), nullptr);
            onStoreSet(G_OBJECT(element), nullptr, nullptr);
            return;
        }
        if (!factory || std::string_view(GST_OBJECT_NAME(factory)) != "rtpulpfecdec") return;
        g_signal_connect(element, "notify::passthrough", G_CALLBACK(&Impl::onLossDecoderSet), nullptr);
        GstPad* in = gst_element_get_static_pad(element, "sink");
        gst_pad_add_probe(
            in, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
            +[](GstPad* pad, GstPadProbeInfo* info, gpointer) -> GstPadProbeReturn {
                GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
                GstCaps* caps = nullptr;
                gst_event_parse_caps(event, &caps);
                const GstStructure* s =
                    caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
                const char* media = s ? gst_structure_get_string(s, "media") : nullptr;
                if (!media) return GST_PAD_PROBE_OK;
                GObject* decoder = G_OBJECT(GST_PAD_PARENT(pad));
                g_object_set_data(decoder, kAudioLossDecoder,
                                  GINT_TO_POINTER(std::string_view(media) == "audio"));
                onLossDecoderSet(decoder, nullptr, nullptr);
                return GST_PAD_PROBE_OK;
            },
            nullptr, nullptr);
        gst_object_unref(in);
    }
    // The store keeps what came in for as long as the jitter buffer may take to tell a loss: webrtcbin
    // sizes it by the buffer's latency alone (110 ms), while on a busy machine a loss was told up to 0.8 s
    // after the copy of the lost packet came, which the store had let go by then.
    static constexpr guint64 kStoreNs = 2 * GST_SECOND;
    static void onStoreSet(GObject* store, GParamSpec*, gpointer) {
        guint64 keeps = 0;
        g_object_get(store, "size-time", &keeps, nullptr);
        if (keeps < kStoreNs) g_object_set(store, "size-time", kStoreNs, nullptr);
    }
    static void onLossDecoderSet(GObject* decoder, GParamSpec*, gpointer) {
        if (!g_object_get_data(decoder, kAudioLossDecoder)) return;
        gboolean passthrough = FALSE;
        g_object_get(decoder, "passthrough", &passthrough, nullptr);
        if (passthrough) g_object_set(decoder, "passthrough", FALSE, nullptr);
    }
    // Called as webrtcbin sets the encoder up from an answer (on its own thread, or on the one adding it).
    static void onRedEncoderSet(GObject* encoder, GParamSpec*, gpointer) {
        gint pt = 0;
        gboolean withoutBlocks = FALSE;
        g_object_get(encoder, "pt", &pt, "allow-no-red-blocks", &withoutBlocks, nullptr);
        const bool active = pt == kRedPayloadType && withoutBlocks;
        g_object_set_data(encoder, kRedActive, GINT_TO_POINTER(active ? 1 : 0));
        g_object_set(encoder, "distance", guint(active ? kRedDistance : 0), nullptr);
    }
    static bool redActive(GstPad* pad) {
        GstObject* encoder = GST_OBJECT_PARENT(pad);
        return encoder && g_object_get_data(G_OBJECT(encoder), kRedActive) != nullptr;
    }

    // The level extension's byte of the packet that last went into the redundant encoder (bit 8 set when
    // it had one); written and read on the capture's streaming thread.
    std::atomic<int> redLevel{0};
    static GstPadProbeReturn onRedIn(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!redActive(pad)) return GST_PAD_PROBE_OK;
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        if (!buffer || !gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return GST_PAD_PROBE_OK;
        gpointer ext = nullptr;
        guint size = 0;
        int level = 0;
        if (gst_rtp_buffer_get_extension_onebyte_header(&rtp, kAudioLevelExtId, 0, &ext, &size) && size >= 1)
            level = 0x100 | *static_cast<const guint8*>(ext);
        gst_rtp_buffer_unmap(&rtp);
        self->redLevel = level;
        return GST_PAD_PROBE_OK;
    }
    static GstPadProbeReturn onRedOut(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!redActive(pad)) return GST_PAD_PROBE_OK;
        const int level = self->redLevel.load();
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer || !(level & 0x100)) return GST_PAD_PROBE_OK;
        GstMapInfo in;
        if (!gst_buffer_map(buffer, &in, GST_MAP_READ)) return GST_PAD_PROBE_OK;
        // A packet without extension (the encoder's own): its fixed header and CSRCs, then the level's
        // one-byte extension block (profile 0xBEDE, one word: the element and two bytes of padding), then
        // its payload.
        const gsize fixed = in.size >= 12 ? 12 + 4 * gsize(in.data[0] & 0x0f) : 0;
        if (fixed == 0 || fixed > in.size || (in.data[0] & 0x10) || (in.data[0] & 0x20)) {
            gst_buffer_unmap(buffer, &in);
            return GST_PAD_PROBE_OK;  // has one already (passed through as it was), or is padded
        }
        const guint8 block[8] = {0xbe, 0xde, 0x00, 0x01, guint8(kAudioLevelExtId << 4), guint8(level & 0xff),
                                 0,    0};
        GstBuffer* out = gst_buffer_new_allocate(nullptr, in.size + sizeof(block), nullptr);
        GstMapInfo o;
        gst_buffer_map(out, &o, GST_MAP_WRITE);
        memcpy(o.data, in.data, fixed);
        o.data[0] |= 0x10;
        memcpy(o.data + fixed, block, sizeof(block));
        memcpy(o.data + fixed + sizeof(block), in.data + fixed, in.size - fixed);
        gst_buffer_unmap(out, &o);
        gst_buffer_unmap(buffer, &in);
        gst_buffer_copy_into(out, buffer,
                             GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, -1);
        gst_buffer_unref(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = out;
        return GST_PAD_PROBE_OK;
    }

    static GstPadProbeReturn onEncodedLevel(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer) return GST_PAD_PROBE_OK;
        buffer = gst_buffer_make_writable(buffer);
        const int level = self->micLevelDbov.load();
        gst_buffer_add_audio_level_meta(buffer, guint8(level), level <= kVoiceLevelDbov);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        return GST_PAD_PROBE_OK;
    }

    void buildCapture(const CaptureOptions& options) {
        src = make("pulsesrc", QStringLiteral("mic_src"));
        g_object_set(src, "buffer-time", kCaptureBufferUs, nullptr);
        if (!options.deviceId.isEmpty())
            g_object_set(src, "device", options.deviceId.toUtf8().constData(), nullptr);
        GstElement* convert = make("audioconvert");
        GstElement* resample = make("audioresample");
        GstElement* caps = make("capsfilter");
        GstCaps* raw = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1");
        g_object_set(caps, "caps", raw, nullptr);
        gst_caps_unref(raw);
        dsp = make("webrtcdsp", QStringLiteral("mic_dsp"));
        g_object_set(dsp, "probe", probeName.toUtf8().constData(), "echo-cancel",
                     gboolean(options.echoCancellation), "noise-suppression",
                     gboolean(options.noiseSuppression), "gain-control", gboolean(options.autoGainControl),
                     "high-pass-filter", FALSE, nullptr);
        GstElement* convert2 = make("audioconvert");
        gain = make("volume", QStringLiteral("mic_gain"));
        g_object_set(gain, "volume", gainValue, nullptr);
        valve = make("valve", QStringLiteral("mic_valve"));
        // Muted, the valve drops buffers but lets caps and segments through, so the encoder stays ready.
        g_object_set(valve, "drop", gboolean(muted), "drop-mode", 1 /* forward-sticky-events */, nullptr);
        // Discontinuous transmission: in silence the encoder gives empty frames (with a frame of comfort
        // noise now and then), and the payloader sends none of the empty ones.
        GstElement* enc = make("opusenc");
        g_object_set(enc, "bitrate", 64000, "dtx", TRUE, nullptr);
        GstElement* pay = make("rtpopuspay");
        ssrc = g_random_int_range(1, G_MAXINT32);
        g_object_set(pay, "pt", kOpusPayloadType, "ssrc", guint(ssrc), "dtx", TRUE, nullptr);
        // The level is read behind the processing (S16, as the caps filter fixes it) and written into each
        // RTP packet's audio-level extension.
        GstRTPHeaderExtension* level = gst_rtp_header_extension_create_from_uri(kAudioLevelUri);
        if (level) {
            gst_rtp_header_extension_set_id(level, kAudioLevelExtId);
            g_signal_emit_by_name(pay, "add-extension", level);
            gst_object_unref(level);
        }
        sentGain = gainValue;
        GstPad* measured = gst_element_get_static_pad(convert2, "sink");
        gst_pad_add_probe(measured, GST_PAD_PROBE_TYPE_BUFFER, &Impl::onCapturedLevel, this, nullptr);
        gst_object_unref(measured);
        GstPad* payIn = gst_element_get_static_pad(pay, "sink");
        gst_pad_add_probe(payIn, GST_PAD_PROBE_TYPE_BUFFER, &Impl::onEncodedLevel, this, nullptr);
        gst_object_unref(payIn);
        // The caps name redundant audio once the answer keeps it (webrtcbin then wraps the Opus packets
        // into it); until the answer came nothing of the payloader's goes on.
        GstPad* paySrc = gst_element_get_static_pad(pay, "src");
        redPt = -1;
        redWaiting = true;
        gst_pad_add_probe(paySrc, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, &Impl::onMicWait, this, nullptr);
        gst_pad_add_probe(
            paySrc, GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_QUERY_UPSTREAM),
            &Impl::onMicCaps, this, nullptr);
        gst_object_unref(paySrc);
        captureElements = {src, convert, resample, caps, dsp, convert2, gain, valve, enc, pay};
        for (GstElement* e : captureElements) gst_bin_add(GST_BIN(pipeline), e);
        for (size_t i = 0; i + 1 < captureElements.size(); ++i) {
            if (!gst_element_link(captureElements[i], captureElements[i + 1])) {
                throw std::runtime_error("media: the capture branch does not link");
            }
        }
    }
};

MediaPipeline::MediaPipeline(bool loopbackOnly, QObject* parent)
    : QObject(parent), d_(std::make_shared<Impl>()) {
    d_->owner = this;
    d_->loopbackOnly = loopbackOnly;
}

MediaPipeline::~MediaPipeline() {
    stop();
    std::lock_guard guard(d_->ownerLock);
    d_->owner = nullptr;
}

void MediaPipeline::start(const QString& outputDevice, bool playback) {
    build(outputDevice, playback);
    if (gst_element_set_state(d_->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw std::runtime_error(playback ? "media: the pipeline does not start (no sound server?)"
                                          : "media: the pipeline does not start");
}

QCoro::Task<> MediaPipeline::startPlaying(QString outputDevice, bool playback) {
    build(outputDevice, playback);
    // Going to PLAYING opens the sound server's output (and waits for it): that happens on a worker,
    // while this thread goes on with its events. The worker holds its own reference to the pipeline.
    auto* pipeline = static_cast<GstElement*>(gst_object_ref(d_->pipeline));
    // The state the streaming threads write into, for as long as this start may leave them running.
    std::shared_ptr<Impl> keep = d_;
    const std::uint64_t generation = d_->generation;
    const QPointer<MediaPipeline> self(this);
    auto change = [pipeline] { return gst_element_set_state(pipeline, GST_STATE_PLAYING); };
    auto playing = state::runInWorker(change);
    const GstStateChangeReturn result = co_await std::move(playing);
    if (!self || keep->generation != generation) {
        // Stopped (or gone) meanwhile: the state this change reached is undone off this thread too.
        auto end = [pipeline, keep = std::move(keep)]() mutable {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
            keep.reset();
        };
        // Nobody's: the pipeline object may be gone, and the worker holds all the undoing needs.
        state::spawn(state::runInWorker(std::move(end)), QStringLiteral("media.pipeline.end"));
        throw std::runtime_error("media: the pipeline stopped while it started");
    }
    gst_object_unref(pipeline);
    if (result == GST_STATE_CHANGE_FAILURE)
        throw std::runtime_error(playback ? "media: the pipeline does not start (no sound server?)"
                                          : "media: the pipeline does not start");
}

void MediaPipeline::build(const QString& outputDevice, bool playback) {
    pipelineLives();
    ensureGst();
    static std::atomic<int> serial{0};
    d_->probeName = QStringLiteral("talemo_echo_probe_%1").arg(++serial);
    d_->output = outputDevice;
    d_->pipeline = gst_pipeline_new("voice");
    // The system clock: the sound server's clocks of the output and the capture drift apart, and a capture
    // slaved to the output's clock stalls whenever the output does.
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(d_->pipeline), clock);
    gst_object_unref(clock);
    d_->pub = d_->newWebrtc("pub");
    d_->sub = d_->newWebrtc("sub");
    g_signal_connect(d_->sub, "pad-added", G_CALLBACK(&Impl::onSubPad), d_.get());
    gst_bin_add_many(GST_BIN(d_->pipeline), d_->pub, d_->sub, nullptr);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(d_->pipeline));
    gst_bus_set_sync_handler(bus, &Impl::onBus, d_.get(), nullptr);
    gst_object_unref(bus);
    if (!playback) {
        // A live source keeps the pipeline from waiting for a preroll that no sink will give before the
        // connection is up; it costs ten tiny buffers a second.
        GstElement* keep = make("audiotestsrc");
        g_object_set(keep, "is-live", TRUE, "wave", 4 /* silence */, "samplesperbuffer", 4800, nullptr);
        GstElement* drop = make("fakesink");
        g_object_set(drop, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(d_->pipeline), keep, drop, nullptr);
        gst_element_link(keep, drop);
        return;
    }

    // The mixer runs live on its own clock, whether or not a remote track plays (a silent source used to
    // keep it going, with a thread and fifty buffers a second of its own), which keeps the output and the
    // echo probe running; "force-live" can only be given as the element is made.
    d_->mixer = gst_element_factory_make_full("audiomixer", "force-live", TRUE, nullptr);
    if (!d_->mixer) throw std::runtime_error("media: GStreamer element missing: audiomixer");
    // The mix is made in 20 ms buffers, the length of an Opus frame: with the default 10 ms the mixer woke
    // and pushed through the echo probe and the sink twice as often (five tracks: 13.4 % of a core against
    // 11.6 %), and the time from mouth to ear stayed within its range.
    g_object_set(d_->mixer, "latency", guint64(20 * GST_MSECOND), "output-buffer-duration",
                 guint64(20 * GST_MSECOND), nullptr);
    GstElement* mixCaps = make("capsfilter");
    GstCaps* raw = gst_caps_from_string(kMixCaps);
    g_object_set(mixCaps, "caps", raw, nullptr);
    gst_caps_unref(raw);
    GstElement* probe = make("webrtcechoprobe", d_->probeName);
    GstElement* convert = make("audioconvert");
    GstElement* resample = make("audioresample");
    d_->sink = make("pulsesink", QStringLiteral("out"));
    g_object_set(d_->sink, "sync", FALSE, nullptr);
    if (!outputDevice.isEmpty()) g_object_set(d_->sink, "device", outputDevice.toUtf8().constData(), nullptr);
    gst_bin_add_many(GST_BIN(d_->pipeline), d_->mixer, mixCaps, probe, convert, resample, d_->sink, nullptr);
    if (!gst_element_link_many(d_->mixer, mixCaps, probe, convert, resample, d_->sink, nullptr)) {
        throw std::runtime_error("media: the playback mix does not link");
    }
}

void MediaPipeline::stop() {
    if (!d_->pipeline) return;
    ++d_->generation;
    // Nothing of this connection reaches the owner any more: the handlers go here, before anything else.
    // A flushing bus drops what is posted from now on without calling the handler: a message keeps a
    // reference to the element that posted it, and one that waited on the bus would keep that element
    // alive.
    for (GstElement* webrtc : {d_->pub, d_->sub})
        if (webrtc) g_signal_handlers_disconnect_by_data(webrtc, d_.get());
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(d_->pipeline));
    gst_bus_set_flushing(bus, TRUE);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    // The publisher's request pads are given back after the state change (each holds its transceiver,
    // which holds the connection's transport).
    std::vector<GstPad*> pads;
    if (d_->pubSinkPad) pads.push_back(std::exchange(d_->pubSinkPad, nullptr));
    for (auto& v : d_->videos)
        if (v.pubPad) pads.push_back(std::exchange(v.pubPad, nullptr));
    GstElement* pub = d_->pub;
    GstElement* pipeline = nullptr;
    d_->videos.clear();
    d_->withdrawnMids.clear();
    d_->pubPairChanges = 0;
    d_->subPairChanges = 0;
    d_->pubPair.clear();
    d_->subPair.clear();
    d_->letRedWaitGo();
    d_->pub = d_->sub = d_->sink = d_->src = d_->dsp = d_->valve = d_->gain = nullptr;
    d_->captureElements.clear();
    {
        std::lock_guard guard(d_->lock);
        pipeline = std::exchange(d_->pipeline, nullptr);
        d_->mixer = nullptr;
        d_->playbackTracks.clear();
        d_->playing.clear();
        for (const auto& frames : d_->remoteVideos) frames->endAndRelease();
        d_->remoteVideos.clear();
    }
    // The state change to NULL waits for a start still in progress and for the sound server, so it is made
    // on a worker, which takes the pipeline's reference with it (none is left here to be the last one) and
    // holds the state its streaming threads write into until they have ended. With the pipeline's last
    // reference the connections, their ICE agents with their threads and the decoders' buffer pools end.
    auto end = [pipeline, pub, pads = std::move(pads), keep = d_]() mutable {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        for (GstPad* pad : pads) {
            gst_element_release_request_pad(pub, pad);
            gst_object_unref(pad);
        }
        gst_object_unref(std::exchange(pipeline, nullptr));
        keep.reset();
        // The call's buffers and the threads' memory were freed just now: given back to the system; the
        // last pipeline to end gives back the code pages of what the calls loaded and those of the program
        // (about 34 MB resident by the end of a call, of which the next round of chats reads back some
        // 15 MB).
        platform::releaseFreeMemory();
        pipelineEnded();
    };
    state::spawnFor(this)(state::runInWorker(std::move(end)), QStringLiteral("media.pipeline.end"));
}

QCoro::Task<QString> MediaPipeline::answerSubscriberOffer(QString sdp) {
    if (!d_->sub) throw std::runtime_error("media: not started");
    QPointer<MediaPipeline> self(this);
    const quint64 generation = d_->generation;
    const auto live = [&] { return self && d_->generation == generation && d_->sub; };
    const SdpTurnWait myTurn{d_->subTurns};
    co_await myTurn;
    // The queue waited on, held by this frame: the pipeline may have gone meanwhile (live() says).
    const SdpTurn turn(myTurn.turns);
    if (!live()) throw std::runtime_error("media: stopped");
    {
        std::lock_guard guard(d_->lock);
        const auto ids = trackIdsByMid(sdp);
        for (auto it = ids.begin(); it != ids.end(); ++it) d_->subTrackByMid.insert(it.key(), it.value());
    }
    GstWebRTCSessionDescription* offer = parseSdp(sdp, GST_WEBRTC_SDP_TYPE_OFFER);
    PromiseAnswer remote = setDescription(d_->sub, "set-remote-description", offer);
    gst_webrtc_session_description_free(offer);
    // Made right after: webrtcbin runs its operations in order, so the answer is made on the offer.
    PromiseAnswer created = create(d_->sub, "create-answer");
    co_await remote;
    const Reply remoteSet = remote.take();
    co_await created;
    const Reply made = created.take();
    if (!live()) throw std::runtime_error("media: stopped");
    checkSet(remoteSet, "set-remote-description");
    GstWebRTCSessionDescription* desc = createdOf(made, "create-answer", "answer");
    // The server's end starts the DTLS handshake (this end answers "passive"): it sends its first
    // message once its ICE is up, while one sent from here before the server's ICE is ready is lost and
    // only repeated a second later, which held every join's first audio back by that second.
    QString text = sdpText(desc);
    gst_webrtc_session_description_free(desc);
    text.replace(QStringLiteral("a=setup:active"), QStringLiteral("a=setup:passive"));
    text = withRedsPrimary(text);
    GstWebRTCSessionDescription* answer = parseSdp(text, GST_WEBRTC_SDP_TYPE_ANSWER);
    d_->subLocalSdp = text;
    PromiseAnswer local = setDescription(d_->sub, "set-local-description", answer);
    gst_webrtc_session_description_free(answer);
    co_await local;
    const Reply localSet = local.take();
    if (!live()) throw std::runtime_error("media: stopped");
    checkSet(localSet, "set-local-description");
    co_return text;
}

bool MediaPipeline::isConnected(SignalTargetKind target) const {
    return target == SignalTargetKind::subscriber ? d_->subConnected : d_->pubConnected;
}

QString MediaPipeline::subscriberAnswerSdp() const {
    return d_->subLocalSdp;
}

void MediaPipeline::addMicrophone(const QString& cid, const CaptureOptions& options) {
    if (!d_->pipeline) throw std::runtime_error("media: not started");
    if (d_->src) throw std::runtime_error("media: a microphone is already published");
    d_->buildCapture(options);
    GstPadTemplate* templ = gst_element_get_pad_template(d_->pub, "sink_%u");
    GstCaps* caps =
        gst_caps_from_string(QStringLiteral("application/x-rtp,media=audio,encoding-name=OPUS,"
                                            "payload=%1,clock-rate=48000,encoding-params=(string)2")
                                 .arg(kOpusPayloadType)
                                 .toUtf8()
                                 .constData());
    d_->pubSinkPad = gst_element_request_pad(d_->pub, templ, nullptr, caps);
    gst_caps_unref(caps);
    if (!d_->pubSinkPad) throw std::runtime_error("media: the publisher refused the microphone");
    d_->reclaim(d_->pubSinkPad);
    g_object_set(d_->pubSinkPad, "msid", cid.toUtf8().constData(), nullptr);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(d_->pubSinkPad, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        // The offer is made before the first buffer: fixed codec preferences describe the m-line.
        // The SSRC goes into the offer so that the server can tell the stream apart before any header
        // extension is negotiated; the audio-level extension is written as the payloader announces it
        // (no direction, the URI, "vad=on").
        // Redundant audio comes first, its blocks Opus.
        GstCaps* preferred = gst_caps_from_string(
            QStringLiteral("application/x-rtp,media=audio,encoding-name=red,payload=%3,clock-rate=48000,"
                           "encoding-params=(string)2,ssrc=(uint)%2,a-fmtp=(string)\"%3 %1/%1\";"
                           "application/x-rtp,media=audio,encoding-name=OPUS,payload=%1,clock-rate=48000,"
                           "encoding-params=(string)2,ssrc=(uint)%2")
                .arg(kOpusPayloadType)
                .arg(d_->ssrc)
                .arg(kRedPayloadType)
                .toUtf8()
                .constData());
        GValue extmap = G_VALUE_INIT;
        gst_value_array_init(&extmap, 3);
        for (const char* part : {"", kAudioLevelUri, "vad=on"}) {
            GValue item = G_VALUE_INIT;
            g_value_init(&item, G_TYPE_STRING);
            g_value_set_string(&item, part);
            gst_value_array_append_and_take_value(&extmap, &item);
        }
        gst_structure_take_value(gst_caps_get_structure(preferred, 1),
                                 QByteArray("extmap-" + QByteArray::number(kAudioLevelExtId)).constData(),
                                 &extmap);
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY,
                     "codec-preferences", preferred, nullptr);
        gst_caps_unref(preferred);
        gst_object_unref(transceiver);
    }
    GstPad* paySrc = gst_element_get_static_pad(d_->captureElements.back(), "src");
    const auto linked = gst_pad_link(paySrc, d_->pubSinkPad);
    gst_object_unref(paySrc);
    if (linked != GST_PAD_LINK_OK)
        throw std::runtime_error("media: the microphone does not reach the publisher");
    // Downstream first: a source that starts pushing into an element not yet playing stops its task.
    for (auto it = d_->captureElements.rbegin(); it != d_->captureElements.rend(); ++it) {
        gst_element_sync_state_with_parent(*it);
    }
}

void MediaPipeline::removeMicrophone() {
    if (!d_->src) return;
    d_->letRedWaitGo();
    d_->retire(d_->captureElements);
    d_->captureElements.clear();
    d_->src = d_->dsp = d_->valve = d_->gain = nullptr;
    if (d_->pubSinkPad) d_->releasePublisherPad(d_->pubSinkPad);
    d_->pubSinkPad = nullptr;
}

bool MediaPipeline::hasMicrophone() const {
    return d_->src != nullptr;
}

QCoro::Task<QString> MediaPipeline::createPublisherOffer() {
    if (!d_->pub) throw std::runtime_error("media: not started");
    QPointer<MediaPipeline> self(this);
    const quint64 generation = d_->generation;
    const auto live = [&] { return self && d_->generation == generation && d_->pub; };
    const SdpTurnWait myTurn{d_->pubTurns};
    co_await myTurn;
    // The queue waited on, held by this frame: the pipeline may have gone meanwhile (live() says).
    const SdpTurn turn(myTurn.turns);
    if (!live()) throw std::runtime_error("media: stopped");
    PromiseAnswer created = create(d_->pub, "create-offer");
    co_await created;
    const Reply made = created.take();
    if (!live()) throw std::runtime_error("media: stopped");
    GstWebRTCSessionDescription* offer = createdOf(made, "create-offer", "offer");
    const QString text = sdpText(offer);
    d_->pubLocalSdp = text;
    PromiseAnswer local = setDescription(d_->pub, "set-local-description", offer);
    gst_webrtc_session_description_free(offer);
    co_await local;
    const Reply localSet = local.take();
    if (!live()) throw std::runtime_error("media: stopped");
    checkSet(localSet, "set-local-description");
    // A withdrawn track's m-line goes to the server inactive, without the stream it no longer sends.
    co_return editSections(text, d_->withdrawnMids, [](const QString& line) -> QString {
        if (line == u"a=sendonly" || line == u"a=sendrecv") return QStringLiteral("a=recvonly");
        if (line.startsWith(u"a=msid:") || line.startsWith(u"a=ssrc:") || line.startsWith(u"a=ssrc-group:"))
            return QString();
        return line;
    });
}

QCoro::Task<> MediaPipeline::setPublisherAnswer(QString received) {
    if (!d_->pub) throw std::runtime_error("media: not started");
    QPointer<MediaPipeline> self(this);
    const quint64 generation = d_->generation;
    const auto live = [&] { return self && d_->generation == generation && d_->pub; };
    const SdpTurnWait myTurn{d_->pubTurns};
    co_await myTurn;
    // The queue waited on, held by this frame: the pipeline may have gone meanwhile (live() says).
    const SdpTurn turn(myTurn.turns);
    if (!live()) throw std::runtime_error("media: stopped");
    const QString sdp = editSections(received, d_->withdrawnMids, [](const QString& line) -> QString {
        const bool direction =
            line == u"a=inactive" || line == u"a=sendonly" || line == u"a=recvonly" || line == u"a=sendrecv";
        return direction ? QStringLiteral("a=recvonly") : line;
    });
    GstWebRTCSessionDescription* answer = parseSdp(sdp, GST_WEBRTC_SDP_TYPE_ANSWER);
    PromiseAnswer remote = setDescription(d_->pub, "set-remote-description", answer);
    gst_webrtc_session_description_free(answer);
    co_await remote;
    const Reply remoteSet = remote.take();
    if (!live()) throw std::runtime_error("media: stopped");
    checkSet(remoteSet, "set-remote-description");
    // The first answer after the microphone came: with redundant audio kept, the caps name it under the
    // answer's payload type and webrtcbin wraps each Opus packet into it, with the one before it (and the
    // level extension, which its new packets lack); else the Opus packets go as they are.
    if (d_->redWaiting.load()) {
        d_->redPt = redPayloadTypeOf(received);
        d_->letRedWaitGo();
    }
}

void MediaPipeline::addRemoteCandidate(SignalTargetKind target, const QString& candidateJson) {
    GstElement* webrtc = target == SignalTargetKind::subscriber ? d_->sub : d_->pub;
    if (!webrtc) return;
    const QByteArray bytes = candidateJson.toUtf8();
    if (bytes.size() > 4096 ||
        json::nestsDeeperThan(std::string_view(bytes.constData(), size_t(bytes.size())), 4)) {
        return;
    }
    const QJsonObject init = QJsonDocument::fromJson(bytes).object();
    QString candidate = init.value(QStringLiteral("candidate")).toString();
    if (candidate.isEmpty()) return;
    if (d_->loopbackOnly && !isLoopbackCandidate(candidate)) return;
    const int mline = init.value(QStringLiteral("sdpMLineIndex")).toInt(0);
    g_signal_emit_by_name(webrtc, "add-ice-candidate", guint(mline), candidate.toUtf8().constData());
}

void MediaPipeline::setMicrophoneMuted(bool muted) {
    d_->muted = muted;
    if (d_->valve) g_object_set(d_->valve, "drop", gboolean(muted), nullptr);
}

bool MediaPipeline::microphoneMuted() const {
    return d_->muted;
}

QString MediaPipeline::microphoneDeviceName() const {
    if (!d_->src) return {};
    gchar* name = nullptr;
    g_object_get(d_->src, "device-name", &name, nullptr);
    const QString out = name ? QString::fromUtf8(name) : QString();
    g_free(name);
    return out;
}

void MediaPipeline::setMicrophoneGain(double gain) {
    d_->gainValue = gain;
    d_->sentGain = gain;
    if (d_->gain) g_object_set(d_->gain, "volume", gain, nullptr);
}

void MediaPipeline::restartMicrophone(const CaptureOptions& options) {
    if (!d_->src) return;
    // webrtcdsp keeps its settings while it runs: the source and the processing restart together, the
    // encoder and the publisher pad stay.
    GstElement* oldSrc = d_->src;
    GstElement* oldDsp = d_->dsp;
    GstElement* before = d_->captureElements[3];  // caps filter ahead of the processing
    GstElement* after = d_->captureElements[5];   // converter behind it
    // The capture branch has no queue: the source's streaming thread is the only one in it, so with the
    // source stopped nothing flows through the processing while it is taken out and the new one linked.
    d_->retire({oldSrc, oldDsp});
    GstElement* src = make("pulsesrc", QStringLiteral("mic_src"));
    g_object_set(src, "buffer-time", kCaptureBufferUs, nullptr);
    if (!options.deviceId.isEmpty())
        g_object_set(src, "device", options.deviceId.toUtf8().constData(), nullptr);
    GstElement* dsp = make("webrtcdsp", QStringLiteral("mic_dsp"));
    g_object_set(dsp, "probe", d_->probeName.toUtf8().constData(), "echo-cancel",
                 gboolean(options.echoCancellation), "noise-suppression", gboolean(options.noiseSuppression),
                 "gain-control", gboolean(options.autoGainControl), "high-pass-filter", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(d_->pipeline), src, dsp, nullptr);
    gst_element_link(src, d_->captureElements[1]);
    gst_element_link_many(before, dsp, after, nullptr);
    d_->captureElements[0] = src;
    d_->captureElements[4] = dsp;
    d_->src = src;
    d_->dsp = dsp;
    gst_element_sync_state_with_parent(dsp);
    gst_element_sync_state_with_parent(src);
}

void MediaPipeline::setTrackVolume(const QString& trackSid, double volume) {
    std::lock_guard guard(d_->lock);
    d_->volumes.insert(trackSid, volume);
    if (PlaybackTrack* track = d_->playbackTracks.value(trackSid)) track->volume = volume;
}

double MediaPipeline::trackVolume(const QString& trackSid) const {
    std::lock_guard guard(d_->lock);
    return d_->volumes.value(trackSid, 1.0);
}

std::optional<double> MediaPipeline::trackLevelDb(const QString& trackSid) const {
    std::lock_guard guard(d_->lock);
    const auto it = d_->levels.constFind(trackSid);
    if (it == d_->levels.constEnd()) return std::nullopt;
    return *it;
}

QStringList MediaPipeline::playingTracks() const {
    std::lock_guard guard(d_->lock);
    return d_->playing;
}

void MediaPipeline::setOutputDevice(const QString& device) {
    d_->output = device;
    if (d_->sink)
        g_object_set(d_->sink, "device", device.isEmpty() ? nullptr : device.toUtf8().constData(), nullptr);
}

QString MediaPipeline::outputDevice() const {
    return d_->output;
}

}  // namespace talemo::voice::media

namespace talemo::voice::media {

namespace {

const auto& videoLog() {
    return logging::AppLogger::root();
}

}  // namespace

void MediaPipeline::addVideo(const QString& cid, const VideoCaptureSpec& spec,
                             std::shared_ptr<VideoFrameSource> selfView) {
    if (!d_->pipeline) throw std::runtime_error("media: not started");
    using Source = VideoCaptureSpec::Source;
    GstElement* src = nullptr;
    const QString srcName = QStringLiteral("vsrc_") + cid;
    switch (spec.source) {
        case Source::test:
            src = make("videotestsrc", srcName);
            g_object_set(src, "is-live", TRUE, nullptr);
            if (!spec.pattern.isEmpty())
                gst_util_set_object_arg(G_OBJECT(src), "pattern", spec.pattern.toUtf8().constData());
            break;
        case Source::camera:
            src = make("v4l2src", srcName);
            if (!spec.device.isEmpty())
                g_object_set(src, "device", spec.device.toUtf8().constData(), nullptr);
            break;
        case Source::screen:
        case Source::window:
            src = make("ximagesrc", srcName);
            g_object_set(src, "use-damage", FALSE, "show-pointer", gboolean(spec.showPointer), nullptr);
            if (spec.source == Source::window) {
                g_object_set(src, "xid", gulong(spec.window), nullptr);
            } else if (!spec.area.isEmpty()) {
                g_object_set(src, "startx", guint(spec.area.left()), "starty", guint(spec.area.top()), "endx",
                             guint(spec.area.right()), "endy", guint(spec.area.bottom()), nullptr);
            }
            break;
    }
    GstElement* rate = make("videorate");
    g_object_set(rate, "drop-only", TRUE, nullptr);
    GstElement* convert = make("videoconvert");
    GstElement* scale = make("videoscale");
    GstElement* caps = make("capsfilter");
    // The picture keeps its aspect inside the asked size: the scaler pads with black bars.
    g_object_set(scale, "add-borders", TRUE, nullptr);
    GstCaps* raw =
        gst_caps_from_string(QStringLiteral("video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1,"
                                            "pixel-aspect-ratio=1/1")
                                 .arg(spec.width)
                                 .arg(spec.height)
                                 .arg(spec.frameRate)
                                 .toUtf8()
                                 .constData());
    g_object_set(caps, "caps", raw, nullptr);
    gst_caps_unref(raw);
    GstElement* tee = make("tee");
    GstElement* viewQueue = make("queue");
    g_object_set(viewQueue, "max-size-buffers", guint(1), "leaky", 2, nullptr);
    GstElement* viewConvert = make("videoconvert");
    GstElement* view =
        frameSink(selfView ? selfView : std::make_shared<VideoFrameSource>(), QStringLiteral("own=") + cid);
    Impl::VideoBranch branch{.cid = cid};
    branch.elements = {src, rate, convert, scale, caps, tee, viewQueue, viewConvert, view};
    const auto fail = [&](const char* why) {
        for (GstElement* e : branch.elements) {
            gst_element_set_state(e, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(d_->pipeline), e);
        }
        throw std::runtime_error(why);
    };
    for (GstElement* e : branch.elements) gst_bin_add(GST_BIN(d_->pipeline), e);
    if (!gst_element_link_many(src, rate, convert, scale, caps, tee, nullptr) ||
        !gst_element_link_many(viewQueue, viewConvert, view, nullptr)) {
        fail("media: the video branch does not link");
    }
    // One encoder per layer behind the tee, each with an RTP stream (SSRC) of its own; the layers share
    // their timestamps, so a server that switches a viewer between them keeps the timing. With more than
    // one layer every packet names its layer in the stream-id extension, and one funnel feeds the m-line.
    const auto layers = simulcastLayers(spec);
    const bool simulcast = layers.size() > 1;
    // The own preview of a screen shared in layers shows the lower layer's pictures as they are sent,
    // scaled once for both: converting the whole 1080p picture for a preview tile cost as much as the
    // lower layer's encoder.
    GstElement* viewFrom = tee;
    const guint timestampOffset = guint(g_random_int());
    std::vector<guint> ssrcs;
    std::vector<GstElement*> payloaders;
    for (const auto& layer : layers) {
        GstElement* queue = make("queue");
        g_object_set(queue, "max-size-buffers", guint(2), "leaky", 2 /* downstream */, nullptr);
        std::vector<GstElement*> chain{queue};
        const bool lower = layer.width != spec.width || layer.height != spec.height;
        int frameRate = spec.frameRate;
        if (lower && spec.screenContent && spec.frameRate > 1) {
            // A screen's lower layer, watched in small tiles, is sent at half the frame rate: its pictures
            // are dropped before they are scaled and encoded.
            frameRate = (spec.frameRate + 1) / 2;
            GstElement* layerRate = make("videorate");
            g_object_set(layerRate, "drop-only", TRUE, "max-rate", gint(frameRate), nullptr);
            chain.push_back(layerRate);
        }
        if (lower) {
            GstElement* layerScale = make("videoscale");
            GstElement* layerCaps = make("capsfilter");
            GstCaps* sized = gst_caps_from_string(QStringLiteral("video/x-raw,width=%1,height=%2")
                                                      .arg(layer.width)
                                                      .arg(layer.height)
                                                      .toUtf8()
                                                      .constData());
            g_object_set(layerCaps, "caps", sized, nullptr);
            gst_caps_unref(sized);
            chain.push_back(layerScale);
            chain.push_back(layerCaps);
            if (spec.screenContent && viewFrom == tee) {
                viewFrom = make("tee");
                chain.push_back(viewFrom);
            }
        }
        GstElement* enc = make("vp8enc");
        // Real-time settings; a key frame at least every two seconds lets late viewers start. One thread
        // per encoder: libvpx's VP8 threads wait for each other by spinning, which cost about as much as
        // the encoding itself (a 1080p share took twice the CPU with two), and one thread keeps up with
        // 1080p at 15 frames a second. A screen's picture is encoded at a faster speed setting (12, not
        // 8): it spends less on the motion search that a mostly still picture has little use for (a
        // 1080p share of one layer took 52 % of a core at 8, 34 % at 12).
        const int speed = spec.screenContent ? 12 : 8;
        g_object_set(enc, "deadline", gint64(1), "cpu-used", speed, "target-bitrate", gint(layer.bitrate),
                     "keyframe-max-dist", gint(std::max(1, frameRate * 2)), "error-resilient", 1, "threads",
                     1, "end-usage", 1 /* cbr */, nullptr);
        if (spec.screenContent) g_object_set(enc, "static-threshold", gint(kScreenStaticThreshold), nullptr);
        GstElement* pay = make("rtpvp8pay");
        const guint ssrc = guint(g_random_int_range(1, G_MAXINT32));
        g_object_set(pay, "pt", kVp8PayloadType, "ssrc", ssrc, "mtu", guint(1200), "picture-id-mode", 2,
                     "timestamp-offset", timestampOffset, nullptr);
        if (simulcast) {
            if (GstRTPHeaderExtension* rid = gst_rtp_header_extension_create_from_uri(kStreamIdUri)) {
                gst_rtp_header_extension_set_id(rid, kStreamIdExtId);
                g_object_set(rid, "rid", layer.rid.toUtf8().constData(), nullptr);
                g_signal_emit_by_name(pay, "add-extension", rid);
                gst_object_unref(rid);
            }
        }
        chain.push_back(enc);
        chain.push_back(pay);
        for (GstElement* e : chain) {
            gst_bin_add(GST_BIN(d_->pipeline), e);
            branch.elements.push_back(e);
        }
        bool linked = gst_element_link(tee, queue);
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            linked = linked && gst_element_link(chain[i], chain[i + 1]);
        if (!linked) fail("media: a video layer does not link");
        ssrcs.push_back(ssrc);
        payloaders.push_back(pay);
    }
    if (!gst_element_link(viewFrom, viewQueue)) fail("media: the own preview does not link");
    GstElement* funnel = nullptr;
    if (simulcast) {
        funnel = make("rtpfunnel");
        gst_bin_add(GST_BIN(d_->pipeline), funnel);
        branch.elements.push_back(funnel);
        for (GstElement* pay : payloaders) {
            if (!gst_element_link(pay, funnel)) fail("media: a video layer does not reach the funnel");
        }
    }
    GstPadTemplate* templ = gst_element_get_pad_template(d_->pub, "sink_%u");
    GstCaps* rtp = gst_caps_from_string(
        QStringLiteral("application/x-rtp,media=video,encoding-name=VP8,payload=%1,clock-rate=90000")
            .arg(kVp8PayloadType)
            .toUtf8()
            .constData());
    branch.pubPad = gst_element_request_pad(d_->pub, templ, nullptr, rtp);
    gst_caps_unref(rtp);
    if (!branch.pubPad) fail("media: the publisher refused the video");
    d_->reclaim(branch.pubPad);
    g_object_set(branch.pubPad, "msid", cid.toUtf8().constData(), nullptr);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(branch.pubPad, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        // The layers go into the offer as "a=rid:<rid> send" lines and one "a=simulcast:send" line,
        // which webrtcbin writes from these fields of the codec preferences.
        QString preferred = QStringLiteral(
                                "application/x-rtp,media=video,encoding-name=VP8,payload=%1,clock-rate=90000,"
                                "rtcp-fb-nack=(boolean)true,rtcp-fb-nack-pli=(boolean)true")
                                .arg(kVp8PayloadType);
        if (simulcast) {
            QStringList rids;
            for (const auto& layer : layers) {
                preferred += QStringLiteral(",rid-%1=(string)send").arg(layer.rid);
                rids << layer.rid;
            }
            preferred += QStringLiteral(",extmap-%1=(string)%2,a-simulcast=(string)\"send %3\"")
                             .arg(kStreamIdExtId)
                             .arg(QString::fromLatin1(kStreamIdUri), rids.join(u';'));
        } else {
            preferred += QStringLiteral(",ssrc=(uint)%1").arg(ssrcs.front());
        }
        GstCaps* prefs = gst_caps_from_string(preferred.toUtf8().constData());
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY,
                     "codec-preferences", prefs, nullptr);
        if (prefs) gst_caps_unref(prefs);
        gst_object_unref(transceiver);
    }
    GstPad* last = gst_element_get_static_pad(funnel ? funnel : payloaders.front(), "src");
    const auto linked = gst_pad_link(last, branch.pubPad);
    gst_object_unref(last);
    if (linked != GST_PAD_LINK_OK) fail("media: the video does not reach the publisher");
    for (auto it = branch.elements.rbegin(); it != branch.elements.rend(); ++it)
        gst_element_sync_state_with_parent(*it);
    videoLog().info(QStringLiteral("voice.media.video.added cid=") + cid + QStringLiteral(" size=") +
                    QString::number(spec.width) + u'x' + QString::number(spec.height) +
                    QStringLiteral(" fps=") + QString::number(spec.frameRate));
    d_->videos.push_back(std::move(branch));
}

void* MediaPipeline::videoCaptureElement(const QString& cid) const {
    const auto it =
        std::find_if(d_->videos.begin(), d_->videos.end(), [&](const auto& v) { return v.cid == cid; });
    return it == d_->videos.end() || it->elements.empty() ? nullptr : it->elements.front();
}

void MediaPipeline::removeVideo(const QString& cid) {
    auto it = std::find_if(d_->videos.begin(), d_->videos.end(), [&](const auto& v) { return v.cid == cid; });
    if (it == d_->videos.end()) return;
    d_->retire(it->elements);
    if (it->pubPad) d_->releasePublisherPad(it->pubPad);
    d_->videos.erase(it);
}

std::shared_ptr<VideoFrameSource> MediaPipeline::remoteVideo(const QString& trackSid) {
    std::lock_guard guard(d_->lock);
    return d_->remoteVideoLocked(trackSid);
}

bool MediaPipeline::hasRemoteVideo(const QString& trackSid) const {
    std::lock_guard guard(d_->lock);
    return d_->remoteVideos.contains(trackSid);
}

void* MediaPipeline::webrtcElement(SignalTargetKind target) const {
    return target == SignalTargetKind::subscriber ? d_->sub : d_->pub;
}

QCoro::Task<std::vector<MediaStatsReport>> MediaPipeline::stats(SignalTargetKind target) {
    std::vector<MediaStatsReport> out;
    GstElement* webrtc = target == SignalTargetKind::subscriber ? d_->sub : d_->pub;
    if (!webrtc) co_return out;
    QPointer<MediaPipeline> self(this);
    const quint64 generation = d_->generation;
    PromiseAnswer answer(
        [&](GstPromise* promise) { g_signal_emit_by_name(webrtc, "get-stats", nullptr, promise); });
    co_await answer;
    const Reply reply = answer.take();
    if (!self || d_->generation != generation) co_return out;
    if (reply) out = reportsOf(reply.get());
    if (target == SignalTargetKind::subscriber)
        d_->markReceived(out);
    else
        d_->markSent(out);
    d_->markPairChanges(out, target == SignalTargetKind::subscriber);
    fillPairRoundTrip(out);
    co_return out;
}

QSize shownVideoSize(QSize source, double pixelAspect, const std::vector<ShownBox>& shown, QSize current) {
    if (source.isEmpty()) return current;
    // The picture as it is seen, in square pixels.
    const double wide = source.width() * (pixelAspect > 0 ? pixelAspect : 1.0);
    const double high = source.height();
    const QSize whole(std::max(1, int(std::lround(wide))), source.height());
    if (shown.empty()) return current.isEmpty() ? whole : current;
    double need = 0;
    for (const ShownBox& s : shown) {
        if (s.box.isEmpty()) continue;
        const double across = s.box.width() / wide;
        const double down = s.box.height() / high;
        need = std::max(need, s.fill ? std::max(across, down) : std::min(across, down));
    }
    if (need <= 0) return current.isEmpty() ? whole : current;
    if (need >= 1) return whole;
    // Kept from just large enough to 1.6 times what is needed; a new size leaves 15 % to grow into.
    constexpr double kRoom = 1.15;
    constexpr double kTooLarge = 1.6;
    if (!current.isEmpty()) {
        const double scale = current.width() / wide;
        if (scale >= need && scale <= need * kTooLarge) return current;
    }
    const double scale = std::min(1.0, need * kRoom);
    if (scale >= 1) return whole;
    // Even sizes (the converter's chroma planes), at least 16 pixels a side.
    const auto even = [](double v) { return std::max(16, int(std::lround(v / 2)) * 2); };
    return QSize(std::min(whole.width(), even(wide * scale)), std::min(whole.height(), even(high * scale)));
}

std::vector<VideoLayerData> simulcastLayers(const VideoCaptureSpec& spec) {
    const VideoLayerData full{.quality = 2,
                              .width = spec.width,
                              .height = spec.height,
                              .bitrate = spec.maxBitrate,
                              .rid = QStringLiteral("f")};
    if (!spec.simulcast) return {full};
    using Source = VideoCaptureSpec::Source;
    const bool screen = spec.screenContent || spec.source == Source::screen || spec.source == Source::window;
    std::vector<VideoLayerData> out;
    // Even sizes: the encoder's I420 pictures need them.
    const auto layer = [&](int quality, int divisor, int bitrateShare, const char* rid) {
        const int height = spec.height / divisor / 2 * 2;
        if (height < 90) return;
        out.push_back({.quality = quality,
                       .width = spec.width / divisor / 2 * 2,
                       .height = height,
                       .bitrate = spec.maxBitrate / 8 * bitrateShare,
                       .rid = QString::fromLatin1(rid)});
    };
    if (!screen) layer(0, 4, 1, "q");
    layer(1, 2, 3, "h");
    out.push_back(full);
    return out;
}

void ensureMediaGst() {
    ensureGst();
}

QStringList systemAudioOutputIds() {
    ensureGst();
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
    QStringList out;
    if (!gst_device_monitor_start(monitor)) {
        gst_object_unref(monitor);
        return out;
    }
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* it = devices; it; it = it->next) {
        GstDevice* device = GST_DEVICE(it->data);
        QString name;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
            gchar* internal = nullptr;
            g_object_get(device, "internal-name", &internal, nullptr);
            name = internal ? QString::fromUtf8(internal) : QString();
            g_free(internal);
        }
        if (name.isEmpty()) {
            if (GstStructure* props = gst_device_get_properties(device)) {
                for (const char* key : {"node.name", "device.name"}) {
                    if (const gchar* value = gst_structure_get_string(props, key)) {
                        name = QString::fromUtf8(value);
                        break;
                    }
                }
                gst_structure_free(props);
            }
        }
        if (!name.isEmpty()) out << name;
    }
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
    return out;
}

}  // namespace talemo::voice::media

namespace talemo::voice::media {

PreviewCapture::PreviewCapture(const VideoCaptureSpec& capture, std::shared_ptr<VideoFrameSource> frames) {
    ensureGst();
    if (capture.source != VideoCaptureSpec::Source::test &&
        capture.source != VideoCaptureSpec::Source::camera)
        throw std::runtime_error("media: a preview captures a camera");
    GstElement* pipeline = gst_pipeline_new("camera-preview");
    GstElement* src = nullptr;
    try {
        if (capture.source == VideoCaptureSpec::Source::test) {
            src = make("videotestsrc");
            g_object_set(src, "is-live", TRUE, nullptr);
            if (!capture.pattern.isEmpty())
                gst_util_set_object_arg(G_OBJECT(src), "pattern", capture.pattern.toUtf8().constData());
        } else {
            src = make("v4l2src");
            if (!capture.device.isEmpty())
                g_object_set(src, "device", capture.device.toUtf8().constData(), nullptr);
        }
        gst_bin_add(GST_BIN(pipeline), src);
        GstElement* convert = make("videoconvert");
        gst_bin_add(GST_BIN(pipeline), convert);
        GstElement* scale = make("videoscale");
        gst_bin_add(GST_BIN(pipeline), scale);
        g_object_set(scale, "add-borders", TRUE, nullptr);
        GstElement* caps = make("capsfilter");
        gst_bin_add(GST_BIN(pipeline), caps);
        GstCaps* raw =
            gst_caps_from_string(QStringLiteral("video/x-raw,width=%1,height=%2,pixel-aspect-ratio=1/1")
                                     .arg(capture.width)
                                     .arg(capture.height)
                                     .toUtf8()
                                     .constData());
        g_object_set(caps, "caps", raw, nullptr);
        gst_caps_unref(raw);
        GstElement* sinkConvert = make("videoconvert");
        gst_bin_add(GST_BIN(pipeline), sinkConvert);
        GstElement* sink = frameSink(std::move(frames), QStringLiteral("preview=camera"));
        gst_bin_add(GST_BIN(pipeline), sink);
        if (!gst_element_link_many(src, convert, scale, caps, sinkConvert, sink, nullptr))
            throw std::runtime_error("media: the preview does not link");
        // Opening the device happens in this state change: a camera that cannot be opened fails here.
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            throw std::runtime_error("media: the camera does not open");
    } catch (...) {
        releasePipeline(pipeline);
        throw;
    }
    pipeline_ = pipeline;
    pipelineLives();
}

PreviewCapture::~PreviewCapture() {
    stop();
}

void PreviewCapture::stop() {
    auto* pipeline = static_cast<GstElement*>(pipeline_);
    if (!pipeline) return;
    pipeline_ = nullptr;
    releasePipeline(pipeline);
    state::workerPool().start(&pipelineEnded);
}

}  // namespace talemo::voice::media
