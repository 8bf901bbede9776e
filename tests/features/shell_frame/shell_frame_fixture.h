#pragma once

// The desktop shell screen in a shown window over the in-process screen world: the demo account's container
// on the fakes (settings and preferences in memory), the rail and the home sidebar registered, the kit on
// the test clock.

#include <QApplication>
#include <QTest>
#include <memory>

#include "../friends/friends_test_support.h"
#include "../shell/signed_in_screen_fixture.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "features/folders/dm_folders_controller.h"
#include "features/friends/friends_controller.h"
#include "features/home/home_sidebar.h"
#include "features/preferences/settings_controller.h"
#include "features/rail/rail_layout_controller.h"
#include "features/shell/frame/app_shell_screen.h"
#include "features/shell/rail/server_rail.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::test {

inline const QString& kShellDemoMe = kDemoMe;

class ShellFrameTest : public InProcessScreenTest {
protected:
    void SetUp() override {
        SignedInScreenTest::SetUp();
        std::vector<state::Override> overrides;
        overrides.push_back(rail::railPreferencesProvider.overrideWithValue(prefs.prefs.get()));
        overrides.push_back(preferences::settingsPreferencesProvider.overrideWithValue(prefs.prefs.get()));
        for (auto& o : extraOverrides) overrides.push_back(std::move(o));
        signIn(accounts::AuthUser{.id = kShellDemoMe, .guestAccount = guest}, std::move(overrides));

        shell::registerRailScreens();
        home::registerHomeScreens();
        openWindow(windowWidth, windowHeight);
        screen = new shell::AppShellScreen(guest, window.get());
        screen->setGeometry(window->rect());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    void TearDown() override {
        SignedInScreenTest::TearDown();
        shell_slots::shellSlotMakers.reset(shell_slots::ShellSlot::serverRail);
        shell_slots::shellSlotMakers.reset(shell_slots::ShellSlot::homeSidebar);
        shell_slots::shellSlotMakers.reset(shell_slots::ShellSlot::sidebarVoiceSlot);
    }

    // The shell's screens settle over several turns: the microtasks run after every turn.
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
    view::ViewController& viewOf() { return container->read(view::viewControllerProvider.notifier()); }
    preferences::SettingsController& settingsOf() {
        return container->read(preferences::settingsControllerProvider.notifier());
    }
    preferences::SettingsState settingsNow() {
        return container->read(preferences::settingsControllerProvider);
    }

    bool guest = false;
    std::vector<state::Override> extraOverrides;  // set before SetUp by a derived fixture
    int windowWidth = 1400;
    int windowHeight = 900;
    shell::AppShellScreen* screen = nullptr;
};

}  // namespace talemo::test
