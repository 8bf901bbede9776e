#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;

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
    // False while the first report is still on its way (it then comes to the listeners).
    virtual bool known() const { return true; }
};

// A monitor whose report is always the single kind other and that never reports a change. Used where the
// platform's own monitor is not wanted (every user but the network watch) or not available.
class AlwaysReachableConnectivity final : public ConnectivityMonitor {
public:
    ConnectivityReport checkConnectivity() override { return {ConnectivityKind::other}; }
    std::uint64_t listen(ReportListener, ErrorListener) override { return 0; }
    void removeListener(std::uint64_t) override {}
};

// A monitor read on a thread of its own (the system's network information waits on the system bus as it
// loads): `source` runs once on `thread`, whose event loop stays for the changes, and returns the first
// report, or nothing where the machine has no network information (the report is then the single kind
// other, never changed); it hands every later report to `changed`, from that thread. Reports reach the
// listeners on the thread that made the monitor.
class ThreadedConnectivityMonitor final : public ConnectivityMonitor {
public:
    using Changed = std::function<void(ConnectivityReport)>;
    using Source = std::function<std::optional<ConnectivityReport>(Changed changed)>;

    ThreadedConnectivityMonitor(Source source, QThread* thread);
    ~ThreadedConnectivityMonitor() override;

    ConnectivityReport checkConnectivity() override;
    std::uint64_t listen(ReportListener onReport, ErrorListener onError) override;
    void removeListener(std::uint64_t id) override;
    bool known() const override { return last_.has_value(); }

private:
    struct Inbox {
        std::mutex mutex;
        QObject* receiver = nullptr;  // cleared when the monitor goes
    };
    void deliver(ConnectivityReport report);

    QObject receiver_;
    std::shared_ptr<Inbox> inbox_;
    std::optional<ConnectivityReport> last_;
    std::map<std::uint64_t, ReportListener> listeners_;
    std::uint64_t nextId_ = 1;
};

// The platform-wide monitor: after installConnectivityOverride, an AlwaysReachableConnectivity.
std::shared_ptr<ConnectivityMonitor> connectivityMonitor();

// Makes AlwaysReachableConnectivity the platform-wide monitor and returns the monitor it replaced: the
// system's own (network state from Qt's network information backend) when this machine has one, otherwise
// an AlwaysReachableConnectivity.
std::shared_ptr<ConnectivityMonitor> installConnectivityOverride();

}  // namespace talemo::platform
