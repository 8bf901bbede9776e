// Review pictures of the channel header with its pinned bar, the pinned panel and the direct-chat header
// (written under Xvfb when TALEMO_REVIEW_DIR is set; nothing compares them).
#include "chat_areas_fixture.h"
#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "features/calls/rooms/screens/call_room_chat_card.h"
#include "features/chat/areas/channel_header.h"
#include "features/chat/areas/contact_card.h"
#include "features/chat/areas/dm_header.h"
#include "features/chat/areas/pinned_bar.h"
#include "features/chat/areas/pinned_panel.h"
#include "features/chat/list/cards/chat_cards.h"
#include "features/chat/list/message_list_screens.h"
#include "features/conversations/data/typing.h"
#include "review_support.h"
#include "run_task.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;
using namespace talemo::chat;
using test::uiMessage;

namespace {

class ChatAreasReview : public test::ChatAreasTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        ChatAreasTest::SetUp();
        test::addReviewGround(window.get());
        window->resize(1000, 560);
    }
    void save(const QString& name, QRect area = {}) {
        for (int i = 0; i < 4; ++i) {
            settle();
            QTest::qWait(50);
        }
        ASSERT_TRUE(
            test::writeReviewPicture((area.isNull() ? window->grab() : window->grab(area)), dir, name));
    }
    QString dir;
};

TEST_F(ChatAreasReview, HeadersAndPins) {
    contracts::ChannelPayload channel = detail().channels[0];
    channel.topic = QStringLiteral("Everything about the demo world");
    auto* header = new ChannelHeader(channel, window.get());
    header->setGeometry(0, 0, 1000, 48);
    header->show();
    auto* bar = new PinnedBar(QStringLiteral("convA"), false, window.get());
    bar->setGeometry(0, 48, 1000, 41);
    auto own = uiMessage("12", "Release notes for **0.9**: the pinned panel, the headers and *more*", "me");
    contracts::AttachmentPayload file;
    file.url = QStringLiteral("/f");
    auto files = uiMessage("11", "  ");
    files.attachments = json::List<contracts::AttachmentPayload>({file, file});
    const std::vector<conversations::UiMessage> pins{
        uiMessage("30", "Welcome to **general**! Read the rules before posting; ann keeps them up to date."),
        own, files};
    openChannel();
    setPins(pins);
    save(QStringLiteral("chat_areas_channel_header"), QRect(0, 0, 1000, 100));
    // A pinned control card first: the card's form.
    auto card = uiMessage("40", "");
    card.kind = 3;
    card.editRare().card =
        std::make_shared<const contracts::ControlCardPayload>(contracts::ControlCardPayload::fromJson(
            Json{{"id", "card7"}, {"controlId", "c1"}, {"name", "Server status"}, {"state", "ok"}}));
    std::vector<conversations::UiMessage> withCard{card};
    withCard.insert(withCard.end(), pins.begin(), pins.end());
    setPins(withCard);
    save(QStringLiteral("chat_areas_pinned_card"), QRect(0, 0, 1000, 100));
    setPins(pins);

    conversations::TypingState typing;
    const QDateTime until = QDateTime::fromMSecsSinceEpoch(clock.wallNowMs(), QTimeZone::utc()).addSecs(5);
    typing.byConversation[QStringLiteral("convA")].push_back(
        {QStringLiteral("u2"), {until, contracts::TypingKind::text}});
    container->read(conversations::typingControllerProvider.notifier()).setState(typing);
    save(QStringLiteral("chat_areas_channel_header_typing"), QRect(0, 0, 1000, 100));

    conversations::MessagesState s = messagesOf().state();
    s.channelConversationId = QStringLiteral("convA");
    messagesOf().setState(s);
    auto* anchor = new QWidget(window.get());
    anchor->setGeometry(940, 8, 30, 32);
    anchor->show();
    PinnedPanel::toggle(*container, anchor);
    setPins(pins);
    save(QStringLiteral("chat_areas_pinned_panel"));
}

TEST_F(ChatAreasReview, DirectChatHeaders) {
    contracts::UserPayload bob;
    bob.id = QStringLiteral("p1");
    bob.username = QStringLiteral("bob");
    bob.displayName = QStringLiteral("Bob");
    bob.status = QStringLiteral("online");
    auto* header = new DmHeader(QStringLiteral("dm1"), bob, window.get());
    header->setGeometry(0, 0, 1000, 48);
    header->show();
    contracts::UserPayload away = bob;
    away.id = QStringLiteral("p2");
    away.username = QStringLiteral("carol");
    away.status = std::nullopt;
    away.lastSeenAt = QDateTime::fromMSecsSinceEpoch(clock.wallNowMs(), QTimeZone::utc())
                          .addSecs(-600)
                          .toString(Qt::ISODateWithMs);
    auto* second = new DmHeader(QStringLiteral("dm2"), away, window.get());
    second->setGeometry(0, 60, 1000, 48);
    second->show();
    contracts::UserPayload me = bob;
    me.id = QStringLiteral("me");
    auto* third = new DmHeader(QStringLiteral("dm3"), me, window.get());
    third->setGeometry(0, 120, 1000, 48);
    third->show();
    save(QStringLiteral("chat_areas_dm_headers"), QRect(0, 0, 1000, 170));
}

}  // namespace

namespace {

class ChatCardsReview : public ChatAreasReview {};

}  // namespace

// The cards under messages with an invite, call-room and profile links, dark and light.
TEST_F(ChatCardsReview, InviteCallRoomAndContactCards) {
    state::Lifetime life;
    chat::installChatCardViews({container.get(), life.token()});
    calls::installCallRoomChatCards(container.get(), life.token());
    installContactCardViews(container.get(), life.token());
    const auto preview = [](const char* code, const char* name, bool member) {
        return Json{{"code", code},
                    {"url", std::string("talemo://invite/") + code},
                    {"server", {{"id", std::string("srv-") + code}, {"name", name}}},
                    {"memberCount", 154},
                    {"onlineCount", 117},
                    {"isMember", member}};
    };
    fake->reply(QStringLiteral("invite:resolve"), preview("BOOK", "Book club", false));
    fake->refuse(QStringLiteral("invite:resolve"), QStringLiteral("invite_unknown"));
    fake->reply(QStringLiteral("call-room:resolve"), Json{{"code", "StandUp7"},
                                                          {"name", "Morning stand-up"},
                                                          {"creatorName", "Boris"},
                                                          {"open", true},
                                                          {"count", 2},
                                                          {"createdAt", "2026-03-02T11:40:00.000Z"}});
    fake->reply(QStringLiteral("call-room:resolve"), Json{{"code", "RetroRm2"},
                                                          {"name", "Sprint retro"},
                                                          {"creatorName", "Vera"},
                                                          {"open", false},
                                                          {"createdAt", "2026-03-01T15:00:00.000Z"},
                                                          {"closedAt", "2026-03-01T15:42:10.000Z"}});
    fake->reply(
        QStringLiteral("user:get"),
        Json{{"id", "777"}, {"username", "boris"}, {"displayName", "Boris"}, {"discriminator", "2222"}});
    auto invites = uiMessage("40", "Join us: talemo://invite/BOOK (old one: talemo://invite/GONE)", "u2");
    invites.pinned = false;
    auto rooms = uiMessage("41", "Stand-up talemo://c/StandUp7, last retro talemo://c/RetroRm2", "u2");
    rooms.pinned = false;
    auto contact = uiMessage("42", "Say hi to talemo://u/777", "u2");
    contact.pinned = false;
    conversations::MessagesState s = messagesOf().state();
    s.channelConversationId = QStringLiteral("convA");
    messagesOf().setState(s);
    messagesOf().channelBucket().replaceAll({invites, rooms, contact});
    window->resize(900, 900);
    for (auto* ground : window->findChildren<test::ReviewGround*>()) ground->setGeometry(window->rect());
    shell_slots::ShellSlotArgs args;
    args.section = QStringLiteral("channel");
    args.serverId = QStringLiteral("s1");
    args.channelId = QStringLiteral("chA");
    args.conversationId = QStringLiteral("convA");
    QWidget* screen = chat::makeMessageListScreen(*container, args, window.get());
    screen->setGeometry(0, 0, 900, 900);
    screen->show();
    ASSERT_TRUE(test::spinUntil(
        [&] { return find<QWidget>(QStringLiteral("contact-card-message:777")) != nullptr; }));
    save(QStringLiteral("chat_cards_dark"));
    ui::envOf(window.get()).setTokens(ui::Tokens::light_());
    window->update();
    save(QStringLiteral("chat_cards_light"));
    ui::envOf(window.get()).setTokens(ui::Tokens::dark());
    // The invite preview on the phone: a bottom sheet.
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    fake->reply(QStringLiteral("invite:resolve"), preview("BOOK", "Book club", false));
    state::spawn(chat::showInvitePreview(screen, QStringLiteral("BOOK")), QStringLiteral("review"));
    ASSERT_TRUE(
        test::spinUntil([&] { return find<QWidget>(QStringLiteral("invite-preview-name")) != nullptr; }));
    save(QStringLiteral("invite_preview_phone_sheet"));
    // A narrow phone: the counts go one under the other.
    QWidget* cancel = find<QWidget>(QStringLiteral("invite-preview-cancel"));
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    ASSERT_TRUE(test::spinUntil([&] {
        auto* name = find<QWidget>(QStringLiteral("invite-preview-name"));
        return name == nullptr || !name->isVisible();
    }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->resize(280, 700);
    screen->setGeometry(0, 0, 280, 700);
    for (auto* ground : window->findChildren<test::ReviewGround*>()) ground->setGeometry(window->rect());
    Json crowded = preview("BOOK", "Book club", false);
    crowded["memberCount"] = 1234567;
    crowded["onlineCount"] = 987654;
    fake->reply(QStringLiteral("invite:resolve"), crowded);
    state::spawn(chat::showInvitePreview(screen, QStringLiteral("BOOK")), QStringLiteral("review"));
    ASSERT_TRUE(
        test::spinUntil([&] { return find<QWidget>(QStringLiteral("invite-preview-name")) != nullptr; }));
    save(QStringLiteral("invite_preview_phone_narrow"));
    window->resize(900, 900);
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
    delete screen;
    life.end();
}
