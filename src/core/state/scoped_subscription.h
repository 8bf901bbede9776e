#pragma once

#include <utility>

#include "core/state/provider_subscription.h"

namespace talemo::state {

// A listener that ends with its holder: closed when the holder is destroyed or given another one (a widget
// that listens while it lives, or for as long as it shows one conversation). A ProviderSubscription that is
// dropped without close() keeps its listener, and what it captured, for as long as the container lives.
// Move-only.
class ScopedSubscription {
public:
    ScopedSubscription() = default;
    ScopedSubscription(ProviderSubscription subscription)  // NOLINT(google-explicit-constructor)
        : subscription_(std::move(subscription)) {}
    ScopedSubscription(ScopedSubscription&& other) noexcept
        : subscription_(std::exchange(other.subscription_, {})) {}
    ScopedSubscription& operator=(ScopedSubscription&& other) noexcept {
        if (this != &other) {
            subscription_.close();
            subscription_ = std::exchange(other.subscription_, {});
        }
        return *this;
    }
    ScopedSubscription(const ScopedSubscription&) = delete;
    ScopedSubscription& operator=(const ScopedSubscription&) = delete;
    ~ScopedSubscription() { subscription_.close(); }

    void close() { std::exchange(subscription_, {}).close(); }
    bool closed() const { return subscription_.closed(); }

private:
    ProviderSubscription subscription_;
};

}  // namespace talemo::state
