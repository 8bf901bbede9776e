#pragma once

// The home sidebar in a shown window over the development backend's demo world: a gateway client signed in
// as the demo account, the account's container with the direct chats loaded, the kit on the test clock.

#include "../shell/signed_in_screen_fixture.h"
#include "features/mutes/mutes_controller.h"
#include "features/settings/settings_controller.h"
#include "features/shell/home/home_sidebar.h"
#include "features/view/view_controller.h"

namespace talemo::test {

class HomeSidebarTest : public SignedInScreenTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        std::vector<state::Override> overrides = extraOverrides();
        // The settings (local nicknames among them) live in memory, not in the user's store.
        overrides.push_back(settings::settingsPreferencesProvider.overrideWithValue(prefs.prefs.get()));
        signIn(auth::AuthUser{kDemoMe}, std::move(overrides));
        openWindow(windowWidth ? windowWidth : width, 860);
        sidebar = new home::HomeSidebar(window.get());
        sidebar->setGeometry(0, 0, width, 860);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }

    // What a suite puts in place of the container's providers besides the backend.
    virtual std::vector<state::Override> extraOverrides() { return {}; }

    int width = 300;      // the sidebar's
    int windowWidth = 0;  // the window's; the sidebar's when 0
    home::HomeSidebar* sidebar = nullptr;
};

}  // namespace talemo::test
