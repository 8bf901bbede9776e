#pragma once

// Work that ends with its owner.
//
// A coroutine is resumed long after it started: the gateway answers, a worker finishes, a timer fires. By
// then the account it belongs to may be switched away, signed out or removed (its container disposed, its
// controllers destroyed), and the screen that started it closed. Work started for an owner ends when the
// owner goes; it is never resumed into freed state.
//
// The owner: an `Owner` is made from what the work belongs to, and is cheap to copy:
//   - a controller (`Owner(aliveToken())` inside a Notifier, `Owner(controller.aliveToken())` outside),
//   - a provider's build (`Owner(ref.aliveToken())`),
//   - a container (`Owner(container.ownerToken())`),
//   - a screen or any QObject (`Owner(widget)`), or a screen of an account (`Owner(widget, token)` with a
//     controller's token, `Owner(widget, container.ownerToken())` with the account's container): alive
//     while every part of it is.
//
// The calls that start owned work:
//   - `state::owned(owner, awaitable)` waits for a QCoro::Task (a gateway or REST call, a worker's job, a
//     timer) or for anything with `operator co_await` (a net::Completer); name it, then await the name (GCC
//     12 destroys some temporaries of a `co_await` expression twice):
//         auto running = state::owned(owner, scenarios.run(channelId, id, inputs, {}));
//         const QString runId = co_await running;
//     When the owner went while it waited, the coroutine is still resumed (so its frame and everything it
//     holds are freed), but the await throws `state::OwnerGone` instead of handing back the result: the
//     coroutine unwinds from that point, and so does every coroutine awaiting it, up to the one that was
//     spawned.
//   - `state::spawnFor(owner)(task)` starts a task nobody awaits on behalf of `owner`: an `OwnerGone` ends it
//     quietly, and an error it ends with after its owner went (the answer a disposed client could not
//     deliver) is dropped, not logged.
//   Nothing frees a frame from outside: frames end by unwinding, as they would on any error, so a frame is
//   never destroyed while another awaiter still holds it, and nothing leaks when the answer comes late.
//
// What code may rely on after an owned await returns: every part of its owner lives (the screen, the
// controller, the container), and so does what that owner keeps: a controller's members, a container's
// keep-alive controllers (references to them taken before the await included). Anything else (another
// screen, a controller of another provider that may be disposed on its own) still needs its own check, as
// does everything after a plain `co_await`.
//
// What still needs an explicit decision: work that must outlive its screen (a send in flight that the
// outbox carries on, an upload that finishes in the background) names the longer-lived owner, the
// controller or the container, not the screen; and whatever it does for the screen afterwards is checked
// on its own (a QPointer) or skipped.
//
// `OwnerGone` is not a std::exception, so `catch (const std::exception&)` lets it through. A `catch (...)`
// around an owned await, or around a plain await of work that awaits owned work, lets it through too, by a
// `catch (const state::OwnerGone&) { throw; }` before it (a `catch (...)` that only ends the coroutine and
// touches nothing of the owner may keep it).
//
// Cost: one weak-pointer test (and a QPointer test for a QObject owner) at each resume.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <type_traits>
#include <utility>

#include "core/state/alive_token.h"
#include "core/state/owner_token.h"
#include "core/state/spawn.h"

namespace talemo::state {

// Thrown at an owned await whose owner went while it waited. Let it through (see above).
struct OwnerGone final {};

// What owned work belongs to: a lifetime (AliveToken), a container, a QObject, or a QObject and a lifetime or
// a container.
class Owner {
public:
    Owner(AliveToken token) : token_(std::move(token)), hasToken_(true) {}  // NOLINT: implicit on purpose
    Owner(OwnerToken container) : container_(std::move(container)), hasContainer_(true) {}  // NOLINT
    Owner(const QObject* object) : object_(object), hasObject_(true) {}                     // NOLINT
    Owner(const QObject* object, AliveToken token)
        : object_(object), hasObject_(true), token_(std::move(token)), hasToken_(true) {}
    Owner(const QObject* object, OwnerToken container)
        : object_(object), hasObject_(true), container_(std::move(container)), hasContainer_(true) {}

    bool alive() const {
        return (!hasObject_ || object_) && (!hasToken_ || token_.alive()) &&
               (!hasContainer_ || container_.alive());
    }

private:
    QPointer<const QObject> object_;
    bool hasObject_ = false;
    AliveToken token_;
    bool hasToken_ = false;
    OwnerToken container_;
    bool hasContainer_ = false;
};

namespace detail {

template <class A>
concept MemberAwaitable = requires(A& a) {
    a.operator co_await();
};

// Holds the awaitable and the owner; awaiting it waits for the awaitable and refuses to hand back its
// result once the owner has gone. Named, then awaited as an lvalue (as a QCoro::Task is).
template <class A>
class OwnedAwait {
    using Stored = std::conditional_t<std::is_lvalue_reference_v<A>, A, std::remove_cvref_t<A>>;
    using Inner = decltype(std::declval<std::remove_reference_t<Stored>&>().operator co_await());

public:
    OwnedAwait(Owner owner, A&& awaitable)
        : owner_(std::move(owner)), awaitable_(std::forward<A>(awaitable)) {}
    OwnedAwait(const OwnedAwait&) = delete;
    OwnedAwait& operator=(const OwnedAwait&) = delete;

    class Awaiter {
    public:
        Awaiter(const Owner* owner, Inner inner) : owner_(owner), inner_(std::move(inner)) {}
        bool await_ready() { return !owner_->alive() || inner_.await_ready(); }
        template <class Handle>
        auto await_suspend(Handle handle) {
            return inner_.await_suspend(handle);
        }
        decltype(auto) await_resume() {
            if (!owner_->alive()) throw OwnerGone{};
            return inner_.await_resume();
        }

    private:
        const Owner* owner_;
        Inner inner_;
    };
    Awaiter operator co_await() & { return Awaiter(&owner_, awaitable_.operator co_await()); }

private:
    Owner owner_;
    Stored awaitable_;
};

template <typename T>
QCoro::Task<> runOwned(Owner owner, QCoro::Task<T> task, QString context) {
    try {
        co_await std::move(task);
    } catch (const OwnerGone&) {
    } catch (...) {
        if (owner.alive()) logUncaughtAsyncError(context, std::current_exception());
    }
}

}  // namespace detail

// Waits for `awaitable` on behalf of `owner`: its result, or OwnerGone once the owner has gone.
template <detail::MemberAwaitable A>
detail::OwnedAwait<A> owned(Owner owner, A&& awaitable) {
    return detail::OwnedAwait<A>(std::move(owner), std::forward<A>(awaitable));
}

// Starts tasks nobody awaits on behalf of one owner: `state::spawnFor(owner)(task, context)`. The owner is
// taken before the task starts (a call's callee is evaluated before its arguments, and a task runs at once
// up to its first await), so a task that destroys the callback it was started from cannot leave the owner
// to be read from a freed capture afterwards.
class OwnedSpawn {
public:
    explicit OwnedSpawn(Owner owner) : owner_(std::move(owner)) {}
    // As `spawn(task)`, and an error it ends with after its owner went is dropped.
    template <typename T>
    void operator()(QCoro::Task<T> task, QString context = {}) const {
        detail::runOwned(owner_, std::move(task), std::move(context));
    }

private:
    Owner owner_;
};

inline OwnedSpawn spawnFor(Owner owner) {
    return OwnedSpawn(std::move(owner));
}

}  // namespace talemo::state
