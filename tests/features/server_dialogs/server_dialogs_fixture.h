#pragma once

// The servers' dialogs in a shown window over the development backend's servers world: a gateway client
// of the demo account (user "100"), the account's container with the server list loaded, the kit on the
// test clock and reduced motion.

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "../../core/net/ops/ops_test_support.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/servers_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::test {

// The connection as ready, with the features a test asks for.
class FeatureConnection : public net::GatewayConnection {
public:
    static inline QSet<QString> features;
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = features};
    }
};

class ServerDialogsTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        FeatureConnection::features = {QStringLiteral("tempRooms"), QStringLiteral("hiddenMembers"),
                                       QStringLiteral("customReactions"), QStringLiteral("control")};
        OpsClient& client = connected();
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        std::vector<state::Override> overrides = extraOverrides();
        overrides.push_back(
            net::gatewayPortProvider.overrideWithValue(client.container().read(net::gatewayPortProvider)));
        overrides.push_back(state::clockProvider.overrideWithValue(&clock));
        overrides.push_back(net::gatewayConnectionProvider.overrideWith(
            [] { return std::make_shared<FeatureConnection>(); }));
        overrides.push_back(i18n::translatorProvider.overrideWithValue(translator));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{.id = "100", .username = "demo", .displayName = "Demo"}});
        subs.push_back(container->listen(servers::serversControllerProvider, [](auto*, auto&) {}));
        subs.push_back(
            container->listen(ui::statusToastsProvider, [this](auto*, const ui::StatusToastState& s) {
                if (s.toast) toasts.append(s.toast->message);
            }));
        ASSERT_TRUE(runTask(servers().loadServers()));
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(900, 860);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        env.setSelfUserId(QStringLiteral("100"));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    void TearDown() override {
        if (container) {
            window.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
            ui::setKitClock(nullptr);
            ui::setReducedMotion(false);
            subs.clear();
            container->dispose();
            container.reset();
        }
        // Requests still awaiting an answer end here, while the clients' network watch still lives.
        for (auto& c : clients) c->dispose();
        for (int i = 0; i < 5; ++i) {
            spinFor(std::chrono::milliseconds(10));
            state::drainMicrotasks();
        }
        OpsTest::TearDown();
    }
    virtual std::vector<state::Override> extraOverrides() { return {}; }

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
    bool waitFor(const QString& key, bool shown = true) {
        return spinUntil([&] {
            settle();
            QWidget* w = find(key);
            return shown ? (w && w->isVisibleTo(window.get())) : (!w || !w->isVisibleTo(window.get()));
        });
    }
    // The open modal, or none.
    ui::Layer* modal() const { return ui::envOf(window.get()).layers().find(QStringLiteral("app-modal")); }
    bool waitClosed() {
        return spinUntil([&] {
            settle();
            return modal() == nullptr;
        });
    }
    // Types into a line editor as the user would (key by key).
    void type(const QString& key, const QString& text) {
        auto* line = find<QLineEdit>(key);
        ASSERT_NE(line, nullptr) << key.toStdString();
        line->setFocus();
        QTest::keyClicks(line, text);
        settle();
    }
    void replaceText(const QString& key, const QString& text) {
        auto* line = find<QLineEdit>(key);
        ASSERT_NE(line, nullptr) << key.toStdString();
        line->setFocus();
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Backspace);
        QTest::keyClicks(line, text);
        settle();
    }
    ui::AppButton* button(const QString& key) { return find<ui::AppButton>(key); }
    bool enabled(const QString& key) {
        auto* b = find<ui::ChromeButton>(key);
        return b && b->enabledForTap();
    }
    void tap(const QString& key) {
        auto* b = find<ui::ChromeButton>(key);
        ASSERT_NE(b, nullptr) << key.toStdString();
        ASSERT_TRUE(b->enabledForTap()) << key.toStdString() << " is disabled";
        b->activate();
        settle();
    }
    void open(shell_slots::ShellOpener opener, shell_slots::ShellSlotArgs args = {}) {
        shell_slots::openShell(opener, *container, window.get(), args);
        settle();
    }

    servers::ServersController& servers() {
        return container->read(servers::serversControllerProvider.notifier());
    }
    servers::ServersState now() { return container->read(servers::serversControllerProvider); }
    // The open server's whole detail (with its members and roles).
    servers::DetailPtr detail() { return container->read(servers::activeServerDetailProvider); }
    void selectServer(const QString& id) { runTask(servers().loadServerAndSelect(id)); }
    std::optional<contracts::ChannelPayload> channel(const QString& id) {
        for (const auto& c : container->read(servers::serverChannelsProvider).channels) {
            if (c.id == id) return c;
        }
        return std::nullopt;
    }
    Json world() { return server().query(QStringLiteral("/servers/world")); }

    i18n::Translator translator;
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subs;
    std::unique_ptr<QWidget> window;
    QStringList toasts;
};

}  // namespace talemo::test
