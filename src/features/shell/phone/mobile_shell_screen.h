#pragma once

// The signed-in frame of the phone layout: four tabs (chats, servers, AI, me); the chats and servers tabs
// each keep a stack of pages of their own ("dm" pages of a conversation, "channel" pages of a channel).
// The screen keeps the view selection in step with the page the current tab shows, and a second tap on
// the current tab goes back to the tab's root, turns the tab's coin, or asks the server list to scroll to
// its top.

#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/shell/phone/mobile_tab_scope.h"
#include "shared/widgets/kit/screen.h"

class QStackedLayout;
class QStackedWidget;

namespace talemo::shell {

// A page of a tab's stack: its route name and argument ("dm" and a conversation id, "channel" and a
// channel id; the root has neither).
struct PhoneRoute {
    QString name;
    std::optional<QString> argument = std::nullopt;
    bool operator==(const PhoneRoute&) const = default;
};

// Follows one stack: the routes in push order, the top one and the depth; each change of depth calls the
// callback once after the current frame with the depth at that moment.
class NavigatorDepthObserver {
public:
    NavigatorDepthObserver(QWidget* owner, std::function<void(int)> onDepth);
    void didPush(const PhoneRoute& route);
    void didPop(const PhoneRoute& route);
    void didReplace(const PhoneRoute& old, const PhoneRoute& next);
    int depth() const { return depth_; }
    const std::optional<PhoneRoute>& top() const { return top_; }
    const std::vector<PhoneRoute>& routes() const { return routes_; }

private:
    void changed();
    QPointer<QWidget> owner_;
    std::function<void(int)> onDepth_;
    int depth_ = 0;
    std::optional<PhoneRoute> top_;
    std::vector<PhoneRoute> routes_;
};

// A tab's stack of pages: the root and the pages pushed over it; only the top one is shown.
class PhoneNavigator : public QWidget {
public:
    PhoneNavigator(QWidget* root, NavigatorDepthObserver* observer, QWidget* parent = nullptr);
    void push(const PhoneRoute& route, QWidget* page);
    // Pops the top page (never the root); false at the root.
    bool pop();
    void popToRoot();
    bool canPop() const { return pages_.size() > 1; }
    int depth() const { return static_cast<int>(pages_.size()); }
    const PhoneRoute& topRoute() const { return pages_.back().route; }
    QWidget* topPage() const { return pages_.back().widget; }

private:
    struct Page {
        PhoneRoute route;
        QPointer<QWidget> widget;
    };
    QStackedWidget* stack_;
    NavigatorDepthObserver* observer_;
    std::vector<Page> pages_;
};

// The request counter of the server list's scroll to its top.
class MobileScrollTop : public state::Notifier<int> {
public:
    int build() override { return 0; }
    // Adds 1; returns the value before.
    int request();
};
extern const state::NotifierProvider<MobileScrollTop> mobileScrollTopProvider;

class MobileShellScreen : public ui::Screen {
public:
    explicit MobileShellScreen(QWidget* parent = nullptr);
    ~MobileShellScreen() override;

    MobileTab selectedTab() const { return selected_; }
    // A tap on a tab's cell.
    void selectTab(MobileTab tab);
    void onChromeReport(MobileTab tab, MobileChromeReport report);

    PhoneNavigator* navigator(MobileTab tab) const;
    int chatsDepth() const { return chatsDepth_; }
    int serversDepth() const { return serversDepth_; }
    int chromeTick() const { return chromeTick_; }
    std::optional<MobileChromeReport> reportOf(MobileTab tab) const;
    const NavigatorDepthObserver& chatsObserver() const { return *chatsObserver_; }
    const NavigatorDepthObserver& serversObserver() const { return *serversObserver_; }

    // Pushes a page on a tab's stack, as a tap in the tab's list does.
    void pushChat(const QString& conversationId);
    void pushChannel(const std::optional<QString>& channelId);
    // The system back action: pops the selected tab's stack while it is above its root.
    bool back();

protected:
    void refresh() override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void syncSelection();
    void chatsDepthChanged(int depth);
    void serversDepthChanged(int depth);
    void viewChanged();
    void revealAsked();
    void scrollServersToTop();
    QWidget* makeServersRoot();

    MobileTab selected_ = MobileTab::chats;
    MobileTabScope* scope_;
    QStackedLayout* tabs_;
    std::unique_ptr<NavigatorDepthObserver> chatsObserver_, serversObserver_;
    PhoneNavigator* chats_ = nullptr;
    PhoneNavigator* servers_ = nullptr;
    QWidget* serversBody_ = nullptr;
    QString serversBodyKey_;
    int chatsDepth_ = 0;
    int serversDepth_ = 0;
    std::map<MobileTab, MobileChromeReport> reports_;
    int chromeTick_ = 0;
    bool syncing_ = false;
    std::optional<QString> lastDmId_, lastChannelId_;
    std::vector<state::ProviderSubscription> listens_;
};

}  // namespace talemo::shell
