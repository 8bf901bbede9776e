#pragma once

// Tells the account's gateway connection whether the client is in active use (the window is visible, or a
// voice session runs) and nudges it when the user comes back: a hidden window stops the liveness probes, and
// a window shown again (after a sleep, say) redials a broken connection at once instead of waiting for the
// back-off.

#include <QString>
#include <memory>
#include <variant>

#include "core/state/provider.h"

namespace talemo::shell {

// What the reactor drives: by default the account's gateway client.
class GatewayActivityTarget {
public:
    virtual ~GatewayActivityTarget() = default;
    virtual void setActive(bool active) = 0;
    virtual void nudge(const QString& reason) = 0;
};
extern const state::Provider<std::shared_ptr<GatewayActivityTarget>> gatewayActivityTargetProvider;

// No value: its build subscribes to the window visibility, the window focus and the voice state, and the
// subscriptions last as long as the container (or until the gateway client changes).
extern const state::Provider<std::monostate> gatewayActivityReactorProvider;

}  // namespace talemo::shell
