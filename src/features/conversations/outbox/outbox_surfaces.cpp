#include "features/conversations/outbox/outbox_surfaces.h"

#include "features/conversations/outbox/outbox_controller.h"

namespace talemo::conversations {

std::optional<QString> OutboxSurfaces::pendingAt(const QString& conversationId) const {
    const auto it = byConversation.find(conversationId);
    if (it == byConversation.end()) return std::nullopt;
    return it->second.createdAt;
}

const OutboxSurface* OutboxSurfaces::of(const QString& conversationId) const {
    const auto it = byConversation.find(conversationId);
    return it == byConversation.end() ? nullptr : &it->second;
}

std::optional<OutboxSurface> outboxSurfaceOf(const std::vector<OutboxItem>& items) {
    std::optional<OutboxSurface> surface;
    bool failed = false;
    for (const OutboxItem& item : items) {
        if (item.phase == OutboxPhase::acked || item.cancelled) continue;
        failed = failed || item.phase == OutboxPhase::failed;
        if (surface && item.seq <= surface->seq) continue;
        surface = OutboxSurface{.clientId = item.clientId,
                                .seq = item.seq,
                                .createdAt = isoMsText(item.shownAt),
                                .afterId = item.afterId,
                                .sending = item.phase != OutboxPhase::failed,
                                .authorId = item.author.id,
                                .content = item.content,
                                .attachments = item.attachments,
                                .sticker = item.sticker.has_value()};
        for (const OutboxFile& file : item.files) surface->attachments.push_back(file.localAttachment());
        if (item.voice) surface->attachments.push_back(item.voice->localAttachment());
        if (item.gif) surface->attachments.push_back(item.gif->preview);
    }
    if (surface) surface->failed = failed;
    return surface;
}

DmSendState dmSendState(const std::optional<QString>& lastMessageId,
                        const std::optional<QString>& lastAuthorId, const OutboxSurface* surface,
                        const std::optional<QString>& userId) {
    if (!surface) return DmSendState::none;
    if (surface->failed) return DmSendState::failed;
    if (!surface->sending) return DmSendState::none;
    if (!lastMessageId) return DmSendState::sending;
    if (userId && lastAuthorId == userId) return DmSendState::sending;
    // Ids compare as numbers: someone wrote after the message the pending one was placed behind.
    return compareMessageIds(*lastMessageId, surface->afterId.value_or(QStringLiteral("0"))) > 0
               ? DmSendState::none
               : DmSendState::sending;
}

const state::Provider<OutboxSurfaces> outboxSurfacesProvider("outboxSurfacesProvider", [](state::Ref& ref) {
    const OutboxState& state = ref.watch(outboxControllerProvider);
    OutboxSurfaces surfaces;
    for (const auto& [conversationId, items] : state.items)
        if (auto surface = outboxSurfaceOf(*items)) surfaces.byConversation.emplace(conversationId, *surface);
    return surfaces;
});

}  // namespace talemo::conversations
