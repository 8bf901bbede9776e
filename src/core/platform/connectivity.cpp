#include "core/platform/connectivity.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QObject>
#include <QThread>
#include <map>
#include <stdexcept>

namespace talemo::platform {
namespace {

ConnectivityReport reportOf(const QNetworkInformation& info) {
    if (info.reachability() == QNetworkInformation::Reachability::Disconnected)
        return {ConnectivityKind::none};
    switch (info.transportMedium()) {
        case QNetworkInformation::TransportMedium::Ethernet:
            return {ConnectivityKind::ethernet};
        case QNetworkInformation::TransportMedium::WiFi:
            return {ConnectivityKind::wifi};
        case QNetworkInformation::TransportMedium::Cellular:
            return {ConnectivityKind::mobile};
        case QNetworkInformation::TransportMedium::Bluetooth:
            return {ConnectivityKind::bluetooth};
        default:
            return {ConnectivityKind::other};
    }
}

// The system's network state through QNetworkInformation (NetworkManager on Linux), loaded on the calling
// thread, which keeps it.
std::optional<ConnectivityReport> loadNetworkInformation(ThreadedConnectivityMonitor::Changed changed) {
    if (!QNetworkInformation::loadDefaultBackend()) return std::nullopt;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return std::nullopt;
    const auto report = [info, changed] { changed(reportOf(*info)); };
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, info, report);
    QObject::connect(info, &QNetworkInformation::transportMediumChanged, info, report);
    return reportOf(*info);
}

// The thread the network information lives on, kept for the process. Qt ends the network information as
// the application ends by posting its deletion here; this thread's own end, registered first and so run
// after that, lets the deletion finish before the thread stops.
QThread* networkInformationThread() {
    static QThread* thread = [] {
        auto* made = new QThread();  // never destroyed: it is stopped as the application ends
        made->setObjectName(QStringLiteral("netinfo"));
        made->start();
        qAddPostRoutine([] {
            QThread* ending = networkInformationThread();
            QObject flush;
            flush.moveToThread(ending);
            QMetaObject::invokeMethod(
                &flush, [] {}, Qt::BlockingQueuedConnection);
            ending->quit();
            ending->wait();
        });
        return made;
    }();
    return thread;
}

std::shared_ptr<ConnectivityMonitor>& platformMonitor() {
    static std::shared_ptr<ConnectivityMonitor> monitor;
    return monitor;
}

std::shared_ptr<ConnectivityMonitor> systemMonitor() {
    return std::make_shared<ThreadedConnectivityMonitor>(&loadNetworkInformation, networkInformationThread());
}

}  // namespace

ThreadedConnectivityMonitor::ThreadedConnectivityMonitor(Source source, QThread* thread)
    : inbox_(std::make_shared<Inbox>()) {
    inbox_->receiver = &receiver_;
    // Posted to the receiver, a member: a report still queued when the monitor goes is dropped with it.
    auto post = [inbox = inbox_, monitor = this](ConnectivityReport report) {
        std::lock_guard lock(inbox->mutex);
        if (!inbox->receiver) return;
        QMetaObject::invokeMethod(
            inbox->receiver, [monitor, report = std::move(report)] { monitor->deliver(report); },
            Qt::QueuedConnection);
    };
    auto* starter = new QObject();
    starter->moveToThread(thread);
    QMetaObject::invokeMethod(
        starter,
        [starter, source = std::move(source), post] {
            std::optional<ConnectivityReport> first;
            try {
                first = source(post);
            } catch (...) {
                first.reset();
            }
            post(first.value_or(ConnectivityReport{ConnectivityKind::other}));
            starter->deleteLater();
        },
        Qt::QueuedConnection);
}

ThreadedConnectivityMonitor::~ThreadedConnectivityMonitor() {
    std::lock_guard lock(inbox_->mutex);
    inbox_->receiver = nullptr;
}

ConnectivityReport ThreadedConnectivityMonitor::checkConnectivity() {
    if (!last_) throw std::runtime_error("the network information is still loading");
    return *last_;
}

std::uint64_t ThreadedConnectivityMonitor::listen(ReportListener onReport, ErrorListener) {
    const std::uint64_t id = nextId_++;
    listeners_.emplace(id, std::move(onReport));
    return id;
}

void ThreadedConnectivityMonitor::removeListener(std::uint64_t id) {
    listeners_.erase(id);
}

void ThreadedConnectivityMonitor::deliver(ConnectivityReport report) {
    last_ = report;
    auto listeners = listeners_;  // a listener may remove itself
    for (const auto& [id, listener] : listeners) {
        if (listeners_.count(id)) listener(report);
    }
}

QString connectivityKindName(ConnectivityKind kind) {
    switch (kind) {
        case ConnectivityKind::bluetooth:
            return QStringLiteral("bluetooth");
        case ConnectivityKind::wifi:
            return QStringLiteral("wifi");
        case ConnectivityKind::ethernet:
            return QStringLiteral("ethernet");
        case ConnectivityKind::mobile:
            return QStringLiteral("mobile");
        case ConnectivityKind::none:
            return QStringLiteral("none");
        case ConnectivityKind::vpn:
            return QStringLiteral("vpn");
        case ConnectivityKind::other:
            return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

std::shared_ptr<ConnectivityMonitor> connectivityMonitor() {
    auto& monitor = platformMonitor();
    if (!monitor) monitor = systemMonitor();
    return monitor;
}

std::shared_ptr<ConnectivityMonitor> installConnectivityOverride() {
    auto previous = connectivityMonitor();
    platformMonitor() = std::make_shared<AlwaysReachableConnectivity>();
    return previous;
}

}  // namespace talemo::platform
