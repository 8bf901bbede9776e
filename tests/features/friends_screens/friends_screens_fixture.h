#pragma once

// A shown window over the development backend's demo world, for the friends screens: a gateway client
// signed in as the demo account, the account's container with the friends and chats loaded, the kit on the
// test clock, media pictures cached in a folder of the test. Each test puts the screen it drives into the
// window. A suite that sets `phone` before the set-up gets the phone shell's window (390 × 844, the
// keyboard scope, adaptive menus as sheets); `features` are announced by the backend when set.

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "../../core/net/gateway_test_support.h"
#include "../friends/friends_test_support.h"
#include "../shell/shell_fixture.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/media_cache.h"
#include "core/net/ops/people_ops.h"
#include "core/platform/window_state.h"
#include "features/folders/dm_folders_controller.h"
#include "features/friends/friends_controller.h"
#include "features/shell/phone/phone_insets.h"
#include "features/shell/phone/phone_sheet.h"
#include "features/view/view_controller.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::test {

inline const QString kMe = QStringLiteral("100000000000000001");

class FriendsScreensTest : public GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        server.control(QStringLiteral("/friends/seed"));
        if (!features.empty()) server.control(QStringLiteral("/features"), {{"features", features}});
        if (phone) {
            width = 390;
            height = 844;
        }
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
        overrides.push_back(media::mediaCacheProvider.overrideWithValue(std::shared_ptr<media::MediaCache>(
            std::make_shared<media::DiskMediaCache>([this] { return mediaFolder.path(); }, 1 << 22))));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        container->read(auth::authControllerProvider.notifier())
            .setState({.user = auth::AuthUser{kMe, QStringLiteral("alice"), QStringLiteral("0001")}});
        subs.push_back(container->listen(friends::friendsControllerProvider, [](auto*, auto&) {}));
        subs.push_back(container->listen(folders::dmFoldersControllerProvider, [](auto*, auto&) {}));
        subs.push_back(
            container->listen(ui::statusToastsProvider, [this](auto*, const ui::StatusToastState& s) {
                if (s.toast) toasts.append(s.toast->message);
            }));
        runTask(friendsOf().refreshDms());
        // The roster and the requests as the ready snapshot would bring them.
        auto people = container->read(net::peopleOpsProvider);
        auto roster = runTask(people.listFriends());
        auto requests = runTask(people.listPending());
        friends::FriendsState loaded = now();
        loaded.friends = json::List<contracts::UserPayload>(std::move(roster));
        loaded.pending = json::List<contracts::PendingRequestPayload>(std::move(requests));
        friendsOf().setState(std::move(loaded));

        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        env.setSelfUserId(kMe);
        if (phone) {
            platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
            shell::phone::installPhoneKeyboardScope(window.get());
            shell::phone::presentAdaptiveMenusAsSheets();
        }
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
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

    // Puts a screen over the whole window.
    template <class W>
    W* place(W* screen) {
        screen->setGeometry(window->rect());
        screen->show();
        settle();
        return screen;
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
    void type(const QString& key, const QString& text) {
        auto* edit = find<QLineEdit>(key);
        ASSERT_TRUE(edit) << key.toStdString();
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(edit, text);
        }
        settle();
    }

    friends::FriendsController& friendsOf() {
        return container->read(friends::friendsControllerProvider.notifier());
    }
    friends::FriendsState now() { return container->read(friends::friendsControllerProvider); }
    view::ViewState viewNow() { return container->read(view::viewControllerProvider); }
    std::optional<contracts::DmPayload> chatOf(const QString& id) {
        for (const auto& dm : now().dms) {
            if (dm.conversationId == id) return dm;
        }
        return std::nullopt;
    }
    std::optional<contracts::DmPayload> selfChatTitled(const QString& title) {
        for (const auto& dm : now().dms) {
            if (dm.user.id == kMe && dm.title == title) return dm;
        }
        return std::nullopt;
    }

    bool phone = false;
    std::vector<std::string> features;
    int width = 900;
    int height = 760;
    QTemporaryDir mediaFolder;
    ShellPrefs prefs;
    i18n::Translator translator;
    std::shared_ptr<RecordingConversationData> data = std::make_shared<RecordingConversationData>();
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subs;
    std::unique_ptr<QWidget> window;
    QStringList toasts;
};

}  // namespace talemo::test
