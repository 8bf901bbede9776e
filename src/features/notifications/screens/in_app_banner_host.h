#pragma once

// The phone layout's alert banner over the whole window: the card of the notification on the banner at the
// top centre for 4 s. Holding it stops the wait and letting go starts a fresh 4 s; a swipe upwards
// dismisses it; a tap opens the notification (a background account's through that account's action), a
// press of half a second or more does not. The desktop shell draws nothing here, and every press outside
// the card goes through to the window below.

#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/notification.gen.h"
#include "core/state/provider_container.h"

namespace talemo::state {
class ClockTimer;
}  // namespace talemo::state

namespace talemo::notifications {

class BannerSlide;

class InAppBannerHost : public QWidget {
public:
    static constexpr std::chrono::milliseconds showFor{4000};
    static constexpr std::chrono::milliseconds longPress{500};
    InAppBannerHost(state::ProviderContainer& graph, QWidget* parent = nullptr);
    ~InAppBannerHost() override;

protected:
    bool event(QEvent* event) override;

private:
    friend class BannerSlide;
    void follow(const std::optional<contracts::NotificationPayload>& banner);
    void present(const std::optional<contracts::NotificationPayload>& banner);
    void hold(quint64 timestamp);
    void release(quint64 timestamp);
    void open();
    void swiped();
    void place();

    state::ProviderContainer& graph_;
    std::vector<state::ProviderSubscription> subscriptions_;
    std::unique_ptr<state::ClockTimer> timer_;
    std::optional<quint64> pressStart_;
    bool longPress_ = false;
    std::optional<contracts::NotificationPayload> shown_;
    BannerSlide* slide_ = nullptr;
};

QWidget* makeInAppBannerHost(state::ProviderContainer& graph, QWidget* parent);

}  // namespace talemo::notifications
