#include "features/servers/servers_controller.h"

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/ops/server_ops.h"
#include "core/net/rest/error_text.h"
#include "core/state/ref.h"
#include "features/view/view_controller.h"

namespace talemo::servers {
namespace {

bool isTextChannel(const json::List<contracts::ChannelPayload>& channels, const std::optional<QString>& id) {
    if (!id) return false;
    for (const contracts::ChannelPayload& channel : channels) {
        if (channel.id == *id) return channel.type == QStringLiteral("text");
    }
    return false;
}

std::optional<QString> firstTextChannel(const json::List<contracts::ChannelPayload>& channels) {
    for (const contracts::ChannelPayload& channel : channels) {
        if (channel.type == QStringLiteral("text")) return channel.id;
    }
    return std::nullopt;
}

}  // namespace

const state::NotifierProvider<ServersController> serversControllerProvider("serversControllerProvider");

QCoro::Task<> ServersController::loadServerAndSelect(QString serverId,
                                                     std::optional<QString> preferredChannelId) {
    const state::AliveToken alive = aliveToken();
    if (!ref().read(net::gatewayConnectionProvider).connected) {
        ref().read(view::viewControllerProvider.notifier()).selectServer(serverId);
        co_return;
    }
    const net::ServerOps ops = ref().read(net::serverOpsProvider);
    std::optional<contracts::ServerDetailPayload> detail;
    std::exception_ptr failure;
    try {
        QCoro::Task<contracts::ServerDetailPayload> call = ops.getServer(serverId);
        detail.emplace(co_await std::move(call));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    view::ViewController& view = ref().read(view::viewControllerProvider.notifier());
    if (failure) {
        logging::AppLogger::root().warning(QStringLiteral("servers loadServerAndSelect.error: ") +
                                           net::errorText(failure));
        view.selectServer(serverId);
        co_return;
    }
    ServersState next = state();
    next.channels = detail->channels;
    setState(std::move(next));
    ops.joinServer(serverId);
    std::optional<QString> channel;
    if (isTextChannel(detail->channels, preferredChannelId)) {
        channel = preferredChannelId;
    } else if (const auto last = view.lastTextChannelOf(serverId); isTextChannel(detail->channels, last)) {
        channel = last;
    } else {
        channel = firstTextChannel(detail->channels);
    }
    view.selectServer(serverId, channel);
}

}  // namespace talemo::servers
