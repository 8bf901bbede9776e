// The voice channel's chat panel (what its body shows for each kind of channel, its marks in the
// on-screen registry, how it closes) and the resume card (when there is anything to offer).
#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>

#include "call_view_fixture.h"
#include "core/net/rest/token_source.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "features/calls/channel/voice_side_panels.h"
#include "features/calls/channel/voice_view_header.h"
#include "features/calls/sidebar/voice_channel_participants.h"
#include "features/conversations/data/read_state.h"
#include "features/servers/servers_controller.h"
#include "features/shell/frame/right_panel.h"
#include "features/view/view_controller.h"
#include "features/view/voice_chat_on_screen.h"
#include "features/voice/ui_state/voice_resume.h"
#include "no_tokens.h"
#include "open_server.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/surface_tap_group.h"
#include "shared/widgets/surfaces.h"

namespace talemo::test {
namespace {

Json channelJson(const char* id, const char* type, Json extra = Json::object()) {
    Json c{{"id", id},      {"name", std::string("Channel ") + id},
           {"type", type},  {"isPrivate", false},
           {"position", 0}, {"conversationId", std::string("conv-") + id}};
    for (auto it = extra.begin(); it != extra.end(); ++it) c[it.key()] = it.value();
    return c;
}

json::List<contracts::ChannelPayload> channelsOf(const std::vector<Json>& list) {
    std::vector<contracts::ChannelPayload> out;
    for (const Json& c : list) out.push_back(contracts::ChannelPayload::fromJson(c));
    return json::List<contracts::ChannelPayload>(out);
}

TEST(VoiceChatSeen, AVoiceChannelIsSeenOnlyOnScreenOtherChannelsAlwaysUnknownOnesNever) {
    const auto channels = channelsOf({channelJson("v1", "voice"), channelJson("t1", "text")});
    const QSet<QString> none;
    const QSet<QString> v1{QStringLiteral("v1")};
    EXPECT_FALSE(view::voiceChannelChatSeen(QStringLiteral("v1"), channels, none));
    EXPECT_TRUE(view::voiceChannelChatSeen(QStringLiteral("v1"), channels, v1));
    EXPECT_TRUE(view::voiceChannelChatSeen(QStringLiteral("t1"), channels, none));
    EXPECT_FALSE(view::voiceChannelChatSeen(QStringLiteral("x"), channels, v1));
}

TEST(VoiceChatDocked, TheWindowKeepsTheRailTheSidebarAndTheContentBesideThePanel) {
    EXPECT_TRUE(calls::voiceChatPanelDocked(1100, 300));   // 488 left
    EXPECT_FALSE(calls::voiceChatPanelDocked(1090, 300));  // 478 left
    EXPECT_FALSE(calls::voiceChatPanelDocked(2000, 0));
}

class VoiceSidePanelsTest : public CallViewTest {
protected:
    void openServer(std::vector<Json> channels, bool loaded = true) {
        servers::ServersState s;
        s.servers = json::List<contracts::ServerPayload>(
            std::vector<contracts::ServerPayload>{contracts::ServerPayload::fromJson(
                Json{{"id", "srv"}, {"name", "Demo server"}, {"ownerId", "o"}})});
        if (loaded) {
            Json detail{{"id", "srv"}, {"name", "Demo server"}, {"ownerId", "o"}, {"channels", channels}};
            s.openServer = test::openServerParts(graph, contracts::ServerDetailPayload::fromJson(detail));
        }
        graph.read(servers::serversControllerProvider.notifier()).setState(std::move(s));
        settle();
    }
    void openChannel(const QString& id) {
        auto& v = graph.read(view::viewControllerProvider.notifier());
        view::ViewState s = v.state();
        s.view = view::AppView::server;
        s.serverId = QStringLiteral("srv");
        s.channelId = id;
        v.setState(std::move(s));
        settle();
    }
    calls::VoiceChannelChatPanel* showPanel() {
        auto* p = new calls::VoiceChannelChatPanel(window.get());
        p->setGeometry(0, 0, 320, 700);
        p->show();
        settle();
        return p;
    }
    QSet<QString> onScreen() { return graph.read(view::voiceChatOnScreenProvider); }
    QString text(const QString& key) const {
        auto* t = window->findChild<ui::TextBox*>(key);
        return t ? t->text() : QStringLiteral("<none>");
    }
};

// The body follows the channel: a spinner while the server's detail comes, then its chat; a missing
// channel, a seat and a read-only channel say so; a call room's chat is named and noted as the room's.
TEST_F(VoiceSidePanelsTest, TheChatPanelsBodyFollowsTheKindOfChannel) {
    openServer({}, false);
    openChannel(QStringLiteral("v1"));
    auto* panel = showPanel();
    EXPECT_TRUE(shown(QStringLiteral("voice-chat-loading")));

    openServer({channelJson("v1", "voice")});
    EXPECT_FALSE(shown(QStringLiteral("voice-chat-loading")));
    EXPECT_TRUE(shown(QStringLiteral("voice-chat-feed:v1")));
    EXPECT_TRUE(shown(QStringLiteral("voice-chat-composer:v1")));
    EXPECT_EQ(text(QStringLiteral("voice-chat-title")), translator.t("voice.chat.title"));
    EXPECT_EQ(text(QStringLiteral("voice-chat-channel")), QStringLiteral("Channel v1"));

    struct Case {
        Json extra;
        bool present;  // the channel is in the loaded server
        const char* shownKey;
        const char* goneKey;
    };
    const Case cases[] = {
        {Json::object(), false, "voice-chat-unavailable", "voice-chat-feed:v1"},
        {Json{{"seatOnly", true}}, true, "voice-chat-seat-only", "voice-chat-composer:v1"},
        {Json{{"canSendMessages", false}}, true, "voice-chat-read-only", "voice-chat-composer:v1"},
        {Json{{"callRoomId", "cr-1"}}, true, "call-room-chat-note", "voice-chat-read-only"},
    };
    for (const Case& c : cases) {
        openServer(c.present ? std::vector<Json>{channelJson("v1", "voice", c.extra)} : std::vector<Json>{});
        EXPECT_TRUE(shown(QString::fromLatin1(c.shownKey))) << c.shownKey;
        EXPECT_FALSE(shown(QString::fromLatin1(c.goneKey))) << c.shownKey;
    }
    EXPECT_EQ(text(QStringLiteral("voice-chat-title")), translator.t("callRoom.chat.title"));
    delete panel;
}

// The chat areas' pieces: the header stands inside the selection bar's place, the typing line falls back
// to the channel's name, the pinned bar sits above the feed.
TEST_F(VoiceSidePanelsTest, TheChatPlacesTheSelectionBarTheTypingLineAndThePinnedBar) {
    calls::voiceChatPieces.selectionHeader.set(
        [](const QString& conversation, QWidget* header, QWidget* parent) -> QWidget* {
            auto* box = new QWidget(parent);
            box->setObjectName(QStringLiteral("selection:") + conversation);
            header->setParent(box);
            return box;
        });
    calls::voiceChatPieces.pinnedBar.set([](const QString& conversation, QWidget* parent) -> QWidget* {
        auto* bar = new QWidget(parent);
        bar->setObjectName(QStringLiteral("pinned:") + conversation);
        bar->setFixedHeight(10);
        return bar;
    });
    calls::voiceChatPieces.typingSubtitle.set(
        [](const QString& conversation, std::function<QWidget*()> fallback, QWidget* parent) -> QWidget* {
            // The real line is a screen: it finds the account through its window when it is made.
            ui::Env* env = ui::findEnv(parent);
            EXPECT_TRUE(env && env->container()) << "the typing line is made outside the window";
            auto* line = new QWidget(parent);
            line->setObjectName(QStringLiteral("typing:") + conversation);
            auto* rest = fallback();
            rest->setParent(line);
            return line;
        });
    openServer({channelJson("v1", "voice")});
    openChannel(QStringLiteral("v1"));
    auto* panel = showPanel();
    auto* selection = window->findChild<QWidget*>(QStringLiteral("selection:conv-v1"));
    ASSERT_TRUE(selection);
    EXPECT_TRUE(selection->findChild<QWidget*>(QStringLiteral("voice-chat-header")));
    auto* typing = window->findChild<QWidget*>(QStringLiteral("typing:conv-v1"));
    ASSERT_TRUE(typing);
    auto* rest = typing->findChild<ui::TextBox*>(QStringLiteral("voice-chat-channel"));
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->text(), QStringLiteral("Channel v1"));
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("pinned:conv-v1")));
    delete panel;
    calls::voiceChatPieces.selectionHeader.reset();
    calls::voiceChatPieces.pinnedBar.reset();
    calls::voiceChatPieces.typingSubtitle.reset();
}

// Marks change after the current step; a panel that moves to another channel registers the new one before
// the old one leaves, and two marks for one channel keep it until the last goes.
TEST_F(VoiceSidePanelsTest, ThePanelsMarkKeepsItsChannelOnScreenWhileShown) {
    openServer({channelJson("v1", "voice"), channelJson("v2", "voice")});
    openChannel(QStringLiteral("v1"));
    std::vector<QSet<QString>> seen;
    auto sub =
        graph.listen(view::voiceChatOnScreenProvider,
                     [&seen](const QSet<QString>*, const QSet<QString>& next) { seen.push_back(next); });
    auto* panel = showPanel();
    EXPECT_EQ(onScreen(), QSet<QString>{QStringLiteral("v1")});

    openChannel(QStringLiteral("v2"));
    EXPECT_EQ(onScreen(), QSet<QString>{QStringLiteral("v2")});
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[seen.size() - 2], (QSet<QString>{QStringLiteral("v1"), QStringLiteral("v2")}))
        << "the new channel enters before the old one leaves";

    // A second panel for the same channel (moved between the overlay and the column): the channel stays
    // until both have gone.
    auto* second = showPanel();
    delete panel;
    settle();
    EXPECT_EQ(onScreen(), QSet<QString>{QStringLiteral("v2")});
    delete second;
    settle();
    EXPECT_TRUE(onScreen().isEmpty());
}

voice::VoiceResumeRecord resumeRecord(std::optional<QString> user) {
    return {QStringLiteral("srv"), QStringLiteral("v1"), QStringLiteral("Lounge"), 0, std::move(user)};
}

// Offered only to its own user (or anyone, without a user), while the server is listed and nobody is in
// voice.
TEST_F(VoiceSidePanelsTest, TheResumeCardOffersOnlyWhatTheUserCanGoBackTo) {
    openServer({channelJson("v1", "voice")});
    auto* card = new calls::VoiceResumeCard(window.get());
    card->setGeometry(0, 0, 300, 140);
    card->show();
    auto& resume = graph.read(voice::voiceResumeProvider.notifier());
    struct Case {
        std::optional<QString> user;
        bool serverListed;
        bool inVoice;
        bool offered;
    };
    const Case cases[] = {
        {QStringLiteral("me"), true, false, true},     {std::nullopt, true, false, true},
        {QStringLiteral("other"), true, false, false}, {QStringLiteral("me"), false, false, false},
        {QStringLiteral("me"), true, true, false},
    };
    for (const Case& c : cases) {
        if (c.serverListed) {
            openServer({channelJson("v1", "voice")});
        } else {
            graph.read(servers::serversControllerProvider.notifier()).setState(servers::ServersState{});
        }
        voice().setState(c.inVoice ? stateIn(QStringLiteral("v9"), {person("me")}, true)
                                   : voice::VoiceUiState{});
        resume.setState(resumeRecord(c.user));
        settle();
        EXPECT_EQ(card->objectName() == QLatin1String("voice-resume-card"), c.offered)
            << (c.user ? c.user->toStdString() : "-") << " " << c.serverListed << c.inVoice;
        if (c.offered) {
            EXPECT_TRUE(shown(QStringLiteral("voice-resume-reconnect")));
        } else {
            EXPECT_EQ(card->height(), 0);
        }
    }
    delete card;
}

// The voice header's chat button marks the channel's chat: the mention count (drawn even while muted), else
// a dot for unread messages, nothing while the chat is open; a seat-only channel's button does nothing.
TEST_F(VoiceSidePanelsTest, TheHeadersChatButtonMarksMentionsAndUnreadAndSeatsHaveNoChat) {
    // A graph with a REST client: the read state and the mutes are made on it.
    state::ProviderContainer withRest{std::vector<state::Override>{
        i18n::translatorProvider.overrideWithValue(translator),
        net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(gateway)),
        net::restClientProvider.overrideWithValue(std::make_shared<NoTokens>()),
        accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedInAsMe>(); }),
        voice::voiceEngineProvider.overrideWith([] { return std::make_shared<DetachedVoiceEngine>(); }),
        // The voice chat panel widened to 420.
        shell::rightPanelWidthsProvider.overrideWithValue(
            shell::RightPanelWidths{{shell::RightPanelKind::voiceChat, 420.0}})}};
    ui::envOf(window.get()).setContainer(&withRest);
    state::ProviderContainer& graph = withRest;
    {
        servers::ServersState s;
        Json detail{
            {"id", "srv"},
            {"name", "Demo server"},
            {"ownerId", "o"},
            {"channels", {channelJson("v1", "voice"), channelJson("v2", "voice", Json{{"seatOnly", true}})}}};
        s.openServer = test::openServerParts(graph, contracts::ServerDetailPayload::fromJson(detail));
        graph.read(servers::serversControllerProvider.notifier()).setState(std::move(s));
        settle();
    }
    auto& v = graph.read(view::viewControllerProvider.notifier());
    const auto showChannel = [&](const QString& id) {
        view::ViewState on = v.state();
        on.view = view::AppView::server;
        on.serverId = QStringLiteral("srv");
        on.channelId = id;
        v.setState(on);
        settle();
    };
    auto* header =
        new calls::VoiceViewHeader(QStringLiteral("v1"), QStringLiteral("Channel v1"), window.get());
    header->setGeometry(0, 0, 900, 48);
    header->show();
    settle();
    // Away from the voice channel's view the right panel has no voice slot: nothing to open.
    ASSERT_TRUE(shown<ui::ChromeButton>(QStringLiteral("voice-header-chat")));
    EXPECT_FALSE(shown<ui::ChromeButton>(QStringLiteral("voice-header-chat"))->enabledForTap());
    showChannel(QStringLiteral("v1"));
    // Too narrow to dock the voice chat the channel remembers: the chat is not shown, so it is marked.
    window->resize(1000, 700);
    const auto setRead = [&](int unread, int mentions) {
        setUnread(graph, QStringLiteral("conv-v1"), unread, mentions);
        settle();
    };
    auto* chat = shown<ui::ChromeButton>(QStringLiteral("voice-header-chat"));
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->enabledForTap());
    ASSERT_TRUE(chat->findChild<ui::AppIcon*>());
    EXPECT_EQ(chat->findChild<ui::AppIcon*>()->icon(), ui::AppIconName::chatCircleText);
    EXPECT_FALSE(shown(QStringLiteral("voice-header-chat-badge")));
    setRead(3, 0);
    QWidget* dot = shown(QStringLiteral("voice-header-chat-badge"));
    ASSERT_TRUE(dot);
    EXPECT_EQ(dynamic_cast<ui::CountBadge*>(dot), nullptr) << "a dot, not a count";
    // Five inside the button's top right corner.
    EXPECT_EQ(dot->geometry().right(), chat->geometry().right() - 5);
    EXPECT_EQ(dot->geometry().top(), chat->geometry().top() + 5);
    setRead(3, 2);
    auto* badge = dynamic_cast<ui::CountBadge*>(shown(QStringLiteral("voice-header-chat-badge")));
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->count(), 2);
    EXPECT_EQ(badge->geometry().right(), chat->geometry().right() + 4);  // standing out of the corner
    // While the chat panel is shown there is no mark.
    window->resize(1400, 700);
    view::ViewState open = v.state();
    open.voiceRightSlot = view::VoiceRightSlot::chat;
    v.setState(open);
    settle();
    EXPECT_FALSE(shown(QStringLiteral("voice-header-chat-badge")));
    // A window too narrow to dock the remembered panel shows no chat: the mark is back.
    window->resize(1000, 700);
    settle();
    EXPECT_TRUE(shown(QStringLiteral("voice-header-chat-badge")));
    // 1150 leaves room for a 300 panel but not for this 420 one: the chat opens over the content.
    window->resize(1150, 700);
    settle();
    EXPECT_FALSE(v.state().rightOverlayOpen);
    QTest::mouseClick(chat, Qt::LeftButton, {}, chat->rect().center());
    settle();
    EXPECT_TRUE(v.state().rightOverlayOpen);
    delete header;
    showChannel(QStringLiteral("v2"));
    auto* seat = new calls::VoiceViewHeader(QStringLiteral("v2"), QStringLiteral("Channel v2"), window.get());
    seat->setGeometry(0, 0, 900, 48);
    seat->show();
    settle();
    auto* seatChat = shown<ui::ChromeButton>(QStringLiteral("voice-header-chat"));
    ASSERT_TRUE(seatChat);
    EXPECT_FALSE(seatChat->enabledForTap());
    delete seat;
    ui::envOf(window.get()).setContainer(&this->graph);
}

// The header's buttons steer the right panel: pressing them is no tap outside an overlaid panel, and a press
// on the chat button hands the focus keeper the widget that had the focus.
TEST_F(VoiceSidePanelsTest, TheHeadersButtonsBelongToTheRightPanel) {
    auto* field = new QLineEdit(window.get());
    field->setGeometry(0, 60, 200, 30);
    field->show();
    auto* header =
        new calls::VoiceViewHeader(QStringLiteral("v1"), QStringLiteral("Channel v1"), window.get());
    header->setGeometry(0, 0, 900, 48);
    header->show();
    settle();
    auto* chat = shown<ui::ChromeButton>(QStringLiteral("voice-header-chat"));
    auto* more = shown<ui::ChromeButton>(QStringLiteral("voice-header-more"));
    ASSERT_TRUE(chat && more);
    EXPECT_EQ(ui::surface_tap_group::groupOf(chat), QByteArrayLiteral("rightPanel"));
    EXPECT_EQ(ui::surface_tap_group::groupOf(more), QByteArrayLiteral("rightPanel"));
    EXPECT_TRUE(ui::surface_tap_group::groupOf(field).isEmpty());
    window->activateWindow();
    field->setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), field);
    const QPointF at(chat->width() / 2.0, chat->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, chat->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(chat, &press);
    field->clearFocus();
    EXPECT_EQ(graph.read(shell::rightPanelFocusReturnProvider)->takeTarget(), field);
    delete header;
    delete field;
}

// The phone's strip: the channel and server on its second line, the round-arrow square at 340 or less,
// and the dismiss that forgets the offer.
TEST_F(VoiceSidePanelsTest, ThePhonesLostRowOffersTheChannelAndNarrowsItsButton) {
    openServer({channelJson("v1", "voice")});
    auto* row = new calls::VoiceLostRow(window.get());
    row->setGeometry(0, 0, 320, 56);
    row->show();
    graph.read(voice::voiceResumeProvider.notifier()).setState(resumeRecord(QStringLiteral("me")));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("voice-lost-row")));
    EXPECT_EQ(text(QStringLiteral("voice-lost-line")), QStringLiteral("Lounge · Demo server"));
    auto* reconnect = shown(QStringLiteral("voice-lost-reconnect"));
    ASSERT_TRUE(reconnect);
    EXPECT_TRUE(row->narrow());
    EXPECT_EQ(reconnect->width(), 36);
    EXPECT_EQ(reconnect->accessibleName(), translator.t("voice.resume.action"));
    row->resize(400, 56);
    settle();
    EXPECT_FALSE(row->narrow());
    EXPECT_GT(reconnect->width(), 36);

    shown<ui::ChromeButton>(QStringLiteral("voice-lost-close"))->activate();
    settle();
    EXPECT_FALSE(graph.read(voice::voiceResumeProvider).has_value());
    EXPECT_FALSE(shown(QStringLiteral("voice-lost-row")));
    EXPECT_EQ(row->height(), 0);
    delete row;
}

// Review pictures of the side pieces (saved when TALEMO_REVIEW_DIR is set; run under Xvfb by the
// call_screens.review entry).
class VoiceSidePanelsReview : public VoiceSidePanelsTest {
protected:
    void save(QWidget* w, const QString& name) {
        ASSERT_TRUE(w);
        const QImage shot = w->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
        if (!dir.isEmpty()) shot.save(dir + QStringLiteral("/call-side-") + name + QStringLiteral(".png"));
    }
};

TEST_F(VoiceSidePanelsReview, ChatPanelResumeCardAndLostRow) {
    openServer({channelJson("v1", "voice", Json{{"callRoomId", "cr-1"}})});
    openChannel(QStringLiteral("v1"));
    auto* panel = showPanel();
    save(panel, QStringLiteral("chat-call-room"));
    delete panel;
    graph.read(voice::voiceResumeProvider.notifier()).setState(resumeRecord(QStringLiteral("me")));
    auto* card = new calls::VoiceResumeCard(window.get());
    card->setGeometry(0, 0, 300, 150);
    card->show();
    settle();
    save(card, QStringLiteral("resume-card"));
    for (int width : {320, 400}) {
        auto* row = new calls::VoiceLostRow(window.get());
        row->setGeometry(0, 200, width, 56);
        row->show();
        settle();
        save(row, QStringLiteral("lost-row-%1").arg(width));
        delete row;
    }
    delete card;
}

// A lookup of a voice channel's unknown members whose answer comes after the account's container went (an
// account switch, the window closed) ends there: the container it asked in is not read again.
TEST(VoiceMemberLookup, AnAnswerAfterItsContainerWentIsLeftAlone) {
    ManualClock clock;
    auto gateway = std::make_shared<FakeGateway>(clock);
    gateway->reply(QStringLiteral("server:member-lookup"), Json{{"members", Json::array()}},
                   {.delay = std::chrono::milliseconds(100)});
    auto graph = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(gateway)),
        state::clockProvider.overrideWithValue(&clock),
        net::restClientProvider.overrideWithValue(std::make_shared<NoTokens>()),
        accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedInAsMe>(); })});
    contracts::ServerDetailPayload detail;
    detail.id = QStringLiteral("srv");
    detail.name = QStringLiteral("Workshop");
    auto& servers = graph->read(servers::serversControllerProvider.notifier());
    servers::ServersState s = graph->read(servers::serversControllerProvider);
    s.openServer = openServerParts(*graph, detail);
    servers.setState(s);
    graph->read(calls::voiceMemberLookupProvider)
        ->request(*graph, QStringLiteral("srv"), {QStringLiteral("u9")});
    state::drainMicrotasks();
    ASSERT_EQ(gateway->payloads(QStringLiteral("server:member-lookup")).size(), 1u);
    graph.reset();
    clock.advance(std::chrono::milliseconds(200));
    QCoreApplication::processEvents();
    state::drainMicrotasks();
    EXPECT_EQ(gateway->pending(), 0u);
}

}  // namespace
}  // namespace talemo::test
