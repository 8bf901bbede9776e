#include "features/accounts/auth/registration_poll.h"

#include "core/json/instant.h"
#include "core/logging/app_logger.h"
#include "core/net/rest/api_exception.h"
#include "core/net/rest/rest_client.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"

namespace talemo::accounts {

RegistrationPoll::RegistrationPoll(std::shared_ptr<net::RestClient> rest,
                                   contracts::PendingRegistration pending, Handlers handlers,
                                   state::Clock* clock)
    : rest_(std::move(rest)),
      pending_(std::move(pending)),
      handlers_(std::move(handlers)),
      clock_(clock ? *clock : state::systemClock()) {
    const auto alive = alive_.token();
    timer_ = clock_.createTimer([this, alive] {
        if (alive && running_) {
            const state::Owner owner(alive);
            state::spawnFor(owner)(poll(), QStringLiteral("auth registration.poll"));
        }
    });
}

RegistrationPoll::~RegistrationPoll() {
    stop();
}

void RegistrationPoll::start() {
    if (running_) return;
    running_ = true;
    timer_->start(every, true);
}

void RegistrationPoll::startNow() {
    if (running_) return;
    running_ = true;
    timer_->start(every, true);
    state::spawnFor(alive_.token())(poll(), QStringLiteral("auth registration.poll"));
}

void RegistrationPoll::stop() {
    running_ = false;
    timer_->stop();
}

bool RegistrationPoll::expired() const {
    const auto at = json::Instant::tryParse(pending_.expiresAt);
    return at && at->millisecondsSinceEpoch() <= clock_.wallNowMs();
}

QCoro::Task<> RegistrationPoll::poll() {
    if (!running_) co_return;
    if (expired()) {
        stop();
        if (handlers_.onExpired) handlers_.onExpired();
        co_return;
    }
    ++inFlight_;
    auto rest = rest_;
    std::optional<net::RegistrationStatus> status;
    std::exception_ptr failure;
    try {
        auto checking = state::owned(alive_.token(), rest->checkRegistrationStatus(pending_.pollToken));
        status = co_await checking;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    --inFlight_;
    if (!running_) co_return;
    if (status && status->auth()) {
        stop();
        const contracts::AuthResponse auth = *status->auth();
        if (handlers_.onVerified) handlers_.onVerified(auth);
        co_return;
    }
    if (failure) {
        const auto refusal = net::apiRefusal(failure);
        if (refusal && (refusal->statusCode == 404 || refusal->statusCode == 410)) {
            stop();
            if (handlers_.onExpired) handlers_.onExpired();
            co_return;
        }
        if (handlers_.onFailure) handlers_.onFailure(failure);
    }
}

}  // namespace talemo::accounts
