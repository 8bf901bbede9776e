#pragma once

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/notification.gen.h"
#include "core/state/alive_token.h"

namespace talemo::contracts {
struct UserPayload;
}
namespace talemo::net {
class GatewayClient;
class RestClient;
}  // namespace talemo::net
namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::accounts {

// A stored account that is not the active one: its own REST client and a light gateway connection outside
// any provider graph. It keeps the unread count current (one count a minute, one 600 ms after a burst of
// events), keeps the stored name and avatar fresh, reports a lost session and hands alerts to the hub.
class BackgroundAccount {
public:
    struct Handlers {
        std::function<void(const QString& reason)> onLost;
        std::function<void(const contracts::NotificationPayload&)> onNotification;
        std::function<void(const contracts::UserPayload&)> onProfile;
        std::function<void(std::optional<std::int64_t>)> onUnread;
    };
    static constexpr auto refreshEvery = std::chrono::seconds(60);
    static constexpr auto refreshDebounce = std::chrono::milliseconds(600);
    static constexpr auto retryAfter = std::chrono::seconds(30);

    BackgroundAccount(std::shared_ptr<net::GatewayClient> gateway, std::shared_ptr<net::RestClient> rest,
                      QString userId, Handlers handlers, state::Clock* clock = nullptr);
    ~BackgroundAccount();

    QCoro::Task<> start();
    void stop();
    QCoro::Task<> refresh();
    void refreshSoon();

    const QString& userId() const { return userId_; }
    const std::shared_ptr<net::RestClient>& rest() const { return rest_; }
    const std::optional<contracts::NotificationPrefsPayload>& prefs() const { return prefs_; }
    bool stopped() const { return stopped_; }

private:
    void lost(const QString& reason);
    void onConnection();
    QCoro::Task<> onReady();
    void setUnread(std::optional<std::int64_t> count);
    void onNotification(const Json& payload);
    void onPrefs(const Json& payload);
    void onUserUpdated(const Json& payload);
    void warn(const QString& text) const;

    std::shared_ptr<net::GatewayClient> gateway_;
    std::shared_ptr<net::RestClient> rest_;
    QString userId_;
    Handlers handlers_;
    state::Clock& clock_;
    std::optional<contracts::NotificationPrefsPayload> prefs_;
    std::optional<std::int64_t> lastUnread_;
    bool unreadKnown_ = false;
    bool stopped_ = false;
    bool ready_ = false;
    std::unique_ptr<state::ClockTimer> refreshTimer_;
    std::unique_ptr<state::ClockTimer> soonTimer_;
    std::unique_ptr<state::ClockTimer> retryTimer_;
    std::vector<std::function<void()>> unsubscribers_;
    std::optional<std::uint64_t> connectionListener_;
    state::Lifetime alive_;
};

}  // namespace talemo::accounts
