#include "features/notifications/notification_prefs_controller.h"

#include <algorithm>
#include <coroutine>
#include <exception>
#include <nlohmann/json.hpp>

#include "core/contracts/bootstrap.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/ops/notification_ops.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/bootstrap/bootstrap_load.h"

namespace talemo::notifications {

using contracts::NotificationPrefKind;
using contracts::NotificationPrefsPayload;

// One change's place in the chain: done once its change has finished; the next change waits for it.
struct NotificationPrefsController::Turn {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;

    void finish() {
        done = true;
        auto resume = std::move(waiters);
        for (auto h : resume) h.resume();
    }
};

namespace {

struct AwaitTurn {
    std::shared_ptr<NotificationPrefsController::Turn> turn;
    bool await_ready() const noexcept { return !turn || turn->done; }
    void await_suspend(std::coroutine_handle<> h) { turn->waiters.push_back(h); }
    void await_resume() const noexcept {}
    // Waited for through state::owned, which asks for an awaitable's own operator co_await.
    AwaitTurn operator co_await() const& { return *this; }
};

const logging::Logger& log() {
    return logging::AppLogger::root();
}

}  // namespace

NotificationPrefsController::NotificationPrefsController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("notificationPrefs"))) {}

NotificationPrefsController::~NotificationPrefsController() = default;

NotificationPrefsState NotificationPrefsController::build() {
    gateway_->attach(ref());
    gateway_->on("notifications:prefs:updated", [this](const Json& payload) {
        if (!payload.is_object()) return;
        confirmed(NotificationPrefsPayload::fromJson(payload));
    });
    bootstrap::loadOnBootstrap(
        ref(), *gateway_, aliveToken(), [this] { return load(); },
        [this](const contracts::ReadySnapshot& snapshot) {
            if (snapshot.notificationPrefs)
                confirmed(*snapshot.notificationPrefs);
            else
                runBootstrap();
        });
    return {};
}

void NotificationPrefsController::runBootstrap() {
    bootstrap::runLoad(*gateway_, aliveToken(), [this] { return load(); });
}

QCoro::Task<bool> NotificationPrefsController::load() {
    try {
        const auto ops = ref().read(net::notificationOpsProvider);
        auto pending = state::owned(aliveToken(), ops.getNotificationPrefs());
        auto prefs = co_await pending;
        confirmed(std::move(prefs));
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().warning(QStringLiteral("notificationPrefs load.error: ") +
                      state::errorText(std::current_exception()));
        loadFailed_ = true;
        publish();
        co_return false;
    }
}

void NotificationPrefsController::confirmed(NotificationPrefsPayload prefs) {
    confirmed_ = std::move(prefs);
    loaded_ = true;
    loadFailed_ = false;
    publish();
}

void NotificationPrefsController::publish() {
    if (!mounted()) return;
    NotificationPrefsPayload shown = confirmed_;
    for (const auto& [kind, on] : overrides_) shown = shown.withKind(kind, on);
    setState({.prefs = std::move(shown), .loaded = loaded_, .loadFailed = loadFailed_});
}

QCoro::Task<> NotificationPrefsController::setKind(NotificationPrefKind kind, bool on) {
    const auto same = [kind](const auto& entry) { return entry.first == kind; };
    if (auto it = std::find_if(overrides_.begin(), overrides_.end(), same); it != overrides_.end())
        it->second = on;
    else
        overrides_.emplace_back(kind, on);
    ++inFlight_[kind];
    publish();

    auto previous = chainEnd_;
    auto mine = std::make_shared<Turn>();
    chainEnd_ = mine;
    // The chain moves on whatever happens to this change.
    struct Finish {
        std::shared_ptr<Turn> turn;
        ~Finish() { turn->finish(); }
    } finish{mine};

    AwaitTurn turn{previous};
    auto wait = state::owned(aliveToken(), turn);
    co_await wait;

    std::exception_ptr failure;
    try {
        const auto ops = ref().read(net::notificationOpsProvider);
        auto setting = state::owned(aliveToken(), ops.setNotificationPref(kind, on));
        auto answer = co_await setting;
        confirmed_ = std::move(answer);
        loaded_ = true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
        log().warning(QStringLiteral("notificationPrefs set.error: ") + state::errorText(failure));
    }
    const auto count = inFlight_.find(kind);
    if (count == inFlight_.end() || count->second <= 1) {
        if (count != inFlight_.end()) inFlight_.erase(count);
        std::erase_if(overrides_, same);
    } else {
        --count->second;
    }
    publish();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> NotificationPrefsController::reload() {
    gateway_->cancelBootstrap();
    loadFailed_ = false;
    publish();
    auto step = load();
    co_await std::move(step);
}

const state::NotifierProvider<NotificationPrefsController> notificationPrefsControllerProvider(
    "notificationPrefsControllerProvider");

}  // namespace talemo::notifications
