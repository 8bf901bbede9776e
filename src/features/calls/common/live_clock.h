#pragma once

// The running duration of a call (or anything that started at a known moment), in the one format every call
// screen uses, refreshed once a second while shown.

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "shared/widgets/kit/text.h"

namespace talemo::state {
class ClockTimer;
}

namespace talemo::calls {

// "mm:ss" below an hour, "h:mm:ss" from there (hours unpadded and unbounded); fractions are dropped. A
// negative duration (a moment that lies ahead) reads as "00:00".
QString formatCallStageDuration(std::chrono::microseconds duration);
// How long a stream ran: "M:SS" under an hour, "H:MM:SS" from one hour on (no day part, hours unpadded).
QString formatStreamLength(std::chrono::milliseconds length);

// A text that counts from `since`. Time is read from the kit clock's monotonic reading, so a wall clock set
// back or forward during a call does not move the count; a start given in wall time is turned into a
// monotonic one once, when it is set. The timer ticks exactly once a second from the moment the clock is
// shown (not aligned to the wall clock's seconds) and stops while it is hidden.
class LiveClock : public ui::TextBox {
public:
    // Turns the finished duration text into what is shown ("Call · 01:05"); none shows the text itself.
    using Builder = std::function<QString(const QString& duration)>;

    explicit LiveClock(ui::TextStyle style = ui::TextStyle::of(13, 500).lines(1), QWidget* parent = nullptr);
    ~LiveClock() override;

    // The start on the kit clock's monotonic reading.
    void setSince(std::chrono::milliseconds monotonicSince);
    // The start as wall time (ms since the epoch), converted to the monotonic reading now.
    void setSinceWallMs(std::int64_t wallMs);
    std::chrono::milliseconds since() const { return since_; }
    void setBuilder(Builder builder);

    // Renders now from the clock (the tick does the same).
    void render();
    bool ticking() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void armNextTick();
    std::chrono::milliseconds since_{0};
    Builder builder_;
    std::unique_ptr<state::ClockTimer> timer_;
};

}  // namespace talemo::calls
