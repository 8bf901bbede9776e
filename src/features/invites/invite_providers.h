#pragma once

// The invite records looked up by key, shared by every screen that asks for the same key, and the one road
// by which an invite link reaches a person.

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <utility>

#include "core/contracts/invite.gen.h"
#include "core/state/async_provider.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::invites {

// How long a resolved preview stays in memory after it was asked for, watched or not.
inline constexpr std::chrono::seconds previewKeptFor{60};

// An invite's preview by code ("invite:resolve"). Kept `previewKeptFor` after it was made, then only while
// watched; a failure stays until the provider is disposed and asked for again (no retry).
extern const state::AsyncProviderFamily<contracts::InvitePreviewPayload, QString> invitePreviewProvider;

// How a member came into a server, by (server id, user id) ("member:join-method"); no retry either.
using JoinMethodKey = std::pair<QString, QString>;
extern const state::AsyncProviderFamily<contracts::MemberJoinMethodPayload, JoinMethodKey>
    memberJoinMethodProvider;

// Sends an invite link to one person as a direct message: opens (or starts) the direct chat with them and
// posts the link alone through the outbox. Completes once sent; throws the failure of either step.
QCoro::Task<> sendInviteToUser(state::ProviderContainer& graph, QString link, QString userId);

}  // namespace talemo::invites
