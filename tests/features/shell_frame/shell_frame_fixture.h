#pragma once

// The desktop shell screen in a shown window over the development backend's demo world: a gateway client
// signed in as the demo account, the account's container (settings and preferences in memory), the rail
// and the home sidebar registered, the kit on the test clock.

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
#include "features/rail/rail_layout_controller.h"
#include "features/settings/settings_controller.h"
#include "features/shell/frame/app_shell_screen.h"
#include "features/shell/home/home_sidebar.h"
#include "features/shell/rail/server_rail.h"
#include "features/shell/shell_slots.h"
#include "features/view/view_controller.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::test {

inline const QString kShellDemoMe = QStringLiteral("100000000000000001");

class ShellFrameTest : public GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        server.control(QStringLiteral("/friends/seed"));
        auto& client = connected(background());
        std::shared_ptr<net::GatewayPort> port(std::shared_ptr<void>(), &client);
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        std::vector<state::Override> overrides;
        overrides.push_back(net::gatewayPortProvider.overrideWithValue(port));
        overrides.push_back(state::clockProvider.overrideWithValue(&clock));
        overrides.push_back(net::gatewayConnectionProvider.overrideWith(
            [] { return std::make_shared<OfflineConnection>(); }));
        overrides.push_back(messages::conversationDataProvider.overrideWithValue(data));
        overrides.push_back(i18n::translatorProvider.overrideWithValue(translator));
        overrides.push_back(shell::mobileCoinsPreferencesProvider.overrideWithValue(prefs.prefs.get()));
        overrides.push_back(rail::railPreferencesProvider.overrideWithValue(prefs.prefs.get()));
        overrides.push_back(settings::settingsPreferencesProvider.overrideWithValue(prefs.prefs.get()));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        container->read(auth::authControllerProvider.notifier())
            .setState({.user = auth::AuthUser{.id = kShellDemoMe, .guestAccount = guest}});
        subs.push_back(container->listen(friends::friendsControllerProvider, [](auto*, auto&) {}));
        subs.push_back(container->listen(folders::dmFoldersControllerProvider, [](auto*, auto&) {}));
        runTask(friendsOf().refreshDms());

        shell::registerRailScreens();
        home::registerHomeScreens();
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(windowWidth, windowHeight);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        env.setSelfUserId(kShellDemoMe);
        screen = new shell::AppShellScreen(*container, guest, window.get());
        screen->setGeometry(window->rect());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    void TearDown() override {
        if (!container) return;  // skipped before the set-up
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        shell::setShellSlotMaker(shell::ShellSlot::serverRail, {});
        shell::setShellSlotMaker(shell::ShellSlot::homeSidebar, {});
        shell::setShellSlotMaker(shell::ShellSlot::sidebarVoiceSlot, {});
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
            state::drainMicrotasks();
        }
    }
    // Resizes the window and the screen, then lets the screen lay out.
    void resizeTo(int width, int height) {
        window->resize(width, height);
        screen->setGeometry(0, 0, width, height);
        settle();
    }
    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }
    bool shown(const QString& key) const {
        QWidget* w = find(key);
        return w && w->isVisibleTo(window.get());
    }
    view::ViewController& viewOf() { return container->read(view::viewControllerProvider.notifier()); }
    settings::SettingsController& settingsOf() {
        return container->read(settings::settingsControllerProvider.notifier());
    }
    settings::SettingsState settingsNow() { return container->read(settings::settingsControllerProvider); }
    friends::FriendsController& friendsOf() {
        return container->read(friends::friendsControllerProvider.notifier());
    }

    bool guest = false;
    int windowWidth = 1400;
    int windowHeight = 900;
    ShellPrefs prefs;
    i18n::Translator translator;
    std::shared_ptr<RecordingConversationData> data = std::make_shared<RecordingConversationData>();
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subs;
    std::unique_ptr<QWidget> window;
    shell::AppShellScreen* screen = nullptr;
};

}  // namespace talemo::test
