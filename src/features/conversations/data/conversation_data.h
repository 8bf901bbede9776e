#pragma once

// The least of the conversation data that the direct-chat list uses: forgetting a conversation (its cached
// messages, and for a gone one its outbox lane and draft too), the unread counts of the read state, and the
// newest queued message of each conversation. The conversation data itself extends these.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/json/list.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/conversations/data/read_state.h"  // IWYU pragma: export
#include "features/conversations/outbox/outbox_surfaces.h"

namespace talemo::conversations {

class ConversationData {
public:
    virtual ~ConversationData() = default;
    // Drops what the client keeps of a conversation; `gone` also drops its outbox lane and composer draft.
    virtual void forgetConversation(const QString& conversationId, bool gone);
    // The messages controller of the container: told of every forgotten conversation while it lives.
    void setMessagesForget(std::function<void(const QString&, bool)> forget) {
        messagesForget_ = std::move(forget);
    }

private:
    std::function<void(const QString&, bool)> messagesForget_;
};

extern const state::Provider<std::shared_ptr<ConversationData>> conversationDataProvider;

}  // namespace talemo::conversations
