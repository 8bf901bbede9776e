#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace talemo::net {

// The wait between two attempts of a BootstrapRetry; replaceable (tests make it instant). By default a
// plain delay on the system clock.
using BootstrapRetryWait = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
BootstrapRetryWait& bootstrapRetryWait();

// Retries a feature's initial load with a growing pause (2, 4, 8, 16, then 30 s) while the caller says it
// still makes sense (while the gateway is connected). A newer run, a cancel or the object's destruction
// ends a running loop at its next test; the attempt already running is not interrupted.
class BootstrapRetry {
public:
    using Attempt = std::function<QCoro::Task<bool>()>;
    using Allowed = std::function<bool()>;

    explicit BootstrapRetry(QString tag);
    ~BootstrapRetry();
    BootstrapRetry(const BootstrapRetry&) = delete;
    BootstrapRetry& operator=(const BootstrapRetry&) = delete;

    const QString& tag() const { return tag_; }

    // Runs `attempt` until it returns true, `allowed` returns false, or the loop is superseded. Never fails.
    QCoro::Task<> run(Attempt attempt, Allowed allowed);
    void cancel();

private:
    static QCoro::Task<> loop(QString tag, std::shared_ptr<std::uint64_t> generation, Attempt attempt,
                              Allowed allowed);

    QString tag_;
    // Shared with running loops, so a loop outliving this object sees the destruction as a cancel.
    std::shared_ptr<std::uint64_t> generation_;
};

}  // namespace talemo::net
