#pragma once

#include <QBoxLayout>
#include <QGridLayout>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace talemo::ui {

// Before `leaving` is hidden: when it holds the focus (its button was just pressed), the focus goes to
// `list`. Hidden with the focus, it would pass it on to the next widget as if by Tab, which draws that
// widget's keyboard focus ring under the pointer.
void keepFocusInList(QWidget* leaving, QWidget* list);

// Puts `widget` at `index` of `box` (adding it when it is not there); a widget that moves keeps the stretch
// and alignment it was given.
void moveInBox(QBoxLayout* box, QWidget* widget, int index);

// Shows a widget just placed in a shown list at once, unless it was hidden on purpose: a layout would show
// it only on its next turn, so that a measure taken now would leave it out, and a hidden widget takes the
// focus without its reason.
void showWithList(QWidget* made);

// Whether `row` holds the focus (itself or a widget inside it), and whether it shows the keyboard's focus
// ring.
struct HeldFocus {
    bool held = false;
    bool ring = false;
};
HeldFocus focusHeldBy(QWidget* row);
// Gives a row made in place of a focused one the focus, with the ring when the old one showed it.
void passFocus(QWidget* to, HeldFocus held);

// The keys of `now` for a list whose rows hold still (the pointer is over it): those that `held` showed in
// the order it showed them, then the others in their order in `now`. A key of `held` that `now` lacks is
// left out.
std::vector<QString> heldOrder(const std::vector<QString>& held, const std::vector<QString>& now);

// Children kept by key in a box layout: update() reuses the widget of every key that stays (it is updated in
// place, so its focus, hover and animations survive), makes widgets for new keys, deletes the widgets of
// keys that went, and puts them in the given order. Each widget carries its key as objectName.
//
//   KeyedList<RowWidget> rows(layout);
//   rows.update(keys,
//       [&](const QString& key) { return new RowWidget(key); },
//       [&](RowWidget* row, const QString& key) { row->setTitle(titles.at(key)); });
template <class W>
class KeyedList {
public:
    explicit KeyedList(QBoxLayout* layout, int firstIndex = 0) : layout_(layout), first_(firstIndex) {}

    template <class Make, class Update>
    void update(const std::vector<QString>& keys, Make make, Update updateOne) {
        // The map is kept across updates: a refresh that keeps every key allocates nothing here.
        std::size_t live = 0;
        int index = first_;
        for (const QString& key : keys) {
            auto found = widgets_.find(key);
            W* widget = found != widgets_.end() ? found->second.data() : nullptr;
            if (!widget) {
                widget = make(key);
                widget->setObjectName(key);
                widgets_.insert_or_assign(key, QPointer<W>(widget));
            }
            ++live;
            updateOne(widget, key);
            moveInBox(layout_, widget, index);
            ++index;
        }
        if (widgets_.size() == live) return;
        // Some keys went: their widgets are deleted.
        std::unordered_set<QString> wanted(keys.begin(), keys.end());
        for (auto it = widgets_.begin(); it != widgets_.end();) {
            if (wanted.count(it->first)) {
                ++it;
                continue;
            }
            if (it->second) {
                layout_->removeWidget(it->second);
                delete it->second.data();
            }
            it = widgets_.erase(it);
        }
    }

    // Deletes every widget; the next update makes them again.
    void clear() {
        for (auto& [key, widget] : widgets_) {
            if (!widget) continue;
            layout_->removeWidget(widget);
            delete widget.data();
        }
        widgets_.clear();
    }

    W* at(const QString& key) const {
        auto found = widgets_.find(key);
        return found == widgets_.end() ? nullptr : found->second.data();
    }
    std::size_t size() const { return widgets_.size(); }

private:
    QBoxLayout* layout_;
    int first_;
    std::unordered_map<QString, QPointer<W>> widgets_;
};

// One child kept by key: the same key keeps the widget (updated in place), another key replaces it.
template <class W>
class KeyedSlot {
public:
    explicit KeyedSlot(QBoxLayout* layout, int index = 0) : layout_(layout), index_(index) {}

    template <class Make, class Update>
    W* update(const QString& key, Make make, Update updateOne) {
        if (!widget_ || key_ != key) {
            if (widget_) {
                layout_->removeWidget(widget_);
                delete widget_.data();
            }
            widget_ = make(key);
            widget_->setObjectName(key);
            layout_->insertWidget(index_, widget_);
            key_ = key;
        }
        updateOne(widget_.data());
        return widget_;
    }
    void clear() {
        if (widget_) delete widget_.data();
        key_.clear();
    }
    W* get() const { return widget_; }

private:
    QBoxLayout* layout_;
    int index_;
    QString key_;
    QPointer<W> widget_;
};

namespace keyed {
// The value a row was made from, compared with == to the next one.
struct Look {
    virtual ~Look() = default;
    virtual bool same(const Look& other) const = 0;
};
template <class D>
struct LookOf final : Look {
    explicit LookOf(D d) : data(std::move(d)) {}
    bool same(const Look& other) const override {
        const auto* o = dynamic_cast<const LookOf*>(&other);
        return o && o->data == data;
    }
    D data;
};
}  // namespace keyed

// Rows kept by key in a box layout (or cells of a grid), for rows made from a value rather than updated in
// place: begin(), then put(key, look, make) for each row in order, then end(). A row whose look equals (==)
// the one it was made from is kept as it is, so its hover, focus and held menu survive; a row whose look
// changed is made again; end() deletes the rows of keys not put. A refresh that changes one row makes one
// row.
//
//   rows.begin();
//   for (const auto& user : shown) rows.put("friend-row:" + user.id, user, [&] { return new Row(user); });
//   rows.end();
class KeyedRows {
public:
    explicit KeyedRows(QBoxLayout* layout, int firstIndex = 0)
        : layout_(layout), box_(layout), first_(firstIndex) {}
    // Rows as cells of a grid, `columns` to a row, in reading order.
    KeyedRows(QGridLayout* grid, int columns) : layout_(grid), grid_(grid), columns_(columns) {}

    void begin() {
        index_ = first_;
        placed_.clear();
    }
    template <class D, class Make>
    QWidget* put(const QString& key, D look, Make make) {
        auto next = std::make_unique<LookOf<D>>(std::move(look));
        auto found = kept_.find(key);
        QWidget* widget = nullptr;
        if (found != kept_.end() && found->second.widget && found->second.look->same(*next)) {
            widget = found->second.widget;
        } else {
            // A row made again while it holds the focus (chosen from the keyboard) passes it to its
            // successor.
            HeldFocus held;
            if (found != kept_.end()) {
                held = focusHeldBy(found->second.widget);
                drop(found->second);
            }
            widget = make();
            kept_.insert_or_assign(key, Kept{QPointer<QWidget>(widget), std::move(next)});
            placed_.insert(key);
            place(widget);
            ++index_;
            showWithList(widget);
            passFocus(widget, held);
            return widget;
        }
        placed_.insert(key);
        place(widget);
        ++index_;
        return widget;
    }
    void end() {
        if (placed_.size() == kept_.size()) return;
        for (auto it = kept_.begin(); it != kept_.end();) {
            if (placed_.count(it->first)) {
                ++it;
                continue;
            }
            drop(it->second);
            it = kept_.erase(it);
        }
    }
    QWidget* at(const QString& key) const {
        auto found = kept_.find(key);
        return found == kept_.end() ? nullptr : found->second.widget.data();
    }
    std::size_t size() const { return kept_.size(); }

private:
    using Look = keyed::Look;
    template <class D>
    using LookOf = keyed::LookOf<D>;
    struct Kept {
        QPointer<QWidget> widget;
        std::unique_ptr<Look> look;
    };
    void place(QWidget* widget) {
        if (box_) {
            moveInBox(box_, widget, index_);
            return;
        }
        const int row = index_ / columns_;
        const int column = index_ % columns_;
        int r = -1, c = -1, rows = 0, columns = 0;
        if (const int at = grid_->indexOf(widget); at >= 0)
            grid_->getItemPosition(at, &r, &c, &rows, &columns);
        if (r == row && c == column) return;
        grid_->removeWidget(widget);
        grid_->addWidget(widget, row, column);
    }
    // The row may be under a press that is being handled: it goes once the event is done.
    void drop(Kept& kept) {
        if (!kept.widget) return;
        keepFocusInList(kept.widget, layout_->parentWidget());
        layout_->removeWidget(kept.widget);
        kept.widget->hide();
        kept.widget->deleteLater();
        kept.widget = nullptr;
    }

    QLayout* layout_;
    QBoxLayout* box_ = nullptr;
    QGridLayout* grid_ = nullptr;
    int columns_ = 1;
    int first_ = 0;
    int index_ = 0;
    std::unordered_map<QString, Kept> kept_;
    std::unordered_set<QString> placed_;
};

// Rows kept by key for a container that takes its whole list of rows at once (`ReorderableList::setRows`):
// begin(), then pick(key, look, make) for each row in order, collecting what it gives, then end(), and hand
// the collected rows to the container. pick gives the widget kept for the key when its look equals (==) the
// one it was made from, else a new one from make; end() forgets the keys not picked. The container owns the
// widgets: it deletes those it is no longer given (the one a changed look replaced, those of keys not
// picked), and the picks hold them only weakly.
//
//   picks.begin();
//   std::vector<QWidget*> rows;
//   for (const auto& pack : packs) rows.push_back(picks.pick(pack.id, lookOf(pack), [&] { return row(pack);
//   })); picks.end(); list->setRows(rows);
class KeyedPicks {
public:
    void begin() { picked_.clear(); }
    template <class D, class Make>
    QWidget* pick(const QString& key, D look, Make make) {
        auto next = std::make_unique<keyed::LookOf<D>>(std::move(look));
        picked_.insert(key);
        auto found = kept_.find(key);
        if (found != kept_.end() && found->second.widget && found->second.look->same(*next))
            return found->second.widget;
        QWidget* widget = make();
        kept_.insert_or_assign(key, Kept{QPointer<QWidget>(widget), std::move(next)});
        return widget;
    }
    void end() {
        if (picked_.size() == kept_.size()) return;
        for (auto it = kept_.begin(); it != kept_.end();)
            it = picked_.count(it->first) ? std::next(it) : kept_.erase(it);
    }
    QWidget* at(const QString& key) const {
        auto found = kept_.find(key);
        return found == kept_.end() ? nullptr : found->second.widget.data();
    }
    std::size_t size() const { return kept_.size(); }

private:
    struct Kept {
        QPointer<QWidget> widget;
        std::unique_ptr<keyed::Look> look;
    };
    std::unordered_map<QString, Kept> kept_;
    std::unordered_set<QString> picked_;
};

}  // namespace talemo::ui
