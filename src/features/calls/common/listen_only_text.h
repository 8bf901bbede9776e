#pragma once

// The listen-only wording is the voice state's own (the taskbar buttons say it too).

#include "features/voice/ui_state/listen_only_text.h"

namespace talemo::call_screens {

using voice::listenOnlyText;

}  // namespace talemo::call_screens
