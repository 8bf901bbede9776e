#pragma once

// How a whole server notifies the user: mentions only or nothing (a server mute without end), and whether
// mentions of everyone and of roles are suppressed. Each change applies at once.

#include <QString>

class QWidget;

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class Layer;
}

namespace talemo::servers::dialogs {

ui::Layer* showServerNotifyDialog(QWidget* context, QString serverId);

}  // namespace talemo::servers::dialogs
