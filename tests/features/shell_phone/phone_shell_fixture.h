#pragma once

// The phone shell at a phone size (390 × 844) over the development backend's demo world: a gateway client
// signed in as the demo account, the account's container with the direct chats loaded, the kit on the
// test clock.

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
#include "features/shell/home/home_sidebar.h"
#include "features/shell/phone/mobile_shell_screen.h"
#include "features/shell/phone/phone_insets.h"
#include "features/shell/shell_slots.h"
#include "features/view/view_controller.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::test {

inline const QString kPhoneMe = QStringLiteral("100000000000000001");

class PhoneShellTest : public GatewayTest {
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
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        container->read(auth::authControllerProvider.notifier())
            .setState({.user = auth::AuthUser{kPhoneMe, QStringLiteral("demo"), QStringLiteral("0001"),
                                              QStringLiteral("Demo"), QStringLiteral("demo@example.com")}});
        subs.push_back(container->listen(friends::friendsControllerProvider, [](auto*, auto&) {}));
        subs.push_back(container->listen(folders::dmFoldersControllerProvider, [](auto*, auto&) {}));
        runTask(container->read(friends::friendsControllerProvider.notifier()).refreshDms());

        // The chats tab hosts the real home sidebar; the other slots stay placeholders.
        shell::setShellSlotMaker(shell::ShellSlot::homeSidebar,
                                 [](state::ProviderContainer&, const shell::ShellSlotArgs&, QWidget* parent) {
                                     return new home::HomeSidebar(parent);
                                 });
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(390, 844);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        env.setSelfUserId(kPhoneMe);
        keyboard = &shell::phone::installPhoneKeyboardScope(window.get());
        keyboard->setInsets({.keyboard = 0, .safeBottom = 34});
        screen = new shell::phone::MobileShellScreen(window.get());
        screen->setGeometry(0, 0, 390, 844);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    void TearDown() override {
        if (!container) return;
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        shell::setShellSlotMaker(shell::ShellSlot::homeSidebar, nullptr);
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
        subs.clear();
        container->dispose();
        container.reset();
        GatewayTest::TearDown();
    }

    virtual std::vector<state::Override> extraOverrides() { return {}; }

    static void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }
    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }
    // The visible widget with the key (tab roots are side by side; only the selected one is visible).
    template <class W = QWidget>
    W* shown(const QString& key) const {
        for (W* w : window->findChildren<W*>(key)) {
            if (w->isVisibleTo(window.get())) return w;
        }
        return nullptr;
    }
    // A tap on the tab's cell; a page pushed over a tab root covers its bar, so then the select function
    // the bar calls.
    void tapTab(shell::phone::MobileTab tab) {
        QWidget* cell = shown(QStringLiteral("mobile-tab-") + shell::phone::mobileTabName(tab));
        if (cell)
            QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
        else
            screen->selectTab(tab);
        settle();
    }
    shell::MobileCoinsState coins() const { return container->read(shell::mobileCoinsProvider); }
    view::ViewState viewNow() const { return container->read(view::viewControllerProvider); }
    view::ViewController& view() { return container->read(view::viewControllerProvider.notifier()); }

    ShellPrefs prefs;
    i18n::Translator translator;
    std::shared_ptr<RecordingConversationData> data = std::make_shared<RecordingConversationData>();
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subs;
    std::unique_ptr<QWidget> window;
    shell::phone::PhoneKeyboardScope* keyboard = nullptr;
    shell::phone::MobileShellScreen* screen = nullptr;
};

}  // namespace talemo::test
