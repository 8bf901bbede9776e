#pragma once

// Read states and mutes written the short way for screen tests: a conversation's counts (with its server
// for channel conversations), and muted sources without end.

#include <QString>
#include <initializer_list>
#include <optional>

#include "features/conversations/data/read_state.h"
#include "features/conversations/mutes/mutes_controller.h"

namespace talemo::test {

// Sets the counts of a conversation; a conversation with no counts loses its entry.
inline void putRead(conversations::ReadStateState& s, const QString& conversationId, int unread,
                    int mentions = 0, std::optional<QString> serverId = std::nullopt) {
    const auto old = s.byConversation.find(conversationId);
    if (!serverId && old != s.byConversation.end() && old->second.serverId) serverId = *old->second.serverId;
    if (unread == 0 && mentions == 0 && !serverId) {
        s.byConversation.erase(conversationId);
        return;
    }
    s.byConversation.insert_or_assign(
        conversationId, contracts::ReadStatePayload{
                            .conversationId = conversationId,
                            .lastReadId = std::nullopt,
                            .unreadCount = unread,
                            .mentionCount = mentions,
                            .serverId = serverId,
                            .channelId = serverId ? std::optional<QString>(conversationId) : std::nullopt,
                            .voice = false});
}

struct ReadRow {
    const char* conversationId;
    int unread = 0;
    int mentions = 0;
    const char* serverId = nullptr;
};

inline conversations::ReadStateState readStates(std::initializer_list<ReadRow> rows) {
    conversations::ReadStateState s;
    for (const ReadRow& r : rows) {
        putRead(s, QString::fromUtf8(r.conversationId), r.unread, r.mentions,
                r.serverId ? std::optional<QString>(QString::fromUtf8(r.serverId)) : std::nullopt);
    }
    return s;
}

inline contracts::MutePayload muteOf(contracts::MuteSourceType type, const QString& sourceId,
                                     std::optional<QString> until = std::nullopt) {
    return contracts::MutePayload{.sourceType = type,
                                  .sourceId = sourceId,
                                  .mutedUntil = std::move(until),
                                  .createdAt = QStringLiteral("2026-12-01T10:00:00.000Z")};
}

// Mutes without end of the given servers.
inline conversations::MutesState mutedServers(std::initializer_list<const char*> ids) {
    conversations::MutesState s;
    for (const char* id : ids)
        s.mutes.push_back(muteOf(contracts::MuteSourceType::server, QString::fromUtf8(id)));
    return s;
}

}  // namespace talemo::test
