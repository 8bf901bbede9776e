#pragma once

// The PC set-1 make code of a Linux input key code (extended keys as 0xE000 plus the code), as the host's
// raw-input thread reports keys and as a window's key event names its key (X11 and Wayland give the input
// code plus 8 as the native scan code). 0 for keys without a set-1 code (Pause, which has the E1 prefix).
// Header-only: the host uses it without linking the platform layer.

namespace talemo::platform {

constexpr int scanCodeOfEvdev(int evdev) {
    // Linux key codes 1 to 88 are the PC set-1 make codes of the same keys.
    if (evdev >= 1 && evdev <= 83) return evdev;
    switch (evdev) {
        case 86:  // the key beside left Shift on ISO keyboards
        case 87:  // F11
        case 88:  // F12
            return evdev;
        case 96:  // keypad Enter
            return 0xE01C;
        case 97:  // right Ctrl
            return 0xE01D;
        case 98:  // keypad /
            return 0xE035;
        case 99:  // Print Screen
            return 0xE037;
        case 100:  // right Alt
            return 0xE038;
        case 102:  // Home
            return 0xE047;
        case 103:  // Up
            return 0xE048;
        case 104:  // Page Up
            return 0xE049;
        case 105:  // Left
            return 0xE04B;
        case 106:  // Right
            return 0xE04D;
        case 107:  // End
            return 0xE04F;
        case 108:  // Down
            return 0xE050;
        case 109:  // Page Down
            return 0xE051;
        case 110:  // Insert
            return 0xE052;
        case 111:  // Delete
            return 0xE053;
        case 113:  // Mute
            return 0xE020;
        case 114:  // Volume Down
            return 0xE02E;
        case 115:  // Volume Up
            return 0xE030;
        case 125:  // left Super
            return 0xE05B;
        case 126:  // right Super
            return 0xE05C;
        case 127:  // Menu
            return 0xE05D;
        case 163:  // Next Track
            return 0xE019;
        case 164:  // Play/Pause
            return 0xE022;
        case 165:  // Previous Track
            return 0xE010;
        case 166:  // Stop
            return 0xE024;
        default:  // Pause (E1 prefix) and keys without a set-1 code
            return 0;
    }
}

}  // namespace talemo::platform
