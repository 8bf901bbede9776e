#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/contracts/auth.gen.h"
#include "core/state/provider_subscription.h"
#include "shared/widgets/kit/screen.h"

class QStackedLayout;

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class LoadingScreen;
}

namespace talemo::accounts {

// What the application's single route shows inside each account graph: it starts the restore of the
// stored session, then the sweep of unused cookie jars; it shows the loading screen while the session
// question is open, the sign-in screen when nobody is signed in, the guest shell or the application shell
// for the signed-in user; it closes the previous user's routes when the user goes away or changes, and
// shows the hub's notices as toasts. Its container is its window's: it starts (and starts the restore) once
// placed there.
class AuthGate : public ui::Screen {
public:
    // The screens the gate chooses between; each made anew when the choice changes. Until a screen's
    // subsystem plugs in its factory, a named placeholder stands in ("auth-sign-in-placeholder",
    // "app-shell-placeholder", "guest-shell-placeholder").
    struct Screens {
        // The screens find the container through the window; the shells' makers get it for what they start
        // beside the screen.
        std::function<QWidget*()> signIn;
        std::function<QWidget*(state::ProviderContainer&, const contracts::AuthUser&)> shell;
        std::function<QWidget*(state::ProviderContainer&, const contracts::AuthUser&)> guestShell;
        // Shows a toast of the notice kind; the status toasts of the kit replace it (default: log only).
        std::function<void(const QString& text)> toast;
        // Opens a user's full profile and completes when it closes: the pending profile of a signed-in
        // shell goes there (the shell is wrapped in a PendingProfileHost). None: profiles stay pending.
        std::function<QCoro::Task<>(QString userId)> openProfile;
        // Shows the preview of an invite code and completes when it closes: the pending invite of a full
        // account's shell goes there (the shell is wrapped in a PendingInviteHost). None: invites stay
        // pending.
        std::function<QCoro::Task<>(QString code)> openInvite;
        // Puts the loading screen on the window's ground (the desktop's glow); none: the loading screen
        // paints its own gradient.
        std::function<QWidget*(QWidget* loading)> loadingGround;
    };

    explicit AuthGate(Screens screens = {}, QWidget* parent = nullptr);
    ~AuthGate() override;

    // "loading", "signIn", "guest:<id>" or "shell:<id>": what is shown now (empty until the first size).
    QString shownKey() const { return shownKey_; }
    // The screen shown until the stored session is settled (and while it is restored again).
    ui::LoadingScreen* loadingScreen() const { return loadingScreen_; }

protected:
    void bind() override;
    void refresh() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Screens screens_;
    bool sized_ = false;
    QString shownKey_;
    QStackedLayout* stack_ = nullptr;
    QWidget* loading_ = nullptr;
    ui::LoadingScreen* loadingScreen_ = nullptr;
    QPointer<QWidget> content_;
    std::vector<state::ProviderSubscription> subscriptions_;
};

}  // namespace talemo::accounts
