#include "core/net/network_watch.h"

#include <QStringList>
#include <exception>
#include <stdexcept>

#include "core/logging/app_logger.h"
#include "core/state/error_text.h"

namespace talemo::net {
namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

}  // namespace

NetworkWatch::NetworkWatch() = default;

NetworkWatch::~NetworkWatch() {
    if (monitor_ && monitorListener_ != 0) monitor_->removeListener(monitorListener_);
}

NetworkWatch& NetworkWatch::instance() {
    static NetworkWatch* watch = new NetworkWatch();  // lives for the whole process
    return *watch;
}

void NetworkWatch::start(std::shared_ptr<platform::ConnectivityMonitor> monitor) {
    if (started_) return;
    started_ = true;
    log().info(QStringLiteral("network.watch start"));
    try {
        monitor_ = std::move(monitor);
        // The always-reachable stand-in never reports; there is nothing to listen to.
        if (monitor_ && !dynamic_cast<platform::AlwaysReachableConnectivity*>(monitor_.get())) {
            monitorListener_ = monitor_->listen(
                [this](const platform::ConnectivityReport& report) { onResults(report); },
                [](const QString& error) { log().warning(QStringLiteral("network.watch error: ") + error); });
        }
        try {
            if (!monitor_) throw std::runtime_error("no connectivity monitor");
            // A monitor still loading gives its first report to the listener.
            if (monitor_->known()) seed(monitor_->checkConnectivity());
        } catch (...) {
            log().warning(QStringLiteral("network.watch check failed: ") +
                          state::errorText(std::current_exception()));
        }
    } catch (...) {
        log().warning(QStringLiteral("network.watch unavailable: ") +
                      state::errorText(std::current_exception()));
    }
}

std::uint64_t NetworkWatch::listen(ChangeListener listener) {
    const std::uint64_t id = nextId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void NetworkWatch::cancel(std::uint64_t id) {
    listeners_.erase(id);
}

std::uint64_t NetworkWatch::addOfflineListener(OfflineListener listener) {
    const std::uint64_t id = nextId_++;
    offlineListeners_.emplace(id, std::move(listener));
    return id;
}

void NetworkWatch::removeOfflineListener(std::uint64_t id) {
    offlineListeners_.erase(id);
}

QString NetworkWatch::describe(const platform::ConnectivityReport& report) {
    if (report.empty()) return QStringLiteral("none");
    QStringList names;
    for (const auto kind : report) names << platform::connectivityKindName(kind);
    return names.join(QLatin1Char('+'));
}

void NetworkWatch::seed(const platform::ConnectivityReport& report) {
    if (last_) return;
    last_ = report;
    setOffline(false);
    log().info(QStringLiteral("network.watch ") + describe(report));
}

void NetworkWatch::onResults(const platform::ConnectivityReport& report) {
    if (!last_) {
        seed(report);
        return;
    }
    const platform::ConnectivityReport previous = *last_;
    last_ = report;
    if (previous == report) return;
    // Every report counts as online: a report of "none" is often a short gap during a switch, and the
    // gateway clients find out for themselves whether the network works.
    setOffline(false);
    log().info(QStringLiteral("network.watch ") + describe(previous) + QStringLiteral(" → ") +
               describe(report));
    const NetworkChange change{.offline = false};
    auto listeners = listeners_;  // a listener may subscribe or cancel while the change is delivered
    for (const auto& [id, listener] : listeners) {
        if (listeners_.count(id)) listener(change);
    }
}

void NetworkWatch::setOffline(bool offline) {
    if (offline_ == offline) return;
    offline_ = offline;
    auto listeners = offlineListeners_;
    for (const auto& [id, listener] : listeners) {
        if (offlineListeners_.count(id)) listener(offline);
    }
}

}  // namespace talemo::net
