#include "features/ai/ai_think.h"

namespace talemo::ai {

namespace {
const QString kOpen = QStringLiteral("<think>");
const QString kClose = QStringLiteral("</think>");
}  // namespace

ThinkSplit splitThink(const QString& text) {
    if (!text.startsWith(kOpen)) return {.open = false, .answer = text, .thought = std::nullopt};
    const qsizetype end = text.indexOf(kClose, kOpen.size());
    if (end < 0) return {.open = true, .answer = QString(), .thought = text.mid(kOpen.size())};
    QString answer = text.mid(end + kClose.size());
    qsizetype lead = 0;
    while (lead < answer.size() && answer.at(lead).isSpace()) ++lead;
    return {.open = false, .answer = answer.mid(lead), .thought = text.mid(kOpen.size(), end - kOpen.size())};
}

QString stripThink(const QString& text) {
    return splitThink(text).answer;
}

bool ThinkClock::scanTail(const QString& text) {
    const QString seen = tail_ + text;
    if (seen.contains(kClose)) {
        closed_ = true;
        tail_.clear();
        return true;
    }
    tail_ = seen.right(7);
    return false;
}

ThinkClock::Event ThinkClock::feed(const QString& delta) {
    if (closed_) return Event::none;
    if (started_) return scanTail(delta) ? Event::closed : Event::none;
    head_ += delta;
    if (head_.startsWith(kOpen)) {
        started_ = true;
        const QString rest = head_.mid(kOpen.size());
        head_.clear();
        // A thought that ends within the same delta starts and ends at once.
        if (scanTail(rest)) return Event::closed;
        return Event::started;
    }
    if (!kOpen.startsWith(head_)) {
        closed_ = true;
        head_.clear();
    }
    return Event::none;
}

bool ThinkClock::finish() {
    if (closed_) return false;
    closed_ = true;
    return started_;
}

}  // namespace talemo::ai
