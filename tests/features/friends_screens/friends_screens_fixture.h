#pragma once

// A shown window over the friends world, for the friends screens: the demo account signed in on the
// in-process fakes (the screen world's answers; a suite that sets `inProcess` false before the set-up runs on
// the development backend instead), the account's container with the friends and chats loaded, the kit on
// the test clock, media pictures cached in a folder of the test. Each test puts the screen it drives into the
// window. A suite that sets `phone` before the set-up gets the phone shell's window (390 × 844, the
// keyboard scope, adaptive menus as sheets); `features` are announced by the backend when set.

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "../../core/net/gateway_test_support.h"
#include "../friends/friends_test_support.h"
#include "../shell/signed_in_screen_fixture.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/media_cache.h"
#include "core/net/ops/people_ops.h"
#include "core/platform/window_state.h"
#include "features/folders/dm_folders_controller.h"
#include "features/friends/friends_controller.h"
#include "features/view/view_controller.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/phone_insets.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::test {

inline const QString& kMe = kDemoMe;

class FriendsScreensTest : public SignedInScreenTest {
protected:
    FriendsScreensTest() { inProcess = true; }
    void SetUp() override {
        SignedInScreenTest::SetUp();
        if (HasFatalFailure()) return;
        if (!inProcess && !features.empty()) {
            server.control(QStringLiteral("/features"), {{"features", features}});
        } else if (!features.empty()) {
            QSet<QString> announced;
            for (const std::string& name : features) announced.insert(QString::fromStdString(name));
            gateway->setFeatures(std::move(announced));
        }
        if (phone) {
            width = 390;
            height = 844;
        }
        std::vector<state::Override> overrides = extraOverrides();
        overrides.push_back(media::mediaCacheProvider.overrideWithValue(std::shared_ptr<media::MediaCache>(
            std::make_shared<media::DiskMediaCache>([this] { return mediaFolder.path(); }, 1 << 22))));
        signIn(accounts::AuthUser{kMe, QStringLiteral("alice"), QStringLiteral("0001")},
               std::move(overrides));
        // The roster and the requests as the ready snapshot would bring them.
        auto people = container->read(net::peopleOpsProvider);
        auto roster = runTask(people.listFriends());
        auto requests = runTask(people.listPending());
        friends::FriendsState loaded = now();
        loaded.friends = json::List<contracts::UserPayload>(std::move(roster));
        loaded.pending = json::List<contracts::PendingRequestPayload>(std::move(requests));
        friendsOf().setState(std::move(loaded));

        openWindow(width, height);
        if (phone) {
            platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
            ui::installPhoneKeyboardScope(window.get());
            ui::presentAdaptiveMenusAsSheets();
        }
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Puts a screen over the whole window.
    template <class W>
    W* place(W* screen) {
        screen->setGeometry(window->rect());
        screen->show();
        settle();
        return screen;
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

    // A friend's presence changes, as the backend pushes it.
    void setPresence(const char* userId, const char* status) {
        if (!inProcess) {
            server.control(QStringLiteral("/friends/presence"), {{"userId", userId}, {"status", status}});
            return;
        }
        Json update{{"userId", userId}, {"status", status}};
        if (std::string_view(status) == "offline") update["lastSeenAt"] = "2026-12-18T10:00:00.000Z";
        push(QStringLiteral("presence:update"), update);
    }

    // What a suite puts in place of the container's providers besides the backend.
    virtual std::vector<state::Override> extraOverrides() { return {}; }

    view::ViewState viewNow() { return container->read(view::viewControllerProvider); }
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
};

}  // namespace talemo::test
