#pragma once

#include <variant>

#include "core/contracts/auth.gen.h"

namespace talemo::net {

// The answer of a registration poll: still pending, or verified with the now signed-in user's session.
struct RegistrationPending {
    bool operator==(const RegistrationPending&) const = default;
};
struct RegistrationVerified {
    contracts::AuthResponse auth;
    bool operator==(const RegistrationVerified&) const = default;
};

class RegistrationStatus {
public:
    using Value = std::variant<RegistrationPending, RegistrationVerified>;

    // Verified (the same map read as an AuthResponse) when "status" is "verified"; pending otherwise.
    static RegistrationStatus fromJson(const Json& json);

    const Value& value() const { return value_; }
    bool verified() const { return std::holds_alternative<RegistrationVerified>(value_); }
    // The session of a verified registration; null while pending.
    const contracts::AuthResponse* auth() const;
    bool operator==(const RegistrationStatus&) const = default;

private:
    explicit RegistrationStatus(Value value) : value_(std::move(value)) {}
    Value value_;
};

}  // namespace talemo::net
