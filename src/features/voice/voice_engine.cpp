#include "features/voice/voice_engine.h"

#include "core/net/net_providers.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "features/voice/gateway/voice_gateway_adapter.h"
#include "features/voice/mic/mic_gate.h"
#include "features/voice/presence/voice_presence_store.h"
#include "features/voice/session/voice_session.h"

namespace talemo::voice {

const state::NotifierProvider<VoiceEngine> voiceEngineProvider("voiceEngineProvider");
const state::Provider<MicLevelSubscribe> micLevelSourceProvider("micLevelSourceProvider", [](state::Ref&) {
    return MicGate::hostLevels();
});

namespace {

std::optional<QString> shownServer(const view::ViewState& v) {
    if (v.view != view::AppView::server) return std::nullopt;
    return v.serverId;
}

}  // namespace

VoiceEngine::VoiceEngine() = default;

VoiceEngine::~VoiceEngine() {
    teardown();
}

void VoiceEngine::teardown() {
    if (unsubscribe_) std::exchange(unsubscribe_, nullptr)();
    session_.reset();
    micGate_.reset();
    if (gateway_) gateway_->dispose();
    gateway_.reset();
    presence_.reset();
    connection_.clear();
    // The media room goes last; the transport lives until its disposal has finished.
    if (auto transport = std::move(transport_)) {
        state::spawn(
            [](std::shared_ptr<VoiceTransport> keep) -> QCoro::Task<> {
                auto step = keep->dispose();
                co_await std::move(step);
            }(std::move(transport)),
            QStringLiteral("voice.transport.dispose"));
    }
}

VoicePresenceView VoiceEngine::build() {
    teardown();
    state::Clock* clock = ref().read(state::clockProvider);
    auto port = ref().read(net::gatewayPortProvider);
    state::ProviderContainer* graph = &ref().container();
    const auto alive = aliveToken();
    auto selfUserId = [graph, alive]() -> std::optional<QString> {
        if (!alive) return std::nullopt;
        return graph->read(accounts::selfUserIdProvider);
    };
    auto wallNow = [clock] { return clock->wallNowMs(); };
    ListenerSet<bool>* connection = &connection_;
    gateway_ = std::make_unique<VoiceGatewayAdapter>(
        port, selfUserId, wallNow,
        [connection](std::function<void(bool)> l) { return connection->add(std::move(l)); });
    transport_ = makeVoiceTransport();
    micGate_ = std::make_unique<MicGate>(*clock, ref().read(micLevelSourceProvider));
    presence_ = std::make_unique<VoicePresenceStore>(wallNow);
    session_ = std::make_unique<VoiceSession>(*gateway_, *presence_, *clock, selfUserId, transport_);
    unsubscribe_ = presence_->subscribe(
        [this](const VoicePresenceState&) { setState(VoicePresenceView{presence_->statePtr()}); });
    ref().onDispose([this] { teardown(); });

    ref().listen(net::gatewayConnectionProvider, [connection](const net::GatewayConnectionState* previous,
                                                              const net::GatewayConnectionState& next) {
        if (previous && previous->connected == next.connected) return;
        connection->notify(next.connected);
    });
    // Every server of a new servers list (a different list object), once.
    auto lastList = std::make_shared<const void*>(nullptr);
    ref().listen(servers::serversControllerProvider,
                 [this, lastList](const servers::ServersState*, const servers::ServersState& next) {
                     const void* items = &next.servers.items();
                     if (items == *lastList || !session_) return;
                     *lastList = items;
                     std::vector<QString> ids;
                     for (const auto& s : next.servers) ids.push_back(s.id);
                     session_->syncServerSnapshots(std::move(ids));
                 });
    ref().listen(view::viewControllerProvider,
                 [this](const view::ViewState* previous, const view::ViewState& next) {
                     const auto server = shownServer(next);
                     if (!server || !session_) return;
                     if (previous && shownServer(*previous) == server) return;
                     session_->syncServerSnapshot(*server);
                 });
    const auto& servers = ref().read(servers::serversControllerProvider).servers;
    *lastList = &servers.items();
    std::vector<QString> ids;
    for (const auto& s : servers) ids.push_back(s.id);
    session_->syncServerSnapshots(std::move(ids));
    if (const auto server = shownServer(ref().read(view::viewControllerProvider))) {
        bool listed = false;
        for (const auto& s : servers) listed = listed || s.id == *server;
        if (!listed) session_->syncServerSnapshot(*server);
    }
    return VoicePresenceView{presence_->statePtr()};
}

}  // namespace talemo::voice
