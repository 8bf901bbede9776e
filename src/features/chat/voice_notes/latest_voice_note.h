#pragma once

// The latest voice note of the open conversation: the bubble that shows it carries the extra keys
// "voice-note-latest", "voice-note-play-latest" and "voice-note-unheard-latest".

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/state/provider.h"

namespace talemo::view {
struct ViewState;
}
namespace talemo::conversations {
class MessageBucket;
struct MessagesState;
}  // namespace talemo::conversations

namespace talemo::conversations {
struct OutboxItem;
}

namespace talemo::chat {

// The id of the last message of the open list with a voice attachment, replaced by the local id of every
// voice note of that conversation's outbox lane (they are newer). The conversation is the view's own, so the
// first voice note of a chat without stored messages is found as soon as it is in the outbox.
std::optional<QString> latestVoiceNoteId(
    const view::ViewState& view, const conversations::MessagesState& messages,
    const conversations::MessageBucket& dm, const conversations::MessageBucket& channel,
    const std::function<std::shared_ptr<const std::vector<conversations::OutboxItem>>(const QString&)>&
        outboxOf);

extern const state::Provider<std::optional<QString>> latestVoiceNoteIdProvider;

}  // namespace talemo::chat
