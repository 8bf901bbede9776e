#pragma once

// The listen-only wording is the voice state's own (the taskbar buttons say it too).

#include "features/voice/ui_state/listen_only_text.h"

namespace talemo::calls {

using voice::listenOnlyText;

}  // namespace talemo::calls
