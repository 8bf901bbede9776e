#include "features/voice/diagnostics/voice_diag_derive.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/json/value.h"

namespace talemo::voice {

namespace {

using contracts::VoiceDiagSample;
using contracts::VoiceStatsFrame;
using contracts::VoiceStatsReport;
using Reports = json::List<VoiceStatsReport>;

const Json* valueOf(const VoiceStatsReport& report, QStringView name) {
    const json::Value* found = report.values.find(name);
    return found ? &found->json() : nullptr;
}

// A number only when the report holds a finite number under `name`.
std::optional<double> num(const VoiceStatsReport* report, QStringView name) {
    if (!report) return std::nullopt;
    const Json* v = valueOf(*report, name);
    if (!v || !v->is_number()) return std::nullopt;
    const double d = v->get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<QString> text(const VoiceStatsReport* report, QStringView name) {
    if (!report) return std::nullopt;
    const Json* v = valueOf(*report, name);
    if (!v || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

bool isTrue(const VoiceStatsReport& report, QStringView name) {
    const Json* v = valueOf(report, name);
    return v && v->is_boolean() && v->get<bool>();
}

const VoiceStatsReport* firstOfType(const Reports& reports, QStringView type) {
    for (const VoiceStatsReport& r : reports) {
        if (r.type == type) return &r;
    }
    return nullptr;
}

const VoiceStatsReport* byId(const Reports& reports, const std::optional<QString>& id) {
    if (!id) return nullptr;
    for (const VoiceStatsReport& r : reports) {
        if (r.id == *id) return &r;
    }
    return nullptr;
}

bool isAudio(const VoiceStatsReport& report) {
    if (const Json* kind = valueOf(report, u"kind"))
        return kind->is_string() && kind->get<std::string>() == "audio";
    const Json* media = valueOf(report, u"mediaType");
    return media && media->is_string() && media->get<std::string>() == "audio";
}

const VoiceStatsReport* firstAudioOfType(const Reports& reports, QStringView type) {
    for (const VoiceStatsReport& r : reports) {
        if (r.type == type && isAudio(r)) return &r;
    }
    return nullptr;
}

// A counter's growth between two reports: 0 when either lacks it or when it went down.
double delta(const VoiceStatsReport* now, const VoiceStatsReport* before, QStringView name) {
    const auto a = num(now, name);
    const auto b = num(before, name);
    if (!a || !b) return 0.0;
    return std::max(0.0, *a - *b);
}

std::optional<double> pct(double part, double rest) {
    const double sum = part + rest;
    if (sum <= 0) return std::nullopt;
    return part / sum * 100.0;
}

double fallbackOf(double wallClockSeconds) {
    return wallClockSeconds > 0 ? wallClockSeconds : 1.0;
}

// Seconds between two reports; the timestamps may be in microseconds, milliseconds or seconds.
double intervalOf(const VoiceStatsReport* now, const VoiceStatsReport* before, double fallback) {
    if (!now || !before) return fallback;
    double d = now->timestamp - before->timestamp;
    if (!std::isfinite(d)) return fallback;
    if (d >= 100000) {
        d /= 1000000;
    } else if (d >= 100) {
        d /= 1000;
    }
    if (!(d > 0.05) || !(d < 30)) return fallback;
    return d;
}

std::optional<double> times(std::optional<double> v, double factor) {
    if (!v) return std::nullopt;
    return *v * factor;
}

std::optional<std::int64_t> integer(std::optional<double> v) {
    if (!v) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(*v));
}

std::optional<double> maxOf(std::optional<double> a, std::optional<double> b) {
    if (!a) return b;
    if (!b) return a;
    return std::max(*a, *b);
}

}  // namespace

VoiceDiagSample deriveVoiceDiagnostics(const std::optional<VoiceStatsFrame>& previous,
                                       const VoiceStatsFrame& current, double wallClockSeconds) {
    VoiceDiagSample s;
    if (current.isEmpty()) return s;
    const Reports& p = current.publisher;
    const Reports& sub = current.subscriber;
    const Reports p0 = previous ? previous->publisher : Reports{};
    const Reports s0 = previous ? previous->subscriber : Reports{};
    const double fallback = fallbackOf(wallClockSeconds);

    // Path: the selected pair of the transport, else the nominated pair; its local candidate.
    const VoiceStatsReport* transport = firstOfType(p, u"transport");
    const VoiceStatsReport* pair = byId(p, text(transport, u"selectedCandidatePairId"));
    if (!pair) {
        for (const VoiceStatsReport& r : p) {
            if (r.type == u"candidate-pair" && isTrue(r, u"nominated")) {
                pair = &r;
                break;
            }
        }
    }
    const VoiceStatsReport* local = pair ? byId(p, text(pair, u"localCandidateId")) : nullptr;
    s.rttMs = times(num(pair, u"currentRoundTripTime"), 1000.0);
    s.availableKbps = times(num(pair, u"availableOutgoingBitrate"), 1.0 / 1000.0);
    s.candidateType = text(local, u"candidateType");
    s.protocol = text(local, u"protocol");
    s.relayProtocol = text(local, u"relayProtocol");
    s.localAddress = text(local, u"address");
    if (!s.localAddress) s.localAddress = text(local, u"ip");
    s.pathChanges = integer(num(transport, u"selectedCandidatePairChanges"));

    // Sent audio.
    const VoiceStatsReport* out = firstAudioOfType(p, u"outbound-rtp");
    const VoiceStatsReport* out0 = out ? byId(p0, out->id) : nullptr;
    const VoiceStatsReport* remote = firstAudioOfType(p, u"remote-inbound-rtp");
    const VoiceStatsReport* remote0 = remote ? byId(p0, remote->id) : nullptr;
    const double upInterval = intervalOf(out, out0, fallback);
    if (out0) s.sendKbps = delta(out, out0, u"bytesSent") * 8.0 / upInterval / 1000.0;
    if (const auto fraction = num(remote, u"fractionLost")) {
        s.sendLossPct = *fraction * 100.0;
    } else if (remote) {
        s.sendLossPct = pct(delta(remote, remote0, u"packetsLost"), delta(out, out0, u"packetsSent"));
    }
    s.sendJitterMs = times(num(remote, u"jitter"), 1000.0);
    if (out) {
        const VoiceStatsReport* codec = byId(p, text(out, u"codecId"));
        if (const auto mime = text(codec, u"mimeType")) {
            const auto fmtp = text(codec, u"sdpFmtpLine");
            s.codec = fmtp && !fmtp->isEmpty() ? *mime + QStringLiteral("  ") + *fmtp : *mime;
        }
        s.clockRate = integer(num(codec, u"clockRate"));
    }
    s.audioLevel = num(firstAudioOfType(p, u"media-source"), u"audioLevel");

    // Sent video: every other outbound stream with a previous report.
    double videoBytes = 0;
    std::optional<double> videoInterval;
    for (const VoiceStatsReport& r : p) {
        if (r.type != u"outbound-rtp" || isAudio(r)) continue;
        const VoiceStatsReport* before = byId(p0, r.id);
        if (!before) continue;
        if (!videoInterval) videoInterval = intervalOf(&r, before, fallback);
        videoBytes += delta(&r, before, u"bytesSent");
    }
    if (videoInterval) s.videoSendKbps = videoBytes * 8.0 / *videoInterval / 1000.0;

    // Received audio, all tracks together.
    std::vector<const VoiceStatsReport*> tracks;
    for (const VoiceStatsReport& r : sub) {
        if (r.type == u"inbound-rtp" && isAudio(r)) tracks.push_back(&r);
    }
    s.inboundStreams = static_cast<std::int64_t>(tracks.size());
    double bytes = 0, discarded = 0, samples = 0, bufferDelay = 0, emitted = 0, concealed = 0;
    double downInterval = fallback;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const VoiceStatsReport* t = tracks[i];
        const VoiceStatsReport* before = byId(s0, t->id);
        if (i == 0) downInterval = intervalOf(t, before, fallback);
        bytes += delta(t, before, u"bytesReceived");
        discarded += delta(t, before, u"packetsDiscarded");
        samples += delta(t, before, u"totalSamplesReceived");
        bufferDelay += delta(t, before, u"jitterBufferDelay");
        emitted += delta(t, before, u"jitterBufferEmittedCount");
        concealed += delta(t, before, u"concealedSamples") - delta(t, before, u"silentConcealedSamples");
        s.recvLossPct =
            maxOf(s.recvLossPct, pct(delta(t, before, u"packetsLost"), delta(t, before, u"packetsReceived")));
        s.recvJitterMs = maxOf(s.recvJitterMs, times(num(t, u"jitter"), 1000.0));
    }
    if (previous && !tracks.empty()) {
        s.recvKbps = bytes * 8.0 / downInterval / 1000.0;
        s.discardedPerSec = discarded / downInterval;
        s.concealedFrames = concealed / 960.0;
        s.discarded = discarded;
    }
    if (samples > 0) s.concealedPct = concealed / samples * 100.0;
    if (emitted > 0) s.jitterBufferMs = bufferDelay / emitted * 1000.0;
    return s;
}

std::optional<MediaPathReading> mediaPathOf(const VoiceStatsFrame& frame) {
    const VoiceDiagSample s = deriveVoiceDiagnostics(std::nullopt, frame);
    if (!s.candidateType && !s.protocol) return std::nullopt;
    MediaPathReading reading{.path = {.candidateType = s.candidateType,
                                      .protocol = s.protocol,
                                      .relay = s.relayProtocol,
                                      .local = s.localAddress},
                             .rttMs = integer(s.rttMs)};
    return reading;
}

QCoro::Task<std::optional<MediaPathReading>> readMediaPath(VoiceStatsSource source) {
    if (!source) co_return std::nullopt;
    auto fetch = source();
    const VoiceStatsFrame frame = co_await std::move(fetch);
    co_return mediaPathOf(frame);
}

}  // namespace talemo::voice
