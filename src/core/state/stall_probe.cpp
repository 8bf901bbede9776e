#include "core/state/stall_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace talemo::state {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

StallProbe* gProbe = nullptr;
thread_local bool tUiThread = false;

// How long the calling thread has waited, runnable, for a processor: the second figure of the kernel's
// scheduling statistics of the thread (about 40 bytes). -1 where the kernel does not keep them.
std::int64_t cpuWaitNs() {
    std::FILE* file = std::fopen("/proc/thread-self/schedstat", "re");
    if (!file) return -1;
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
    std::fclose(file);
    return read == 2 ? static_cast<std::int64_t>(waiting) : -1;
}

QString eventTypeName(int type) {
    const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return name ? QString::fromLatin1(name) : QString::number(type);
}

}  // namespace

QString Stall::describe() const {
    QString text = QStringLiteral("%1 ms").arg(own().count());
    if (waitingForCpu.count() > 0) text += QStringLiteral(" (%1 ms late)").arg(lateness.count());
    text += QStringLiteral(" during ") + event;
    if (eventTime.count() > 0) text += QStringLiteral(" (%1 ms)").arg(eventTime.count());
    return text;
}

StallProbe::StallProbe(QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTick);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

StallProbe::~StallProbe() {
    if (gProbe == this) gProbe = nullptr;
}

StallProbe* StallProbe::current() {
    return gProbe;
}

void StallProbe::start(bool counting) {
    gProbe = this;
    tUiThread = true;
    depth_ = 0;
    setCounting(counting);
    timer_.start();
}

void StallProbe::stop() {
    timer_.stop();
    counting_ = false;
    if (gProbe == this) gProbe = nullptr;
}

void StallProbe::setCounting(bool counting) {
    counting_ = counting;
    last_ = SteadyClock::now();
    lastCpuWaitNs_ = cpuWaitNs();
    longest_ = {};
    longestEvent_.clear();
    notOurs_ = {};
}

void StallProbe::reset() {
    samples_.clear();
    kept_.clear();
    longestKept_ = {};
}

void StallProbe::setListener(milliseconds from, std::function<void(const Stall&)> listener) {
    listenFrom_ = from;
    listener_ = std::move(listener);
}

void StallProbe::tick() {
    const SteadyClock::time_point now = SteadyClock::now();
    const std::int64_t wait = cpuWaitNs();
    const auto lateness =
        std::max(milliseconds(0), duration_cast<milliseconds>(now - last_ - notOurs_) - kTick);
    notOurs_ = {};
    const milliseconds waited(wait >= 0 && lastCpuWaitNs_ >= 0 ? (wait - lastCpuWaitNs_) / 1000000 : 0);
    last_ = now;
    lastCpuWaitNs_ = wait;
    const QString event = longestEvent_;
    const auto eventTime = duration_cast<milliseconds>(longest_);
    longest_ = {};
    longestEvent_.clear();
    if (!counting_) return;
    if (!event.isEmpty() && eventTime > longestKept_.eventTime)
        longestKept_ = Stall{lateness, std::min(waited, lateness), eventTime, event};
    // An event that took less than half the lateness did not hold the loop: the time went elsewhere.
    const bool byEvent = !event.isEmpty() && eventTime * 2 >= lateness;
    Stall stall{lateness, std::min(waited, lateness), byEvent ? eventTime : milliseconds(0),
                byEvent ? event : QStringLiteral("outside any event")};
    samples_.push_back(static_cast<std::uint32_t>(stall.own().count()));
    if (stall.own() < kKeptFrom) return;
    kept_.push_back(stall);
    if (listener_ && stall.own() >= listenFrom_) listener_(stall);
}

std::vector<Stall> StallProbe::slowest(std::size_t count) const {
    std::vector<Stall> out = kept_;
    std::stable_sort(out.begin(), out.end(),
                     [](const Stall& a, const Stall& b) { return a.own() > b.own(); });
    if (out.size() > count) out.resize(count);
    return out;
}

std::vector<Stall> StallProbe::over(milliseconds limit) const {
    std::vector<Stall> out;
    for (const Stall& stall : kept_) {
        if (stall.own() > limit) out.push_back(stall);
    }
    return out;
}

milliseconds StallProbe::percentile(double p) const {
    if (samples_.empty()) return {};
    std::vector<std::uint32_t> sorted = samples_;
    std::sort(sorted.begin(), sorted.end());
    const double at = std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(sorted.size() - 1);
    return milliseconds(sorted[static_cast<std::size_t>(std::ceil(at))]);
}

milliseconds StallProbe::worst() const {
    if (samples_.empty()) return {};
    return milliseconds(*std::max_element(samples_.begin(), samples_.end()));
}

void StallProbe::eventBegins(QObject* receiver, QEvent* event) {
    eventStart_ = SteadyClock::now();
    eventType_ = static_cast<int>(event->type());
    eventClass_ = receiver ? receiver->metaObject()->className() : nullptr;
    eventName_ = receiver ? receiver->objectName() : QString();
    QObject* parent = receiver ? receiver->parent() : nullptr;
    eventParent_ = parent ? QString::fromLatin1(parent->metaObject()->className()) +
                                (parent->objectName().isEmpty()
                                     ? QString()
                                     : QStringLiteral(" \"") + parent->objectName() + QLatin1Char('"'))
                          : QString();
}

void StallProbe::eventEnds() {
    const auto took = SteadyClock::now() - eventStart_;
    if (took <= longest_) return;
    longest_ = took;
    QString text = eventTypeName(eventType_) + QStringLiteral(" to ") +
                   QString::fromLatin1(eventClass_ ? eventClass_ : "nothing");
    if (!eventName_.isEmpty()) text += QStringLiteral(" \"") + eventName_ + QLatin1Char('"');
    if (!eventParent_.isEmpty()) text += QStringLiteral(" in ") + eventParent_;
    longestEvent_ = text;
}

StallProbe::EventScope::EventScope(QObject* receiver, QEvent* event) {
    if (!gProbe || !tUiThread) return;
    probe_ = gProbe;
    if (probe_->depth_++ > 0) return;
    outermost_ = true;
    gProbe->eventBegins(receiver, event);
}

StallProbe::EventScope::~EventScope() {
    // A probe that stopped meanwhile, or another that started, keeps its own count.
    if (!probe_ || probe_ != gProbe) return;
    if (probe_->depth_ > 0) --probe_->depth_;
    if (outermost_) probe_->eventEnds();
}

StallProbe::NotOurs::NotOurs() {
    if (!gProbe || !tUiThread || gProbe->inNotOurs_) return;
    probe_ = gProbe;
    probe_->inNotOurs_ = true;
    start_ = SteadyClock::now();
}

StallProbe::NotOurs::~NotOurs() {
    if (!probe_ || probe_ != gProbe) return;
    probe_->inNotOurs_ = false;
    probe_->notOurs_ += SteadyClock::now() - start_;
}

}  // namespace talemo::state
