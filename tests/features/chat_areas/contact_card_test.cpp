// The contact cards of message rows on the fake gateway: what a card shows and offers for the user it
// names (the signed-in user, a friend, someone else, someone who was asked already, an unknown account),
// and that a message of only a profile link is drawn as its card.
#include "features/chat/areas/contact_card.h"
#include "chat_areas_fixture.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/list/message_list_screens.h"
#include "features/chat/list/message_list_view.h"
#include "features/friends/friends_controller.h"
#include "run_task.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;

namespace {

Json userJson(const char* id, const char* name) {
    return Json{{"id", id}, {"username", name}, {"displayName", name}, {"discriminator", "0042"}};
}

class ContactCardTest : public test::ChatAreasTest {
protected:
    state::Lifetime life;
};

}  // namespace

TEST_F(ContactCardTest, EachCardShowsWhoItIsAndWhatCanBeDone) {
    chat::installContactCardViews(container.get(), life.token());
    // Profile links name numeric ids: the signed-in user is 900 here.
    container->read(accounts::authControllerProvider.notifier())
        .setState({.user = accounts::AuthUser{QStringLiteral("900"), QStringLiteral("me"),
                                              QStringLiteral("0001")}});
    // A friend, a request sent to someone, someone else.
    friends::FriendsState f;
    f.friends =
        json::List<contracts::UserPayload>({contracts::UserPayload::fromJson(userJson("501", "fay"))});
    contracts::PendingRequestPayload asked =
        contracts::PendingRequestPayload::fromJson(Json{{"id", "r1"},
                                                        {"createdAt", "2026-03-01T00:00:00.000Z"},
                                                        {"from", userJson("900", "me")},
                                                        {"to", userJson("502", "oleg")}});
    f.pending = json::List<contracts::PendingRequestPayload>({asked});
    container->read(friends::friendsControllerProvider.notifier()).setState(f);
    conversations::MessagesState s = messagesOf().state();
    s.channelConversationId = QStringLiteral("convA");
    messagesOf().setState(s);
    QWidget* screen = nullptr;
    chat::MessageListView* view = nullptr;
    // The channel's list over one message.
    const auto showOnly = [&](const conversations::UiMessage& m) {
        delete screen;
        messagesOf().channelBucket().replaceAll({m});
        shell_slots::ShellSlotArgs args;
        args.section = QStringLiteral("channel");
        args.serverId = QStringLiteral("s1");
        args.channelId = QStringLiteral("chA");
        args.conversationId = QStringLiteral("convA");
        screen = chat::makeMessageListScreen(*container, args, window.get());
        screen->setGeometry(0, 0, 900, 650);
        screen->show();
        settle();
        view = screen->findChild<chat::MessageListView*>(QStringLiteral("message-list"));
    };

    struct Case {
        const char* name;
        const char* userId;
        const char* author;  // "me": the user's own message
        bool known;          // the lookup finds the user
        QString shows;
        std::vector<QString> absent;
    };
    const Case cases[] = {
        {"oneself",
         "900",
         "u2",
         true,
         "contact-card-self",
         {"contact-card-message:900", "contact-card-friend:900"}},
        {"a friend", "501", "u2", true, "contact-card-message:501", {"contact-card-friend:501"}},
        {"asked already", "502", "u2", true, "contact-card-friend-dim:502", {}},
        {"in one's own message",
         "503",
         "900",
         true,
         "contact-card-open-chat:503",
         {"contact-card-friend:503"}},
        {"an unknown account", "504", "u2", false, "contact-card-gone:504", {"contact-card-message:504"}},
    };
    int n = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.known) {
            fake->reply(QStringLiteral("user:get"), userJson(c.userId, c.userId));
        } else {
            fake->refuse(QStringLiteral("user:get"), QStringLiteral("user_not_found"));
        }
        conversations::UiMessage m = test::uiMessage(
            QString::number(n++), QStringLiteral("see talemo://u/") + QString::fromLatin1(c.userId),
            QString::fromLatin1(c.author));
        m.pinned = false;
        showOnly(m);
        ASSERT_TRUE(
            test::spinUntil([&] { return find<QWidget>(c.shows) != nullptr; }, std::chrono::seconds(5)));
        for (const QString& key : c.absent) EXPECT_EQ(find<QWidget>(key), nullptr) << key.toStdString();
    }

    // A message that is only a profile link is the card itself, with the friend square for a stranger.
    fake->reply(QStringLiteral("user:get"), userJson("505", "pia"));
    conversations::UiMessage only =
        test::uiMessage(QStringLiteral("399"), QStringLiteral("talemo://u/505"), QStringLiteral("u2"));
    only.pinned = false;
    showOnly(only);
    ASSERT_TRUE(
        test::spinUntil([&] { return find<QWidget>(QStringLiteral("contact-card-friend:505")) != nullptr; }));
    EXPECT_TRUE(view->elementRect(QStringLiteral("bubble:399")).isEmpty());
    EXPECT_FALSE(view->elementRect(QStringLiteral("contact-card:505")).isEmpty());
    // The card's frame is a box of its own, as large as the card.
    auto* card = find<QWidget>(QStringLiteral("contact-card:505"));
    ASSERT_NE(card, nullptr);
    auto* box = card->findChild<QWidget*>(QStringLiteral("contact-card-box"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->geometry(), card->rect());
    // The square asks the user's tag to be a friend.
    fake->reply(QStringLiteral("friend:request"), Json{{"id", "r2"}});
    QTest::mouseClick(find<QWidget>(QStringLiteral("contact-card-friend:505")), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return !fake->payloads(QStringLiteral("friend:request")).empty(); }));
    EXPECT_EQ(fake->payloads(QStringLiteral("friend:request"))[0]["username"], Json("pia#0042"));
    delete screen;
    life.end();
}
