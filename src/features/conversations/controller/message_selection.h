#pragma once

// Multi-selection of messages in one conversation (forwarding, copying, deleting several at once). One per
// container; it ends when the user navigates elsewhere and shrinks when a selected message is deleted.

#include <QString>
#include <optional>
#include <vector>

#include "core/net/gateway/gateway_port.h"
#include "core/state/notifier.h"

namespace talemo::conversations {

inline constexpr int kMaxSelectedMessages = 100;

struct MessageSelection {
    std::optional<QString> conversationId = std::nullopt;  // none: selection mode is off
    std::vector<QString> ids = {};                         // in the order they were selected

    bool operator==(const MessageSelection&) const = default;
    int count() const { return static_cast<int>(ids.size()); }
    bool contains(const QString& id) const;
    bool activeIn(const std::optional<QString>& conversation) const {
        return conversation && conversationId == conversation;
    }
    MessageSelection copyWith(std::vector<QString> next) const { return {conversationId, std::move(next)}; }
    // "MessageSelection(" conversation (or "—") ", " count ")".
    QString toString() const;
};

class MessageSelectionController : public state::Notifier<MessageSelection> {
public:
    MessageSelection build() override;
    void start(const QString& conversationId, const QString& messageId);
    // True when the selection changed.
    bool toggle(const QString& messageId);
    void clear();
    void drop(const std::vector<QString>& messageIds);

private:
    net::GatewaySubscription deleted_;
};

extern const state::NotifierProvider<MessageSelectionController> messageSelectionProvider;

}  // namespace talemo::conversations
