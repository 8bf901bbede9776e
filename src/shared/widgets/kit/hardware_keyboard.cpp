#include "shared/widgets/kit/hardware_keyboard.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

namespace talemo::ui {

namespace {

struct Entry {
    int id;
    bool late;
    std::shared_ptr<HardwareKeyboard::Handler> handler;
};

std::vector<Entry>& entries() {
    static std::vector<Entry> list;
    return list;
}

int& nextId() {
    static int next = 1;
    return next;
}

// One key event on its way: Qt hands the same event object to the focus widget and then to each ancestor
// that left it unaccepted; a new press gets a new number when it first arrives.
struct Press {
    const QKeyEvent* event = nullptr;
    quint64 number = 0;
};

Press& current() {
    static Press press;
    return press;
}

// The press a late handler took last: never cleared, overwritten by the next one taken.
Press& lastTakenKeyEvent() {
    static Press press;
    return press;
}

const QWidget*& offeredWindow() {
    static const QWidget* window = nullptr;
    return window;
}

// Sets the window of the event being offered for the length of one offer (offers may nest).
class WindowScope {
public:
    explicit WindowScope(const QWidget* window) : saved_(std::exchange(offeredWindow(), window)) {}
    ~WindowScope() { offeredWindow() = saved_; }
    WindowScope(const WindowScope&) = delete;
    WindowScope& operator=(const WindowScope&) = delete;

private:
    const QWidget* saved_;
};

bool stillRegistered(int id) {
    const auto& now = entries();
    return std::any_of(now.begin(), now.end(), [&](const Entry& n) { return n.id == id; });
}

bool offerEarly(const QKeyEvent& event) {
    const std::vector<Entry> snapshot = entries();
    bool handled = false;
    for (const Entry& e : snapshot) {
        // A handler that left while an earlier one ran is not asked.
        if (e.late || !stillRegistered(e.id)) continue;
        if ((*e.handler)(event)) handled = true;
    }
    return handled;
}

bool offerLate(const QKeyEvent& event) {
    if (HardwareKeyboard::isLastTaken(event)) return false;
    const std::vector<Entry> snapshot = entries();
    for (const Entry& e : snapshot) {
        if (!e.late || !stillRegistered(e.id)) continue;
        if ((*e.handler)(event)) {
            lastTakenKeyEvent() = {&event, current().event == &event ? current().number : 0};
            return true;
        }
    }
    return false;
}

// The filter on the application: it sees each delivery of a key event to a widget. Qt gives a key event to
// the focus widget first (the window when nothing has the focus) and then to each ancestor that ignores it,
// up to the window. Early handlers are offered the first delivery; late ones the arrival at the window.
class Filter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        if (!watched->isWidgetType()) return false;
        auto* target = static_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        QWidget* focus = QApplication::focusWidget();
        const bool first = focus ? target == focus : target->isWindow();
        WindowScope scope(target->window());
        if (first) {
            current() = {key, current().number + 1};
            if (offerEarly(*key)) return true;
        }
        if (!target->isWindow() || event->type() != QEvent::KeyPress) return false;
        return offerLate(*key);
    }
};

void ensureFilter() {
    static QPointer<Filter> filter;
    if (filter || !qApp) return;
    filter = new Filter;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}

int addEntry(HardwareKeyboard::Handler handler, bool late) {
    ensureFilter();
    const int id = nextId()++;
    entries().push_back({id, late, std::make_shared<HardwareKeyboard::Handler>(std::move(handler))});
    return id;
}

}  // namespace

int HardwareKeyboard::add(Handler handler) {
    return addEntry(std::move(handler), false);
}

int HardwareKeyboard::addLate(Handler handler) {
    return addEntry(std::move(handler), true);
}

void HardwareKeyboard::remove(int id) {
    auto& list = entries();
    std::erase_if(list, [id](const Entry& e) { return e.id == id; });
}

bool HardwareKeyboard::offer(const QKeyEvent& event) {
    return offerEarly(event);
}

int HardwareKeyboard::handlerCount() {
    const auto& list = entries();
    return static_cast<int>(std::count_if(list.begin(), list.end(), [](const Entry& e) { return !e.late; }));
}

int HardwareKeyboard::lateHandlerCount() {
    const auto& list = entries();
    return static_cast<int>(std::count_if(list.begin(), list.end(), [](const Entry& e) { return e.late; }));
}

const QWidget* HardwareKeyboard::keyWindow() {
    return offeredWindow();
}

bool HardwareKeyboard::isLastTaken(const QKeyEvent& event) {
    const Press& taken = lastTakenKeyEvent();
    return taken.event == &event && taken.number != 0 && current().event == &event &&
           current().number == taken.number;
}

}  // namespace talemo::ui
