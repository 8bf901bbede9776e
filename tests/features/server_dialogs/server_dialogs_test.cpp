// The servers' dialogs over the development backend: create and join a server, rename, delete and leave
// with confirmation, the category dialogs, deleting a channel and the server notification dialog.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <QImage>
#include <QTemporaryDir>

#include "../../core/net/rest_fixture.h"
#include "../../support/log_capture.h"
#include "../../support/run_task.h"
#include "core/config/app_identity.h"
#include "core/platform/preferences.h"
#include "core/platform/prefs_store.h"
#include "features/accounts/accounts_providers.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/servers/dialogs/server_dialogs.h"
#include "features/servers/dialogs/server_icon_pick.h"
#include "features/servers/server_notify_settings_controller.h"
#include "server_dialogs_fixture.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using talemo::Json;
using talemo::shell_slots::ShellOpener;
using talemo::test::runTask;
using talemo::test::spinUntil;

namespace {

class ServerDialogs : public test::ServerDialogsTest {
protected:
    void SetUp() override {
        servers::dialogs::registerServerDialogs();
        ServerDialogsTest::SetUp();
    }
    QString lineText(const QString& key) { return find<QLineEdit>(key)->text(); }
    QStringList serverNames() {
        QStringList out;
        for (const auto& s : now().servers) out.push_back(s.name);
        return out;
    }
};

}  // namespace

TEST_F(ServerDialogs, CreateServerNormalisesTheNameAndSelectsTheCreatedServer) {
    open(ShellOpener::createServer);
    ASSERT_TRUE(waitFor("create-server-dialog"));
    EXPECT_EQ(lineText("create-server-name"), translator.t("createServer.defaultName", {{"name", "Demo"}}));
    replaceText("create-server-name", "   ");
    EXPECT_FALSE(enabled("create-server-submit"));
    replaceText("create-server-name", QString(101, QLatin1Char('x')));
    EXPECT_FALSE(enabled("create-server-submit"));
    EXPECT_TRUE(find("create-server-dialog")->findChild<ui::TextBox*>("modal-error")->text().contains("100"));
    replaceText("create-server-name", "  My   place ");
    tap("create-server-submit");
    ASSERT_TRUE(waitClosed());
    EXPECT_TRUE(serverNames().contains("My place"));
    ASSERT_TRUE(detail());
    EXPECT_EQ(detail()->name, "My place");
}

TEST_F(ServerDialogs, ALostCreateAnswerIsRecognisedWhenTheServerShowsUp) {
    open(ShellOpener::createServer);
    ASSERT_TRUE(waitFor("create-server-dialog"));
    replaceText("create-server-name", "Late one");
    scriptSilence("server:create");
    tap("create-server-submit");
    // The acknowledgement never comes: the call times out on the manual clock.
    for (int i = 0; i < 40 && modal(); ++i) {
        clock.advance(std::chrono::seconds(1));
        settle();
    }
    ASSERT_TRUE(waitFor("create-server-dialog"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return button("create-server-submit")->label() == translator.t("create");
    }));
    EXPECT_EQ(find("create-server-dialog")->findChild<ui::TextBox*>("modal-error")->text(),
              translator.t("link.error.noAnswer"));
    // Someone else's server of the same name is not taken; the user's own is.
    servers().applyServers([&] {
        auto list = now().servers.toVector();
        list.push_back({.id = "9001", .name = "Late one", .ownerId = "555"});
        return list;
    }());
    settle();
    EXPECT_TRUE(modal());
    auto list = now().servers.toVector();
    list.push_back({.id = "9002", .name = "Late one", .ownerId = "100"});
    servers().applyServers(list);
    ASSERT_TRUE(waitClosed());
}

TEST_F(ServerDialogs, JoinChecksTheCodeBeforeSending) {
    open(ShellOpener::joinServer);
    ASSERT_TRUE(waitFor("join-server-dialog"));
    replaceText("join-code", "   ");
    EXPECT_FALSE(enabled("join-submit"));
    replaceText("join-code", "not a code!");
    tap("join-submit");
    EXPECT_TRUE(received("invite:join").empty());
    EXPECT_EQ(find("join-server-dialog")->findChild<ui::TextBox*>("input-error")->text(),
              translator.t("invite.error.unknown"));
    replaceText("join-code", "https://talemo.app/invite/ABCDEF1234");
    scriptError("invite:join", "invite_unknown");
    tap("join-submit");
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !received("invite:join").empty() && button("join-submit")->label() == translator.t("joinBtn");
    }));
    EXPECT_EQ(received("invite:join").at(0)["payload"]["code"], "ABCDEF1234");
    EXPECT_TRUE(modal());
}

TEST_F(ServerDialogs, RenameServerNeedsANewNameAndSaves) {
    open(ShellOpener::renameServer, {.serverId = "300", .name = serverNames().at(2)});
    ASSERT_TRUE(waitFor("rename-server-dialog"));
    const QString current = lineText("rename-server-name");
    EXPECT_FALSE(enabled("rename-server-save"));
    replaceText("rename-server-name", "  " + current + "  ");
    EXPECT_FALSE(enabled("rename-server-save"));
    replaceText("rename-server-name", QString(101, QLatin1Char('y')));
    EXPECT_FALSE(enabled("rename-server-save"));
    replaceText("rename-server-name", "Fresh  name");
    tap("rename-server-save");
    ASSERT_TRUE(waitClosed());
    EXPECT_TRUE(serverNames().contains("Fresh name"));
}

TEST_F(ServerDialogs, DeleteServerAsksForItsNameInAnyCase) {
    const QString name = now().servers.at(0).name;
    const QString id = now().servers.at(0).id;
    open(ShellOpener::deleteServer, {.serverId = id, .name = name});
    ASSERT_TRUE(waitFor("delete-server-dialog"));
    replaceText("delete-server-confirm-input", "something else");
    EXPECT_FALSE(enabled("delete-server-confirm"));
    QTest::keyClick(find<QLineEdit>("delete-server-confirm-input"), Qt::Key_Return);
    settle();
    EXPECT_TRUE(modal());
    replaceText("delete-server-confirm-input", "  " + name.toUpper() + " ");
    tap("delete-server-confirm");
    ASSERT_TRUE(waitClosed());
    EXPECT_FALSE(now().knows(id));
}

TEST_F(ServerDialogs, LeaveServerShowsItsNameAndLeaves) {
    const auto s = now().servers.at(1);
    open(ShellOpener::leaveServer, {.serverId = s.id, .name = s.name});
    ASSERT_TRUE(waitFor("leave-server-dialog"));
    EXPECT_EQ(find<ui::TextBox>("confirm-subject")->text(), s.name);
    tap("leave-server-confirm");
    ASSERT_TRUE(waitClosed());
    EXPECT_FALSE(now().knows(s.id));
}

TEST_F(ServerDialogs, CategoryNamesCountTextUnitsAndBuiltInNamesMaySaveUnchanged) {
    selectServer("200");
    open(ShellOpener::createCategory, {.serverId = "200"});
    ASSERT_TRUE(waitFor("category-name-dialog"));
    EXPECT_FALSE(find("category-builtin-hint"));
    replaceText("category-name", QString(32, QLatin1Char('c')));
    EXPECT_TRUE(enabled("category-save"));
    replaceText("category-name", QString(33, QLatin1Char('c')));
    EXPECT_FALSE(enabled("category-save"));
    // Sixteen emoji outside the basic plane are 32 text units.
    QString emoji;
    for (int i = 0; i < 16; ++i) emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
    replaceText("category-name", "");
    find<QLineEdit>("category-name")->insert(emoji);
    settle();
    EXPECT_TRUE(enabled("category-save"));
    replaceText("category-name", "Lounge");
    tap("category-save");
    ASSERT_TRUE(waitClosed());
    bool found = false;
    for (const auto& c : *detail()->categories) found |= c.name == QStringLiteral("Lounge");
    EXPECT_TRUE(found);

    open(ShellOpener::renameCategory,
         {.serverId = "200", .id = "222", .name = "Voice", .section = "default"});
    ASSERT_TRUE(waitFor("category-builtin-hint"));
    EXPECT_TRUE(enabled("category-save"));
    ui::envOf(window.get()).layers().top()->close();
    settle();
    open(ShellOpener::renameCategory, {.serverId = "200", .id = "221", .name = "Talk"});
    ASSERT_TRUE(waitFor("category-name-dialog"));
    EXPECT_FALSE(enabled("category-save"));
}

// A long channel name in the delete question takes a second line before it is cut.
TEST_F(ServerDialogs, TheDeleteChannelQuestionShowsALongNameOnTwoLines) {
    selectServer("200");
    const QString name = QStringLiteral(
        "announcements-and-everything-else-that-the-whole-server-should-read before-anything-else "
        "and-then-some-more-words-so-that-no-dialog-is-wide-enough-for-them-all");
    open(ShellOpener::deleteChannel, {.serverId = "200", .channelId = "2999", .name = name});
    ASSERT_TRUE(waitFor("delete-channel-dialog"));
    auto* subject = find<ui::TextBox>("confirm-subject");
    ASSERT_TRUE(subject);
    EXPECT_EQ(subject->text(), QStringLiteral("#") + name);
    const qreal line = subject->style().size * subject->style().height;
    EXPECT_GE(subject->height(), int(2 * line)) << "the name wraps onto a second line";
    EXPECT_LT(subject->height(), int(3 * line)) << "and no further";
    ui::envOf(window.get()).layers().top()->close();
    settle();
}

TEST_F(ServerDialogs, DeleteChannelAndCategoryConfirm) {
    selectServer("200");
    open(ShellOpener::deleteChannel, {.serverId = "200", .channelId = "233", .name = "general"});
    ASSERT_TRUE(waitFor("delete-channel-dialog"));
    EXPECT_EQ(find<ui::TextBox>("confirm-subject")->text(), "#general");
    EXPECT_EQ(find<ui::TextBox>("channel-delete-body")->text(), translator.t("channel.delete.confirm"));
    tap("channel-delete-confirm");
    ASSERT_TRUE(waitClosed());
    EXPECT_FALSE(channel("233"));

    open(ShellOpener::deleteChannel, {.serverId = "200", .channelId = "239", .name = "Press line"});
    ASSERT_TRUE(waitFor("delete-channel-dialog"));
    EXPECT_EQ(find<ui::TextBox>("confirm-subject")->text(), "Press line");
    EXPECT_TRUE(find("control-delete-body"));
    ui::envOf(window.get()).layers().top()->close();
    settle();

    open(ShellOpener::deleteCategory, {.serverId = "200", .id = "224", .name = "Archive"});
    ASSERT_TRUE(waitFor("category-delete-hint"));
    scriptError("category:delete", "nope");
    tap("category-delete-confirm");
    ASSERT_TRUE(spinUntil([&] {
        settle();
        auto* e = find("delete-category-dialog")->findChild<ui::TextBox*>("modal-error");
        return e && e->text() == translator.t("category.failed");
    }));
    tap("category-delete-confirm");
    ASSERT_TRUE(waitClosed());
}

TEST_F(ServerDialogs, NotificationDialogShowsTheServersAnswerAndAppliesChanges) {
    container->read(conversations::mutesControllerProvider);
    open(ShellOpener::serverNotifications, {.serverId = "300"});
    ASSERT_TRUE(waitFor("server-notify-dialog"));
    auto* everyone = find<ui::ClassicSwitch>("server-notify-everyone");
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return container->read(servers::serverNotifySettingsControllerProvider).find(QStringLiteral("300"));
    }));
    settle();
    EXPECT_TRUE(find<ui::ChromeButton>("server-notify-everyone-row")->enabledForTap());
    const bool before = everyone->value();
    tap("server-notify-everyone-row");
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find<ui::ClassicSwitch>("server-notify-everyone")->value() != before;
    }));
    tap("server-notify-level:nothing");
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return container->read(conversations::mutesControllerProvider).isServerMuted(QStringLiteral("300"));
    }));
    const Json mute = received("mute:set").at(0)["payload"];
    EXPECT_TRUE(!mute.contains("mutedUntil") || mute["mutedUntil"].is_null());
    scriptError("server:notify-settings:set", "boom");
    tap("server-notify-roles-row");
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find<ui::TextBox>("server-notify-error")->text() == translator.t("server.notify.saveFailed");
    }));
}

TEST_F(ServerDialogs, NotificationDialogSaysWhenItsLoadFailed) {
    scriptError("server:notify-settings:get", "down");
    open(ShellOpener::serverNotifications, {.serverId = "310"});
    ASSERT_TRUE(waitFor("server-notify-dialog"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find<ui::TextBox>("server-notify-error")->isVisibleTo(window.get());
    }));
    EXPECT_EQ(find<ui::TextBox>("server-notify-error")->text(), translator.t("server.notify.loadFailed"));
    // Not "both off" as if the server had said so: the switches cannot be used.
    EXPECT_FALSE(find<ui::ChromeButton>("server-notify-everyone-row")->enabledForTap());
    EXPECT_FALSE(find<ui::ChromeButton>("server-notify-roles-row")->enabledForTap());
}

namespace {

// The create dialog with a REST client of the backend and an icon pick that answers at once.
class CreateServerIcon : public ServerDialogs {
protected:
    std::vector<state::Override> extraOverrides() override {
        const QString prefsFile = platform::livePrefsFilePath(dir.path());
        prefs =
            std::make_unique<platform::Preferences>(std::make_shared<platform::PrefsFileStore>(prefsFile));
        config::AppIdentity::init(config::AppIdentity::prefsStore(*prefs));
        net::RestClientOptions options;
        options.baseUrl = server().baseUrl();
        options.registry = test::registryOn(dir.path());
        rest = runTask(net::RestClient::create(QStringLiteral("cookies"), options));
        runTask(rest->login(QStringLiteral("alice@example.test"), QStringLiteral("correct horse")));
        picture = dir.path() + QStringLiteral("/icon.png");
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::green);
        image.save(picture, "PNG");
        const QString file = picture;
        return {
            accounts::sharedRestClientProvider.overrideWithValue(rest),
            servers::dialogs::serverIconPickProvider.overrideWithValue(
                [file](QPointer<QWidget>) -> QCoro::Task<std::optional<servers::dialogs::IconChoice>> {
                    co_return servers::dialogs::IconChoice{
                        .crop = {.x = 0, .y = 0, .width = 64, .height = 64}, .file = file};
                }),
        };
    }
    void TearDown() override {
        ServerDialogs::TearDown();
        config::AppIdentity::resetForTests();
    }
    QTemporaryDir dir;
    std::unique_ptr<platform::Preferences> prefs;
    std::shared_ptr<net::RestClient> rest;
    QString picture;
};

}  // namespace

TEST_F(CreateServerIcon, TheIconGoesToTheServerTheCreateAnsweredWith) {
    open(ShellOpener::createServer);
    ASSERT_TRUE(waitFor("create-server-dialog"));
    tap("create-server-icon");
    ASSERT_TRUE(waitFor("create-server-icon-picture"));
    // Another new server shows up in the list first: it must not get the icon.
    auto list = now().servers.toVector();
    list.insert(list.begin(), {.id = "8001", .name = "Pushed meanwhile", .ownerId = "555"});
    servers().applyServers(list);
    replaceText("create-server-name", "With icon");
    tap("create-server-submit");
    ASSERT_TRUE(waitClosed());
    QString createdId;
    for (const auto& s : now().servers) {
        if (s.name == QStringLiteral("With icon")) createdId = s.id;
    }
    ASSERT_FALSE(createdId.isEmpty());
    ASSERT_TRUE(spinUntil([&] {
        settle();
        const Json w = world();
        for (const auto& s : w["servers"]) {
            if (s["id"] == createdId.toStdString()) return s["iconId"].is_string();
        }
        return false;
    }));
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(CreateServerIcon, AnAccountGoneDuringTheIconUploadIsLeftAlone) {
    test::LogCapture logs;
    // The icon's server update is refused late, after the account has gone.
    scriptReply(QStringLiteral("server:icon:update"), Json{{"ok", false}, {"error", "late refusal"}},
                std::chrono::milliseconds(300));
    open(ShellOpener::createServer);
    ASSERT_TRUE(waitFor("create-server-dialog"));
    tap("create-server-icon");
    ASSERT_TRUE(waitFor("create-server-icon-picture"));
    replaceText("create-server-name", "Switched away");
    tap("create-server-submit");
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !received(QStringLiteral("server:icon:update")).empty();
    }));
    // An account switch or a sign-out: the window's content and the account's container go.
    window.reset();
    settle();
    subs.clear();
    container->dispose();
    container.reset();
    // Past the late refusal: the icon's work ended with its account, so nothing tells of the refusal.
    test::spinFor(std::chrono::milliseconds(600));
    state::drainMicrotasks();
    for (int i = 0; i < 3; ++i) settle();
    EXPECT_FALSE(logs.contains(QStringLiteral("createServer icon.error")));
    EXPECT_TRUE(toasts.isEmpty());
    ui::setKitClock(nullptr);
    ui::setReducedMotion(false);
}

TEST(ServerIconPreview, ThePickedFileDecodesUnderThePictureLimits) {
    QTemporaryDir dir;
    const QString fine = dir.path() + QStringLiteral("/fine.png");
    QImage small(64, 64, QImage::Format_RGB32);
    small.fill(Qt::green);
    ASSERT_TRUE(small.save(fine, "PNG"));
    // Wider than any picture from outside may be.
    const QString wide = dir.path() + QStringLiteral("/wide.png");
    QImage strip(9000, 2, QImage::Format_RGB32);
    strip.fill(Qt::red);
    ASSERT_TRUE(strip.save(wide, "PNG"));

    servers::dialogs::CroppedIcon icon;
    icon.setChoice({.crop = {.x = 0, .y = 0, .width = 64, .height = 64}, .file = fine});
    ASSERT_TRUE(spinUntil([&] {
        state::drainMicrotasks();
        return icon.hasImage();
    }));

    test::LogCapture logs;
    icon.setChoice({.crop = {.x = 0, .y = 0, .width = 2, .height = 2}, .file = wide});
    ASSERT_TRUE(spinUntil([&] {
        state::drainMicrotasks();
        return logs.contains(QStringLiteral("createServer icon.preview.error"));
    }));
    EXPECT_FALSE(icon.hasImage());
}
