#pragma once

// An account graph for the window chrome on the test clock, whose connection inputs the test sets: the
// gateway connection state, the network-offline flag, the bootstrap phase and the signed-in user.

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/servers/server_display_names.h"
#include "features/shell/conversation/open_conversation.h"
#include "features/shell/frame/right_panel.h"
#include "manual_clock.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::test {

class ScriptedConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override { return {}; }
};

class ScriptedOffline : public net::NetworkOffline {
public:
    bool build() override { return false; }
};

class ScriptedBootstrap : public bootstrap::BootstrapController {
public:
    bootstrap::BootstrapState build() override { return {}; }
};

class FixedAuth : public accounts::AuthController {
public:
    explicit FixedAuth(std::optional<accounts::AuthUser> user) : user_(std::move(user)) {}
    accounts::AuthState build() override { return {.user = user_, .resolved = true}; }

private:
    std::optional<accounts::AuthUser> user_;
};

inline accounts::AuthUser demoUser(std::optional<QString> status = std::nullopt, bool guest = false) {
    return accounts::AuthUser{.id = QStringLiteral("15018393600002"),
                              .username = QStringLiteral("ada"),
                              .discriminator = QStringLiteral("0001"),
                              .displayName = QStringLiteral("Ada Lovelace"),
                              .email = QStringLiteral("ada@example.org"),
                              .status = std::move(status),
                              .guestAccount = guest};
}

struct ChromeGraphOptions {
    std::optional<accounts::AuthUser> user = demoUser();
    std::optional<shell::OpenConversation> open = std::nullopt;
    std::int64_t othersUnread = 0;
    std::vector<state::Override> extra = {};
};

// The graph; the window (with the kit's env on the graph) is made by `showWindow`.
struct ChromeGraph {
    using Options = ChromeGraphOptions;

    explicit ChromeGraph(Options options = {}) {
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        std::vector<state::Override> overrides = std::move(options.extra);
        overrides.push_back(state::clockProvider.overrideWithValue(&clock));
        // A gateway that answers nothing: the user panel reads the privacy controller, which subscribes.
        overrides.push_back(net::gatewayPortProvider.overrideWithValue(gateway));
        overrides.push_back(net::gatewayConnectionProvider.overrideWith(
            [] { return std::make_shared<ScriptedConnection>(); }));
        overrides.push_back(
            net::networkOfflineProvider.overrideWith([] { return std::make_shared<ScriptedOffline>(); }));
        overrides.push_back(bootstrap::bootstrapControllerProvider.overrideWith(
            [] { return std::make_shared<ScriptedBootstrap>(); }));
        overrides.push_back(accounts::authControllerProvider.overrideWith(
            [user = options.user] { return std::make_shared<FixedAuth>(user); }));
        overrides.push_back(i18n::translatorProvider.overrideWithValue(translator));
        overrides.push_back(servers::selfServerNicknameProvider.overrideWithValue(std::nullopt));
        overrides.push_back(accounts::othersUnreadProvider.overrideWithValue(options.othersUnread));
        overrides.push_back(accounts::sharedRestClientProvider.overrideWithValue(nullptr));
        overrides.push_back(shell::openConversationProvider.overrideWithValue(options.open));
        // The title bar's panel toggles read the right panel of the shell, which is not part of these tests.
        overrides.push_back(shell::rightPanelInputsProvider.overrideWithValue(shell::RightPanelInputs{}));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
    }
    ~ChromeGraph() {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
        container->dispose();
    }

    QWidget* showWindow(int width = 900, int height = 600) {
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        env.setSelfUserId(QStringLiteral("15018393600002"));
        return window.get();
    }
    void expose() {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }
    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }

    void setConnection(net::GatewayConnectionState next) {
        container->read(net::gatewayConnectionProvider.notifier()).setState(std::move(next));
    }
    void setOffline(bool offline) {
        container->read(net::networkOfflineProvider.notifier()).setState(offline);
    }
    void setPhase(bootstrap::BootstrapPhase phase) {
        auto& boot = container->read(bootstrap::bootstrapControllerProvider.notifier());
        boot.setState({.phase = phase, .epoch = boot.state().epoch});
    }

    ManualClock clock;
    std::shared_ptr<FakeGateway> gateway = std::make_shared<FakeGateway>(clock);
    i18n::Translator translator;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
};

// Connection states by name.
inline net::GatewayConnectionState connectionOf(bool wanted, bool connected, bool reconnecting, bool ready) {
    net::GatewayConnectionState s;
    s.wanted = wanted;
    s.connected = connected;
    s.reconnecting = reconnecting;
    s.ready = ready;
    return s;
}
inline net::GatewayConnectionState signedOut() {
    return {};
}
inline net::GatewayConnectionState dialling() {
    return connectionOf(true, false, false, false);
}
inline net::GatewayConnectionState dropped() {
    return connectionOf(true, false, true, false);
}
inline net::GatewayConnectionState connectedNotReady() {
    return connectionOf(true, true, false, false);
}
inline net::GatewayConnectionState connectedReady() {
    return connectionOf(true, true, false, true);
}

}  // namespace talemo::test
