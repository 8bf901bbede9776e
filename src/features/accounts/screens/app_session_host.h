#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "features/accounts/start_session.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::accounts {

class AccountsHub;

// The routes of the root navigator, as far as sign-out and graph swaps close them. The navigator of the
// root application implements it and registers itself with `setRootNavigator`.
class RouteNavigator {
public:
    virtual ~RouteNavigator() = default;
    // The topmost route; null when there is none.
    virtual const void* topRoute() const = 0;
    virtual bool isFirstRoute(const void* route) const = 0;
    // Removes the route at once, without a transition.
    virtual void removeRoute(const void* route) = 0;
};
RouteNavigator* rootNavigator();
void setRootNavigator(RouteNavigator* navigator);

// Removes every route above the navigator's first one, when the user signed out (`wasSignedIn` and not
// `isSignedIn`) or when `switched` (the user changed, or a graph swap).
void closeShellRoutesOnSignOut(bool wasSignedIn, bool isSignedIn, RouteNavigator* navigator,
                               bool switched = false);

// The outermost widget of the application: it holds the provider graph of the active account and shows
// the application under it. On the hub's request (`_enter` → `swap`) it builds a new graph for a start,
// closes the old account's routes, waits a frame, shows a new subtree under the new graph and disposes
// the old graph after the next frame, so both graphs are alive only in between.
//
// The start-up builds it with the hub, the first graph (for RestoreSession), the graph builder (reads the
// settings again, then builds the graph with `graphOverrides` and the root overrides) and the child
// factory (the first-frame gate around the root application, made anew for every graph).
class AppSessionHost : public QWidget {
public:
    using BuildGraph = std::function<QCoro::Task<std::shared_ptr<state::ProviderContainer>>(StartSession)>;
    using Child = std::function<QWidget*(std::shared_ptr<state::ProviderContainer> graph)>;
    // Told of the active graph: at once when set, then on every swap, before the new child is built.
    using GraphObserver = std::function<void(const std::shared_ptr<state::ProviderContainer>& graph)>;

    AppSessionHost(std::shared_ptr<AccountsHub> hub, std::shared_ptr<state::ProviderContainer> initialGraph,
                   BuildGraph buildGraph, Child child, QWidget* parent = nullptr);
    // Detaches from the hub; the current graph is disposed with the host (at the end of the program).
    ~AppSessionHost() override;

    state::ProviderContainer& graph() const { return *graph_; }
    const std::shared_ptr<state::ProviderContainer>& graphPtr() const { return graph_; }
    int generation() const { return generation_; }
    QWidget* child() const { return child_; }

    // Runs at the start of every swap with the current child (the root application closes its own routes).
    std::function<void(QWidget* child)> beforeSwap;

    // The window's kit env follows the active graph through this observer.
    void setGraphObserver(GraphObserver observer);

    // Called only by the hub: completes once the new graph is shown and the old one is disposed.
    QCoro::Task<> swap(StartSession start);

private:
    void showChild();

    std::shared_ptr<AccountsHub> hub_;
    std::shared_ptr<state::ProviderContainer> graph_;
    BuildGraph buildGraph_;
    Child makeChild_;
    GraphObserver observer_;
    QPointer<QWidget> child_;
    int generation_ = 0;
};

// Completes after the next event-loop turn that follows a repaint of `widget` (at once when no
// application runs).
QCoro::Task<> afterNextFrame(QPointer<QWidget> widget);

}  // namespace talemo::accounts
