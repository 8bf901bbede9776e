#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/platform/connectivity.h"

namespace talemo::net {

// A change of the machine's connection kinds, as the gateway clients see it.
struct NetworkChange {
    bool offline = false;
};

// The process-wide watch of the machine's connection kinds. It is started once at start-up with the
// platform's connectivity monitor and tells every gateway client about each change, so that a client
// whose connection went stale on a network switch dials again at once.
class NetworkWatch {
public:
    using ChangeListener = std::function<void(const NetworkChange&)>;
    using OfflineListener = std::function<void(bool offline)>;

    NetworkWatch();
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

    // The watch of this process, made on first use.
    static NetworkWatch& instance();

    // Subscribes to the monitor's reports; does nothing when already started.
    void start(std::shared_ptr<platform::ConnectivityMonitor> monitor);
    bool started() const { return started_; }

    // The change stream: every listener hears every change.
    std::uint64_t listen(ChangeListener listener);
    void cancel(std::uint64_t id);

    // The offline flag (a value with change listeners).
    bool offline() const { return offline_; }
    std::uint64_t addOfflineListener(OfflineListener listener);
    void removeOfflineListener(std::uint64_t id);

    const std::optional<platform::ConnectivityReport>& lastReport() const { return last_; }

    // "none" for an empty report, otherwise the kinds' names joined by "+".
    static QString describe(const platform::ConnectivityReport& report);

private:
    void seed(const platform::ConnectivityReport& report);
    void onResults(const platform::ConnectivityReport& report);
    void setOffline(bool offline);

    std::shared_ptr<platform::ConnectivityMonitor> monitor_;
    std::uint64_t monitorListener_ = 0;
    bool started_ = false;
    std::optional<platform::ConnectivityReport> last_;
    bool offline_ = false;
    std::map<std::uint64_t, ChangeListener> listeners_;
    std::map<std::uint64_t, OfflineListener> offlineListeners_;
    std::uint64_t nextId_ = 1;
};

}  // namespace talemo::net
