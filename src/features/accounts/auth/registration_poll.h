#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "core/contracts/auth.gen.h"
#include "core/state/alive_token.h"

namespace talemo::net {
class RestClient;
}
namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::accounts {

// Asks the server every 3 seconds whether a pending registration was confirmed, whether or not the previous
// question was answered (a slow answer does not hold the next question back). It stops when the
// registration is verified (the session goes to `onVerified`, once), when its expiry passed or the server
// says it lapsed (`onExpired`), or when stopped or destroyed; answers that arrive after the stop are dropped.
class RegistrationPoll {
public:
    static constexpr auto every = std::chrono::seconds(3);

    struct Handlers {
        std::function<void(const contracts::AuthResponse&)> onVerified = nullptr;
        std::function<void()> onExpired = nullptr;
        // A failed poll (unreachable, refused); polling goes on unless the registration lapsed.
        std::function<void(std::exception_ptr)> onFailure = nullptr;
    };

    RegistrationPoll(std::shared_ptr<net::RestClient> rest, contracts::PendingRegistration pending,
                     Handlers handlers, state::Clock* clock = nullptr);
    ~RegistrationPoll();

    void start();
    // Starts with a poll at once instead of after the first period.
    void startNow();
    void stop();
    bool running() const { return running_; }
    // A new expiry after a resent confirmation.
    void setPending(contracts::PendingRegistration pending) { pending_ = std::move(pending); }
    // Polls in flight now.
    int inFlight() const { return inFlight_; }

private:
    QCoro::Task<> poll();
    bool expired() const;

    std::shared_ptr<net::RestClient> rest_;
    contracts::PendingRegistration pending_;
    Handlers handlers_;
    state::Clock& clock_;
    std::unique_ptr<state::ClockTimer> timer_;
    bool running_ = false;
    int inFlight_ = 0;
    state::Lifetime alive_;
};

}  // namespace talemo::accounts
