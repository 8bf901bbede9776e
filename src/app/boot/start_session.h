#pragma once

// How a provider container starts (src/features/accounts/start_session.h).

#include "features/accounts/start_session.h"

namespace talemo::app {

using accounts::RestoreSession;
using accounts::SignedInSession;
using accounts::SignInScreen;
using accounts::StartSession;
using accounts::startSessionKind;

}  // namespace talemo::app
