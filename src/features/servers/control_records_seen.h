#pragma once

// What the server sidebar reads of the control channels' own records. The control feature holds them and
// builds on this one, so it fills these seams when the app starts; until then no control record is known
// and none is asked for.

#include <QCoroTask>
#include <QSet>
#include <QString>

#include "core/state/plug.h"
#include "core/state/provider.h"

namespace talemo::state {
class ProviderContainer;
class Ref;
}  // namespace talemo::state

namespace talemo::servers {

struct ControlRecordsSeen {
    // Control channels whose record is held or loading.
    QSet<QString> known = {};
    // Of those held, the ones whose own rights grant "control_manage".
    QSet<QString> managed = {};
    bool operator==(const ControlRecordsSeen&) const = default;
};

// The account's control records as the sidebar reads them (watches the control state through the source).
extern const state::Provider<ControlRecordsSeen> controlRecordsSeenProvider;
// Reads the control state of `ref`'s container; registered by the control feature.
extern state::Plug<ControlRecordsSeen(state::Ref&)> controlRecordsSeenSource;
// Loads the record of one control channel of the container's account; registered by the control feature.
extern state::Plug<QCoro::Task<>(state::ProviderContainer&, QString)> controlRecordLoad;

}  // namespace talemo::servers
