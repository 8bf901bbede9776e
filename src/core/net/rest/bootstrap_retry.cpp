#include "core/net/rest/bootstrap_retry.h"

#include <algorithm>
#include <exception>

#include "core/logging/app_logger.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/sleep.h"

namespace talemo::net {

using namespace std::chrono_literals;

BootstrapRetryWait& bootstrapRetryWait() {
    static BootstrapRetryWait wait = [](std::chrono::milliseconds duration) {
        return state::sleepFor(state::systemClock(), duration);
    };
    return wait;
}

BootstrapRetry::BootstrapRetry(QString tag)
    : tag_(std::move(tag)), generation_(std::make_shared<std::uint64_t>(0)) {}

BootstrapRetry::~BootstrapRetry() {
    cancel();
}

QCoro::Task<> BootstrapRetry::run(Attempt attempt, Allowed allowed) {
    ++*generation_;
    return loop(tag_, generation_, std::move(attempt), std::move(allowed));
}

void BootstrapRetry::cancel() {
    ++*generation_;
}

QCoro::Task<> BootstrapRetry::loop(QString tag, std::shared_ptr<std::uint64_t> generation, Attempt attempt,
                                   Allowed allowed) {
    const std::uint64_t mine = *generation;
    const auto& log = logging::AppLogger::root();
    std::chrono::milliseconds pause = 2s;
    for (;;) {
        bool ok = false;
        try {
            ok = co_await attempt();
        } catch (...) {
            log.warning(QStringLiteral("bootstrap.") + tag + QStringLiteral(" attempt.threw: ") +
                        state::errorText(std::current_exception()));
            ok = false;
        }
        if (ok || *generation != mine) co_return;
        if (!allowed()) co_return;
        log.warning(QStringLiteral("bootstrap.") + tag + QStringLiteral(" retry in=") +
                    QString::number(pause.count() / 1000) + QStringLiteral("s"));
        try {
            co_await bootstrapRetryWait()(pause);
        } catch (...) {
            // A failing wait still counts as the pause.
        }
        if (*generation != mine || !allowed()) co_return;
        pause = std::min(pause * 2, std::chrono::milliseconds(30s));
    }
}

}  // namespace talemo::net
