#pragma once

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

// The member panel in a shown window, signed in as the test user ("100") of the development backend's servers
// world with a server open, the kit on the test clock. Two backends under the same fixture:
// - in process (the default): the container on the in-process fakes (FakeGateway, FakeRest) on the test
//   clock, answering the first loads from the members world (tests/support/members_world.json, written by
//   tools/capture_members_world.js). No Node: the member screen suites use this one; a test scripts the
//   answers of the changes it makes on `gateway`.
// - the development backend (`inProcess` false, MemberPanelBackendTest): a gateway client connected to it,
//   for the members' end-to-end suite that scripts the backend.

#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <memory>

#include "../shell/shell_fixture.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/members/panel/member_panel.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "servers_world_test.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::test {

inline const QString kMembersMe = QStringLiteral("100");

class MembersReadyConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {}};
    }
    // The features the gateway announced when it became ready.
    void setFeatures(QSet<QString> features) {
        net::GatewayConnectionState next = state();
        next.features = std::move(features);
        setState(std::move(next));
    }
    // The connection goes down or comes back, as the client sees it.
    void setConnected(bool connected) {
        net::GatewayConnectionState next = state();
        next.connected = connected;
        next.ready = connected;
        setState(std::move(next));
    }
};

class MemberPanelTest : public ServersWorldTest {
protected:
    // The accessible text of a member's row, scrolled into view (empty when the row is not listed).
    QString shownRow(const QString& id) {
        const QString key = QStringLiteral("member:") + id;
        panel->list()->ensureVisible(key);
        settle();
        ui::ListItem* item = panel->list()->visibleItem(key);
        return item ? item->accessibleName() : QString();
    }
    // The server opened at start: the big one ("Workshop", 200), or a small one the test user owns.
    virtual QString serverToOpen() const { return QStringLiteral("200"); }
    // Overrides a suite adds to the account's container.
    virtual std::vector<state::Override> extraOverrides() { return {}; }

    void SetUp() override {
        std::vector<state::Override> overrides;
        const std::shared_ptr<net::GatewayPort> port = serversWorldPort(overrides);
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        overrides.push_back(net::gatewayPortProvider.overrideWithValue(port));
        overrides.push_back(state::clockProvider.overrideWithValue(&clock));
        overrides.push_back(net::gatewayConnectionProvider.overrideWith(
            [] { return std::make_shared<MembersReadyConnection>(); }));
        overrides.push_back(i18n::translatorProvider.overrideWithValue(translator));
        overrides.push_back(shell::mobileCoinsPreferencesProvider.overrideWithValue(prefs.prefs.get()));
        overrides.push_back(rail::railPreferencesProvider.overrideWithValue(prefs.prefs.get()));
        for (state::Override& o : extraOverrides()) overrides.push_back(std::move(o));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{kMembersMe}});
        subs.push_back(container->listen(servers::serversControllerProvider, [](auto*, auto&) {}));
        subs.push_back(
            container->listen(ui::statusToastsProvider, [this](auto*, const ui::StatusToastState& s) {
                if (s.toast) toasts.append(s.toast->message);
            }));
        ASSERT_TRUE(runTask(controller().loadServers()));
        runTask(controller().loadServerAndSelect(serverToOpen()));
        ASSERT_TRUE(container->read(servers::activeServerDetailProvider));

        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(1000, 800);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        env.setSelfUserId(kMembersMe);
        panel = new members::ServerMemberPanel(10, window.get());
        panel->setGeometry(1000 - 240, 0, 240, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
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
        subs.clear();
        container->dispose();
        container.reset();
        stopBackend();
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
    servers::ServersController& controller() {
        return container->read(servers::serversControllerProvider.notifier());
    }
    servers::ServerMembersController& memberController() {
        return container->read(servers::serverMembersProvider.notifier());
    }
    servers::ServerRolesController& roleController() {
        return container->read(servers::serverRolesProvider.notifier());
    }
    servers::ServersState now() { return container->read(servers::serversControllerProvider); }
    // The open server's whole detail (with its members and roles).
    servers::DetailPtr detail() { return container->read(servers::activeServerDetailProvider); }
    // The keys of the open menu's rows, top to bottom.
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
    // Brings the member's row on screen and clicks it (left or right).
    void clickMember(const QString& id, Qt::MouseButton button = Qt::LeftButton) {
        const QString key = QStringLiteral("member:") + id;
        panel->list()->ensureVisible(key);
        settle();
        const QRect r = panel->list()->itemRect(key);
        QString shownKeys;
        for (const QString& k : panel->list()->visibleKeys()) shownKeys += k + u' ';
        ASSERT_FALSE(r.isEmpty()) << id.toStdString() << " shown: " << shownKeys.toStdString() << " viewport "
                                  << panel->list()->viewport()->height();
        QWidget* viewport = panel->list()->viewport();
        if (button == Qt::RightButton) {
            // What the window system sends for a right click.
            QContextMenuEvent menu(QContextMenuEvent::Mouse, r.center(), viewport->mapToGlobal(r.center()));
            QApplication::sendEvent(viewport, &menu);
        } else {
            QTest::mouseClick(viewport, button, {}, r.center());
        }
        settle();
    }
    // The screen (menus in windows of their own show too) as TALEMO_REVIEW_DIR/<file>.png, when that is set.
    void saveReviewShot(const QString& file) {
        settle();
        const QByteArray dir = qgetenv("TALEMO_REVIEW_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(QString::fromUtf8(dir));
        const QString path = QString::fromUtf8(dir) + QLatin1Char('/') + file + QStringLiteral(".png");
        QScreen* screen = window->screen();
        QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
        if (shot.isNull() || QGuiApplication::platformName() == u"offscreen") shot = window->grab();
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
    }
    ShellPrefs prefs;
    i18n::Translator translator;
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subs;
    std::unique_ptr<QWidget> window;
    members::ServerMemberPanel* panel = nullptr;
    QStringList toasts;
};

// The member panel fixture on the development backend.
class MemberPanelBackendTest : public MemberPanelTest {
protected:
    MemberPanelBackendTest() { inProcess = false; }
};

}  // namespace talemo::test
