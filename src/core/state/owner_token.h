#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/state/alive_token.h"

namespace talemo::state {

namespace detail {
class ContainerState;
}

// Identifies the provider container that made a registration with a process-wide service (a resolver, a
// callback, a subscription to a shared watch). Two containers live side by side during an account switch;
// a service keeps each registration with its token, removes a container's registrations by token, and may
// skip registrations whose owner is no longer alive. Tokens compare and hash by owner.
class OwnerToken {
public:
    OwnerToken() = default;  // no owner

    std::uint64_t id() const { return id_; }
    bool isNull() const { return id_ == 0; }
    // True until the owning container is disposed.
    bool alive() const { return alive_.alive(); }
    std::size_t hash() const { return std::hash<std::uint64_t>{}(id_); }

    friend bool operator==(const OwnerToken& a, const OwnerToken& b) { return a.id_ == b.id_; }

private:
    friend class detail::ContainerState;
    OwnerToken(std::uint64_t id, AliveToken alive) : id_(id), alive_(std::move(alive)) {}

    std::uint64_t id_ = 0;
    AliveToken alive_;
};

}  // namespace talemo::state

template <>
struct std::hash<talemo::state::OwnerToken> {
    std::size_t operator()(const talemo::state::OwnerToken& token) const noexcept { return token.hash(); }
};
