#include "features/mutes/mutes_controller.h"

namespace talemo::mutes {

const state::NotifierProvider<MutesController> mutesControllerProvider("mutesControllerProvider");

}  // namespace talemo::mutes
