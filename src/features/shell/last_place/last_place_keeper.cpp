#include "features/shell/last_place/last_place_keeper.h"

#include <deque>
#include <exception>

#include "core/logging/app_logger.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/ref.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/friends/friends_controller.h"
#include "features/servers/servers_controller.h"
#include "features/shell/home_coin.h"
#include "features/shell/last_place/last_place_store.h"
#include "features/view/last_place_restore.h"
#include "features/view/view_controller.h"

namespace talemo::shell {
namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

// What the start-up read for the first keeper of the process.
struct Preloaded {
    std::optional<LastPlace> place;
    bool succeeded = false;
};

Preloaded& preloaded() {
    static Preloaded value;
    return value;
}

// The part of the servers state a restore waits for.
struct ServerList {
    json::List<contracts::ServerPayload> servers;
    bool listed = false;
    bool operator==(const ServerList&) const = default;
};

bool holdsServer(const json::List<contracts::ServerPayload>& servers, const QString& id) {
    for (const contracts::ServerPayload& server : servers) {
        if (server.id == id) return true;
    }
    return false;
}

}  // namespace

// Store operations, one after the other in the order asked, each after the previous one finished, so the
// last one asked decides what stays stored. It outlives the keeper: writes asked before a container goes
// still happen.
class LastPlaceKeeper::WriteChain {
public:
    explicit WriteChain(std::shared_ptr<LastPlaceStore> store) : store_(std::move(store)) {}

    // A text to write, or none to remove the key.
    static void enqueue(const std::shared_ptr<WriteChain>& chain, std::optional<QString> text) {
        chain->queue_.push_back(std::move(text));
        if (chain->running_) return;
        chain->running_ = true;
        state::spawn(run(chain), QStringLiteral("lastPlace"));
    }

private:
    static QCoro::Task<> run(std::shared_ptr<WriteChain> self) {
        while (!self->queue_.empty()) {
            const std::optional<QString> text = std::move(self->queue_.front());
            self->queue_.pop_front();
            try {
                QCoro::Task<> step = text ? self->store_->write(*text) : self->store_->remove();
                co_await std::move(step);
            } catch (...) {
                log().warning(QStringLiteral("lastPlace.write.failed: ") +
                              state::errorText(std::current_exception()));
            }
        }
        self->running_ = false;
    }

    std::shared_ptr<LastPlaceStore> store_;
    std::deque<std::optional<QString>> queue_;
    bool running_ = false;
};

const state::NotifierProvider<LastPlaceKeeper> lastPlaceKeeperProvider("lastPlaceKeeperProvider");

LastPlaceKeeper::LastPlaceKeeper() = default;
LastPlaceKeeper::~LastPlaceKeeper() = default;

QCoro::Task<> LastPlaceKeeper::preload(std::shared_ptr<LastPlaceStore> store) {
    preloaded() = Preloaded{};
    try {
        QCoro::Task<std::optional<QString>> read = store->read();
        const std::optional<QString> text = co_await std::move(read);
        preloaded() = Preloaded{.place = LastPlace::decode(text), .succeeded = true};
    } catch (...) {
        log().warning(QStringLiteral("lastPlace.preload: ") + state::errorText(std::current_exception()));
    }
}

QCoro::Task<> removeAccountLastPlace(std::shared_ptr<LastPlaceStore> store, QString accountId) {
    if (preloaded().place && preloaded().place->u == accountId) preloaded().place.reset();
    QCoro::Task<std::optional<QString>> read = store->read();
    const std::optional<QString> text = co_await std::move(read);
    const std::optional<LastPlace> stored = LastPlace::decode(text);
    if (!stored || stored->u != accountId) co_return;
    QCoro::Task<> removal = store->remove();
    co_await std::move(removal);
}

std::optional<LastPlace> LastPlaceKeeper::build() {
    // One chain for the keeper's whole life, so a rebuild cannot run two chains side by side.
    if (!writeChain_) writeChain_ = std::make_shared<WriteChain>(ref().read(lastPlaceStoreProvider));
    const accounts::AuthState auth = ref().read(accounts::authControllerProvider);
    accountId_ = auth.user ? std::optional<QString>(auth.user->id) : std::nullopt;
    viewGeneration_ = ref().read(view::viewControllerProvider.notifier()).accountGeneration();
    dmsTrusted_ = serversTrusted_ = accountId_.has_value() && viewGeneration_ == 0;

    const Preloaded taken = std::exchange(preloaded(), Preloaded{});
    pending_.reset();
    if (taken.place && accountId_ && taken.place->u == *accountId_) pending_ = taken.place;
    restoreSettled_ = !pending_;
    ref().read(view::lastPlaceRestoreProvider)->pending = [this, alive = aliveToken()] {
        return alive && !restoreSettled_ && pending_.has_value();
    };
    const bool otherAccount = taken.place && (!accountId_ || taken.place->u != *accountId_);
    storedInSync_ = taken.succeeded && !otherAccount;
    halted_ = false;

    ref().listen(
        accounts::authControllerProvider,
        [this](const accounts::AuthState*, const accounts::AuthState& next) { followAccount(next); });
    ref().listen(view::viewControllerProvider,
                 [this](const view::ViewState*, const view::ViewState& next) { followView(next); });
    ref().listen(state::select(friends::directChatsProvider,
                               [](const friends::DirectChatsState& s) { return s.dmsLoads; }),
                 [this](const int*, const int&) {
                     dmsTrusted_ = true;
                     tryRestore();
                 });
    ref().listen(state::select(servers::serversControllerProvider,
                               [](const servers::ServersState& s) {
                                   return ServerList{.servers = s.servers, .listed = s.listed};
                               }),
                 [this](const ServerList*, const ServerList&) {
                     serversTrusted_ = true;
                     tryRestore();
                 });
    state::scheduleMicrotask([this, alive = aliveToken()] {
        if (!alive) return;
        if (pending_) {
            tryRestore();
        } else {
            startWithoutPlace();
        }
    });
    return pending_;
}

void LastPlaceKeeper::tryRestore() {
    if (restoreSettled_ || !pending_ || !mounted()) return;
    const view::ViewState current = ref().read(view::viewControllerProvider);
    if (current.view != view::AppView::homeFriends) {
        // The user has gone elsewhere already.
        pending_.reset();
        restoreSettled_ = true;
        record(current);
        return;
    }
    const LastPlace place = *pending_;
    if (place.dm) {
        const friends::DirectChatsState friends = ref().read(friends::directChatsProvider);
        if (!dmsTrusted_ || friends.dmsLoads <= 0) return;
        pending_.reset();
        restoreSettled_ = true;
        if (!friends.hasDm(*place.dm)) {
            placeGone(place);
            return;
        }
        log().info(QStringLiteral("lastPlace.opened: ") + place.toString());
        ref().read(view::viewControllerProvider.notifier()).selectDm(*place.dm);
        return;
    }
    const servers::ServersState servers = ref().read(servers::serversControllerProvider);
    if (!serversTrusted_ || !servers.listed) return;
    pending_.reset();
    restoreSettled_ = true;
    if (!place.s || !holdsServer(servers.servers, *place.s)) {
        placeGone(place);
        return;
    }
    log().info(QStringLiteral("lastPlace.opened: ") + place.toString());
    auto& controller = ref().read(servers::serversControllerProvider.notifier());
    state::spawnFor(controller.aliveToken())(controller.loadServerAndSelect(*place.s, place.c),
                                             QStringLiteral("lastPlace"));
}

void LastPlaceKeeper::placeGone(const LastPlace& place) {
    log().info(QStringLiteral("lastPlace.gone: ") + place.toString());
    record(ref().read(view::viewControllerProvider));
    if (!mounted()) return;
    if (ref().exists(shell::homeCoinProvider)) ref().read(shell::homeCoinProvider)->bootDefault();
}

void LastPlaceKeeper::startWithoutPlace() {
    if (mounted() && accountId_) record(ref().read(view::viewControllerProvider));
}

void LastPlaceKeeper::followView(const view::ViewState& view) {
    const int generation = ref().read(view::viewControllerProvider.notifier()).accountGeneration();
    if (generation != viewGeneration_) {
        // The view was reset for another account: nothing more is recorded until the account changes.
        viewGeneration_ = generation;
        pending_.reset();
        restoreSettled_ = true;
        halted_ = true;
        return;
    }
    if (!accountId_ || halted_) return;
    if (!restoreSettled_ && pending_) {
        if (view.view == view::AppView::homeFriends) return;
        log().info(QStringLiteral("lastPlace.skipped: the window is elsewhere"));
        pending_.reset();
        restoreSettled_ = true;
    }
    record(view);
}

void LastPlaceKeeper::followAccount(const accounts::AuthState& next) {
    const std::optional<QString> id = next.user ? std::optional<QString>(next.user->id) : std::nullopt;
    if (id == accountId_) return;
    const std::optional<QString> oldId = std::exchange(accountId_, id);
    pending_.reset();
    restoreSettled_ = true;
    dmsTrusted_ = serversTrusted_ = halted_ = false;
    viewGeneration_ = ref().read(view::viewControllerProvider.notifier()).accountGeneration();
    if (id) {
        // No restore for an account that signs in while the container lives: its current view is recorded.
        storedInSync_ = false;
        setState(std::nullopt);
        state::scheduleMicrotask([this, alive = aliveToken()] {
            if (alive) startWithoutPlace();
        });
        return;
    }
    if (next.lastSignOut == accounts::SignOutKind::explicitSignOut && oldId) {
        if (!(state() == std::nullopt && storedInSync_)) WriteChain::enqueue(writeChain_, std::nullopt);
        setState(std::nullopt);
        storedInSync_ = true;
    }
}

void LastPlaceKeeper::record(const view::ViewState& view) {
    if (!accountId_ || halted_ || !mounted()) return;
    const std::optional<LastPlace> place = placeOf(*accountId_, view);
    if (place == state() && storedInSync_) return;
    if (place != state()) setState(place);
    storedInSync_ = true;
    WriteChain::enqueue(writeChain_, place ? std::optional<QString>(place->toJsonText()) : std::nullopt);
}

std::optional<LastPlace> LastPlaceKeeper::placeOf(const QString& account, const view::ViewState& view) const {
    if (view.view == view::AppView::homeDm && view.dmId) {
        if (!ref().read(friends::directChatsProvider).hasDm(*view.dmId)) return std::nullopt;
        return LastPlace{.u = account, .dm = view.dmId};
    }
    if (view.view == view::AppView::server && view.serverId) {
        return LastPlace{.u = account, .s = view.serverId, .c = view.lastTextChannelOf(*view.serverId)};
    }
    return std::nullopt;
}

}  // namespace talemo::shell
