#pragma once

// The channel settings dialog: name and topic, temporary rooms, privacy with its access list, listing for
// everybody, per-target rights, allowed reactions and the voice member list. Edits stay in a draft that
// follows the live channel for every setting the user has not touched, and are sent together on Save.

#include <QString>

#include "core/contracts/server.gen.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class Layer;
}

namespace talemo::servers::dialogs {

ui::Layer* showChannelSettingsDialog(QWidget* context, QString serverId, contracts::ChannelPayload channel);

}  // namespace talemo::servers::dialogs
