#pragma once

// A shown window over a signed-in container: the account's container (preferences in memory, the status
// toasts recorded) with the direct chats loaded, and the kit on the test clock. The screen suites build on
// it: each puts the screen it drives into the window.
//
// Two backends under the same fixture:
// - in process (`inProcess`, InProcessScreenTest): the container on the in-process fakes (FakeGateway,
//   FakeRest) and the manual clock, answering the first loads from the screen world
//   (tests/support/screen_world.json, the development backend's friends world as its gateway answered them,
//   written by tools/capture_screen_world.js). No Node: the screen suites use this one.
// - the development backend (the default): a gateway client connected to its friends world as the demo
//   account, for the suites that script the backend (each feature's end-to-end suite).

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "../../core/net/gateway_test_support.h"
#include "../friends/friends_test_support.h"
#include "core/config/app_config.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/rest/rest_port.h"
#include "fake_gateway.h"
#include "fake_rest.h"
#include "features/folders/dm_folders_controller.h"
#include "features/friends/friends_controller.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/status_toasts.h"
#include "shell_fixture.h"

namespace talemo::test {

inline const QString kDemoMe = QStringLiteral("100000000000000001");

// The gateway answers of the screen world: entries of the operation, the payload members a call must carry
// ("when", null: any call) and the answer's data.
inline const Json& screenWorld() {
    static const Json world = [] {
        QFile file(sourceDir() + QStringLiteral("/tests/support/screen_world.json"));
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("screen world: cannot read the file");
        return Json::parse(file.readAll().toStdString());
    }();
    return world;
}

class SignedInScreenTest : public GatewayTest {
protected:
    // The development backend is started unless the suite runs in process. TALEMO_SCREENS_ON_BACKEND=1 runs
    // the in-process suites on the development backend instead (to check the screen world against it).
    void SetUp() override {
        if (qEnvironmentVariableIsSet("TALEMO_SCREENS_ON_BACKEND")) inProcess = false;
        if (inProcess) {
            config::AppConfig::setCurrent(config::AppConfig::forBackend(rest->baseUrl()));
            gateway = std::make_shared<FakeGateway>(clock);
            return;
        }
        GatewayTest::SetUp();
    }
    // The gateway of the signed-in user: the fake answering every first load of the screen world (an
    // operation outside it stays unanswered unless the test scripts it on `gateway`), or a client connected
    // to the development backend's friends world, seeded for the test.
    std::shared_ptr<net::GatewayPort> signedInPort(std::vector<state::Override>& overrides) {
        if (inProcess) {
            for (const Json& entry : screenWorld()) {
                gateway->reply(QString::fromStdString(entry.at("operation").get<std::string>()),
                               entry.at("data"), {.times = 0, .when = entry.at("when")});
            }
            overrides.push_back(
                net::restPortProvider.overrideWithValue(std::shared_ptr<net::RestPort>(rest)));
            return gateway;
        }
        server.control(QStringLiteral("/friends/seed"));
        auto& client = connected(background());
        return std::shared_ptr<net::GatewayPort>(std::shared_ptr<void>(), &client);
    }

    // Builds the signed-in container for `user` on the seeded world, with `extra` in place of further
    // providers; the direct chats are loaded.
    void signIn(auth::AuthUser user, std::vector<state::Override> extra = {}) {
        std::vector<state::Override> overrides = std::move(extra);
        std::shared_ptr<net::GatewayPort> port = signedInPort(overrides);
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        overrides.push_back(net::gatewayPortProvider.overrideWithValue(port));
        overrides.push_back(state::clockProvider.overrideWithValue(&clock));
        overrides.push_back(net::gatewayConnectionProvider.overrideWith(
            [] { return std::make_shared<OfflineConnection>(); }));
        overrides.push_back(messages::conversationDataProvider.overrideWithValue(data));
        overrides.push_back(i18n::translatorProvider.overrideWithValue(translator));
        overrides.push_back(shell::mobileCoinsPreferencesProvider.overrideWithValue(prefs.prefs.get()));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        container->read(auth::authControllerProvider.notifier()).setState({.user = std::move(user)});
        subs.push_back(container->listen(friends::friendsControllerProvider, [](auto*, auto&) {}));
        subs.push_back(container->listen(folders::dmFoldersControllerProvider, [](auto*, auto&) {}));
        subs.push_back(
            container->listen(ui::statusToastsProvider, [this](auto*, const ui::StatusToastState& s) {
                if (s.toast) toasts.append(s.toast->message);
            }));
        runTask(chatsOf().refreshDms());
    }
    // The window of `width` × `height` with the kit's env on the container, for the signed-in user.
    void openWindow(int width, int height) {
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        env.setSelfUserId(container->read(auth::authControllerProvider).user->id);
    }
    void TearDown() override {
        if (!container) return;  // skipped before the set-up
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
        subs.clear();
        container->dispose();
        container.reset();
        if (!inProcess) GatewayTest::TearDown();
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
    bool shown(const QString& key) const {
        QWidget* w = find(key);
        return w && w->isVisibleTo(window.get());
    }
    // Waits until the key names a visible widget (or none, with `visible` false).
    bool waitFor(const QString& key, bool visible = true) {
        return spinUntil([&] {
            settle();
            return shown(key) == visible;
        });
    }

    friends::FriendsController& friendsOf() {
        return container->read(friends::friendsControllerProvider.notifier());
    }
    friends::DirectChatsController& chatsOf() {
        return container->read(friends::directChatsProvider.notifier());
    }
    friends::FriendsState now() { return container->read(friends::friendsControllerProvider); }
    std::optional<contracts::DmPayload> chatOf(const QString& id) {
        for (const auto& dm : now().dms) {
            if (dm.conversationId == id) return dm;
        }
        return std::nullopt;
    }

    ShellPrefs prefs;
    i18n::Translator translator;
    std::shared_ptr<RecordingConversationData> data = std::make_shared<RecordingConversationData>();
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subs;
    std::unique_ptr<QWidget> window;
    QStringList toasts;

    // Set by the suites that run without Node, before SetUp (InProcessScreenTest).
    bool inProcess = false;
    std::shared_ptr<FakeGateway> gateway;  // in process: the signed-in user's gateway
    std::shared_ptr<FakeRest> rest = std::make_shared<FakeRest>();
};

// The screen fixture on the in-process fakes.
class InProcessScreenTest : public SignedInScreenTest {
protected:
    InProcessScreenTest() { inProcess = true; }
};

}  // namespace talemo::test
