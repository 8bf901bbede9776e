#pragma once

#include <QString>
#include <optional>

#include "core/state/provider.h"

namespace talemo::shell {

// The conversation whose messages the list and the composer show.
struct OpenConversation {
    bool dm = false;  // a direct chat (else a channel's conversation)
    QString id;

    bool operator==(const OpenConversation&) const = default;
};

// The direct chat open in the direct-chat home; or the conversation of the open channel of a server, a voice
// channel's only while its chat panel is on screen; none otherwise.
extern const state::Provider<std::optional<OpenConversation>> openConversationProvider;

}  // namespace talemo::shell
