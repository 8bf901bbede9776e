#pragma once

// The application's one key-event filter: every key press and release of any window is offered to all
// registered handlers before the focused widget sees it. Handlers are asked in the order they registered,
// over a copy of the list (a handler may register or leave while an event is offered); when one of them
// reports the event as handled, the focused widget does not get it, but the later handlers are still
// offered it. An event is offered once, as it reaches the focus widget (or the window when nothing has the
// focus), not again as it goes up to the ancestors. UI thread only.

#include <QKeyEvent>
#include <functional>

namespace talemo::ui {

class HardwareKeyboard {
public:
    using Handler = std::function<bool(const QKeyEvent& event)>;
    // Returns the id to remove it with; the filter is installed on the first registration.
    static int add(Handler handler);
    static void remove(int id);
    // Offers one event to the handlers as the filter does (tests); true when one handled it.
    static bool offer(const QKeyEvent& event);
    static int handlerCount();
};

}  // namespace talemo::ui
