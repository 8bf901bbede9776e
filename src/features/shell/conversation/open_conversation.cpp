#include "features/shell/conversation/open_conversation.h"

#include "core/state/ref.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "features/view/voice_chat_on_screen.h"

namespace talemo::shell {
namespace {

// The parts of the view that decide the open conversation.
struct OpenTarget {
    view::AppView view = view::AppView::homeFriends;
    std::optional<QString> id = std::nullopt;  // the direct chat in homeDm, the channel in server
    bool operator==(const OpenTarget&) const = default;
};

struct ChannelFacts {
    std::optional<QString> conversationId = std::nullopt;
    bool voice = false;
    bool operator==(const ChannelFacts&) const = default;
};

}  // namespace

const state::Provider<std::optional<OpenConversation>> openConversationProvider(
    "openConversationProvider", [](state::Ref& ref) -> std::optional<OpenConversation> {
        const OpenTarget target = ref.select(view::viewControllerProvider, [](const view::ViewState& s) {
            if (s.view == view::AppView::homeDm) return OpenTarget{.view = s.view, .id = s.dmId};
            if (s.view == view::AppView::server) return OpenTarget{.view = s.view, .id = s.channelId};
            return OpenTarget{.view = s.view};
        });
        if (!target.id) return std::nullopt;
        if (target.view == view::AppView::homeDm) return OpenConversation{.dm = true, .id = *target.id};
        if (target.view != view::AppView::server) return std::nullopt;
        const QString channelId = *target.id;
        const std::optional<ChannelFacts> channel = ref.select(
            servers::serverChannelsProvider,
            [channelId](const servers::ServerChannelsState& s) -> std::optional<ChannelFacts> {
                for (const contracts::ChannelPayload& c : s.channels) {
                    if (c.id == channelId) {
                        return ChannelFacts{.conversationId = c.conversationId, .voice = c.type == "voice"};
                    }
                }
                return std::nullopt;
            });
        if (!channel) return std::nullopt;
        if (channel->voice) {
            const bool onScreen =
                ref.select(view::voiceChatOnScreenProvider,
                           [channelId](const QSet<QString>& ids) { return ids.contains(channelId); });
            if (!onScreen) return std::nullopt;
        }
        if (!channel->conversationId) return std::nullopt;
        return OpenConversation{.dm = false, .id = *channel->conversationId};
    });

}  // namespace talemo::shell
