#pragma once

// The address of a media object (an avatar, an attachment) on the account's REST endpoint, for the chat
// areas' pictures: empty for no id, and in a graph without a REST client (the pictures then show letters).

#include <QString>
#include <optional>

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::chat_areas {

QString mediaObjectUrlOf(state::ProviderContainer& container, const std::optional<QString>& id);

}  // namespace talemo::chat_areas
