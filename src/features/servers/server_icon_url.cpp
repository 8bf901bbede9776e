#include "features/servers/server_icon_url.h"

#include "core/net/rest/rest_client.h"
#include "core/state/provider_container.h"
#include "features/accounts/accounts_providers.h"

namespace talemo::servers {

QString serverIconUrl(state::ProviderContainer& container, const std::optional<QString>& iconId) {
    if (!iconId || iconId->isEmpty()) return {};
    try {
        const auto rest = container.read(accounts::sharedRestClientProvider);
        if (rest) return rest->mediaObjectUrl(iconId).value_or(QString());
    } catch (const std::exception&) {
        // a graph without a REST client (tests): the letter tile
    }
    return {};
}

}  // namespace talemo::servers
