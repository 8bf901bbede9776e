#pragma once

#include <QRect>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QKeyEvent;
class QWidget;

namespace talemo::ui {

// Process-wide Escape arbitration: a widget that uses Escape itself (an open menu, a search panel) holds a
// claim while it wants it; late Escape handlers (the composer, close-the-chat) act only while none is held.
// A drop takes effect after the current synchronous work (a microtask), so a holder that drops its claim in
// its own Escape handler still counts as claiming for the later handlers of the same key event.
class EscapeClaims {
public:
    static void hold(const void* owner, bool on = true);
    static void drop(const void* owner);
    static bool any();
};

// Callbacks that views inside an Escape scope register to take an Escape press before the scope closes;
// asked newest first, the first that returns true takes it.
class EscapeWishes {
public:
    using Wish = std::function<bool()>;
    int add(Wish wish);
    void remove(int id);
    bool ask() const;

private:
    std::vector<std::pair<int, Wish>> wishes_;
    int next_ = 0;
};

// A view that closes on an Escape nobody else wanted (a direct chat), letting the views inside it undo their
// own state first through its wishes. The wishes outlive the view for whoever still holds them.
class EscapeScope {
public:
    virtual ~EscapeScope() = default;
    EscapeWishes& wishes() { return *wishes_; }
    std::weak_ptr<EscapeWishes> wishesHandle() const { return wishes_; }
    // Offers the press to the wishes, then closes the view; true when something acted.
    virtual bool closeOnEscape() = 0;
    // The nearest scope among the ancestors of `widget`, or none.
    static EscapeScope* enclosing(const QWidget* widget);

private:
    std::shared_ptr<EscapeWishes> wishes_ = std::make_shared<EscapeWishes>();
};

// A key-down Escape (not a repeat, not a release).
bool isEscapeDown(const QKeyEvent& event);

// True when `widget` sits in the top layer of its window (or the window has no layers open) and no Escape
// claim is held.
bool lateEscapeIsFree(const QWidget* widget);

// The keyboard menu request: the rectangle of a focused control whose context menu is asked for from the
// keyboard (Shift+F10, the Menu key). It lives for one turn of the event loop; the next menu opened takes it.
class ContextMenuKeyboard {
public:
    static void open(const QRect& globalRect);
    // Takes the pending rectangle and clears the slot.
    static std::optional<QRect> take();
};

}  // namespace talemo::ui
