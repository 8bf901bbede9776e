#include "features/servers/control_records_seen.h"

namespace talemo::servers {

state::Plug<ControlRecordsSeen(state::Ref&)> controlRecordsSeenSource;
state::Plug<QCoro::Task<>(state::ProviderContainer&, QString)> controlRecordLoad;

const state::Provider<ControlRecordsSeen> controlRecordsSeenProvider("controlRecordsSeenProvider",
                                                                     [](state::Ref& ref) {
                                                                         return controlRecordsSeenSource(ref);
                                                                     });

}  // namespace talemo::servers
