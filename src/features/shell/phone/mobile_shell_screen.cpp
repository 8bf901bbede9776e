#include "features/shell/phone/mobile_shell_screen.h"

#include "shared/widgets/phone_sheet.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "features/servers/servers_controller.h"
#include "features/shell/mobile_coins.h"
#include "features/shell/phone/mobile_root_chrome.h"
#include "features/shell/phone/phone_shell_metrics.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_reveal.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::shell {

// ---- stacks

NavigatorDepthObserver::NavigatorDepthObserver(QWidget* owner, std::function<void(int)> onDepth)
    : owner_(owner), onDepth_(std::move(onDepth)) {}

void NavigatorDepthObserver::didPush(const PhoneRoute& route) {
    top_ = route;
    routes_.push_back(route);
    ++depth_;
    changed();
}

void NavigatorDepthObserver::didPop(const PhoneRoute& route) {
    auto found = std::find(routes_.rbegin(), routes_.rend(), route);
    const bool wasTop = top_ && *top_ == route && found == routes_.rbegin();
    if (found != routes_.rend()) routes_.erase(std::next(found).base());
    if (wasTop) top_ = routes_.empty() ? std::nullopt : std::optional<PhoneRoute>(routes_.back());
    --depth_;
    changed();
}

void NavigatorDepthObserver::didReplace(const PhoneRoute& old, const PhoneRoute& next) {
    auto found = std::find(routes_.rbegin(), routes_.rend(), old);
    if (found != routes_.rend()) *found = next;
    if (top_ && *top_ == old) top_ = next;
}

void NavigatorDepthObserver::changed() {
    if (!owner_) return;
    ui::afterNextFrame(owner_, [this, owner = owner_] {
        if (owner && onDepth_) onDepth_(depth_);
    });
}

PhoneNavigator::PhoneNavigator(QWidget* root, NavigatorDepthObserver* observer, QWidget* parent)
    : QWidget(parent), observer_(observer) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget;
    layout->addWidget(stack_);
    stack_->addWidget(root);
    pages_.push_back({PhoneRoute{QStringLiteral("/")}, root});
    observer_->didPush(pages_.back().route);
}

void PhoneNavigator::push(const PhoneRoute& route, QWidget* page) {
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    pages_.push_back({route, page});
    observer_->didPush(route);
}

bool PhoneNavigator::pop() {
    if (!canPop()) return false;
    Page page = pages_.back();
    pages_.pop_back();
    stack_->setCurrentWidget(pages_.back().widget);
    if (page.widget) {
        stack_->removeWidget(page.widget);
        page.widget->deleteLater();
    }
    observer_->didPop(page.route);
    return true;
}

void PhoneNavigator::popToRoot() {
    while (pop()) {
    }
}

int MobileScrollTop::request() {
    const int before = state();
    setState(before + 1);
    return before;
}

const state::NotifierProvider<MobileScrollTop> mobileScrollTopProvider("mobileScrollTopProvider");

// ---- the screen

namespace {

// A pushed page: the back button over the hosted screen.
QWidget* makePage(ui::Env& env, QWidget* body, std::function<void()> onBack) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* back = new MobileBackButton(env.text(i18n::trKey("mobile.back")), std::move(onBack));
    auto* header = new QHBoxLayout;
    header->setContentsMargins(MobileChromeMetrics::pageHeaderSide, MobileChromeMetrics::pageHeaderTopBottom,
                               MobileChromeMetrics::pageHeaderSide, MobileChromeMetrics::pageHeaderTopBottom);
    header->addWidget(back);
    header->addStretch();
    column->addLayout(header);
    column->addWidget(body, 1);
    return page;
}

}  // namespace

MobileShellScreen::MobileShellScreen(QWidget* parent) : Screen(parent) {
    ui::presentAdaptiveMenusAsSheets();
    setObjectName(QStringLiteral("mobile-shell"));
    setFocusPolicy(Qt::StrongFocus);
    scope_ = new MobileTabScope(
        this, [this](MobileTab tab) { selectTab(tab); },
        [this](MobileTab tab, MobileChromeReport report) { onChromeReport(tab, report); });
    tabs_ = new QStackedLayout(this);
    auto& graph = container();

    chatsObserver_ = std::make_unique<NavigatorDepthObserver>(this, [this](int d) { chatsDepthChanged(d); });
    serversObserver_ =
        std::make_unique<NavigatorDepthObserver>(this, [this](int d) { serversDepthChanged(d); });
    auto* chatsRoot = new MobileRootChrome(
        MobileTab::chats, shell_slots::makeShellSlot(shell_slots::ShellSlot::homeSidebar, graph, {}, this),
        nullptr, this);
    chats_ = new PhoneNavigator(chatsRoot, chatsObserver_.get());
    chats_->setObjectName(QStringLiteral("mobile-tab-body:chats"));
    tabs_->addWidget(chats_);

    auto* serversRoot = new MobileRootChrome(MobileTab::servers, makeServersRoot(), nullptr, this);
    servers_ = new PhoneNavigator(serversRoot, serversObserver_.get());
    servers_->setObjectName(QStringLiteral("mobile-tab-body:servers"));
    tabs_->addWidget(servers_);

    auto* ai = new MobileRootChrome(
        MobileTab::ai, shell_slots::makeShellSlot(shell_slots::ShellSlot::aiChatScreen, graph, {}, this),
        nullptr, this);
    ai->setObjectName(QStringLiteral("mobile-tab-body:ai"));
    tabs_->addWidget(ai);
    auto* me = new MobileRootChrome(
        MobileTab::me, shell_slots::makeShellSlot(shell_slots::ShellSlot::userPanel, graph, {}, this),
        nullptr, this);
    me->setObjectName(QStringLiteral("mobile-tab-body:me"));
    tabs_->addWidget(me);

    // A refused send is explained in a toast here too (the toaster draws nothing of its own).
    shell_slots::makeShellSlot(shell_slots::ShellSlot::sendRefusalToaster, graph, {}, this)->hide();

    const view::ViewState view = graph.read(view::viewControllerProvider);
    lastDmId_ = view.dmId;
    lastChannelId_ = view.channelId;
    listens_.push_back(
        graph.listen(view::viewControllerProvider, [this](auto*, const auto&) { viewChanged(); }));
    listens_.push_back(
        graph.listen(mobileScrollTopProvider, [this](auto*, const auto&) { scrollServersToTop(); }));
    listens_.push_back(
        graph.listen(shell_slots::shellRevealRequestProvider, [this](auto*, const auto&) { revealAsked(); }));
    watch(mobileCoinsProvider);
    refresh();
}

MobileShellScreen::~MobileShellScreen() {
    listens_.clear();
}

QWidget* MobileShellScreen::makeServersRoot() {
    serversBody_ = new QWidget(this);
    serversBody_->setObjectName(QStringLiteral("mobile-servers-root"));
    auto* layout = new QVBoxLayout(serversBody_);
    layout->setContentsMargins(0, 0, 0, 0);
    return serversBody_;
}

PhoneNavigator* MobileShellScreen::navigator(MobileTab tab) const {
    if (tab == MobileTab::chats) return chats_;
    if (tab == MobileTab::servers) return servers_;
    return nullptr;
}

std::optional<MobileChromeReport> MobileShellScreen::reportOf(MobileTab tab) const {
    auto found = reports_.find(tab);
    if (found == reports_.end()) return std::nullopt;
    return found->second;
}

void MobileShellScreen::refresh() {
    tabs_->setCurrentIndex(static_cast<int>(selected_));
    scope_->setSelected(selected_);
    // The servers root: the remembered server's channels while its coin shows it, else the server list.
    const MobileCoinsState coins = read(mobileCoinsProvider);
    const bool onServer = coins.onServer && coins.orel;
    const QString key = onServer ? QStringLiteral("server:") + coins.orel->id : QStringLiteral("list");
    if (key != serversBodyKey_) {
        serversBodyKey_ = key;
        auto* layout = serversBody_->layout();
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        shell_slots::ShellSlotArgs args;
        if (onServer) args.serverId = coins.orel->id;
        layout->addWidget(shell_slots::makeShellSlot(
            onServer ? shell_slots::ShellSlot::serverSidebar : shell_slots::ShellSlot::serverRail,
            container(), args, serversBody_));
    }
}

void MobileShellScreen::selectTab(MobileTab tab) {
    if (tab != selected_) {
        selected_ = tab;
        refresh();
    } else {
        PhoneNavigator* nav = navigator(tab);
        if (nav && nav->canPop()) {
            nav->popToRoot();
            return;  // the depth callback syncs once the pop has landed
        }
        auto& coins = container().read(mobileCoinsProvider.notifier());
        if (tab == MobileTab::chats) {
            if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
            coins.flipPersonal();
        } else if (tab == MobileTab::servers) {
            if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
            if (!read(mobileCoinsProvider).orel)
                container().read(mobileScrollTopProvider.notifier()).request();
            else
                coins.flipServers();
        }
    }
    syncSelection();
}

void MobileShellScreen::syncSelection() {
    auto& graph = container();
    auto& view = graph.read(view::viewControllerProvider.notifier());
    syncing_ = true;
    if (selected_ == MobileTab::servers) {
        const MobileCoinsState coins = graph.read(mobileCoinsProvider);
        if (coins.onServer && coins.orel) {
            const QString server = coins.orel->id;
            std::optional<QString> channel;
            const auto& top = serversObserver_->top();
            if (top && top->name == QStringLiteral("channel")) channel = top->argument;
            const view::ViewState now = graph.read(view::viewControllerProvider);
            if (!(now.view == view::AppView::server && now.serverId == server)) view.selectServer(server);
            if (channel) {
                const view::ViewState again = graph.read(view::viewControllerProvider);
                if (!(again.view == view::AppView::server && again.channelId == channel))
                    view.selectChannel(*channel);
            }
        }
    } else if (selected_ == MobileTab::chats) {
        const auto& top = chatsObserver_->top();
        if (top && top->name == QStringLiteral("dm") && top->argument) {
            const view::ViewState now = graph.read(view::viewControllerProvider);
            if (!(now.view == view::AppView::homeDm && now.dmId == top->argument))
                view.selectDm(*top->argument);
        }
    }
    syncing_ = false;
    const view::ViewState after = graph.read(view::viewControllerProvider);
    lastDmId_ = after.dmId;
    lastChannelId_ = after.channelId;
}

void MobileShellScreen::serversDepthChanged(int depth) {
    if (depth != serversDepth_) {
        serversDepth_ = depth;
        markDirty();
    }
    if (depth <= 1 && selected_ == MobileTab::servers) syncSelection();
}

void MobileShellScreen::chatsDepthChanged(int depth) {
    if (depth != chatsDepth_) {
        chatsDepth_ = depth;
        markDirty();
    }
    const view::ViewState now = container().read(view::viewControllerProvider);
    if (now.view == view::AppView::homeDm && now.dmId) {
        bool held = false;
        for (const auto& route : chatsObserver_->routes()) {
            if (route.name == QStringLiteral("dm") && route.argument == now.dmId) held = true;
        }
        if (!held) container().read(view::viewControllerProvider.notifier()).deselectDm(*now.dmId);
    }
    if (depth <= 1 && selected_ == MobileTab::chats) syncSelection();
}

void MobileShellScreen::onChromeReport(MobileTab tab, MobileChromeReport report) {
    auto found = reports_.find(tab);
    const std::optional<MobileChromeReport> previous =
        found == reports_.end() ? std::nullopt : std::optional<MobileChromeReport>(found->second);
    if (previous == report) return;
    reports_[tab] = report;
    if (tab != selected_) return;
    if (previous && previous->restingHeight == report.restingHeight)
        ++chromeTick_;
    else
        markDirty();
}

void MobileShellScreen::pushChat(const QString& conversationId) {
    const PhoneRoute route{QStringLiteral("dm"), conversationId};
    if (chats_->topRoute() == route) return;
    shell_slots::ShellSlotArgs args;
    args.conversationId = conversationId;
    ui::Env& env = ui::envOf(this);
    QPointer<PhoneNavigator> nav = chats_;
    QWidget* body = shell_slots::makeShellSlot(shell_slots::ShellSlot::dmChatArea, container(), args, this);
    chats_->push(route, makePage(env, body, [nav] {
                     if (nav) nav->pop();
                 }));
}

void MobileShellScreen::pushChannel(const std::optional<QString>& channelId) {
    const PhoneRoute route{QStringLiteral("channel"), channelId};
    if (servers_->topRoute() == route) return;
    shell_slots::ShellSlotArgs args;
    args.channelId = channelId.value_or(QString());
    args.serverId = container().read(view::viewControllerProvider).serverId.value_or(QString());
    ui::Env& env = ui::envOf(this);
    QPointer<PhoneNavigator> nav = servers_;
    QWidget* body = shell_slots::makeShellSlot(shell_slots::ShellSlot::chatArea, container(), args, this);
    servers_->push(route, makePage(env, body, [nav] {
                       if (nav) nav->pop();
                   }));
}

// A chat or channel opened from a tab's list (the view changed to it) gets its page on that tab's stack.
void MobileShellScreen::viewChanged() {
    const view::ViewState now = container().read(view::viewControllerProvider);
    const std::optional<QString> dm = now.view == view::AppView::homeDm ? now.dmId : std::nullopt;
    const std::optional<QString> channel = now.view == view::AppView::server ? now.channelId : std::nullopt;
    const bool newDm = dm && dm != lastDmId_;
    const bool newChannel = channel && channel != lastChannelId_;
    lastDmId_ = now.dmId;
    lastChannelId_ = now.channelId;
    if (syncing_) return;
    if (newDm && selected_ == MobileTab::chats) pushChat(*dm);
    if (newChannel && selected_ == MobileTab::servers) {
        // The server the channel belongs to becomes the servers tab's remembered one.
        if (now.serverId) {
            for (const auto& server : container().read(servers::serversControllerProvider).servers) {
                if (server.id == *now.serverId)
                    container().read(mobileCoinsProvider.notifier()).remember(server, false);
            }
        }
        pushChannel(channel);
    }
}

void MobileShellScreen::revealAsked() {
    // A server or channel reached from elsewhere (a join by invite from a chat): the servers tab shows it.
    const auto reveal = container().read(shell_slots::shellRevealRequestProvider);
    if (!reveal || reveal->kind == shell_slots::ShellRevealKind::dm) return;
    const view::ViewState now = container().read(view::viewControllerProvider);
    const QString serverId = reveal->kind == shell_slots::ShellRevealKind::server
                                 ? reveal->targetId
                                 : now.serverId.value_or(QString());
    const auto& list = container().read(servers::serversControllerProvider).servers;
    const auto server =
        std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.id == serverId; });
    if (server == list.end()) return;
    container().read(mobileCoinsProvider.notifier()).remember(*server, true);
    selected_ = MobileTab::servers;
    servers_->popToRoot();
    refresh();
    if (reveal->kind == shell_slots::ShellRevealKind::channel && now.view == view::AppView::server &&
        now.channelId == reveal->targetId) {
        lastChannelId_ = now.channelId;
        pushChannel(now.channelId);
    }
}

void MobileShellScreen::scrollServersToTop() {
    for (auto* scroll : serversBody_->findChildren<QScrollArea*>()) scroll->verticalScrollBar()->setValue(0);
}

bool MobileShellScreen::back() {
    PhoneNavigator* nav = navigator(selected_);
    return nav && nav->pop();
}

void MobileShellScreen::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) && back()) {
        event->accept();
        return;
    }
    Screen::keyPressEvent(event);
}

}  // namespace talemo::shell
