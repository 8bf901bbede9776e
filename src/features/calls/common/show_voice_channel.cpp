#include "features/calls/common/show_voice_channel.h"

#include "core/logging/app_logger.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"

namespace talemo::calls {

QCoro::Task<> showVoiceChannel(state::ProviderContainer* graph, state::AliveToken alive, QString serverId,
                               QString channelId, QString failureKey) {
    if (!alive.alive()) co_return;
    const auto& now = graph->read(view::viewControllerProvider);
    if (now.view != view::AppView::server || now.serverId != serverId) {
        try {
            auto load = state::owned(alive, graph->read(servers::serversControllerProvider.notifier())
                                                .loadServerAndSelect(serverId, std::nullopt, false));
            co_await load;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            logging::AppLogger::root().warning(failureKey + state::errorText(std::current_exception()));
            co_return;
        }
    }
    graph->read(view::viewControllerProvider.notifier()).selectChannel(channelId);
}

}  // namespace talemo::calls
