#pragma once

// Thinking blocks in an assistant's text: an answer that begins with exactly "<think>" carries a thought up
// to the first "</think>"; the rest is the visible answer.

#include <QString>
#include <optional>

namespace talemo::ai {

struct ThinkSplit {
    bool open = false;  // the thought has not been closed yet
    QString answer;
    std::optional<QString> thought;
    bool operator==(const ThinkSplit&) const = default;
};

ThinkSplit splitThink(const QString& text);
QString stripThink(const QString& text);

// Follows one streamed answer's deltas to time its thought: whether the answer opens a thought (decided as
// soon as its start tells), and when the closing tag went by. Keeps at most seven characters of tail.
class ThinkClock {
public:
    enum class Event { none, started, closed };
    // Feeds one delta; tells whether the thought started or closed with it.
    Event feed(const QString& delta);
    // Closes the clock (the answer ended); tells whether a running thought ended with it.
    bool finish();
    bool closed() const { return closed_; }
    bool started() const { return started_; }

private:
    bool scanTail(const QString& text);
    QString head_;
    QString tail_;
    bool started_ = false;
    bool closed_ = false;
};

}  // namespace talemo::ai
