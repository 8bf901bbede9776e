#include "features/shell/home_coin.h"

#include <algorithm>

#include "core/json/instant.h"
#include "core/state/microtask.h"
#include "core/state/ref.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/friends/friends_controller.h"
#include "features/safes/safes_controller.h"
#include "features/shell/mobile_coins.h"
#include "features/view/last_place_restore.h"
#include "features/view/view_controller.h"

namespace talemo::shell {

namespace {

using DmList = json::List<contracts::DmPayload>;

bool holds(const DmList& list, const QString& conversationId) {
    return std::any_of(list.begin(), list.end(),
                       [&](const contracts::DmPayload& dm) { return dm.conversationId == conversationId; });
}

bool isHomeView(view::AppView view) {
    return view == view::AppView::homeFriends || view == view::AppView::homeDm;
}

}  // namespace

const state::Provider<std::shared_ptr<HomeCoin>> homeCoinProvider("homeCoinProvider", [](state::Ref& ref) {
    return std::make_shared<HomeCoin>(ref);
});

HomeCoin::HomeCoin(state::Ref& ref) : container_(ref.container()), alive_(ref.aliveToken()) {
    // The listeners end with this build, which also ends this object's life in the container.
    subscriptions_.push_back(
        container_.listen(view::viewControllerProvider,
                          [this](const view::ViewState*, const view::ViewState& next) { follow(next); }));
    subscriptions_.push_back(container_.listen(
        state::select(safes::safesProvider, [](const safes::SafesState& s) { return s.safes; }),
        [this](const DmList* previous, const DmList& next) { safesChanged(previous, next); }));
    subscriptions_.push_back(container_.listen(
        state::select(friends::directChatsProvider, [](const friends::DirectChatsState& s) { return s.dms; }),
        [this](const DmList* previous, const DmList& next) { dmsChanged(previous, next); }));
    subscriptions_.push_back(
        container_.listen(state::select(friends::friendsControllerProvider,
                                        [](const friends::FriendsState& s) { return !s.dms.empty(); }),
                          [this](const bool*, const bool& any) {
                              if (any) boot();
                          }));
    if (!container_.read(friends::directChatsProvider).dms.empty()) {
        const state::AliveToken alive = alive_;
        state::scheduleMicrotask([this, alive] {
            if (alive) boot();
        });
    }
}

std::optional<QString> HomeCoin::selfId() const {
    return container_.read(accounts::selfUserIdProvider);
}

std::optional<QString> HomeCoin::openDm() const {
    const view::ViewState& view = container_.read(view::viewControllerProvider);
    if (view.view != view::AppView::homeDm) return std::nullopt;
    return view.dmId;
}

void HomeCoin::select(const std::optional<QString>& conversationId) {
    auto& view = container_.read(view::viewControllerProvider.notifier());
    if (conversationId) {
        view.selectDm(*conversationId);
    } else {
        view.openFriends();
    }
}

void HomeCoin::follow(const view::ViewState& view) {
    if (!alive_) return;
    auto& coins = container_.read(mobileCoinsProvider.notifier());
    if (view.view == view::AppView::homeFriends) {
        lastTarget_.reset();
        coins.setPersonal(PersonalSide::chats, false);
        return;
    }
    if (view.view != view::AppView::homeDm || !view.dmId) return;
    const QString c = *view.dmId;
    const friends::FriendsState& friends = container_.read(friends::friendsControllerProvider);
    if (holds(friends.safes, c)) {
        safe_ = c;
        coins.setPersonal(PersonalSide::safes, false);
        return;
    }
    const std::optional<QString> own = selfId();
    const bool notes =
        own && std::any_of(friends.dms.begin(), friends.dms.end(), [&](const contracts::DmPayload& dm) {
            return dm.conversationId == c && dm.user.id == *own;
        });
    if (notes) {
        notes_ = c;
        coins.setPersonal(PersonalSide::favorites, false);
        return;
    }
    lastTarget_ = c;
    coins.setPersonal(PersonalSide::chats, false);
}

void HomeCoin::boot() {
    if (booted_ || !alive_) return;
    booted_ = true;
    // A remembered place not yet restored wins: the keeper opens it, or the default when it is gone.
    if (container_.read(view::lastPlaceRestoreProvider)->isPending()) return;
    bootDefault();
}

void HomeCoin::bootDefault() {
    if (!alive_) return;
    const view::ViewState& view = container_.read(view::viewControllerProvider);
    if (view.view != view::AppView::homeFriends) return;
    if (const std::optional<QString> target = defaultDm())
        container_.read(view::viewControllerProvider.notifier()).selectDm(*target);
}

std::optional<QString> HomeCoin::defaultDm() const {
    switch (container_.read(mobileCoinsProvider).personal) {
        case PersonalSide::safes:
            return safeChoice();
        case PersonalSide::favorites:
            return notesChoice();
        case PersonalSide::chats:
            break;
    }
    return std::nullopt;
}

void HomeCoin::tap() {
    if (!alive_) return;
    auto& coins = container_.read(mobileCoinsProvider.notifier());
    auto& view = container_.read(view::viewControllerProvider.notifier());
    if (!isHomeView(view.state().view)) {
        coins.setPersonal(PersonalSide::chats, false);
        view.openFriends();
        return;
    }
    const PersonalSide before = coins.state().personal;
    coins.flipPersonal();
    switch (before) {
        case PersonalSide::safes: {
            const bool known =
                lastTarget_ && holds(container_.read(friends::directChatsProvider).dms, *lastTarget_);
            select(known ? lastTarget_ : std::nullopt);
            break;
        }
        case PersonalSide::favorites:
            if (const auto safe = safeChoice()) view.selectDm(*safe);
            break;
        case PersonalSide::chats:
            if (const auto notes = notesChoice()) view.selectDm(*notes);
            break;
    }
}

void HomeCoin::forget(const QString& conversationId) {
    if (notes_ == conversationId) notes_.reset();
    if (safe_ == conversationId) safe_.reset();
    if (lastTarget_ == conversationId) lastTarget_.reset();
}

std::optional<QString> HomeCoin::safeChoice() const {
    const DmList& safes = container_.read(safes::safesProvider).safes;
    if (safes.empty()) return std::nullopt;
    if (safe_ && holds(safes, *safe_)) return safe_;
    return safes.front().conversationId;
}

std::optional<QString> HomeCoin::notesChoice() const {
    const std::optional<QString> own = selfId();
    if (!own) return std::nullopt;
    std::optional<QString> untitled;
    for (const auto& dm : container_.read(friends::directChatsProvider).dms) {
        if (dm.user.id != *own) continue;
        if (notes_ && dm.conversationId == *notes_) return notes_;
        if (!dm.title) untitled = dm.conversationId;
    }
    return untitled;
}

void HomeCoin::safesChanged(const DmList* previous, const DmList& next) {
    if (!alive_) return;
    const std::optional<QString> open = openDm();
    if (!open || holds(next, *open) || !previous || !holds(*previous, *open)) return;
    if (safe_ == *open) safe_.reset();
    select(safeChoice());
}

void HomeCoin::dmsChanged(const DmList* previous, const DmList& next) {
    if (!alive_) return;
    const std::optional<QString> open = openDm();
    const std::optional<QString> own = selfId();
    if (!open || !own || holds(next, *open) || !previous) return;
    const bool wasNotes = std::any_of(
        previous->begin(), previous->end(),
        [&](const contracts::DmPayload& dm) { return dm.conversationId == *open && dm.user.id == *own; });
    if (!wasNotes) return;
    if (notes_ == *open) notes_.reset();
    select(notesChoice());
}

std::vector<RailUnreadDm> railUnreadDms(const json::List<contracts::DmPayload>& dms,
                                        const std::function<bool(const QString&)>& isUserMuted,
                                        const std::optional<QString>& ownId,
                                        const std::function<int(const QString&)>& unreadCount) {
    struct Kept {
        std::int64_t at;
        std::size_t index;
        RailUnreadDm entry;
    };
    std::vector<Kept> kept;
    std::size_t index = 0;
    for (const auto& dm : dms) {
        const std::size_t i = index++;
        if (ownId && dm.user.id == *ownId) continue;
        if (dm.archived || isUserMuted(dm.user.id)) continue;
        const int unread = unreadCount(dm.conversationId);
        if (unread <= 0) continue;
        std::int64_t at = 0;
        if (dm.lastMessageAt) {
            if (const auto instant = json::Instant::tryParse(*dm.lastMessageAt))
                at = instant->millisecondsSinceEpoch();
        }
        kept.push_back(Kept{at, i, RailUnreadDm{unread, dm}});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.at > b.at; });
    std::vector<RailUnreadDm> out;
    out.reserve(kept.size());
    for (auto& k : kept) out.push_back(std::move(k.entry));
    return out;
}

const state::NotifierProvider<ServerScrollTop> serverScrollTopProvider("serverScrollTopProvider");

int ServerScrollTop::request() {
    const int before = state();
    setState(before + 1);
    return before;
}

}  // namespace talemo::shell
