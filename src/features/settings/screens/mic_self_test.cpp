#include "features/settings/screens/mic_self_test.h"

#include "core/logging/app_logger.h"
#include "core/platform/audio_devices.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/preferences/settings_controller.h"
#include "features/voice/devices/audio_device_service.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::settings {

namespace {

const logging::Logger& logger() {
    return logging::AppLogger::root();
}

QString onOff(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

}  // namespace

QString micSelfTestProcessingName(MicSelfTestProcessing p) {
    switch (p) {
        case MicSelfTestProcessing::raw:
            return QStringLiteral("raw");
        case MicSelfTestProcessing::denoised:
            return QStringLiteral("denoised");
        case MicSelfTestProcessing::driver:
            return QStringLiteral("driver");
    }
    return {};
}

// --- native backend ---

NativeMonitorBackend::NativeMonitorBackend(platform::MicLevelSource* source, MonitorStart start,
                                           MonitorStop stop)
    : source_(source), monitorStart_(std::move(start)), monitorStop_(std::move(stop)) {}

QCoro::Task<> NativeMonitorBackend::start(bool denoise, std::optional<QString> inputId,
                                          std::optional<QString> outputId) {
    co_await stop();
    levels_ = source_->levels(inputId)->listen(
        {[](const double&) {},
         [this](const platform::ChannelError& e) { failures_.add(platform::channelErrorText(e)); },
         {}});
    events_ = source_->monitorEvents().listen([this](const platform::MicMonitorEvent& event) {
        if (event.state != platform::MicMonitorState::failed) return;
        failures_.add(
            platform::MicMonitorException(event.code.value_or(QStringLiteral("monitor")), event.device)
                .toString());
    });
    if (const auto& error = source_->lastError()) {
        const platform::ChannelError remembered = *error;
        co_await stop();
        throw platform::MicMonitorException(remembered.code, remembered.message);
    }
    std::exception_ptr failed;
    try {
        co_await monitorStart_(outputId, denoise);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        co_await stop();
        std::rethrow_exception(failed);
    }
}

QCoro::Task<> NativeMonitorBackend::stop() {
    auto levels = std::move(levels_);
    auto events = std::move(events_);
    try {
        co_await monitorStop_();
    } catch (...) {
        logger().warning(QStringLiteral("micSelfTest.monitor.stop.failed: ") +
                         state::errorText(std::current_exception()));
    }
    levels.reset();
    events.reset();
}

QCoro::Task<bool> NativeMonitorBackend::follow(std::optional<QString>) {
    // The host's monitor cannot switch its input in place.
    co_return false;
}

// --- providers ---

const state::NotifierProvider<MicSelfTest> micSelfTestProvider("micSelfTestProvider");
const state::NotifierProvider<MicSelfTestProcessingState> micSelfTestProcessingStateProvider(
    "micSelfTestProcessingStateProvider");
const state::Provider<std::function<QCoro::Task<MicSelfTestProcessing>(bool)>>
    micSelfTestDenoiseResolverProvider(
        "micSelfTestDenoiseResolverProvider",
        [](state::Ref&) -> std::function<QCoro::Task<MicSelfTestProcessing>(bool)> {
            return [](bool noiseSuppression) -> QCoro::Task<MicSelfTestProcessing> {
                if (!noiseSuppression) co_return MicSelfTestProcessing::raw;
                std::optional<platform::RawCaptureReading> reading;
                try {
                    reading = co_await platform::RawCaptureStatus::read();
                } catch (...) {
                    reading.reset();
                }
                if (!reading || reading->rawUnsupported < 1) co_return MicSelfTestProcessing::denoised;
                co_return MicSelfTestProcessing::driver;
            };
        });
const state::Provider<std::shared_ptr<MicSelfTestBackend>> micSelfTestBackendProvider(
    "micSelfTestBackendProvider", [](state::Ref&) -> std::shared_ptr<MicSelfTestBackend> {
        return std::make_shared<NativeMonitorBackend>(
            &platform::MicLevelSource::instance(),
            [](std::optional<QString> out, bool denoise) {
                return platform::MicMonitor::start(out, denoise);
            },
            [] { return platform::MicMonitor::stop(); });
    });

const state::Provider<MicSelfTestVoice> micSelfTestVoiceProvider(
    "micSelfTestVoiceProvider", [](state::Ref& ref) -> MicSelfTestVoice {
        auto* controller = &ref.read(voice::voiceControllerProvider.notifier());
        const state::AliveToken alive = controller->aliveToken();
        return {[controller, alive] {
                    if (!alive.alive()) return MicSelfTestCall{};
                    const voice::VoiceUiState& v = controller->state();
                    return MicSelfTestCall{v.active.has_value(), v.muted, v.deafened};
                },
                [controller, alive](bool deafened) -> QCoro::Task<> {
                    if (!alive.alive()) co_return;
                    co_await controller->setSelfDeafened(deafened);
                }};
    });

// --- the self-test ---

MicSelfTestStatus MicSelfTest::build() {
    failures_.reset();
    backend_ = ref().watch(micSelfTestBackendProvider);
    failures_ = backend_->failures().listen([this](const QString& error) { onBackendFailure(error); });
    ref().listen(state::select(preferences::settingsControllerProvider,
                               [](const preferences::SettingsState& s) { return s.noiseSuppression; }),
                 [this](const bool* before, const bool& now) {
                     if (!before || *before == now || state() != MicSelfTestStatus::running) return;
                     const state::Owner owner(aliveToken());
                     state::spawnFor(owner)(restart(QStringLiteral("noise suppression ") + onOff(now)),
                                            QStringLiteral("micSelfTest.restart"));
                 });
    ref().listen(state::select(voice::audioDeviceServiceProvider,
                               [](const voice::AudioDevicesState& s) {
                                   return std::make_pair(s.effectiveInputId, s.effectiveOutputId);
                               }),
                 [this](const auto* before, const auto& now) {
                     if (!before || *before == now || state() != MicSelfTestStatus::running) return;
                     const state::Owner owner(aliveToken());
                     state::spawnFor(owner)(follow(), QStringLiteral("micSelfTest.follow"));
                 });
    // The container going (sign-out, another account) ends the playback and gives the user their sound back,
    // each step on its own.
    ref().onDispose(
        [this, backend = backend_, setDeafened = ref().read(micSelfTestVoiceProvider).setDeafened] {
            failures_.reset();
            ++generation_;
            try {
                state::spawn(
                    [](std::shared_ptr<MicSelfTestBackend> b) -> QCoro::Task<> {
                        try {
                            co_await b->stop();
                        } catch (...) {
                            logger().warning(QStringLiteral("micSelfTest.backend.stop.failed: ") +
                                             state::errorText(std::current_exception()));
                        }
                    }(backend),
                    QStringLiteral("micSelfTest.dispose.stop"));
            } catch (...) {
            }
            try {
                if (guard_) {
                    guard_ = false;
                    logger().info(QStringLiteral("micSelfTest.guard restore"));
                    state::spawn(setDeafened(false), QStringLiteral("micSelfTest.dispose.unguard"));
                }
            } catch (...) {
                logger().warning(QStringLiteral("micSelfTest.guard.restore.failed: ") +
                                 state::errorText(std::current_exception()));
            }
        });
    return MicSelfTestStatus::off;
}

std::uint64_t MicSelfTest::bump(Bump kind) {
    lastBump_ = kind;
    return ++generation_;
}

std::pair<std::optional<QString>, std::optional<QString>> MicSelfTest::deviceIds() const {
    const voice::AudioDevicesState& devices = ref().read(voice::audioDeviceServiceProvider);
    const preferences::SettingsState& s = ref().read(preferences::settingsControllerProvider);
    return {devices.effectiveInputId ? devices.effectiveInputId : s.inputDeviceId,
            devices.effectiveOutputId ? devices.effectiveOutputId : s.outputDeviceId};
}

QCoro::Task<> MicSelfTest::start() {
    const state::AliveToken alive = aliveToken();
    const std::uint64_t g = bump(Bump::start);
    co_await stopBackend();
    if (!alive.alive() || generation_ != g) co_return;
    {
        auto ready = ref().read(voice::audioDeviceServiceProvider.notifier()).ready();
        co_await std::move(ready);
    }
    if (!alive.alive() || generation_ != g) co_return;
    const auto [in, out] = deviceIds();
    const MicSelfTestCall call = ref().read(micSelfTestVoiceProvider).call();
    const voice::AudioDevicesState& devices = ref().read(voice::audioDeviceServiceProvider);
    const auto nameOf = [](const voice::MediaDeviceInfo* d, const std::optional<QString>& id) {
        if (d && !d->label.isEmpty()) return d->label;
        return id.value_or(QStringLiteral("engine default"));
    };
    const bool inCall = call.inCall;
    logger().info(QStringLiteral("micSelfTest.start in=\"%1\" out=\"%2\" inCall=%3")
                      .arg(nameOf(devices.effectiveInput(), in), nameOf(devices.effectiveOutput(), out),
                           inCall ? QStringLiteral("true") : QStringLiteral("false")));
    co_await guard(inCall, call.deafened, call.muted);
    if (!alive.alive()) co_return;
    // Superseded by another start: the guard goes over to it; by a stop or a failure: those undo it.
    if (generation_ != g) co_return;
    std::exception_ptr failed;
    try {
        co_await startBackend(in, out);
    } catch (...) {
        failed = std::current_exception();
    }
    if (!alive.alive()) co_return;
    if (failed) {
        logger().warning(QStringLiteral("micSelfTest.start.failed: ") + state::errorText(failed));
        if (generation_ != g) {
            if (lastBump_ != Bump::start) co_await stopBackend();
            co_return;
        }
        co_await stopBackend();
        if (!alive.alive()) co_return;
        if (generation_ == g) co_await unguard();
        if (alive.alive() && generation_ == g) setState(MicSelfTestStatus::failed);
        co_return;
    }
    if (generation_ != g) {
        // A later start begins with its own stop; a stop or failure may have run before this backend began.
        if (lastBump_ != Bump::start) co_await stopBackend();
        co_return;
    }
    setState(MicSelfTestStatus::running);
}

QCoro::Task<> MicSelfTest::stop() {
    const state::AliveToken alive = aliveToken();
    bump(Bump::stop);
    co_await stopBackend();
    if (!alive.alive()) co_return;
    co_await unguard();
    if (!alive.alive()) co_return;
    if (state() != MicSelfTestStatus::off) {
        setState(MicSelfTestStatus::off);
        logger().info(QStringLiteral("micSelfTest.stop"));
    }
}

QCoro::Task<> MicSelfTest::toggle() {
    if (state() == MicSelfTestStatus::running)
        co_await stop();
    else
        co_await start();
}

QCoro::Task<> MicSelfTest::startBackend(std::optional<QString> in, std::optional<QString> out) {
    const state::AliveToken alive = aliveToken();
    const bool noiseSuppression = ref().read(preferences::settingsControllerProvider).noiseSuppression;
    const auto resolver = ref().read(micSelfTestDenoiseResolverProvider);
    std::shared_ptr<MicSelfTestBackend> backend = backend_;
    const MicSelfTestProcessing p = co_await resolver(noiseSuppression);
    if (!alive.alive()) co_return;
    ref().read(micSelfTestProcessingStateProvider.notifier()).set(p);
    logger().info(QStringLiteral("micSelfTest.processing=") + micSelfTestProcessingName(p) +
                  QStringLiteral(" (noise suppression ") + onOff(noiseSuppression) + QStringLiteral(")"));
    co_await backend->start(p == MicSelfTestProcessing::denoised, in, out);
}

QCoro::Task<> MicSelfTest::stopBackend() {
    std::shared_ptr<MicSelfTestBackend> backend = backend_;
    if (!backend) co_return;
    try {
        co_await backend->stop();
    } catch (...) {
        logger().warning(QStringLiteral("micSelfTest.backend.stop.failed: ") +
                         state::errorText(std::current_exception()));
    }
}

QCoro::Task<> MicSelfTest::restart(QString reason) {
    const state::AliveToken alive = aliveToken();
    const std::uint64_t g = generation_;
    co_await stopBackend();
    if (!alive.alive() || generation_ != g) co_return;
    const auto [in, out] = deviceIds();
    logger().info(QStringLiteral("micSelfTest.restart (") + reason + QStringLiteral(")"));
    std::exception_ptr failed;
    try {
        co_await startBackend(in, out);
    } catch (...) {
        failed = std::current_exception();
    }
    if (!failed || !alive.alive()) co_return;
    logger().warning(QStringLiteral("micSelfTest.restart.failed: ") + state::errorText(failed));
    co_await fail();
}

QCoro::Task<> MicSelfTest::follow() {
    const state::AliveToken alive = aliveToken();
    const std::uint64_t g = generation_;
    const auto in = deviceIds().first;
    bool inPlace = false;
    try {
        std::shared_ptr<MicSelfTestBackend> backend = backend_;
        inPlace = co_await backend->follow(in);
    } catch (...) {
        logger().warning(QStringLiteral("micSelfTest.follow.failed: ") +
                         state::errorText(std::current_exception()));
    }
    if (!alive.alive() || generation_ != g) co_return;
    if (inPlace)
        logger().info(
            QStringLiteral("micSelfTest.follow in=\"%1\"").arg(in.value_or(QStringLiteral("default"))));
    else
        co_await restart(QStringLiteral("devices changed"));
}

QCoro::Task<> MicSelfTest::fail() {
    const state::AliveToken alive = aliveToken();
    bump(Bump::fail);
    co_await stopBackend();
    if (!alive.alive()) co_return;
    co_await unguard();
    if (alive.alive()) setState(MicSelfTestStatus::failed);
}

QCoro::Task<> MicSelfTest::guard(bool inCall, bool deafened, bool muted) {
    if (!inCall || deafened) co_return;
    guard_ = true;
    logger().info(QStringLiteral("micSelfTest.guard deafen (muted was %1)")
                      .arg(muted ? QStringLiteral("true") : QStringLiteral("false")));
    try {
        const auto setDeafened = ref().read(micSelfTestVoiceProvider).setDeafened;
        co_await setDeafened(true);
    } catch (...) {
        logger().warning(QStringLiteral("micSelfTest.guard.failed: ") +
                         state::errorText(std::current_exception()));
    }
}

QCoro::Task<> MicSelfTest::unguard() {
    if (!guard_) co_return;
    guard_ = false;
    logger().info(QStringLiteral("micSelfTest.guard restore"));
    try {
        const auto setDeafened = ref().read(micSelfTestVoiceProvider).setDeafened;
        co_await setDeafened(false);
    } catch (...) {
        logger().warning(QStringLiteral("micSelfTest.guard.restore.failed: ") +
                         state::errorText(std::current_exception()));
    }
}

void MicSelfTest::onBackendFailure(const QString& error) {
    if (state() != MicSelfTestStatus::running) return;
    logger().warning(QStringLiteral("micSelfTest.failed: ") + error);
    state::spawnFor(aliveToken())(fail(), QStringLiteral("micSelfTest.fail"));
}

}  // namespace talemo::settings
