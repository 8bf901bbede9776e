#pragma once

// Statistics frames for the diagnostics tests, written as the WebRTC statistics of a webrtcbin call
// report them: reports by JSON text, so a test reads like a recorded frame.

#include <QString>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/contracts/voice.gen.h"
#include "core/json/value.h"

namespace talemo::voice::stats {

// {"id": ..., "type": ..., "timestamp": ..., "values": {...}} for each report of the list.
inline json::List<contracts::VoiceStatsReport> reports(const std::string& text) {
    const Json all = Json::parse(text);
    std::vector<contracts::VoiceStatsReport> out;
    for (const Json& r : all) {
        std::vector<std::pair<QString, json::Value>> values;
        for (auto it = r["values"].begin(); it != r["values"].end(); ++it) {
            values.emplace_back(QString::fromStdString(it.key()), json::Value(it.value()));
        }
        contracts::VoiceStatsReport report;
        report.id = QString::fromStdString(r["id"].get<std::string>());
        report.type = QString::fromStdString(r["type"].get<std::string>());
        report.timestamp = r.contains("timestamp") ? r["timestamp"].get<double>() : 0.0;
        report.values = json::Map<json::Value>(std::move(values));
        out.push_back(std::move(report));
    }
    return json::List<contracts::VoiceStatsReport>(std::move(out));
}

inline contracts::VoiceStatsFrame frame(const std::string& publisher, const std::string& subscriber = "[]") {
    contracts::VoiceStatsFrame f;
    f.publisher = reports(publisher);
    f.subscriber = reports(subscriber);
    return f;
}

// A call in progress at `t` (milliseconds) with counters grown by `k` steps.
inline contracts::VoiceStatsFrame callAt(double t, int k, double lost1 = 0, double lost2 = 0) {
    const std::string ts = std::to_string(t);
    const auto n = [k](double base, double perStep) { return std::to_string(base + perStep * k); };
    const std::string pub =
        R"([
      {"id":"T01","type":"transport","timestamp":)" +
        ts + R"(,"values":{"selectedCandidatePairId":"CP1","selectedCandidatePairChanges":2}},
      {"id":"CP1","type":"candidate-pair","timestamp":)" +
        ts +
        R"(,"values":{"localCandidateId":"L1","currentRoundTripTime":0.042,"availableOutgoingBitrate":1500000,"nominated":true}},
      {"id":"L1","type":"local-candidate","timestamp":)" +
        ts + R"(,"values":{"candidateType":"srflx","protocol":"udp","address":"203.0.113.7"}},
      {"id":"OA","type":"outbound-rtp","timestamp":)" +
        ts + R"(,"values":{"kind":"audio","bytesSent":)" + n(10000, 4000) + R"(,"packetsSent":)" +
        n(100, 50) + R"(,"codecId":"C1"}},
      {"id":"OV","type":"outbound-rtp","timestamp":)" +
        ts + R"(,"values":{"kind":"video","bytesSent":)" + n(50000, 125000) + R"(}},
      {"id":"RA","type":"remote-inbound-rtp","timestamp":)" +
        ts + R"(,"values":{"kind":"audio","packetsLost":)" + n(0, 1) + R"(,"jitter":0.004}},
      {"id":"C1","type":"codec","timestamp":)" +
        ts +
        R"(,"values":{"mimeType":"audio/opus","clockRate":48000,"sdpFmtpLine":"minptime=10;useinbandfec=1"}},
      {"id":"MS","type":"media-source","timestamp":)" +
        ts + R"(,"values":{"kind":"audio","audioLevel":0.25}}
    ])";
    const std::string sub =
        R"([
      {"id":"I1","type":"inbound-rtp","timestamp":)" +
        ts + R"(,"values":{"kind":"audio","bytesReceived":)" + n(0, 5000) + R"(,"packetsReceived":)" +
        n(0, 100 - lost1) + R"(,"packetsLost":)" + n(0, lost1) + R"(,"packetsDiscarded":)" + n(0, 2) +
        R"(,"totalSamplesReceived":)" + n(0, 48000) + R"(,"concealedSamples":)" + n(0, 1920) +
        R"(,"silentConcealedSamples":)" + n(0, 960) + R"(,"jitterBufferDelay":)" + n(0, 2.4) +
        R"(,"jitterBufferEmittedCount":)" + n(0, 48000) + R"(,"jitter":0.01}},
      {"id":"I2","type":"inbound-rtp","timestamp":)" +
        ts + R"(,"values":{"mediaType":"audio","bytesReceived":)" + n(0, 5000) + R"(,"packetsReceived":)" +
        n(0, 100 - lost2) + R"(,"packetsLost":)" + n(0, lost2) + R"(,"jitter":0.02}}
    ])";
    return frame(pub, sub);
}

}  // namespace talemo::voice::stats
