#include "features/chat/list/message_scroll_policy.h"

#include <iterator>

#include "core/json/instant.h"
#include "core/state/clock.h"
#include "features/chat/list/message_list_view.h"
#include "features/conversations/data/message_bucket.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::chat {

namespace {

using Ms = ScrollPolicy::Ms;

constexpr Ms kFollowWindow{5000};   // a send or retry this recent is followed
constexpr Ms kFollowExpiry{10000};  // a follow waiting longer is dropped

// Ids compared as integers when both are decimal, else as texts.
bool idGreater(const QString& a, const QString& b) {
    if (conversations::isDecimalId(a) && conversations::isDecimalId(b))
        return conversations::compareIds(a, b) == std::strong_ordering::greater;
    return QString::compare(a, b) > 0;
}

}  // namespace

bool ScrollPolicy::notePosition(const QString& anchor, int offset, bool atEnd) {
    const bool moved =
        !positionKnown_ || ((anchor != lastAnchor_ || offset != lastOffset_) && !(atEnd && lastAtEnd_));
    positionKnown_ = true;
    lastAnchor_ = anchor;
    lastOffset_ = offset;
    lastAtEnd_ = atEnd;
    return moved;
}

bool ScrollPolicy::noteDistance(int d, int vh, bool hasMoreNewer) {
    if (showJump_) {
        showJump_ = d > vh / 2;
    } else {
        showJump_ = d > vh;
    }
    if (d <= atEndReach && !hasMoreNewer) arrivals_ = 0;
    if (d > vh) {
        leftBottom_ = true;
        return false;
    }
    return leftBottom_ && !hasMoreNewer && d <= atEndReach;
}

void ScrollPolicy::countArrivals(const MessageListInput& in, const std::optional<QString>& previousNewest) {
    const std::optional<QString> newest =
        in.messages.empty() ? std::nullopt : std::optional<QString>(in.messages.back().id);
    newestKnown_ = newest;
    if (in.hasMoreNewer || !previousNewest || !newest || *newest == *previousNewest || !showJump_) return;
    int count = 0;
    for (auto it = in.messages.rbegin(); it != in.messages.rend(); ++it) {
        if (!idGreater(it->id, *previousNewest)) break;
        if (!in.myUserId || it->authorId != *in.myUserId) ++count;
    }
    arrivals_ += count;
}

bool ScrollPolicy::noteOutbox(const MessageListInput& in,
                              const std::map<QString, conversations::MessageSendState>& recorded) {
    const Ms nowMono = ui::kitClock().monotonicNow();
    bool follow = false;
    bool failure = false;
    for (const conversations::UiMessage& m : in.messages) {
        if (m.sendState == conversations::MessageSendState::sent || !m.clientId()) continue;
        auto was = recorded.find(*m.clientId());
        if (m.sendState == conversations::MessageSendState::failed &&
            (was == recorded.end() || was->second != conversations::MessageSendState::failed))
            failure = true;
        if (m.sendState != conversations::MessageSendState::sending) continue;
        if (was == recorded.end()) {
            // A new send: followed while it is fresh.
            if (auto at = json::Instant::tryParse(m.createdAt)) {
                if (ui::kitClock().wallNowMs() - at->millisecondsSinceEpoch() < kFollowWindow.count())
                    follow = true;
            }
        } else if (was->second == conversations::MessageSendState::failed) {
            // A retry: followed when the user pressed it just now.
            auto mark = retryMarks_.find(*m.clientId());
            if (mark != retryMarks_.end()) {
                if (nowMono - mark->second < kFollowWindow && !in.anchoredClientIds.count(*m.clientId()))
                    follow = true;
                retryMarks_.erase(mark);
            }
        }
    }
    for (auto it = retryMarks_.begin(); it != retryMarks_.end();) {
        it = nowMono - it->second >= kFollowWindow ? retryMarks_.erase(it) : std::next(it);
    }
    if (follow) followSendAt_ = nowMono;
    return failure;
}

void ScrollPolicy::noteUserRetry(const QString& clientId) {
    retryMarks_[clientId] = ui::kitClock().monotonicNow();
}

bool ScrollPolicy::takeFollow(const MessageListInput& in) {
    if (!followSendAt_) return false;
    if (in.hasMoreNewer || in.loading) return false;
    const Ms at = *followSendAt_;
    followSendAt_.reset();
    return ui::kitClock().monotonicNow() - at <= kFollowExpiry;
}

}  // namespace talemo::chat
