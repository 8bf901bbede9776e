#include "features/chat_areas/media_object_url.h"

#include "core/net/net_providers.h"
#include "core/net/rest/rest_port.h"
#include "core/state/provider_container.h"

namespace talemo::chat_areas {

QString mediaObjectUrlOf(state::ProviderContainer& container, const std::optional<QString>& id) {
    if (!id || id->isEmpty()) return {};
    try {
        if (const auto rest = container.read(net::restPortProvider))
            return rest->mediaObjectUrl(*id).value_or(QString());
    } catch (const std::exception&) {
        // no REST client in this graph
    }
    return {};
}

}  // namespace talemo::chat_areas
