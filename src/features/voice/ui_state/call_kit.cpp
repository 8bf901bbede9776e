#include "features/voice/ui_state/call_kit.h"

#include "core/logging/app_logger.h"
#include "core/net/rest/rest_client.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/ref.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::voice {

const state::Provider<std::shared_ptr<CallBridge>> callBridgeProvider("callBridgeProvider", [](state::Ref&) {
    return std::shared_ptr<CallBridge>();
});
const state::NotifierProvider<CallKitController> callKitControllerProvider("callKitControllerProvider");
const state::Provider<std::shared_ptr<SystemRing>> systemRingProvider("systemRingProvider", [](state::Ref&) {
    return std::make_shared<SystemRing>();
});
const state::NotifierProvider<CallLockScreen> callLockScreenProvider("callLockScreenProvider");

CallKitController::CallKitController() = default;
CallKitController::~CallKitController() = default;

std::map<QString, CallKitEvent> CallKitController::build() {
    const std::shared_ptr<SystemRing> ring = ref().read(systemRingProvider);
    ring->attach(this);
    bridge_ = ref().watch(callBridgeProvider);
    ref().onDispose([this, ring] {
        fallbacks_.clear();
        ring->detach(this);
    });
    return {};
}

void CallKitController::ringTakenInApp() {
    // Only a phone's system call screen would be told; this desktop program has none.
}

bool SystemRing::deferRing(const QString& conversationId, bool callKit, std::function<void()> fallback) {
    return controller_ && controller_->deferRing(conversationId, callKit, std::move(fallback));
}

std::optional<CallRingRequest> SystemRing::ringRequestOf(const IncomingCall& call) const {
    if (!controller_) return std::nullopt;
    return controller_->ringRequestOf(call);
}

void SystemRing::ringStopped(const QString& conversationId, const QString& reason) {
    if (controller_) controller_->ringStopped(conversationId, reason);
}

void SystemRing::callEnded(const QString& conversationId) {
    if (controller_) controller_->callEnded(conversationId);
}

void SystemRing::ringTakenInApp() {
    if (controller_) controller_->ringTakenInApp();
}

bool CallKitController::deferRing(const QString& conversationId, bool callKit,
                                  std::function<void()> fallback) {
    if (!bridge_) return false;
    if (state().contains(conversationId)) return true;
    if (!callKit || !ready_) return false;
    auto timer = ref().read(state::clockProvider)->createTimer([this, conversationId, fallback] {
        fallbacks_.erase(conversationId);
        if (state().contains(conversationId)) return;
        logging::AppLogger::root().info(QStringLiteral("callkit.ring.fallback ") + conversationId);
        if (fallback) fallback();
    });
    timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(fallbackDelay));
    fallbacks_[conversationId] = std::move(timer);
    return true;
}

void CallKitController::ringStopped(const QString& conversationId, const QString& reason) {
    fallbacks_.erase(conversationId);
    if (held_.contains(conversationId) || !state().contains(conversationId)) return;
    forget(conversationId);
    if (bridge_) bridge_->endCall(conversationId, endReason(reason));
}

void CallKitController::callEnded(const QString& conversationId) {
    fallbacks_.erase(conversationId);
    if (!state().contains(conversationId) || held_.contains(conversationId)) return;
    forget(conversationId);
    if (bridge_) bridge_->endCall(conversationId, QStringLiteral("remoteEnded"));
}

void CallKitController::forget(const QString& conversationId) {
    held_.erase(conversationId);
    if (!state().contains(conversationId)) return;
    auto next = state();
    next.erase(conversationId);
    setState(std::move(next));
}

QString CallKitController::endReason(const QString& reason) {
    if (reason == QLatin1String("accepted")) return QStringLiteral("answeredElsewhere");
    if (reason == QLatin1String("declined")) return QStringLiteral("declinedElsewhere");
    if (reason == QLatin1String("timeout")) return QStringLiteral("unanswered");
    return QStringLiteral("remoteEnded");
}

std::optional<QString> CallKitController::avatarUrlOf(const std::optional<QString>& avatarId) const {
    try {
        if (const auto rest = ref().read(accounts::sharedRestClientProvider))
            return rest->mediaObjectUrl(avatarId);
    } catch (const std::exception&) {
        // A container without a REST client (tests): no address.
    }
    return std::nullopt;
}

std::optional<CallRingRequest> CallKitController::ringRequestOf(const IncomingCall& call) const {
    if (!call.ringId) return std::nullopt;
    return CallRingRequest{.ringId = *call.ringId,
                           .conversationId = call.conversationId,
                           .callerId = call.userId,
                           .callerName = call.displayName.value_or(call.userId),
                           .video = call.video,
                           .avatarId = call.avatarId,
                           .avatarUrl = avatarUrlOf(call.avatarId),
                           .selfUserId = ref().read(accounts::selfUserIdProvider)};
}

std::optional<CallLockScreenStatus> CallLockScreen::build() {
    // Only a call bridge reports the lock screen's status.
    (void)ref().watch(callBridgeProvider);
    return std::nullopt;
}

QCoro::Task<> CallLockScreen::openSettings() {
    const std::shared_ptr<CallBridge> bridge = ref().read(callBridgeProvider);
    if (!bridge) co_return;
    auto opening = bridge->openLockScreenSettings();
    co_await std::move(opening);
}

}  // namespace talemo::voice
