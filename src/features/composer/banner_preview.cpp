#include "features/composer/banner_preview.h"

#include "core/state/provider_container.h"
#include "features/chat/list/mention_maps.h"
#include "features/conversations/data/ui_message.h"
#include "features/servers/server_display_names.h"
#include "features/servers/servers_controller.h"
#include "shared/markdown/message_tokens.h"

namespace talemo::composer {

QString bannerPreview(state::ProviderContainer& graph, const conversations::UiMessage& message,
                      const QString& unknownChannel) {
    const servers::DetailPtr detail = graph.read(servers::activeServerDetailProvider);
    const servers::DisplayNames names = graph.read(servers::serverDisplayNamesProvider);
    const chat::MentionMaps maps = chat::mentionMapsFor(detail);
    const servers::ChannelMap channels = servers::channelMapFor(detail);
    const auto userName = [names](const QString& id) { return names.value(id); };
    const auto roleName = [roles = maps.roles](const QString& id) -> std::optional<QString> {
        if (!roles) return std::nullopt;
        if (const auto* role = roles->find(id)) return role->name;
        return std::nullopt;
    };
    const auto channelName = [channels](const QString& id) -> std::optional<QString> {
        if (const auto* channel = channels.find(id)) return channel->name;
        return std::nullopt;
    };
    return markdown::resolvePreviewText(message.content, roleName, unknownChannel, userName, channelName)
        .trimmed();
}

}  // namespace talemo::composer
