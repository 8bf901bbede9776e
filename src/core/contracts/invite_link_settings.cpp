#include "core/contracts/invite_link_settings.h"

#include <cmath>

namespace talemo::contracts {
namespace {

// Independent of the order in which the members were added.
std::size_t setHash(const QSet<QString>& set) {
    std::size_t sum = 0x5e7;
    for (const QString& member : set) sum += json::hashMix(json::hashOf(member));
    return sum;
}

}  // namespace

InviteLinkSettings InviteLinkSettings::copyWith(const Changes& c) const {
    InviteLinkSettings copy = *this;
    c.expiryHours.applyTo(copy.expiryHours);
    c.maxUses.applyTo(copy.maxUses);
    c.temporary.applyTo(copy.temporary);
    c.guest.applyTo(copy.guest);
    c.roleIds.applyTo(copy.roleIds);
    c.targetIds.applyTo(copy.targetIds);
    return copy;
}

std::size_t InviteLinkSettings::hash() const {
    std::size_t h = json::Hasher(json::typeSeed("InviteLinkSettings"))
                        .add(expiryHours)
                        .add(maxUses)
                        .add(temporary)
                        .add(guest)
                        .value();
    h = json::hashCombine(h, setHash(roleIds));
    return json::hashCombine(h, setHash(targetIds));
}

std::optional<json::Number> InviteLinkSettings::wireHours() const {
    if (!expiryHours) return std::nullopt;
    const double hours = *expiryHours;
    const double whole = std::round(hours);
    // Whole numbers beyond the 64-bit range stay reals rather than being clamped.
    if (whole == hours && std::fabs(whole) < 9.2e18)
        return json::Number::integer(static_cast<std::int64_t>(whole));
    return json::Number::real(hours);
}

}  // namespace talemo::contracts
