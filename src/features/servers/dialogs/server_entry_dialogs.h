#pragma once

// The create-server and join-server dialogs of the rail's add-server menu.

#include <functional>

class QWidget;

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class Layer;
}

namespace talemo::servers::dialogs {

// The create-server dialog (520 wide, keyed "create-server-dialog"); `onBack` runs after its back button
// closed it.
ui::Layer* showCreateServerDialog(QWidget* context, std::function<void()> onBack = {});
// The join-server dialog (460 wide, keyed "join-server-dialog").
ui::Layer* showJoinServerDialog(QWidget* context, std::function<void()> onBack = {});

}  // namespace talemo::servers::dialogs
