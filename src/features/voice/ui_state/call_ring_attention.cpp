#include "features/voice/ui_state/call_ring_attention.h"

#include <QVariant>
#include <memory>

#include "core/contracts/notification.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/notification_ops.h"
#include "core/platform/channel_client.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/ref.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/notifications/native_notifier.h"
#include "features/view/view_controller.h"

namespace talemo::voice {

namespace {

const QString kRingTag = QStringLiteral("call-ring");

}  // namespace

void CallRingAttention::onRingChange(const std::optional<IncomingCall>& previous,
                                     const std::optional<IncomingCall>& next, const QString& body) {
    if (next && (!previous || previous->conversationId != next->conversationId)) {
        const bool focused = actions_.windowFocused && actions_.windowFocused();
        const bool allowed = !actions_.callsAllowed || actions_.callsAllowed();
        const QString how = focused   ? QStringLiteral("in the window")
                            : allowed ? QStringLiteral("toast and flash")
                                      : QStringLiteral("off (prefs)");
        logging::AppLogger::root().info(QStringLiteral("callRing.attention conversation=") +
                                        next->conversationId + QStringLiteral(" → ") + how);
        if (focused || !allowed) return;
        shown_ = true;
        if (actions_.showToast)
            actions_.showToast(kRingTag, next->displayName.value_or(next->userId), body,
                               next->conversationId);
        if (actions_.flash) actions_.flash(true);
        return;
    }
    if (!next && shown_) {
        shown_ = false;
        if (actions_.dismissToast) actions_.dismissToast(kRingTag);
        if (actions_.flash) actions_.flash(false);
    }
}

const state::Provider<bool> callRingAttentionReactorProvider(
    "callRingAttentionReactorProvider", [](state::Ref& ref) {
        state::ProviderContainer* container = &ref.container();
        const state::AliveToken alive = ref.aliveToken();
        // The "calls" notification switch of the signed-in user: on until the server says otherwise.
        auto callsOn = std::make_shared<bool>(true);
        std::shared_ptr<std::function<void()>> prefsWatch;
        try {
            auto port = ref.read(net::gatewayPortProvider);
            if (port) {
                prefsWatch = std::make_shared<std::function<void()>>(
                    port->on(QStringLiteral("notifications:prefs:updated"), [callsOn](const Json& payload) {
                        *callsOn = contracts::NotificationPrefsPayload::fromJson(payload).calls;
                    }));
                auto reading = ref.read(net::notificationOpsProvider).getNotificationPrefs();
                state::spawnFor(alive)(
                    [](QCoro::Task<contracts::NotificationPrefsPayload> reading,
                       std::shared_ptr<bool> callsOn, state::AliveToken alive) -> QCoro::Task<> {
                        try {
                            const auto prefs = co_await std::move(reading);
                            if (alive) *callsOn = prefs.calls;
                        } catch (...) {
                            if (alive)
                                logging::AppLogger::root().fine(QStringLiteral("callRing.prefs.failed: ") +
                                                                state::errorText(std::current_exception()));
                        }
                    }(std::move(reading), callsOn, alive),
                    QStringLiteral("callRing.prefs"));
            }
        } catch (const std::exception&) {
            // A container without a gateway (tests, the sign-in screen) keeps the default.
        }
        CallRingAttentionActions actions{
            .windowFocused = [container] { return container->read(platform::windowFocusProvider); },
            .callsAllowed = [callsOn] { return *callsOn; },
            .showToast =
                [container, alive](const QString& tag, const QString& title, const QString& body,
                                   const QString& conversationId) {
                    std::optional<QString> group;
                    if (const auto& user = container->read(accounts::authControllerProvider).user)
                        group = user->id;
                    container->read(notifications::nativeNotifierServiceProvider)
                        ->show(title, body, tag, group, [container, alive, conversationId] {
                            if (alive)
                                container->read(view::viewControllerProvider.notifier())
                                    .selectDm(conversationId);
                        });
                },
            .dismissToast =
                [container, alive](const QString& tag) {
                    if (alive) container->read(notifications::nativeNotifierServiceProvider)->dismiss(tag);
                },
            .flash =
                [alive](bool on) {
                    // The host flashes the window's taskbar entry (QApplication::alert) until the window is
                    // activated.
                    const state::Owner owner(alive);
                    state::spawnFor(owner)(
                        [](bool on) -> QCoro::Task<> {
                            auto call = platform::invokeChannel(
                                QStringLiteral("talemo/window_attention"), QStringLiteral("flash"),
                                QVariant(on), QStringLiteral("callRing.flash.unavailable: "));
                            co_await std::move(call);
                        }(on),
                        QStringLiteral("callRing.flash"));
                },
        };
        if (prefsWatch)
            ref.onDispose([prefsWatch] {
                if (*prefsWatch) (*prefsWatch)();
            });
        auto attention = std::make_shared<CallRingAttention>(std::move(actions));
        ref.listen(voiceControllerProvider, [attention, container](const VoiceUiState* before,
                                                                   const VoiceUiState& now) {
            const std::optional<IncomingCall> previous = before ? before->incomingCall : std::nullopt;
            if (previous == now.incomingCall) return;
            const auto& tr = container->read(i18n::translatorProvider);
            const QString body = now.incomingCall && now.incomingCall->video ? tr.t("call.incoming.video")
                                                                             : tr.t("call.incoming.voice");
            attention->onRingChange(previous, now.incomingCall, body);
        });
        return true;
    });

}  // namespace talemo::voice
