#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "core/state/alive_token.h"
#include "core/state/provider.h"

namespace talemo::shell {

// The home side of the shell: which direct chat the friends home opens by default.
class HomeCoin {
public:
    explicit HomeCoin(state::Ref& ref);
    virtual ~HomeCoin() = default;

    // While the container lives and only on the friends home: opens the default direct chat, when there is
    // one.
    void bootDefault();

protected:
    // The direct chat the coin state chooses as the home side; none while no coin state is kept.
    virtual std::optional<QString> defaultDm() const { return std::nullopt; }

private:
    state::ProviderContainer& container_;
    state::AliveToken alive_;
};

// Made on first use; the last place keeper only uses it when it already exists.
extern const state::Provider<std::shared_ptr<HomeCoin>> homeCoinProvider;

}  // namespace talemo::shell
