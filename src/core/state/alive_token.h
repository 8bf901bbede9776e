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

// The owner's side: an object keeps a Lifetime as a member and hands out tokens from it; every token turns
// false when the Lifetime ends (explicitly, or with its owner). `renew` ends the current tokens and starts a
// new life (a provider's next build). This is the one liveness mechanism of the code base.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    AliveToken token() const { return AliveToken(flag_); }
    bool alive() const { return flag_ != nullptr; }
    void end() { flag_.reset(); }
    void renew() { flag_ = std::make_shared<const char>(0); }

private:
    std::shared_ptr<const char> flag_ = std::make_shared<const char>(0);
};

}  // namespace talemo::state
