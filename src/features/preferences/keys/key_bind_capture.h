#pragma once

// The number of key-binding captures running in the settings. Everything that reacts to keys on its own
// (the settings' Escape, the shell's global hotkeys, the title bar, the header link) stands back while it is
// 1 or more. A capture's end is applied after the event that ended it has been dispatched, so the later
// handlers of that same key event still see the capture running.

#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::preferences {

class KeyBindCapture : public state::Notifier<int> {
public:
    int build() override { return 0; }
    // Raises the count; returns the new count.
    int begin();
    // Lowers the count while this notifier is alive and the count is above 0; otherwise nothing.
    void end();
};
extern const state::NotifierProvider<KeyBindCapture> keyBindCaptureProvider;

}  // namespace talemo::preferences
