#pragma once

// The home coin of the rail: from anywhere it opens the home; on the home it turns through the personal
// sides (direct chats, favourites, safes) and opens the conversation of the new side. It follows every view
// change so that the side always matches the open conversation, and remembers, while the account's
// container lives, the last ordinary direct chat, notes-to-self chat and safe opened.
//
// Also here: the direct chats with unread messages the rail shows under the coin, and the scroll-to-top
// counter of the open server's channel sidebar.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/social.gen.h"
#include "core/json/list.h"
#include "core/state/alive_token.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "core/state/provider_subscription.h"

namespace talemo::view {
struct ViewState;
}  // namespace talemo::view

namespace talemo::shell {

class HomeCoin {
public:
    explicit HomeCoin(state::Ref& ref);
    virtual ~HomeCoin() = default;

    // The coin's button: the home from elsewhere; on the home the next personal side and its conversation.
    void tap();
    // Forgets the conversation wherever it is remembered (the shell's Escape closed it).
    void forget(const QString& conversationId);
    // While the container lives and only on the friends home: opens the default conversation of the
    // current side, when there is one.
    void bootDefault();

    // The last ordinary direct chat opened from the home, and the remembered notes-to-self chat and safe.
    const std::optional<QString>& lastTarget() const { return lastTarget_; }
    const std::optional<QString>& rememberedNotes() const { return notes_; }
    const std::optional<QString>& rememberedSafe() const { return safe_; }

protected:
    // The conversation the current side opens by default: the safe or notes-to-self choice, none for the
    // direct chats.
    virtual std::optional<QString> defaultDm() const;

private:
    void follow(const view::ViewState& view);
    void boot();
    void safesChanged(const json::List<contracts::DmPayload>* previous,
                      const json::List<contracts::DmPayload>& next);
    void dmsChanged(const json::List<contracts::DmPayload>* previous,
                    const json::List<contracts::DmPayload>& next);
    std::optional<QString> safeChoice() const;
    std::optional<QString> notesChoice() const;
    std::optional<QString> openDm() const;
    std::optional<QString> selfId() const;
    void select(const std::optional<QString>& conversationId);

    state::ProviderContainer& container_;
    state::AliveToken alive_;
    std::optional<QString> lastTarget_, notes_, safe_;
    bool booted_ = false;
    std::vector<state::ProviderSubscription> subscriptions_;
};

// Made on first use (the rail makes it when shown); the last place keeper only uses it when it exists.
extern const state::Provider<std::shared_ptr<HomeCoin>> homeCoinProvider;

// One direct chat with unread messages on the rail.
struct RailUnreadDm {
    int count = 0;
    contracts::DmPayload dm;
    bool operator==(const RailUnreadDm&) const = default;
};

// The direct chats with unread messages, newest last message first (chats without a readable time last,
// ties in list order); notes-to-self chats, archived chats and chats with muted peers left out.
std::vector<RailUnreadDm> railUnreadDms(const json::List<contracts::DmPayload>& dms,
                                        const std::function<bool(const QString&)>& isUserMuted,
                                        const std::optional<QString>& ownId,
                                        const std::function<int(const QString&)>& unreadCount);

// Counts the requests to scroll the open server's channel sidebar back to its top.
class ServerScrollTop : public state::Notifier<int> {
public:
    int build() override { return 0; }
    // Adds one; returns the value before.
    int request();
};

extern const state::NotifierProvider<ServerScrollTop> serverScrollTopProvider;

}  // namespace talemo::shell
