#pragma once

// Where the signed-in user has read up to in each conversation: the read cursor, the unread messages after
// it and the mentions among them, and the "new messages" divider of a conversation being opened. Filled from
// the ready snapshot (or "read:list"), counted up by "conversation:activity", moved by the user's reads and
// by the reads of the user's other devices ("read:updated").

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/notification.gen.h"
#include "core/json/json_fwd.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::net {
class GatewayFeature;
}  // namespace talemo::net

namespace talemo::state {
class ClockTimer;
}  // namespace talemo::state

namespace talemo::conversations {

// The divider of a conversation: shown after `afterMessageId` (none: everything is new).
struct ReadStateDivider {
    std::optional<QString> afterMessageId;
    bool show = false;
    bool operator==(const ReadStateDivider&) const = default;
};

struct ReadStateState {
    // A server snapshot has been applied at least once.
    bool synced = false;
    // Conversations with a read acknowledgement in flight.
    QSet<QString> acking = {};
    // Conversations whose divider the user has scrolled past.
    QSet<QString> dividerSeen = {};
    // The read entry of each conversation; kept only while it has unread messages, mentions or a cursor.
    std::map<QString, contracts::ReadStatePayload> byConversation = {};
    // The cursor the divider is drawn after, taken when the conversation was opened (none: no cursor).
    std::map<QString, std::optional<QString>> dividerAnchors = {};
    // The unread count taken with the anchor.
    std::map<QString, int> dividerCounts = {};

    const contracts::ReadStatePayload* entry(const QString& conversationId) const;
    int unreadCount(const QString& conversationId) const;
    bool hasUnread(const QString& conversationId) const { return unreadCount(conversationId) > 0; }
    int mentionCount(const QString& conversationId) const;
    ReadStateDivider divider(const QString& conversationId) const;
    bool operator==(const ReadStateState&) const = default;
};

// A new message of a conversation, as "conversation:activity" tells it.
struct IncomingMessage {
    QString messageId;
    std::optional<QString> serverId = std::nullopt;
    std::optional<QString> channelId = std::nullopt;
    bool mention = false;
    bool voice = false;
};

// The id that acknowledges whatever is newest in a conversation (the largest signed 64-bit number).
inline constexpr const char* newestReadCursor = "9223372036854775807";

// Compares two decimal message ids as integers of any size; none when either is not a decimal number.
std::optional<int> decimalIdOrder(const QString& a, const QString& b);

class ReadStateController : public state::Notifier<ReadStateState> {
public:
    ReadStateController();
    ~ReadStateController() override;

    ReadStateState build() override;

    // Moves the cursor to `messageId` at once and acknowledges it ("read:ack"). While an acknowledgement of
    // the conversation is in flight the newest id asked for waits and is sent after it. Never throws.
    QCoro::Task<> ack(QString conversationId, QString messageId);
    // Reads the conversation up to its newest message: the counts drop to zero at once and come back when
    // the server refuses. While an acknowledgement of the conversation is in flight, the newest-message read
    // waits behind it and is sent when it finishes. Never throws.
    QCoro::Task<> ackNewest(QString conversationId);
    // Makes the entry fresh enough to anchor the divider, and sets or clears the divider.
    QCoro::Task<> openConversation(QString conversationId);
    // Opens the conversation again only when it has unread messages.
    QCoro::Task<> resumeConversation(QString conversationId);
    // Counts one new message of the conversation (none when the cursor already covers it).
    void noteIncoming(const QString& conversationId, const IncomingMessage& message);
    // The user scrolled past the divider.
    void markDividerSeen(const QString& conversationId);
    // Reads every read state again 2 s after the last call (the notification inbox was read).
    void settleAfterInboxRead();
    // Takes the server's list of every read entry (the ready snapshot or "read:list"): the list decides
    // which conversations have entries, local cursors ahead of it stay, and acknowledgements sent over an
    // earlier connection are rolled back.
    void applySnapshot(const std::vector<contracts::ReadStatePayload>& entries);

private:
    struct PendingAck {
        std::optional<contracts::ReadStatePayload> fallback;
        int socket = 0;
        bool newest = false;  // an acknowledgement of everything (ackNewest), not of one cursor
    };

    void subscribe(const char* event, void (ReadStateController::*handler)(const Json&));
    void runBootstrap();
    QCoro::Task<bool> loadStates();
    void apply(contracts::ReadStatePayload entry);
    void setAcking(const QString& conversationId, bool on);
    int nextGeneration(const QString& conversationId);
    bool current(const QString& conversationId, int generation) const;
    void finishAck(const QString& conversationId, int generation);
    bool connected() const;

    void onReadUpdated(const Json& payload);
    void onActivity(const Json& payload);
    void onScopeDied(const Json& payload);
    void onSelfMembershipLost(const Json& payload);
    void onChannelClosed(const Json& payload);
    void onOwnRolesChanged(const Json& payload);
    void resyncOnFocus();

    std::unique_ptr<net::GatewayFeature> gateway_;
    std::unique_ptr<state::ClockTimer> settleTimer_;
    std::optional<std::chrono::milliseconds> lastFocusResync_;
    int socketEpoch_ = 0;
    // Counts and cursors pushed so far (activity, read updates): a list answered while some came may be
    // older than them.
    std::uint64_t pushesSeen_ = 0;
    std::map<QString, PendingAck> pendingAcks_;
    std::map<QString, int> ackGeneration_;
    std::map<QString, QString> queuedAcks_;
};

// One controller per account container, kept while the container lives.
extern const state::NotifierProvider<ReadStateController> readStateControllerProvider;

}  // namespace talemo::conversations
