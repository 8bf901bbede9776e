// Runs under xvfb-run on Qt's xcb platform. There is no window manager: the test stands in for one and reads
// the _NET_WM_STATE requests that the window sends to the root window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <optional>

#include "core/platform/native_channels.h"
#include "host_channels.h"
#include "run_task.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the declarations of the headers above.
#include <X11/Xlib.h>

namespace talemo::runner {
namespace {

using platform::NativeChannels;
using test::runTask;
using test::spinUntil;

// Watches the requests to add or remove _NET_WM_STATE_DEMANDS_ATTENTION that reach the root window.
class AttentionRequests {
public:
    AttentionRequests() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        XSelectInput(display_, DefaultRootWindow(display_), StructureNotifyMask | SubstructureNotifyMask);
        state_ = XInternAtom(display_, "_NET_WM_STATE", False);
        attention_ = XInternAtom(display_, "_NET_WM_STATE_DEMANDS_ATTENTION", False);
        XSync(display_, False);
    }
    ~AttentionRequests() {
        if (display_) XCloseDisplay(display_);
    }
    bool open() const { return display_ != nullptr; }

    // The action of the next request about `window` (1: add, 0: remove), waiting up to ten seconds.
    std::optional<long> next(unsigned long window) {
        std::optional<long> action;
        spinUntil(
            [&] {
                while (XPending(display_) > 0) {
                    XEvent event;
                    XNextEvent(display_, &event);
                    if (event.type != ClientMessage || event.xclient.message_type != state_ ||
                        event.xclient.window != window) {
                        continue;
                    }
                    const auto& data = event.xclient.data.l;
                    if (static_cast<Atom>(data[1]) == attention_ ||
                        static_cast<Atom>(data[2]) == attention_) {
                        action = data[0];
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(10));
        return action;
    }

private:
    Display* display_;
    Atom state_ = 0;
    Atom attention_ = 0;
};

TEST(WindowAttentionX11, FlashFalseEndsTheRequestForAttention) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    AttentionRequests requests;
    ASSERT_TRUE(requests.open());
    QTemporaryDir dir;
    HostChannels channels(
        {.dataFolder = dir.path(), .pulseServer = QStringLiteral("unix:/nonexistent/native")});
    QWidget window;
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setGeometry(300, 200, 200, 120);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    ASSERT_FALSE(window.isActiveWindow());
    const unsigned long id = window.winId();

    const auto flash = [](bool on) {
        EXPECT_TRUE(
            runTask(NativeChannels::instance().call("talemo/window_attention", "flash", on)).isValue());
    };
    flash(true);
    EXPECT_EQ(requests.next(id), 1L);
    flash(false);
    EXPECT_EQ(requests.next(id), 0L);
    // The window can ask again after that.
    flash(true);
    EXPECT_EQ(requests.next(id), 1L);
}

}  // namespace
}  // namespace talemo::runner
