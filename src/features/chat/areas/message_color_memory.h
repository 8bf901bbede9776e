#pragma once

// The message colour a user picked in the composer of a conversation, remembered per user and
// conversation (at most 200 choices, the newest kept) and stored as JSON text in the preferences, so the
// composer keeps using it after a restart until another colour is picked or the colour is cleared.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

#include "core/json/json_fwd.h"
#include "core/state/notifier.h"

namespace talemo::chat {

struct RememberedColor {
    QString userId;          // "a"
    QString conversationId;  // "c"
    QString colorKey;        // "k"
    bool operator==(const RememberedColor&) const = default;
    Json toJson() const;
    // An object whose "a", "c" and "k" are all non-empty texts; none otherwise.
    static std::optional<RememberedColor> fromJson(const Json& json);
};

struct MessageColorMemoryState {
    std::vector<RememberedColor> entries = {};  // oldest first, at most one per user and conversation
    bool hydrated = false;                      // the stored choices have been read
    std::optional<QString> colorFor(const QString& userId, const QString& conversationId) const;
    bool operator==(const MessageColorMemoryState&) const = default;
};

inline constexpr std::size_t kMessageColorMemoryLimit = 200;

class MessageColorMemory : public state::Notifier<MessageColorMemoryState> {
public:
    MessageColorMemoryState build() override;
    void remember(const QString& userId, const QString& conversationId, const QString& colorKey);
    void forget(const QString& userId, const QString& conversationId);

private:
    static QString keyOf(const QString& userId, const QString& conversationId);
    QCoro::Task<> hydrate();
    void persist();

    // Keys changed before the stored choices were read: those changes win over the stored ones.
    QSet<QString> touched_;
};

// Kept for the container's lifetime.
extern const state::NotifierProvider<MessageColorMemory> messageColorMemoryProvider;

}  // namespace talemo::chat
