#pragma once

#include <QSet>
#include <QString>
#include <optional>

#include "core/json/record_support.h"

namespace talemo::contracts {

// The settings of an invite link about to be made or changed, as the invite dialog and edit form keep them.
// Construct with designated initializers; the dialog starts from `.expiryHours = 168`.
struct InviteLinkSettings {
    // Lifetime in hours; absent: the link never expires.
    std::optional<double> expiryHours{};
    // Absent: no limit.
    std::optional<std::int64_t> maxUses{};
    bool temporary = false;
    bool guest = false;
    QSet<QString> roleIds{};
    // The users the link is addressed to.
    QSet<QString> targetIds{};

    // The argument of copyWith: left out keeps a field; `expiryHours` and `maxUses` can also be cleared.
    struct Changes {
        json::Change<double> expiryHours{};
        json::Change<std::int64_t> maxUses{};
        json::Change<bool> temporary{};
        json::Change<bool> guest{};
        json::Change<QSet<QString>> roleIds{};
        json::Change<QSet<QString>> targetIds{};
    };

    InviteLinkSettings copyWith(const Changes& changes) const;
    // Sets compare by members, in any order.
    bool operator==(const InviteLinkSettings& other) const = default;
    std::size_t hash() const;

    // The lifetime as sent to the server: a whole number of hours as an integer (168.0 goes as 168), any
    // other value as the real itself (0.5); none when the link never expires.
    std::optional<json::Number> wireHours() const;
};

}  // namespace talemo::contracts

TALEMO_RECORD_HASH(talemo::contracts::InviteLinkSettings)
