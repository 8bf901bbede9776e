// The phone shell's forms of the friends screens (390 × 844): the friends view's tab strip with counts, the
// phone friend rows with their "more" button and long press, the new-chat dialog as a sheet, and the
// notes-to-self name form and delete confirmation as sheets, in process. Also the direct-chat profile panel's
// about and links sections and its media pictures, over the demo profiles and media of the development
// backend (the friends screens' end-to-end suite: the backend announces the profiles feature, answers the
// profiles and the media lists, and serves the pictures).
#include <gtest/gtest.h>

#include <QLineEdit>
#include <algorithm>

#include "core/state/spawn.h"
#include "features/friends/dm_lists.h"
#include "features/friends/screens/dm_profile_panel.h"
#include "features/friends/screens/friends_tab.h"
#include "features/friends/screens/friends_view.h"
#include "features/friends/screens/new_dm_dialog.h"
#include "features/friends/screens/self_chat_forms.h"
#include "features/preferences/local_nicknames.h"
#include "friends_screens_fixture.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_press.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/phone_sheet.h"

using namespace talemo;
using test::runTask;
using test::spinUntil;

namespace {

class FriendsPhoneTest : public test::FriendsScreensTest {
protected:
    void SetUp() override {
        phone = true;
        FriendsScreensTest::SetUp();
    }
    // A tap on the keyed widget: the kit's pressables run their tap, anything else gets a click.
    void tap(const QString& key) {
        QWidget* w = visible(key);
        ASSERT_TRUE(w) << key.toStdString();
        if (auto* button = dynamic_cast<ui::ChromeButton*>(w)) {
            button->activate();
        } else {
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        }
        settle();
    }
    // The visible widget with the key (a closing layer may still hold a hidden one).
    QWidget* visible(const QString& key) const {
        for (QWidget* w : window->findChildren<QWidget*>(key)) {
            if (w->isVisibleTo(window.get())) return w;
        }
        return nullptr;
    }
    QString textOf(const QString& key) {
        auto* box = dynamic_cast<ui::TextBox*>(visible(key));
        return box ? box->text() : QStringLiteral("<none>");
    }
    bool canSubmit(const QString& key) {
        auto* button = dynamic_cast<ui::PhoneSheetButton*>(visible(key));
        return button && button->enabledForTap();
    }
    friends::FriendsTabKind tabNow() { return container->read(friends::friendsTabProvider); }
};

}  // namespace

TEST_F(FriendsPhoneTest, TabStripCountsTheWholeRosterAndSelects) {
    auto* view = place(new friends::FriendsView(window.get()));
    ASSERT_TRUE(view->phone());
    EXPECT_FALSE(find("friends-header")) << "the desktop header is not built";
    // Ten of the thirteen friends are online, idle or busy; two requests come in, one goes out.
    EXPECT_EQ(textOf("friends-tab-count:online"), QStringLiteral("10"));
    EXPECT_EQ(textOf("friends-tab-count:all"), QStringLiteral("13"));
    EXPECT_EQ(textOf("friends-tab-count:pending"), QStringLiteral("2"));
    EXPECT_FALSE(find("friends-tab-count:blocked"));

    type("friends-search", QStringLiteral("bob"));
    EXPECT_EQ(textOf("friends-tab-count:online"), QStringLiteral("10")) << "not the filtered count";
    type("friends-search", QString());

    // Phone rows: the plain avatar, one "more" button, no message or call circles; the list's inset is 8.
    ASSERT_TRUE(shown("friend-row:200"));
    EXPECT_TRUE(shown("friend-more:200"));
    EXPECT_FALSE(find("friend-action:call:200"));
    EXPECT_FALSE(find("friend-voice:200"));
    EXPECT_EQ(find("friend-row:200")->mapTo(view, QPoint(0, 0)).x(), 8);

    tap(QStringLiteral("friends-tab:all"));
    EXPECT_EQ(tabNow(), friends::FriendsTabKind::all);
    EXPECT_TRUE(shown("friend-row:203")) << "offline friends on the all tab";
    tap(QStringLiteral("friends-add"));
    EXPECT_EQ(tabNow(), friends::FriendsTabKind::pending);
    EXPECT_TRUE(waitFor("friends-add-field"));

    // Nobody present: the online tab shows no count.
    friends::FriendsState offline = now();
    std::vector<contracts::UserPayload> roster;
    for (const auto& user : offline.friends)
        roster.push_back(user.copyWith({.status = QStringLiteral("offline")}));
    offline.friends = json::List<contracts::UserPayload>(std::move(roster));
    friendsOf().setState(std::move(offline));
    settle();
    EXPECT_FALSE(shown("friends-tab-count:online"));
    EXPECT_EQ(textOf("friends-tab-count:all"), QStringLiteral("13"));
}

TEST_F(FriendsPhoneTest, LongPressOpensTheFriendMenuAndATapOpensTheChat) {
    place(new friends::FriendsView(window.get()));
    // The list may be rebuilt while the menu is open: the row is held weakly.
    QPointer<QWidget> row = find("friend-row:201");
    ASSERT_TRUE(row);
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(60, 20));
    clock.advance(std::chrono::milliseconds(400));
    settle();
    ASSERT_TRUE(waitFor("friend-menu:message")) << "the menu opens as a sheet after the long press";
    EXPECT_EQ(textOf("phone-sheet-title"), QStringLiteral("carol"));
    if (row) QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(60, 20));
    settle();
    EXPECT_TRUE(received(QStringLiteral("dms:start")).empty()) << "the long press does not open the chat";
    QTest::keyClick(visible(QStringLiteral("friend-menu:message")), Qt::Key_Escape);
    EXPECT_TRUE(waitFor("friend-menu:message", false));

    tap(QStringLiteral("friend-more:202"));
    EXPECT_TRUE(waitFor("friend-menu:remove"));
    EXPECT_EQ(textOf("phone-sheet-title"), QStringLiteral("dave"));
    QTest::keyClick(visible(QStringLiteral("friend-menu:remove")), Qt::Key_Escape);
    EXPECT_TRUE(waitFor("friend-menu:remove", false));

    QTest::mouseClick(find("friend-row:201"), Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return viewNow().dmId == QStringLiteral("dm-carol");
    })) << "a short tap opens the chat";
}

TEST_F(FriendsPhoneTest, AHeldRowDrawsShrunkUntilLetGoOrMoved) {
    place(new friends::FriendsView(window.get()));
    for (bool moved : {false, true}) {
        settle();
        QWidget* row = find("friend-row:201");  // the list may have been rebuilt meanwhile
        ASSERT_TRUE(row);
        QTest::mousePress(row, Qt::LeftButton, {}, QPoint(60, 20));
        clock.advance(std::chrono::milliseconds(ui::ContextPress::kFeedbackDelayMs + 100));
        EXPECT_TRUE(row->graphicsEffect()) << "shrinking while held";
        if (moved) {
            QTest::mouseMove(row, QPoint(60, 60));
        } else {
            QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(60, 20));
        }
        clock.advance(std::chrono::milliseconds(250));
        EXPECT_FALSE(row->graphicsEffect()) << "back at full size, moved: " << moved;
        if (moved) QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(60, 60));
    }
}

TEST_F(FriendsPhoneTest, NewChatSheetSearchesUserNamesAndStartsTheChat) {
    // A friend with a tag: the tag line shows under the user name.
    if (inProcess) {
        Json roster = worldAnswer(QStringLiteral("friends:list"));
        roster.push_back(Json{
            {"discriminator", "4242"}, {"id", "240"}, {"username", "tagged"}, {"displayName", "tagged"}});
        answerFromNowOn(QStringLiteral("friends:list"), roster);
    } else {
        server.control(QStringLiteral("/friends/user"),
                       {{"id", "240"}, {"username", "tagged"}, {"discriminator", "4242"}, {"friend", true}});
    }
    auto roster = runTask(container->read(net::peopleOpsProvider).listFriends());
    friends::FriendsState loaded = now();
    loaded.friends = json::List<contracts::UserPayload>(std::move(roster));
    friendsOf().setState(std::move(loaded));

    friends::showNewDmDialog(window.get());
    ASSERT_TRUE(waitFor("new-dm-dialog"));
    EXPECT_TRUE(dynamic_cast<friends::PhoneNewDmDialog*>(visible(QStringLiteral("new-dm-dialog"))))
        << "the phone form, in a sheet";
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("new-dm-search-input"))->hasFocus()) << "focused at once";
    EXPECT_EQ(textOf("new-dm-tag:240"), QStringLiteral("tagged#4242"));
    EXPECT_FALSE(find("new-dm-tag:200")) << "no tag line for the discriminator 0000";

    // The rows keep the roster's order (the desktop sorts them).
    std::vector<QString> order;
    for (const auto& user : now().friends) {
        if (visible(QStringLiteral("new-dm-row:") + user.id)) order.push_back(user.id);
    }
    std::vector<int> tops;
    for (const QString& id : order) tops.push_back(visible(QStringLiteral("new-dm-row:") + id)->y());
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));
    EXPECT_EQ(order.size(), now().friends.size());

    type("new-dm-search-input", QStringLiteral("  CAR "));
    EXPECT_TRUE(visible(QStringLiteral("new-dm-row:201")));
    EXPECT_FALSE(visible(QStringLiteral("new-dm-row:200")));
    type("new-dm-search-input", QStringLiteral("zzz"));
    EXPECT_TRUE(shown("new-dm-empty"));
    // A local nickname does not match on the phone (the desktop dialog matches it).
    preferences::LocalNicknames::setCurrent(
        preferences::NicknameMap({{QStringLiteral("200"), QStringLiteral("Zeppelin")}}));
    type("new-dm-search-input", QStringLiteral("zepp"));
    preferences::LocalNicknames::setCurrent(preferences::NicknameMap());
    EXPECT_TRUE(shown("new-dm-empty"));
    type("new-dm-search-input", QString());

    QPointer<friends::PhoneNewDmDialog> dialog =
        dynamic_cast<friends::PhoneNewDmDialog*>(visible(QStringLiteral("new-dm-dialog")));
    dialog->start(QStringLiteral("209"));  // blocked: the server refuses
    EXPECT_TRUE(waitFor("new-dm-error"));
    EXPECT_EQ(textOf("new-dm-error"), translator.t("dm.new.failed"));
    EXPECT_FALSE(dialog->starting());

    ASSERT_TRUE(waitFor("new-dm-row:201"));
    tap(QStringLiteral("new-dm-row:201"));
    if (dialog) dialog->start(QStringLiteral("202"));  // ignored while the first start runs
    EXPECT_TRUE(waitFor("new-dm-dialog", false));
    EXPECT_EQ(viewNow().dmId, QStringLiteral("dm-carol"));
    EXPECT_EQ(received(QStringLiteral("dms:start")).size(), 2u) << "the refused one and carol's";
}

TEST_F(FriendsPhoneTest, NotesToSelfSheetsCreateRenameAndDelete) {
    state::spawn(friends::showNewSelfChat(window.get()));
    ASSERT_TRUE(waitFor("self-chat-sheet"));
    EXPECT_TRUE(visible(QStringLiteral("phone-sheet"))) << "a bottom sheet, not a modal";
    EXPECT_FALSE(canSubmit("self-chat-submit")) << "an empty title cannot be submitted";
    const int before = visible(QStringLiteral("phone-sheet"))->height();
    type("self-chat-name", QString(101, QLatin1Char('a')));
    EXPECT_FALSE(canSubmit("self-chat-submit"));
    EXPECT_EQ(textOf("self-chat-error"), translator.t("favorites.error.tooLong", {{"n", "100"}}));
    // The sheet grows with its error line, so the buttons stay in view rather than scrolling away.
    QWidget* sheet = visible(QStringLiteral("phone-sheet"));
    EXPECT_GT(sheet->height(), before);
    QWidget* submit = visible(QStringLiteral("self-chat-submit"));
    const QRect shownArea = visible(QStringLiteral("phone-sheet-scroll"))->rect();
    const QRect submitArea(submit->mapTo(visible(QStringLiteral("phone-sheet-scroll")), QPoint(0, 0)),
                           submit->size());
    EXPECT_TRUE(shownArea.contains(submitArea)) << "the submit button is not cut off";
    type("self-chat-name", QStringLiteral("  Ideas later  "));
    EXPECT_TRUE(canSubmit("self-chat-submit"));
    QTest::keyClick(find<QLineEdit>(QStringLiteral("self-chat-name")), Qt::Key_Return);  // the done action
    EXPECT_TRUE(waitFor("self-chat-sheet", false));
    ASSERT_TRUE(spinUntil([&] { return selfChatTitled(QStringLiteral("Ideas later")).has_value(); }));
    const auto made = *selfChatTitled(QStringLiteral("Ideas later"));

    state::spawn(friends::showRenameSelfChat(window.get(), made));
    ASSERT_TRUE(waitFor("self-chat-sheet"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("self-chat-name"))->selectedText(),
              QStringLiteral("Ideas later"));
    type("self-chat-name", QStringLiteral(" Ideas later "));
    EXPECT_FALSE(canSubmit("self-chat-submit")) << "the same title after normalising";
    type("self-chat-name", QStringLiteral("Plans"));
    tap(QStringLiteral("self-chat-submit"));
    EXPECT_TRUE(waitFor("self-chat-sheet", false));
    ASSERT_TRUE(spinUntil([&] { return chatOf(made.conversationId)->title == QStringLiteral("Plans"); }));

    // The menu is a sheet titled with the chat's name; delete asks in a confirmation sheet.
    friends::showSelfChatContextMenu(window.get(), *chatOf(made.conversationId), QPoint(100, 100));
    ASSERT_TRUE(waitFor("favorites-menu:delete"));
    EXPECT_EQ(textOf("phone-sheet-title"), QStringLiteral("Plans"));
    tap(QStringLiteral("favorites-menu:delete"));
    ASSERT_TRUE(waitFor("self-delete-sheet"));
    EXPECT_TRUE(visible(QStringLiteral("phone-confirm-title")));
    tap(QStringLiteral("self-delete-cancel"));
    EXPECT_TRUE(waitFor("self-delete-sheet", false));
    EXPECT_TRUE(chatOf(made.conversationId).has_value()) << "cancel keeps the chat";

    state::spawn(friends::confirmDeleteSelfChat(window.get(), *chatOf(made.conversationId)));
    ASSERT_TRUE(waitFor("self-delete-sheet"));
    tap(QStringLiteral("self-delete-confirm"));
    EXPECT_TRUE(spinUntil([&] { return !chatOf(made.conversationId).has_value(); }));
}

namespace {

class ProfileSectionsTest : public test::FriendsScreensTest {
protected:
    ProfileSectionsTest() { inProcess = false; }
    void SetUp() override {
        features = {"profiles"};
        FriendsScreensTest::SetUp();
    }
    QString textOf(const QString& key) {
        auto* box = find<ui::TextBox>(key);
        return box ? box->text() : QStringLiteral("<none>");
    }
};

}  // namespace

TEST_F(ProfileSectionsTest, PanelShowsTheAboutTextLinksAndMediaPictures) {
    auto* panel = new friends::DmProfilePanel(window.get());
    place(panel);
    container->read(view::viewControllerProvider.notifier()).selectDm(QStringLiteral("dm-bob"));
    ASSERT_TRUE(waitFor("profile-about"));
    EXPECT_EQ(textOf("profile-about"),
              QStringLiteral("Bakes bread on Sundays. Ask me about <sourdough> & rye."))
        << "plain text, markup shown as written";
    ASSERT_TRUE(waitFor("profile-links"));
    EXPECT_EQ(textOf("profile-links-count"), QStringLiteral("2"));
    EXPECT_TRUE(shown("profile-link:github"));
    EXPECT_TRUE(shown("profile-link:site"));

    // The demo serves pictures for the image items; the video without a thumbnail and the file keep plates.
    ASSERT_TRUE(waitFor("profile-media:3"));
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return find("profile-media:0")->property("picture").toBool() &&
               find("profile-media:3")->property("picture").toBool();
    }));
    EXPECT_FALSE(find("profile-media:1")->property("picture").toBool());
    EXPECT_FALSE(find("profile-media:2")->property("picture").toBool());

    // A peer without a profile text or links: neither section.
    server.control(QStringLiteral("/friends/user"),
                   {{"id", "241"}, {"username", "plain"}, {"chat", "dm-plain"}});
    runTask(chatsOf().refreshDms());
    container->read(view::viewControllerProvider.notifier()).selectDm(QStringLiteral("dm-plain"));
    ASSERT_TRUE(waitFor("dm-profile:dm-plain"));
    settle();
    EXPECT_FALSE(shown("profile-about"));
    EXPECT_FALSE(shown("profile-links"));
}

TEST_F(ProfileSectionsTest, MediaTilesKeepTheirPlateWithoutAPicture) {
    // A picture the server does not have, and a video whose thumbnail it has.
    const auto item = [](const char* id, const char* type, const char* url, const char* thumb) {
        nlohmann::ordered_json attachment = {{"url", url}, {"filename", id}, {"type", type}, {"size", 10}};
        if (thumb) attachment["thumbUrl"] = thumb;
        return nlohmann::ordered_json{{"messageId", id},
                                      {"createdAt", "2026-12-16T11:00:00.000Z"},
                                      {"authorId", "200"},
                                      {"attachment", attachment}};
    };
    server.control(QStringLiteral("/friends/media"),
                   {{"conversationId", "dm-bob"},
                    {"items", nlohmann::ordered_json::array(
                                  {item("8990", "image/png", "/media/missing", nullptr),
                                   item("8989", "video/mp4", "/media/v1.mp4", "/media/m1")})}});
    place(new friends::DmProfilePanel(window.get()));
    container->read(view::viewControllerProvider.notifier()).selectDm(QStringLiteral("dm-bob"));
    ASSERT_TRUE(waitFor("profile-media:1"));
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return find("profile-media:1")->property("picture").toBool();
    })) << "the video shows its thumbnail";
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return find("profile-media:0")->property("pictureFailed").toBool();
    }));
    EXPECT_FALSE(find("profile-media:0")->property("picture").toBool()) << "a failed picture keeps the plate";
}
