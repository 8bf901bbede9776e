// The navigation reducer: each operation from a given state, as a table; the panel toggles with the
// remembered choices; the open conversation derived from the view.
#include "features/view/view_controller.h"
#include "open_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "core/platform/preferences.h"
#include "core/state/microtask.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/shell/conversation/open_conversation.h"
#include "features/view/right_panel_memory.h"
#include "features/view/voice_chat_on_screen.h"
#include "log_capture.h"

using namespace talemo;
using namespace talemo::shell;
using namespace talemo::view;

namespace {

using Steps = std::function<void(ViewController&)>;

struct ReducerCase {
    const char* name;
    Steps steps;
    ViewState expected;
};

// A server with channel c1 open, s1 → c1 remembered, the voice slot showing the chat and the diagnostics
// open.
void busyServer(ViewController& v) {
    v.selectServer("s1", QString("c1"));
    v.showVoiceChat();
    v.openDiagnostics();
    v.hideMembersForStream();
}

ViewState serverView(std::optional<QString> channel, std::map<QString, QString> memory) {
    ViewState s{.view = AppView::server, .lastTextChannelByServer = std::move(memory)};
    s.serverId = QString("s1");
    s.channelId = std::move(channel);
    return s;
}

std::vector<ReducerCase> reducerCases() {
    ViewState busy = serverView(QString("c1"), {{"s1", "c1"}});
    busy.voiceRightSlot = VoiceRightSlot::chat;
    busy.rightOverlayOpen = true;
    busy.diagnosticsOpen = true;
    busy.membersAutoHidden = true;

    auto keepMemories = [](AppView view) {
        return ViewState{.view = view, .lastTextChannelByServer = {{"s1", "c1"}}, .membersAutoHidden = true};
    };
    ViewState dm = keepMemories(AppView::homeDm);
    dm.dmId = QString("d1");
    ViewState logsFromServer = keepMemories(AppView::logsView);
    logsFromServer.logsReturn = ReturnPlace{.view = AppView::server, .serverId = "s1", .channelId = "c1"};
    ViewState backOnServer = keepMemories(AppView::server);
    backOnServer.serverId = QString("s1");
    backOnServer.channelId = QString("c1");
    ViewState logsForgotten = keepMemories(AppView::logsView);
    ViewState logsFromDm = ViewState{.view = AppView::logsView};
    logsFromDm.logsReturn = ReturnPlace{.view = AppView::homeDm, .dmId = "d1"};
    ViewState sameChannel = busy;
    ViewState otherChannel = busy;
    otherChannel.channelId = QString("c2");
    otherChannel.voiceRightSlot.reset();
    otherChannel.diagnosticsOpen = false;
    ViewState textChannel = otherChannel;
    textChannel.lastTextChannelByServer["s1"] = "c2";
    ViewState diagnosticsOnly = serverView(std::nullopt, {});
    ViewState serverNoChannel = serverView(std::nullopt, {});
    ViewState dmHomeEmpty = ViewState{.view = AppView::homeDm};
    ViewState dmOpen = ViewState{.view = AppView::homeDm};
    dmOpen.dmId = QString("d1");
    ViewState overlayClosed = busy;
    overlayClosed.rightOverlayOpen = false;
    ViewState membersBack = busy;
    membersBack.membersAutoHidden = false;

    return {
        {"a view change keeps only the channel memory and the members hiding",
         [](ViewController& v) {
             busyServer(v);
             v.openFriends();
         },
         keepMemories(AppView::homeFriends)},
        {"selectDm", [](ViewController& v) { busyServer(v), v.selectDm("d1"); }, dm},
        {"selectAiChat", [](ViewController& v) { busyServer(v), v.selectAiChat(); },
         keepMemories(AppView::aiChat)},
        {"selectServer with a channel remembers it",
         [](ViewController& v) { v.selectServer("s1", QString("c1")); },
         serverView(QString("c1"), {{"s1", "c1"}})},
        {"selectServer without a channel", [](ViewController& v) { v.selectServer("s1"); }, serverNoChannel},
        {"resetForAccount empties the memory too",
         [](ViewController& v) {
             busyServer(v);
             v.resetForAccount();
         },
         ViewState{}},
        {"selectChannel with the open channel keeps the slot and diagnostics",
         [](ViewController& v) { busyServer(v), v.selectChannel("c1"); }, sameChannel},
        {"selectChannel with another channel clears both",
         [](ViewController& v) { busyServer(v), v.selectChannel("c2"); }, otherChannel},
        {"selectChannel outside a server does nothing", [](ViewController& v) { v.selectChannel("c2"); },
         ViewState{}},
        {"selectTextChannel remembers then selects",
         [](ViewController& v) { busyServer(v), v.selectTextChannel("c2"); }, textChannel},
        {"selectTextChannel on the friends home does nothing",
         [](ViewController& v) { v.selectTextChannel("c2"); }, ViewState{}},
        {"showVoiceChat outside a server does nothing", [](ViewController& v) { v.showVoiceChat(); },
         ViewState{}},
        {"selectLogs remembers the server and channel",
         [](ViewController& v) { busyServer(v), v.selectLogs(); }, logsFromServer},
        {"selectLogs twice keeps the first return place",
         [](ViewController& v) { busyServer(v), v.selectLogs(), v.selectLogs(); }, logsFromServer},
        {"closeLogs returns to the server and channel",
         [](ViewController& v) { busyServer(v), v.selectLogs(), v.selectLogs(), v.closeLogs(); },
         backOnServer},
        {"closeLogs returns to the direct chat",
         [](ViewController& v) { v.selectDm("d1"), v.selectLogs(), v.closeLogs(); }, dmOpen},
        {"selectLogs from a direct chat", [](ViewController& v) { v.selectDm("d1"), v.selectLogs(); },
         logsFromDm},
        {"closeLogs outside the logs does nothing",
         [](ViewController& v) { v.selectDm("d1"), v.closeLogs(); }, dmOpen},
        {"forgetServer of the return place's server",
         [](ViewController& v) { busyServer(v), v.selectLogs(), v.forgetServer("s1"); }, logsForgotten},
        {"forgetServer then closeLogs opens the friends home",
         [](ViewController& v) { busyServer(v), v.selectLogs(), v.forgetServer("s1"), v.closeLogs(); },
         keepMemories(AppView::homeFriends)},
        {"forgetServer of another server keeps the return place",
         [](ViewController& v) { busyServer(v), v.selectLogs(), v.forgetServer("s2"); }, logsFromServer},
        {"deselectDm of another chat does nothing",
         [](ViewController& v) { v.selectDm("d1"), v.deselectDm("d2"); }, dmOpen},
        {"deselectDm of the open chat", [](ViewController& v) { v.selectDm("d1"), v.deselectDm("d1"); },
         dmHomeEmpty},
        {"openDiagnostics without an open channel does nothing",
         [](ViewController& v) { v.selectServer("s1"), v.openDiagnostics(); }, diagnosticsOnly},
        {"closeRightOverlay", [](ViewController& v) { busyServer(v), v.closeRightOverlay(); }, overlayClosed},
        {"restoreMembersAfterStream", [](ViewController& v) { busyServer(v), v.restoreMembersAfterStream(); },
         membersBack},
    };
}

class ViewControllerTest : public ::testing::Test {
protected:
    ViewController& view() { return container.read(viewControllerProvider.notifier()); }
    ViewState now() { return container.read(viewControllerProvider); }

    test::LogCapture log;
    std::shared_ptr<InMemoryRightPanels> panels = std::make_shared<InMemoryRightPanels>();
    state::ProviderContainer container{{rightPanelMemoryProvider.overrideWithValue(panels)}};
};

}  // namespace

TEST_F(ViewControllerTest, OperationsGiveTheirStates) {
    for (const ReducerCase& row : reducerCases()) {
        SCOPED_TRACE(row.name);
        view().resetForAccount();
        row.steps(view());
        EXPECT_EQ(now(), row.expected);
        EXPECT_EQ(now().hash(), row.expected.hash());
    }
}

TEST_F(ViewControllerTest, AnEqualStateTellsNobodyAndTheGenerationCountsResets) {
    int changes = 0;
    auto sub =
        container.listen(viewControllerProvider, [&](const ViewState*, const ViewState&) { ++changes; });
    EXPECT_EQ(view().accountGeneration(), 0);
    view().openFriends();
    view().closeDiagnostics();
    view().restoreMembersAfterStream();
    EXPECT_EQ(changes, 0);
    view().selectServer("s1", QString("c1"));
    view().selectServer("s1", QString("c1"));
    EXPECT_EQ(changes, 1);
    // The channel memory and the channel change together.
    view().selectTextChannel("c2");
    EXPECT_EQ(changes, 2);
    view().resetForAccount();
    view().resetForAccount();
    EXPECT_EQ(view().accountGeneration(), 2);
    EXPECT_EQ(view().lastTextChannelOf("s1"), std::nullopt);
}

TEST_F(ViewControllerTest, ADisposedControllerDoesNothing) {
    // Held past its container, as a task that outlives it would hold it.
    std::shared_ptr<ViewController> held;
    state::ProviderContainer own{{
        rightPanelMemoryProvider.overrideWithValue(panels),
        viewControllerProvider.overrideWith([&held] { return held = std::make_shared<ViewController>(); }),
    }};
    own.read(viewControllerProvider.notifier()).selectDm("d1");
    own.dispose();
    EXPECT_NO_THROW(held->deselectDm("d1"));
    EXPECT_NO_THROW(held->openFriends());
    EXPECT_NO_THROW(held->resetForAccount());
    EXPECT_NO_THROW(held->toggleMembers(false, false));
    EXPECT_EQ(held->accountGeneration(), 0);
    EXPECT_TRUE(panels->rightPanelServer());
}

struct ToggleCase {
    const char* name;
    Steps steps;
    std::optional<VoiceRightSlot> slot;
    bool overlayOpen;
    bool membersAutoHidden;
    bool server, dm, voiceChat;  // the remembered panels afterwards
};

TEST_F(ViewControllerTest, TogglesOfTheRightPanels) {
    using S = VoiceRightSlot;
    const std::vector<ToggleCase> cases{
        {"members as overlay inverts the overlay", [](ViewController& v) { v.toggleMembers(true, false); },
         std::nullopt, true, false, true, true, true},
        {"members docked stores the opposite and closes the overlay",
         [](ViewController& v) { v.showVoiceChat(), v.toggleMembers(false, false); }, S::chat, false, false,
         false, true, true},
        {"slot as overlay opens it on members", [](ViewController& v) { v.toggleMembers(true, true); },
         S::members, true, false, true, true, true},
        {"slot as overlay twice closes and clears it",
         [](ViewController& v) { v.toggleMembers(true, true), v.toggleMembers(true, true); }, std::nullopt,
         false, false, true, true, true},
        {"slot docked on members hides them",
         [](ViewController& v) { v.toggleMembers(true, true), v.toggleMembers(false, true); }, S::none, true,
         false, true, true, true},
        {"slot docked while hidden for a stream shows them again",
         [](ViewController& v) {
             v.toggleMembers(true, true), v.hideMembersForStream(), v.toggleMembers(false, true);
         },
         S::members, true, false, true, true, true},
        {"dm profile as overlay", [](ViewController& v) { v.toggleDmProfile(true); }, std::nullopt, true,
         false, true, true, true},
        {"dm profile docked stores the opposite",
         [](ViewController& v) { v.toggleDmProfile(true), v.toggleDmProfile(false); }, std::nullopt, false,
         false, true, false, true},
        {"voice chat as overlay opens it", [](ViewController& v) { v.toggleVoiceChat(true); }, std::nullopt,
         true, false, true, true, true},
        {"voice chat as overlay over the members clears the slot",
         [](ViewController& v) { v.toggleMembers(true, true), v.toggleVoiceChat(true); }, std::nullopt, true,
         false, true, true, true},
        {"voice chat as overlay showing the chat closes it",
         [](ViewController& v) { v.showVoiceChat(), v.toggleVoiceChat(true); }, S::chat, false, false, true,
         true, true},
        {"voice chat docked shown by the setting stores it off",
         [](ViewController& v) { v.toggleVoiceChat(false); }, std::nullopt, false, false, true, true, false},
        {"voice chat docked while the slot shows members stores it on",
         [](ViewController& v) {
             v.toggleVoiceChat(false), v.toggleMembers(true, true), v.toggleVoiceChat(false);
         },
         std::nullopt, false, false, true, true, true},
    };
    for (const ToggleCase& row : cases) {
        SCOPED_TRACE(row.name);
        *panels = InMemoryRightPanels();
        view().resetForAccount();
        view().selectServer("s1", QString("c1"));
        row.steps(view());
        EXPECT_EQ(now().voiceRightSlot, row.slot);
        EXPECT_EQ(now().rightOverlayOpen, row.overlayOpen);
        EXPECT_EQ(now().membersAutoHidden, row.membersAutoHidden);
        EXPECT_EQ(panels->rightPanelServer(), row.server);
        EXPECT_EQ(panels->rightPanelDm(), row.dm);
        EXPECT_EQ(panels->rightPanelVoiceChat(), row.voiceChat);
    }
    EXPECT_TRUE(log.has(QStringLiteral("rightPanel.members memory=false")));
}

// Preferences that live in memory only.
class NoFileStore final : public platform::PrefsStore {
public:
    platform::PrefEntries readAll() override { return {}; }
    bool set(const QString&, const platform::PrefValue&) override { return true; }
    bool remove(const QString&) override { return true; }
};

TEST(RightPanelMemory, TheTogglesStoreTheirChoicesInTheSettings) {
    platform::Preferences prefs{std::make_shared<NoFileStore>()};
    state::ProviderContainer container{{
        preferences::settingsBootProvider.overrideWithValue(
            preferences::SettingsState::storedNothingDefaults()),
        preferences::settingsPreferencesProvider.overrideWithValue(&prefs),
    }};
    auto& view = container.read(viewControllerProvider.notifier());
    auto stored = [&] { return container.read(preferences::settingsControllerProvider); };
    view.selectServer("s1", QString("c1"));
    view.toggleMembers(false, false);
    view.toggleDmProfile(false);
    EXPECT_FALSE(stored().rightPanelServer);
    EXPECT_FALSE(stored().rightPanelDm);
    EXPECT_TRUE(stored().rightPanelVoiceChat);
    view.toggleVoiceChat(false);
    view.toggleMembers(false, false);
    EXPECT_FALSE(stored().rightPanelVoiceChat);
    EXPECT_TRUE(stored().rightPanelServer);
}

TEST(OpenConversation, FollowsTheViewTheChannelsAndTheVoiceChatOnScreen) {
    state::ProviderContainer container;
    auto& view = container.read(viewControllerProvider.notifier());
    auto& servers = container.read(servers::serversControllerProvider.notifier());
    auto open = [&] { return container.read(openConversationProvider); };
    auto channel = [](const char* id, const char* type, std::optional<const char*> conversation) {
        Json json{{"id", id}, {"name", id}, {"type", type}, {"isPrivate", false}, {"position", 0}};
        if (conversation) json["conversationId"] = *conversation;
        return contracts::ChannelPayload::fromJson(json);
    };
    servers.setState(servers::ServersState{
        .openServer = test::openServerParts(
            container, contracts::ServerDetailPayload{
                           .id = "s1",
                           .name = "S",
                           .ownerId = "o",
                           .channels = {channel("t1", "text", "conv-t1"), channel("v1", "voice", "conv-v1"),
                                        channel("n1", "text", {})}})});

    EXPECT_EQ(open(), std::nullopt);
    view.selectDm("d1");
    EXPECT_EQ(open(), (OpenConversation{.dm = true, .id = "d1"}));
    view.deselectDm("d1");
    EXPECT_EQ(open(), std::nullopt);
    view.selectServer("s1", QString("t1"));
    EXPECT_EQ(open(), (OpenConversation{.dm = false, .id = "conv-t1"}));
    view.selectChannel("n1");  // no conversation
    EXPECT_EQ(open(), std::nullopt);
    view.selectChannel("gone");
    EXPECT_EQ(open(), std::nullopt);
    view.selectChannel("v1");
    EXPECT_EQ(open(), std::nullopt);
    container.read(view::voiceChatOnScreenProvider.notifier()).shown("v1");
    EXPECT_EQ(open(), (OpenConversation{.dm = false, .id = "conv-v1"}));
    view.selectLogs();
    EXPECT_EQ(open(), std::nullopt);
}
