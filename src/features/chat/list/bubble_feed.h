#pragma once

// What kind of conversation a message list shows (handed from the chat area to its list), and what one
// message row knows about its place in the feed.

#include <QString>
#include <optional>

#include "features/chat/list/render_rows.h"

namespace talemo::chat {

struct BubbleFeed {
    bool vault = false;      // a safe: no quick reactions, every message counts as the user's own
    bool voiceChat = false;  // the text chat beside a voice channel (a narrow panel)
    bool selfChat = false;   // a direct chat whose peer is the signed-in user
    std::optional<QString> peerLastReadId;  // the direct-chat peer's read cursor (read ticks)
    bool openAtUnread = false;
    bool channel = false;  // multi-author feed: author names and avatars are shown

    bool operator==(const BubbleFeed&) const = default;

    static BubbleFeed serverChannel() { return {false, false, false, std::nullopt, true, true}; }
    static BubbleFeed directChat(bool self, std::optional<QString> peerLastRead) {
        return {false, false, self, std::move(peerLastRead), true, false};
    }
    static BubbleFeed safe() { return {true, false, false, std::nullopt, false, false}; }
    static BubbleFeed voiceChannelChat() { return {false, true, false, std::nullopt, true, true}; }
};

struct MessageBubbleSpec {
    bool channel = false;
    bool voiceChat = false;
    bool headsRun = true;
    bool endsRun = true;
    std::optional<BubbleGroup> group;
    bool afterSeparator = false;
    bool continues = false;
    bool ownFeed = false;  // selfChat or vault
    bool vault = false;
    std::optional<QString> peerLastReadId;
    bool highlighted = false;

    bool operator==(const MessageBubbleSpec&) const = default;

    static MessageBubbleSpec of(const MessageRow& row, const BubbleFeed& feed, bool highlighted) {
        return {feed.channel, feed.voiceChat,      row.headsRun,  row.endsRun,
                row.group,    row.afterSeparator,  row.continues, feed.selfChat || feed.vault,
                feed.vault,   feed.peerLastReadId, highlighted};
    }
};

}  // namespace talemo::chat
