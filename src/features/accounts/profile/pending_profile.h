#pragma once

#include <QString>
#include <chrono>
#include <optional>

#include "core/contracts/user.gen.h"
#include "core/state/async_provider.h"
#include "core/state/notifier.h"

namespace talemo::accounts {

// A user id reached through a profile link, held until the signed-in shell can show it. Kept in the
// preferences ("profiles.pending.id", "profiles.pending.at") for a day, so it survives a restart and a
// switch of account. One per account graph.
class PendingProfile : public state::Notifier<std::optional<QString>> {
public:
    static constexpr auto keepFor = std::chrono::hours(24);
    static constexpr const char* idKey = "profiles.pending.id";
    static constexpr const char* atKey = "profiles.pending.at";

    std::optional<QString> build() override;
    ~PendingProfile() override;

    // Keeps the user id that a link or launch argument names; ignores anything else.
    void offer(const QString& link);
    // The pending id, cleared (also from the preferences); none when nothing is pending.
    std::optional<QString> take();

private:
    std::int64_t nowMs() const;
};

extern const state::NotifierProvider<PendingProfile> pendingProfileProvider;

// Whether a message is nothing but a profile link (drawn as a contact card): its user id.
std::optional<QString> contactOnlyId(const QString& content, bool hasSticker, bool hasAttachments,
                                     bool isReply);
// The member record the profile screens take for a plain user, without the user's status and last seen.
contracts::ServerMemberPayload memberOfUser(const contracts::UserPayload& user);
// A user by id; null for a user who does not exist.
extern const state::AsyncProviderFamily<std::optional<contracts::UserPayload>, QString> contactUserProvider;

}  // namespace talemo::accounts
