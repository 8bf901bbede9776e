#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

#include "core/state/notifier.h"

namespace talemo::invites {

// The invite code that a link from outside (the link the program started with, or one a later start handed
// over) or the registration form left for the signed-in shell. Kept in the preferences
// ("invites.pending.code", "invites.pending.at") for a day, so it survives a restart and a switch of
// account, until the user presses Join in the preview it opened or closes that preview. One per account
// graph.
class PendingInvite : public state::Notifier<std::optional<QString>> {
public:
    static constexpr auto keepFor = std::chrono::hours(24);
    static constexpr const char* codeKey = "invites.pending.code";
    static constexpr const char* atKey = "invites.pending.at";

    std::optional<QString> build() override;
    ~PendingInvite() override;

    // A link from outside: kept when it names an invite ("/invite/" or "invite=") with a valid code; a
    // bare code is never taken from outside.
    void offer(const QString& link);
    // What the user typed: a bare code counts too.
    void offerTyped(const QString& text);
    // The pending code, out of memory; none when nothing is pending. The stored copy stays until
    // `settled`, so quitting while its preview is open keeps the invite for the next start.
    std::optional<QString> take();
    // The user took `code` up (pressed Join in its preview) or closed its preview: its stored copy goes,
    // unless another code became pending meanwhile.
    void settled(const QString& code);

private:
    void keep(const QString& code, const char* line);
    std::int64_t nowMs() const;
};

extern const state::NotifierProvider<PendingInvite> pendingInviteProvider;

}  // namespace talemo::invites
