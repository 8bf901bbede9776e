#include "features/view/view_state.h"

#include <QHash>
#include <functional>

namespace talemo::view {
namespace {

void mix(std::size_t& h, std::size_t value) {
    h ^= value + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}

std::size_t hashOf(const std::optional<QString>& text) {
    return text ? qHash(*text) : 0x51ed27;
}

}  // namespace

std::size_t ViewState::hash() const {
    std::size_t h = static_cast<std::size_t>(view);
    mix(h, rightOverlayOpen);
    // The map is ordered, so equal maps hash alike.
    for (const auto& [server, channel] : lastTextChannelByServer) {
        mix(h, qHash(server));
        mix(h, qHash(channel));
    }
    mix(h, membersAutoHidden);
    mix(h, voiceRightSlot ? static_cast<std::size_t>(*voiceRightSlot) + 1 : 0);
    mix(h, diagnosticsOpen);
    if (logsReturn) {
        mix(h, static_cast<std::size_t>(logsReturn->view) + 1);
        mix(h, hashOf(logsReturn->serverId));
        mix(h, hashOf(logsReturn->channelId));
        mix(h, hashOf(logsReturn->dmId));
    } else {
        mix(h, 0);
    }
    mix(h, hashOf(serverId));
    mix(h, hashOf(channelId));
    mix(h, hashOf(dmId));
    return h;
}

std::optional<QString> ViewState::lastTextChannelOf(const QString& server) const {
    const auto found = lastTextChannelByServer.find(server);
    if (found == lastTextChannelByServer.end()) return std::nullopt;
    return found->second;
}

const char* appViewName(AppView view) {
    switch (view) {
        case AppView::homeFriends:
            return "homeFriends";
        case AppView::homeDm:
            return "homeDm";
        case AppView::server:
            return "server";
        case AppView::aiChat:
            return "aiChat";
        case AppView::logsView:
            return "logsView";
    }
    return "homeFriends";
}

}  // namespace talemo::view
