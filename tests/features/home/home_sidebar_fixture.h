#pragma once

// The home sidebar in a shown window over the development backend's demo world: a gateway client signed in
// as the demo account, the account's container with the direct chats loaded, the kit on the test clock.

#include <QApplication>
#include <QTest>
#include <memory>

#include "../../core/net/gateway_test_support.h"
#include "../friends/friends_test_support.h"
#include "../shell/shell_fixture.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "features/folders/dm_folders_controller.h"
#include "features/friends/friends_controller.h"
#include "features/mutes/mutes_controller.h"
#include "features/settings/settings_controller.h"
#include "features/shell/home/home_sidebar.h"
#include "features/view/view_controller.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::test {

inline const QString kDemoMe = QStringLiteral("100000000000000001");

class HomeSidebarTest : public GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        server.control(QStringLiteral("/friends/seed"));
        auto& client = connected(background());
        std::shared_ptr<net::GatewayPort> port(std::shared_ptr<void>(), &client);
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        std::vector<state::Override> overrides = extraOverrides();
        overrides.push_back(net::gatewayPortProvider.overrideWithValue(port));
        overrides.push_back(state::clockProvider.overrideWithValue(&clock));
        overrides.push_back(net::gatewayConnectionProvider.overrideWith(
            [] { return std::make_shared<OfflineConnection>(); }));
        overrides.push_back(messages::conversationDataProvider.overrideWithValue(data));
        overrides.push_back(i18n::translatorProvider.overrideWithValue(translator));
        overrides.push_back(shell::mobileCoinsPreferencesProvider.overrideWithValue(prefs.prefs.get()));
        // The settings (local nicknames among them) live in memory, not in the user's store.
        overrides.push_back(settings::settingsPreferencesProvider.overrideWithValue(prefs.prefs.get()));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        container->read(auth::authControllerProvider.notifier()).setState({.user = auth::AuthUser{kDemoMe}});
        subs.push_back(container->listen(friends::friendsControllerProvider, [](auto*, auto&) {}));
        subs.push_back(container->listen(folders::dmFoldersControllerProvider, [](auto*, auto&) {}));
        subs.push_back(
            container->listen(ui::statusToastsProvider, [this](auto*, const ui::StatusToastState& s) {
                if (s.toast) toasts.append(s.toast->message);
            }));
        runTask(friendsOf().refreshDms());

        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(windowWidth ? windowWidth : width, 860);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        env.setSelfUserId(kDemoMe);
        sidebar = new home::HomeSidebar(window.get());
        sidebar->setGeometry(0, 0, width, 860);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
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

    // What a suite puts in place of the container's providers besides the backend.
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
    // Waits until the key names a visible widget (or none, with `shown` false).
    bool waitFor(const QString& key, bool shown = true) {
        return spinUntil([&] {
            settle();
            QWidget* w = find(key);
            return shown ? (w && w->isVisibleTo(window.get())) : (!w || !w->isVisibleTo(window.get()));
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

    int width = 300;      // the sidebar's
    int windowWidth = 0;  // the window's; the sidebar's when 0
    ShellPrefs prefs;
    i18n::Translator translator;
    std::shared_ptr<RecordingConversationData> data = std::make_shared<RecordingConversationData>();
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subs;
    std::unique_ptr<QWidget> window;
    home::HomeSidebar* sidebar = nullptr;
    QStringList toasts;
};

}  // namespace talemo::test
