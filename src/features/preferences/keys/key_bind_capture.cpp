#include "features/preferences/keys/key_bind_capture.h"

namespace talemo::preferences {

const state::NotifierProvider<KeyBindCapture> keyBindCaptureProvider("keyBindCaptureProvider");

int KeyBindCapture::begin() {
    setState(state() + 1);
    return state();
}

void KeyBindCapture::end() {
    if (!mounted() || state() <= 0) return;
    setState(state() - 1);
}

}  // namespace talemo::preferences
