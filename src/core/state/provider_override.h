#pragma once

#include <memory>

#include "core/state/provider_base.h"

namespace talemo::state {

// Replaces how one provider (or one family member) is built in one container; given to the container's
// constructor. Made by overrideWith / overrideWithValue of the provider.
class Override {
public:
    Override(const ProviderBase& provider, std::shared_ptr<const detail::Recipe> recipe)
        : provider_(provider), recipe_(std::move(recipe)) {}

    const ProviderBase& provider() const { return provider_; }
    const std::shared_ptr<const detail::Recipe>& recipe() const { return recipe_; }

private:
    ProviderBase provider_;
    std::shared_ptr<const detail::Recipe> recipe_;
};

}  // namespace talemo::state
