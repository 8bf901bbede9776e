#include "features/control/machines/machine_rights.h"

#include "core/permissions/permissions.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/servers_controller.h"

namespace talemo::control {

const state::Provider<bool> manageMachinesProvider("manageMachinesProvider", [](state::Ref& ref) {
    const servers::DetailPtr detail = ref.watch(servers::activeServerDetailProvider);
    const std::optional<QString> user = ref.watch(accounts::selfUserIdProvider);
    if (!detail) return false;
    return permissions::canManageMachines(detail.get(), user);
});

}  // namespace talemo::control
