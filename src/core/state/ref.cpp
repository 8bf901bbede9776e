#include "core/state/ref.h"

#include <stdexcept>
#include <string>

#include "core/state/container_state.h"

namespace talemo::state {

detail::Element& Ref::self() const {
    if (!alive_.alive())
        throw std::logic_error(std::string("state: ") + detail::nameOf(*element_) +
                               ": ref used after its build was disposed");
    return *element_;
}

void Ref::onDispose(std::function<void()> callback) const {
    self().onDispose(std::move(callback));
}

void Ref::invalidate(const ProviderBase& provider) const {
    if (auto* element = self().container().find(provider)) element->markDirty();
}

void Ref::invalidateSelf() const {
    self().markDirty();
}

bool Ref::exists(const ProviderBase& provider) const {
    return self().container().find(provider) != nullptr;
}

OwnerToken Ref::ownerToken() const {
    return self().container().ownerToken();
}

ProviderContainer& Ref::container() const {
    return self().container().owner();
}

}  // namespace talemo::state
