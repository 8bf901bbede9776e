#include "features/voice/diagnostics/voice_diag_raw.h"

#include <gtest/gtest.h>

#include "stats_frames.h"

namespace talemo::voice {
namespace {

TEST(VoiceDiagRaw, AnEmptyFrameDumpsTwoEmptyObjects) {
    EXPECT_EQ(voiceDiagnosticsRawJson(contracts::VoiceStatsFrame{}).toStdString(),
              "{\n  \"publisher\": {},\n  \"subscriber\": {}\n}");
}

TEST(VoiceDiagRaw, ReportsAreKeyedByTypeAndIdAndALaterDuplicateReplacesTheValues) {
    const auto frame = stats::frame(R"([
      {"id":"A","type":"codec","timestamp":5,"values":{"mimeType":"audio/opus"}},
      {"id":"B","type":"transport","values":{"dtlsState":"connected"}},
      {"id":"A","type":"codec","values":{"mimeType":"audio/red","clockRate":48000}}
    ])");
    const Json dump = Json::parse(voiceDiagnosticsRawJson(frame).toStdString());
    ASSERT_EQ(dump["publisher"].size(), 2u);
    EXPECT_EQ(dump["publisher"].begin().key(), "codec:A");
    EXPECT_EQ(dump["publisher"]["codec:A"], Json::parse(R"({"mimeType":"audio/red","clockRate":48000})"));
    EXPECT_FALSE(dump["publisher"]["codec:A"].contains("timestamp"));
}

// Log bundles leave the machine: the candidates' addresses are masked there, and only there.
TEST(VoiceDiagRaw, LogBundlesMaskCandidateAddresses) {
    const auto frame = stats::frame(R"([
      {"id":"L1","type":"local-candidate","values":{"address":"192.168.1.20","ip":"192.168.1.20","port":50000,
        "relatedAddress":"203.0.113.7","url":"turn:turn.example.test:3478","candidateType":"srflx"}},
      {"id":"R1","type":"remote-candidate","values":{"address":"198.51.100.9","protocol":"udp"}}
    ])");
    const QString bundle = voiceDiagnosticsRawJson(frame, RawDumpUse::logBundle);
    for (const char* address : {"192.168.1.20", "203.0.113.7", "198.51.100.9", "turn.example.test"}) {
        EXPECT_FALSE(bundle.contains(QLatin1String(address))) << address;
    }
    const Json dump = Json::parse(bundle.toStdString());
    EXPECT_EQ(dump["publisher"]["local-candidate:L1"]["address"], kMaskedAddress);
    EXPECT_EQ(dump["publisher"]["local-candidate:L1"]["port"], 50000);
    EXPECT_EQ(dump["publisher"]["local-candidate:L1"]["candidateType"], "srflx");
    EXPECT_TRUE(voiceDiagnosticsRawJson(frame).contains("192.168.1.20"));
}

}  // namespace
}  // namespace talemo::voice
