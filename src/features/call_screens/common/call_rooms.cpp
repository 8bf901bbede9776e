#include "features/call_screens/common/call_rooms.h"

#include <QWidget>
#include <nlohmann/json.hpp>

#include "core/state/provider_container.h"
#include "core/state/ref.h"
#include "features/auth/auth_controller.h"
#include "features/servers/server_members.h"

namespace talemo::call_screens {

const state::Provider<QSet<QString>> voiceGuestsProvider("voiceGuestsProvider", [](state::Ref& ref) {
    QSet<QString> guests;
    try {
        guests =
            ref.watch(state::select(servers::serverMembersProvider, [](const servers::ServerMembersState& s) {
                QSet<QString> ids;
                for (const auto& m : s.members)
                    if (m.guest) ids.insert(m.id);
                return ids;
            }));
    } catch (const std::exception&) {
        // A graph without the servers feature (a screen's test): no server members to read.
    }
    const auto self = ref.watch(state::select(auth::authControllerProvider, [](const auth::AuthState& a) {
        return a.user && a.user->guestAccount ? std::optional<QString>(a.user->id) : std::nullopt;
    }));
    if (self) guests.insert(*self);
    return guests;
});

}  // namespace talemo::call_screens
