#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace talemo::platform {

// The kinds of connection the machine reports.
enum class ConnectivityKind { bluetooth, wifi, ethernet, mobile, none, vpn, other };

QString connectivityKindName(ConnectivityKind kind);

using ConnectivityReport = std::vector<ConnectivityKind>;

// The platform's connectivity state: the current list of connection kinds on request, and a stream of
// lists on every change. Everything runs on the UI thread.
class ConnectivityMonitor {
public:
    using ReportListener = std::function<void(const ConnectivityReport&)>;
    using ErrorListener = std::function<void(const QString&)>;

    virtual ~ConnectivityMonitor() = default;

    // The current report; throws when the platform cannot tell.
    virtual ConnectivityReport checkConnectivity() = 0;
    // Listens to changes; returns an id for removeListener.
    virtual std::uint64_t listen(ReportListener onReport, ErrorListener onError) = 0;
    virtual void removeListener(std::uint64_t id) = 0;
};

// A monitor whose report is always the single kind other and that never reports a change. Used where the
// platform's own monitor is not wanted (every user but the network watch) or not available.
class AlwaysReachableConnectivity final : public ConnectivityMonitor {
public:
    ConnectivityReport checkConnectivity() override { return {ConnectivityKind::other}; }
    std::uint64_t listen(ReportListener, ErrorListener) override { return 0; }
    void removeListener(std::uint64_t) override {}
};

// The platform-wide monitor: after installConnectivityOverride, an AlwaysReachableConnectivity.
std::shared_ptr<ConnectivityMonitor> connectivityMonitor();

// Makes AlwaysReachableConnectivity the platform-wide monitor and returns the monitor it replaced: the
// system's own (network state from Qt's network information backend) when this machine has one, otherwise
// an AlwaysReachableConnectivity.
std::shared_ptr<ConnectivityMonitor> installConnectivityOverride();

}  // namespace talemo::platform
