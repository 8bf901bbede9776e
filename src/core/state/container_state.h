#pragma once

// Internal: the shared part of a ProviderContainer that its elements point to.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/state/owner_token.h"
#include "core/state/provider_element.h"
#include "core/state/provider_override.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::state::detail {

class ContainerState : public std::enable_shared_from_this<ContainerState> {
public:
    ContainerState(ProviderContainer& owner, std::vector<Override> overrides);
    ~ContainerState();

    ProviderContainer& owner() const { return *owner_; }
    bool disposed() const { return disposed_; }
    OwnerToken ownerToken() const { return OwnerToken(id_, alive_.token()); }

    // The element of a provider, created (not yet built) when missing. Throws once disposed.
    Element& lookup(const ProviderBase& provider);
    Element* find(const ProviderBase& provider) const;
    std::uint64_t nextSequence() { return ++sequence_; }

    // A stale element is rebuilt in the next microtask when something listens to it.
    void enqueue(Element& element);
    void remove(Element& element);
    void dispose();

private:
    void flush();

    ProviderContainer* owner_;
    std::uint64_t id_;
    std::uint64_t sequence_ = 0;
    bool disposed_ = false;
    bool flushScheduled_ = false;
    Lifetime alive_;
    std::unordered_map<ProviderKey, std::shared_ptr<const Recipe>, ProviderKeyHash> overrides_;
    std::unordered_map<ProviderKey, std::shared_ptr<Element>, ProviderKeyHash> elements_;
    std::vector<std::weak_ptr<Element>> pending_;
};

}  // namespace talemo::state::detail
