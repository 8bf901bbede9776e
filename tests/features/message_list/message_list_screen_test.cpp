// The message list's screen over an account's container on the fake gateway: the rows show the open
// server's names for mention tokens and authors, addresses from rows open the one safe way (outside ones
// after a confirmation), and live changes of the bucket show as a full rebuild would show them.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QTest>
#include <QUrl>
#include <utility>

#include "../chat_areas/chat_areas_fixture.h"
#include "core/config/app_config.h"
#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/screens/call_room_chat_card.h"
#include "features/chat/list/cards/card_frame.h"
#include "features/chat/list/cards/chat_cards.h"
#include "features/chat/list/list_input.h"
#include "features/chat/list/message_list_screens.h"
#include "features/chat/list/message_list_view.h"
#include "features/conversations/controller/reactions.h"
#include "features/conversations/data/outbox_rows.h"
#include "features/friends/friends_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/view/view_controller.h"
#include "open_server.h"
#include "run_task.h"
#include "shared/shell_slots/shell_reveal.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::chat;
using namespace talemo::conversations;
using talemo::test::uiMessage;

namespace {

// Records the addresses handed to the system's launcher.
class LaunchRecorder : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url.toString(); }
};

contracts::MessagePayload payload(const QString& id, const QString& author, const QString& at,
                                  const QString& text = {}) {
    Json j{{"id", id.toStdString()},
           {"conversationId", "convA"},
           {"authorId", author.toStdString()},
           {"content", (text.isEmpty() ? QStringLiteral("text ") + id : text).toStdString()},
           {"createdAt", at.toStdString()}};
    return contracts::MessagePayload::fromJson(j);
}

// "2026-03-02T10:00:00.000Z" plus `minutes`.
QString at(int minutes) {
    return QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc())
        .addSecs(60LL * minutes)
        .toString(Qt::ISODateWithMs);
}

// A call room's card record: open, two people in it for ten minutes.
Json openStandup() {
    return Json{{"code", "Room1ab2"}, {"name", "Stand-up"}, {"creatorName", "Boris"},
                {"open", true},       {"count", 2},         {"createdAt", "2026-03-02T11:50:00.000Z"}};
}

class MessageListScreenTest : public talemo::test::ChatAreasTest {
protected:
    void TearDown() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        if (configChanged) config::AppConfig::setCurrent(savedConfig);
        ChatAreasTest::TearDown();
    }

    // The server of the fixture with a coloured role that Ann and the user hold, a second member and a
    // second channel.
    void useServerWithRoles() {
        contracts::ServerDetailPayload d = detail();
        d.roles = json::List<contracts::RolePayload>(
            {contracts::RolePayload::fromJson(Json::parse(
                 R"({"id":"301","name":"Moderators","color":"#e91e63","position":2,"isDefault":false,"hoist":false})")),
             contracts::RolePayload::fromJson(Json::parse(
                 R"({"id":"300","name":"everyone","position":0,"isDefault":true,"hoist":false})"))});
        std::vector<contracts::ServerMemberPayload> members = d.members.toVector();
        for (auto& member : members) member.roleIds = json::List<QString>({QStringLiteral("301")});
        contracts::ServerMemberPayload boris = members[0];
        boris.id = QStringLiteral("202");
        boris.username = QStringLiteral("boris");
        boris.displayName = QStringLiteral("Boris");
        boris.roleIds = {};
        members.push_back(boris);
        d.members = json::List<contracts::ServerMemberPayload>(members);
        std::vector<contracts::ChannelPayload> channels = d.channels.toVector();
        contracts::ChannelPayload random = channels[0];
        random.id = QStringLiteral("401");
        random.name = QStringLiteral("random");
        random.conversationId = QStringLiteral("convB");
        channels.push_back(random);
        d.channels = json::List<contracts::ChannelPayload>(channels);
        auto& servers = container->read(servers::serversControllerProvider.notifier());
        servers::ServersState s = container->read(servers::serversControllerProvider);
        s.openServer = test::openServerParts(*container, d);
        servers.setState(s);
    }

    // The channel's list over these messages.
    MessageListView& open(std::vector<UiMessage> messages) {
        MessagesState s = messagesOf().state();
        s.channelConversationId = QStringLiteral("convA");
        messagesOf().setState(s);
        messagesOf().channelBucket().replaceAll(std::move(messages));
        shell_slots::ShellSlotArgs args;
        args.section = QStringLiteral("channel");
        args.serverId = QStringLiteral("s1");
        args.channelId = QStringLiteral("chA");
        args.conversationId = QStringLiteral("convA");
        screen = makeMessageListScreen(*container, args, window.get());
        screen->setGeometry(0, 0, 900, 650);
        screen->show();
        settle();
        auto* view = screen->findChild<MessageListView*>(QStringLiteral("message-list"));
        EXPECT_NE(view, nullptr);
        return *view;
    }

    static void press(MessageListView& view, const QString& elementKey) {
        const QRect r = view.elementRect(elementKey);
        ASSERT_FALSE(r.isEmpty()) << elementKey.toStdString();
        QWidget* viewport = view.scroll()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, viewport->mapFrom(&view, r.center()));
    }

    // Call room cards for this account while `life` lasts, over a server that offers call rooms, where the
    // user has none, and whose stand-up is open.
    void serveStandupCards(state::Lifetime& life) {
        calls::installCallRoomChatCards(container.get(), life.token());
        fake->setFeatures({QStringLiteral("callRooms")});
        fake->reply(QStringLiteral("call-room:mine"),
                    Json{{"rooms", Json::array()}, {"knocks", Json::array()}}, {.times = 0});
        fake->reply(QStringLiteral("call-room:resolve"), openStandup(), {.times = 0});
    }

    void useApi(const QString& api) {
        savedConfig = config::AppConfig::current();
        configChanged = true;
        config::AppConfig next = savedConfig;
        next.api = api;
        config::AppConfig::setCurrent(next);
    }

    QWidget* screen = nullptr;
    config::AppConfig savedConfig;
    bool configChanged = false;
};

}  // namespace

TEST_F(MessageListScreenTest, MentionTokensAndAuthorsShowTheServersNames) {
    useServerWithRoles();
    UiMessage m = uiMessage(QStringLiteral("100"), QStringLiteral("hi <@202>, see <#401> and ask <@&301>"));
    m.mentions = mentionsForContent(m.content);
    MessageListView& view = open({m});
    auto* item = dynamic_cast<MessageHolderItem*>(view.scroll()->visibleItem(QStringLiteral("100")));
    ASSERT_NE(item, nullptr);
    // The author by the name the server shows (not the message's own), the tokens by their names.
    const QString shown = item->inner().accessibleName();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("ann, "))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("hi @boris, see #"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("random and ask @Moderators"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QLatin1Char('<'))) << shown.toStdString();
    // Ann's name takes her role's colour; the message mentions a role the user holds, so in a channel the
    // row shows the band.
    EXPECT_EQ(view.rowEnv().authorColors.value(QStringLiteral("u2")), QStringLiteral("#e91e63"));
    EXPECT_FALSE(view.elementRect(QStringLiteral("bubble-mention-band")).isEmpty());
}

TEST_F(MessageListScreenTest, AnOutsideAddressAsksFirstAnOwnOneOpensAtOnce) {
    useApi(QStringLiteral("http://127.0.0.1:4010"));
    LaunchRecorder launched;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &launched, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &launched, "open");
    UiMessage m = uiMessage(QStringLiteral("101"), QStringLiteral("two files"));
    m.attachments = json::List<contracts::AttachmentPayload>(
        {contracts::AttachmentPayload::fromJson(Json::parse(
             R"({"id":"out","url":"https://files.example.org/a.pdf","filename":"a.pdf","type":"application/pdf","size":9})")),
         contracts::AttachmentPayload::fromJson(Json::parse(
             R"({"id":"own","url":"/api/media/objects/b.pdf","filename":"b.pdf","type":"application/pdf","size":9})"))});
    MessageListView& view = open({m});

    press(view, QStringLiteral("bubble-file:out"));
    settle();
    auto* confirm = find<QWidget>(QStringLiteral("external-link-open"));
    ASSERT_NE(confirm, nullptr) << "someone else's address asks first";
    EXPECT_TRUE(launched.opened.isEmpty());
    QTest::mouseClick(confirm, Qt::LeftButton);
    settle();
    EXPECT_EQ(launched.opened, QStringList{QStringLiteral("https://files.example.org/a.pdf")});

    launched.opened.clear();
    press(view, QStringLiteral("bubble-file:own"));
    settle();
    EXPECT_EQ(find<QWidget>(QStringLiteral("external-link-open")), nullptr);
    EXPECT_EQ(launched.opened, QStringList{QStringLiteral("http://127.0.0.1:4010/api/media/objects/b.pdf")});
}

// In a message holding a sealed video and a sealed PDF, a press on the PDF's tile opens the PDF (through the
// safe's private copy), never the video, and its link never goes to the browser.
TEST_F(MessageListScreenTest, APressOnASealedFileBesideASealedVideoOpensThatFile) {
    LaunchRecorder launched;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &launched, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &launched, "open");
    const AttachmentDeeds saved = attachmentDeeds();
    QStringList opened;
    AttachmentDeeds deeds = saved;
    deeds.openSealed = [&opened](QWidget*, contracts::AttachmentPayload a) {
        opened << a.id.value_or(QString());
    };
    setAttachmentDeeds(deeds);
    UiMessage m = uiMessage(QStringLiteral("103"), QStringLiteral("the lease and the clip"));
    m.attachments = json::List<contracts::AttachmentPayload>(
        {contracts::AttachmentPayload::fromJson(Json::parse(
             R"({"id":"clip","url":"/api/media/objects/c.vsf","filename":"clip.mp4","type":"video/mp4","size":900,"width":320,"height":180,"sealed":true})")),
         contracts::AttachmentPayload::fromJson(Json::parse(
             R"({"id":"lease","url":"/api/media/objects/l.vsf","filename":"lease.pdf","type":"application/pdf","size":70000,"sealed":true})"))});
    MessageListView& view = open({m});
    const QRect tile = view.elementRect(QStringLiteral("bubble-file-tile:lease"));
    EXPECT_FALSE(tile.intersects(view.elementRect(QStringLiteral("feed-media:clip"))));

    press(view, QStringLiteral("bubble-file-tile:lease"));
    settle();
    EXPECT_EQ(opened, QStringList{QStringLiteral("lease")});
    opened.clear();
    press(view, QStringLiteral("bubble-file:lease"));
    settle();
    EXPECT_EQ(opened, QStringList{QStringLiteral("lease")});
    EXPECT_TRUE(launched.opened.isEmpty());
    setAttachmentDeeds(saved);
}

// Invite and call-room links show their cards under the bubble: the lookup's answer (server, counts and
// Join or Open; the room's state and Join) or its failure, and Join opens the invite preview, which joins.
TEST_F(MessageListScreenTest, InviteAndCallRoomLinksShowTheirCards) {
    state::Lifetime cardsLife;
    installChatCardViews({container.get(), cardsLife.token()});
    calls::installCallRoomChatCards(container.get(), cardsLife.token());
    fake->reply(QStringLiteral("invite:resolve"), Json{{"code", "GOOD"},
                                                       {"url", "talemo://invite/GOOD"},
                                                       {"server", {{"id", "s9"}, {"name", "Book club"}}},
                                                       {"memberCount", 12},
                                                       {"onlineCount", 3},
                                                       {"isMember", false}});
    fake->refuse(QStringLiteral("invite:resolve"), QStringLiteral("invite_unknown"));
    fake->reply(QStringLiteral("call-room:resolve"), Json{{"code", "Room1ab2"},
                                                          {"name", "Stand-up"},
                                                          {"creatorName", "Boris"},
                                                          {"open", true},
                                                          {"count", 2},
                                                          {"createdAt", "2026-03-02T11:50:00.000Z"}});
    UiMessage m = uiMessage(
        QStringLiteral("102"),
        QStringLiteral("come talemo://invite/GOOD or talemo://invite/BAD, call talemo://c/Room1ab2"));
    MessageListView& view = open({m});
    ASSERT_TRUE(
        test::spinUntil([&] { return find<QWidget>(QStringLiteral("invite-card-action:GOOD")) != nullptr; }));
    ASSERT_TRUE(
        test::spinUntil([&] { return find<QWidget>(QStringLiteral("invite-card-invalid:BAD")) != nullptr; }));
    ASSERT_TRUE(test::spinUntil(
        [&] { return find<QWidget>(QStringLiteral("call-room-card-join:Room1ab2")) != nullptr; }));
    // The cards sit under the bubble, in the order of the message: the invites, then the room.
    const QRect bubble = view.elementRect(QStringLiteral("bubble:102"));
    const QRect good = view.elementRect(QStringLiteral("invite-card:GOOD"));
    const QRect bad = view.elementRect(QStringLiteral("invite-card:BAD"));
    const QRect room = view.elementRect(QStringLiteral("call-room-card:Room1ab2"));
    EXPECT_EQ(good.top(), bubble.bottom() + 1 + 6);
    EXPECT_EQ(bad.top(), good.bottom() + 1 + 6);
    EXPECT_EQ(room.top(), bad.bottom() + 1 + 6);
    EXPECT_LE(good.width(), 380);
    // Each invite card's frame is a box of its own, as large as the card.
    auto* goodCard = find<QWidget>(QStringLiteral("invite-card:GOOD"));
    ASSERT_NE(goodCard, nullptr);
    auto* box = goodCard->findChild<QWidget*>(QStringLiteral("invite-card-box"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->geometry(), goodCard->rect());
    auto* join = find<ui::AppButton>(QStringLiteral("invite-card-action:GOOD"));
    EXPECT_EQ(join->label(), test::translatorFor(QStringLiteral("en")).t("invite.card.join"));
    EXPECT_EQ(find<ui::AppButton>(QStringLiteral("call-room-card-join:Room1ab2"))->label(),
              test::translatorFor(QStringLiteral("en")).t("callRoom.card.join"));
    EXPECT_EQ(find<QWidget>(QStringLiteral("invite-card-action:BAD")), nullptr)
        << "an invalid invite offers nothing";

    // Join opens the preview (looked up again), whose Join joins through the invite.
    fake->reply(QStringLiteral("invite:resolve"),
                Json{{"code", "GOOD"},
                     {"url", "talemo://invite/GOOD"},
                     {"server", {{"id", "s9"}, {"name", "Book club"}}},
                     {"memberCount", 12},
                     {"onlineCount", 3},
                     {"isMember", false}},
                {.times = 0});  // the preview, and the cards asking again after the join
    fake->reply(QStringLiteral("invite:join"), Json{{"id", "s9"}, {"name", "Book club"}, {"ownerId", "o"}});
    QTest::mouseClick(join, Qt::LeftButton);
    ASSERT_TRUE(
        test::spinUntil([&] { return find<QWidget>(QStringLiteral("invite-preview-accept")) != nullptr; }));
    QTest::mouseClick(find<QWidget>(QStringLiteral("invite-preview-accept")), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return !fake->payloads(QStringLiteral("invite:join")).empty(); }));
    EXPECT_EQ(fake->payloads(QStringLiteral("invite:join"))[0]["code"], Json("GOOD"));

    // On the phone the preview is a bottom sheet.
    if (auto* close = find<QWidget>(QStringLiteral("app-modal-close")))
        QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] {
        auto* preview = find<QWidget>(QStringLiteral("invite-preview"));
        return preview == nullptr || !preview->isVisible();
    }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    QTest::mouseClick(find<ui::AppButton>(QStringLiteral("invite-card-action:GOOD")), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] {
        auto* preview = find<QWidget>(QStringLiteral("invite-preview"));
        return preview != nullptr && preview->isVisible();
    }));
    QWidget* sheet = find<QWidget>(QStringLiteral("invite-preview"));
    while (sheet && sheet->objectName() != QStringLiteral("phone-sheet")) sheet = sheet->parentWidget();
    EXPECT_NE(sheet, nullptr) << "the preview sits in a phone sheet";
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
}

// The same screen in Russian.
class RussianMessageListScreenTest : public MessageListScreenTest {
protected:
    RussianMessageListScreenTest() { language = QStringLiteral("ru"); }
    void TearDown() override {
        cardsLife.reset();
        MessageListScreenTest::TearDown();
    }

    // The invite card of a server with these counts, once its lookup answered; gives its rectangle.
    QRect inviteCard() {
        cardsLife = std::make_unique<state::Lifetime>();
        installChatCardViews({container.get(), cardsLife->token()});
        fake->reply(QStringLiteral("invite:resolve"), Json{{"code", "WORK"},
                                                           {"url", "talemo://invite/WORK"},
                                                           {"server", {{"id", "s9"}, {"name", "Workshop"}}},
                                                           {"memberCount", 154},
                                                           {"onlineCount", 117},
                                                           {"isMember", false}});
        MessageListView& view =
            open({uiMessage(QStringLiteral("102"), QStringLiteral("talemo://invite/WORK"))});
        EXPECT_TRUE(test::spinUntil(
            [&] { return find<QWidget>(QStringLiteral("invite-card-action:WORK")) != nullptr; }));
        // The answer may measure the card's row again: its height settles on the next turns.
        QRect card;
        test::spinUntil(
            [&] {
                settle();
                card = view.elementRect(QStringLiteral("invite-card:WORK"));
                return false;
            },
            std::chrono::milliseconds(300));
        if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty())
            window->grab(QRect(view.mapTo(window.get(), card.topLeft()), card.size()).adjusted(-8, -8, 8, 8))
                .save(dir + QStringLiteral("/invite-card-") + language + QStringLiteral(".png"));
        return card;
    }

    std::unique_ptr<state::Lifetime> cardsLife;
};

// The counts of an invite card that do not share one line in Russian take two: the card grows by the
// second line instead of cutting the member count, and its Join button stays inside it.
TEST_F(RussianMessageListScreenTest, AnInviteCardsCountsTakeTwoLinesWhenTheyDoNotShareOne) {
    const QRect card = inviteCard();
    ASSERT_FALSE(card.isEmpty());
    EXPECT_GT(card.height(), chat::cards::cardHeight(false, true));
    auto* box = find<QWidget>(QStringLiteral("invite-card:WORK"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->height(), card.height());
    auto* join = find<ui::AppButton>(QStringLiteral("invite-card-action:WORK"));
    ASSERT_NE(join, nullptr);
    EXPECT_TRUE(box->rect().contains(join->geometry()));
    EXPECT_EQ(join->label(), test::translatorFor(QStringLiteral("ru")).t("invite.card.join"));
}

// In English the two counts share their line: the card keeps its height.
class EnglishInviteCardTest : public RussianMessageListScreenTest {
protected:
    EnglishInviteCardTest() { language = QStringLiteral("en"); }
};

TEST_F(EnglishInviteCardTest, AnInviteCardsCountsShareOneLine) {
    const QRect card = inviteCard();
    ASSERT_FALSE(card.isEmpty());
    EXPECT_EQ(card.height(), chat::cards::cardHeight(false, true));
}

// The user's own knock at a card's room replaces Join: waiting, it can be taken back; refused, the card
// says so and offers nothing.
TEST_F(MessageListScreenTest, ACallRoomCardFollowsTheUsersOwnKnock) {
    state::Lifetime cardsLife;
    serveStandupCards(cardsLife);
    open({uiMessage(QStringLiteral("102"), QStringLiteral("call talemo://c/Room1ab2"))});
    ASSERT_TRUE(test::spinUntil(
        [&] { return find<QWidget>(QStringLiteral("call-room-card-join:Room1ab2")) != nullptr; }));
    auto& rooms = container->read(calls::callRoomsControllerProvider.notifier());
    fake->reply(QStringLiteral("call-room:join"), Json{{"waiting", true}, {"roomId", "r9"}});
    test::runTask(rooms.joinByCode(QStringLiteral("Room1ab2"), QStringLiteral("Stand-up")));
    ASSERT_TRUE(test::spinUntil(
        [&] { return find<QWidget>(QStringLiteral("call-room-card-waiting:Room1ab2")) != nullptr; }));
    auto* withdraw = find<ui::AppButton>(QStringLiteral("call-room-card-withdraw:Room1ab2"));
    ASSERT_NE(withdraw, nullptr);
    EXPECT_TRUE(withdraw->isVisible());
    const i18n::Translator en = test::translatorFor(QStringLiteral("en"));
    EXPECT_EQ(withdraw->label(), en.t("callRoom.ask.withdraw"));
    EXPECT_GE(withdraw->width(), withdraw->leastWidth()) << "the label is not cut";
    auto* join = find<QWidget>(QStringLiteral("call-room-card-join:Room1ab2"));
    EXPECT_TRUE(join == nullptr || !join->isVisible());
    // The waiting text stands with Withdraw where Join stood; the room's line still counts the people.
    auto* card = find<QWidget>(QStringLiteral("call-room-card:Room1ab2"));
    ASSERT_NE(card, nullptr);
    const QString count = en.plural("callRoom.card.count", 2);
    EXPECT_TRUE(card->accessibleName().contains(count)) << card->accessibleName().toStdString();
    EXPECT_TRUE(card->accessibleName().contains(en.t("callRoom.ask.waiting")));
    EXPECT_GT(withdraw->geometry().left(), card->width() / 2) << "at the card's end";
    // A small progress ring stands just before the waiting text, inside the card.
    auto* ring = find<QWidget>(QStringLiteral("call-room-card-ring:Room1ab2"));
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->size(), QSize(12, 12));
    EXPECT_TRUE(card->rect().contains(ring->geometry()));
    EXPECT_GT(ring->geometry().left(), card->width() / 2) << "beside the waiting text at the card's end";

    fake->push(QStringLiteral("call-room:answered"), Json{{"roomId", "r9"}, {"admitted", false}});
    ASSERT_TRUE(test::spinUntil(
        [&] { return find<QWidget>(QStringLiteral("call-room-card-declined:Room1ab2")) != nullptr; }));
    for (const char* key : {"call-room-card-join:Room1ab2", "call-room-card-withdraw:Room1ab2",
                            "call-room-card-ring:Room1ab2"}) {
        auto* button = find<QWidget>(QString::fromLatin1(key));
        EXPECT_TRUE(button == nullptr || !button->isVisible()) << key;
    }
    EXPECT_TRUE(card->accessibleName().contains(count));
    EXPECT_TRUE(card->accessibleName().contains(en.t("callRoom.ask.declined", {{"call", "Stand-up"}})));
}

// The list goes and comes back (another channel, then this one): the cards that went hear nothing more of
// the user's request, and the new card follows it.
TEST_F(MessageListScreenTest, ACallRoomCardMadeAgainFollowsTheRequestAndTheOldOnesAreDeaf) {
    state::Lifetime cardsLife;
    serveStandupCards(cardsLife);
    fake->reply(QStringLiteral("call-room:join"), Json{{"waiting", true}, {"roomId", "r9"}}, {.times = 0});
    fake->reply(QStringLiteral("call-room:knock-cancel"), nullptr, {.times = 0});
    const std::vector<UiMessage> messages{
        uiMessage(QStringLiteral("102"), QStringLiteral("call talemo://c/Room1ab2"))};
    for (int shown = 0; shown < 2; ++shown) {
        open(messages);
        ASSERT_TRUE(test::spinUntil(
            [&] { return find<QWidget>(QStringLiteral("call-room-card-join:Room1ab2")) != nullptr; }));
        if (shown == 1) break;
        delete screen;
        screen = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    auto* join = find<ui::AppButton>(QStringLiteral("call-room-card-join:Room1ab2"));
    ASSERT_NE(join, nullptr);
    QTest::mouseClick(join, Qt::LeftButton, {}, join->rect().center());
    ASSERT_TRUE(test::spinUntil(
        [&] { return find<QWidget>(QStringLiteral("call-room-card-waiting:Room1ab2")) != nullptr; }));
    auto* withdraw = find<ui::AppButton>(QStringLiteral("call-room-card-withdraw:Room1ab2"));
    ASSERT_NE(withdraw, nullptr);
    QTest::mouseClick(withdraw, Qt::LeftButton, {}, withdraw->rect().center());
    ASSERT_TRUE(test::spinUntil(
        [&] { return find<QWidget>(QStringLiteral("call-room-card-join:Room1ab2")) != nullptr; }));
}

// Forty call room links in a chat: only the cards on screen look their rooms up, a code shown twice once,
// and again only after 20 seconds; the rooms of cards scrolled away are not asked again.
TEST_F(MessageListScreenTest, CallRoomCardsOnScreenLookUpOncePerCodeEveryTwentySeconds) {
    using namespace std::chrono_literals;
    state::Lifetime cardsLife;
    const auto world = calls::installCallRoomChatCards(container.get(), cardsLife.token());
    fake->reply(QStringLiteral("call-room:resolve"), openStandup(), {.times = 0});
    std::vector<UiMessage> messages;
    for (int i = 0; i < 40; ++i) {
        // The two newest messages carry one code.
        const QString code = QStringLiteral("Rm%1").arg(std::min(i, 38), 6, 10, QLatin1Char('0'));
        messages.push_back(uiMessage(QString::number(100 + i), QStringLiteral("call talemo://c/") + code));
    }
    open(messages);
    ASSERT_TRUE(test::spinUntil(
        [&] { return find<QWidget>(QStringLiteral("call-room-card-join:Rm000038")) != nullptr; }));
    settle();
    const auto asked = [&] {
        std::map<QString, int> codes;
        for (const Json& p : fake->payloads(QStringLiteral("call-room:resolve")))
            ++codes[QString::fromStdString(p["code"].get<std::string>())];
        return codes;
    };
    const std::map<QString, int> first = asked();
    EXPECT_GT(first.size(), 1u);
    EXPECT_LT(first.size(), 10u) << "only the cards on screen";
    for (const auto& [code, times] : first) EXPECT_EQ(times, 1) << code.toStdString();
    EXPECT_EQ(first.count(QStringLiteral("Rm000000")), 0u) << "the oldest message is far above";

    clock.advance(19s);
    settle();
    EXPECT_EQ(asked(), first) << "nothing again within 20 s";
    clock.advance(1s);
    settle();
    const std::map<QString, int> second = asked();
    EXPECT_EQ(second.size(), first.size());
    for (const auto& [code, times] : second) EXPECT_EQ(times, 2) << code.toStdString();
    EXPECT_TRUE(calls::callRoomCardStats(*world).ticking);

    // The list goes: the tick stops, and later seconds ask nothing.
    delete screen;
    screen = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(calls::callRoomCardStats(*world).bound, 0);
    EXPECT_FALSE(calls::callRoomCardStats(*world).ticking);
    clock.advance(40s);
    settle();
    EXPECT_EQ(asked(), second);
}

TEST(CallRoomDuration, WholeMinutesAtLeastOneWithHoursFromAnHour) {
    using namespace std::chrono_literals;
    const i18n::Translator en = test::translatorFor(QStringLiteral("en"));
    struct Case {
        std::chrono::milliseconds lasted;
        QString text;
    };
    const Case cases[] = {
        {30s, en.t("callRoom.duration.m", {{"m", "1"}})},
        {0s, en.t("callRoom.duration.m", {{"m", "1"}})},
        {59min + 59s, en.t("callRoom.duration.m", {{"m", "59"}})},
        {2h + 5min, en.t("callRoom.duration.hm", {{"h", "2"}, {"m", "5"}})},
        {60min, en.t("callRoom.duration.hm", {{"h", "1"}, {"m", "0"}})},
    };
    for (const Case& c : cases) EXPECT_EQ(calls::callRoomDuration(en, c.lasted), c.text) << c.lasted.count();
}

// The preview's refused join says what the server refused (not a guess from the error's words) and leaves
// the preview to try again; a member's Go opens the server on the invite's channel.
TEST_F(MessageListScreenTest, InvitePreviewRefusalsAndGoForAMember) {
    state::Lifetime cardsLife;
    installChatCardViews({container.get(), cardsLife.token()});
    const auto tapKey = [&](const QString& key) {
        QWidget* w = find<QWidget>(key);
        ASSERT_NE(w, nullptr) << key.toStdString();
        QWidget* top = w->window();
        // Once the modal's opening has settled, the widget itself is under the pointer.
        ASSERT_TRUE(test::spinUntil([&] {
            QWidget* under = top->childAt(w->mapTo(top, w->rect().center()));
            return under == w || w->isAncestorOf(under);
        }));
        w = find<QWidget>(key);
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    };
    const auto waitShown = [&](const QString& key) {
        return test::spinUntil([&] {
            auto* w = find<QWidget>(key);
            return w != nullptr && w->isVisible();
        });
    };
    const i18n::Translator en = test::translatorFor(QStringLiteral("en"));
    fake->reply(QStringLiteral("invite:resolve"),
                Json{{"code", "SHUT"},
                     {"url", "talemo://invite/SHUT"},
                     {"server", {{"id", "s9"}, {"name", "Book club"}}},
                     {"isMember", false}},
                {.times = 0, .when = {{"code", "SHUT"}}});
    fake->refuse(QStringLiteral("invite:join"), QStringLiteral("Missing permission"));
    state::spawn(showInvitePreview(window.get(), QStringLiteral("SHUT")), QStringLiteral("test"));
    ASSERT_TRUE(waitShown(QStringLiteral("invite-preview-accept")));
    tapKey(QStringLiteral("invite-preview-accept"));
    ASSERT_TRUE(test::spinUntil([&] { return !fake->payloads(QStringLiteral("invite:join")).empty(); }));
    // Not a dead invite: the refusal stands above the button, which may be pressed again.
    ASSERT_TRUE(waitShown(QStringLiteral("invite-preview-join-error")));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("invite-preview-join-error"))->text(),
              en.t("invite.error.forbidden"));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("invite-preview-accept"))->isEnabled());
    tapKey(QStringLiteral("app-modal-close"));
    ASSERT_TRUE(test::spinUntil([&] {
        auto* preview = find<QWidget>(QStringLiteral("invite-preview"));
        return preview == nullptr || !preview->isVisible();
    }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    fake->reply(QStringLiteral("invite:resolve"),
                Json{{"code", "MINE"},
                     {"url", "talemo://invite/MINE"},
                     {"server", {{"id", "s9"}, {"name", "Book club"}}},
                     {"channel", {{"id", "c-books"}, {"name", "books"}, {"type", "text"}}},
                     {"isMember", true}},
                {.times = 0, .when = {{"code", "MINE"}}});
    state::spawn(showInvitePreview(window.get(), QStringLiteral("MINE")), QStringLiteral("test"));
    ASSERT_TRUE(waitShown(QStringLiteral("invite-preview-go")));
    tapKey(QStringLiteral("invite-preview-go"));
    // The server's detail is loaded to land on the invite's channel, not merely selected.
    ASSERT_TRUE(test::spinUntil([&] { return !fake->payloads(QStringLiteral("server:get")).empty(); }));
    EXPECT_EQ(fake->payloads(QStringLiteral("server:get"))[0]["serverId"], Json("s9"));
}

// On the phone the preview is the sheet named "invite-preview"; its counts stand side by side while they fit
// and one under the other, each centred, when they do not; a join asks the shell to show the joined server.
TEST_F(MessageListScreenTest, OnThePhoneThePreviewsCountsWrapAndAJoinRevealsTheServer) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    const Json preview{{"code", "WIDE"},
                       {"url", "talemo://invite/WIDE"},
                       {"server", {{"id", "s9"}, {"name", "Book club"}}},
                       {"memberCount", 123456789},
                       {"onlineCount", 98765432},
                       {"isMember", false}};
    fake->reply(QStringLiteral("invite:resolve"), preview, {.times = 0});
    fake->reply(QStringLiteral("invite:join"), Json{{"id", "s9"}, {"name", "Book club"}, {"ownerId", "o"}});
    fake->reply(QStringLiteral("server:get"),
                Json{{"id", "s9"}, {"name", "Book club"}, {"ownerId", "o"}, {"channels", Json::array()}});
    state::spawn(showInvitePreview(window.get(), QStringLiteral("WIDE")), QStringLiteral("test"));
    ASSERT_TRUE(test::spinUntil([&] {
        auto* w = find<QWidget>(QStringLiteral("invite-preview-accept"));
        return w != nullptr && w->isVisible();
    }));
    ui::Layer* sheet = ui::envOf(window.get()).layers().top();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->name(), QStringLiteral("invite-preview"));
    EXPECT_EQ(dynamic_cast<ui::Layer*>(find<QWidget>(QStringLiteral("invite-preview"))), nullptr)
        << "the key is the preview's, not the sheet's";
    const auto entries = [&] {
        QWidget* counts = find<QWidget>(QStringLiteral("invite-counts"));
        QWidget* online = find<QWidget>(QStringLiteral("invite-counts-online"))->parentWidget();
        QWidget* members = find<QWidget>(QStringLiteral("invite-counts-members"))->parentWidget();
        return std::tuple{counts, online->geometry(), members->geometry()};
    };
    {
        const auto [counts, online, members] = entries();
        EXPECT_EQ(online.top(), members.top()) << "side by side while they fit";
        EXPECT_EQ(members.left() - online.right() - 1, 16);
        EXPECT_LE(std::abs((online.left() + members.right()) / 2 - counts->width() / 2), 1) << "centred";
    }
    window->resize(240, 700);
    ASSERT_TRUE(test::spinUntil([&] {
        const auto [counts, online, members] = entries();
        return members.top() > online.bottom();
    }));
    {
        const auto [counts, online, members] = entries();
        EXPECT_EQ(members.top() - online.bottom() - 1, 4) << "the runs 4 apart";
        EXPECT_LE(std::abs(online.center().x() - counts->width() / 2), 1);
        EXPECT_LE(std::abs(members.center().x() - counts->width() / 2), 1);
        EXPECT_LE(members.right(), counts->width() - 1);
    }

    // The join: the sheet closes and the shell is asked to bring the joined server into view.
    QWidget* accept = find<QWidget>(QStringLiteral("invite-preview-accept"));
    QTest::mouseClick(accept, Qt::LeftButton, {}, accept->rect().center());
    ASSERT_TRUE(test::spinUntil(
        [&] { return container->read(shell_slots::shellRevealRequestProvider).has_value(); }));
    const auto reveal = container->read(shell_slots::shellRevealRequestProvider);
    EXPECT_EQ(reveal->kind, shell_slots::ShellRevealKind::server);
    EXPECT_EQ(reveal->targetId, QStringLiteral("s9"));
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
}

// What the preview tells before a join: who invited, the temporary membership and the roles; a paused invite
// is the invalid view for someone outside but not for a member; a join refused because the invite closed
// turns the preview into the invalid view for good.
TEST_F(MessageListScreenTest, InvitePreviewNoticesPausesAndAClosedInvite) {
    const i18n::Translator en = test::translatorFor(QStringLiteral("en"));
    const auto waitShown = [&](const QString& key) {
        return test::spinUntil([&] {
            auto* w = find<QWidget>(key);
            return w != nullptr && w->isVisible();
        });
    };
    const auto textOf = [&](const QString& key) {
        auto* box = find<ui::TextBox>(key);
        return box ? box->text() : QString();
    };
    const auto closeIt = [&] {
        QTest::mouseClick(find<QWidget>(QStringLiteral("app-modal-close")), Qt::LeftButton);
        ASSERT_TRUE(test::spinUntil([&] {
            auto* preview = find<QWidget>(QStringLiteral("app-modal"));
            return preview == nullptr || !preview->isVisible();
        }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    Json garden{{"code", "SPROUT"},
                {"url", "talemo://invite/SPROUT"},
                {"server", {{"id", "370"}, {"name", "Garden"}}},
                {"inviter", {{"id", "u9"}, {"username", "anna"}, {"displayName", "Anna"}}},
                {"temporary", true},
                {"roles", Json::array({{{"id", "r1"}, {"name", "Gardener"}, {"color", "#57A64A"}},
                                       {{"id", "r2"}, {"name", "Sprout"}, {"color", "not a colour"}}})},
                {"memberCount", 4},
                {"onlineCount", 2},
                {"isMember", false}};
    fake->reply(QStringLiteral("invite:resolve"), garden, {.when = {{"code", "SPROUT"}}});
    fake->refuse(QStringLiteral("invite:join"), QStringLiteral("invite_paused"));
    state::spawn(showInvitePreview(window.get(), QStringLiteral("SPROUT")), QStringLiteral("test"));
    ASSERT_TRUE(waitShown(QStringLiteral("invite-preview-accept")));
    EXPECT_EQ(textOf(QStringLiteral("invite-preview-lead")),
              en.t("invite.preview.invitedBy", {{"name", "Anna"}}));
    EXPECT_EQ(textOf(QStringLiteral("invite-preview-name")), QStringLiteral("Garden"));
    EXPECT_EQ(textOf(QStringLiteral("invite-counts-online")),
              en.t("invite.preview.online", {{"count", "2"}}));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("invite-preview-temporary")));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("invite-preview-role:r2")))
        << "a role without a readable colour";
    EXPECT_FALSE(find<QWidget>(QStringLiteral("invite-preview-guest")));
    QTest::mouseClick(find<QWidget>(QStringLiteral("invite-preview-accept")), Qt::LeftButton);
    ASSERT_TRUE(waitShown(QStringLiteral("invite-preview-invalid")));
    EXPECT_EQ(textOf(QStringLiteral("invite-preview-error")), en.t("invite.error.paused"));
    EXPECT_EQ(fake->payloads(QStringLiteral("invite:join")).size(), 1u);
    closeIt();

    // Paused: someone outside sees the invalid view; a member still has Go.
    Json paused = garden;
    paused["paused"] = true;
    fake->reply(QStringLiteral("invite:resolve"), paused, {.when = {{"code", "SPROUT"}}});
    state::spawn(showInvitePreview(window.get(), QStringLiteral("SPROUT")), QStringLiteral("test"));
    ASSERT_TRUE(waitShown(QStringLiteral("invite-preview-invalid")));
    EXPECT_EQ(textOf(QStringLiteral("invite-preview-error")), en.t("invite.error.paused"));
    closeIt();
    paused["isMember"] = true;
    fake->reply(QStringLiteral("invite:resolve"), paused, {.when = {{"code", "SPROUT"}}});
    state::spawn(showInvitePreview(window.get(), QStringLiteral("SPROUT")), QStringLiteral("test"));
    ASSERT_TRUE(waitShown(QStringLiteral("invite-preview-go")));
    EXPECT_EQ(textOf(QStringLiteral("invite-preview-lead")), en.t("invite.preview.member"));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("invite-preview-temporary"))) << "no notices for a member";
    closeIt();

    // An unknown code: the invalid view's own hint.
    fake->refuse(QStringLiteral("invite:resolve"), QStringLiteral("invite_unknown"),
                 {.when = {{"code", "GONE"}}});
    state::spawn(showInvitePreview(window.get(), QStringLiteral("GONE")), QStringLiteral("test"));
    ASSERT_TRUE(waitShown(QStringLiteral("invite-preview-invalid")));
    EXPECT_EQ(textOf(QStringLiteral("invite-preview-error")), en.t("invite.preview.invalidHint"));
    closeIt();
}

// A link to a message of another conversation: a direct chat the user has opens at once; any other is
// located by the server (a channel opens on its server); one that cannot be located says so.
TEST_F(MessageListScreenTest, MessageLinksElsewhereOpenTheChatOrTheLocatedChannel) {
    friends::FriendsState f;
    contracts::DmPayload dm = contracts::DmPayload::fromJson(Json{
        {"conversationId", "9001"},
        {"user", {{"id", "u7"}, {"username", "gus"}, {"displayName", "Gus"}, {"discriminator", "0001"}}}});
    f.dms = json::List<contracts::DmPayload>({dm});
    container->read(friends::friendsControllerProvider.notifier()).setState(f);
    struct Case {
        const char* name;
        const char* link;
        std::optional<Json> located;  // none: the locate fails
        QString dm, server;
        bool unavailable;
    };
    const Case cases[] = {
        {"a direct chat at hand", "talemo://msg/9001/77", std::nullopt, "9001", "", false},
        {"a channel elsewhere", "talemo://msg/9002/5",
         Json{{"kind", "channel"}, {"serverId", "s2"}, {"channelId", "c2"}}, "", "s2", false},
        {"nowhere to be found", "talemo://msg/9003/5", std::nullopt, "", "", true},
    };
    int n = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.located) {
            fake->reply(QStringLiteral("conversation:locate"), *c.located);
        } else if (c.unavailable) {
            fake->refuse(QStringLiteral("conversation:locate"), QStringLiteral("not_found"));
        }
        container->read(ui::statusToastsProvider.notifier()).setState({});
        UiMessage m = uiMessage(QString::number(n++), QString::fromLatin1(c.link));
        m.pinned = false;
        delete screen;
        MessageListView& view = open({m});
        press(view, QStringLiteral("message-text:") + m.id);
        settle();
        const view::ViewState v = container->read(view::viewControllerProvider);
        if (!c.dm.isEmpty()) {
            EXPECT_EQ(v.dmId, c.dm);
            EXPECT_TRUE(fake->payloads(QStringLiteral("conversation:locate")).empty());
        }
        if (!c.server.isEmpty()) {
            EXPECT_TRUE(test::spinUntil(
                [&] { return container->read(view::viewControllerProvider).serverId == c.server; }));
        }
        if (c.unavailable) {
            EXPECT_TRUE(test::spinUntil([&] {
                const auto t = container->read(ui::statusToastsProvider).toast;
                return t &&
                       t->message == test::translatorFor(QStringLiteral("en")).t("message.linkUnavailable");
            }));
        }
    }
}

// Each change of the open bucket, as the gateway's events make them: the list shows the rows a full rebuild
// of the bucket gives.
// A list that goes stops listening to its conversation: the outbox rows and the reaction rules it watched
// are let go, after the chat's second opening as after the first (the chats a user opens in a day would
// otherwise each leave their listeners and values behind).
TEST_F(MessageListScreenTest, AListThatGoesLetsItsConversationsWatchedValuesGo) {
    const QString conversation = QStringLiteral("convA");
    for (int opening = 1; opening <= 2; ++opening) {
        open({uiMessage(QStringLiteral("1000"), QStringLiteral("text"), QStringLiteral("u2"))});
        ASSERT_TRUE(container->exists(outboxRowsProvider(conversation)));
        ASSERT_TRUE(container->exists(reactionGateProvider(conversation)));
        delete std::exchange(screen, nullptr);
        settle();
        EXPECT_FALSE(container->exists(outboxRowsProvider(conversation))) << opening;
        EXPECT_FALSE(container->exists(reactionGateProvider(conversation))) << opening;
    }
}

TEST_F(MessageListScreenTest, LiveBucketChangesShowAsAFullRebuildAsATable) {
    std::vector<UiMessage> messages;
    for (int i = 0; i < 60; ++i) {
        UiMessage m = uiMessage(QString::number(1000 + i), QStringLiteral("text"),
                                i % 4 ? QStringLiteral("u2") : QStringLiteral("me"));
        m.createdAt = at(i * 2);
        m.pinned = false;
        messages.push_back(m);
    }
    MessageListView& view = open(messages);
    MessageBucket& bucket = messagesOf().channelBucket();
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"a new message of the same author",
         [&] { bucket.insertStored(payload("1060", "u2", at(119)), "convA", true); }},
        {"a new message of another author",
         [&] { bucket.insertStored(payload("1061", "u5", at(121)), "convA", true); }},
        {"two new messages in one turn",
         [&] {
             bucket.insertStored(payload("1062", "u5", at(122)), "convA", true);
             bucket.insertStored(payload("1063", "u2", at(300)), "convA", true);
         }},
        {"a message edited",
         [&] { bucket.edit(payload("1030", "u2", at(60), "edited, and longer than it was")); }},
        {"a reaction",
         [&] {
             bucket.updateReaction(QStringLiteral("1063"),
                                   contracts::ReactionSummaryPayload::fromJson(
                                       Json::parse(R"({"emoji":"👍","count":1,"reactedByMe":false})")));
         }},
        {"a message deleted", [&] { bucket.remove(QStringLiteral("1020")); }},
        {"a new message after the deletion",
         [&] { bucket.insertStored(payload("1064", "me", at(301)), "convA", true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        settle();
        const MessagesState s = messagesOf().state();
        const auto expected =
            buildMessageRenderRows(listInputMessages(bucket, s.channel, {}), QStringLiteral("en"),
                                   QDateTime::fromMSecsSinceEpoch(clock.wallNowMs()), QStringLiteral("me"),
                                   view.input().showDivider, view.input().dividerAfterId);
        EXPECT_EQ(view.rowKeys().size(), expected.size());
        EXPECT_TRUE(view.rows() == expected);
        EXPECT_EQ(view.rowKeys().back(), keyOf(expected.back()));
    }
}

namespace {

// The own messages 10 to 12 of a direct chat, shown in its list.
std::vector<UiMessage> ownMessagesOf(const QString& conversationId) {
    std::vector<UiMessage> out;
    for (int i = 10; i <= 12; ++i) {
        UiMessage m =
            uiMessageFromPayload(payload(QString::number(i), QStringLiteral("me"), at(i)), conversationId);
        out.push_back(m);
    }
    return out;
}

}  // namespace

// A direct chat's ticks follow the peer's read cursor as it moves; a notes-to-self chat shows none.
TEST_F(MessageListScreenTest, ADirectChatsTicksFollowThePeersCursorAndTheNotesChatHasNone) {
    contracts::DmPayload peer;
    peer.conversationId = QStringLiteral("dm1");
    peer.user.id = QStringLiteral("u2");
    peer.peerLastReadId = QStringLiteral("11");
    contracts::DmPayload notes;
    notes.conversationId = QStringLiteral("notes1");
    notes.user.id = QStringLiteral("me");
    auto& chats = container->read(friends::directChatsProvider.notifier());
    chats.setState(friends::DirectChatsState{.dms = json::List<contracts::DmPayload>({peer, notes})});
    auto openDm = [&](const QString& id) -> MessageListView& {
        MessagesState s = messagesOf().state();
        s.dmConversationId = id;
        messagesOf().setState(s);
        messagesOf().dmBucket().replaceAll(ownMessagesOf(id));
        shell_slots::ShellSlotArgs args;
        args.section = QStringLiteral("dm");
        args.conversationId = id;
        delete screen;
        screen = makeMessageListScreen(*container, args, window.get());
        screen->setGeometry(0, 0, 900, 650);
        screen->show();
        settle();
        return *screen->findChild<MessageListView*>(QStringLiteral("message-list"));
    };
    MessageListView& view = openDm(QStringLiteral("dm1"));
    EXPECT_FALSE(view.elementRect(QStringLiteral("bubble-tick:read")).isNull());  // 10 and 11
    EXPECT_FALSE(view.elementRect(QStringLiteral("bubble-tick:sent")).isNull());  // 12
    peer.peerLastReadId = QStringLiteral("12");
    chats.setState(friends::DirectChatsState{.dms = json::List<contracts::DmPayload>({peer, notes})});
    settle();
    EXPECT_TRUE(view.elementRect(QStringLiteral("bubble-tick:sent")).isNull());

    MessageListView& own = openDm(QStringLiteral("notes1"));
    EXPECT_TRUE(own.feed().selfChat);
    EXPECT_TRUE(own.elementRect(QStringLiteral("bubble-tick:read")).isNull());
    EXPECT_TRUE(own.elementRect(QStringLiteral("bubble-tick:sent")).isNull());
}

// A direct chat names the peer's messages by the nickname given here, at once when it is set, and by the
// peer's name again once it is cleared.
TEST_F(MessageListScreenTest, ADirectChatNamesThePeersMessagesByTheNicknameGivenHere) {
    contracts::DmPayload peer;
    peer.conversationId = QStringLiteral("dm1");
    peer.user.id = QStringLiteral("u2");
    peer.user.username = QStringLiteral("ann");
    peer.user.displayName = QStringLiteral("Ann Lee");
    container->read(friends::directChatsProvider.notifier())
        .setState(friends::DirectChatsState{.dms = json::List<contracts::DmPayload>({peer})});
    MessagesState s = messagesOf().state();
    s.dmConversationId = QStringLiteral("dm1");
    messagesOf().setState(s);
    messagesOf().dmBucket().replaceAll({uiMessageFromPayload(
        payload(QStringLiteral("10"), QStringLiteral("u2"), at(1)), QStringLiteral("dm1"))});
    shell_slots::ShellSlotArgs args;
    args.section = QStringLiteral("dm");
    args.conversationId = QStringLiteral("dm1");
    screen = makeMessageListScreen(*container, args, window.get());
    screen->setGeometry(0, 0, 900, 650);
    screen->show();
    settle();
    auto* view = screen->findChild<MessageListView*>(QStringLiteral("message-list"));
    ASSERT_NE(view, nullptr);
    const auto author = [&] {
        auto* item = dynamic_cast<MessageHolderItem*>(view->scroll()->visibleItem(QStringLiteral("10")));
        return item ? item->inner().accessibleName().section(QStringLiteral(", "), 0, 0) : QString();
    };
    EXPECT_EQ(author(), QStringLiteral("Ann Lee"));
    auto& prefs = container->read(preferences::settingsControllerProvider.notifier());
    prefs.setLocalNickname(QStringLiteral("u2"), QStringLiteral("Annie"));
    settle();
    EXPECT_EQ(author(), QStringLiteral("Annie"));
    prefs.setLocalNickname(QStringLiteral("u2"), {});
    settle();
    EXPECT_EQ(author(), QStringLiteral("Ann Lee"));
}

#include "message_list_screen_test.moc"
