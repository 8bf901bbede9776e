#include "features/voice/devices/audio_device_service.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "core/logging/app_logger.h"
#include "core/net/completer.h"
#include "core/platform/file_pages.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/ref.h"
#include "core/state/spawn.h"
#include "core/state/worker.h"
#include "features/preferences/settings_controller.h"

namespace talemo::voice {

namespace {

const logging::Logger& devLog() {
    return logging::AppLogger::root();
}

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString quotedOr(const std::optional<QString>& text, const QString& absent) {
    return text ? quoted(*text) : absent;
}

QString deviceNames(const std::vector<MediaDeviceInfo>& list) {
    QStringList names;
    for (const auto& d : list) names << quoted(d.label);
    return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}

std::vector<MediaDeviceInfo> addedTo(const std::vector<MediaDeviceInfo>& now,
                                     const std::vector<MediaDeviceInfo>& before) {
    std::vector<MediaDeviceInfo> out;
    for (const auto& d : now)
        if (!findDevice(before, d.id)) out.push_back(d);
    return out;
}

// Waiters of a one-shot event that any number of coroutines await.
struct OneShot {
    bool done = false;
    std::vector<std::shared_ptr<net::Completer<bool>>> waiters;
    void fire() {
        if (done) return;
        done = true;
        for (auto& w : std::exchange(waiters, {})) w->complete(true);
    }
    std::shared_ptr<net::Completer<bool>> waiter() {
        auto w = std::make_shared<net::Completer<bool>>();
        if (done)
            w->complete(true);
        else
            waiters.push_back(w);
        return w;
    }
};

}  // namespace

struct AudioDeviceService::Shared {
    bool disposed = false;
    OneShot ready;
    std::optional<OneShot> refreshing;
};

const state::Provider<std::shared_ptr<const AudioDeviceDeps>> audioDeviceDepsProvider(
    "audioDeviceDepsProvider", [](state::Ref&) { return AudioDeviceDeps::real(); });

const state::Provider<AudioStackBoot> audioStackBootProvider("audioStackBootProvider",
                                                             [](state::Ref&) { return AudioStackBoot{}; });

const state::NotifierProvider<AudioDeviceService> audioDeviceServiceProvider("audioDeviceServiceProvider");

// ---- the engine hold and the boot

namespace {
std::shared_ptr<void> heldConnection;
std::shared_ptr<OneShot> holdStarting;
bool holdTried = false;
std::vector<std::uintptr_t> holdStartObjects;  // UI thread
}  // namespace

bool AudioEngineHold::inFlight() {
    return holdStarting != nullptr;
}

bool AudioEngineHold::held() {
    return heldConnection != nullptr;
}

bool AudioEngineHold::tried() {
    return holdTried;
}

std::vector<std::uintptr_t> AudioEngineHold::startObjects() {
    return holdStartObjects;
}

void AudioEngineHold::resetForTests() {
    heldConnection.reset();
    holdStarting.reset();
    holdTried = false;
    holdStartObjects.clear();
}

QCoro::Task<> AudioEngineHold::start() {
    if (heldConnection) co_return;
    if (holdStarting) {
        auto waiter = holdStarting->waiter();
        co_await *waiter;
        co_return;
    }
    auto starting = std::make_shared<OneShot>();
    holdStarting = starting;
    try {
        // At start-up the framework's first start waits for the first painted frame.
        auto allowed = mediaFrameworkStartAllowed();
        co_await std::move(allowed);
        if (!createPeerConnection) throw std::runtime_error("no peer connection factory");
        // The first element of the process starts the media framework: it scans its plugins (a helper
        // process it waits for) and loads the WebRTC element's libraries, a third of a second and more. A
        // worker makes it; the UI thread goes on meanwhile.
        // The loader's list before and after tells the objects the start loaded; the mark of the objects
        // loaded before the media framework's start is taken here, before anything of it loads.
        struct Made {
            std::shared_ptr<void> element;
            std::vector<std::uintptr_t> objects;
        };
        auto making = state::runInWorker([factory = createPeerConnection] {
            platform::objectsBeforeMediaStart();
            const std::vector<std::uintptr_t> before = platform::loadedObjectBases();
            Made made{factory(), {}};
            const std::vector<std::uintptr_t> after = platform::loadedObjectBases();
            std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                                std::back_inserter(made.objects));
            return made;
        });
        Made made = co_await std::move(making);
        if (!made.element) throw std::runtime_error("the peer connection factory gave nothing");
        heldConnection = std::move(made.element);
        holdStartObjects = std::move(made.objects);
        devLog().info(QStringLiteral("voice.engineHold.started"));
    } catch (...) {
        devLog().warning(QStringLiteral("voice.engineHold.failed: ") +
                         state::errorText(std::current_exception()));
    }
    if (holdStarting == starting) holdStarting.reset();
    holdTried = true;
    starting->fire();
}

QCoro::Task<AudioStackBoot> AudioStack::boot(std::shared_ptr<const AudioDeviceDeps> deps) {
    QElapsedTimer elapsed;
    elapsed.start();
    if (!deps && mediaFrameworkStartHeld()) {
        // The first screen does not wait for the media framework: the device service lists the devices
        // itself once the framework may start.
        devLog().info(QStringLiteral("audio.stack.boot.deferred"));
        co_return AudioStackBoot{};
    }
    if (AudioEngineHold::inFlight()) {
        auto hold = AudioEngineHold::start();
        co_await std::move(hold);
    }
    if (!deps) deps = AudioDeviceDeps::real();
    try {
        auto query = deps->queryDefaults();
        const std::optional<AudioDefaultDevices> defaults = co_await std::move(query);
        auto listing = deps->enumerate();
        std::vector<MediaDeviceInfo> devices = co_await std::move(listing);
        int inputs = 0, outputs = 0, cameras = 0;
        std::optional<QString> firstInput;
        for (const auto& d : devices) {
            if (d.kind == QLatin1String("audioinput")) {
                if (inputs++ == 0) firstInput = d.label;
            } else if (d.kind == QLatin1String("audiooutput")) {
                ++outputs;
            } else if (d.kind == QLatin1String("videoinput")) {
                ++cameras;
            }
        }
        devLog().info(QStringLiteral("audio.stack.ready ms=%1 inputs=%2 outputs=%3 cameras=%4 defaultIn=%5 "
                                     "defaultOut=%6 engineIndex0=%7")
                          .arg(elapsed.elapsed())
                          .arg(inputs)
                          .arg(outputs)
                          .arg(cameras)
                          .arg(quotedOr(defaults ? defaults->captureName : std::nullopt, QStringLiteral("-")),
                               quotedOr(defaults ? defaults->renderName : std::nullopt, QStringLiteral("-")),
                               quotedOr(firstInput, QStringLiteral("-"))));
        co_return AudioStackBoot{.devices = std::move(devices), .defaults = defaults, .ok = true};
    } catch (...) {
        devLog().warning(QStringLiteral("audio.stack.boot.failed ms=%1: %2")
                             .arg(elapsed.elapsed())
                             .arg(state::errorText(std::current_exception())));
    }
    co_return AudioStackBoot{};
}

// ---- the service

AudioDeviceService::AudioDeviceService() = default;

AudioDeviceService::~AudioDeviceService() {
    if (shared_) shared_->disposed = true;
    for (auto& cancel : subscriptions_) cancel();
}

std::optional<QString> AudioDeviceService::resolve(const std::optional<QString>& chosen,
                                                   const std::optional<QString>& systemDefault,
                                                   const std::vector<MediaDeviceInfo>& devices) {
    if (chosen && !chosen->isEmpty() && findDevice(devices, chosen)) return chosen;
    if (systemDefault && !systemDefault->isEmpty() && findDevice(devices, systemDefault))
        return systemDefault;
    return std::nullopt;
}

AudioDevicesState AudioDeviceService::rosterFrom(const std::vector<MediaDeviceInfo>& devices,
                                                 const std::optional<AudioDefaultDevices>& defaults,
                                                 const AudioDevicesState* previous) const {
    AudioDevicesState out;
    for (const auto& d : devices) {
        if (d.kind == QLatin1String("audioinput"))
            out.inputs.push_back(d);
        else if (d.kind == QLatin1String("audiooutput"))
            out.outputs.push_back(d);
        else if (d.kind == QLatin1String("videoinput"))
            out.cameras.push_back(d);
    }
    out.enumerated = true;
    out.defaults = defaults ? *defaults : previous ? previous->defaults : AudioDefaultDevices{};
    if (previous) {
        out.effectiveInputId = previous->effectiveInputId;
        out.effectiveOutputId = previous->effectiveOutputId;
        out.offer = previous->offer;
    }
    return out;
}

AudioDevicesState AudioDeviceService::build() {
    deps_ = ref().watch(audioDeviceDepsProvider);
    if (shared_) shared_->disposed = true;
    shared_ = std::make_shared<Shared>();
    appliedOutputKey_.reset();
    primed_ = false;
    for (auto& cancel : subscriptions_) cancel();
    subscriptions_.clear();
    eventCounts_.clear();
    forgetNewcomers();
    const auto shared = shared_;
    if (deps_->deviceChanges)
        subscriptions_.push_back(deps_->deviceChanges([this, shared] {
            if (!shared->disposed) scheduleRefresh(QStringLiteral("plugin"));
        }));
    if (deps_->defaultChanges)
        subscriptions_.push_back(deps_->defaultChanges([this, shared](const QString& kind) {
            if (shared->disposed) return;
            static const QStringList known = {QStringLiteral("defaultChanged"),
                                              QStringLiteral("stateChanged"), QStringLiteral("added"),
                                              QStringLiteral("removed")};
            scheduleRefresh(known.contains(kind) ? kind : QStringLiteral("platform"));
        }));
    ref().onDispose([this, shared] {
        shared->disposed = true;
        debounceTimer_.reset();
        forgetNewcomers();
        for (auto& cancel : subscriptions_) cancel();
        subscriptions_.clear();
    });
    ref().listen(
        preferences::settingsControllerProvider,
        [this, shared](const preferences::SettingsState* previous, const preferences::SettingsState& next) {
            if (shared->disposed) return;
            if (!previous || previous->inputDeviceId != next.inputDeviceId ||
                previous->outputDeviceId != next.outputDeviceId ||
                previous->askNewDevices != next.askNewDevices || previous->hydrated != next.hydrated)
                resolveAndApply();
        });
    const AudioStackBoot boot = ref().read(audioStackBootProvider);
    AudioDevicesState first =
        boot.ok ? rosterFrom(boot.devices, boot.defaults, nullptr) : AudioDevicesState{};
    const bool bootOk = boot.ok;
    state::scheduleMicrotask([this, shared, bootOk] {
        if (shared->disposed) return;
        primed_ = true;
        if (bootOk) {
            logDefaults(state().defaults);
            resolveAndApply();
            shared->ready.fire();
        } else {
            state::spawnFor(aliveToken())(refresh(), QStringLiteral("audio.devices.refresh"));
        }
    });
    return first;
}

QCoro::Task<> AudioDeviceService::ready() {
    auto waiter = shared_->ready.waiter();
    co_await *waiter;
}

void AudioDeviceService::forgetNewcomers() {
    newcomers_.clear();
    offered_.clear();
    declined_.clear();
    accepted_.clear();
}

void AudioDeviceService::scheduleRefresh(const QString& key) {
    ++eventCounts_[key];
    const auto shared = shared_;
    debounceTimer_ = ref().read(state::clockProvider)->createTimer([this, shared] {
        if (shared->disposed) return;
        const state::Owner owner(aliveToken());
        state::spawnFor(owner)(refresh(), QStringLiteral("audio.devices.refresh"));
    });
    debounceTimer_->start(deps_->debounce);
}

QCoro::Task<> AudioDeviceService::refresh() {
    const auto shared = shared_;
    if (shared->refreshing) {
        auto waiter = shared->refreshing->waiter();
        auto waiting = state::owned(aliveToken(), *waiter);
        co_await waiting;
        co_return;
    }
    shared->refreshing.emplace();
    auto run = runRefresh(shared);
    // The callers that wait for this refresh are let go even when the service went meanwhile.
    std::exception_ptr gone;
    try {
        co_await std::move(run);
    } catch (const state::OwnerGone&) {
        gone = std::current_exception();
    }
    if (shared->refreshing) {
        OneShot finished = std::move(*shared->refreshing);
        shared->refreshing.reset();
        finished.fire();
    }
    if (gone) std::rethrow_exception(gone);
}

QCoro::Task<> AudioDeviceService::runRefresh(std::shared_ptr<Shared> shared) {
    const auto deps = deps_;
    try {
        auto listing = state::owned(aliveToken(), deps->enumerate());
        std::vector<MediaDeviceInfo> devices = co_await listing;
        if (shared->disposed) {
            shared->ready.fire();
            co_return;
        }
        retryAttempt_ = 0;
        std::optional<AudioDefaultDevices> defaults;
        try {
            auto query = state::owned(aliveToken(), deps->queryDefaults());
            defaults = co_await query;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            if (!shared->disposed)
                devLog().warning(QStringLiteral("audio.devices.defaults.failed: ") +
                                 state::errorText(std::current_exception()));
        }
        if (shared->disposed) {
            shared->ready.fire();
            co_return;
        }
        const AudioDevicesState previous = state();
        setState(rosterFrom(devices, defaults, &previous));
        const AudioDevicesState& now = state();
        QString line = QStringLiteral("audio.devices.roster in=%1 out=%2 cam=%3")
                           .arg(now.inputs.size())
                           .arg(now.outputs.size())
                           .arg(now.cameras.size());
        if (!eventCounts_.empty()) {
            QStringList parts;
            for (const auto& [key, count] : eventCounts_)
                parts << key + QLatin1Char(':') + QString::number(count);
            line += QStringLiteral(" events=") + parts.join(QLatin1Char(','));
            eventCounts_.clear();
        }
        devLog().info(line);
        QStringList raw;
        for (const auto& d : devices) raw << d.kind + QLatin1Char(':') + d.id;
        devLog().fine(QStringLiteral("audio.devices.raw ") + raw.join(QLatin1Char(' ')));
        if (now.inputs.empty() && now.outputs.empty())
            devLog().warning(
                QStringLiteral("[settings] no audio devices at all \u2014 is the audio service running?"));
        std::vector<MediaDeviceInfo> arrivedIn, arrivedOut;
        if (previous.enumerated) {
            arrivedIn = addedTo(now.inputs, previous.inputs);
            arrivedOut = addedTo(now.outputs, previous.outputs);
            const auto goneIn = addedTo(previous.inputs, now.inputs);
            const auto goneOut = addedTo(previous.outputs, now.outputs);
            if (!arrivedIn.empty() || !arrivedOut.empty() || !goneIn.empty() || !goneOut.empty())
                devLog().info(QStringLiteral("audio.devices.changed arrived in=%1 out=%2 gone in=%3 out=%4")
                                  .arg(deviceNames(arrivedIn), deviceNames(arrivedOut), deviceNames(goneIn),
                                       deviceNames(goneOut)));
        }
        if (!previous.enumerated || !(previous.defaults == now.defaults)) logDefaults(now.defaults);
        auto* clock = ref().read(state::clockProvider);
        for (const auto* list : {&arrivedIn, &arrivedOut})
            for (const auto& d : *list) {
                accepted_.erase(d.id);
                const QString id = d.id;
                auto timer = clock->createTimer([this, shared, id] {
                    if (!shared->disposed) newcomers_.erase(id);
                });
                timer->start(std::chrono::seconds(30));
                newcomers_[id] = std::move(timer);
            }
        resolveAndApply();
        logStayed(QStringLiteral("in"), arrivedIn);
        logStayed(QStringLiteral("out"), arrivedOut);
    } catch (const state::OwnerGone&) {
        // Whoever waits for the first roster is let go too.
        shared->ready.fire();
        throw;
    } catch (...) {
        devLog().warning(QStringLiteral("[settings] enumerate devices failed: ") +
                         state::errorText(std::current_exception()));
        if (retryAttempt_ < 3 && !shared->disposed && retryAttempt_ < int(deps->retryDelays.size())) {
            const auto delay = deps->retryDelays[std::size_t(retryAttempt_)];
            ++retryAttempt_;
            devLog().info(QStringLiteral("audio.devices.enumerate.retry in=%1s attempt=%2")
                              .arg(delay.count() / 1000)
                              .arg(retryAttempt_));
            retryTimer_ = ref().read(state::clockProvider)->createTimer([this, shared] {
                if (shared->disposed) return;
                const state::Owner owner(aliveToken());
                state::spawnFor(owner)(refresh(), QStringLiteral("audio.devices.refresh"));
            });
            retryTimer_->start(delay);
        }
    }
    shared->ready.fire();
}

void AudioDeviceService::resolveAndApply() {
    if (!primed_ || !shared_ || shared_->disposed) return;
    const auto& settings = ref().read(preferences::settingsControllerProvider);
    auto& settingsController = ref().read(preferences::settingsControllerProvider.notifier());
    AudioDevicesState s = state();
    if (s.enumerated) {
        struct Flow {
            bool output;
            const std::optional<preferences::DeviceSwitchMemo>& memo;
            const std::vector<MediaDeviceInfo>& list;
        };
        for (const Flow& flow : {Flow{true, settings.outputSwitchMemo, s.outputs},
                                 Flow{false, settings.inputSwitchMemo, s.inputs}}) {
            if (!flow.memo || flow.list.empty() || findDevice(flow.list, flow.memo->to)) continue;
            devLog().info(QStringLiteral("audio.devices.switchBack flow=%1 to=%2")
                              .arg(flow.output ? QStringLiteral("out") : QStringLiteral("in"),
                                   flow.memo->before ? QStringLiteral("pick") : QStringLiteral("default")));
            settingsController.switchBackDevice(flow.output);
            resolveAndApply();
            return;
        }
    }
    const auto input = resolve(settings.inputDeviceId, s.defaults.captureId, s.inputs);
    const auto output = resolve(settings.outputDeviceId, s.defaults.renderId, s.outputs);
    if (input != s.effectiveInputId || output != s.effectiveOutputId) {
        s.effectiveInputId = input;
        s.effectiveOutputId = output;
        setState(s);
        const auto by = [](const std::optional<QString>& resolved, const std::optional<QString>& chosen) {
            if (!resolved) return QStringLiteral("engine");
            return resolved == chosen ? QStringLiteral("pick") : QStringLiteral("default");
        };
        const auto label = [](const MediaDeviceInfo* d) {
            return d ? quoted(d->label) : QStringLiteral("engine default");
        };
        devLog().info(QStringLiteral("audio.devices.effective in=%1 out=%2 by=in:%3,out:%4")
                          .arg(label(state().effectiveInput()), label(state().effectiveOutput()),
                               by(input, settings.inputDeviceId), by(output, settings.outputDeviceId)));
    }
    updateOffer(settings);
    applyOutput();
}

void AudioDeviceService::updateOffer(const preferences::SettingsState& settings) {
    const AudioDevicesState& s = state();
    for (auto it = offered_.begin(); it != offered_.end();) {
        if (!findDevice(s.outputs, *it) && !findDevice(s.inputs, *it))
            it = offered_.erase(it);
        else
            ++it;
    }
    const auto ask = [&](const std::optional<QString>& communications, const std::optional<QString>& console,
                         const std::vector<MediaDeviceInfo>& list,
                         const std::optional<QString>& effective) -> std::optional<QString> {
        if (!settings.askNewDevices) return std::nullopt;
        if (effective && newcomers_.contains(*effective)) return std::nullopt;
        for (const auto* candidate : {&communications, &console}) {
            if (!*candidate) continue;
            const QString& id = **candidate;
            if (!findDevice(list, id) || id == effective || declined_.contains(id) || accepted_.contains(id))
                continue;
            if (newcomers_.contains(id)) offered_.insert(id);
            if (offered_.contains(id)) return id;
        }
        return std::nullopt;
    };
    const auto outputId =
        ask(s.defaults.renderId, s.defaults.consoleRenderId, s.outputs, s.effectiveOutputId);
    const auto inputId = ask(s.defaults.captureId, s.defaults.consoleCaptureId, s.inputs, s.effectiveInputId);
    const MediaDeviceInfo* record =
        outputId ? findDevice(s.outputs, outputId) : findDevice(s.inputs, inputId);
    std::optional<NewDeviceOffer> offer;
    if (record) offer = NewDeviceOffer{.device = record->label, .outputId = outputId, .inputId = inputId};
    if (offer == s.offer) return;
    if (!offer)
        devLog().info(QStringLiteral("audio.devices.offer gone"));
    else
        devLog().info(QStringLiteral("audio.devices.offer %1 out=%2 in=%3")
                          .arg(quoted(offer->device), offer->outputId ? "true" : "false",
                               offer->inputId ? "true" : "false"));
    AudioDevicesState next = s;
    next.offer = offer;
    setState(std::move(next));
}

void AudioDeviceService::acceptOffer() {
    const auto offer = state().offer;
    if (!offer) return;
    std::set<QString> scope;
    if (offer->outputId) scope.insert(*offer->outputId);
    if (offer->inputId) scope.insert(*offer->inputId);
    for (const auto& [id, timer] : newcomers_) scope.insert(id);
    for (const auto& id : scope) {
        accepted_.insert(id);
        offered_.erase(id);
    }
    devLog().info(QStringLiteral("audio.devices.offer accepted ") + quoted(offer->device));
    ref()
        .read(preferences::settingsControllerProvider.notifier())
        .switchToDevice(offer->inputId, offer->outputId);
}

void AudioDeviceService::declineOffer() {
    const auto offer = state().offer;
    if (!offer) return;
    std::set<QString> scope;
    if (offer->outputId) scope.insert(*offer->outputId);
    if (offer->inputId) scope.insert(*offer->inputId);
    for (const auto& [id, timer] : newcomers_) scope.insert(id);
    for (const auto& id : scope) {
        declined_.insert(id);
        offered_.erase(id);
    }
    devLog().info(QStringLiteral("audio.devices.offer declined ") + quoted(offer->device));
    AudioDevicesState next = state();
    next.offer.reset();
    setState(std::move(next));
}

void AudioDeviceService::applyOutput() {
    const MediaDeviceInfo* output = state().effectiveOutput();
    if (!output) {
        appliedOutputKey_.reset();
        return;
    }
    const QString key = output->id + QLatin1Char('|') + output->groupId.value_or(QString());
    if (key == appliedOutputKey_) return;
    appliedOutputKey_ = key;
    if (!deps_->selectOutput) return;
    const auto shared = shared_;
    state::spawnFor(aliveToken())(
        [](AudioDeviceService* self, state::AliveToken alive, std::shared_ptr<Shared> shared,
           std::shared_ptr<const AudioDeviceDeps> deps, MediaDeviceInfo device) -> QCoro::Task<> {
            try {
                auto select = state::owned(alive, deps->selectOutput(device));
                co_await select;
                if (!shared->disposed)
                    devLog().info(QStringLiteral("audio.devices.output applied=") + quoted(device.label));
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
                if (shared->disposed) co_return;
                self->appliedOutputKey_.reset();
                devLog().warning(QStringLiteral("audio.devices.output.failed: ") +
                                 state::errorText(std::current_exception()));
            }
        }(this, aliveToken(), shared, deps_, *output),
        QStringLiteral("audio.devices.output"));
}

void AudioDeviceService::logDefaults(const AudioDefaultDevices& d) const {
    if (d == AudioDefaultDevices{}) return;
    QStringList split;
    if (d.captureId && d.consoleCaptureId && *d.captureId != *d.consoleCaptureId)
        split << QStringLiteral("in");
    if (d.renderId && d.consoleRenderId && *d.renderId != *d.consoleRenderId) split << QStringLiteral("out");
    devLog().info(
        QStringLiteral("audio.devices.defaults communications in=%1 out=%2 system in=%3 out=%4 roles=%5")
            .arg(quotedOr(d.captureName, QStringLiteral("-")), quotedOr(d.renderName, QStringLiteral("-")),
                 quotedOr(d.consoleCaptureName, QStringLiteral("-")),
                 quotedOr(d.consoleRenderName, QStringLiteral("-")),
                 split.isEmpty() ? QStringLiteral("same") : QStringLiteral("split:") + split.join(',')));
}

void AudioDeviceService::logStayed(const QString& flow, const std::vector<MediaDeviceInfo>& arrived) const {
    if (arrived.empty() || !shared_ || shared_->disposed) return;
    const bool in = flow == QLatin1String("in");
    const MediaDeviceInfo* effective = in ? state().effectiveInput() : state().effectiveOutput();
    for (const auto& d : arrived)
        if (effective && d.id == effective->id) return;
    const auto& settings = ref().read(preferences::settingsControllerProvider);
    const auto& choice = in ? settings.inputDeviceId : settings.outputDeviceId;
    const auto& console = in ? state().defaults.consoleCaptureId : state().defaults.consoleRenderId;
    QString why = QStringLiteral("system");
    if (effective && choice && effective->id == *choice) {
        why = QStringLiteral("pick");
    } else {
        for (const auto& d : arrived)
            if (console && d.id == *console) why = QStringLiteral("communications");
    }
    devLog().info(QStringLiteral("audio.devices.arrived.stayed flow=%1 arrived=%2 on=%3 why=%4")
                      .arg(flow, deviceNames(arrived),
                           effective ? quoted(effective->label) : QStringLiteral("engine default"), why));
}

}  // namespace talemo::voice
