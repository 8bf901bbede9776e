#pragma once

#include <QWidget>
#include <vector>

#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"

namespace talemo::ui {

// The base of every screen: binds to providers of the window's container with select semantics and gets
// one refresh() per turn of the event loop however many watched values changed in it. refresh() updates
// children in place (setText, KeyedList::update), so focus, caret, hover and running animations survive.
// The bindings end with the widget. A screen is made inside its window (with a parent there), so that its
// watches find the window's container.
//
//   class ProfileScreen : public ui::Screen {
//   public:
//       explicit ProfileScreen(QWidget* parent) : Screen(parent) {
//           name_ = new ui::TextBox({}, ui::TextStyle::of(19, 500), this);
//           watch(state::select(profileProvider, [](const Profile& p) { return p.name; }));
//           refresh();
//       }
//   protected:
//       void refresh() override { name_->setText(read(profileProvider).name); }
//   };
class Screen : public QWidget {
public:
    explicit Screen(QWidget* parent = nullptr);
    ~Screen() override;

    // The container of the screen's window (Env); throws when it has none.
    state::ProviderContainer& container() const;

    // Subscribes to a provider (or a selection of it); a change marks the screen dirty. Returns the value.
    template <class L>
    typename L::Value watch(const L& what) {
        auto& c = container();
        subscriptions_.push_back(c.listen(
            what, [this](const auto*, const auto&) { markDirty(); }, false));
        return c.read(what);
    }

    template <class L>
    typename L::Value read(const L& what) const {
        return container().read(what);
    }

    // Asks for one refresh in the next turn of the event loop (coalesced).
    void markDirty();
    bool dirty() const { return dirty_; }
    int refreshCount() const { return refreshes_; }

protected:
    // Updates the children from the current values.
    virtual void refresh() = 0;
    bool event(QEvent* event) override;

private:
    std::vector<state::ProviderSubscription> subscriptions_;
    bool dirty_ = false;
    int refreshes_ = 0;
};

}  // namespace talemo::ui
