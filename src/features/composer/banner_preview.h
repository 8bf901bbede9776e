#pragma once

// The one-line text of a message in the composer's edit and reply banners: plain text with user and role
// mentions named from the open server, channel mentions by name (the unknown-channel text for one that
// cannot be named), trimmed.

#include <QString>

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::conversations {
class UiMessage;
}  // namespace talemo::conversations

namespace talemo::composer {

QString bannerPreview(state::ProviderContainer& graph, const conversations::UiMessage& message,
                      const QString& unknownChannel);

}  // namespace talemo::composer
