#include "features/control/control_records_seen_source.h"

#include "core/state/provider_container.h"
#include "core/state/ref.h"
#include "features/control/control_controller.h"
#include "features/servers/control_records_seen.h"

namespace talemo::control {

void registerControlRecordsSeen() {
    servers::controlRecordsSeenSource.set([](state::Ref& ref) {
        const ControlState& state = ref.watch(controlControllerProvider);
        servers::ControlRecordsSeen seen;
        for (const auto& [channelId, control] : state.controls) {
            seen.known.insert(channelId);
            if (control.can(u"control_manage")) seen.managed.insert(channelId);
        }
        for (const auto& [channelId, running] : state.loading)
            if (running) seen.known.insert(channelId);
        return seen;
    });
    servers::controlRecordLoad.set([](state::ProviderContainer& container, QString channelId) {
        return container.read(controlControllerProvider.notifier()).load(std::move(channelId));
    });
}

void unregisterControlRecordsSeen() {
    servers::controlRecordsSeenSource.reset();
    servers::controlRecordLoad.reset();
}

}  // namespace talemo::control
