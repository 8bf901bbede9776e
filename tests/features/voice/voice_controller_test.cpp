// The voice controller on the in-process gateway, a fake media transport and the manual clock: the user's
// commands and what the gateway and the microphone track see of them, the microphone gate in each mode
// (voice activity on a scripted level stream, push-to-talk keys and buttons), the away state, direct calls
// ringing in both directions with the 45 s time-out, the connected clock, and remote playout volumes.
#include <gtest/gtest.h>

#include <QDateTime>

#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/preferences.h"
#include "core/platform/prefs_store.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "fake_gateway.h"
#include "fake_voice_transport.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/friends/direct_chats_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/voice/devices/audio_device_service.h"
#include "features/voice/mic/voice_gains.h"
#include "features/voice/presence/voice_affinity.h"
#include "features/voice/thumb_bar/thumb_bar_sync.h"
#include "features/voice/ui_state/call_kit.h"
#include "features/voice/ui_state/call_ring_attention.h"
#include "features/voice/ui_state/dm_call_ui.h"
#include "features/voice/ui_state/dm_calls.h"
#include "features/voice/ui_state/popout_command_slot.h"
#include "features/voice/ui_state/popout_window_host.h"
#include "features/voice/ui_state/voice_move.h"
#include "features/voice/ui_state/voice_resume.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"
#include "video/fake_own_media.h"

using namespace talemo;
using namespace talemo::voice;
using namespace std::chrono_literals;

namespace {

const QString kSelf = QStringLiteral("1");

class OfflineConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override { return {}; }
    // The socket as the engine hears of it: dropped or back.
    void set(bool connected) {
        net::GatewayConnectionState next = state();
        next.connected = connected;
        setState(next);
    }
};

// The media layer's devices as the test scripts them: a built-in pair at the start.
struct ScriptedAudioDevices {
    std::vector<MediaDeviceInfo> devices = {
        {QStringLiteral("builtin-mic"), QStringLiteral("Built-in Microphone"), QStringLiteral("audioinput")},
        {QStringLiteral("builtin-out"), QStringLiteral("Built-in Speakers"), QStringLiteral("audiooutput")}};
    AudioDefaultDevices defaults = [] {
        AudioDefaultDevices d;
        d.captureId = QStringLiteral("builtin-mic");
        d.renderId = QStringLiteral("builtin-out");
        return d;
    }();
    std::function<void()> onChange;
    std::shared_ptr<const AudioDeviceDeps> deps() {
        auto d = std::make_shared<AudioDeviceDeps>();
        d->enumerate = [this]() -> QCoro::Task<std::vector<MediaDeviceInfo>> {
            auto copy = devices;  // co_return of a member would move from it
            co_return copy;
        };
        d->queryDefaults = [this]() -> QCoro::Task<std::optional<AudioDefaultDevices>> {
            std::optional<AudioDefaultDevices> copy = defaults;
            co_return copy;
        };
        d->deviceChanges = [this](std::function<void()> l) -> std::function<void()> {
            onChange = std::move(l);
            return [this] { onChange = nullptr; };
        };
        d->defaultChanges = [](std::function<void(const QString&)>) { return std::function<void()>([] {}); };
        d->selectOutput = [](MediaDeviceInfo) -> QCoro::Task<> { co_return; };
        return d;
    }
};

Json participant(const char* id, bool muted = false) {
    return {{"userId", id},      {"displayName", std::string("user ") + id},
            {"username", id},    {"muted", muted},
            {"deafened", false}, {"streaming", false}};
}

Json joinAck() {
    return {{"token", "secret-token"},
            {"url", "ws://media"},
            {"roomName", "voice-c"},
            {"serverId", "s1"},
            {"participants", Json::array({participant("1"), participant("2")})}};
}

Json callAck(bool ringing) {
    return {{"token", "secret-token"},
            {"url", "ws://media"},
            {"roomName", "call-dm"},
            {"participants", Json::array({participant("1")})},
            {"ringing", ringing}};
}

// Preferences kept in memory.
class MemoryPrefs : public platform::PrefsStore {
public:
    platform::PrefEntries entries;
    platform::PrefEntries readAll() override { return entries; }
    bool set(const QString& key, const platform::PrefValue& value) override {
        for (auto& entry : entries)
            if (entry.first == key) {
                entry.second = value;
                return true;
            }
        entries.emplace_back(key, value);
        return true;
    }
    bool remove(const QString&) override { return true; }
};

// A level meter the test feeds by hand.
struct ScriptedMeter {
    std::function<void(double)> sink;
    int opened = 0;
    MicLevelSubscribe source() {
        return [this](const std::optional<QString>&, std::function<void(double)> onLevel) {
            ++opened;
            sink = std::move(onLevel);
            return [this] { sink = nullptr; };
        };
    }
    void level(double v) {
        if (sink) sink(v);
    }
};

struct ControllerFixture : ::testing::Test {
    void SetUp() override {
        voiceTransportFactory.set([this] {
            auto made = std::make_unique<fakes::FakeVoiceTransport>();
            made->identity = kSelf;
            transport = made.get();
            return made;
        });
        fake->setConnected(true);
        for (const char* op : {"voice:leave", "voice:state", "voice:speaking", "call:leave", "call:state",
                               "call:speaking", "call:decline", "call:ring-again", "voice:snapshot"})
            fake->reply(QString::fromLatin1(op), Json::object(), {.times = 0});
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([this] {
                auto made = std::make_shared<OfflineConnection>();
                connection = made.get();
                return made;
            }),
            audioDeviceDepsProvider.overrideWithValue(audioDevices.deps()),
            micLevelSourceProvider.overrideWithValue(meter.source()),
            preferences::settingsBootProvider.overrideWithValue(bootSettings()),
            preferences::settingsPreferencesProvider.overrideWithValue(&prefs),
            ownMediaClientFactoryProvider.overrideWithValue(
                OwnMediaClientFactory([this](VoiceTransport*) { return ownMedia; })),
            i18n::translatorProvider.overrideWithValue(translator),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{kSelf}, .resolved = true});
        // Keep the controller alive for the whole test, as the shell does.
        sub = container->listen(voiceControllerProvider, [](const auto*, const auto&) {});
    }
    void TearDown() override {
        sub.close();
        if (container) container->dispose();
        voiceTransportFactory.reset();
    }
    static std::optional<preferences::SettingsState> bootSettings() {
        preferences::SettingsState s;
        s.hydrated = true;
        s.voiceMode = QStringLiteral("vad");
        return s;
    }
    void setSettings(const std::function<void(preferences::SettingsState&)>& edit) {
        auto& notifier = container->read(preferences::settingsControllerProvider.notifier());
        auto next = notifier.state();
        next.hydrated = true;
        edit(next);
        notifier.setState(next);
    }
    VoiceController& voice() { return container->read(voiceControllerProvider.notifier()); }
    VoiceUiState ui() { return container->read(voiceControllerProvider); }
    void join() {
        fake->reply(QStringLiteral("voice:join"), joinAck(), {.times = 0});
        test::runTask(voice().joinChannel(QStringLiteral("c"), QStringLiteral("General")));
        ASSERT_EQ(ui().phase, VoiceSessionPhase::joined);
    }
    // Joins "c" while user 2 shares a screen; the server takes every stream watch.
    void joinWhileTwoStreams() {
        Json ack = joinAck();
        ack["participants"][1]["streaming"] = true;
        fake->reply(QStringLiteral("voice:join"), ack, {.times = 0});
        fake->reply(QStringLiteral("voice:stream:watch"), Json::object(), {.times = 0});
        test::runTask(voice().joinChannel(QStringLiteral("c"), QStringLiteral("General")));
        ASSERT_EQ(ui().phase, VoiceSessionPhase::joined);
    }
    // The stream watches of `user` with watching on sent for channel "c".
    int watchesOf(const char* user) const {
        int n = 0;
        for (const auto& p : sent("voice:stream:watch"))
            if (p.at("targetUserId") == user && p.at("watching") == true && p.at("channelId") == "c") ++n;
        return n;
    }
    std::vector<Json> sent(const char* op) const { return fake->payloads(QString::fromLatin1(op)); }
    void advance(std::chrono::milliseconds by) { clock.advance(by); }
    // Runs time forward in ticks of the voice activity detector, feeding the level before each one.
    void feed(double level, std::chrono::milliseconds span) {
        for (auto t = 0ms; t < span; t += 50ms) {
            meter.level(level);
            advance(50ms);
        }
    }

    test::LogCapture log;
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    i18n::Translator translator{std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en"};
    ScriptedMeter meter;
    std::shared_ptr<MemoryPrefs> prefsStore = std::make_shared<MemoryPrefs>();
    platform::Preferences prefs{prefsStore};
    fakes::FakeVoiceTransport* transport = nullptr;
    std::shared_ptr<fakes::FakeMediaClient> ownMedia = std::make_shared<fakes::FakeMediaClient>();
    OfflineConnection* connection = nullptr;
    ScriptedAudioDevices audioDevices;
    std::unique_ptr<state::ProviderContainer> container;
    state::ProviderSubscription sub;

    // A call to "dm" that the server then ends while its room still closes (the transport holds the close).
    void endACallWhoseRoomClosesLate() {
        fake->reply(QStringLiteral("call:start"), callAck(true), {.times = 0});
        test::runTask(voice().startDmCall(QStringLiteral("dm"), QStringLiteral("Boris")));
        ASSERT_TRUE(ui().active);
        transport->holdDisconnect = true;
        fake->push(QStringLiteral("call:ended"), {{"conversationId", "dm"}});
        ASSERT_TRUE(test::spinUntil([&] { return transport->disconnectGate != nullptr; }));
    }
};

// A move asked for from a drag or a menu: sent through the servers controller; a refusal becomes one
// toast with the reason's text and a warning, success shows nothing.
TEST_F(ControllerFixture, AMoveRefusedByTheServerShowsItsReasonOnce) {
    QStringList toasts;
    const VoiceMoveToaster toast = [&](const QString& text) { toasts << text; };
    fake->refuse(QStringLiteral("voice:move"), QStringLiteral("Target has an equal or higher role"));
    test::runTask(moveVoiceMemberFromUi(container.get(), toast, QStringLiteral("c2"), QStringLiteral("s1"),
                                        QStringLiteral("u2")));
    const auto asked = sent("voice:move");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (Json{{"serverId", "s1"}, {"userId", "u2"}, {"channelId", "c2"}}));
    const QString rank = container->read(i18n::translatorProvider).t("voice.move.rank");
    EXPECT_NE(rank, QStringLiteral("voice.move.rank"));
    EXPECT_EQ(toasts, QStringList{rank});
    EXPECT_TRUE(log.contains(QStringLiteral("voice.move.refused user=u2 key=voice.move.rank")));

    fake->reply(QStringLiteral("voice:move"), Json(nullptr));
    test::runTask(moveVoiceMemberFromUi(container.get(), toast, QStringLiteral("c3"), QStringLiteral("s1"),
                                        QStringLiteral("u2")));
    EXPECT_EQ(sent("voice:move").size(), 2u);
    EXPECT_EQ(toasts.size(), 1);
}

TEST_F(ControllerFixture, JoinMuteDeafenAndLeave) {
    join();
    // The diagnostics name the media server node the room is on.
    EXPECT_FALSE(ui().serverNode) << "the fake room names no node";
    transport->node =
        VoiceServerNodeInfo{.id = QStringLiteral("node-7"), .region = QStringLiteral("eu-north")};
    transport->announce(VoiceConnectionState::reconnecting);
    transport->announce(VoiceConnectionState::connected);
    ASSERT_TRUE(test::spinUntil([&] { return ui().serverNode.has_value(); }));
    EXPECT_EQ(ui().serverNode->id, QStringLiteral("node-7"));
    EXPECT_EQ(ui().serverNode->region, QStringLiteral("eu-north"));
    // Said once, when it changes.
    EXPECT_EQ(log.matching(QStringLiteral("voice.node: ")).size(), 1)
        << log.matching({}).join(u'\n').toStdString();
    EXPECT_TRUE(ui().active);
    EXPECT_EQ(ui().active->id, QStringLiteral("c"));
    EXPECT_EQ(ui().connection, VoiceConnectionState::connected);
    EXPECT_EQ(ui().micCapture, MicCaptureState::live);
    ASSERT_EQ(transport->publishes.size(), 1u) << "the microphone is published once the room connected";
    EXPECT_EQ(transport->connects, std::vector<QString>{QStringLiteral("ws://media")});

    test::runTask(voice().toggleMuteTask());
    EXPECT_TRUE(ui().muted);
    EXPECT_TRUE(transport->microphoneMuted());
    ASSERT_FALSE(sent("voice:state").empty());
    EXPECT_EQ(sent("voice:state").back()["muted"], true);

    // Unmuted again, then deafened: deafen mutes; undeafen gives back the mute from before.
    test::runTask(voice().toggleMuteTask());
    EXPECT_FALSE(ui().muted);
    test::runTask(voice().setSelfDeafened(true));
    EXPECT_TRUE(ui().deafened);
    EXPECT_TRUE(ui().muted) << "deafen implies mute";
    EXPECT_EQ(sent("voice:state").back()["deafened"], true);
    EXPECT_EQ(sent("voice:state").back()["muted"], true);
    test::runTask(voice().setSelfMuted(false));
    EXPECT_TRUE(ui().muted) << "no unmuting while deafened";
    test::runTask(voice().setSelfDeafened(false));
    EXPECT_FALSE(ui().deafened);
    EXPECT_FALSE(ui().muted) << "back to the mute from before deafening";
    // The self state is kept in the settings for the next start.
    EXPECT_FALSE(container->read(preferences::settingsControllerProvider).voiceSelfDeafened);

    test::runTask(voice().leave());
    EXPECT_FALSE(ui().active);
    EXPECT_FALSE(ui().serverNode);
    EXPECT_TRUE(log.contains(QStringLiteral("voice.node: unknown")));
    EXPECT_EQ(ui().phase, VoiceSessionPhase::idle);
    EXPECT_EQ(sent("voice:leave").size(), 1u);
    EXPECT_EQ(transport->disconnects.back(), TransportDisconnectReason::userLeave);
}

// The servers controller hears where the user sits (a seat-only room goes when the user leaves it).
TEST_F(ControllerFixture, TheOwnSeatIsReportedToTheServersController) {
    fake->reply(QStringLiteral("server:list"), Json::array(), {.times = 0});
    auto& servers = container->read(servers::serversControllerProvider.notifier());
    EXPECT_FALSE(servers.voiceSeat());
    join();
    ASSERT_TRUE(servers.voiceSeat());
    EXPECT_EQ(*servers.voiceSeat(),
              (servers::VoiceSeat{.channelId = QStringLiteral("c"), .serverId = QStringLiteral("s1")}));
    test::runTask(voice().leave());
    EXPECT_FALSE(servers.voiceSeat());
}

TEST_F(ControllerFixture, VoiceActivityOpensOnALoudSampleAndHoldsOnTheMonotonicClock) {
    join();
    ASSERT_EQ(meter.opened, 1);
    feed(0.01, 500ms);
    EXPECT_TRUE(transport->microphoneMuted()) << "quiet keeps the gate closed";
    meter.level(0.3);
    advance(50ms);
    EXPECT_FALSE(transport->microphoneMuted()) << "one loud sample opens the track";
    // A wall clock stepped back an hour changes nothing: the hold runs on the monotonic clock.
    clock.setWallMs(clock.wallNowMs() - 3'600'000);
    feed(0.0, 200ms);
    EXPECT_FALSE(transport->microphoneMuted()) << "open for 250 ms after the sample";
    feed(0.0, 100ms);
    EXPECT_TRUE(transport->microphoneMuted()) << "closed once the hold ran out";
    EXPECT_TRUE(container->read(voiceEngineProvider)->speakingUserIds.contains(kSelf))
        << "speaking lasts a second after the sample";
    feed(0.0, 700ms);
    EXPECT_FALSE(container->read(voiceEngineProvider)->speakingUserIds.contains(kSelf));
    ASSERT_FALSE(sent("voice:speaking").empty());
    EXPECT_EQ(sent("voice:speaking").back()["speaking"], false);

    // A level equal to the threshold never opens it.
    feed(0.04, 300ms);
    EXPECT_TRUE(transport->microphoneMuted());

    // Back in front, the detector looks at the level at once instead of on its next tick.
    MicGate& gate = container->read(voiceEngineProvider.notifier()).micGate();
    meter.level(0.3);
    gate.didChangeAppLifecycleState(Qt::ApplicationInactive);
    test::spinFor(20ms);
    EXPECT_TRUE(transport->microphoneMuted()) << "going to the background looks at nothing";
    gate.didChangeAppLifecycleState(Qt::ApplicationActive);
    EXPECT_TRUE(test::spinUntil([&] { return !transport->microphoneMuted(); }));
}

TEST_F(ControllerFixture, PushToTalkEngagesWithItsModifiersAndReleasesOnAnyOfThem) {
    setSettings([](preferences::SettingsState& s) {
        s.voiceMode = QStringLiteral("ptt");
        s.pttKey = QStringLiteral("Ctrl+Shift+KeyV");
    });
    join();
    EXPECT_TRUE(transport->microphoneMuted()) << "nobody presses: closed";
    voice().handleGlobalKeyDown(QStringLiteral("KeyV"), 1);
    EXPECT_TRUE(transport->microphoneMuted()) << "Shift is missing";
    voice().handleGlobalKeyDown(QStringLiteral("KeyV"), 1 | 2 | 4);
    EXPECT_FALSE(transport->microphoneMuted()) << "further modifiers do not matter";
    EXPECT_TRUE(ui().pttHeld);
    voice().handleGlobalKeyUp(QStringLiteral("ShiftRight"));
    EXPECT_TRUE(transport->microphoneMuted()) << "letting go of a modifier ends the transmission";
    EXPECT_FALSE(ui().pttHeld);

    // A mouse button binding; the keyboard path ignores it.
    setSettings([](preferences::SettingsState& s) { s.pttKey = QStringLiteral("Mouse4"); });
    voice().handleGlobalKeyDown(QStringLiteral("Mouse4"), 0);
    EXPECT_TRUE(transport->microphoneMuted());
    voice().handlePointerDown(4, 0);
    EXPECT_FALSE(transport->microphoneMuted());
    voice().handlePointerUp(4);
    EXPECT_TRUE(transport->microphoneMuted());

    // Hard mute: presses are ignored.
    test::runTask(voice().setSelfMuted(true));
    voice().handlePointerDown(4, 0);
    EXPECT_TRUE(transport->microphoneMuted());
    EXPECT_FALSE(ui().pttHeld);
    test::runTask(voice().setSelfMuted(false));

    // Leaving push-to-talk while holding releases it without a release event.
    voice().setPttPressed(true);
    EXPECT_TRUE(ui().pttHeld);
    setSettings([](preferences::SettingsState& s) { s.voiceMode = QStringLiteral("vad"); });
    EXPECT_FALSE(ui().pttHeld);
}

TEST_F(ControllerFixture, AwayHoldsTheMicrophoneClosedAndNoticesTalking) {
    join();
    auto& auth = container->read(accounts::authControllerProvider.notifier());
    auto user = *auth.state().user;
    user.status = QStringLiteral("idle");
    auth.setState({.user = user, .resolved = true});
    EXPECT_TRUE(container->read(afkProvider)) << "the voice bars show away as it changes";
    feed(0.3, 1100ms);
    EXPECT_TRUE(transport->microphoneMuted()) << "away: the track stays closed while the user talks";
    EXPECT_TRUE(ui().afkSpeaking) << "a second of talking while away is noticed";
    feed(0.0, 3000ms);
    EXPECT_TRUE(ui().afkSpeaking) << "the silence counts from the end of the last speech window";
    feed(0.0, 300ms);
    EXPECT_FALSE(ui().afkSpeaking) << "three seconds of silence clear it";

    user.status = QStringLiteral("online");
    auth.setState({.user = user, .resolved = true});
    EXPECT_FALSE(container->read(afkProvider));
    meter.level(0.3);
    advance(50ms);
    EXPECT_FALSE(transport->microphoneMuted()) << "back: the next loud sample opens it";
}

TEST_F(ControllerFixture, AnOutgoingCallRingsUntilAnsweredDeclinedOrTimedOut) {
    fake->reply(QStringLiteral("call:start"), callAck(true), {.times = 0});
    test::runTask(voice().startDmCall(QStringLiteral("dm"), QStringLiteral("Boris")));
    ASSERT_EQ(ui().phase, VoiceSessionPhase::joined);
    EXPECT_EQ(ui().active->kind, VoiceSurfaceKind::call);
    EXPECT_EQ(ui().outgoingRing, OutgoingRingState::ringing);
    advance(44s);
    EXPECT_EQ(ui().outgoingRing, OutgoingRingState::ringing);
    advance(1s);
    EXPECT_EQ(ui().outgoingRing, OutgoingRingState::noAnswer) << "nobody answered within 45 s";
    EXPECT_TRUE(ui().active) << "the call stays joined";

    test::runTask(voice().ringAgain());
    EXPECT_EQ(sent("call:ring-again").size(), 1u);
    EXPECT_EQ(ui().outgoingRing, OutgoingRingState::ringing);
    fake->push(QStringLiteral("call:ring-stop"), {{"conversationId", "dm"}, {"reason", "declined"}});
    EXPECT_EQ(ui().outgoingRing, OutgoingRingState::declined);
    advance(50s);
    EXPECT_EQ(ui().outgoingRing, OutgoingRingState::declined) << "the declined ring's timer is gone";

    // Rung again and answered: the second person in the call ends the ring.
    test::runTask(voice().ringAgain());
    fake->push(QStringLiteral("call:joined"), {{"conversationId", "dm"}, {"participant", participant("2")}});
    EXPECT_FALSE(ui().outgoingRing);

    fake->push(QStringLiteral("call:ended"), {{"conversationId", "dm"}});
    ASSERT_TRUE(test::spinUntil([&] { return !ui().active; }));
    EXPECT_FALSE(ui().outgoingRing);
}

// A hang-up the server answers with the call's end while the call's room still closes, and a new call at
// once: the new call stays when the old room has closed at last.
TEST_F(ControllerFixture, ANewCallRightAfterAHangUpStaysWhenTheOldRoomClosesLate) {
    endACallWhoseRoomClosesLate();
    ASSERT_FALSE(HasFatalFailure());
    test::runTask(voice().leave());
    ASSERT_FALSE(ui().active);
    transport->holdDisconnect = false;
    test::runTask(voice().startDmCall(QStringLiteral("dm"), QStringLiteral("Boris")));
    ASSERT_TRUE(ui().active);
    ASSERT_EQ(ui().phase, VoiceSessionPhase::joined);

    transport->disconnectGate->open = true;
    ASSERT_TRUE(test::spinUntil([&] { return transport->disconnectsEnded == 1; }));
    test::spinFor(50ms);
    ASSERT_TRUE(ui().active) << "the old call's close ended the new call";
    EXPECT_EQ(ui().active->id, QStringLiteral("dm"));
    EXPECT_EQ(ui().phase, VoiceSessionPhase::joined);
    EXPECT_EQ(ui().connection, VoiceConnectionState::connected);
}

// The peer ends the call while its room still closes, and the user calls the same chat again at once,
// without a leave between: the new call goes through and stays.
TEST_F(ControllerFixture, CallingTheSameChatAgainWhileTheEndedCallsRoomClosesStartsTheNewCall) {
    endACallWhoseRoomClosesLate();
    ASSERT_FALSE(HasFatalFailure());
    const auto starts = sent("call:start").size();
    transport->holdDisconnect = false;
    test::runTask(voice().startDmCall(QStringLiteral("dm"), QStringLiteral("Boris")));
    EXPECT_EQ(sent("call:start").size(), starts + 1) << "the new call was taken for the old one";
    transport->disconnectGate->open = true;
    ASSERT_TRUE(test::spinUntil([&] { return transport->disconnectsEnded == 1; }));
    test::spinFor(50ms);
    ASSERT_TRUE(ui().active) << "the old call's close ended the new call";
    EXPECT_EQ(ui().phase, VoiceSessionPhase::joined);
}

TEST_F(ControllerFixture, AnIncomingCallRingsAndIsAnsweredOrDeclined) {
    const Json ring{{"conversationId", "dm"}, {"from", participant("2")}, {"video", false}, {"ringId", "r1"}};
    fake->push(QStringLiteral("call:ring"), ring);
    ASSERT_TRUE(ui().incomingCall);
    EXPECT_EQ(ui().incomingCall->userId, QStringLiteral("2"));
    EXPECT_EQ(ui().incomingCall->displayName, QStringLiteral("user 2"));
    test::runTask(voice().declineIncomingCall());
    EXPECT_FALSE(ui().incomingCall);
    ASSERT_EQ(sent("call:decline").size(), 1u);
    EXPECT_EQ(sent("call:decline").back()["conversationId"], "dm");
    EXPECT_FALSE(ui().active);

    // The caller hangs up before an answer: the ring ends.
    fake->push(QStringLiteral("call:ring"), ring);
    ASSERT_TRUE(ui().incomingCall);
    fake->push(QStringLiteral("call:ring-stop"), {{"conversationId", "dm"}});
    EXPECT_FALSE(ui().incomingCall);

    fake->push(QStringLiteral("call:ring"), ring);
    fake->reply(QStringLiteral("call:accept"), callAck(false));
    test::runTask(voice().acceptIncomingCall());
    EXPECT_FALSE(ui().incomingCall);
    ASSERT_EQ(sent("call:accept").size(), 1u);
    EXPECT_EQ(ui().phase, VoiceSessionPhase::joined);
    EXPECT_EQ(ui().active->id, QStringLiteral("dm"));
    EXPECT_FALSE(ui().outgoingRing);
    // A ring for the call the user is in is ignored.
    fake->push(QStringLiteral("call:ring"), ring);
    EXPECT_FALSE(ui().incomingCall);
}

TEST_F(ControllerFixture, TheConnectedClockKeepsItsMomentWhileTheCallStaysJoined) {
    auto clockSub = container->listen(dmCallConnectedProvider, [](const auto*, const auto&) {});
    EXPECT_FALSE(container->read(dmCallConnectedProvider));
    fake->reply(QStringLiteral("call:start"), callAck(false), {.times = 0});
    test::runTask(voice().startDmCall(QStringLiteral("dm"), QStringLiteral("Boris")));
    const auto first = container->read(dmCallConnectedProvider);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->channelId, QStringLiteral("dm"));
    EXPECT_EQ(first->connectedAtMs, clock.wallNowMs());
    advance(5s);
    test::runTask(voice().setSelfMuted(true));
    EXPECT_EQ(container->read(dmCallConnectedProvider), first) << "other changes keep the moment";
    test::runTask(voice().leave());
    EXPECT_FALSE(container->read(dmCallConnectedProvider));
    advance(5s);
    test::runTask(voice().startDmCall(QStringLiteral("dm"), QStringLiteral("Boris")));
    ASSERT_TRUE(container->read(dmCallConnectedProvider));
    EXPECT_EQ(container->read(dmCallConnectedProvider)->connectedAtMs, clock.wallNowMs())
        << "a new call, a new moment";
    clockSub.close();
}

TEST_F(ControllerFixture, RemoteAudioFollowsDeafenAndTheVolumesWithinWhatThePlayerTakes) {
    setSettings([](preferences::SettingsState& s) {
        s.outputVolume = 400;
        contracts::VoiceParticipantAudioSettings loud;
        loud.volume = 400;
        s.participantAudioSettings = preferences::ParticipantAudioMap({{QStringLiteral("2"), loud}});
    });
    join();
    RemotePublication mic{.sid = QStringLiteral("TR_2"),
                          .kind = RemoteTrackKind::audio,
                          .source = RemoteTrackSource::microphone,
                          .subscribed = true,
                          .trackId = QStringLiteral("mst-TR_2")};
    RemotePublication share{.sid = QStringLiteral("TR_3"),
                            .kind = RemoteTrackKind::video,
                            .source = RemoteTrackSource::screenShare,
                            .subscribed = true,
                            .trackId = QStringLiteral("mst-TR_3")};
    transport->setRemote({{.identity = QStringLiteral("2"), .publications = {mic}},
                          {.identity = QStringLiteral("3#screen"), .publications = {share}}});
    ASSERT_TRUE(test::spinUntil([&] { return transport->volumes.contains(QStringLiteral("TR_2")); }));
    EXPECT_DOUBLE_EQ(transport->volumes[QStringLiteral("TR_2")], VoiceTransport::maxTrackVolume)
        << "400 % of 400 % is 16, more than the player takes";
    EXPECT_TRUE(log.contains(QStringLiteral("voice.audio.volume.clamped")));
    ASSERT_TRUE(test::spinUntil([&] { return !transport->subscribeRequests.empty(); }));
    EXPECT_EQ(transport->subscribeRequests.front(), std::pair(QStringLiteral("TR_3"), false))
        << "a share nobody watches is not received";

    test::runTask(voice().setSelfDeafened(true));
    ASSERT_TRUE(test::spinUntil([&] {
        for (const auto& [sid, want] : transport->subscribeRequests)
            if (sid == QStringLiteral("TR_2") && !want) return true;
        return false;
    })) << "deafened: nobody's audio is received";
    advance(600ms);
    ASSERT_TRUE(
        test::spinUntil([&] { return log.contains(QStringLiteral("voice.deafen.guard deafen live=")); }));
    // A new output device while deafened silences the receivers again, naming why.
    setSettings([](preferences::SettingsState& s) { s.outputDeviceId = QStringLiteral("builtin-out"); });
    advance(600ms);
    ASSERT_TRUE(
        test::spinUntil([&] { return log.contains(QStringLiteral("voice.deafen.guard output live=")); }));
}

// A volume is pushed again to a track received anew under the same publication (the bot's track after the
// user's room was made again): the player starts every new track at its own volume.
TEST_F(ControllerFixture, AVolumeIsSetAgainOnATrackReceivedAnewUnderTheSamePublication) {
    setSettings([](preferences::SettingsState& s) {
        contracts::VoiceParticipantAudioSettings quiet;
        quiet.volume = 50;
        s.participantAudioSettings = preferences::ParticipantAudioMap({{QStringLiteral("2"), quiet}});
    });
    join();
    RemotePublication mic{.sid = QStringLiteral("TR_2"),
                          .kind = RemoteTrackKind::audio,
                          .source = RemoteTrackSource::microphone,
                          .subscribed = true,
                          .trackId = QStringLiteral("mst-TR_2"),
                          .trackInstance = 1};
    transport->setRemote({{.identity = QStringLiteral("2"), .publications = {mic}}});
    ASSERT_TRUE(test::spinUntil([&] { return transport->volumes.contains(QStringLiteral("TR_2")); }));
    EXPECT_DOUBLE_EQ(transport->volumes[QStringLiteral("TR_2")], 0.5);
    ASSERT_TRUE(test::spinUntil([&] {
        return log.contains(QStringLiteral(
            "voice.audio.apply user=2 sid=TR_2 mst=mst-TR_2#1 mid=- ids=1 mic volume=0.50 ok"));
    }));

    // The same track again: nothing to push.
    transport->volumes.clear();
    transport->setRemote({{.identity = QStringLiteral("2"), .publications = {mic}}});
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(transport->volumes.contains(QStringLiteral("TR_2")));

    // Another track under the same publication: its volume is set.
    mic.trackInstance = 2;
    transport->setRemote({{.identity = QStringLiteral("2"), .publications = {mic}}});
    ASSERT_TRUE(test::spinUntil([&] { return transport->volumes.contains(QStringLiteral("TR_2")); }));
    EXPECT_DOUBLE_EQ(transport->volumes[QStringLiteral("TR_2")], 0.5);
}

// The call's connected moment: cleared by a media drop (rejoining) and taken anew when joined again; a
// voice channel has none.
TEST_F(ControllerFixture, TheConnectedClockStartsAgainAfterAMediaDropAndNeverCountsAChannel) {
    auto clockSub = container->listen(dmCallConnectedProvider, [](const auto*, const auto&) {});
    join();
    EXPECT_FALSE(container->read(dmCallConnectedProvider)) << "a voice channel is not a call";
    test::runTask(voice().leave());

    fake->reply(QStringLiteral("call:start"), callAck(false), {.times = 0});
    fake->reply(QStringLiteral("call:rejoin"), callAck(false), {.times = 0});
    test::runTask(voice().startDmCall(QStringLiteral("dm"), QStringLiteral("Boris")));
    const auto first = container->read(dmCallConnectedProvider);
    ASSERT_TRUE(first);
    advance(3s);
    transport->announce(VoiceConnectionState::disconnected);
    ASSERT_EQ(ui().phase, VoiceSessionPhase::rejoining);
    EXPECT_FALSE(container->read(dmCallConnectedProvider)) << "a drop ends the connected time";
    advance(1000ms);
    ASSERT_TRUE(test::spinUntil([&] { return ui().phase == VoiceSessionPhase::joined; }));
    const auto again = container->read(dmCallConnectedProvider);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->connectedAtMs, clock.wallNowMs());
    EXPECT_NE(again->connectedAtMs, first->connectedAtMs);
    clockSub.close();
}

// A stream that ended while watched and is watched again from its card: the server hears it is watched.
TEST_F(ControllerFixture, AStreamWatchedAgainFromItsEndedCardIsAnnounced) {
    ASSERT_NO_FATAL_FAILURE(joinWhileTwoStreams());
    const auto watches = [&] { return watchesOf("2"); };
    voice().watchStream(QStringLiteral("2"));
    auto& presence = container->read(voiceEngineProvider.notifier()).presence();
    presence.applyStreamState(QStringLiteral("c"), QStringLiteral("2"), false, std::nullopt);
    ASSERT_TRUE(ui().presence.endedStreamUserIds.contains(QStringLiteral("2")));
    const int before = watches();
    voice().watchStream(QStringLiteral("2"));
    EXPECT_TRUE(test::spinUntil([&] { return watches() == before + 1; }));
}

// Leaving with a focused stream takes the focus away with the session, though no presence change comes.
TEST_F(ControllerFixture, LeavingWithAFocusedStreamDropsTheFocus) {
    Json ack = joinAck();
    ack["participants"][0]["streaming"] = true;
    fake->reply(QStringLiteral("voice:join"), ack, {.times = 0});
    test::runTask(voice().joinChannel(QStringLiteral("c"), QStringLiteral("General")));
    ASSERT_EQ(ui().phase, VoiceSessionPhase::joined);
    voice().setOwnStreamShown(true);
    voice().setFocusedStream(kSelf);
    ASSERT_EQ(ui().focusedStreamUserId, kSelf);
    test::runTask(voice().leave());
    EXPECT_FALSE(ui().active);
    EXPECT_FALSE(ui().focusedStreamUserId) << "no channel, no focus";
}

// The own share's preview tile is the user's to show: focusing it lasts only while it is shown, and it is
// hidden again once the user is in no channel.
TEST_F(ControllerFixture, TheOwnStreamTileShowsOnlyWhileTheUserShowsIt) {
    Json ack = joinAck();
    ack["participants"][0]["streaming"] = true;
    fake->reply(QStringLiteral("voice:join"), ack, {.times = 0});
    test::runTask(voice().joinChannel(QStringLiteral("c"), QStringLiteral("General")));
    ASSERT_EQ(ui().phase, VoiceSessionPhase::joined);
    EXPECT_FALSE(ui().ownStreamShown);
    EXPECT_EQ(ui().activeRoster().size(), 2u);

    voice().setFocusedStream(kSelf);
    EXPECT_FALSE(ui().focusedStreamUserId) << "the own stream is not shown yet";
    voice().setOwnStreamShown(true);
    EXPECT_TRUE(ui().ownStreamShown);
    voice().setFocusedStream(kSelf);
    EXPECT_EQ(ui().focusedStreamUserId, kSelf);
    voice().setFocusedStream(QString());
    EXPECT_FALSE(ui().focusedStreamUserId) << "an empty id clears the focus like none";
    voice().setFocusedStream(kSelf);
    voice().setFullscreenStream(kSelf);
    EXPECT_EQ(ui().fullscreenStreamUserId, kSelf);
    voice().setOwnStreamShown(false);
    EXPECT_FALSE(ui().ownStreamShown);
    EXPECT_FALSE(ui().focusedStreamUserId) << "the hidden own stream is no longer on the stage";
    EXPECT_FALSE(ui().fullscreenStreamUserId);

    voice().setOwnStreamShown(true);
    test::runTask(voice().leave());
    EXPECT_FALSE(ui().active);
    EXPECT_FALSE(ui().ownStreamShown) << "no channel, no own tile";
}

// The taskbar buttons while the user is in a channel: four, redrawn when the microphone changes, the
// listen-only reason as the microphone's tip, cleared once on leaving; a click on the microphone while
// deafened does nothing.
TEST_F(ControllerFixture, TheTaskbarButtonsFollowTheVoiceState) {
    std::vector<QList<platform::ThumbBarButton>> sets;
    int clears = 0;
    std::function<void(int)> click;
    ThumbBarPort port{
        .style = []() -> QCoro::Task<std::optional<platform::ThumbBarStyle>> {
            co_return platform::ThumbBarStyle{.inkDark = true, .size = 16};
        },
        .set = [&sets](QList<platform::ThumbBarButton> buttons, QString) -> QCoro::Task<> {
            sets.push_back(buttons);
            co_return;
        },
        .clear = [&clears]() -> QCoro::Task<> {
            ++clears;
            co_return;
        },
        .listen = [&click](std::function<void(int)> onClick, std::function<void()>) { click = onClick; },
        .stopListening = [] {},
    };
    // Each icon is its colour's red channel, so that the test can tell the alert colour apart.
    ThumbBarSync sync(*container, port,
                      [](ui::AppIconName, QColor colour, int size) -> QCoro::Task<std::optional<QByteArray>> {
                          co_return QByteArray(size * size * 4, char(colour.red()));
                      });
    sync.start();
    const auto tips = [&] {
        QStringList out;
        for (const auto& b : sets.back()) out << b.tip;
        return out;
    };
    join();
    ASSERT_TRUE(test::spinUntil([&] { return sets.size() == 1; }));
    ASSERT_EQ(sets.back().size(), 4u);
    EXPECT_EQ(tips(), QStringList({translator.t("voice.mute"), translator.t("deafen"),
                                   translator.t("afk.turnOn"), translator.t("voice.controls.leave")}));

    voice().toggleMute();
    ASSERT_TRUE(test::spinUntil([&] { return sets.size() == 2; }));
    EXPECT_EQ(sets.back()[0].tip, translator.t("voice.unmute"));
    EXPECT_EQ(quint8(sets.back()[0].rgba[0]), 0xB2) << "a muted microphone in the alert colour";

    VoiceUiState listening = ui();
    listening.listenOnly = true;
    listening.listenOnlyReason = QStringLiteral("server_mute");
    voice().setState(listening);
    ASSERT_TRUE(test::spinUntil([&] { return sets.size() == 3; }));
    EXPECT_EQ(sets.back()[0].tip, translator.t("voice.listenOnly.serverMute"));

    voice().toggleDeafen();
    ASSERT_TRUE(test::spinUntil([&] { return ui().deafened && sets.size() == 4; }));
    EXPECT_FALSE(sets.back()[0].enabled);
    const bool muted = ui().muted;
    click(0);
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(ui().muted, muted);

    test::runTask(voice().leave());
    ASSERT_TRUE(test::spinUntil([&] { return clears == 1; }));
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(clears, 1);
    sync.dispose();
}

}  // namespace

namespace {

TEST_F(ControllerFixture, AMediaDropRejoinsOnABackoffUntilTheServerTakesTheUserBack) {
    fake->reply(QStringLiteral("voice:join"), joinAck());
    fake->refuse(QStringLiteral("voice:join"), QStringLiteral("media node unreachable"), {.times = 3});
    fake->reply(QStringLiteral("voice:join"), joinAck(), {.times = 0});
    test::runTask(voice().joinChannel(QStringLiteral("c"), QStringLiteral("General")));
    ASSERT_EQ(ui().phase, VoiceSessionPhase::joined);

    transport->announce(VoiceConnectionState::disconnected);
    EXPECT_EQ(ui().phase, VoiceSessionPhase::rejoining);
    EXPECT_EQ(ui().reconnectAttempt, 1);
    transport->announce(VoiceConnectionState::idle);
    transport->announce(VoiceConnectionState::disconnected);
    EXPECT_EQ(ui().reconnectAttempt, 1) << "a second drop while a rejoin is pending adds nothing";

    std::size_t joins = sent("voice:join").size();
    int attempt = 1;
    for (auto delay : {1000ms, 2000ms, 4000ms}) {
        advance(delay - 1ms);
        EXPECT_EQ(sent("voice:join").size(), joins) << "not before " << delay.count() << " ms";
        advance(1ms);
        ASSERT_TRUE(test::spinUntil([&] { return ui().reconnectAttempt == attempt + 1; })) << attempt;
        ++joins;
        EXPECT_EQ(sent("voice:join").size(), joins);
        EXPECT_EQ(sent("voice:join").back()["recovery"], true);
        ASSERT_TRUE(ui().error);
        EXPECT_EQ(ui().error->kind, VoiceErrorKind::connectFailed);
        ++attempt;
    }
    advance(5999ms);
    EXPECT_EQ(sent("voice:join").size(), joins) << "the fourth wait is 6 s";
    advance(1ms);
    ASSERT_TRUE(test::spinUntil([&] { return ui().phase == VoiceSessionPhase::joined; }));
    EXPECT_EQ(ui().reconnectAttempt, 0);
    EXPECT_FALSE(ui().error);
    EXPECT_EQ(transport->connects.size(), 2u) << "a new room";
    EXPECT_TRUE(ui().active);
}

TEST_F(ControllerFixture, ARejoinRefusedForAccessStandsDownInsteadOfRetrying) {
    fake->reply(QStringLiteral("voice:join"), joinAck());
    fake->refuse(QStringLiteral("voice:join"), QStringLiteral("Not a server member"), {.times = 0});
    test::runTask(voice().joinChannel(QStringLiteral("c"), QStringLiteral("General")));
    transport->announce(VoiceConnectionState::disconnected);
    advance(1000ms);
    ASSERT_TRUE(test::spinUntil([&] { return !ui().active; }));
    ASSERT_TRUE(ui().error);
    EXPECT_EQ(ui().error->kind, VoiceErrorKind::accessLost);
    const auto joins = sent("voice:join").size();
    advance(60s);
    EXPECT_EQ(sent("voice:join").size(), joins) << "no retries after a stand-down";
}

TEST_F(ControllerFixture, TheSeatIsRegisteredAgainWhenTheGatewayComesBack) {
    join();
    fake->reply(
        QStringLiteral("voice:rejoin"),
        {{"serverId", "s1"}, {"participants", Json::array({participant("1", true), participant("2")})}},
        {.times = 0});
    // The socket drops and comes back.
    connection->set(true);
    fake->setConnected(false);
    connection->set(false);
    EXPECT_TRUE(sent("voice:rejoin").empty());
    fake->setConnected(true);
    connection->set(true);
    ASSERT_TRUE(test::spinUntil([&] { return sent("voice:rejoin").size() == 1; }));
    ASSERT_TRUE(test::spinUntil(
        [&] { return log.contains("voice.gwReconcile.ok via=rejoin channel=c participants=2"); }));
    // The server listed the user muted although the user is not: the own state is told again.
    ASSERT_TRUE(test::spinUntil([&] { return !sent("voice:state").empty(); }));
    EXPECT_EQ(sent("voice:state").back()["muted"], false);
    EXPECT_EQ(transport->connects.size(), 1u) << "the media room stays up";
    EXPECT_EQ(ui().phase, VoiceSessionPhase::joined);
}

// The rejoin operation fails: the full seat acknowledgement it falls back to registers the seat, and its
// participants replace the channel's (someone who left while the socket was down is gone, a newcomer is
// listed).
TEST_F(ControllerFixture, AReconcileThatFallsBackToAJoinTakesItsParticipants) {
    join();
    fake->refuse(QStringLiteral("voice:rejoin"), QStringLiteral("rejoin unavailable"), {.times = 0});
    Json ack = joinAck();
    ack["participants"] = Json::array({participant("1"), participant("3")});
    fake->reply(QStringLiteral("voice:join"), ack, {.times = 0, .first = true});
    connection->set(true);
    fake->setConnected(false);
    connection->set(false);
    fake->setConnected(true);
    connection->set(true);
    ASSERT_TRUE(test::spinUntil([&] { return log.contains("voice.gwReconcile.ok via=join channel=c"); }));
    const auto* roster = ui().presence.rosterOf(QStringLiteral("c"));
    ASSERT_NE(roster, nullptr);
    std::vector<QString> ids;
    for (const auto& p : *roster) ids.push_back(p.userId);
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("1"), QStringLiteral("3")}));
    EXPECT_EQ(transport->connects.size(), 1u) << "the media room stays up";
}

TEST_F(ControllerFixture, AServerViewOfTheOwnSeatThatDisagreesIsCorrectedOnceAfterItLasts) {
    join();
    const Json mutedByServer = {{"channelId", "c"}, {"userId", "1"}, {"muted", true}, {"deafened", false}};
    fake->push(QStringLiteral("voice:state"), mutedByServer);
    advance(1499ms);
    EXPECT_TRUE(sent("voice:state").empty()) << "not before it lasted 1.5 s";
    advance(1ms);
    ASSERT_TRUE(test::spinUntil([&] { return sent("voice:state").size() == 1; }));
    EXPECT_EQ(sent("voice:state").back()["muted"], false);
    fake->push(QStringLiteral("voice:state"), mutedByServer);
    advance(5s);
    test::spinFor(20ms);
    EXPECT_EQ(sent("voice:state").size(), 1u) << "the same disagreement is sent once";
}

TEST_F(ControllerFixture, SignOutRunsEveryTeardownStepAlthoughOneFails) {
    join();
    // A stream shown in the pop-out window goes first.
    voice().setState(ui().copyWith({.poppedOutStreamUserId = QStringLiteral("2")}));
    bool cameraStopped = false;
    bool popoutClosedBefore = false;
    voice().addSignOutStep(QStringLiteral("screenShare"), []() -> QCoro::Task<> {
        throw std::runtime_error("share would not stop");
        co_return;
    });
    voice().addSignOutStep(QStringLiteral("camera"), [&]() -> QCoro::Task<> {
        cameraStopped = true;
        popoutClosedBefore = !ui().poppedOutStreamUserId;
        co_return;
    });
    container->read(accounts::authControllerProvider.notifier())
        .setState({.user = std::nullopt, .resolved = true});
    ASSERT_TRUE(test::spinUntil([&] { return !ui().active; }));
    EXPECT_TRUE(cameraStopped) << "the failing share step does not stop the teardown";
    EXPECT_TRUE(popoutClosedBefore) << "the pop-out closes before the own media stop";
    EXPECT_FALSE(sent("voice:leave").empty()) << "the seat is given back";
    EXPECT_TRUE(log.contains("voice.signOut.teardown failed: screenShare: share would not stop"));
    EXPECT_TRUE(log.contains("voice.signOut.teardown done failed=1"));
}

TEST_F(ControllerFixture, AnOldContainerClearsOnlyItsOwnPopoutHandler) {
    ASSERT_NE(PopoutCommandSlot::owner(), 0u) << "the controller installed its handler";
    // The next account's container installs its own before the old one goes.
    QString delivered;
    const auto newer = PopoutCommandSlot::install(
        [&delivered](const QString& message, const QString&) { delivered = message; });
    sub.close();
    container->dispose();
    container.reset();
    EXPECT_EQ(PopoutCommandSlot::owner(), newer);
    EXPECT_TRUE(PopoutCommandSlot::deliver(QStringLiteral("streamPopout:state"), QStringLiteral("{}")));
    EXPECT_EQ(delivered, QStringLiteral("streamPopout:state"));
    EXPECT_TRUE(PopoutCommandSlot::clear(newer));
}

TEST_F(ControllerFixture, TheRoomPlaysOnTheNewDefaultOutputAndCapturesFromTheNewDefaultInput) {
    join();
    ASSERT_TRUE(test::spinUntil([&] {
        return !transport->outputDevices.empty() &&
               transport->outputDevices.back() == QStringLiteral("builtin-out");
    }));
    audioDevices.devices.push_back(
        {QStringLiteral("headset-mic"), QStringLiteral("Headset"), QStringLiteral("audioinput")});
    audioDevices.devices.push_back(
        {QStringLiteral("headset-out"), QStringLiteral("Headset"), QStringLiteral("audiooutput")});
    audioDevices.defaults.captureId = QStringLiteral("headset-mic");
    audioDevices.defaults.renderId = QStringLiteral("headset-out");
    ASSERT_TRUE(audioDevices.onChange);
    audioDevices.onChange();
    advance(250ms);
    ASSERT_TRUE(
        test::spinUntil([&] { return transport->outputDevices.back() == QStringLiteral("headset-out"); }));
    auto& engine = container->read(voiceEngineProvider.notifier());
    EXPECT_EQ(engine.micGate().intent().deviceId, QStringLiteral("headset-mic"));
}

// A voice note recorded in a channel holds the microphone muted without storing that mute, and gives it back
// afterwards (stored as it was); deafening meanwhile leaves the user muted and deafened, stored so.
TEST_F(ControllerFixture, AVoiceNoteHoldsTheMicrophoneAndGivesItBack) {
    join();
    const auto stored = [this] {
        const auto& s = container->read(preferences::settingsControllerProvider);
        return std::make_tuple(s.voiceSelfMuted, s.voiceSelfDeafened, s.voiceMutedBeforeDeafen);
    };
    test::runTask(voice().beginVoiceNoteHold());
    EXPECT_TRUE(ui().recordingVoiceNote);
    EXPECT_TRUE(ui().muted);
    EXPECT_FALSE(std::get<0>(stored())) << "the hold's mute is not the user's";
    EXPECT_EQ(log.matching(QStringLiteral("voice.voiceNoteHold on")),
              QStringList{QStringLiteral("voice.voiceNoteHold on muted=false active=true")});
    test::runTask(voice().beginVoiceNoteHold());
    EXPECT_EQ(log.matching(QStringLiteral("voice.voiceNoteHold on")).size(), 1)
        << "a second begin does nothing";
    voice().toggleMute();
    test::spinFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(ui().muted) << "the hold owns the mute";

    test::runTask(voice().endVoiceNoteHold());
    EXPECT_FALSE(ui().recordingVoiceNote);
    EXPECT_FALSE(ui().muted);
    EXPECT_FALSE(std::get<0>(stored()));
    EXPECT_EQ(log.matching(QStringLiteral("voice.voiceNoteHold off")).size(), 1);

    test::runTask(voice().beginVoiceNoteHold());
    test::runTask(voice().setSelfDeafened(true));
    test::runTask(voice().endVoiceNoteHold());
    EXPECT_TRUE(ui().muted);
    EXPECT_TRUE(ui().deafened);
    EXPECT_EQ(stored(), std::make_tuple(true, true, std::optional<bool>(false)));
}

TEST_F(ControllerFixture, TheCallStageStartsExpandedForEveryCallAndTheDesktopRingsItself) {
    auto& stage = container->read(dmCallUiProvider.notifier());
    auto keep = container->listen(dmCallUiProvider, [](const auto*, const auto&) {});
    EXPECT_TRUE(stage.toggleCollapsed().collapsed);
    fake->reply(QStringLiteral("call:start"), callAck(false), {.times = 0});
    test::runTask(voice().startDmCall(QStringLiteral("dm"), QStringLiteral("Boris")));
    EXPECT_FALSE(container->read(dmCallUiProvider).collapsed) << "a new call surface starts expanded";
    EXPECT_TRUE(stage.setCollapsed(true).collapsed);
    test::runTask(voice().leave());
    EXPECT_FALSE(container->read(dmCallUiProvider).collapsed) << "leaving expands it again";

    // No system call screen on the desktop: every ring is the app's own, at once.
    auto& callKit = container->read(callKitControllerProvider.notifier());
    bool fellBack = false;
    EXPECT_FALSE(callKit.deferRing(QStringLiteral("dm"), true, [&] { fellBack = true; }));
    advance(10s);
    EXPECT_FALSE(fellBack);
    EXPECT_FALSE(callKit.ringRequestOf(
        IncomingCall{.conversationId = QStringLiteral("dm"), .userId = QStringLiteral("2")}));
    const auto request = callKit.ringRequestOf(IncomingCall{.conversationId = QStringLiteral("dm"),
                                                            .userId = QStringLiteral("2"),
                                                            .avatarId = QStringLiteral("avatars/2.png"),
                                                            .ringId = QStringLiteral("ring-1")});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->callerName, QStringLiteral("2")) << "no display name: the user id";
    EXPECT_EQ(request->selfUserId, kSelf);
    EXPECT_FALSE(request->avatarUrl) << "no REST client in this container";
    for (auto [reason, ended] :
         {std::pair{"accepted", "answeredElsewhere"}, std::pair{"declined", "declinedElsewhere"},
          std::pair{"timeout", "unanswered"}, std::pair{"cancelled", "remoteEnded"},
          std::pair{"", "remoteEnded"}})
        EXPECT_EQ(CallKitController::endReason(QString::fromLatin1(reason)), QString::fromLatin1(ended))
            << reason;
    keep.close();
}

// The direct calls that run, as the chat list, the chat header and the call stage read them.
struct DmCallsFixture : ControllerFixture {
    void SetUp() override {
        ControllerFixture::SetUp();
        callsSub = container->listen(dmCallsProvider, [](const auto*, const auto&) {});
    }
    void TearDown() override {
        callsSub.close();
        ControllerFixture::TearDown();
    }
    DmCallsState calls() { return container->read(dmCallsProvider); }
    // The people of a conversation's call by id, or "none" when no call runs there.
    QString peopleIn(const char* conversationId) {
        const auto all = calls();
        const auto entry = all.find(QString::fromLatin1(conversationId));
        if (entry == all.end()) return QStringLiteral("none");
        QStringList ids;
        for (const auto& p : entry->second) ids << p.userId;
        return QLatin1Char('[') + ids.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    void joined(const char* conversationId, const char* userId) {
        fake->push(QStringLiteral("call:joined"),
                   {{"conversationId", conversationId}, {"participant", participant(userId)}});
    }
    void left(const char* conversationId, const char* userId) {
        fake->push(QStringLiteral("call:left"), {{"conversationId", conversationId}, {"userId", userId}});
    }
    void ended(const char* conversationId) {
        fake->push(QStringLiteral("call:ended"), {{"conversationId", conversationId}});
    }
    // A load of the chat list in which these chats are marked as having a call.
    void chatsLoaded(std::initializer_list<const char*> withCall) {
        Json list = Json::array();
        for (const char* id : {"dm", "dm-2", "dm-3"}) {
            bool call = false;
            for (const char* c : withCall) call = call || QLatin1String(c) == QLatin1String(id);
            list.push_back(
                {{"conversationId", id},
                 {"user", {{"id", std::string("peer-") + id}, {"username", "peer"}, {"displayName", "Peer"}}},
                 {"callActive", call}});
        }
        std::vector<contracts::DmPayload> dms;
        for (const Json& dm : list) dms.push_back(contracts::DmPayload::fromJson(dm));
        container->read(friends::directChatsProvider.notifier())
            .replace(json::List<contracts::DmPayload>(std::move(dms)), true);
    }
    state::ProviderSubscription callsSub;
};

// Calls the user starts: the call is listed with its people from the first seat to its end, whether the
// callee answers, declines or is rung for 45 s without an answer.
TEST_F(DmCallsFixture, AnOutgoingCallIsListedFromTheRingToItsEnd) {
    fake->reply(QStringLiteral("call:start"), callAck(true), {.times = 0});
    enum class Outcome { answer, decline, timeout };
    for (Outcome outcome : {Outcome::answer, Outcome::decline, Outcome::timeout}) {
        SCOPED_TRACE(int(outcome));
        test::runTask(voice().startDmCall(QStringLiteral("dm"), QStringLiteral("Boris")));
        joined("dm", "1");
        ASSERT_EQ(ui().outgoingRing, OutgoingRingState::ringing);
        EXPECT_EQ(peopleIn("dm"), QStringLiteral("[1]")) << "ringing: the caller alone in the call";
        switch (outcome) {
            case Outcome::answer:
                advance(5s);
                joined("dm", "2");
                EXPECT_FALSE(ui().outgoingRing);
                EXPECT_EQ(peopleIn("dm"), QStringLiteral("[1,2]"));
                joined("dm", "2");
                EXPECT_EQ(peopleIn("dm"), QStringLiteral("[1,2]")) << "one seat per person";
                left("dm", "2");
                EXPECT_EQ(peopleIn("dm"), QStringLiteral("[1]"));
                break;
            case Outcome::decline:
                fake->push(QStringLiteral("call:ring-stop"),
                           {{"conversationId", "dm"}, {"reason", "declined"}});
                EXPECT_EQ(ui().outgoingRing, OutgoingRingState::declined);
                EXPECT_EQ(peopleIn("dm"), QStringLiteral("[1]")) << "declined: the caller is still in it";
                break;
            case Outcome::timeout:
                advance(45s);
                EXPECT_EQ(ui().outgoingRing, OutgoingRingState::noAnswer);
                EXPECT_EQ(peopleIn("dm"), QStringLiteral("[1]"));
                break;
        }
        // The caller hangs up: the server takes the seat back and ends the call.
        test::runTask(voice().leave());
        left("dm", "1");
        EXPECT_EQ(peopleIn("dm"), QStringLiteral("[]")) << "the last one out leaves an empty entry";
        ended("dm");
        EXPECT_EQ(peopleIn("dm"), QStringLiteral("none"));
    }
}

// A call that rings for the user: the call runs (the caller sits in it) before it is answered; declining it
// leaves it running for the caller until it ends; answering seats the user.
TEST_F(DmCallsFixture, AnIncomingCallRunsWhileItRingsAndIsAnsweredOrDeclined) {
    const Json ring{{"conversationId", "dm"}, {"from", participant("2")}, {"video", false}, {"ringId", "r1"}};
    joined("dm", "2");
    fake->push(QStringLiteral("call:ring"), ring);
    ASSERT_TRUE(ui().incomingCall);
    EXPECT_EQ(peopleIn("dm"), QStringLiteral("[2]"));
    test::runTask(voice().declineIncomingCall());
    EXPECT_EQ(peopleIn("dm"), QStringLiteral("[2]")) << "declining does not end the caller's call";
    left("dm", "2");
    ended("dm");
    EXPECT_EQ(peopleIn("dm"), QStringLiteral("none"));

    advance(61s);
    joined("dm", "2");
    fake->push(QStringLiteral("call:ring"),
               {{"conversationId", "dm"}, {"from", participant("2")}, {"ringId", "r2"}});
    fake->reply(QStringLiteral("call:accept"), callAck(false));
    test::runTask(voice().acceptIncomingCall());
    joined("dm", "1");
    EXPECT_EQ(peopleIn("dm"), QStringLiteral("[2,1]"));
    EXPECT_EQ(ui().active->id, QStringLiteral("dm"));
}

// The chat list brings the calls it marks, except one that ended less than a minute before; a reload
// never removes an entry nor forgets the people known.
TEST_F(DmCallsFixture, AReloadOfTheChatListAddsMarkedCallsButNotOnesThatJustEnded) {
    chatsLoaded({"dm", "dm-2"});
    EXPECT_EQ(peopleIn("dm"), QStringLiteral("[]"));
    EXPECT_EQ(peopleIn("dm-2"), QStringLiteral("[]"));
    EXPECT_EQ(peopleIn("dm-3"), QStringLiteral("none"));
    joined("dm", "2");
    ended("dm-2");
    chatsLoaded({"dm-2", "dm-3"});  // read before the end of dm-2's call, after dm's end was not yet told
    EXPECT_EQ(peopleIn("dm"), QStringLiteral("[2]")) << "known people win; no entry is removed by a reload";
    EXPECT_EQ(peopleIn("dm-2"), QStringLiteral("none")) << "ended 0 s ago";
    EXPECT_EQ(peopleIn("dm-3"), QStringLiteral("[]"));
    advance(59s);
    chatsLoaded({"dm-2"});
    EXPECT_EQ(peopleIn("dm-2"), QStringLiteral("none")) << "ended 59 s ago";
    advance(1s);
    chatsLoaded({"dm-2"});
    EXPECT_EQ(peopleIn("dm-2"), QStringLiteral("[]")) << "ended 60 s ago";

    // Events of another shape are ignored.
    fake->push(QStringLiteral("call:joined"), {{"conversationId", 7}, {"participant", participant("4")}});
    fake->push(QStringLiteral("call:joined"), {{"conversationId", "dm-3"}, {"participant", "4"}});
    fake->push(QStringLiteral("call:left"), {{"conversationId", "dm"}, {"userId", 2}});
    fake->push(QStringLiteral("call:ended"), {{"conversationId", Json::array()}});
    left("dm-9", "2");
    EXPECT_EQ(peopleIn("dm"), QStringLiteral("[2]"));
    EXPECT_EQ(peopleIn("dm-3"), QStringLiteral("[]"));
    EXPECT_EQ(peopleIn("dm-9"), QStringLiteral("none"));
}

// Loading the people of a call: an answer replaces the entry, an empty one removes it, a failure is
// logged and changes nothing.
TEST_F(DmCallsFixture, HydrateLoadsThePeopleOfACall) {
    chatsLoaded({"dm"});
    auto& notifier = container->read(dmCallsProvider.notifier());
    fake->reply(QStringLiteral("call:info"),
                {{"participants", Json::array({participant("2"), 5, participant("3")})}});
    test::runTask(notifier.hydrate(QStringLiteral("dm")));
    EXPECT_EQ(peopleIn("dm"), QStringLiteral("[2,3]")) << "a participant that is no object is skipped";
    ASSERT_EQ(sent("call:info").size(), 1u);
    EXPECT_EQ(sent("call:info").back()["conversationId"], "dm");
    fake->refuse(QStringLiteral("call:info"), QStringLiteral("Not in this call"));
    test::runTask(notifier.hydrate(QStringLiteral("dm")));
    EXPECT_EQ(peopleIn("dm"), QStringLiteral("[2,3]"));
    EXPECT_TRUE(log.has(QStringLiteral("dmCalls.hydrate.failed dm: GatewayException: Not in this call")));
    fake->reply(QStringLiteral("call:info"), {{"participants", Json::array()}});
    test::runTask(notifier.hydrate(QStringLiteral("dm")));
    EXPECT_EQ(peopleIn("dm"), QStringLiteral("none"));
}

struct ResumeFixture : ControllerFixture {
    void store(std::int64_t ageMs, const char* extra = "") {
        const QString at =
            QDateTime::fromMSecsSinceEpoch(clock.wallNowMs() - ageMs, Qt::UTC).toString(Qt::ISODateWithMs);
        prefs.setText(
            QString::fromLatin1(VoiceResume::kPreferenceKey),
            QStringLiteral(R"({"v":1,"serverId":"s1","channelId":"c","channelName":"General","at":"%1"%2})")
                .arg(at, QString::fromLatin1(extra)));
    }
    std::optional<VoiceResumeRecord> offered() {
        resumeSub = container->listen(voiceResumeProvider, [](const auto*, const auto&) {});
        return container->read(voiceResumeProvider);
    }
    bool kept() const { return prefs.text(QString::fromLatin1(VoiceResume::kPreferenceKey)).has_value(); }
    state::ProviderSubscription resumeSub;
};

TEST_F(ResumeFixture, ARecordIsOfferedWithinTenMinutesAndNotWhenStaleOrDatedAhead) {
    struct Case {
        std::int64_t ageMs;
        bool offered;
        const char* why;
    };
    for (const Case& c : {Case{9 * 60'000 + 59'000, true, "9 min 59 s old"},
                          Case{10 * 60'000 + 1'000, false, "10 min 1 s old"},
                          Case{-30'000, true, "30 s ahead: a small clock difference"},
                          Case{-3'600'000, false, "an hour ahead is not trusted"}}) {
        resumeSub.close();
        container->invalidate(voiceResumeProvider);
        store(c.ageMs);
        const auto record = offered();
        EXPECT_EQ(record.has_value(), c.offered) << c.why;
        EXPECT_EQ(kept(), c.offered) << c.why << ": a record not offered is deleted";
    }
}

// A stored record that does not decode is reported and deleted; nothing is offered.
TEST_F(ResumeFixture, AnUndecodableRecordIsReportedAndDeleted) {
    prefs.setText(QString::fromLatin1(VoiceResume::kPreferenceKey), QStringLiteral("{not json"));
    EXPECT_FALSE(offered());
    EXPECT_FALSE(kept());
    EXPECT_EQ(log.matching(QStringLiteral("voiceResume.load failed: ")).size(), 1);
}

TEST_F(ResumeFixture, TheChannelIsRememberedWhileInItAndForgottenOnLeave) {
    store(0, R"(,"userId":7)");
    const auto loaded = offered();
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->userId) << "a user id that is not a text is left out";
    join();
    const auto saved = container->read(voiceResumeProvider);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->channelId, QStringLiteral("c"));
    EXPECT_EQ(saved->channelName, QStringLiteral("General"));
    EXPECT_EQ(saved->userId, kSelf);
    advance(30s);
    EXPECT_EQ(container->read(voiceResumeProvider)->atMs, clock.wallNowMs()) << "rewritten every 30 s";
    test::runTask(voice().leave());
    EXPECT_FALSE(container->read(voiceResumeProvider));
    EXPECT_FALSE(kept());
}

// ---- own media

Json publisherToken(const char* suffix) {
    return {{"token", "publisher-secret"},
            {"url", "ws://media"},
            {"roomName", "voice-c"},
            {"identity", std::string(kSelf.toStdString()) + "#" + suffix}};
}

TEST_F(ControllerFixture, ScreenShareNeedsASeatAndAGuestSharesAt720pWithoutStoringIt) {
    const ScreenShareSource chosen{.id = QStringLiteral("screen:0"),
                                   .type = QStringLiteral("screen"),
                                   .title = QStringLiteral("Screen 1"),
                                   .quality = buildScreenShareQuality(ScreenSharePreset::p1440, 60)};
    test::runTask(voice().startScreenShare(chosen));
    EXPECT_TRUE(ownMedia->tracks.empty()) << "no capture without a seat";
    EXPECT_FALSE(ui().error.has_value());

    join();
    fake->reply(QStringLiteral("voice:stream-publisher-token"), publisherToken("screen"), {.times = 0});
    fake->reply(QStringLiteral("voice:stream:start"),
                Json{{"stream", {{"streamId", "s1"}, {"startedAt", "2026-12-18T05:00:00.000Z"}}}},
                {.times = 0});
    auto& auth = container->read(accounts::authControllerProvider.notifier());
    auto guest = auth.state();
    guest.user->guestAccount = true;
    auth.setState(guest);
    const auto storedBefore = container->read(preferences::settingsControllerProvider).screenShareQuality;
    test::runTask(voice().startScreenShare(chosen));
    ASSERT_EQ(ownMedia->tracks.size(), 1u);
    const auto& capture = ownMedia->tracks[0]->capture();
    EXPECT_EQ(capture.width, 1280);
    EXPECT_EQ(capture.height, 720);
    EXPECT_EQ(capture.frameRate, 15);
    EXPECT_EQ(capture.maxBitrate, 1'750'000);
    EXPECT_TRUE(ui().screenShare.live);
    EXPECT_EQ(ui().screenShare.preset, QStringLiteral("720p"));
    EXPECT_EQ(ui().screenShare.fps, 15);
    EXPECT_EQ(container->read(preferences::settingsControllerProvider).screenShareQuality, storedBefore);
    ASSERT_EQ(sent("voice:stream:start").size(), 1u);
    EXPECT_EQ(sent("voice:stream:start")[0].at("channelId"), "c");
    EXPECT_EQ(sent("voice:stream:start")[0].at("sourceType"), "screen");
}

TEST_F(ControllerFixture, CameraGoesOnAndLeavingReleasesItWithoutAVideoOffSignal) {
    join();
    fake->reply(QStringLiteral("voice:camera-publisher-token"), publisherToken("camera"), {.times = 0});
    fake->reply(QStringLiteral("voice:video"), Json::object(), {.times = 0});
    test::runTask(voice().toggleCamera());
    EXPECT_TRUE(ui().camera.enabled);
    EXPECT_EQ(ui().camera.channelId, QStringLiteral("c"));
    ASSERT_EQ(sent("voice:video").size(), 1u);
    EXPECT_EQ(sent("voice:video")[0].at("videoOn"), true);
    EXPECT_EQ(ownMedia->liveRooms(), 1);

    test::runTask(voice().leave());
    EXPECT_TRUE(test::spinUntil([&] { return !ui().camera.enabled && ownMedia->liveRooms() == 0; }));
    EXPECT_EQ(sent("voice:video").size(), 1u) << "a released room tells the gateway nothing";
    EXPECT_TRUE(ownMedia->tracks[0]->stopped);
}

// A media drop rejoins in full; the server's roster no longer marks the user's video, so the camera that is
// still live is announced again.
TEST_F(ControllerFixture, TheLiveCameraIsAnnouncedAgainAfterARejoin) {
    join();
    fake->reply(QStringLiteral("voice:camera-publisher-token"), publisherToken("camera"), {.times = 0});
    fake->reply(QStringLiteral("voice:video"), Json::object(), {.times = 0});
    test::runTask(voice().toggleCamera());
    ASSERT_EQ(sent("voice:video").size(), 1u);

    transport->announce(VoiceConnectionState::disconnected);
    advance(1000ms);
    ASSERT_TRUE(test::spinUntil([&] { return ui().phase == VoiceSessionPhase::joined; }));
    ASSERT_TRUE(test::spinUntil([&] { return sent("voice:video").size() == 2u; }));
    EXPECT_EQ(sent("voice:video")[1].at("videoOn"), true);
    EXPECT_TRUE(ui().camera.enabled);
}

// Watching a member's stream and stopping tell the server, for the channel the user is in.
TEST_F(ControllerFixture, WatchingAStreamAndStoppingTellTheServer) {
    ASSERT_NO_FATAL_FAILURE(joinWhileTwoStreams());
    voice().watchStream(QStringLiteral("2"));
    voice().stopWatchingStream(QStringLiteral("2"));
    ASSERT_TRUE(test::spinUntil([&] { return sent("voice:stream:watch").size() == 2u; }));
    const auto watch = sent("voice:stream:watch");
    EXPECT_EQ(watch[0], (Json{{"channelId", "c"}, {"targetUserId", "2"}, {"watching", true}}));
    EXPECT_EQ(watch[1], (Json{{"channelId", "c"}, {"targetUserId", "2"}, {"watching", false}}));
}

// After a media drop the server has forgotten what the user watched: each watched stream still on air is
// watched again, one that stopped meanwhile is not.
TEST_F(ControllerFixture, TheWatchedStreamsAreAnnouncedAgainAfterARejoin) {
    ASSERT_NO_FATAL_FAILURE(joinWhileTwoStreams());
    voice().watchStream(QStringLiteral("2"));
    ASSERT_TRUE(test::spinUntil([&] { return watchesOf("2") == 1; })) << "watching tells the server";

    test::LogCapture log;
    transport->announce(VoiceConnectionState::disconnected);
    advance(1000ms);
    ASSERT_TRUE(test::spinUntil([&] { return ui().phase == VoiceSessionPhase::joined; }));
    EXPECT_TRUE(test::spinUntil([&] { return watchesOf("2") == 2; })) << "watched again after the rejoin";
    EXPECT_TRUE(log.contains(QStringLiteral("voice.reassert.watching channel=c streams=1")));

    // The streamer stops: the next rejoin has nothing to watch again.
    Json quiet = joinAck();
    fake->reply(QStringLiteral("voice:join"), quiet, {.times = 0});
    auto& presence = container->read(voiceEngineProvider.notifier()).presence();
    presence.applyStreamState(QStringLiteral("c"), QStringLiteral("2"), false, std::nullopt);
    transport->announce(VoiceConnectionState::disconnected);
    advance(1000ms);
    ASSERT_TRUE(test::spinUntil([&] { return ui().phase == VoiceSessionPhase::joined; }));
    (void)test::spinUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(watchesOf("2"), 2);
}

// A video call, started or answered with the camera: the camera goes on once the call is joined.
TEST_F(ControllerFixture, AVideoCallStartedOrAnsweredTurnsTheCameraOn) {
    fake->reply(QStringLiteral("call:camera-publisher-token"), publisherToken("camera"), {.times = 0});
    fake->reply(QStringLiteral("call:video"), Json::object(), {.times = 0});
    fake->reply(QStringLiteral("call:start"), callAck(false), {.times = 0});
    test::runTask(voice().startDmCall(QStringLiteral("dm"), QStringLiteral("Boris"), true));
    ASSERT_EQ(ui().phase, VoiceSessionPhase::joined);
    EXPECT_TRUE(ui().camera.enabled);
    EXPECT_EQ(ui().camera.channelId, QStringLiteral("dm"));
    ASSERT_EQ(sent("call:video").size(), 1u);
    EXPECT_EQ(sent("call:video")[0].at("videoOn"), true);
    test::runTask(voice().leave());
    ASSERT_TRUE(test::spinUntil([&] { return !ui().camera.enabled; }));

    // Answered with the camera.
    const Json ring{{"conversationId", "dm2"}, {"from", participant("2")}, {"video", true}, {"ringId", "r2"}};
    fake->push(QStringLiteral("call:ring"), ring);
    ASSERT_TRUE(ui().incomingCall);
    fake->reply(QStringLiteral("call:accept"), callAck(false));
    test::runTask(voice().acceptIncomingCall(true));
    ASSERT_EQ(ui().phase, VoiceSessionPhase::joined);
    EXPECT_TRUE(ui().camera.enabled);
    EXPECT_EQ(ui().camera.channelId, QStringLiteral("dm2"));
    test::runTask(voice().leave());
    ASSERT_TRUE(test::spinUntil([&] { return !ui().camera.enabled; }));

    // Answered without it: the camera stays off.
    fake->push(QStringLiteral("call:ring"), ring);
    fake->reply(QStringLiteral("call:accept"), callAck(false));
    test::runTask(voice().acceptIncomingCall(false));
    ASSERT_EQ(ui().phase, VoiceSessionPhase::joined);
    EXPECT_FALSE(ui().camera.enabled);
}

TEST_F(ControllerFixture, SigningOutTurnsTheCameraOffWithItsSignalBeforeTheLeave) {
    join();
    fake->reply(QStringLiteral("voice:camera-publisher-token"), publisherToken("camera"), {.times = 0});
    fake->reply(QStringLiteral("voice:video"), Json::object(), {.times = 0});
    test::runTask(voice().toggleCamera());
    ASSERT_TRUE(ui().camera.enabled);

    container->read(accounts::authControllerProvider.notifier())
        .setState({.user = std::nullopt, .resolved = true});
    ASSERT_TRUE(test::spinUntil([&] { return !ui().active; }));
    ASSERT_EQ(sent("voice:video").size(), 2u);
    EXPECT_EQ(sent("voice:video")[1].at("videoOn"), false) << "the gateway hears the camera go off";
    EXPECT_FALSE(sent("voice:leave").empty());
    EXPECT_EQ(ownMedia->liveRooms(), 0);
    EXPECT_TRUE(ownMedia->tracks[0]->stopped);
    EXPECT_TRUE(log.contains("voice.signOut.teardown done failed=0"));
}

}  // namespace

// ---- microphone and camera permission

namespace {

// A permission component as a platform with one would answer: a status per permission and what the user
// says when asked.
class ScriptedPermissions : public PermissionComponent {
public:
    std::map<PermissionKind, PermissionStatus> status_;
    PermissionStatus answer = PermissionStatus::denied;
    std::vector<PermissionKind> asked;
    QCoro::Task<PermissionStatus> status(PermissionKind kind) override {
        const auto it = status_.find(kind);
        co_return it == status_.end() ? PermissionStatus::granted : it->second;
    }
    QCoro::Task<PermissionStatus> request(PermissionKind kind) override {
        asked.push_back(kind);
        status_[kind] = answer;
        co_return answer;
    }
    QCoro::Task<> openAppSettings() override { co_return; }
};

struct PermissionFixture : ControllerFixture {
    std::shared_ptr<ScriptedPermissions> permissions = std::make_shared<ScriptedPermissions>();
    void SetUp() override {
        ControllerFixture::SetUp();
        setPermissionComponent(permissions);
    }
    void TearDown() override {
        setPermissionComponent(nullptr);
        ControllerFixture::TearDown();
    }
};

}  // namespace

TEST(VoicePermissions, WithoutAComponentEveryCheckPassesAndAFinalRefusalIsNeverAskedAgain) {
    EXPECT_TRUE(test::runTask(ensureMicPermission()));
    EXPECT_TRUE(test::runTask(ensureCameraPermission()));
    EXPECT_TRUE(test::runTask(micPermissionGranted()));
    auto permissions = std::make_shared<ScriptedPermissions>();
    setPermissionComponent(permissions);
    permissions->status_[PermissionKind::microphone] = PermissionStatus::refused;
    EXPECT_FALSE(test::runTask(ensureMicPermission()));
    EXPECT_TRUE(permissions->asked.empty());
    permissions->status_[PermissionKind::camera] = PermissionStatus::denied;
    permissions->answer = PermissionStatus::granted;
    EXPECT_TRUE(test::runTask(ensureCameraPermission()));
    EXPECT_EQ(permissions->asked, std::vector<PermissionKind>{PermissionKind::camera});
    setPermissionComponent(nullptr);
}

// Refused microphone: a channel join and a call start still go ahead, muted, and show why; a camera refused
// stays off with its own error.
TEST_F(PermissionFixture, ARefusedMicrophoneJoinsMutedAndARefusedCameraStaysOff) {
    // The error shows until the session's next word replaces it.
    std::vector<contracts::VoiceError> shown;
    auto watch =
        container->listen(voiceControllerProvider, [&](const VoiceUiState*, const VoiceUiState& next) {
            if (next.error && (shown.empty() || !(shown.back() == *next.error))) shown.push_back(*next.error);
        });
    const auto micDenied =
        contracts::VoiceError{VoiceErrorKind::micDenied, QStringLiteral("Microphone permission denied")};
    permissions->status_[PermissionKind::microphone] = PermissionStatus::denied;
    fake->reply(QStringLiteral("voice:join"), joinAck(), {.times = 0});
    test::runTask(voice().joinChannel(QStringLiteral("c"), QStringLiteral("General")));
    ASSERT_EQ(ui().phase, VoiceSessionPhase::joined);
    EXPECT_EQ(permissions->asked, std::vector<PermissionKind>{PermissionKind::microphone}) << "asked once";
    EXPECT_TRUE(ui().muted);
    EXPECT_EQ(sent("voice:join").back()["muted"], true);
    EXPECT_EQ(shown, std::vector<contracts::VoiceError>{micDenied});

    permissions->status_[PermissionKind::camera] = PermissionStatus::refused;
    test::runTask(voice().toggleCamera());
    EXPECT_FALSE(ui().camera.enabled);
    ASSERT_TRUE(ui().error);
    EXPECT_EQ(ui().error->kind, VoiceErrorKind::cameraDenied);
    EXPECT_EQ(ownMedia->liveRooms(), 0);
    test::runTask(voice().leave());

    fake->reply(QStringLiteral("call:start"), callAck(false), {.times = 0});
    shown.clear();
    test::runTask(voice().startDmCall(QStringLiteral("dm"), QStringLiteral("Boris")));
    ASSERT_EQ(ui().phase, VoiceSessionPhase::joined);
    EXPECT_TRUE(ui().muted);
    EXPECT_EQ(sent("call:start").size(), 1u);
    EXPECT_EQ(shown, std::vector<contracts::VoiceError>{micDenied});
    watch.close();
}

// Unmuting after the microphone failed asks for the permission first: refused keeps the user muted with
// the error; granted retries the microphone and unmutes.
TEST_F(PermissionFixture, UnmutingAfterAFailedMicrophoneAsksForThePermissionFirst) {
    transport->failPublish = QStringLiteral("no microphone");
    join();
    ASSERT_EQ(ui().micCapture, MicCaptureState::failed);
    test::runTask(voice().setSelfMuted(true));
    permissions->status_[PermissionKind::microphone] = PermissionStatus::refused;
    test::runTask(voice().toggleMuteTask());
    EXPECT_TRUE(ui().muted);
    ASSERT_TRUE(ui().error);
    EXPECT_EQ(ui().error->kind, VoiceErrorKind::micDenied);

    permissions->status_[PermissionKind::microphone] = PermissionStatus::granted;
    transport->failPublish.reset();
    const auto before = transport->publishes.size();
    test::runTask(voice().toggleMuteTask());
    EXPECT_FALSE(ui().muted);
    EXPECT_GT(transport->publishes.size(), before) << "the microphone was tried again";
}

// Push-to-talk sounds: engaging in a call plays "on" once, releasing plays "off" once; outside a call a
// press and its release are silent, and a release after the call ended still closes the sound pair.
TEST(PttBeeperTest, EngageAndReleaseSoundOnlyForAPressInACall) {
    std::vector<bool> played;
    PttBeeper beeper([&](bool on) { played.push_back(on); });
    struct Step {
        bool held, inCall;
    };
    const Step steps[] = {{true, false}, {false, false}, {true, true}, {true, true},
                          {false, true}, {false, true},  {true, true}, {false, false}};
    for (const auto& s : steps) beeper.onHeldChange(s.held, s.inCall);
    EXPECT_EQ(played, (std::vector<bool>{true, false, true, false}));
}

// The ring's attention outside the window: a ring for a new conversation toasts and flashes only when the
// window is not focused and call notifications are on; a replaced ring toasts again; the end of the ring
// takes back only what was shown.
TEST(CallRingAttentionTest, ToastAndFlashOnlyOutsideTheWindowAndWithCallNotificationsOn) {
    bool focused = false;
    bool allowed = true;
    std::vector<QString> said;
    CallRingAttention attention({
        .windowFocused = [&] { return focused; },
        .callsAllowed = [&] { return allowed; },
        .showToast =
            [&](const QString& tag, const QString& title, const QString& body, const QString& conversation) {
                said.push_back(QStringLiteral("toast %1 %2 %3 %4").arg(tag, title, body, conversation));
            },
        .dismissToast = [&](const QString& tag) { said.push_back(QStringLiteral("dismiss ") + tag); },
        .flash =
            [&](bool on) { said.push_back(on ? QStringLiteral("flash on") : QStringLiteral("flash off")); },
    });
    const IncomingCall a{.conversationId = QStringLiteral("dm-a"),
                         .userId = QStringLiteral("2"),
                         .displayName = QStringLiteral("Bob")};
    IncomingCall again = a;
    again.ringId = QStringLiteral("r2");
    const IncomingCall b{.conversationId = QStringLiteral("dm-b"), .userId = QStringLiteral("3")};

    attention.onRingChange(std::nullopt, a, QStringLiteral("Incoming call"));
    attention.onRingChange(a, again, QStringLiteral("Incoming call"));
    attention.onRingChange(again, b, QStringLiteral("Incoming video call"));
    attention.onRingChange(b, std::nullopt, {});
    EXPECT_EQ(said,
              (std::vector<QString>{
                  QStringLiteral("toast call-ring Bob Incoming call dm-a"), QStringLiteral("flash on"),
                  QStringLiteral("toast call-ring 3 Incoming video call dm-b"), QStringLiteral("flash on"),
                  QStringLiteral("dismiss call-ring"), QStringLiteral("flash off")}));

    said.clear();
    focused = true;
    attention.onRingChange(std::nullopt, a, {});
    attention.onRingChange(a, std::nullopt, {});
    focused = false;
    allowed = false;
    attention.onRingChange(std::nullopt, a, {});
    attention.onRingChange(a, std::nullopt, {});
    EXPECT_TRUE(said.empty())
        << "in the window, or with call notifications off, nothing is shown or taken back";
}

// ---- an account switch during a join

// The steps of a join a switch of accounts (the account's container disposed) can land in: the gateway's
// seat answer, the media room's connect, the microphone's publish.
enum class JoinStep { seatAnswer, mediaConnect, microphone };

struct AccountSwitchDuringJoin : ControllerFixture, ::testing::WithParamInterface<JoinStep> {};

// Whatever the join waited on comes back after the switch and finds the room closed on a transport that is
// still there; the transport is let go once the join's own steps are done.
TEST_P(AccountSwitchDuringJoin, NeverReachesWhatTheAccountTookWithIt) {
    ASSERT_NE(transport, nullptr);
    const auto gone = transport->gone;
    const JoinStep step = GetParam();
    fake->reply(QStringLiteral("voice:join"), joinAck(),
                {.delay = step == JoinStep::seatAnswer ? 5s : 0ms, .times = 0});
    transport->hold = step == JoinStep::mediaConnect;
    transport->holdPublish = step == JoinStep::microphone;
    state::spawn(voice().joinChannel(QStringLiteral("c"), QStringLiteral("General")),
                 QStringLiteral("test.join"));
    fakes::FakeVoiceTransport* held = transport;
    switch (step) {
        case JoinStep::seatAnswer:
            ASSERT_TRUE(test::spinUntil([&] { return fake->pending() > 0; }));
            break;
        case JoinStep::mediaConnect:
            ASSERT_TRUE(test::spinUntil([&] { return held->gate != nullptr; }));
            break;
        case JoinStep::microphone:
            ASSERT_TRUE(test::spinUntil([&] { return held->publishGate != nullptr; }));
            break;
    }
    const auto gate = held->gate;
    const auto publishGate = held->publishGate;
    sub.close();
    container->dispose();
    container.reset();
    // The slow side answers now.
    if (gate) gate->open = true;
    if (publishGate) publishGate->open = true;
    advance(6s);
    ASSERT_TRUE(test::spinUntil([&] { return *gone; })) << "the transport is let go once the join ended";
}

INSTANTIATE_TEST_SUITE_P(EachStep, AccountSwitchDuringJoin,
                         ::testing::Values(JoinStep::seatAnswer, JoinStep::mediaConnect,
                                           JoinStep::microphone));

// ---- the leave of a quit

// A quit leaves the channel and waits for that leave with a limit of its own. When the account's container
// (and the voice session with it) goes while the server has not answered the leave yet, the leave ends
// without an error once the answer comes: the quit goes on at once instead of waiting out its limit.
TEST_F(ControllerFixture, AQuitLeaveWhoseSessionWentMeanwhileEndsWithoutAnError) {
    join();
    fake->reply(QStringLiteral("voice:leave"), Json::object(), {.delay = 2s, .first = true});
    struct Outcome {
        bool ended = false;
        bool failed = false;
    };
    auto outcome = std::make_shared<Outcome>();
    auto quit = [](QCoro::Task<> leave, std::shared_ptr<Outcome> out) -> QCoro::Task<> {
        try {
            co_await std::move(leave);
        } catch (...) {
            out->failed = true;
        }
        out->ended = true;
    };
    state::spawn(quit(voice().leaveForExit(), outcome), QStringLiteral("test.quitLeave"));
    ASSERT_TRUE(test::spinUntil([&] { return fake->pending() > 0; })) << "the leave waits for the server";
    EXPECT_FALSE(outcome->ended);
    sub.close();
    container->dispose();
    container.reset();
    // The server answers the leave now.
    advance(2s);
    ASSERT_TRUE(test::spinUntil([&] { return outcome->ended; })) << "the quit's leave ends";
    EXPECT_FALSE(outcome->failed) << "a session that went leaves nothing to fail";
    EXPECT_EQ(sent("voice:leave").size(), 1u) << "the leave reached the server once";
}

// ---- listen-only

// A channel without the speak right: the room refuses publishing, so the user is listen-only with the
// server's reason at once and the microphone is never tried (no "microphone not available").
TEST_F(ControllerFixture, AChannelWithoutTheSpeakRightIsListenOnlyWithItsReason) {
    Json ack = joinAck();
    ack["listenOnly"] = "no_speak";
    fake->reply(QStringLiteral("voice:join"), ack, {.times = 0});
    transport->publishAllowed = false;
    test::runTask(voice().joinChannel(QStringLiteral("c"), QStringLiteral("General")));
    ASSERT_EQ(ui().phase, VoiceSessionPhase::joined);
    EXPECT_TRUE(ui().listenOnly);
    EXPECT_EQ(ui().listenOnlyReason, QStringLiteral("no_speak"));
    ASSERT_TRUE(ui().error);
    EXPECT_EQ(ui().error->kind, VoiceErrorKind::listenOnly);
    EXPECT_EQ(ui().error->reason, QStringLiteral("no_speak"));
    EXPECT_TRUE(transport->publishes.empty()) << "no publish is tried in a room that refuses it";

    // Leaving clears listen-only; the next room, which lets the user speak, publishes again.
    test::runTask(voice().leave());
    EXPECT_FALSE(ui().listenOnly);
    transport->publishAllowed = true;
    fake->reply(QStringLiteral("voice:join"), joinAck(), {.times = 0, .first = true});
    test::runTask(voice().joinChannel(QStringLiteral("c2"), QStringLiteral("Other")));
    EXPECT_FALSE(ui().listenOnly);
    EXPECT_EQ(ui().micCapture, MicCaptureState::live);
    EXPECT_EQ(transport->publishes.size(), 1u);
}

// A permission taken away during the session (a server mute) is noticed: the microphone goes and the user
// is listen-only with the mute's reason; given back, the microphone returns with "lifted".
TEST_F(ControllerFixture, APublishPermissionTakenAwayAndGivenBackIsFollowed) {
    join();
    ASSERT_EQ(ui().micCapture, MicCaptureState::live);
    fake->push(QStringLiteral("server:voice-mute"),
               Json{{"serverId", "s1"}, {"userId", kSelf.toStdString()}, {"voiceMuted", true}});
    transport->setCanPublish(false);
    ASSERT_TRUE(test::spinUntil([&] { return ui().listenOnly; }));
    EXPECT_EQ(ui().listenOnlyReason, QStringLiteral("server_mute"));
    ASSERT_TRUE(test::spinUntil([&] { return !transport->microphone(); })) << "the microphone is released";

    fake->push(QStringLiteral("server:voice-mute"),
               Json{{"serverId", "s1"}, {"userId", kSelf.toStdString()}, {"voiceMuted", false}});
    transport->setCanPublish(true);
    ASSERT_TRUE(test::spinUntil([&] { return ui().micCapture == MicCaptureState::live; }));
    EXPECT_FALSE(ui().listenOnly);
    ASSERT_TRUE(ui().error);
    EXPECT_EQ(ui().error->reason, QStringLiteral("lifted"));
}

// ---- affinity

// Leaving a server channel reloads the affinity scores three seconds later; joining one does not.
TEST_F(ControllerFixture, LeavingAChannelReloadsTheAffinityScoresAMomentLater) {
    fake->reply(QStringLiteral("voice:affinity"),
                Json{{"channels", Json::array({Json{{"serverId", "s1"}, {"channelId", "c"}, {"score", 4}}})}},
                {.times = 0});
    auto keep = container->listen(voiceAffinityControllerProvider, [](const auto*, const auto&) {});
    join();
    advance(4s);
    test::spinFor(20ms);
    const auto before = sent("voice:affinity").size();
    EXPECT_EQ(container->read(voiceAffinityControllerProvider).channel(QStringLiteral("c")), 0.0);
    test::runTask(voice().leave());
    advance(2s);
    test::spinFor(20ms);
    EXPECT_EQ(sent("voice:affinity").size(), before) << "not before three seconds";
    advance(1s);
    ASSERT_TRUE(test::spinUntil([&] { return sent("voice:affinity").size() == before + 1; }));
    ASSERT_TRUE(test::spinUntil(
        [&] { return container->read(voiceAffinityControllerProvider).channel(QStringLiteral("c")) > 0; }));
}

// ---- what the voice room receives

// Pop-out windows as the controller makes them; the test needs only their existence.
class QuietWindows : public PopoutWindowHost {
public:
    std::int64_t create(const QString&) override { return ++next; }
    void setFrame(std::int64_t, QRect) override {}
    void center(std::int64_t) override {}
    void setTitle(std::int64_t, const QString&) override {}
    void show(std::int64_t) override {}
    void hide(std::int64_t) override {}
    QCoro::Task<> invoke(std::int64_t, QString, QString) override { co_return; }
    std::int64_t next = 0;
};

// The user's own camera comes back from the media server as a participant of its own: it is never
// received (the self view draws the local frames). A watched stream is received until it is popped out
// into its own window, which receives it over its own connection; popped in, it is received here again.
TEST_F(ControllerFixture, TheOwnCameraIsNeverReceivedAndAPoppedOutStreamOnlyInItsWindow) {
    const auto windows = std::make_shared<QuietWindows>();
    installPopoutWindowHost(windows);
    fake->reply(QStringLiteral("voice:stream-viewer-token"),
                Json{{"token", "viewer"}, {"url", "ws://media"}, {"roomName", "voice-c"}}, {.times = 0});
    joinWhileTwoStreams();
    const auto video = [](const char* sid, RemoteTrackSource source) {
        return RemotePublication{
            .sid = QString::fromLatin1(sid), .kind = RemoteTrackKind::video, .source = source};
    };
    transport->setRemote({{.identity = QStringLiteral("1#camera"),
                           .publications = {video("TR_own", RemoteTrackSource::camera)}},
                          {.identity = QStringLiteral("2#camera"),
                           .publications = {video("TR_cam", RemoteTrackSource::camera)}},
                          {.identity = QStringLiteral("2#screen"),
                           .publications = {video("TR_scr", RemoteTrackSource::screenShare)}}});
    const auto asked = [&](const char* sid, bool want) {
        for (const auto& [s, w] : transport->subscribeRequests)
            if (s == QLatin1String(sid) && w == want) return true;
        return false;
    };
    const auto received = [&](const char* sid) {
        for (const auto& p : transport->remoteParticipants())
            for (const auto& pub : p.publications)
                if (pub.sid == QLatin1String(sid)) return pub.subscribed;
        return false;
    };
    ASSERT_TRUE(test::spinUntil([&] { return asked("TR_cam", true); }));
    voice().watchStream(QStringLiteral("2"));
    ASSERT_TRUE(test::spinUntil([&] { return received("TR_scr"); })) << "a watched stream is received";
    EXPECT_FALSE(asked("TR_own", true)) << "the own camera is not received";

    test::runTask(voice().popOutStream(QStringLiteral("2")));
    ASSERT_EQ(ui().poppedOutStreamUserId, QStringLiteral("2"));
    ASSERT_TRUE(test::spinUntil([&] { return !received("TR_scr"); }))
        << "its window receives it, not the room";
    EXPECT_TRUE(received("TR_cam"));

    test::runTask(voice().closeStreamPopout());
    EXPECT_FALSE(ui().poppedOutStreamUserId);
    EXPECT_TRUE(test::spinUntil([&] { return received("TR_scr"); })) << "popped in: received here again";
    EXPECT_FALSE(asked("TR_own", true));
    installPopoutWindowHost(nullptr);
}

// ---- refusals of a call

// The server's privacy and service refusals of a call start are told as a restricted call, with the
// server's text; any other failure is not.
TEST_F(ControllerFixture, ACallRefusedByItsPrivacyOrAServiceChatIsARestrictedCall) {
    struct Case {
        const char* refusal;
        std::optional<VoiceErrorKind> kind;
    };
    const Case cases[] = {
        {"This user restricts who can video call them", VoiceErrorKind::videoCallRestricted},
        {"This user restricts who can call them", VoiceErrorKind::callRestricted},
        {"recipient_deleted", VoiceErrorKind::callRestricted},
        {"service_chat", VoiceErrorKind::callRestricted},
        {"Something else", std::nullopt},
    };
    for (const Case& c : cases) {
        fake->refuse(QStringLiteral("call:start"), QString::fromLatin1(c.refusal));
        voice().dismissError();
        test::runTask(voice().startDmCall(QStringLiteral("dm-2"), QStringLiteral("Bob")));
        if (c.kind) {
            ASSERT_TRUE(ui().error) << c.refusal;
            EXPECT_EQ(ui().error->kind, *c.kind) << c.refusal;
            EXPECT_TRUE(ui().error->reason.value_or(QString()).contains(QString::fromLatin1(c.refusal)))
                << c.refusal;
        } else {
            EXPECT_TRUE(!ui().error || (ui().error->kind != VoiceErrorKind::callRestricted &&
                                        ui().error->kind != VoiceErrorKind::videoCallRestricted))
                << c.refusal;
        }
    }
}
