#include "features/chat/voice_notes/latest_voice_note.h"

#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/message_bucket.h"
#include "features/conversations/outbox/outbox_controller.h"
#include "features/conversations/outbox/outbox_records.h"
#include "features/view/view_controller.h"

namespace talemo::chat {

std::optional<QString> latestVoiceNoteId(
    const view::ViewState& view, const conversations::MessagesState& messages,
    const conversations::MessageBucket& dm, const conversations::MessageBucket& channel,
    const std::function<std::shared_ptr<const std::vector<conversations::OutboxItem>>(const QString&)>&
        outboxOf) {
    const bool inDm = view.view == view::AppView::homeDm && view.dmId;
    const conversations::MessageBucket& list = inDm ? dm : channel;
    std::optional<QString> conversation = inDm ? messages.dmConversationId : messages.channelConversationId;
    if (inDm && !conversation) conversation = view.dmId;
    std::optional<QString> latest;
    const auto& order = list.order();
    for (std::size_t i = order.size(); i-- > 0;) {
        const conversations::UiMessage* m = list.find(order.at(i));
        if (!m) continue;
        bool voice = false;
        for (const auto& a : m->attachments) voice = voice || a.voice;
        if (voice) {
            latest = m->id;
            break;
        }
        if (!conversation) conversation = m->conversationId;
    }
    if (!conversation || !outboxOf) return latest;
    if (const auto items = outboxOf(*conversation)) {
        for (const conversations::OutboxItem& item : *items) {
            if (item.voice && !item.voice->round) latest = conversations::localMessageId(item.clientId);
        }
    }
    return latest;
}

const state::Provider<std::optional<QString>> latestVoiceNoteIdProvider(
    "latestVoiceNoteIdProvider", [](state::Ref& ref) -> std::optional<QString> {
        const view::ViewState view = ref.watch(view::viewControllerProvider);
        const conversations::MessagesState messages = ref.watch(conversations::messagesControllerProvider);
        const conversations::OutboxState lanes = ref.watch(conversations::outboxControllerProvider);
        auto& controller = ref.read(conversations::messagesControllerProvider.notifier());
        return latestVoiceNoteId(view, messages, controller.dmBucket(), controller.channelBucket(),
                                 [&lanes](const QString& id) { return lanes.itemsOf(id); });
    });

}  // namespace talemo::chat
