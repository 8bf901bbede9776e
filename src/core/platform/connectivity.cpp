#include "core/platform/connectivity.h"

#include <QNetworkInformation>
#include <QObject>
#include <map>
#include <stdexcept>

namespace talemo::platform {
namespace {

// The system's network state through QNetworkInformation (NetworkManager on Linux).
class QtConnectivityMonitor final : public ConnectivityMonitor {
public:
    explicit QtConnectivityMonitor(QNetworkInformation* info) : info_(info) {
        const auto report = [this] {
            const ConnectivityReport r = currentReport();
            auto listeners = listeners_;  // a listener may remove itself
            for (const auto& [id, l] : listeners) l(r);
        };
        QObject::connect(info_, &QNetworkInformation::reachabilityChanged, &context_, report);
        QObject::connect(info_, &QNetworkInformation::transportMediumChanged, &context_, report);
    }

    ConnectivityReport checkConnectivity() override {
        if (!info_) throw std::runtime_error("no network information backend");
        return currentReport();
    }

    std::uint64_t listen(ReportListener onReport, ErrorListener) override {
        const std::uint64_t id = nextId_++;
        listeners_.emplace(id, std::move(onReport));
        return id;
    }
    void removeListener(std::uint64_t id) override { listeners_.erase(id); }

private:
    ConnectivityReport currentReport() const {
        if (info_->reachability() == QNetworkInformation::Reachability::Disconnected) {
            return {ConnectivityKind::none};
        }
        switch (info_->transportMedium()) {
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

    QNetworkInformation* info_;
    QObject context_;
    std::map<std::uint64_t, ReportListener> listeners_;
    std::uint64_t nextId_ = 1;
};

std::shared_ptr<ConnectivityMonitor>& platformMonitor() {
    static std::shared_ptr<ConnectivityMonitor> monitor;
    return monitor;
}

std::shared_ptr<ConnectivityMonitor> systemMonitor() {
    if (QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance()) {
        return std::make_shared<QtConnectivityMonitor>(QNetworkInformation::instance());
    }
    return std::make_shared<AlwaysReachableConnectivity>();
}

}  // namespace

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
