#pragma once

// The sign-in screen against the development backend: the real REST client on cookie jars of a temporary
// folder, the accounts hub and the graph host, the auth gate of each graph showing the sign-in screen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QTest>
#include <nlohmann/json.hpp>

#include "../../core/net/rest_fixture.h"
#include "account_stores.h"
#include "core/config/app_config.h"
#include "core/config/legal_links.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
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
#include "features/signin/sign_in_screen.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

namespace talemo::test {

struct Person {
    const char* email;
    const char* password;
    const char* username;
};
inline const Person anna{"anna@t.test", "anna-password", "anna"};
inline const Person boris{"boris@t.test", "boris-password", "boris"};
inline const Person dan{"dan@t.test", "dan-password", "dan"};

class SignInBackendTest : public RestFixture {
protected:
    void SetUp() override {
        RestFixture::SetUp();
        ui::setReducedMotion(true);
        config::AppConfig::setCurrent(config::AppConfig::forBackend(server.baseUrl()));
        platform::Preferences::instance().useStore(
            std::make_shared<platform::PrefsFileStore>(platform::livePrefsFilePath(dir.path())));
        for (const Person& p : {anna, boris, dan}) {
            const auto user = server.control(
                "/rest/users", {{"email", p.email}, {"password", p.password}, {"username", p.username}});
            ids[p.email] = QString::fromStdString(user["id"].get<std::string>());
        }
        graphClock.setWallMs(QDateTime::currentMSecsSinceEpoch());
    }
    void TearDown() override {
        delete host;
        host = nullptr;
        if (hub) hub->dispose();
        settle();  // graphs left for disposal after a frame go now, while their clock lives
        state::drainMicrotasks();
        platform::Preferences::instance().useStore({});
        ui::setReducedMotion(false);
        RestFixture::TearDown();
    }

    void startApp(accounts::StartSession start = accounts::SignInScreen{}) {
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
            hub, makeGraph(std::move(start)),
            [this](accounts::StartSession s) -> QCoro::Task<std::shared_ptr<state::ProviderContainer>> {
                co_return makeGraph(std::move(s));
            },
            [this](std::shared_ptr<state::ProviderContainer> graph) -> QWidget* {
                // The window's env follows the active graph; the first graph's child is made inside the
                // host's constructor, before `host` is set.
                if (host) ui::installEnv(host).setContainer(graph.get());
                accounts::AuthGate::Screens screens;
                screens.signIn = [] { return signin::makeSignInScreen(); };
                return new accounts::AuthGate(screens);
            });
        ui::installEnv(host).setContainer(&host->graph());
        host->resize(1000, 760);
        host->show();
        ASSERT_TRUE(spinUntil([&] { return screen() != nullptr; }));
        settle();
    }
    std::shared_ptr<state::ProviderContainer> makeGraph(accounts::StartSession start) {
        std::vector<state::Override> overrides =
            accounts::graphOverrides(hub, std::move(start), accounts::AccountList::empty());
        std::shared_ptr<net::TokenSource> tokens = shared;
        overrides.push_back(net::restClientProvider.overrideWithValue(tokens));
        overrides.push_back(i18n::i18nDataProvider.overrideWithValue(
            std::make_shared<const i18n::I18nData>(i18n::I18nData::load())));
        overrides.push_back(state::clockProvider.overrideWithValue(&graphClock));
        overrides.push_back(config::legalLinkOpenerProvider.overrideWithValue(
            config::LegalLinkOpener([this](const QString& url) { opened << url; })));
        return std::make_shared<state::ProviderContainer>(std::move(overrides));
    }

    state::ProviderContainer& graph() { return host->graph(); }
    accounts::AuthState authState() { return graph().read(accounts::authControllerProvider); }
    i18n::Translator tr() { return graph().read(i18n::translatorProvider); }
    signin::SignInScreen* screen() const {
        return host ? dynamic_cast<signin::SignInScreen*>(host->findChild<QWidget*>("auth-screen")) : nullptr;
    }

    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        state::drainMicrotasks();
    }
    template <class W = QWidget>
    W* find(const QString& key = {}) const {
        auto* s = screen();
        return s ? dynamic_cast<W*>(s->findChild<QWidget*>(key)) : nullptr;
    }
    bool shown(const QString& key) const {
        auto* w = find(key);
        return w && w->isVisibleTo(screen());
    }
    void type(const QString& key, const QString& text) {
        auto* line = find<QLineEdit>(key);
        ASSERT_TRUE(line) << key.toStdString();
        line->setText(text);
    }
    QString textOf(const QString& key) const {
        auto* w = find(key);
        if (!w) return QStringLiteral("<none>");
        if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
        if (auto* box = dynamic_cast<ui::TextBox*>(w->findChild<QWidget*>("auth-banner-text")))
            return box->text();
        return QStringLiteral("<no text>");
    }
    void press(const QString& key) {
        auto* button = find<ui::ChromeButton>(key);
        ASSERT_TRUE(button) << key.toStdString();
        ASSERT_TRUE(button->enabledForTap()) << key.toStdString();
        button->activate();
        settle();
    }
    // Waits until the running submission (or request) is over.
    bool idle() {
        const bool done = spinUntil([&] {
            settle();
            return screen() == nullptr || !screen()->busy();
        });
        settle();
        return done;
    }
    bool signedInAs(const Person& p) {
        return spinUntil([&] { return authState().user && authState().user->id == ids[p.email]; });
    }
    void signInWith(const Person& p) {
        type("auth-email", QString::fromLatin1(p.email));
        type("auth-password", QString::fromLatin1(p.password));
        press("auth-submit");
    }

    std::map<std::string, QString> ids;
    QStringList opened;
    ManualClock graphClock;
    MemoryStore store;
    std::shared_ptr<net::RestClient> shared;
    std::shared_ptr<accounts::AccountsHub> hub;
    accounts::AppSessionHost* host = nullptr;
    LogCapture log;
};

}  // namespace talemo::test
