#pragma once

// The sampler behind the voice diagnostics views: while at least one diagnostics panel is shown, or while
// the user records diagnostics, it reads the voice room's statistics once a second, derives a sample from
// that frame and the one before, and keeps the latest sample with a rolling three-minute history. While
// recording, each sample is also written to the log. Several panels may be shown at once (the diagnostics
// screen and the log viewer's tab): the sampler counts them, so closing one leaves the other sampling.

#include <QCoroTask>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/voice.gen.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/voice/diagnostics/voice_diag_derive.h"

namespace talemo::state {
class ClockTimer;
}

namespace talemo::voice {

struct VoiceDiagnosticsState {
    static constexpr std::size_t historyLimit = 180;

    contracts::VoiceDiagSample sample{};
    // Oldest first, at most historyLimit samples.
    std::shared_ptr<const std::vector<contracts::VoiceDiagSample>> history =
        std::make_shared<const std::vector<contracts::VoiceDiagSample>>();
    bool recording = false;
    // Grows with every stored sample: samples have no equality of their own.
    std::uint64_t revision = 0;

    bool operator==(const VoiceDiagnosticsState& other) const {
        return revision == other.revision && recording == other.recording;
    }
};

class VoiceDiagnostics : public state::Notifier<VoiceDiagnosticsState> {
public:
    static constexpr std::chrono::milliseconds tickInterval{1000};
    static constexpr std::chrono::milliseconds snapshotLimit{3000};

    VoiceDiagnostics();
    ~VoiceDiagnostics() override;
    VoiceDiagnosticsState build() override;

    // A panel opened (true) or closed (false). Panels are counted: sampling goes on while any is shown.
    void setPanelVisible(bool visible);
    int visiblePanels() const { return panels_; }
    void toggleRecording();
    // One raw frame of the voice room, or none (no media connection, a failure, or 3 s without an answer).
    QCoro::Task<std::optional<contracts::VoiceStatsFrame>> snapshot();
    // The frame of the latest tick; none before the first and while the sampler is stopped.
    const std::optional<contracts::VoiceStatsFrame>& lastFrame() const { return lastFrame_; }
    bool sampling() const { return timer_ != nullptr; }

private:
    void syncTimer();
    QCoro::Task<> tick();
    void record(const contracts::VoiceDiagSample& sample) const;

    std::unique_ptr<state::ClockTimer> timer_;
    std::optional<contracts::VoiceStatsFrame> lastFrame_;
    std::optional<std::chrono::milliseconds> lastAt_;
    bool busy_ = false;
    int panels_ = 0;
    // Ends the ticks in flight when the sampler stops, so a late frame does not become a baseline.
    std::shared_ptr<int> run_;
};

extern const state::NotifierProvider<VoiceDiagnostics> voiceDiagnosticsProvider;
// Where the sampler reads statistics: the voice transport of the engine (tests override it).
extern const state::Provider<VoiceStatsSource> voiceStatsSourceProvider;

// The log line of one sample ("voice.diag.sample: rtt=... tracks=...").
QString voiceDiagSampleLine(const contracts::VoiceDiagSample& sample);

}  // namespace talemo::voice
