#pragma once

// Shows a server's voice channel in the main view: when the view is not on that server it loads and
// selects the server first (without landing on a text channel), then selects the channel. A failed load
// is logged as `failureKey` + the error and selects nothing. `alive` is a controller's of `graph`: the load
// waits as its work, and the task ends with state::OwnerGone when that controller goes meanwhile.

#include <QCoroTask>
#include <QString>

#include "core/state/alive_token.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::calls {

QCoro::Task<> showVoiceChannel(state::ProviderContainer* graph, state::AliveToken alive, QString serverId,
                               QString channelId, QString failureKey);

}  // namespace talemo::calls
