#pragma once

// The title-bar state that several screens read: the title bar's focus scope and its
// commands, which kind of route lies on top of the window, whether an incoming call covers the header, and
// how many desktop shells are on screen.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::shell_slots {

enum class TitleBarCommand { openSearch };

// The title bar's focus scope: moves keyboard focus into the title bar and back, and sends commands to it.
class TitleBarController : public QObject {
    Q_OBJECT
public:
    TitleBarController() = default;

    // The widget the title bar sits in (the header scope); none while the title bar is not on screen.
    void attachScope(QWidget* scope);
    QWidget* scope() const { return scope_; }

    // Remembers where focus is, then focuses the first control of the title bar.
    void enter();
    // Gives focus back to the remembered widget, or takes it out of the title bar when that one is gone.
    void leave();
    void rememberReturn();
    bool hasFocus() const;
    QWidget* returnTarget() const { return returnTarget_; }
    void openSearch();
    void dispose();

Q_SIGNALS:
    void command(talemo::shell_slots::TitleBarCommand command);

private:
    bool inScope(const QWidget* widget) const;

    QPointer<QWidget> scope_;
    QPointer<QWidget> returnTarget_;
};
extern const state::Provider<std::shared_ptr<TitleBarController>> titleBarControllerProvider;

enum class RootOverlayKind { none, menu, settings, dialog };

// Which kind of route lies on top of the window's navigator, from the routes it was told about.
class RootRouteWatch : public state::Notifier<RootOverlayKind> {
public:
    struct Route {
        quintptr id = 0;
        QString name;
    };

    RootOverlayKind build() override { return RootOverlayKind::none; }

    void didPush(const void* navigator, Route route);
    void didPop(const void* navigator, quintptr routeId);
    void didRemove(const void* navigator, quintptr routeId);
    // Puts `route` at the place of `oldId` (appended when that one is not in the list).
    void didReplace(const void* navigator, std::optional<quintptr> oldId, Route route);

    const std::vector<Route>& routes() const { return routes_; }
    const void* navigator() const { return navigator_; }
    // Asks the observed navigator to close its top route when it allows it (set by whoever feeds the watch).
    std::function<void()> maybePop;

    // The kind of a route list: none with one route or none, else by the top route's name.
    static RootOverlayKind kindOf(const std::vector<Route>& routes);

private:
    void adopt(const void* navigator);
    void changed();

    const void* navigator_ = nullptr;
    std::vector<Route> routes_;
};
extern const state::NotifierProvider<RootRouteWatch> rootRouteWatchProvider;

// Feeds the watch from a window's layer stack (menus, modals and pages above the route): the route itself is
// the first entry, each layer is pushed when it opens and removed when it goes. The feed ends with the
// owner or the watch's container, whichever goes first.
void watchLayerStack(QWidget* layerHost, state::ProviderContainer& container, QObject* owner);

// Whether an incoming call overlay covers the window header.
class IncomingRingCover : public state::Notifier<bool> {
public:
    bool build() override { return false; }
    void set(bool covers) { setState(covers); }
};
extern const state::NotifierProvider<IncomingRingCover> incomingRingCoverProvider;

// How many desktop shells are on screen.
class DesktopShellPresence : public state::Notifier<int> {
public:
    int build() override;
    void enter();
    void leave();

private:
    bool disposed_ = false;
};
extern const state::NotifierProvider<DesktopShellPresence> desktopShellPresenceProvider;

}  // namespace talemo::shell_slots
