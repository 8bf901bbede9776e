#include "features/calls/rooms/screens/stage/guest_marks.h"

#include <exception>
#include <optional>

#include "core/i18n/translator.h"
#include "core/state/provider_container.h"
#include "core/state/ref.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/server_members.h"

namespace talemo::calls {

QSet<QString> watchVoiceGuests(state::Ref& ref) {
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
    const auto self =
        ref.watch(state::select(accounts::authControllerProvider, [](const accounts::AuthState& a) {
            return a.user && a.user->guestAccount ? std::optional<QString>(a.user->id) : std::nullopt;
        }));
    if (self) guests.insert(*self);
    return guests;
}

const state::Provider<QSet<QString>> voiceGuestsOf("voiceGuestsOf",
                                                   [](state::Ref& ref) { return watchVoiceGuests(ref); });

GuestChip::GuestChip(const i18n::Translator& tr, bool onMedia, QWidget* parent)
    : ui::ClassicChip(ui::ClassicChipKind::neutral, tr.t("member.guestPill"), std::nullopt, onMedia, parent),
      onMedia_(onMedia) {}

}  // namespace talemo::calls
