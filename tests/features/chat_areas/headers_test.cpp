// The headers: the channel header's typing line and fallback, the direct-chat header's forms and the
// person's status line in both languages, and the direct chat's composer gate.
#include <QLayout>
#include <QTest>

#include "chat_areas_fixture.h"
#include "core/platform/window_state.h"
#include "features/chat/areas/channel_header.h"
#include "features/chat/areas/chat_areas.h"
#include "features/chat/areas/dm_header.h"
#include "features/chat/list/message_list_screens.h"
#include "features/chat/voice_notes/record_mode.h"
#include "features/conversations/data/typing.h"
#include "features/friends/friends_controller.h"
#include "features/friends/screens/friends_tab.h"
#include "features/preferences/privacy/privacy_controller.h"
#include "features/shell/phone/mobile_voice_bar.h"
#include "features/voice/mic/voice_gains.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "open_server.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::chat;

namespace {

contracts::UserPayload person(const QString& id, std::optional<QString> status = std::nullopt) {
    contracts::UserPayload u;
    u.id = id;
    u.username = QStringLiteral("bob");
    u.displayName = QStringLiteral("Bob");
    u.status = std::move(status);
    return u;
}

class HeadersTest : public test::ChatAreasTest {
protected:
    void typing(const QString& conversation, std::vector<QString> users, contracts::TypingKind kind) {
        conversations::TypingState s;
        const QDateTime until =
            QDateTime::fromMSecsSinceEpoch(clock.wallNowMs(), QTimeZone::utc()).addSecs(5);
        for (const auto& user : users) s.byConversation[conversation].push_back({user, {until, kind}});
        container->read(conversations::typingControllerProvider.notifier()).setState(s);
        settle();
    }
    QString statusText() {
        auto* text = find<ui::TextBox>(QStringLiteral("dm-header-status-text"));
        return text ? text->text() : QString();
    }
    void blockPeer(const QString& id) {
        auto& privacy = container->read(preferences::privacyControllerProvider.notifier());
        auto next =
            preferences::withBlocks(privacy.state(), json::List<contracts::UserPayload>({person(id)}));
        next.version = privacy.state().version + 1000;
        privacy.setState(std::move(next));
        settle();
    }
};

TEST_F(HeadersTest, TheChannelSubtitleNamesWhoIsTypingAndFallsBackToTheTopicOrServer) {
    contracts::ChannelPayload channel = detail().channels[0];
    channel.topic = QStringLiteral("   ");
    auto* header = new ChannelHeader(channel, window.get());
    header->setGeometry(0, 0, 800, 48);
    header->show();
    settle();
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("channel-header-name"))->text(), QStringLiteral("# general"));
    // A topic of blanks shows the server's name.
    ASSERT_TRUE(find<ui::TextBox>(QStringLiteral("channel-header-server")));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("channel-header-server"))->text(),
              QStringLiteral("Demo Server"));

    typing(QStringLiteral("convA"), {QStringLiteral("u2"), QStringLiteral("nobody")},
           contracts::TypingKind::text);
    const auto* subtitle = dynamic_cast<TypingSubtitle*>(find<QWidget>(QStringLiteral("header-subtitle")));
    ASSERT_TRUE(subtitle);
    EXPECT_TRUE(subtitle->shownKey().startsWith(QStringLiteral("subtitle-typing:")))
        << subtitle->shownKey().toStdString();
    EXPECT_TRUE(subtitle->shownKey().contains(QStringLiteral("ann"))) << subtitle->shownKey().toStdString();
    EXPECT_TRUE(subtitle->shownKey().contains(QStringLiteral("…"))) << subtitle->shownKey().toStdString();

    // The names shrink before the verb; too narrow for the verb, one cut line of the whole sentence.
    auto* words = dynamic_cast<TypingWordsLine*>(find<QWidget>(QStringLiteral("channel-typing")));
    ASSERT_TRUE(words);
    EXPECT_TRUE(words->split());
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("channel-typing-doing"))->text(),
              QStringLiteral(" are typing…"));
    words->resize(30, words->height());
    EXPECT_FALSE(words->split());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("channel-typing-text"))->isVisible());

    // Another conversation's typists do not show; the line returns to the fallback.
    typing(QStringLiteral("convB"), {QStringLiteral("u2")}, contracts::TypingKind::text);
    EXPECT_EQ(subtitle->shownKey(), QStringLiteral("subtitle-rest"));
}

struct StatusCase {
    const char* language;
    const char* status;
    bool typingNow;
    bool blocked;
    const char* expected;
};

class PeerStatusTest : public HeadersTest, public ::testing::WithParamInterface<StatusCase> {
protected:
    void SetUp() override {
        language = QString::fromLatin1(GetParam().language);
        HeadersTest::SetUp();
    }
};

TEST_P(PeerStatusTest, TheHeaderLineFollowsTheFacts) {
    const StatusCase c = GetParam();
    if (c.blocked) blockPeer(QStringLiteral("p1"));
    if (c.typingNow) typing(QStringLiteral("dm1"), {QStringLiteral("p1")}, contracts::TypingKind::text);
    auto* header = new DmHeader(QStringLiteral("dm1"),
                                person(QStringLiteral("p1"), QString::fromLatin1(c.status)), window.get());
    header->setGeometry(0, 0, 900, 48);
    header->show();
    settle();
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("dm-top-bar-title"))->text(), QStringLiteral("bob"));
    EXPECT_EQ(statusText(), QString::fromUtf8(c.expected));
    // A blocked person has no call buttons; the profile and more buttons stay.
    EXPECT_EQ(find<QWidget>(QStringLiteral("dm-call-voice")) != nullptr, !c.blocked);
    EXPECT_TRUE(find<QWidget>(QStringLiteral("dm-profile-toggle")));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("dm-header-more")));
}

INSTANTIATE_TEST_SUITE_P(Lines, PeerStatusTest,
                         ::testing::Values(StatusCase{"en", "online", false, false, "Online"},
                                           StatusCase{"ru", "online", false, false, "В сети"},
                                           StatusCase{"en", "online", true, false, "typing…"},
                                           StatusCase{"ru", "online", true, false, "печатает…"},
                                           StatusCase{"en", "online", true, true, "Blocked"},
                                           StatusCase{"ru", "idle", false, true, "Заблокирован"}));

// The header's "in a call" clock counts from the call's start on the monotonic reading and ticks as its
// shown second changes, as the stage's clock does, so the two never read a second apart.
TEST_F(HeadersTest, TheHeadersCallClockTicksWhenItsSecondChanges) {
    auto* status = new PeerStatusText(13, false, window.get());
    status->show();
    friends::PeerFacts facts;
    facts.call = friends::PeerCall::withMe;
    facts.callDuration = std::chrono::milliseconds(400);
    const auto tr = container->read(i18n::translatorProvider);
    status->setFacts(facts, tr);
    settle();
    const QString first = status->line().text;
    EXPECT_TRUE(first.contains(QStringLiteral("00:00"))) << first.toStdString();
    clock.advance(std::chrono::milliseconds(599));
    EXPECT_EQ(status->line().text, first);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(status->line().text.contains(QStringLiteral("00:01"))) << status->line().text.toStdString();
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(status->line().text.contains(QStringLiteral("00:02"))) << status->line().text.toStdString();
    delete status;
}

TEST_F(HeadersTest, TheChatWithOneselfAndTheServiceChatHaveNoCallOrProfileControls) {
    auto* self = new DmHeader(QStringLiteral("dm-self"), person(QStringLiteral("me")), window.get());
    self->setGeometry(0, 0, 900, 48);
    self->show();
    settle();
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("dm-top-bar-title"))->text(), QStringLiteral("Favorites"));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("dm-header-search")));
    for (const char* key : {"dm-call-voice", "dm-call-video", "dm-profile-toggle"})
        EXPECT_FALSE(find<QWidget>(QString::fromLatin1(key))) << key;
    delete self;

    contracts::UserPayload service = person(QStringLiteral("sys"));
    service.system = true;
    auto* header = new DmHeader(QStringLiteral("dm-sys"), service, window.get());
    header->setGeometry(0, 0, 900, 48);
    header->show();
    settle();
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("dm-top-bar-title"))->text(), QStringLiteral("talemo"));
    for (const char* key : {"dm-call-voice", "dm-call-video", "dm-profile-toggle"})
        EXPECT_FALSE(find<QWidget>(QString::fromLatin1(key))) << key;
    EXPECT_EQ(dmHeaderMenuActions(true, true, false, false),
              (std::vector<DmHeaderMenuAction>{DmHeaderMenuAction::search, DmHeaderMenuAction::mute}));
    EXPECT_EQ(dmHeaderMenuActions(true, true, true, true),
              (std::vector<DmHeaderMenuAction>{DmHeaderMenuAction::search, DmHeaderMenuAction::unmute,
                                               DmHeaderMenuAction::profile, DmHeaderMenuAction::unblock}));
    EXPECT_EQ(dmHeaderMenuActions(false, false, false, true),
              (std::vector<DmHeaderMenuAction>{DmHeaderMenuAction::search, DmHeaderMenuAction::videoCall,
                                               DmHeaderMenuAction::mute}));
}

TEST_F(HeadersTest, TheComposerGateShowsTheNoticeWhileThePersonRefusesAndChecksAgainWhenTheyBecomeFriends) {
    fake->reply(QStringLiteral("dms:can-message"), Json{{"allowed", false}},
                {.delay = std::chrono::milliseconds(20)});
    auto* gate = new DmComposerGate(QStringLiteral("dm1"), person(QStringLiteral("p1")), window.get());
    gate->setGeometry(0, 600, 900, 100);
    gate->show();
    settle();
    // Optimistic until the server answers.
    EXPECT_TRUE(find<QWidget>(QStringLiteral("shell-slot:composer")));
    // Asks made while one check is in flight cause one more check after it.
    gate->check();
    gate->check();
    fake->reply(QStringLiteral("dms:can-message"), Json{{"allowed", false}});
    clock.advance(std::chrono::milliseconds(25));
    settle();
    EXPECT_EQ(gate->checks(), 2);
    EXPECT_EQ(fake->payloads(QStringLiteral("dms:can-message")).size(), 2u);
    EXPECT_FALSE(find<QWidget>(QStringLiteral("shell-slot:composer")));
    ASSERT_TRUE(find<ui::TextBox>(QStringLiteral("dm-restricted:text")));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("dm-restricted:text"))->text(),
              QStringLiteral("This person accepts messages only from their friends."));

    fake->reply(QStringLiteral("dms:can-message"), Json{{"allowed", true}});
    friends::FriendsState s = container->read(friends::friendsControllerProvider);
    s.friends = json::List<contracts::UserPayload>({person(QStringLiteral("p1"))});
    container->read(friends::friendsControllerProvider.notifier()).setState(s);
    settle();
    settle();
    EXPECT_EQ(gate->checks(), 3);
    EXPECT_TRUE(gate->canMessage());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("shell-slot:composer")));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("dm-restricted")));

    // The window gaining the focus again asks again, though the composer is shown.
    fake->reply(QStringLiteral("dms:can-message"), Json{{"allowed", false}});
    Q_EMIT qApp->focusWindowChanged(nullptr);
    Q_EMIT qApp->focusWindowChanged(window->windowHandle());
    settle();
    settle();
    EXPECT_EQ(gate->checks(), 4);
    EXPECT_FALSE(gate->canMessage());
}

}  // namespace

namespace {

TEST_F(HeadersTest, TheChannelAreaShowsTheComposerOrTheReadOnlyNoticeOrTheUnavailableNotice) {
    struct Case {
        const char* channelId;
        std::optional<bool> canSend;
        const char* shown;
        const char* absent;
    };
    const Case cases[] = {
        {"chA", std::nullopt, "shell-slot:composer", "channel-read-only"},
        {"chA", true, "shell-slot:composer", "channel-read-only"},
        {"chA", false, "channel-read-only", "shell-slot:composer"},
        {"gone", std::nullopt, "channel-unavailable", "shell-slot:messageList"},
    };
    for (const Case& c : cases) {
        contracts::ServerDetailPayload d = detail();
        contracts::ChannelPayload channel = d.channels[0];
        channel.canSendMessages = c.canSend;
        d.channels = json::List<contracts::ChannelPayload>({channel});
        servers::ServersState s = container->read(servers::serversControllerProvider);
        s.openServer = test::openServerParts(*container, d);
        s.loading = false;
        container->read(servers::serversControllerProvider.notifier()).setState(s);
        auto* area = new ChatArea(QStringLiteral("s1"), QString::fromLatin1(c.channelId), true, window.get());
        area->setGeometry(window->rect());
        area->show();
        settle();
        auto* shown = find<QWidget>(QString::fromLatin1(c.shown));
        EXPECT_TRUE(shown && shown->isVisible()) << c.shown;
        EXPECT_FALSE(find<QWidget>(QString::fromLatin1(c.absent))) << c.absent;
        if (QString::fromLatin1(c.channelId) == QStringLiteral("chA")) {
            EXPECT_TRUE(find<QWidget>(QStringLiteral("shell-slot:messageList")));
            EXPECT_TRUE(find<QWidget>(QStringLiteral("channel-header")));
        }
        delete area;
        settle();
    }
}

}  // namespace

namespace {

// The phone's settings of the application, as a phone opens them.
class SettingsOpener final : public voice::PermissionComponent {
public:
    QCoro::Task<voice::PermissionStatus> status(voice::PermissionKind) override {
        co_return voice::PermissionStatus::denied;
    }
    QCoro::Task<voice::PermissionStatus> request(voice::PermissionKind) override {
        co_return voice::PermissionStatus::denied;
    }
    QCoro::Task<> openAppSettings() override {
        ++opened;
        co_return;
    }
    int opened = 0;
};

}  // namespace

// On the phone a chat whose voice or video note was refused the microphone or the camera says so above its
// composer, in both kinds of chat; the button (pressed through the window) opens the phone's settings.
TEST_F(HeadersTest, OnThePhoneAChatTellsOfARefusedMicrophoneOrCameraAboveItsComposer) {
    chat::registerMessageListScreens();
    auto opener = std::make_shared<SettingsOpener>();
    const auto before = voice::setPermissionComponent(opener);
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    auto& mic = container->read(chat::micDeniedProvider.notifier());
    auto& camera = container->read(chat::camDeniedProvider.notifier());
    const auto shownKey = [&](const char* key) {
        settle();
        auto* w = find<QWidget>(QString::fromLatin1(key));
        return w && w->isVisibleTo(window.get());
    };
    for (const bool dm : {true, false}) {
        SCOPED_TRACE(dm ? "direct chat" : "channel");
        const QString conversation = dm ? QStringLiteral("dm-bob") : QStringLiteral("convA");
        QWidget* area = dm ? static_cast<QWidget*>(new DmChatArea(
                                 conversation, person(QStringLiteral("bob-id")), true, window.get()))
                           : static_cast<QWidget*>(new ChatArea(QStringLiteral("s1"), QStringLiteral("chA"),
                                                                true, window.get()));
        area->setGeometry(0, 0, 420, 800);
        area->show();
        EXPECT_FALSE(shownKey("voice-rec-nomic"));
        mic.set(QStringLiteral("another-chat"));
        EXPECT_FALSE(shownKey("voice-rec-nomic")) << "another chat's refusal";
        mic.set(conversation);
        camera.set(conversation);
        ASSERT_TRUE(shownKey("voice-rec-nomic"));
        ASSERT_TRUE(shownKey("video-rec-nocamera"));
        auto* row = find<QWidget>(QStringLiteral("voice-rec-nomic"));
        // In the area's column right under the messages.
        auto* rows = find<QWidget>(QStringLiteral("phone-permission-rows"));
        ASSERT_TRUE(rows && area->layout());
        const int at = area->layout()->indexOf(rows);
        ASSERT_GT(at, 0);
        QWidget* above = area->layout()->itemAt(at - 1)->widget();
        ASSERT_TRUE(above);
        EXPECT_TRUE(above->objectName() == QStringLiteral("shell-slot:messageList") ||
                    above->objectName() == QStringLiteral("message-list") ||
                    above->findChild<QWidget*>(QStringLiteral("message-list")))
            << above->objectName().toStdString();
        auto* open = row->findChild<QWidget*>(QStringLiteral("voice-rec-nomic-open"));
        ASSERT_TRUE(open);
        const int opened = opener->opened;
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          open->mapTo(window.get(), open->rect().center()));
        settle();
        EXPECT_EQ(opener->opened, opened + 1);
        mic.clear();
        camera.clear();
        EXPECT_FALSE(shownKey("voice-rec-nomic"));
        EXPECT_FALSE(shownKey("video-rec-nocamera"));
        delete area;
        settle();
    }
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
    voice::setPermissionComponent(before);
}

// On the phone a chat's dock shows the voice bar above the composer while the user is in a voice channel, in
// both kinds of chat, and nothing while the user is in none.
TEST_F(HeadersTest, OnThePhoneAChatsDockShowsTheVoiceBarWhileTheUserIsInVoice) {
    chat::registerMessageListScreens();
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    auto& voiceController = container->read(voice::voiceControllerProvider.notifier());
    const auto barShown = [&] {
        settle();
        auto* strip = find<QWidget>(QStringLiteral("mobile-dock-strip"));
        if (!strip) return false;
        for (auto* bar : strip->findChildren<shell::MobileVoiceBar*>())
            if (bar->isVisibleTo(window.get()) && bar->height() > 0) return true;
        return false;
    };
    for (const bool dm : {true, false}) {
        SCOPED_TRACE(dm ? "direct chat" : "channel");
        voiceController.setState(voice::VoiceUiState{});
        QWidget* area =
            dm ? static_cast<QWidget*>(new DmChatArea(QStringLiteral("dm-bob"),
                                                      person(QStringLiteral("bob-id")), true, window.get()))
               : static_cast<QWidget*>(
                     new ChatArea(QStringLiteral("s1"), QStringLiteral("chA"), true, window.get()));
        area->setGeometry(0, 0, 420, 800);
        area->show();
        ASSERT_TRUE(find<QWidget>(QStringLiteral("mobile-dock-strip")));
        EXPECT_FALSE(barShown());
        voice::VoiceUiState s;
        s.active = voice::ActiveVoiceChannel{QStringLiteral("ch-voice"), QStringLiteral("Lounge"),
                                             QStringLiteral("s1"), voice::VoiceSurfaceKind::channel};
        s.connection = voice::VoiceConnectionState::connected;
        voiceController.setState(s);
        EXPECT_TRUE(barShown());
        // Above the composer, under the messages.
        auto* strip = find<QWidget>(QStringLiteral("mobile-dock-strip"));
        const int at = area->layout()->indexOf(strip);
        ASSERT_GT(at, 0);
        EXPECT_LT(at, area->layout()->count() - 1) << "the composer follows it";
        voiceController.setState(voice::VoiceUiState{});
        EXPECT_FALSE(barShown());
        delete area;
        settle();
    }
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
}

// On the phone an area lower than 160 has no room for the pinned bar; it comes back with the room. The
// desktop keeps it whatever the height.
TEST_F(HeadersTest, OnThePhoneALowAreaHasNoPinnedBar) {
    chat::registerMessageListScreens();
    setPins({test::uiMessage(QStringLiteral("9"), QStringLiteral("remember this"))});
    const auto barShown = [&] {
        settle();
        auto* bar = find<QWidget>(QStringLiteral("pinned-bar"));
        return bar && bar->isVisibleTo(window.get());
    };
    for (const auto mode : {platform::ShellMode::mobile, platform::ShellMode::desktop}) {
        const bool phone = mode == platform::ShellMode::mobile;
        SCOPED_TRACE(phone ? "phone" : "desktop");
        platform::setShellModeScope(window.get(), mode);
        auto* area = new ChatArea(QStringLiteral("s1"), QStringLiteral("chA"), true, window.get());
        area->setGeometry(0, 0, 420, 600);
        area->show();
        EXPECT_TRUE(barShown());
        area->setGeometry(0, 0, 420, 150);
        EXPECT_EQ(barShown(), !phone);
        area->setGeometry(0, 0, 420, 160);
        EXPECT_TRUE(barShown());
        delete area;
        settle();
    }
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
}

TEST_F(HeadersTest, OnThePhoneTheDirectChatWelcomeShowsOnlyWhileTheChatIsEmpty) {
    chat::registerMessageListScreens();
    auto& controller = container->read(conversations::messagesControllerProvider.notifier());
    conversations::MessagesState s = controller.state();
    s.dmConversationId = QStringLiteral("dm-bob");
    controller.setState(s);
    const auto welcomeShown = [&] {
        settle();
        const auto* list = window->findChild<QWidget*>(QStringLiteral("message-list"));
        if (!list) return false;
        for (QWidget* w : list->findChildren<QWidget*>(QStringLiteral("dm-welcome")))
            if (w->isVisibleTo(window.get())) return true;
        return false;
    };
    struct Case {
        const char* name;
        platform::ShellMode mode;
        bool hasMessage;
        bool welcome;
    };
    const Case cases[] = {
        {"desktop, empty", platform::ShellMode::desktop, false, true},
        {"desktop, a message", platform::ShellMode::desktop, true, true},
        {"phone, empty", platform::ShellMode::mobile, false, true},
        {"phone, a message", platform::ShellMode::mobile, true, false},
    };
    for (const Case& c : cases) {
        controller.dmBucket().replaceAll({});
        platform::setShellModeScope(window.get(), c.mode);
        auto* area =
            new DmChatArea(QStringLiteral("dm-bob"), person(QStringLiteral("bob-id")), true, window.get());
        area->setGeometry(0, 0, 900, 650);
        area->show();
        if (c.hasMessage)
            controller.dmBucket().replaceAll(
                {test::uiMessage(QStringLiteral("1"), QStringLiteral("hi"), QStringLiteral("bob-id"),
                                 QStringLiteral("dm-bob"))});
        EXPECT_EQ(welcomeShown(), c.welcome) << c.name;
        // The phone drops the welcome with the first message and brings it back when the chat empties.
        if (c.mode == platform::ShellMode::mobile && !c.hasMessage) {
            controller.dmBucket().replaceAll(
                {test::uiMessage(QStringLiteral("1"), QStringLiteral("hi"), QStringLiteral("bob-id"),
                                 QStringLiteral("dm-bob"))});
            EXPECT_FALSE(welcomeShown()) << c.name;
            controller.dmBucket().replaceAll({});
            EXPECT_TRUE(welcomeShown()) << c.name;
        }
        delete area;
    }
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
}

namespace {

// The more menu by shell: the desktop offers profile and block (which asks first), the phone the video call.
TEST_F(HeadersTest, TheMoreMenuFollowsTheShellAndBlockingAsksFirst) {
    const auto openMenu = [&] {
        auto* more = find<ui::ChromeButton>(QStringLiteral("dm-header-more"));
        EXPECT_TRUE(more);
        if (more) more->activate();
        settle();
    };
    const auto visible = [&](const char* key) {
        auto* w = find<QWidget>(QString::fromLatin1(key));
        return w && w->isVisible();
    };
    const auto closeLayers = [&] {
        for (ui::Layer* layer : window->findChildren<ui::Layer*>()) layer->close();
        settle();
    };
    for (const auto mode : {platform::ShellMode::desktop, platform::ShellMode::mobile}) {
        const bool desktop = mode == platform::ShellMode::desktop;
        platform::setShellModeScope(window.get(), mode);
        auto* header = new DmHeader(QStringLiteral("dm1"), person(QStringLiteral("p1")), window.get());
        header->setGeometry(0, 0, 900, 48);
        header->show();
        settle();
        openMenu();
        EXPECT_TRUE(visible("dm-header-menu:search"));
        EXPECT_EQ(visible("dm-header-menu:video"), !desktop);
        EXPECT_EQ(visible("dm-header-menu:profile"), desktop);
        EXPECT_EQ(visible("dm-header-menu:block"), desktop);
        if (desktop) {
            find<ui::ChromeButton>(QStringLiteral("dm-header-menu:block"))->activate();
            settle();
            EXPECT_TRUE(visible("dm-block-dialog"));
            EXPECT_TRUE(fake->payloads(QStringLiteral("blocks:add")).empty());
            // The profile row opens the peer's full profile.
            closeLayers();
            openMenu();
            find<ui::ChromeButton>(QStringLiteral("dm-header-menu:profile"))->activate();
            settle();
            EXPECT_TRUE(visible("full-profile-route"));
        }
        closeLayers();
        delete header;
        settle();
    }
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
}

}  // namespace
