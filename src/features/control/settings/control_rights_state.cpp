#include "features/control/settings/control_rights_state.h"

#include <vector>

#include "core/contracts/control/control.gen.h"

namespace talemo::control {

json::List<contracts::ChannelPermissionOverwritePayload> controlRightsOverwrites(
    const QString& channelId, const contracts::ControlPayload* control) {
    std::vector<contracts::ChannelPermissionOverwritePayload> out;
    if (control && control->rightsRows) {
        for (const contracts::ControlRightsRow& row : *control->rightsRows) {
            contracts::ChannelPermissionOverwritePayload o;
            o.channelId = channelId;
            o.targetType = row.targetType;
            o.targetId = row.targetId;
            o.permissionKey = row.permissionKey;
            o.effect = row.effect;
            out.push_back(std::move(o));
        }
    }
    return json::List<contracts::ChannelPermissionOverwritePayload>(std::move(out));
}

void ControlRightsState::follow(const QString& channelId, const contracts::ControlPayload* control,
                                std::uint64_t load, const QSet<QString>& roleIds) {
    const bool hasRows = control && control->rightsRows.has_value();
    const bool first = !load_;
    const bool unchanged = first || *load_ == load || (!hadRows_ && !hasRows);
    load_ = load;
    hadRows_ = hasRows;
    if (unchanged) return;
    draft_.follow(permissions::overwritesBySlot(controlRightsOverwrites(channelId, control)), roleIds);
}

}  // namespace talemo::control
