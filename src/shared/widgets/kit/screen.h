#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"

namespace talemo::ui {

// The base of every screen: binds to providers of the window's container with select semantics and gets
// one refresh() per turn of the event loop however many watched values changed in it. refresh() updates
// children in place (setText, KeyedList::update), so focus, caret, hover and running animations survive.
// The bindings end with the widget. A screen is made inside its window (with a parent there), so that its
// watches find the window's container; its container always comes from the window's env.
//
// A screen made before it sits in its window (a route's content, made before the stack takes it) sets up
// its watches in bind(), which runs once, as soon as the screen is in a window whose env has a container:
// the screen's constructor calls bindWhenPlaced() last, and a screen not yet placed binds when it is
// reparented or shown, when its window's env gets a container, or when it calls bindWhenPlaced() again. From
// then on its container is the one it bound to, also while the window's env moves on to the next account's
// container. A dialog's content, built before its layer is pushed, names the widget it opens from instead:
// until it is placed, its container is that of the window of `context`.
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
    struct OpenedFrom {
        const QWidget* context = nullptr;
    };
    explicit Screen(OpenedFrom from, QWidget* parent = nullptr);
    ~Screen() override;

    // The container of the screen's window (Env), the one it bound to once bound, else that of the window
    // it was opened from; throws when there is none.
    state::ProviderContainer& container() const;
    // Whether bind() has run.
    bool bound() const { return bound_ != nullptr; }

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
    // The screen's start once its container is found (see above); nothing by default.
    virtual void bind() {}
    // Runs bind() once the container can be found; true when the screen is bound (now or before).
    bool bindWhenPlaced();
    bool event(QEvent* event) override;

private:
    friend void bindPlacedScreens(QWidget* root);
    state::ProviderContainer* placedContainer() const;

    std::vector<state::ProviderSubscription> subscriptions_;
    QPointer<QWidget> context_;  // the widget a dialog opens from, until placed
    state::ProviderContainer* bound_ = nullptr;
    bool bindWanted_ = false;
    QMetaObject::Connection envWatch_;  // while placed in a window whose env has no container yet
    bool dirty_ = false;
    int refreshes_ = 0;
};

// Binds the screens of `root`'s subtree (root included) that wait to be placed: a host that puts a subtree
// made outside its window into the window calls it, so that those screens start at once rather than when
// they are first shown.
void bindPlacedScreens(QWidget* root);

}  // namespace talemo::ui
