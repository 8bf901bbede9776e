#include "shared/widgets/kit/hardware_keyboard.h"

#include <QApplication>
#include <QPointer>
#include <memory>
#include <utility>
#include <vector>

namespace talemo::ui {

namespace {

struct Entry {
    int id;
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

// The filter on the application: it sees each delivery of a key event to a widget. Qt gives a key event to
// the focus widget first (the window when nothing has the focus) and then to each ancestor that ignores it;
// only that first delivery is offered.
class Filter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        if (!watched->isWidgetType()) return false;
        auto* target = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        if (focus ? target != focus : !target->isWindow()) return false;
        return HardwareKeyboard::offer(*static_cast<QKeyEvent*>(event));
    }
};

void ensureFilter() {
    static QPointer<Filter> filter;
    if (filter || !qApp) return;
    filter = new Filter;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}

}  // namespace

int HardwareKeyboard::add(Handler handler) {
    ensureFilter();
    const int id = nextId()++;
    entries().push_back({id, std::make_shared<Handler>(std::move(handler))});
    return id;
}

void HardwareKeyboard::remove(int id) {
    auto& list = entries();
    std::erase_if(list, [id](const Entry& e) { return e.id == id; });
}

bool HardwareKeyboard::offer(const QKeyEvent& event) {
    const std::vector<Entry> snapshot = entries();
    bool handled = false;
    for (const Entry& e : snapshot) {
        // A handler that left while an earlier one ran is not asked.
        const auto& now = entries();
        if (std::none_of(now.begin(), now.end(), [&](const Entry& n) { return n.id == e.id; })) continue;
        if ((*e.handler)(event)) handled = true;
    }
    return handled;
}

int HardwareKeyboard::handlerCount() {
    return static_cast<int>(entries().size());
}

}  // namespace talemo::ui
