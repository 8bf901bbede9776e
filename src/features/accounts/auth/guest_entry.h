#pragma once

// Where a guest account belongs and what happened there last: an invite guest's server and channel, or a
// call-room guest's room code; kept per guest user in the preferences under "guest.entry.<user id>" so that
// a restarted client puts the guest back. Also the state record of the guest session.

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include "core/contracts/auth.gen.h"
#include "core/json/json_fwd.h"

namespace talemo::accounts {

struct GuestEntry {
    QString inviteCode;
    std::optional<QString> callCode = std::nullopt;
    // Why the stay ended: "removed", "link", "full", "guestsOff", "day", "host" or a close reason.
    std::optional<QString> ended = std::nullopt;
    QString serverId;
    std::optional<QString> channelId = std::nullopt;
    std::optional<QString> serverName = std::nullopt;
    std::optional<QString> serverIconId = std::nullopt;
    std::optional<QString> channelName = std::nullopt;
    std::optional<int> minutes = std::nullopt;

    bool isCallRoom() const { return callCode.has_value(); }

    // Values that can be set back to none come as suppliers; the others keep their value when not given.
    struct Changes {
        std::optional<QString> serverId = std::nullopt;
        std::optional<std::function<std::optional<QString>()>> channelId = std::nullopt;
        std::optional<QString> serverName = std::nullopt;
        std::optional<QString> serverIconId = std::nullopt;
        std::optional<QString> channelName = std::nullopt;
        std::optional<std::function<std::optional<int>()>> minutes = std::nullopt;
        std::optional<std::function<std::optional<QString>()>> ended = std::nullopt;
    };
    GuestEntry copyWith(const Changes& changes) const;

    // None when the value is no valid entry.
    static std::optional<GuestEntry> fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const GuestEntry&) const = default;
};

// The stored entry of a guest user. Failures are logged ("guest entry.<step>.failed: ") and never thrown;
// a load that fails yields none.
QCoro::Task<> saveGuestEntry(QString userId, GuestEntry entry);
QCoro::Task<std::optional<GuestEntry>> loadGuestEntry(QString userId);
QCoro::Task<> forgetGuestEntry(QString userId);
// The entry of a new guest user, who takes the place of `replaced` (the guest signed in until now, if any):
// the old user's entry goes, so entries do not pile up with every new guest account.
QCoro::Task<> replaceGuestEntry(std::optional<QString> replaced, QString userId, GuestEntry entry);

struct GuestState {
    std::optional<GuestEntry> entry = std::nullopt;
    std::optional<QDateTime> joinedAt = std::nullopt;
    // Out of voice after having been placed: the shell shows the left card.
    bool left = false;
    std::optional<QDateTime> inviteExpiresAt = std::nullopt;
    // The way back (invite or call room) is still open.
    bool inviteAlive = true;
    bool rejoining = false;
    std::optional<contracts::PendingRegistration> pending = std::nullopt;
    bool operator==(const GuestState&) const = default;
};

}  // namespace talemo::accounts
