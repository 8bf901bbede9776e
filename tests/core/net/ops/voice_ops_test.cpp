// Voice channel, direct call and temporary room operations against the development gateway.
#include "core/net/ops/voice_ops.h"
#include "core/contracts/server.gen.h"
#include "core/contracts/voice.gen.h"
#include "core/net/ops/voice_results.gen.h"
#include "ops_test_support.h"

using namespace talemo::contracts;
using talemo::Json;
using namespace talemo::test;

namespace {

const char* const kSecret = "lk-media-token-7f3a";

const Json kParticipant{{"userId", "u2"}, {"displayName", "Bob"}, {"username", "bob"},
                        {"muted", false}, {"deafened", false},    {"streaming", false}};
const Json kJoin{{"token", kSecret},
                 {"url", "wss://media.test"},
                 {"roomName", "voice-ch1"},
                 {"serverId", "s1"},
                 {"participants", Json::array({kParticipant})}};
const Json kCallJoin{
    {"token", kSecret}, {"url", "wss://media.test"}, {"roomName", "call-c1"}, {"ringing", true}};
const Json kRejoin{{"serverId", "s1"}, {"participants", Json::array({kParticipant})}};
const Json kSnapshot{{"byChannel", Json::array({{{"channelId", "ch1"}, {"count", 3}}})}};
const Json kAffinity{{"channels", Json::array({{{"serverId", "s1"}, {"channelId", "ch1"}, {"score", 2.5}}})}};
const Json kPublisher{
    {"token", kSecret}, {"url", "wss://media.test"}, {"roomName", "voice-ch1"}, {"identity", "u1#cam"}};
const Json kViewer{{"token", kSecret}, {"url", "wss://media.test"}, {"roomName", "voice-ch1"}};
const Json kStream{{"streamId", "st1"}, {"startedAt", "2026-01-02T03:04:05Z"}, {"sourceType", "window"}};
const Json kChannel{
    {"id", "ch9"}, {"name", "Room 1"}, {"type", "voice"}, {"isPrivate", false}, {"position", 4}};

}  // namespace

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> voiceCases() {
    const Json none = nullptr;
    const Json participants = recordsOf<VoiceParticipant>(Json::array({kParticipant}));
    return std::vector<OpCase>{
        // Voice channels.
        {"voice:join",
         [](const Areas& g) { return asJsonTask(g.voice().voiceJoin("ch1", true, false)); },
         {{"channelId", "ch1"}, {"muted", true}, {"deafened", false}},
         kJoin,
         recordOf<VoiceJoinResult>(kJoin)},
        {"voice:join",
         [](const Areas& g) { return asJsonTask(g.voice().voiceJoin("ch1", false, true, true)); },
         {{"channelId", "ch1"}, {"muted", false}, {"deafened", true}, {"recovery", true}},
         kJoin,
         recordOf<VoiceJoinResult>(kJoin)},
        {"voice:rejoin",
         [](const Areas& g) { return asJsonTask(g.voice().voiceRejoin("ch1")); },
         {{"channelId", "ch1"}},
         kRejoin,
         recordOf<VoiceRejoinResult>(kRejoin)},
        {"voice:leave",
         [](const Areas& g) { return asJsonTask(g.voice().voiceLeave("ch1")); },
         {{"channelId", "ch1"}},
         none,
         none},
        {"voice:state",
         [](const Areas& g) { return asJsonTask(g.voice().voiceState("ch1", false, true)); },
         {{"channelId", "ch1"}, {"muted", false}, {"deafened", true}},
         none,
         none},
        {"voice:speaking",
         [](const Areas& g) { return asJsonTask(g.voice().voiceSpeaking(true)); },
         {{"speaking", true}},
         none,
         none},
        {"voice:video",
         [](const Areas& g) { return asJsonTask(g.voice().voiceVideo("ch1", true)); },
         {{"channelId", "ch1"}, {"videoOn", true}},
         none,
         none},
        {"voice:snapshot",
         [](const Areas& g) { return asJsonTask(g.voice().voiceSnapshot("s1")); },
         {{"serverId", "s1"}},
         kSnapshot,
         recordOf<VoicePresenceSnapshot>(kSnapshot)},
        {"voice:affinity", [](const Areas& g) { return asJsonTask(g.voice().voiceAffinity()); },
         Json::object(), kAffinity, recordOf<VoiceAffinityPayload>(kAffinity)},
        {"voice:camera-publisher-token",
         [](const Areas& g) { return asJsonTask(g.voice().voiceCameraPublisherToken("ch1")); },
         {{"channelId", "ch1"}},
         kPublisher,
         recordOf<VoiceStreamPublisherToken>(kPublisher)},
        {"voice:stream-publisher-token",
         [](const Areas& g) { return asJsonTask(g.voice().voiceStreamPublisherToken("ch1")); },
         {{"channelId", "ch1"}},
         kPublisher,
         recordOf<VoiceStreamPublisherToken>(kPublisher)},
        {"voice:stream-viewer-token",
         [](const Areas& g) { return asJsonTask(g.voice().voiceStreamViewerToken("ch1")); },
         {{"channelId", "ch1"}},
         kViewer,
         recordOf<VoiceStreamViewerToken>(kViewer)},
        {"voice:stream:start",
         [](const Areas& g) { return asJsonTask(g.voice().voiceStreamStart("ch1")); },
         {{"channelId", "ch1"}},
         {{"stream", kStream}},
         recordOf<VoiceStreamState>(kStream)},
        {"voice:stream:start",
         [](const Areas& g) {
             return asJsonTask(g.voice().voiceStreamStart("ch1", true, "window", "Editor"));
         },
         {{"channelId", "ch1"}, {"sourceType", "window"}, {"title", "Editor"}, {"resume", true}},
         {{"stream", kStream}},
         recordOf<VoiceStreamState>(kStream)},
        {"voice:stream:stop",
         [](const Areas& g) { return asJsonTask(g.voice().voiceStreamStop("ch1")); },
         {{"channelId", "ch1"}},
         none,
         none},
        {"voice:stream:watch",
         [](const Areas& g) { return asJsonTask(g.voice().voiceStreamWatch("ch1", "u2", false)); },
         {{"channelId", "ch1"}, {"targetUserId", "u2"}, {"watching", false}},
         none,
         none},
        {"voice:move",
         [](const Areas& g) { return asJsonTask(g.voice().moveVoiceMember("s1", "u2", "ch2")); },
         {{"serverId", "s1"}, {"userId", "u2"}, {"channelId", "ch2"}},
         none,
         none},
        // Direct calls.
        {"call:start",
         [](const Areas& g) { return asJsonTask(g.voice().callStart("c1", true)); },
         {{"conversationId", "c1"}, {"video", true}},
         kCallJoin,
         recordOf<CallJoinResult>(kCallJoin)},
        {"call:accept",
         [](const Areas& g) { return asJsonTask(g.voice().callAccept("c1")); },
         {{"conversationId", "c1"}},
         kCallJoin,
         recordOf<CallJoinResult>(kCallJoin)},
        {"call:rejoin",
         [](const Areas& g) { return asJsonTask(g.voice().callRejoin("c1")); },
         {{"conversationId", "c1"}},
         {{"participants", Json::array({kParticipant})}, {"token", kSecret}, {"url", "wss://media.test"}},
         {{"participants", participants}, {"token", kSecret}, {"url", "wss://media.test"}}},
        {"call:rejoin",
         [](const Areas& g) { return asJsonTask(g.voice().callRejoin("c1")); },
         {{"conversationId", "c1"}},
         {{"participants", Json::array({1, kParticipant})}, {"url", nullptr}},
         {{"participants", participants}, {"token", ""}, {"url", ""}}},
        {"call:decline",
         [](const Areas& g) { return asJsonTask(g.voice().callDecline("c1")); },
         {{"conversationId", "c1"}},
         none,
         none},
        {"call:leave",
         [](const Areas& g) { return asJsonTask(g.voice().callLeave("c1")); },
         {{"conversationId", "c1"}},
         none,
         none},
        {"call:ring-again",
         [](const Areas& g) { return asJsonTask(g.voice().callRingAgain("c1")); },
         {{"conversationId", "c1"}},
         none,
         none},
        {"call:state",
         [](const Areas& g) { return asJsonTask(g.voice().callState("c1", true, true)); },
         {{"conversationId", "c1"}, {"muted", true}, {"deafened", true}},
         none,
         none},
        {"call:speaking",
         [](const Areas& g) { return asJsonTask(g.voice().callSpeaking("c1", false)); },
         {{"conversationId", "c1"}, {"speaking", false}},
         none,
         none},
        {"call:video",
         [](const Areas& g) { return asJsonTask(g.voice().callVideo("c1", false)); },
         {{"conversationId", "c1"}, {"videoOn", false}},
         none,
         none},
        {"call:info",
         [](const Areas& g) { return asJsonTask(g.voice().callInfo("c1")); },
         {{"conversationId", "c1"}},
         {{"participants", Json::array({kParticipant, "x"})}},
         participants},
        {"call:info",
         [](const Areas& g) { return asJsonTask(g.voice().callInfo("c1")); },
         {{"conversationId", "c1"}},
         {{"participants", kParticipant}},
         Json::array()},
        {"call:camera-publisher-token",
         [](const Areas& g) { return asJsonTask(g.voice().callCameraPublisherToken("c1")); },
         {{"conversationId", "c1"}},
         kPublisher,
         recordOf<VoiceStreamPublisherToken>(kPublisher)},
        {"call:stream-publisher-token",
         [](const Areas& g) { return asJsonTask(g.voice().callStreamPublisherToken("c1")); },
         {{"conversationId", "c1"}},
         kPublisher,
         recordOf<VoiceStreamPublisherToken>(kPublisher)},
        {"call:stream:start",
         [](const Areas& g) { return asJsonTask(g.voice().callStreamStart("c1")); },
         {{"conversationId", "c1"}},
         {{"stream", kStream}},
         recordOf<VoiceStreamState>(kStream)},
        {"call:stream:start",
         [](const Areas& g) { return asJsonTask(g.voice().callStreamStart("c1", "screen", "Desk")); },
         {{"conversationId", "c1"}, {"sourceType", "screen"}, {"title", "Desk"}},
         {{"stream", kStream}},
         recordOf<VoiceStreamState>(kStream)},
        {"call:stream:stop",
         [](const Areas& g) { return asJsonTask(g.voice().callStreamStop("c1")); },
         {{"conversationId", "c1"}},
         none,
         none},
        // Temporary rooms.
        {"voice:room:create",
         [](const Areas& g) { return asJsonTask(g.voice().createRoom("ch1", "Room 1")); },
         {{"entryId", "ch1"}, {"name", "Room 1"}},
         {{"channelId", "ch9"}, {"created", true}, {"name", "Room 1"}},
         {{"channelId", "ch9"}, {"created", true}, {"name", "Room 1"}}},
        {"voice:room:create",
         [](const Areas& g) { return asJsonTask(g.voice().createRoom("ch1", "Room 1")); },
         {{"entryId", "ch1"}, {"name", "Room 1"}},
         {{"channelId", "ch9"}, {"created", "yes"}, {"name", "Room 1"}},
         {{"channelId", "ch9"}, {"created", false}, {"name", "Room 1"}}},
        {"voice:room:create",
         [](const Areas& g) { return asJsonTask(g.voice().createRoom("ch1", "Room 1")); },
         {{"entryId", "ch1"}, {"name", "Room 1"}},
         {{"channelId", "ch9"}, {"name", "Room 1"}},
         {{"channelId", "ch9"}, {"created", false}, {"name", "Room 1"}}},
        {"room:update",
         [](const Areas& g) { return asJsonTask(g.voice().updateRoom("s1", "ch9", "Den", true, 10)); },
         {{"serverId", "s1"}, {"channelId", "ch9"}, {"name", "Den"}, {"userLimit", nullptr}},
         kChannel,
         recordOf<ChannelPayload>(kChannel)},
        {"room:update",
         [](const Areas& g) { return asJsonTask(g.voice().updateRoom("s1", "ch9", std::nullopt, false, 5)); },
         {{"serverId", "s1"}, {"channelId", "ch9"}, {"userLimit", 5}},
         kChannel,
         recordOf<ChannelPayload>(kChannel)},
        {"room:update",
         [](const Areas& g) { return asJsonTask(g.voice().updateRoom("s1", "ch9")); },
         {{"serverId", "s1"}, {"channelId", "ch9"}},
         kChannel,
         recordOf<ChannelPayload>(kChannel)},
    };
}

TEST_F(FakeOpsTest, VoiceOperations) {
    runTable(connected(), voiceCases());
}

// The first rows over the real gateway.
TEST_F(OpsTest, VoiceOperationsReachTheBackend) {
    runTable(connected(), firstRows(voiceCases()));
}

TEST_F(FakeOpsTest, VoiceAnswersOfTheWrongShapeAndRefusalsFailTheCall) {
    auto& c = connected();
    const auto createRoom = [](const Areas& g) { return asJsonTask(g.voice().createRoom("ch1", "Room 1")); };
    const std::vector<FailureCase> failures{
        {"voice:room:create",
         {{"channelId", "ch9"}, {"created", true}},
         createRoom,
         "VoiceRoomAnswer.name: expected a text, got nothing (missing or null)"},
        {"voice:room:create",
         {{"channelId", 9}, {"name", "Room 1"}},
         createRoom,
         "VoiceRoomAnswer.channelId: expected a text, got a number"},
        {"voice:stream:start",
         {{"streamId", "st1"}},
         [](const Areas& g) { return asJsonTask(g.voice().voiceStreamStart("ch1")); },
         "gateway: expected a map, got null"},
        {"call:stream:start",
         {{"stream", "st1"}},
         [](const Areas& g) { return asJsonTask(g.voice().callStreamStart("c1")); },
         "gateway: expected a map, got string"},
        {"voice:join", Json::array({kJoin}),
         [](const Areas& g) { return asJsonTask(g.voice().voiceJoin("ch1", false, false)); },
         "gateway: expected a map, got array"},
        {"call:info", Json::array({kParticipant}),
         [](const Areas& g) { return asJsonTask(g.voice().callInfo("c1")); },
         "gateway: expected a map, got array"},
    };
    runFailures(c, failures);

    // The server's refusal text reaches the caller unchanged; the connection carries on.
    expectRefusal(c, "voice:room:create", "Rooms too often", createRoom);
}

TEST_F(OpsTest, VoiceTransportIsAPlainEmitThatNeverFails) {
    make().voice().voiceTransport("relay", "udp", "tls");  // no socket: nothing, no failure
    auto& c = connected();
    c.voice().voiceTransport();
    c.voice().voiceTransport("relay", std::nullopt, "tls");
    ASSERT_TRUE(spinUntil([&] { return received("voice:transport").size() == 2; }));
    spinFor(std::chrono::milliseconds(50));
    const Json got = received("voice:transport");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["raw"], rawOf("voice:transport", Json::object()));
    EXPECT_EQ(got[1]["raw"],
              rawOf("voice:transport", {{"candidateType", "relay"}, {"relayProtocol", "tls"}}));
    EXPECT_FALSE(got[0]["acked"].get<bool>());
    EXPECT_FALSE(got[1]["acked"].get<bool>());
}

TEST_F(FakeOpsTest, MediaTokensNeverReachLogsOrTextForms) {
    auto& c = connected();
    const QString secret = QString::fromLatin1(kSecret);
    script("voice:join", kJoin);
    const auto join = runTask(c.voice().voiceJoin("ch1", false, false));
    EXPECT_EQ(join.token, secret);
    script("call:accept", kCallJoin);
    const auto call = runTask(c.voice().callAccept("c1"));
    script("voice:stream-publisher-token", kPublisher);
    const auto publisher = runTask(c.voice().voiceStreamPublisherToken("ch1"));
    script("voice:stream-viewer-token", kViewer);
    const auto viewer = runTask(c.voice().voiceStreamViewerToken("ch1"));
    for (const QString& text : {join.toString(), call.toString(), publisher.toString(), viewer.toString()}) {
        EXPECT_FALSE(text.contains(secret)) << text.toStdString();
    }
    // A malformed answer that carries a token fails without showing it; a late answer is dropped unseen.
    script("call:start", {{"token", kSecret}, {"url", 5}});
    EXPECT_EQ(failureOf([](const Areas& g) { return asJsonTask(g.voice().callStart("c1", false)); }, c)
                  .find(kSecret),
              std::string::npos);
    gateway().reply("voice:camera-publisher-token", kPublisher, {.delay = std::chrono::milliseconds(20200)});
    auto late = startTask(c.voice().voiceCameraPublisherToken("ch1"));
    clock.advance(std::chrono::seconds(20));
    ASSERT_TRUE(spinUntil([&] { return late->done; }));
    EXPECT_TRUE(late->error);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(log.matching("late ack").isEmpty());
    EXPECT_TRUE(log.matching(secret).isEmpty());
}
