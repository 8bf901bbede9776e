#pragma once

#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/notifier.h"
#include "core/state/provider_subscription.h"
#include "shared/widgets/app_icon.h"

namespace talemo::state {
class ClockTimer;
}

namespace talemo::ui {

enum class StatusToastKind { error, notice, success };

struct StatusToastAction {
    QString label;
    std::function<void()> onPressed;
    // The element key of its button; empty: the kit's own.
    QString key = {};
};

// The shown toast. Two toasts are the same when their ids are.
struct StatusToast {
    int id = 0;
    QString message;
    StatusToastKind kind = StatusToastKind::error;
    std::function<void()> onClosed;
    std::optional<StatusToastAction> action;
    QString title;
    std::optional<AppIconName> icon;                    // notice only
    std::optional<std::chrono::milliseconds> lifetime;  // none: statusToastLifetime
    // How long the phone shell's snack bar stays; none: 8 s with an action, else 4 s.
    std::optional<std::chrono::milliseconds> phoneDuration;
    // A text button beside the message, before the action; see ToastOptions.
    std::optional<StatusToastAction> textAction = std::nullopt;
    QString key = {};
};

struct StatusToastState {
    std::shared_ptr<const StatusToast> toast;  // none: nothing shown
    bool operator==(const StatusToastState& other) const {
        return (toast ? toast->id : 0) == (other.toast ? other.toast->id : 0);
    }
};

struct ToastOptions {
    StatusToastKind kind = StatusToastKind::error;
    std::optional<AppIconName> icon;
    std::function<void()> onClosed;
    std::optional<StatusToastAction> action;
    QString title;
    // How long the toast stays; none: statusToastLifetime of its message.
    std::optional<std::chrono::milliseconds> lifetime;
    // In the phone shell, where the toast is a snack bar at the bottom edge: how long it stays (none: 8 s
    // with an action, else 4 s).
    std::optional<std::chrono::milliseconds> phoneDuration;
    // A second action, a text button beside the message: pressing it closes the toast and runs it.
    std::optional<StatusToastAction> textAction = std::nullopt;
    // The element key of the toast (the card's frame, the phone's snack bar); empty: the kit's own.
    QString key = {};
};

// The current toast of an account graph. A new toast replaces the shown one at once (no queue); each
// toast's onClosed runs exactly once when it leaves (replaced, dismissed, its action run, or timed out).
class StatusToasts : public state::Notifier<StatusToastState> {
public:
    StatusToastState build() override { return {}; }
    int show(const QString& message, ToastOptions options = {});
    void dismiss(int id);
    void runAction(int id);
    void runTextAction(int id);

private:
    int lastId_ = 0;
};

extern const state::NotifierProvider<StatusToasts> statusToastsProvider;

// How long a toast lives: 8 s with an action; otherwise 4 s up to 60 user-perceived characters, one more
// second per started 20 after that, at most 8 s.
std::chrono::milliseconds statusToastLifetime(const QString& message, bool withAction = false);
// The lifetime of a shown toast: its own, else statusToastLifetime.
std::chrono::milliseconds statusToastLifetime(const StatusToast& toast);

// The toasts of one toast scope (a sheet's own host, installToastScope), by the scope's number.
extern const state::NotifierProviderFamily<StatusToasts, int> scopedStatusToastsProvider;

// Shows a toast through the widget's window's container: in the nearest toast scope around the widget
// when there is one, else at the window's top.
void showStatusToast(QWidget* context, const QString& message, ToastOptions options = {});

// The desktop toast card at the top centre of the window (`top` from the top), above every layer. Its
// countdown ticks every 100 ms on the kit clock and pauses while the pointer rests on the card and while the
// window is not focused.
class StatusToastHost : public QWidget {
public:
    StatusToastHost(QWidget* window, state::ProviderContainer& container, int top = 52);
    // A host inside `area` (not above the window's layers) for the toasts of `source`.
    StatusToastHost(QWidget* area, state::ProviderContainer& container, int top,
                    state::NotifierProvider<StatusToasts> source);
    ~StatusToastHost() override;

    // Whether the window has the focus: windowFocusProvider of the account's container.
    void setWindowFocused(std::function<bool()> probe) { focused_ = std::move(probe); }
    std::chrono::milliseconds remaining() const { return remaining_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(const StatusToastState& state);
    void tick();
    void place();
    state::ProviderContainer& container_;
    int top_;
    state::NotifierProvider<StatusToasts> source_;
    state::ProviderSubscription subscription_;
    std::unique_ptr<state::ClockTimer> timer_;
    int followed_ = 0;
    std::chrono::milliseconds remaining_{0};
    bool hovered_ = false;
    bool phone_ = false;  // the phone shell: a snack bar at the bottom edge
    std::function<bool()> focused_;
    QWidget* card_ = nullptr;
};

// Gives `area` (a sheet's content) a toast host of its own, `top` below its top edge: toasts shown from
// widgets inside it stay inside it, and end with it.
StatusToastHost* installToastScope(QWidget* area, state::ProviderContainer& container, int top = 12);

}  // namespace talemo::ui
