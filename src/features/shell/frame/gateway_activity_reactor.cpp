#include "features/shell/frame/gateway_activity_reactor.h"

#include "core/net/gateway/gateway_client.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/provider_container.h"
#include "core/state/ref.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::shell {

namespace {

class ClientTarget : public GatewayActivityTarget {
public:
    explicit ClientTarget(std::weak_ptr<net::GatewayClient> client) : client_(std::move(client)) {}
    void setActive(bool active) override {
        if (auto c = client_.lock()) c->setActive(active);
    }
    void nudge(const QString& reason) override {
        if (auto c = client_.lock()) c->nudge(reason);
    }

private:
    std::weak_ptr<net::GatewayClient> client_;
};

}  // namespace

const state::Provider<std::shared_ptr<GatewayActivityTarget>> gatewayActivityTargetProvider(
    "gatewayActivityTargetProvider", [](state::Ref& ref) -> std::shared_ptr<GatewayActivityTarget> {
        return std::make_shared<ClientTarget>(ref.watch(net::gatewayClientProvider));
    });

const state::Provider<std::monostate> gatewayActivityReactorProvider(
    "gatewayActivityReactorProvider", [](state::Ref& ref) {
        const std::shared_ptr<GatewayActivityTarget> target = ref.watch(gatewayActivityTargetProvider);
        state::ProviderContainer* container = &ref.container();
        const state::AliveToken alive = ref.aliveToken();
        // Active while the window is visible or a voice session runs.
        auto sync = [container, alive, target] {
            if (!alive) return;
            const bool visible = container->read(platform::windowVisibilityProvider);
            const bool inVoice = container->read(voice::voiceControllerProvider).active.has_value();
            target->setActive(visible || inVoice);
        };
        sync();
        ref.listen(platform::windowVisibilityProvider, [sync, target](const bool* before, const bool& now) {
            sync();
            if (before && !*before && now) target->nudge(QStringLiteral("visible"));
        });
        ref.listen(platform::windowFocusProvider, [target](const bool* before, const bool& now) {
            if (before && !*before && now) target->nudge(QStringLiteral("focus"));
        });
        auto inVoice =
            std::make_shared<bool>(container->read(voice::voiceControllerProvider).active.has_value());
        ref.listen(voice::voiceControllerProvider,
                   [sync, inVoice](const voice::VoiceUiState*, const voice::VoiceUiState& now) {
                       if (*inVoice == now.active.has_value()) return;
                       *inVoice = now.active.has_value();
                       sync();
                   });
        return std::monostate{};
    });

}  // namespace talemo::shell
