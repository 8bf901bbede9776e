#pragma once

// The application's one key route, a filter on the application that serves two kinds of handlers.
//
// Early handlers (`add`): every key press and release of any window is offered to them before the focused
// widget sees it. Handlers are asked in the order they registered, over a copy of the list (a handler may
// register or leave while an event is offered); when one of them reports the event as handled, the focused
// widget does not get it, but the later handlers are still offered it. An event is offered once, as it
// reaches the focus widget (or the window when nothing has the focus), not again as it goes up to the
// ancestors.
//
// Late handlers (`addLate`): a key press that no focused widget took, as it reaches its window: at once when
// nothing in the window has the focus, else after the focus widget and its ancestors left it unaccepted.
// They are asked in the order they registered until one takes the press; that press becomes the last taken
// key event and no late handler is offered it again, so one press is acted on once however many late
// handlers (type-to-compose in the composers, Escape closing a chat) could use it.
//
// While an event is offered, `keyWindow` is the window it belongs to, so a handler acts only for its own.
// UI thread only.

#include <QKeyEvent>
#include <functional>

class QWidget;

namespace talemo::ui {

class HardwareKeyboard {
public:
    using Handler = std::function<bool(const QKeyEvent& event)>;
    // Returns the id to remove it with; the filter is installed on the first registration.
    static int add(Handler handler);
    static void remove(int id);
    // Offers one event to the early handlers as the filter does (tests); true when one handled it.
    static bool offer(const QKeyEvent& event);
    static int handlerCount();

    // A late handler; returns the id to remove it with (`remove` takes it too).
    static int addLate(Handler handler);
    static int lateHandlerCount();

    // The window of the key event being offered; null outside an offer.
    static const QWidget* keyWindow();
    // Whether the event is the one a late handler took last.
    static bool isLastTaken(const QKeyEvent& event);
};

}  // namespace talemo::ui
