#include "features/calls/common/live_clock.h"

#include "core/state/clock.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::calls {

QString formatCallStageDuration(std::chrono::microseconds duration) {
    const std::int64_t t = std::max<std::int64_t>(0, duration.count());
    const std::int64_t hours = t / 3'600'000'000LL;
    const std::int64_t minutes = (t / 60'000'000LL) % 60;
    const std::int64_t seconds = (t / 1'000'000LL) % 60;
    const QString mmss =
        QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
    if (hours >= 1) return QString::number(hours) + QLatin1Char(':') + mmss;
    return mmss;
}

QString formatStreamLength(std::chrono::milliseconds length) {
    const std::int64_t t = std::max<std::int64_t>(0, length.count()) / 1000;
    const std::int64_t hours = t / 3600;
    const std::int64_t minutes = (t / 60) % 60;
    const std::int64_t seconds = t % 60;
    const QString ss = QStringLiteral("%1").arg(seconds, 2, 10, QLatin1Char('0'));
    if (hours <= 0) return QString::number(minutes) + QLatin1Char(':') + ss;
    return QStringLiteral("%1:%2:").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')) + ss;
}

LiveClock::LiveClock(ui::TextStyle style, QWidget* parent) : TextBox({}, style, parent) {
    setObjectName(QStringLiteral("live-clock"));
    timer_ = ui::kitClock().createTimer([this] {
        if (!isVisible()) return;
        render();
        armNextTick();
    });
    since_ = ui::kitClock().monotonicNow();
    render();
}

LiveClock::~LiveClock() = default;

void LiveClock::setSince(std::chrono::milliseconds monotonicSince) {
    if (since_ == monotonicSince) return;
    since_ = monotonicSince;
    render();
    if (timer_->isActive()) armNextTick();
}

void LiveClock::armNextTick() {
    // The next tick comes as the shown second changes: two clocks of the same start show the same time.
    const auto elapsed = (ui::kitClock().monotonicNow() - since_).count();
    const auto into = elapsed >= 0 ? elapsed % 1000 : 0;
    timer_->stop();
    timer_->start(std::chrono::milliseconds(1000 - into));
}

void LiveClock::setSinceWallMs(std::int64_t wallMs) {
    const state::Clock& clock = ui::kitClock();
    const std::int64_t ago = std::max<std::int64_t>(0, clock.wallNowMs() - wallMs);
    setSince(clock.monotonicNow() - std::chrono::milliseconds(ago));
}

void LiveClock::setBuilder(Builder builder) {
    builder_ = std::move(builder);
    render();
}

void LiveClock::render() {
    const auto elapsed = ui::kitClock().monotonicNow() - since_;
    const QString text =
        formatCallStageDuration(std::chrono::duration_cast<std::chrono::microseconds>(elapsed));
    setText(builder_ ? builder_(text) : text);
}

bool LiveClock::ticking() const {
    return timer_ && timer_->isActive();
}

void LiveClock::showEvent(QShowEvent* event) {
    TextBox::showEvent(event);
    render();
    armNextTick();
}

void LiveClock::hideEvent(QHideEvent* event) {
    TextBox::hideEvent(event);
    timer_->stop();
}

}  // namespace talemo::calls
