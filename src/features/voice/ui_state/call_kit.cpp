#include "features/voice/ui_state/call_kit.h"

#include "core/logging/app_logger.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/ref.h"
#include "features/auth/auth_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::voice {

const state::Provider<std::shared_ptr<CallBridge>> callBridgeProvider("callBridgeProvider", [](state::Ref&) {
    return std::shared_ptr<CallBridge>();
});
const state::NotifierProvider<CallKitController> callKitControllerProvider("callKitControllerProvider");
const state::NotifierProvider<CallLockScreen> callLockScreenProvider("callLockScreenProvider");
const state::NotifierProvider<DmCallUi> dmCallUiProvider("dmCallUiProvider");

CallKitController::CallKitController() = default;
CallKitController::~CallKitController() = default;

std::map<QString, CallKitEvent> CallKitController::build() {
    bridge_ = ref().watch(callBridgeProvider);
    ref().onDispose([this] { fallbacks_.clear(); });
    return {};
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

std::optional<CallRingRequest> CallKitController::ringRequestOf(const IncomingCall& call) const {
    if (!call.ringId) return std::nullopt;
    return CallRingRequest{.ringId = *call.ringId,
                           .conversationId = call.conversationId,
                           .callerId = call.userId,
                           .callerName = call.displayName.value_or(call.userId),
                           .video = call.video,
                           .avatarId = call.avatarId,
                           .selfUserId = ref().read(auth::selfUserIdProvider)};
}

std::optional<CallLockScreenStatus> CallLockScreen::build() {
    // Only a call bridge reports the lock screen's status.
    (void)ref().watch(callBridgeProvider);
    return std::nullopt;
}

DmCallUiState DmCallUi::build() {
    // Every new call surface (and leaving one) starts expanded.
    ref().listen(state::select(voiceControllerProvider,
                               [](const VoiceUiState& s) -> std::optional<QString> {
                                   if (!s.active) return std::nullopt;
                                   return s.active->id;
                               }),
                 [this](const std::optional<QString>*, const std::optional<QString>&) { setState({}); });
    return {};
}

DmCallUiState DmCallUi::toggleCollapsed() {
    setState({.collapsed = !state().collapsed});
    return state();
}

DmCallUiState DmCallUi::setCollapsed(bool collapsed) {
    setState({.collapsed = collapsed});
    return state();
}

}  // namespace talemo::voice
