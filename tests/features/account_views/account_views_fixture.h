#pragma once

// The account switcher and the profile editor against the development backend's demo world (`--seed`): the
// real REST client on cookie jars of a temporary folder, the accounts hub and the graph host, the auth gate
// of each graph showing the sign-in screen or a bare shell with a button to anchor the switcher to.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <nlohmann/json.hpp>

#include "../../core/net/rest_fixture.h"
#include "account_stores.h"
#include "core/config/app_config.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/net_providers.h"
#include "core/platform/preferences.h"
#include "core/platform/prefs_store.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/screens/app_session_host.h"
#include "features/accounts/screens/auth_gate.h"
#include "features/accounts/views/account_views.h"
#include "features/signin/sign_in_screen.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::test {

struct DemoAccount {
    const char* id;
    const char* email;
    const char* password;
    const char* username;
};
// The demo accounts of devserver/fixtures/demo_accounts.json.
inline const DemoAccount anna{"25955942400012", "anna@demo.talemo.test", "anna-demo-2026", "demo.anna"};
inline const DemoAccount boris{"32818790400013", "boris@demo.talemo.test", "boris-demo-2026", "demo.boris"};
inline const DemoAccount vera{"49723392000014", "vera@demo.talemo.test", "vera-demo-2026", "demo.vera"};

class AccountViewsTest : public RestFixture {
protected:
    void SetUp() override {
        server.addArguments({QStringLiteral("--seed")});
        RestFixture::SetUp();
        ui::setReducedMotion(true);
        config::AppConfig::setCurrent(config::AppConfig::forBackend(server.baseUrl()));
        platform::Preferences::instance().useStore(
            std::make_shared<platform::PrefsFileStore>(platform::livePrefsFilePath(dir.path())));
        accounts::registerAccountViews();
    }
    void TearDown() override {
        shell_slots::shellOpeners.reset(shell_slots::ShellOpener::settings);
        delete host;
        host = nullptr;
        if (hub) hub->dispose();
        settle();
        state::drainMicrotasks();
        platform::Preferences::instance().useStore({});
        ui::setReducedMotion(false);
        RestFixture::TearDown();
    }

    void startApp() {
        shared = client();
        hub = std::make_shared<accounts::AccountsHub>(
            accounts::AccountList::empty(), [rest = shared] { return rest; },
            [this](QString j) -> QCoro::Task<std::shared_ptr<net::RestClient>> {
                net::RestClientOptions options;
                options.baseUrl = server.baseUrl();
                options.registry = registry;
                co_return co_await net::RestClient::create(j, options);
            },
            accounts::defaultGatewayFactory(), std::make_shared<RegistryJars>(registry), &store);
        host = new accounts::AppSessionHost(
            hub, makeGraph(accounts::SignInScreen{}),
            [this](accounts::StartSession s) -> QCoro::Task<std::shared_ptr<state::ProviderContainer>> {
                co_return makeGraph(std::move(s));
            },
            [this](std::shared_ptr<state::ProviderContainer> graph) -> QWidget* {
                // The first graph's child is made inside the host's constructor, before `host` is set.
                if (host) useGraph(*graph);
                accounts::AuthGate::Screens screens;
                screens.signIn = [] { return signin::makeSignInScreen(); };
                screens.shell = [this](state::ProviderContainer&, const contracts::AuthUser& user) {
                    if (host) ui::installEnv(host).setSelfUserId(user.id);
                    return makeShell();
                };
                return new accounts::AuthGate(screens);
            });
        useGraph(host->graph());
        host->resize(1000, 760);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
        ASSERT_TRUE(spinUntil([&] { return authState().resolved; }));
        settle();
    }
    // The window's env follows the active graph.
    void useGraph(state::ProviderContainer& graph) {
        ui::Env& env = ui::installEnv(host);
        translator = graph.read(i18n::translatorProvider);
        env.setTranslator(&translator);
        env.setContainer(&graph);
    }
    std::shared_ptr<state::ProviderContainer> makeGraph(accounts::StartSession start) {
        std::vector<state::Override> overrides =
            accounts::graphOverrides(hub, std::move(start), accounts::AccountList::empty());
        std::shared_ptr<net::TokenSource> tokens = shared;
        overrides.push_back(net::restClientProvider.overrideWithValue(tokens));
        overrides.push_back(i18n::i18nDataProvider.overrideWithValue(
            std::make_shared<const i18n::I18nData>(i18n::I18nData::load())));
        overrides.push_back(
            i18n::localeControllerProvider.overrideWith([] { return std::make_shared<FixedLocale>(); }));
        return std::make_shared<state::ProviderContainer>(std::move(overrides));
    }
    // The signed-in shell of these tests: an empty column with the button the switcher is anchored to.
    static QWidget* makeShell() {
        class Shell : public QWidget {
        protected:
            void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ui::tokensOf(this).bg); }
        };
        auto* shell = new Shell;
        shell->setObjectName("test-shell");
        auto* me = new ui::ChromeButton(shell);
        me->setObjectName("test-me");
        me->setGeometry(16, 16, 180, 40);
        me->setOnTap([] {});
        return shell;
    }
    // English texts whatever the machine's language.
    class FixedLocale : public i18n::LocaleController {
    public:
        QString build() override { return QStringLiteral("en"); }
    };

    state::ProviderContainer& graph() { return host->graph(); }
    accounts::AuthState authState() { return graph().read(accounts::authControllerProvider); }
    i18n::Translator tr() { return graph().read(i18n::translatorProvider); }

    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        state::drainMicrotasks();
    }
    template <class W = QWidget>
    W* find(const QString& key) const {
        for (W* w : host->findChildren<W*>(key)) {
            if (w->isVisibleTo(host)) return w;
        }
        return nullptr;
    }
    bool shown(const QString& key) const { return find(key) != nullptr; }
    bool waitFor(const QString& key, bool visible = true) {
        return spinUntil([&] {
            settle();
            return shown(key) == visible;
        });
    }
    void press(const QString& key) {
        auto* button = find<ui::ChromeButton>(key);
        ASSERT_TRUE(button) << key.toStdString();
        ASSERT_TRUE(button->enabledForTap()) << key.toStdString();
        button->activate();
        settle();
    }
    QString textOf(const QString& key) const {
        if (auto* box = find<ui::TextBox>(key)) return box->text();
        return QStringLiteral("<none>");
    }

    // Signs a demo account in on the current graph, as the sign-in screen would hand it over.
    void signIn(const DemoAccount& who) {
        const auto response =
            runTask(shared->login(QString::fromLatin1(who.email), QString::fromLatin1(who.password)));
        graph().read(accounts::authControllerProvider.notifier()).handleAuth(response);
        // Ready, with the server's features known (the profile fetch asks for "profiles").
        ASSERT_TRUE(spinUntil([&] {
            auto gateway = graph().read(net::gatewayClientProvider);
            return gateway->ready() && gateway->hasFeature(QStringLiteral("profiles"));
        }));
        ASSERT_TRUE(waitFor("test-shell"));
    }
    // Adds a further account through the hub and signs it in on the new graph.
    void addAndSignIn(const DemoAccount& who) {
        runTask(hub->beginAdd());
        ASSERT_TRUE(spinUntil([&] { return authState().resolved && !authState().user; }));
        signIn(who);
    }
    // Anna, Boris and Vera, Vera active; the other two in the background.
    void signInThree() {
        startApp();
        signIn(anna);
        addAndSignIn(boris);
        addAndSignIn(vera);
        ASSERT_TRUE(spinUntil([&] { return hub->background(anna.id) && hub->background(boris.id); }));
    }
    void openSwitcher() {
        QWidget* me = find("test-me");
        ASSERT_TRUE(me);
        shell_slots::openShell(shell_slots::ShellOpener::accountSwitcher, graph(), me);
        ASSERT_TRUE(waitFor("accounts-popover"));
        settle();
    }
    QStringList storedIds() const {
        QStringList out;
        for (const auto& a : hub->state().list.accounts) out << a.userId;
        return out;
    }
    static QString rowKey(const DemoAccount& who) { return QStringLiteral("accounts-row:") + who.id; }

    i18n::Translator translator;
    MemoryStore store;
    std::shared_ptr<net::RestClient> shared;
    std::shared_ptr<accounts::AccountsHub> hub;
    accounts::AppSessionHost* host = nullptr;
    LogCapture log;
};

}  // namespace talemo::test
