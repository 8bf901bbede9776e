#pragma once

// The phone shell at a phone size (390 × 844) over the in-process screen world: the home sidebar's fixture
// (the demo account signed in on the fakes, its direct chats loaded, the kit on the test clock) with the
// phone shell in place of the sidebar; the chats tab hosts the real home sidebar.

#include "../home/home_sidebar_fixture.h"
#include "features/shell/phone/mobile_shell_screen.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/phone_insets.h"

namespace talemo::test {

inline const QString kPhoneMe = kDemoMe;

class PhoneShellTest : public HomeSidebarTest {
protected:
    PhoneShellTest() { inProcess = true; }
    void SetUp() override {
        HomeSidebarTest::SetUp();
        if (!container) return;
        delete sidebar;
        sidebar = nullptr;
        shell_slots::shellSlotMakers.set(shell_slots::ShellSlot::homeSidebar,
                                         [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&,
                                            QWidget* parent) { return new home::HomeSidebar(parent); });
        window->resize(390, 844);
        keyboard = &ui::installPhoneKeyboardScope(window.get());
        keyboard->setInsets({.keyboard = 0, .safeBottom = 34});
        screen = new shell::MobileShellScreen(window.get());
        screen->setGeometry(0, 0, 390, 844);
        screen->show();
        settle();
        settle();
    }
    void TearDown() override {
        shell_slots::shellSlotMakers.reset(shell_slots::ShellSlot::homeSidebar);
        HomeSidebarTest::TearDown();
    }

    // The visible widget with the key (the tab roots stand side by side; only the selected one shows).
    template <class W = QWidget>
    W* shown(const QString& key) const {
        for (W* w : window->findChildren<W*>(key)) {
            if (w->isVisibleTo(window.get())) return w;
        }
        return nullptr;
    }
    // A tap on the tab's cell; a page pushed over a tab root covers its bar, so then the select function
    // the bar calls.
    void tapTab(shell::MobileTab tab) {
        QWidget* cell = shown(QStringLiteral("mobile-tab-") + shell::mobileTabName(tab));
        if (cell)
            QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
        else
            screen->selectTab(tab);
        settle();
        settle();
    }
    shell::MobileCoinsState coins() const { return container->read(shell::mobileCoinsProvider); }
    view::ViewState viewNow() const { return container->read(view::viewControllerProvider); }
    view::ViewController& view() { return container->read(view::viewControllerProvider.notifier()); }

    ui::PhoneKeyboardScope* keyboard = nullptr;
    shell::MobileShellScreen* screen = nullptr;
};

}  // namespace talemo::test
