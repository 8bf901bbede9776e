#pragma once

// The channel settings dialog: name and topic, temporary rooms, privacy with its access list, listing for
// everybody, per-target rights, allowed reactions and the voice member list. Edits stay in a draft that
// follows the live channel for every setting the user has not touched, and are sent together on Save.

#include <QString>
#include <functional>

#include "core/contracts/server.gen.h"
#include "core/state/plug.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class Layer;
}

namespace talemo::servers::dialogs {

ui::Layer* showChannelSettingsDialog(QWidget* context, QString serverId, contracts::ChannelPayload channel);

// The webhooks block of a text channel's settings: made by the control feature for a target
// ("channel:<id>"); its actions run at once, outside Save. Without one the block is not shown.
extern state::Plug<QWidget*(QWidget* context, const QString& target)> channelWebhooksView;

}  // namespace talemo::servers::dialogs
