#pragma once

// The media address of a server's icon for `ui::ServerIcon`.

#include <QString>
#include <optional>

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::servers {

// The REST client's media address of the icon; empty without an icon, or in a graph without a REST client
// (the letter tile is shown then).
QString serverIconUrl(state::ProviderContainer& container, const std::optional<QString>& iconId);

}  // namespace talemo::servers
