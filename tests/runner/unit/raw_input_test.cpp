#include "raw_input.h"

#include <gtest/gtest.h>

namespace talemo::runner {
namespace {

TEST(RawInputNames, KeysByScanCodeAndButtonsByNumber) {
    const std::pair<int, int> keys[] = {
        {29, 29},      // left Ctrl
        {97, 0xE01D},  // right Ctrl
        {96, 0xE01C},  // keypad Enter
        {30, 0x1E},    // A
        {88, 0x58},    // F12
        {119, 0},      // Pause: not reported
        {240, 0},      // no scan code
    };
    for (const auto& [evdev, code] : keys) EXPECT_EQ(RawInput::scanCodeOfEvdev(evdev), code) << evdev;
    const std::pair<int, int> buttons[] = {{1, 0}, {2, 1}, {3, 2}, {4, 0}, {5, 0}, {6, 0}, {8, 3}, {9, 4}};
    for (const auto& [x, button] : buttons) EXPECT_EQ(RawInput::buttonOfX(x), button) << x;
}

TEST(RawInputNames, WithoutADisplayTheInputIsUnavailable) {
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    RawInput input;
    EXPECT_FALSE(input.start());
    EXPECT_FALSE(input.running());
    if (!display.isEmpty()) qputenv("DISPLAY", display);
}

}  // namespace
}  // namespace talemo::runner
