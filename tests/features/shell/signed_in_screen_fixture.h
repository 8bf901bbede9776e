#pragma once

// A shown window over the development backend's demo world, signed in: a gateway client connected as the
// demo account, the account's container (preferences in memory, the status toasts recorded) with the direct
// chats loaded, and the kit on the test clock. The screen suites build on it: each puts the screen it drives
// into the window.

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "../../core/net/gateway_test_support.h"
#include "../friends/friends_test_support.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "features/folders/dm_folders_controller.h"
#include "features/friends/friends_controller.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/status_toasts.h"
#include "shell_fixture.h"

namespace talemo::test {

inline const QString kDemoMe = QStringLiteral("100000000000000001");

class SignedInScreenTest : public GatewayTest {
protected:
    // Seeds the demo world and builds the signed-in container for `user`, with `extra` in place of further
    // providers; the direct chats are loaded.
    void signIn(auth::AuthUser user, std::vector<state::Override> extra = {}) {
        server.control(QStringLiteral("/friends/seed"));
        auto& client = connected(background());
        std::shared_ptr<net::GatewayPort> port(std::shared_ptr<void>(), &client);
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        std::vector<state::Override> overrides = std::move(extra);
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
        runTask(friendsOf().refreshDms());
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
        GatewayTest::TearDown();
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
};

}  // namespace talemo::test
