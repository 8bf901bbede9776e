#include "features/voice/diagnostics/voice_diag_derive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "run_task.h"
#include "stats_frames.h"

namespace talemo::voice {
namespace {

using contracts::VoiceDiagSample;
using contracts::VoiceStatsFrame;
using stats::callAt;
using stats::frame;

TEST(VoiceDiagDerive, AnEmptyFrameGivesTheEmptySample) {
    const VoiceDiagSample s = deriveVoiceDiagnostics(callAt(0, 0), VoiceStatsFrame{});
    EXPECT_TRUE(s.isEmpty());
    EXPECT_FALSE(s.candidateType);
    EXPECT_EQ(s.inboundStreams, 0);
    EXPECT_FALSE(mediaPathOf(VoiceStatsFrame{}));
}

TEST(VoiceDiagDerive, TheFirstFrameHasNoRatesButItsInstantValues) {
    const VoiceDiagSample s = deriveVoiceDiagnostics(std::nullopt, callAt(1000, 0));
    EXPECT_DOUBLE_EQ(*s.rttMs, 42);
    EXPECT_DOUBLE_EQ(*s.availableKbps, 1500);
    EXPECT_EQ(*s.candidateType, "srflx");
    EXPECT_EQ(*s.protocol, "udp");
    EXPECT_EQ(*s.localAddress, "203.0.113.7");
    EXPECT_EQ(*s.pathChanges, 2);
    EXPECT_EQ(*s.codec, "audio/opus  minptime=10;useinbandfec=1");
    EXPECT_EQ(*s.clockRate, 48000);
    EXPECT_DOUBLE_EQ(*s.audioLevel, 0.25);
    EXPECT_DOUBLE_EQ(*s.sendJitterMs, 4);
    EXPECT_DOUBLE_EQ(*s.recvJitterMs, 20);
    EXPECT_EQ(s.inboundStreams, 2);
    for (const auto& absent : {s.sendKbps, s.recvKbps, s.videoSendKbps, s.discarded, s.discardedPerSec,
                               s.concealedFrames, s.concealedPct, s.jitterBufferMs}) {
        EXPECT_FALSE(absent);
    }
}

// Timestamps in microseconds, milliseconds or seconds one second apart all make a 1 s interval; a gap
// outside (0.05 s, 30 s) falls back to the measured wall-clock time.
TEST(VoiceDiagDerive, TheIntervalReadsTheTimestampUnitOrFallsBack) {
    struct Case {
        double t0, t1, wall, kbps;
    };
    const Case cases[] = {
        {1e6, 2e6, 9, 32},     // microseconds
        {1000, 2000, 9, 32},   // milliseconds
        {1, 2, 9, 32},         // seconds
        {1000, 46000, 2, 16},  // 45 s gap: wall clock
        {1000, 1000, 4, 8},    // no time passed: wall clock
        {1000, 2000, 0, 32},   // wall clock unused
        {1000, 1000, 0, 32},   // neither: 1 s
    };
    for (const Case& c : cases) {
        const VoiceDiagSample s = deriveVoiceDiagnostics(callAt(c.t0, 0), callAt(c.t1, 1), c.wall);
        ASSERT_TRUE(s.sendKbps) << c.t0 << " " << c.t1;
        EXPECT_DOUBLE_EQ(*s.sendKbps, c.kbps) << c.t0 << " " << c.t1 << " wall " << c.wall;
    }
}

TEST(VoiceDiagDerive, RatesLossAndConcealmentOfTwoFrames) {
    const VoiceDiagSample s = deriveVoiceDiagnostics(callAt(1000, 0), callAt(2000, 1, 2, 7));
    EXPECT_DOUBLE_EQ(*s.sendKbps, 32);
    EXPECT_DOUBLE_EQ(*s.videoSendKbps, 1000);
    EXPECT_DOUBLE_EQ(*s.recvKbps, 80);
    EXPECT_DOUBLE_EQ(*s.recvLossPct, 7);           // the worse of 2 % and 7 %
    EXPECT_DOUBLE_EQ(*s.sendLossPct, 100.0 / 51);  // one lost against 50 sent
    EXPECT_DOUBLE_EQ(*s.discarded, 2);
    EXPECT_DOUBLE_EQ(*s.discardedPerSec, 2);
    EXPECT_DOUBLE_EQ(*s.concealedFrames, 1);  // 1920 concealed minus 960 silent
    EXPECT_DOUBLE_EQ(*s.concealedPct, 2);
    EXPECT_DOUBLE_EQ(*s.jitterBufferMs, 0.05);
}

TEST(VoiceDiagDerive, ACounterThatWentDownCountsZero) {
    const VoiceDiagSample s = deriveVoiceDiagnostics(callAt(1000, 5), callAt(2000, 1));
    EXPECT_DOUBLE_EQ(*s.sendKbps, 0);
    EXPECT_DOUBLE_EQ(*s.recvKbps, 0);
    EXPECT_DOUBLE_EQ(*s.videoSendKbps, 0);
}

// webrtcbin leaves values out or reports them as NaN or infinity: each such value is absent, the rest stays.
TEST(VoiceDiagDerive, ValuesThatAreNotFiniteNumbersOrTextsAreAbsent) {
    contracts::VoiceStatsFrame f = frame(R"([
      {"id":"T","type":"transport","values":{"selectedCandidatePairId":"P","selectedCandidatePairChanges":"two"}},
      {"id":"P","type":"candidate-pair","values":{"localCandidateId":"L"}},
      {"id":"L","type":"local-candidate","values":{"candidateType":7,"protocol":"tcp","ip":"10.0.0.2"}}
    ])");
    std::vector<contracts::VoiceStatsReport> list = f.publisher.toVector();
    list[1].values = list[1].values.with(QStringLiteral("currentRoundTripTime"),
                                         json::Value(Json(std::numeric_limits<double>::quiet_NaN())));
    list[1].values = list[1].values.with(QStringLiteral("availableOutgoingBitrate"),
                                         json::Value(Json(std::numeric_limits<double>::infinity())));
    f.publisher = json::List<contracts::VoiceStatsReport>(list);
    const VoiceDiagSample t = deriveVoiceDiagnostics(std::nullopt, f);
    EXPECT_FALSE(t.rttMs);
    EXPECT_FALSE(t.availableKbps);
    EXPECT_FALSE(t.pathChanges);
    EXPECT_FALSE(t.candidateType);
    EXPECT_EQ(*t.protocol, "tcp");
    EXPECT_EQ(*t.localAddress, "10.0.0.2");
    const auto path = mediaPathOf(f);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path->path.protocol, "tcp");
    EXPECT_FALSE(path->rttMs);
}

TEST(VoiceDiagDerive, PathFallsBackToTheNominatedPairAndCodecWithoutFormatLine) {
    const VoiceStatsFrame f = frame(R"([
      {"id":"T","type":"transport","values":{"selectedCandidatePairId":"gone"}},
      {"id":"P0","type":"candidate-pair","values":{"localCandidateId":"L0","nominated":false,"currentRoundTripTime":0.5}},
      {"id":"P1","type":"candidate-pair","values":{"localCandidateId":"L1","nominated":true,"currentRoundTripTime":0.0305}},
      {"id":"L1","type":"local-candidate","values":{"candidateType":"relay","protocol":"udp","relayProtocol":"tls","address":"198.51.100.4"}},
      {"id":"O","type":"outbound-rtp","values":{"kind":"audio","codecId":"C"}},
      {"id":"C","type":"codec","values":{"mimeType":"audio/opus","sdpFmtpLine":""}}
    ])");
    const VoiceDiagSample s = deriveVoiceDiagnostics(std::nullopt, f);
    EXPECT_DOUBLE_EQ(*s.rttMs, 30.5);
    EXPECT_EQ(*s.relayProtocol, "tls");
    EXPECT_EQ(*s.codec, "audio/opus");
    const auto path = mediaPathOf(f);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path->path.relay, "tls");
    EXPECT_EQ(*path->path.local, "198.51.100.4");
    EXPECT_EQ(*path->rttMs, 31);

    const VoiceDiagSample none = deriveVoiceDiagnostics(
        std::nullopt, frame(R"([{"id":"P","type":"candidate-pair","values":{"currentRoundTripTime":0.1}}])"));
    EXPECT_FALSE(none.rttMs);
    EXPECT_FALSE(none.candidateType);
}

TEST(VoiceDiagDerive, ReadMediaPathFetchesOneFrame) {
    int calls = 0;
    VoiceStatsSource source = [&calls]() -> QCoro::Task<VoiceStatsFrame> {
        ++calls;
        co_return callAt(1000, 0);
    };
    const auto path = test::runTask(readMediaPath(source));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path->path.candidateType, "srflx");
    EXPECT_EQ(*path->rttMs, 42);
    EXPECT_EQ(calls, 1);
    VoiceStatsSource empty = []() -> QCoro::Task<VoiceStatsFrame> { co_return VoiceStatsFrame{}; };
    EXPECT_FALSE(test::runTask(readMediaPath(empty)));
}

}  // namespace
}  // namespace talemo::voice
