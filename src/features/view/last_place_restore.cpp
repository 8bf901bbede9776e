#include "features/view/last_place_restore.h"

namespace talemo::view {

const state::Provider<std::shared_ptr<LastPlaceRestore>> lastPlaceRestoreProvider(
    "lastPlaceRestoreProvider", [](state::Ref&) { return std::make_shared<LastPlaceRestore>(); });

}  // namespace talemo::view
