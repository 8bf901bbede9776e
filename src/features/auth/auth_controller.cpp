#include "features/auth/auth_controller.h"

namespace talemo::auth {

const state::NotifierProvider<AuthController> authControllerProvider("authControllerProvider");

}  // namespace talemo::auth
