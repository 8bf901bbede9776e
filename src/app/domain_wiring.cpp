#include "app/domain_wiring.h"

#include "core/state/provider_container.h"
#include "core/state/ref.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/friends/friends_controller.h"
#include "features/servers/servers_controller.h"
#include "features/settings/settings_controller.h"
#include "features/view/view_controller.h"

namespace talemo::app {

namespace {

template <class Reader>
void readInOrder(Reader& reader) {
    reader.read(bootstrap::bootstrapControllerProvider);
    reader.read(settings::settingsControllerProvider);
    reader.read(view::viewControllerProvider);
    reader.read(servers::serversControllerProvider);
    reader.read(friends::friendsControllerProvider);
}

}  // namespace

void readDomainControllers(state::ProviderContainer& container) {
    readInOrder(container);
}

void readDomainControllers(state::Ref& ref) {
    readInOrder(ref);
}

void eagerInitDomainControllers(state::Ref& ref) {
    readDomainControllers(ref);
}

}  // namespace talemo::app
