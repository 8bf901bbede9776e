#pragma once

// The conversations being deleted (chats, notes-to-self chats and safes): their pushed removals and
// settings are the delete's own and are not applied again. Shared by the direct chats and the safes, each
// marking its own deletes and checking both.

#include <QSet>
#include <QString>

#include "core/state/notifier.h"

namespace talemo::safes {

struct DeletingConversationsState {
    bool operator==(const DeletingConversationsState&) const = default;
};

class DeletingConversations : public state::Notifier<DeletingConversationsState> {
public:
    DeletingConversationsState build() override { return {}; }

    void beginDelete(const QString& conversationId) { deleting_.insert(conversationId); }
    void endDelete(const QString& conversationId) { deleting_.remove(conversationId); }
    bool deleting(const QString& conversationId) const { return deleting_.contains(conversationId); }

private:
    QSet<QString> deleting_;
};

extern const state::NotifierProvider<DeletingConversations> deletingConversationsProvider;

}  // namespace talemo::safes
