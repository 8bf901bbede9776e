#include "features/calls/common/guest_registration.h"

namespace talemo::calls {

state::Plug<void(QWidget* context)> guestRegistrationOpener;

}  // namespace talemo::calls
