#pragma once

#include <memory>

namespace talemo::state {

// Tells whether an object (a provider's build, a controller, a container) still lives. Cheap to copy; keep
// one across a `co_await` and test it before touching the object again.
class AliveToken {
public:
    AliveToken() = default;  // never alive
    explicit AliveToken(std::weak_ptr<const void> sentinel) : sentinel_(std::move(sentinel)) {}

    bool alive() const { return !sentinel_.expired(); }
    explicit operator bool() const { return alive(); }

private:
    std::weak_ptr<const void> sentinel_;
};

}  // namespace talemo::state
