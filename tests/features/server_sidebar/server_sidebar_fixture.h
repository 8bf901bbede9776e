#pragma once

// The server sidebar in a shown window over the development backend's demo world: a gateway client signed
// in as the demo account with the big server ("Workshop", 200) open, the kit on the test clock, and the
// shell's openers recorded instead of opening dialogs of other parts.

#include <QApplication>
#include <QTest>
#include <memory>

#include "../../core/net/gateway_test_support.h"
#include "../friends/friends_test_support.h"
#include "../shell/shell_fixture.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "features/auth/auth_controller.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/messages/data/conversation_data.h"
#include "features/messages/data/read_state.h"
#include "features/mutes/mutes_controller.h"
#include "features/servers/category_fold.h"
#include "features/servers/servers_controller.h"
#include "features/servers/sidebar/channel_row.h"
#include "features/servers/sidebar/channel_row_item.h"
#include "features/servers/sidebar/server_sidebar.h"
#include "features/servers/sidebar/sidebar_model.h"
#include "features/servers/sidebar/sidebar_parts.h"
#include "features/shell/shell_slots.h"
#include "features/view/view_controller.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::test {

inline const QString kServersMe = QStringLiteral("100");

class ReadyConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {
            .connected = true, .wanted = true, .ready = true, .features = {QStringLiteral("controlBlocks")}};
    }
};

struct OpenedShell {
    shell::ShellOpener opener;
    shell::ShellSlotArgs args;
};

class ServerSidebarTest : public GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        auto& client = connected(background());
        std::shared_ptr<net::GatewayPort> port(std::shared_ptr<void>(), &client);
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        std::vector<state::Override> overrides;
        overrides.push_back(net::gatewayPortProvider.overrideWithValue(port));
        overrides.push_back(state::clockProvider.overrideWithValue(&clock));
        overrides.push_back(
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<ReadyConnection>(); }));
        overrides.push_back(i18n::translatorProvider.overrideWithValue(translator));
        overrides.push_back(shell::mobileCoinsPreferencesProvider.overrideWithValue(prefs.prefs.get()));
        overrides.push_back(rail::railPreferencesProvider.overrideWithValue(prefs.prefs.get()));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        container->read(auth::authControllerProvider.notifier())
            .setState({.user = auth::AuthUser{kServersMe}});
        subs.push_back(container->listen(servers::serversControllerProvider, [](auto*, auto&) {}));
        subs.push_back(
            container->listen(ui::statusToastsProvider, [this](auto*, const ui::StatusToastState& s) {
                if (s.toast) toasts.append(s.toast->message);
            }));
        ASSERT_TRUE(runTask(controller().loadServers()));
        runTask(controller().loadServerAndSelect(QStringLiteral("200")));
        ASSERT_TRUE(container->read(servers::activeServerDetailProvider));
        for (auto opener : {shell::ShellOpener::createChannel, shell::ShellOpener::renameCategory,
                            shell::ShellOpener::deleteCategory, shell::ShellOpener::deleteChannel,
                            shell::ShellOpener::channelSettings, shell::ShellOpener::inviteDialog,
                            shell::ShellOpener::joinVoiceChannel, shell::ShellOpener::roleSettings,
                            shell::ShellOpener::leaveServer, shell::ShellOpener::serverNotifications}) {
            shell::setShellOpener(opener, [this, opener](state::ProviderContainer&, QWidget*,
                                                         const shell::ShellSlotArgs& args) {
                opened.push_back({opener, args});
            });
        }

        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        // A phone test sets `phone` (and the phone's size) before this runs.
        if (phone) platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
        window->resize(width, height);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        env.setSelfUserId(kServersMe);
        sidebar = new servers::ServerSidebar(window.get());
        sidebar->setGeometry(0, 0, width, height);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
        // The ready snapshot the connection fetches (or, made after it, the read states' own load) replaces
        // the read states when it comes: a test sets its own only after that (on a loaded machine it comes
        // late).
        ASSERT_TRUE(spinUntil([&] {
            settle();
            const auto phase = container->read(bootstrap::bootstrapControllerProvider).phase;
            return (phase == bootstrap::BootstrapPhase::ready ||
                    phase == bootstrap::BootstrapPhase::fallback) &&
                   container->read(messages::readStateControllerProvider).synced;
        }));
        settle();
    }
    void TearDown() override {
        if (!container) return;
        ui::closeCurrentMenu();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
        for (int i = 0; i <= static_cast<int>(shell::ShellOpener::controlBlockMenu); ++i)
            shell::setShellOpener(static_cast<shell::ShellOpener>(i), {});
        subs.clear();
        container->dispose();
        container.reset();
        GatewayTest::TearDown();
    }

    // The phone shell's layout at the phone's size, with menus as sheets; called before SetUp.
    void usePhone() {
        phone = true;
        width = 390;
        height = 844;
        ui::presentAdaptiveMenusAsSheets();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        state::drainMicrotasks();
    }
    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }
    // A row of the sidebar's painted list or a named piece of one, laid out on screen: its box in the window
    // and its text. Rows are found by the list's keys ("ch:<id>", "cat:<id>"), pieces by the keys their
    // widgets had ("channel-row:<id>", "category:<id>", "channel-mentions:<id>").
    struct Painted {
        QRect rect;
        QString text;
    };
    std::optional<Painted> painted(const QString& key) const {
        if (!sidebar) return std::nullopt;
        ui::VirtualList* list = sidebar->list();
        const QPoint origin = list->viewport()->mapTo(window.get(), QPoint());
        for (const QString& itemKey : list->visibleKeys()) {
            ui::ListItem* item = list->visibleItem(itemKey);
            const QRect box = list->itemRect(itemKey).intersected(list->viewport()->rect());
            if (!item || box.isEmpty()) continue;
            if (itemKey == key) return Painted{box.translated(origin), item->accessibleName()};
            for (const auto& part : item->parts()) {
                if (part.key == key && !part.rect.isEmpty())
                    return Painted{part.rect.translated(list->itemRect(itemKey).topLeft() + origin),
                                   part.text};
            }
        }
        return std::nullopt;
    }
    bool shown(const QString& key) const {
        if (painted(key)) return true;
        QWidget* w = find(key);
        return w && w->isVisibleTo(window.get()) && w->height() > 0;
    }
    QPoint centreOf(const QString& key) const {
        const auto p = painted(key);
        return p ? p->rect.center() : QPoint(-1, -1);
    }
    // A click on a painted row or piece (at `at` in it; its centre by default).
    void click(const QString& key, Qt::MouseButton button = Qt::LeftButton, std::optional<QPoint> at = {}) {
        const auto p = painted(key);
        ASSERT_TRUE(p) << key.toStdString();
        QWidget* viewport = sidebar->list()->viewport();
        const QPoint point = at ? p->rect.topLeft() + *at : p->rect.center();
        QTest::mouseMove(viewport, viewport->mapFrom(window.get(), point));
        QTest::mouseClick(viewport, button, {}, viewport->mapFrom(window.get(), point));
        settle();
    }
    void rightClick(const QString& key) { click(key, Qt::RightButton); }
    // The pointer over a painted row or piece (none: out of the list).
    void hover(const QString& key) {
        QWidget* viewport = sidebar->list()->viewport();
        if (key.isEmpty()) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(viewport, &leave);
            settle();
            return;
        }
        const auto p = painted(key);
        ASSERT_TRUE(p) << key.toStdString();
        QMouseEvent move(QEvent::MouseMove, QPointF(viewport->mapFrom(window.get(), p->rect.center())),
                         QPointF(viewport->mapToGlobal(viewport->mapFrom(window.get(), p->rect.center()))),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        settle();
    }
    // The look a channel's row shows now.
    std::optional<servers::ChannelRowLook> look(const QString& id) { return sidebar->lookOf(id); }
    servers::ServersController& controller() {
        return container->read(servers::serversControllerProvider.notifier());
    }
    servers::ServersState now() { return container->read(servers::serversControllerProvider); }
    // The open server's whole detail (with its members and roles).
    servers::DetailPtr detail() { return container->read(servers::activeServerDetailProvider); }
    // Takes the demo user's roles away in the open server: a plain member then.
    void becomePlainMember() {
        auto& members = container->read(servers::serverMembersProvider.notifier());
        const servers::ServerMembersState now = container->read(servers::serverMembersProvider);
        const contracts::ServerMemberPayload* self = now.find(kServersMe);
        ASSERT_TRUE(self);
        contracts::ServerMemberPayload plain = *self;
        plain.roleIds = {};
        members.merge(QStringLiteral("200"), {plain});
        settle();
    }
    QStringList categoryOrder() {
        QStringList out;
        for (const auto& c : servers::sortedCategories(*detail())) out.push_back(c.id);
        return out;
    }
    std::optional<contracts::ChannelPayload> channelOf(const QString& id) {
        for (const auto& c : container->read(servers::serverChannelsProvider).channels) {
            if (c.id == id) return c;
        }
        return std::nullopt;
    }
    // The keys of the open menu's rows, top to bottom (separators left out).
    QStringList menuKeys() {
        settle();
        QStringList out;
        ui::MenuHost* menu = ui::currentMenu();
        if (!menu) return out;
        auto rows = menu->rootCard()->findChildren<ui::MenuRow*>();
        std::sort(rows.begin(), rows.end(), [&](QWidget* a, QWidget* b) {
            return a->mapTo(menu, QPoint()).y() < b->mapTo(menu, QPoint()).y();
        });
        for (auto* r : rows) out.push_back(r->objectName());
        return out;
    }
    void tapMenu(const QString& key) {
        auto* row = window->findChild<ui::MenuRow*>(key);
        ASSERT_TRUE(row) << key.toStdString();
        row->activateRow();
        settle();
    }
    void rightClick(QWidget* w) {
        QTest::mouseClick(w, Qt::RightButton, {}, QPoint(w->width() / 2, w->height() / 2));
        settle();
    }
    void setPresence(servers::VoicePresenceState presence) {
        container->read(servers::voicePresenceProvider.notifier()).set(std::move(presence));
        settle();
    }
    Json received(const QString& event) { return server.query(QStringLiteral("/received?event=") + event); }
    void scriptError(const QString& op, const QString& error) {
        server.control(QStringLiteral("/script"), {{"event", op.toStdString()},
                                                   {"reply", {{"ok", false}, {"error", error.toStdString()}}},
                                                   {"delayMs", 0},
                                                   {"times", 1}});
    }

    int width = 280;
    int height = 900;
    bool phone = false;
    ShellPrefs prefs;
    i18n::Translator translator;
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subs;
    std::unique_ptr<QWidget> window;
    servers::ServerSidebar* sidebar = nullptr;
    QStringList toasts;
    std::vector<OpenedShell> opened;
};

}  // namespace talemo::test
