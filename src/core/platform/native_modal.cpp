#include "core/platform/native_modal.h"

#include <QCoreApplication>
#include <QTimer>
#include <coroutine>
#include <deque>
#include <memory>

#include "core/logging/app_logger.h"
#include "core/platform/native_channels.h"
#include "core/platform/one_shot.h"
#include "core/state/spawn.h"

namespace talemo::platform {
namespace {

const QString kChannel = QStringLiteral("talemo/native_modal");

struct ModalState {
    bool suspended = false;
    bool busy = false;  // a guarded run holds the turn
    std::deque<std::coroutine_handle<>> waiting;
    std::chrono::milliseconds timeout{10000};
    Broadcast<bool> changes;
    Broadcast<int> closed;
};

ModalState& modal() {
    static auto* state = new ModalState;
    return *state;
}

void setSuspended(bool value) {
    auto& m = modal();
    if (m.suspended == value) return;
    m.suspended = value;
    m.changes.add(value);
}

// Waits for the turn of one guarded run.
struct Turn {
    bool await_ready() const noexcept {
        auto& m = modal();
        if (m.busy) return false;
        m.busy = true;
        return true;
    }
    void await_suspend(std::coroutine_handle<> handle) { modal().waiting.push_back(handle); }
    void await_resume() const noexcept {}
};

// Hands the turn to the next waiting run (from the event loop), or frees it.
void releaseTurn() {
    auto& m = modal();
    if (m.waiting.empty()) {
        m.busy = false;
        return;
    }
    auto next = m.waiting.front();
    m.waiting.pop_front();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

// One call or its time-out (none), whichever comes first.
using Race = OneShot<std::optional<ChannelReply>>;

QCoro::Task<> feed(std::shared_ptr<Race> race, QString method) {
    auto call = NativeChannels::instance().call(kChannel, method);
    ChannelReply reply = co_await std::move(call);
    race->fill(std::move(reply));
}

// The answer of `method`, or none after logging a failure or a time-out.
QCoro::Task<std::optional<QVariant>> invoke(QString method) {
    auto race = std::make_shared<Race>();
    const auto timeout = modal().timeout;
    QTimer::singleShot(timeout, QCoreApplication::instance(), [race] { race->fill(std::nullopt); });
    state::spawn(feed(race, method), QStringLiteral("nativeModal"));
    auto awaiter = Race::wait(race);
    const std::optional<ChannelReply> reply = co_await awaiter;
    if (!reply) {
        logging::AppLogger::root().warning(QStringLiteral("nativeModal.") + method +
                                           QStringLiteral(".timedOut: no answer from the host after ") +
                                           QString::number(timeout.count()) +
                                           QStringLiteral(" ms; the guard goes on without it"));
        co_return std::nullopt;
    }
    if (reply->isValue()) co_return reply->value();
    logging::AppLogger::root().warning(QStringLiteral("nativeModal.") + method + QStringLiteral(".failed: ") +
                                       reply->describe());
    co_return std::nullopt;
}

void logCaught(const std::optional<QVariant>& answer) {
    if (!answer || !isChannelMap(*answer)) return;
    const QVariantMap m = answer->toMap();
    const auto dropped = channelInteger(m.value(QStringLiteral("droppedInput"))).value_or(0);
    const auto muted = channelInteger(m.value(QStringLiteral("mutedTicks"))).value_or(0);
    const bool timedOut = channelFlag(m.value(QStringLiteral("suspendTimedOut"))).value_or(false);
    if (dropped > 0 || muted > 0 || timedOut) {
        logging::AppLogger::root().warning(QStringLiteral("nativeModal.guard.caught: droppedInput=") +
                                           QString::number(dropped) + QStringLiteral(" mutedTicks=") +
                                           QString::number(muted) + QStringLiteral(" suspendTimedOut=") +
                                           (timedOut ? QStringLiteral("true") : QStringLiteral("false")));
    }
}

}  // namespace

bool NativeModal::hooksSuspended() {
    return modal().suspended;
}
Broadcast<bool>& NativeModal::suspendedChanges() {
    return modal().changes;
}
Broadcast<int>& NativeModal::closed() {
    return modal().closed;
}
std::chrono::milliseconds NativeModal::callTimeout() {
    return modal().timeout;
}
void NativeModal::setCallTimeout(std::chrono::milliseconds timeout) {
    modal().timeout = timeout;
}

QCoro::Task<> NativeModal::enter() {
    Turn turn;
    co_await turn;
    setSuspended(true);
    auto call = invoke(QStringLiteral("begin"));
    co_await std::move(call);
}

QCoro::Task<> NativeModal::leave() {
    auto call = invoke(QStringLiteral("end"));
    const auto answer = co_await std::move(call);
    logCaught(answer);
    setSuspended(false);
    releaseTurn();
    modal().closed.add(0);
}

}  // namespace talemo::platform
