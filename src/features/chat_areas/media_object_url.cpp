#include "features/chat_areas/media_object_url.h"

#include "core/net/rest/rest_client.h"
#include "core/state/provider_container.h"
#include "features/accounts/accounts_providers.h"

namespace talemo::chat_areas {

QString mediaObjectUrlOf(state::ProviderContainer& container, const std::optional<QString>& id) {
    if (!id || id->isEmpty()) return {};
    try {
        if (const auto rest = container.read(accounts::sharedRestClientProvider))
            return rest->mediaObjectUrl(*id).value_or(QString());
    } catch (const std::exception&) {
        // no REST client in this graph
    }
    return {};
}

}  // namespace talemo::chat_areas
