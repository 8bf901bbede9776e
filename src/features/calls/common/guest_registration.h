#pragma once

// How screens below the call room screens (the share menu's guest plate) open the registration of a guest
// account: the guest screens register the opener at start; without it nothing opens.

#include <QWidget>

#include "core/state/plug.h"

namespace talemo::calls {

extern state::Plug<void(QWidget* context)> guestRegistrationOpener;

}  // namespace talemo::calls
