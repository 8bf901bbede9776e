#pragma once

// How the screens mark guests: the set of user ids to mark, and the chip beside such a person.

#include <QSet>
#include <QString>

#include "core/state/provider.h"
#include "shared/widgets/choice_controls.h"

namespace talemo::i18n {
class Translator;
}
namespace talemo::state {
class Ref;
}

namespace talemo::calls {

// The guests among the members of the server shown now, in member order, and the signed-in user when the
// account is a guest's; watched through `ref`. Without a server shown (or the servers feature) only the
// user's own id of a guest account.
QSet<QString> watchVoiceGuests(state::Ref& ref);
// The same set for screens that watch providers.
extern const state::Provider<QSet<QString>> voiceGuestsOf;

// The neutral chip "member.guestPill"; `onMedia` where it sits on a video tile's name plate.
class GuestChip : public ui::ClassicChip {
public:
    GuestChip(const i18n::Translator& tr, bool onMedia, QWidget* parent = nullptr);
    bool onMedia() const { return onMedia_; }

private:
    bool onMedia_;
};

}  // namespace talemo::calls
