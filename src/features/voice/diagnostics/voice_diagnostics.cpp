#include "features/voice/diagnostics/voice_diagnostics.h"

#include <QCoreApplication>
#include <QPointer>
#include <coroutine>
#include <exception>

#include "core/logging/app_logger.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/voice/transport/voice_transport.h"
#include "features/voice/voice_engine.h"

namespace talemo::voice {

using contracts::VoiceDiagSample;
using contracts::VoiceStatsFrame;

const state::NotifierProvider<VoiceDiagnostics> voiceDiagnosticsProvider("voiceDiagnosticsProvider");

const state::Provider<VoiceStatsSource> voiceStatsSourceProvider(
    "voiceStatsSourceProvider", [](state::Ref& ref) {
        // The engine of each tick, not of the first one: the engine is built again (a sign-in, a new
        // account), and a token taken once would read every later room as none.
        state::ProviderContainer* graph = &ref.container();
        return VoiceStatsSource([graph]() -> QCoro::Task<VoiceStatsFrame> {
            VoiceEngine& engine = graph->read(voiceEngineProvider.notifier());
            // Held for the read: the engine may let the transport go meanwhile.
            const std::shared_ptr<VoiceTransport> transport =
                engine.ready() ? engine.sharedTransport() : nullptr;
            if (!transport) co_return VoiceStatsFrame{};
            auto fetch = transport->statsFrame();
            co_return co_await std::move(fetch);
        });
    });

namespace {

QString fixed(const std::optional<double>& v, int decimals) {
    return v ? QString::number(*v, 'f', decimals) : QStringLiteral("-");
}

// Whichever comes first of a frame and the time limit; the waiting coroutine is resumed from the event
// loop, never from inside the timer or the fetch that finished.
struct SnapshotRace {
    std::optional<VoiceStatsFrame> frame;
    std::exception_ptr error;
    bool timedOut = false;
    bool done = false;
    std::coroutine_handle<> waiter;
    std::unique_ptr<state::ClockTimer> timer;

    void finish(const std::shared_ptr<SnapshotRace>& self) {
        if (done) return;
        done = true;
        if (!waiter) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self] { self->waiter.resume(); }, Qt::QueuedConnection);
    }
};

struct SnapshotRaceAwaiter {
    std::shared_ptr<SnapshotRace> race;
    bool await_ready() const { return race->done; }
    void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
    void await_resume() const {}
    // What state::owned awaits.
    SnapshotRaceAwaiter operator co_await() const { return *this; }
};

QCoro::Task<> fetchInto(VoiceStatsSource source, std::shared_ptr<SnapshotRace> race) {
    try {
        auto fetch = source();
        VoiceStatsFrame frame = co_await std::move(fetch);
        race->frame = std::move(frame);
    } catch (...) {
        race->error = std::current_exception();
    }
    race->finish(race);
}

}  // namespace

QString voiceDiagSampleLine(const VoiceDiagSample& s) {
    QString path =
        s.candidateType.value_or(QStringLiteral("-")) + u'/' + s.protocol.value_or(QStringLiteral("-"));
    if (s.localAddress) path += u'@' + *s.localAddress;
    return QStringLiteral("voice.diag.sample: rtt=") + fixed(s.rttMs, 1) + QStringLiteral(" lossUp=") +
           fixed(s.sendLossPct, 2) + QStringLiteral(" lossDown=") + fixed(s.recvLossPct, 2) +
           QStringLiteral(" up=") + fixed(s.sendKbps, 1) + QStringLiteral(" down=") + fixed(s.recvKbps, 1) +
           QStringLiteral(" vup=") + fixed(s.videoSendKbps, 1) + QStringLiteral(" disc=") +
           fixed(s.discardedPerSec, 1) + QStringLiteral(" conceal=") + fixed(s.concealedPct, 2) +
           QStringLiteral(" jitUp=") + fixed(s.sendJitterMs, 1) + QStringLiteral(" jitDown=") +
           fixed(s.recvJitterMs, 1) + QStringLiteral(" jbuf=") + fixed(s.jitterBufferMs, 1) +
           QStringLiteral(" bwe=") + fixed(s.availableKbps, 1) + QStringLiteral(" path=") + path +
           QStringLiteral(" ice=") + (s.pathChanges ? QString::number(*s.pathChanges) : QStringLiteral("-")) +
           QStringLiteral(" tracks=") + QString::number(s.inboundStreams);
}

VoiceDiagnostics::VoiceDiagnostics() = default;
VoiceDiagnostics::~VoiceDiagnostics() = default;

VoiceDiagnosticsState VoiceDiagnostics::build() {
    ref().onDispose([this] {
        timer_.reset();
        run_.reset();
    });
    return {};
}

void VoiceDiagnostics::setPanelVisible(bool visible) {
    const int before = panels_;
    panels_ = visible ? panels_ + 1 : std::max(0, panels_ - 1);
    if ((before > 0) != (panels_ > 0)) syncTimer();
}

void VoiceDiagnostics::toggleRecording() {
    VoiceDiagnosticsState next = state();
    next.recording = !next.recording;
    logging::AppLogger::root().info(next.recording ? QStringLiteral("voice.diag.record.start")
                                                   : QStringLiteral("voice.diag.record.stop"));
    setState(std::move(next));
    syncTimer();
}

void VoiceDiagnostics::syncTimer() {
    const bool active = panels_ > 0 || state().recording;
    if (!active) {
        timer_.reset();
        run_.reset();
        lastFrame_.reset();
        lastAt_.reset();
        busy_ = false;
        return;
    }
    if (timer_) return;
    run_ = std::make_shared<int>(0);
    timer_ = ref().read(state::clockProvider)->createTimer([this] {
        const state::Owner owner(aliveToken());
        state::spawnFor(owner)(tick(), QStringLiteral("voice.diag.tick"));
    });
    timer_->start(tickInterval, true);
    state::spawnFor(aliveToken())(tick(), QStringLiteral("voice.diag.tick"));
}

QCoro::Task<> VoiceDiagnostics::tick() {
    if (busy_ || !run_) co_return;
    busy_ = true;
    const std::weak_ptr<int> run = run_;
    const VoiceStatsSource source = ref().read(voiceStatsSourceProvider);
    state::Clock* clock = ref().read(state::clockProvider);
    VoiceStatsFrame frame;
    try {
        auto fetch = state::owned(aliveToken(), source());
        frame = co_await fetch;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (!run.expired()) busy_ = false;
        throw;
    }
    // Stopped (or a new run started) while the frame was on its way: drop it.
    if (run.expired()) co_return;
    busy_ = false;
    const std::chrono::milliseconds now = clock->monotonicNow();
    double wall = lastAt_ ? static_cast<double>((now - *lastAt_).count()) / 1000.0 : 1.0;
    if (wall <= 0) wall = 1.0;
    const bool hadBaseline = lastFrame_.has_value();
    const VoiceDiagSample sample = deriveVoiceDiagnostics(lastFrame_, frame, wall);
    lastFrame_ = std::move(frame);
    lastAt_ = now;
    VoiceDiagnosticsState next = state();
    if (hadBaseline) {
        auto history = std::make_shared<std::vector<VoiceDiagSample>>();
        const auto& old = *next.history;
        const std::size_t drop = old.size() >= VoiceDiagnosticsState::historyLimit
                                     ? old.size() - VoiceDiagnosticsState::historyLimit + 1
                                     : 0;
        history->reserve(std::min(old.size() + 1, VoiceDiagnosticsState::historyLimit));
        history->insert(history->end(), old.begin() + static_cast<std::ptrdiff_t>(drop), old.end());
        history->push_back(sample);
        next.history = std::move(history);
    }
    next.sample = sample;
    ++next.revision;
    const bool recording = next.recording;
    setState(std::move(next));
    if (recording && hadBaseline) record(sample);
}

void VoiceDiagnostics::record(const VoiceDiagSample& sample) const {
    logging::AppLogger::root().info(voiceDiagSampleLine(sample));
}

QCoro::Task<std::optional<VoiceStatsFrame>> VoiceDiagnostics::snapshot() {
    const VoiceStatsSource source = ref().read(voiceStatsSourceProvider);
    state::Clock* clock = ref().read(state::clockProvider);
    auto race = std::make_shared<SnapshotRace>();
    race->timer = clock->createTimer([weak = std::weak_ptr<SnapshotRace>(race)] {
        if (auto r = weak.lock()) {
            r->timedOut = true;
            r->finish(r);
        }
    });
    race->timer->start(snapshotLimit);
    state::spawnFor(aliveToken())(fetchInto(source, race), QStringLiteral("voice.diag.snapshot"));
    auto waitForRace = state::owned(aliveToken(), SnapshotRaceAwaiter{race});
    co_await waitForRace;
    race->timer.reset();
    if (race->timedOut && !race->frame && !race->error) {
        logging::AppLogger::root().warning(QStringLiteral("voice.diag.snapshot.error: timed out after 3 s"));
        co_return std::nullopt;
    }
    if (race->error) {
        logging::AppLogger::root().warning(QStringLiteral("voice.diag.snapshot.error: ") +
                                           state::errorText(race->error));
        co_return std::nullopt;
    }
    if (!race->frame || race->frame->isEmpty()) co_return std::nullopt;
    std::optional<VoiceStatsFrame> result = race->frame;
    co_return result;
}

}  // namespace talemo::voice
