#pragma once

// The microphone self-test: the chosen microphone played back through the chosen output while the level
// meter shows it. During a call the user is deafened while it plays. One per account container.

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/platform/broadcast.h"
#include "core/platform/mic_level.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "core/state/provider_subscription.h"

namespace talemo::settings {

enum class MicSelfTestStatus { off, running, failed };
// What the user hears: the microphone as captured, denoised by the client, or the driver's processing
// (noise suppression wanted, the raw stream refused).
enum class MicSelfTestProcessing { raw, denoised, driver };
QString micSelfTestProcessingName(MicSelfTestProcessing p);

class MicSelfTestBackend {
public:
    virtual ~MicSelfTestBackend() = default;
    virtual QCoro::Task<> start(bool denoise, std::optional<QString> inputId,
                                std::optional<QString> outputId) = 0;
    virtual QCoro::Task<> stop() = 0;
    // Whether the input was switched in place.
    virtual QCoro::Task<bool> follow(std::optional<QString> inputId) = 0;
    // Playback failures while running (the error's text).
    virtual platform::Broadcast<QString>& failures() = 0;
};

// The host's microphone monitor over the shared level source: the level stream of the input keeps the meter
// the monitor needs running while it plays.
class NativeMonitorBackend : public MicSelfTestBackend {
public:
    using MonitorStart = std::function<QCoro::Task<>(std::optional<QString> outputId, bool denoise)>;
    using MonitorStop = std::function<QCoro::Task<>()>;
    NativeMonitorBackend(platform::MicLevelSource* source, MonitorStart start, MonitorStop stop);
    QCoro::Task<> start(bool denoise, std::optional<QString> inputId,
                        std::optional<QString> outputId) override;
    QCoro::Task<> stop() override;
    QCoro::Task<bool> follow(std::optional<QString> inputId) override;
    platform::Broadcast<QString>& failures() override { return failures_; }

private:
    platform::MicLevelSource* source_;
    MonitorStart monitorStart_;
    MonitorStop monitorStop_;
    platform::Broadcast<QString> failures_;
    platform::Broadcast<double>::Subscription levels_;
    platform::Broadcast<platform::MicMonitorEvent>::Subscription events_;
};

class MicSelfTestProcessingState : public state::Notifier<MicSelfTestProcessing> {
public:
    MicSelfTestProcessing build() override { return MicSelfTestProcessing::raw; }
    void set(MicSelfTestProcessing p) { setState(p); }
};

class MicSelfTest : public state::Notifier<MicSelfTestStatus> {
public:
    MicSelfTestStatus build() override;
    QCoro::Task<> start();
    QCoro::Task<> stop();
    QCoro::Task<> toggle();
    // Whether this self-test has deafened the user and owes the undeafen (tests).
    bool guarded() const { return guard_; }

private:
    enum class Bump { start, stop, fail };
    std::uint64_t bump(Bump kind);
    std::pair<std::optional<QString>, std::optional<QString>> deviceIds() const;
    QCoro::Task<> startBackend(std::optional<QString> in, std::optional<QString> out);
    QCoro::Task<> stopBackend();
    QCoro::Task<> restart(QString reason);
    QCoro::Task<> follow();
    QCoro::Task<> fail();
    QCoro::Task<> guard(bool inCall, bool deafened, bool muted);
    QCoro::Task<> unguard();
    void onBackendFailure(const QString& error);

    std::uint64_t generation_ = 0;
    Bump lastBump_ = Bump::stop;
    bool guard_ = false;
    std::shared_ptr<MicSelfTestBackend> backend_;
    platform::Broadcast<QString>::Subscription failures_;
};

// What the self-test needs of the voice engine: whether a call runs and the own sound state, and the deafen
// switch (the voice controller's unless overridden).
struct MicSelfTestCall {
    bool inCall = false;
    bool muted = false;
    bool deafened = false;
};
struct MicSelfTestVoice {
    std::function<MicSelfTestCall()> call;
    std::function<QCoro::Task<>(bool deafened)> setDeafened;
};
extern const state::Provider<MicSelfTestVoice> micSelfTestVoiceProvider;

extern const state::NotifierProvider<MicSelfTest> micSelfTestProvider;
extern const state::NotifierProvider<MicSelfTestProcessingState> micSelfTestProcessingStateProvider;
extern const state::Provider<std::function<QCoro::Task<MicSelfTestProcessing>(bool)>>
    micSelfTestDenoiseResolverProvider;
extern const state::Provider<std::shared_ptr<MicSelfTestBackend>> micSelfTestBackendProvider;

}  // namespace talemo::settings
