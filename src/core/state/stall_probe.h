#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class QEvent;

namespace talemo::state {

// One late turn of the main loop: how late the probe's tick came, how much of that the UI thread spent
// waiting for a processor (a loaded machine, not the program), and the longest event the UI thread handled
// in that stretch ("MouseButtonRelease to ui::AppButton \"composer-send\"", or "outside any event" when the
// time went elsewhere: a test body, a native callback of the loop).
struct Stall {
    std::chrono::milliseconds lateness{0};
    std::chrono::milliseconds waitingForCpu{0};
    std::chrono::milliseconds eventTime{0};
    QString event;

    // The lateness the program is answerable for.
    std::chrono::milliseconds own() const { return lateness - waitingForCpu; }
    // "<own> ms (<lateness> ms late) during <event> (<eventTime> ms)".
    QString describe() const;
};

// Measures how promptly the UI thread answers: a timer on the main loop ticks every `kTick`, and each tick
// records how late it came. The application's notify marks every outermost event, so a late tick names the
// event that held the thread. One probe at a time; UI thread only.
class StallProbe final : public QObject {
public:
    static constexpr std::chrono::milliseconds kTick{16};
    // Late ticks from this lateness on are kept as stalls (shorter ones only count for the percentiles): a
    // frame's worth, so that every tick that missed a frame can be named.
    static constexpr std::chrono::milliseconds kKeptFrom{16};

    explicit StallProbe(QObject* parent = nullptr);
    ~StallProbe() override;
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    // The running probe of the process, if any.
    static StallProbe* current();

    // Ticks from now on; `counting` false: ticks, but keeps nothing until `setCounting(true)` (start-up).
    void start(bool counting = true);
    void stop();
    // Starts or stops keeping figures (what was kept stays); the next tick is measured from now.
    void setCounting(bool counting);
    bool counting() const { return counting_; }
    // Drops what was kept.
    void reset();

    // Called with each kept stall of at least `from`, as the tick that saw it runs.
    void setListener(std::chrono::milliseconds from, std::function<void(const Stall&)> listener);

    // The kept stalls, slowest (by own lateness) first, at most `count`.
    std::vector<Stall> slowest(std::size_t count) const;
    // The kept stalls whose own lateness is over `limit`.
    std::vector<Stall> over(std::chrono::milliseconds limit) const;
    // The given percentile (0-100) and the worst of the ticks' own lateness since counting began.
    std::chrono::milliseconds percentile(double p) const;
    std::chrono::milliseconds worst() const;
    std::size_t ticks() const { return samples_.size(); }
    // The tick that followed the longest single event handled while counting, since the start or the last
    // `resetLongestEvent()` (its `eventTime` and `event`, kept whatever the tick's lateness): how long one
    // event held the UI thread, which a tick that came soon after it understates.
    const Stall& longestEvent() const { return longestKept_; }
    void resetLongestEvent() { longestKept_ = {}; }

    // Marks one event delivery; the application's notify holds one around each event. Cheap without a probe.
    class EventScope {
    public:
        EventScope(QObject* receiver, QEvent* event);
        ~EventScope();
        EventScope(const EventScope&) = delete;
        EventScope& operator=(const EventScope&) = delete;

    private:
        StallProbe* probe_ = nullptr;
        bool outermost_ = false;
    };

    // Marks work on the UI thread that is not the program's (a test's checks of the screen between the
    // turns of the loop): its time is left out of the lateness of the tick that follows. Cheap without a
    // probe; only the outermost one counts.
    class NotOurs {
    public:
        NotOurs();
        ~NotOurs();
        NotOurs(const NotOurs&) = delete;
        NotOurs& operator=(const NotOurs&) = delete;

    private:
        StallProbe* probe_ = nullptr;
        std::chrono::steady_clock::time_point start_{};
    };

private:
    void tick();
    void eventBegins(QObject* receiver, QEvent* event);
    void eventEnds();

    QTimer timer_;
    bool counting_ = false;
    std::chrono::steady_clock::time_point last_{};
    std::int64_t lastCpuWaitNs_ = -1;
    std::vector<std::uint32_t> samples_;  // own lateness of each tick, in milliseconds
    std::vector<Stall> kept_;
    Stall longestKept_;
    std::chrono::milliseconds listenFrom_{0};
    std::function<void(const Stall&)> listener_;

    // The outermost event being handled and the longest one finished since the last tick.
    int depth_ = 0;
    std::chrono::steady_clock::time_point eventStart_{};
    int eventType_ = 0;
    const char* eventClass_ = nullptr;
    QString eventName_;
    QString eventParent_;
    std::chrono::nanoseconds longest_{0};
    QString longestEvent_;

    // The time of work not the program's since the last tick, and whether such work is under way.
    std::chrono::nanoseconds notOurs_{0};
    bool inNotOurs_ = false;
};

}  // namespace talemo::state
