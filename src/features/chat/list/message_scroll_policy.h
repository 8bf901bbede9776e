#pragma once

// What a message list remembers of its position and decides from it: whether the reader moved the list
// (a list that stays at its newest end while rows arrive below has not), when the jump-to-latest button
// shows, how many messages of others arrived while the reader is further up, when the user's own send or
// retry is followed to the newest end, and how far the opening at the unread divider has come. The list
// measures and scrolls; this keeps the state between its changes.

#include <QString>
#include <chrono>
#include <map>
#include <optional>

#include "features/conversations/data/ui_message.h"

namespace talemo::chat {

struct MessageListInput;

class ScrollPolicy {
public:
    using Ms = std::chrono::milliseconds;
    // px from the newest end that count as at it
    static constexpr int atEndReach = 4;

    // ---- the position
    // Notes where the list stands (its anchor row and offset, and whether it is at its newest end); true
    // when it moved.
    bool notePosition(const QString& anchor, int offset, bool atEnd);
    // Notes the distance `distance` from the newest end in a viewport `viewport` high: the jump button
    // shows past a viewport and hides again within half of one, and the arrivals are cleared at the newest
    // end. True when the reader came back to the newest end after leaving it by a viewport.
    bool noteDistance(int distance, int viewport, bool hasMoreNewer);
    bool showJump() const { return showJump_; }

    // ---- messages of others arriving while the reader is further up
    int arrivals() const { return arrivals_; }
    void setArrivals(int count) { arrivals_ = count; }
    // The newest message the list knew of at the last count.
    const std::optional<QString>& newestKnown() const { return newestKnown_; }
    // Counts the messages of others after `previousNewest` while the jump button shows.
    void countArrivals(const MessageListInput& in, const std::optional<QString>& previousNewest);

    // ---- following the user's own sends
    // Notes the pending messages against their states `recorded` before the change: a fresh send, or a
    // retry the user pressed within 5 s, is followed. True when a message failed to send anew.
    bool noteOutbox(const MessageListInput& in,
                    const std::map<QString, conversations::MessageSendState>& recorded);
    void noteUserRetry(const QString& clientId);
    // Whether a follow is due now (once): the loaded window reaches the newest end and the send is not
    // older than 10 s.
    bool takeFollow(const MessageListInput& in);

    // ---- opening at the unread divider, once
    bool openAtUnreadDone() const { return openAtUnreadDone_; }
    bool openAtUnreadStarted() const { return openAtUnreadStarted_; }
    void startOpenAtUnread() { openAtUnreadStarted_ = true; }
    void finishOpenAtUnread() { openAtUnreadDone_ = true; }
    // The reader takes the list over: an opening under way ends.
    void takeOver() {
        if (openAtUnreadStarted_) openAtUnreadDone_ = true;
    }
    // The unread row key already reported as seen.
    const QString& dividerReported() const { return dividerReported_; }
    void noteDividerReported(const QString& key) { dividerReported_ = key; }

private:
    bool positionKnown_ = false;
    QString lastAnchor_;
    int lastOffset_ = 0;
    bool lastAtEnd_ = false;
    bool showJump_ = false;
    int arrivals_ = 0;
    bool leftBottom_ = false;
    std::optional<QString> newestKnown_;
    std::optional<Ms> followSendAt_;
    std::map<QString, Ms> retryMarks_;
    bool openAtUnreadDone_ = false;
    bool openAtUnreadStarted_ = false;
    QString dividerReported_;
};

}  // namespace talemo::chat
