#pragma once

// The unsaved rights changes of a control's access section and how they follow the server: the server's
// rows as overwrites of the control's channel, and, on every new load of the control, the draft dropping
// what the server now holds and what aims at a role that is gone.

#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>

#include "core/contracts/server.gen.h"
#include "core/permissions/channel_rights.h"

namespace talemo::contracts {
struct ControlPayload;
}  // namespace talemo::contracts

namespace talemo::control {

// The control's rights rows as overwrites of its channel, in their order; none gives an empty list.
json::List<contracts::ChannelPermissionOverwritePayload> controlRightsOverwrites(
    const QString& channelId, const contracts::ControlPayload* control);

class ControlRightsState {
public:
    // `load`: the control state's load count of the channel (`ControlState::loadOf`), which tells a new
    // record apart from the same one, since records compare by value.
    void follow(const QString& channelId, const contracts::ControlPayload* control, std::uint64_t load,
                const QSet<QString>& roleIds);
    permissions::ChannelRightsDraft& draft() { return draft_; }
    const permissions::ChannelRightsDraft& draft() const { return draft_; }

private:
    permissions::ChannelRightsDraft draft_;
    std::optional<std::uint64_t> load_;
    bool hadRows_ = false;
};

}  // namespace talemo::control
