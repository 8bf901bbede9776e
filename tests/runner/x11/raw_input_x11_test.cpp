// Runs under xvfb-run: xdotool presses keys and buttons through the XTEST device of the server.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include "raw_input.h"
#include "run_task.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the declarations of the headers above.
#include <X11/Xlib.h>

namespace talemo::runner {
namespace {

using Event = RawInput::Event;

using test::spinUntil;

void xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0)
        << arguments.join(' ').toStdString();
}

TEST(RawInputX11, KeyAndButtonTransitionsReachTheUiThread) {
    RawInput input;
    ASSERT_TRUE(input.start());
    std::vector<Event> events;
    QObject context;
    input.setTarget(&context, [&](const Event& event) {
        EXPECT_EQ(QThread::currentThread(), context.thread());
        events.push_back(event);
    });

    // By X key code (evdev + 8): xdotool presses a modifier named by its key symbol through the modifier map.
    xdotool({"key", "105"});        // right Ctrl
    xdotool({"key", "37", "104"});  // left Ctrl, keypad Enter
    xdotool({"click", "1"});        // left: not reported
    xdotool({"click", "2"});
    xdotool({"click", "9"});
    const std::vector<Event> expected{
        {true, 0xE01D, true}, {true, 0xE01D, false}, {true, 29, true}, {true, 29, false},
        {true, 0xE01C, true}, {true, 0xE01C, false}, {false, 1, true}, {false, 1, false},
        {false, 4, true},     {false, 4, false},
    };
    EXPECT_TRUE(spinUntil([&] { return events.size() >= expected.size(); }, std::chrono::seconds(10)));
    spinUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(events, expected);

    // Suspended: dropped where they are read.
    input.setSuspended(true);
    xdotool({"key", "105"});
    spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(events.size(), expected.size());
    input.setSuspended(false);
    input.setTarget(nullptr, {});
    xdotool({"key", "105"});
    spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(events.size(), expected.size());
    input.stop();
    input.stop();
}

// Another program that holds the keyboard and the pointer, as a fullscreen game, an open menu or a window
// manager binding does: a display connection of its own with both grabbed on the root window.
class GrabbingClient {
public:
    GrabbingClient() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        const Window root = DefaultRootWindow(display_);
        keyboard_ = XGrabKeyboard(display_, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        pointer_ = XGrabPointer(display_, root, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                                GrabModeAsync, None, None, CurrentTime);
        XSync(display_, False);
    }
    ~GrabbingClient() {
        if (!display_) return;
        XUngrabKeyboard(display_, CurrentTime);
        XUngrabPointer(display_, CurrentTime);
        XCloseDisplay(display_);
    }
    bool holdsBoth() const { return display_ && keyboard_ == GrabSuccess && pointer_ == GrabSuccess; }

private:
    Display* display_;
    int keyboard_ = -1;
    int pointer_ = -1;
};

TEST(RawInputX11, TransitionsArriveWhileAnotherClientGrabsKeyboardAndPointer) {
    RawInput input;
    ASSERT_TRUE(input.start());
    std::vector<Event> events;
    QObject context;
    input.setTarget(&context, [&](const Event& event) { events.push_back(event); });

    GrabbingClient grab;
    ASSERT_TRUE(grab.holdsBoth());
    xdotool({"key", "105"});  // right Ctrl
    xdotool({"click", "3"});  // right button
    const std::vector<Event> expected{
        {true, 0xE01D, true}, {true, 0xE01D, false}, {false, 2, true}, {false, 2, false}};
    EXPECT_TRUE(spinUntil([&] { return events.size() >= expected.size(); }, std::chrono::seconds(10)));
    EXPECT_EQ(events, expected);
}

}  // namespace
}  // namespace talemo::runner
