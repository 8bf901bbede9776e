// Message, reaction, read-state, mute and typing operations against the development gateway: payloads key by
// key, results, hooks of sending, the entering of conversations, and the shared failure paths.
#include "core/contracts/conversation.gen.h"
#include "core/contracts/message.gen.h"
#include "core/contracts/notification.gen.h"
#include "core/net/ops/message_results.gen.h"
#include "core/net/ops/reaction_results.gen.h"
#include "ops_test_support.h"

using namespace std::chrono_literals;
using namespace talemo::contracts;
using talemo::Json;
using namespace talemo::test;

namespace {

const Json kMessage{{"id", "m1"},
                    {"conversationId", "c1"},
                    {"authorId", "u1"},
                    {"content", "hi"},
                    {"createdAt", "2024-01-01T00:00:00Z"}};
const Json kMessage2{{"id", "m2"},
                     {"conversationId", "c1"},
                     {"authorId", "u2"},
                     {"content", "yo"},
                     {"createdAt", "2024-01-01T00:00:01Z"}};
const Json kReaction{{"emoji", "👍"}, {"count", 2}, {"reactedByMe", true}};
const Json kReadState{
    {"conversationId", "c1"}, {"lastReadId", "m2"}, {"unreadCount", 0}, {"mentionCount", 0}};
const Json kMute{{"sourceType", "channel"}, {"sourceId", "ch1"}, {"createdAt", "2024-01-01T00:00:00Z"}};

AttachmentPayload attachment() {
    return AttachmentPayload::fromJson(
        {{"id", "a1"}, {"url", "https://x/a"}, {"filename", "a.png"}, {"type", "image/png"}, {"size", 3}});
}

}  // namespace

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> messageCases() {
    const Json changes{{"seq", 9}, {"deleted", Json::array({"m0"})}, {"messages", Json::array({kMessage})}};
    const Json forward{
        {"forwarded", Json::array({{{"conversationId", "c2"}, {"messageIds", Json::array({"m9"})}}})}};
    return std::vector<OpCase>{
        {"message:edit",
         [](const Areas& g) { return asJsonTask(g.messages().editMessage("m1", "hi")); },
         {{"messageId", "m1"}, {"content", "hi"}, {"conversationId", nullptr}, {"color", nullptr}},
         kMessage,
         recordOf<MessagePayload>(kMessage)},
        {"message:edit",
         [](const Areas& g) {
             return asJsonTask(
                 g.messages().editMessage("m1", "hi", talemo::json::List{attachment()}, "red", "c1"));
         },
         {{"messageId", "m1"},
          {"content", "hi"},
          {"conversationId", "c1"},
          {"attachments", Json::array({attachment().toJson()})},
          {"color", "red"}},
         kMessage,
         recordOf<MessagePayload>(kMessage)},
        {"message:delete",
         [](const Areas& g) { return asJsonTask(g.messages().deleteMessage("m1", std::nullopt)); },
         {{"messageId", "m1"}, {"conversationId", nullptr}},
         {{"conversationId", "c1"}, {"id", "m1"}, {"x", 1}},
         {{"conversationId", "c1"}, {"id", "m1"}}},
        {"message:forward",
         [](const Areas& g) {
             return asJsonTask(g.messages().forwardMessages("c1", {"m1", "m2"}, QStringList{"c2"}, false,
                                                            std::nullopt, "k1"));
         },
         {{"fromConversationId", "c1"},
          {"messageIds", {"m1", "m2"}},
          {"toConversationIds", Json::array({"c2"})},
          {"clientId", "k1"}},
         forward,
         recordOf<MessageForwardResultPayload>(forward)},
        {"message:forward",
         [](const Areas& g) {
             return asJsonTask(
                 g.messages().forwardMessages("c1", QStringList{"m1"}, {"c2", "c3"}, true, "see", "k2"));
         },
         {{"fromConversationId", "c1"},
          {"messageIds", Json::array({"m1"})},
          {"toConversationIds", {"c2", "c3"}},
          {"hideSender", true},
          {"comment", "see"},
          {"clientId", "k2"}},
         Json::object(),
         recordOf<MessageForwardResultPayload>(Json::object())},
        {"message:pin",
         [](const Areas& g) { return asJsonTask(g.messages().setMessagePinned("c1", "m1", true)); },
         {{"conversationId", "c1"}, {"messageId", "m1"}, {"pinned", true}},
         {{"pinned", false}},
         false},
        {"message:listened",
         [](const Areas& g) { return asJsonTask(g.messages().markListened("c1", "m1")); },
         {{"conversationId", "c1"}, {"messageId", "m1"}},
         {{"whatever", 1}},
         nullptr},
        {"message:embeds:suppress",
         [](const Areas& g) { return asJsonTask(g.messages().suppressMessageEmbeds("m1", "c1")); },
         {{"messageId", "m1"}, {"conversationId", "c1"}},
         kMessage,
         recordOf<MessagePayload>(kMessage)},
        {"messages:pinned",
         [](const Areas& g) { return asJsonTask(g.messages().listPinnedMessages("c1")); },
         {{"conversationId", "c1"}, {"limit", nullptr}},
         Json::array({kMessage, kMessage2}),
         recordsOf<MessagePayload>(Json::array({kMessage, kMessage2}))},
        {"messages:history",
         [](const Areas& g) { return asJsonTask(g.messages().getHistory("c1", 30)); },
         {{"conversationId", "c1"}, {"before", nullptr}, {"limit", 30}},
         Json::array(),
         Json::array()},
        {"messages:history",
         [](const Areas& g) { return asJsonTask(g.messages().getHistory("c1", 30, "m5")); },
         {{"conversationId", "c1"}, {"before", "m5"}, {"limit", 30}},
         Json::array({kMessage}),
         recordsOf<MessagePayload>(Json::array({kMessage}))},
        {"messages:sync",
         [](const Areas& g) { return asJsonTask(g.messages().syncMessages("c1", "m1", 100)); },
         {{"conversationId", "c1"}, {"after", "m1"}, {"limit", 100}},
         Json::array({kMessage2}),
         recordsOf<MessagePayload>(Json::array({kMessage2}))},
        {"messages:changes",
         [](const Areas& g) { return asJsonTask(g.messages().getChanges("c1", 4)); },
         {{"conversationId", "c1"}, {"sinceSeq", 4}, {"limit", nullptr}},
         changes,
         recordOf<MessagesChangesPayload>(changes)},
        {"messages:search",
         [](const Areas& g) { return asJsonTask(g.messages().searchMessages("c1", "cat")); },
         {{"conversationId", "c1"}, {"query", "cat"}, {"before", nullptr}, {"limit", nullptr}},
         Json::array({kMessage}),
         recordsOf<MessagePayload>(Json::array({kMessage}))},
        {"conversation:media",
         [](const Areas& g) { return asJsonTask(g.messages().conversationMedia("c1")); },
         {{"conversationId", "c1"}},
         {{"total", 3}},
         recordOf<ConversationMediaPagePayload>({{"total", 3}})},
        {"conversation:media",
         [](const Areas& g) { return asJsonTask(g.messages().conversationMedia("c1", "m9", 40)); },
         {{"conversationId", "c1"}, {"before", "m9"}, {"limit", 40}},
         Json::object(),
         recordOf<ConversationMediaPagePayload>(Json::object())},
        {"conversation:locate",
         [](const Areas& g) { return asJsonTask(g.messages().locateConversation("c1")); },
         {{"conversationId", "c1"}},
         {{"kind", "channel"}, {"serverId", "s1"}, {"channelId", "c1"}},
         recordOf<ConversationLocationPayload>(
             {{"kind", "channel"}, {"serverId", "s1"}, {"channelId", "c1"}})},
        {"messages:search",
         [](const Areas& g) { return asJsonTask(g.messages().searchMessages("c1", "cat", "m9", 20)); },
         {{"conversationId", "c1"}, {"query", "cat"}, {"before", "m9"}, {"limit", 20}},
         Json::array(),
         Json::array()},
    };
}

TEST_F(FakeOpsTest, MessageOperationsSendTheirKeysInOrderAndReadTheirResults) {
    runTable(connected(), messageCases());
}

// The first rows over the real gateway.
TEST_F(OpsTest, MessageOperationsReachTheBackend) {
    runTable(connected(), firstRows(messageCases()));
}

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> reactionCases() {
    const Json user{{"id", "u1"}, {"username", "ann"}, {"displayName", "Ann"}};
    return std::vector<OpCase>{
        {"message:react",
         [](const Areas& g) { return asJsonTask(g.reactions().reactToMessage("m1", "👍", std::nullopt)); },
         {{"messageId", "m1"}, {"emoji", "👍"}, {"conversationId", nullptr}},
         {{"reaction", kReaction}},
         recordOf<ReactionSummaryPayload>(kReaction)},
        {"message:unreact",
         [](const Areas& g) { return asJsonTask(g.reactions().unreactToMessage("m1", "👍", "c1")); },
         {{"messageId", "m1"}, {"emoji", "👍"}, {"conversationId", "c1"}},
         {{"reaction", kReaction}},
         recordOf<ReactionSummaryPayload>(kReaction)},
        {"message:reaction-users",
         [](const Areas& g) { return asJsonTask(g.reactions().listReactionUsers("m1", "👍", std::nullopt)); },
         {{"messageId", "m1"}, {"emoji", "👍"}},
         Json::array({user}),
         recordsOf<ReactionUserPayload>(Json::array({user}))},
        {"reactions:mine",
         [](const Areas& g) { return asJsonTask(g.reactions().myReactions("c1", "m1")); },
         {{"conversationId", "c1"}, {"messageId", "m1"}},
         {{"emojis", {"a", 1, "b"}}},
         {"a", "b"}},
        {"reactions:mine",
         [](const Areas& g) { return asJsonTask(g.reactions().myReactions("c1", "m1")); },
         {{"conversationId", "c1"}, {"messageId", "m1"}},
         Json::object(),
         Json::array()},
        {"reactions:remove-user",
         [](const Areas& g) { return asJsonTask(g.reactions().removeUserReactions("c1", "m1", "u2")); },
         {{"conversationId", "c1"}, {"messageId", "m1"}, {"userId", "u2"}},
         {{"removed", Json::array({"x"})}},
         Json::array({"x"})},
        {"reactions:unread",
         [](const Areas& g) { return asJsonTask(g.reactions().unreadReactions("c1")); },
         {{"conversationId", "c1"}},
         {{"count", 3.0}},
         {{"count", 3}, {"messageIds", Json::array()}}},
        {"reactions:unread",
         [](const Areas& g) { return asJsonTask(g.reactions().unreadReactions("c1")); },
         {{"conversationId", "c1"}},
         {{"messageIds", {"m1", 2, "m3"}}},
         {{"count", 0}, {"messageIds", {"m1", "m3"}}}},
        {"reactions:read",
         [](const Areas& g) { return asJsonTask(g.reactions().readReactions("c1", false, {})); },
         {{"conversationId", "c1"}},
         {{"count", 2.7}},
         2},
        {"reactions:read",
         [](const Areas& g) { return asJsonTask(g.reactions().readReactions("c1", true, {})); },
         {{"conversationId", "c1"}, {"all", true}},
         Json::object(),
         0},
        {"reactions:read",
         [](const Areas& g) {
             return asJsonTask(g.reactions().readReactions("c1", false, QStringList{"m1"}));
         },
         {{"conversationId", "c1"}, {"messageIds", Json::array({"m1"})}},
         {{"count", 1}},
         1},
        {"read:ack",
         [](const Areas& g) { return asJsonTask(g.reactions().ackRead("c1", "m2")); },
         {{"conversationId", "c1"}, {"lastReadId", "m2"}},
         kReadState,
         recordOf<ReadStatePayload>(kReadState)},
        {"read:get",
         [](const Areas& g) { return asJsonTask(g.reactions().getReadState("c1")); },
         {{"conversationId", "c1"}},
         kReadState,
         recordOf<ReadStatePayload>(kReadState)},
        {"read:list", [](const Areas& g) { return asJsonTask(g.reactions().listReadStates()); },
         Json::object(), Json::array({kReadState}), recordsOf<ReadStatePayload>(Json::array({kReadState}))},
        {"mute:set",
         [](const Areas& g) {
             return asJsonTask(g.reactions().setMute(MuteSourceType::channel, "ch1", std::nullopt));
         },
         {{"sourceType", "channel"}, {"sourceId", "ch1"}, {"mutedUntil", nullptr}},
         kMute,
         recordOf<MutePayload>(kMute)},
        {"mute:set",
         [](const Areas& g) {
             return asJsonTask(g.reactions().setMute(MuteSourceType::server, "s1", "2030-01-01T00:00:00Z"));
         },
         {{"sourceType", "server"}, {"sourceId", "s1"}, {"mutedUntil", "2030-01-01T00:00:00Z"}},
         kMute,
         recordOf<MutePayload>(kMute)},
        {"mute:clear",
         [](const Areas& g) { return asJsonTask(g.reactions().clearMute(MuteSourceType::user, "u1")); },
         {{"sourceType", "user"}, {"sourceId", "u1"}},
         "anything",
         nullptr},
        {"mutes:list", [](const Areas& g) { return asJsonTask(g.reactions().listMutes()); }, Json::object(),
         Json::array({kMute}), recordsOf<MutePayload>(Json::array({kMute}))},
    };
}

TEST_F(FakeOpsTest, ReactionReadStateAndMuteOperations) {
    runTable(connected(), reactionCases());
}

// The first rows over the real gateway.
TEST_F(OpsTest, ReactionOperationsReachTheBackend) {
    runTable(connected(), firstRows(reactionCases()));
}

TEST_F(FakeOpsTest, WrongShapesOfPlainValuesFailWithReaderErrors) {
    auto& c = connected();
    const std::vector<ReaderErrorCase> cases{
        {"message:delete",
         {{"conversationId", "c1"}},
         [](const Areas& g) { return asJsonTask(g.messages().deleteMessage("m1", "c1")); }},
        {"message:pin",
         {{"pinned", "yes"}},
         [](const Areas& g) { return asJsonTask(g.messages().setMessagePinned("c1", "m1", true)); }},
        {"message:react",
         {{"reaction", "x"}},
         [](const Areas& g) { return asJsonTask(g.reactions().reactToMessage("m1", "x", "c1")); }},
        {"reactions:unread",
         {{"count", "3"}},
         [](const Areas& g) { return asJsonTask(g.reactions().unreadReactions("c1")); }},
        {"reactions:mine",
         {{"emojis", "a"}},
         [](const Areas& g) { return asJsonTask(g.reactions().myReactions("c1", "m1")); }},
        {"messages:pinned", Json::array({kMessage, 3}),
         [](const Areas& g) { return asJsonTask(g.messages().listPinnedMessages("c1")); }},
        {"read:get", Json::array(),
         [](const Areas& g) { return asJsonTask(g.reactions().getReadState("c1")); }},
        {"mute:set",
         {{"sourceType", "planet"}, {"sourceId", "x"}, {"createdAt", "t"}},
         [](const Areas& g) {
             return asJsonTask(g.reactions().setMute(MuteSourceType::user, "x", std::nullopt));
         }},
    };
    runReaderErrors(c, cases);
    // One bad answer fails only its own call: the next one reads.
    script("read:get", kReadState);
    EXPECT_EQ(runTask(c.reactions().getReadState("c1")).conversationId, "c1");
}

TEST_F(FakeOpsTest, ServerRefusalsReachTheCallerAsTheirText) {
    auto& c = connected();
    expectRefusal(c, "message:edit", "Missing permission",
                  [](const Areas& g) { return asJsonTask(g.messages().editMessage("m1", "x")); });
}

TEST_F(FakeOpsTest, CallsTimeOutAtTheirOwnTimeOut) {
    auto& c = connected();
    const std::vector<TimeoutCase> cases{
        {"read:get", 20s, [](const Areas& g) { return asJsonTask(g.reactions().getReadState("c1")); }},
        {"messages:history", 45s,
         [](const Areas& g) { return asJsonTask(g.messages().getHistoryWithSeq("c1")); }},
        {"message:send", 10s,
         [](const Areas& g) { return asJsonTask(g.messages().sendMessage("c1", "x", {.clientId = "k"})); }},
    };
    runTimeouts(c, cases);
}

TEST_F(FakeOpsTest, SendingWritesOnlyGivenKeysAndCallsItsHooks) {
    auto& c = connected();
    int emitted = 0;
    script("message:send", kMessage);
    const auto sent =
        runTask(c.messages().sendMessage("c1", "hi", {.clientId = "k1", .onEmitted = [&] { ++emitted; }}));
    EXPECT_EQ(sent.toJson(), recordOf<MessagePayload>(kMessage));
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(lastRaw("message:send"),
              rawOf("message:send", {{"conversationId", "c1"}, {"content", "hi"}, {"clientId", "k1"}}));

    script("message:send", kMessage);
    runTask(c.messages().sendMessage("c1", "hi",
                                     {.clientId = "k2",
                                      .attachments = talemo::json::List{attachment()},
                                      .replyTo = "m0",
                                      .stickerId = "s1",
                                      .color = "blue",
                                      .aiSource = "chat"}));
    EXPECT_EQ(lastRaw("message:send"),
              rawOf("message:send", {{"conversationId", "c1"},
                                     {"content", "hi"},
                                     {"attachments", Json::array({attachment().toJson()})},
                                     {"replyTo", "m0"},
                                     {"stickerId", "s1"},
                                     {"color", "blue"},
                                     {"aiSource", "chat"},
                                     {"clientId", "k2"}}));

    // An acknowledgement after the time-out reaches the late hook as the stored message.
    std::vector<MessagePayload> late;
    gateway().reply("message:send", kMessage2, {.delay = 10300ms});
    auto out = startTask(c.messages().sendMessage(
        "c1", "x", {.clientId = "k3", .onLateAck = [&](const MessagePayload& m) { late.push_back(m); }}));
    ASSERT_EQ(received("message:send").size(), 3u);
    clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return out->done; }));
    EXPECT_EQ(gatewayFailure(out), "GatewayAckLost: Gateway timeout: message:send");
    clock.advance(300ms);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].id, "m2");
}

TEST_F(FakeOpsTest, SendingWithoutAConnectionFailsAtOnceAndSendsNothing) {
    auto& c = connected();
    gateway().setConnected(false);
    auto out = startTask(c.messages().sendMessage("c1", "x", {.clientId = "k"}));
    ASSERT_TRUE(spinUntil([&] { return out->done; }));
    EXPECT_EQ(gatewayFailure(out), "GatewayNotConnected: Socket not connected: message:send");
    gateway().setConnected(true);  // nothing was held back for the connection
    EXPECT_TRUE(received("message:send").empty());
}

TEST_F(FakeOpsTest, HistoryWithSequenceReadsTheWholeEnvelope) {
    auto& c = connected();
    struct Case {
        Json reply;
        std::optional<std::int64_t> seq;
    };
    const std::vector<Case> cases{
        {{{"ok", true}, {"data", Json::array({kMessage})}, {"seq", 17}}, 17},
        {{{"ok", true}, {"data", Json::array({kMessage})}}, std::nullopt},
        {{{"ok", true}, {"data", Json::array({kMessage})}, {"seq", "17"}}, std::nullopt},
    };
    for (const auto& tc : cases) {
        scriptReply("messages:history", tc.reply);
        const auto got = runTask(c.messages().getHistoryWithSeq("c1"));
        ASSERT_EQ(got.messages.size(), 1u);
        EXPECT_EQ(got.messages[0].id, "m1");
        EXPECT_EQ(got.seq, tc.seq);
    }
    EXPECT_EQ(lastRaw("messages:history"),
              rawOf("messages:history", {{"conversationId", "c1"}, {"before", nullptr}, {"limit", 50}}));
    expectRefusal(c, "messages:history", "Not a member",
                  [](const Areas& g) { return asJsonTask(g.messages().getHistoryWithSeq("c1")); });
}

TEST_F(FakeOpsTest, EnteringAConversationNeverFails) {
    auto& c = connected();
    // Without "joinAck": a plain emit.
    runTask(c.messages().enterConversation("c1"));
    ASSERT_EQ(received("conversation:join").size(), 1u);
    EXPECT_FALSE(received("conversation:join")[0]["acked"].get<bool>());
    // With it: acknowledged within 5 s; a time-out is logged, not raised.
    gateway().setFeatures({"joinAck"});
    scriptSilence("conversation:join");
    auto out = startTask(c.messages().enterConversation("c2"));
    ASSERT_EQ(received("conversation:join").size(), 2u);
    EXPECT_TRUE(received("conversation:join")[1]["acked"].get<bool>());
    clock.advance(5s);
    ASSERT_TRUE(spinUntil([&] { return out->done; }));
    EXPECT_FALSE(out->error);
    EXPECT_TRUE(log.has("socket conversation:join: GatewayAckLost: Gateway timeout: conversation:join"));
}

TEST_F(FakeOpsTest, TypingIsEmittedWithoutAcknowledgement) {
    auto& c = connected();
    c.reactions().startTyping("c1");
    c.reactions().startTyping("c1", TypingKind::video);
    c.reactions().startTyping("c1", TypingKind::voice);
    c.reactions().stopTyping("c1");
    ASSERT_TRUE(spinUntil([&] { return received("typing:stop").size() == 1; }));
    const Json starts = received("typing:start");
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0]["raw"], rawOf("typing:start", {{"conversationId", "c1"}}));
    EXPECT_EQ(starts[1]["raw"], rawOf("typing:start", {{"conversationId", "c1"}, {"kind", "video"}}));
    EXPECT_EQ(starts[2]["raw"], rawOf("typing:start", {{"conversationId", "c1"}, {"kind", "voice"}}));
    EXPECT_FALSE(starts[0]["acked"].get<bool>());
}

// A read on one socket reaches the user's other sockets, and the server's list follows it.
TEST_F(OpsTest, AReadOnOneSocketDropsTheCountsOnTheUsersOtherSocket) {
    auto& reader = connected();
    auto& other = connected();
    std::vector<Json> updates;
    auto end =
        other.gateway().on(QStringLiteral("read:updated"), [&](const Json& p) { updates.push_back(p); });
    const auto before = runTask(other.reactions().listReadStates());
    const auto seeded = std::find_if(before.begin(), before.end(), [](const ReadStatePayload& e) {
        return e.conversationId == "conv-320-1";
    });
    ASSERT_NE(seeded, before.end()) << "the test world has an unread channel";
    EXPECT_GT(seeded->unreadCount, 0);
    const auto after = runTask(
        reader.reactions().ackRead(QStringLiteral("conv-320-1"), QStringLiteral("9223372036854775807")));
    EXPECT_EQ(after.unreadCount, 0);
    EXPECT_EQ(after.mentionCount, 0);
    EXPECT_EQ(after.serverId, QStringLiteral("320"));
    ASSERT_TRUE(spinUntil([&] { return !updates.empty(); })) << "the other socket heard nothing";
    EXPECT_EQ(updates.front()["conversationId"], "conv-320-1");
    EXPECT_EQ(updates.front()["unreadCount"], 0);
    for (const auto& e : runTask(other.reactions().listReadStates())) {
        EXPECT_NE(e.conversationId, QStringLiteral("conv-320-1")) << "still listed as unread";
    }
    end();
}

// A mute set on one socket is pushed to the user's sockets and listed until cleared.
TEST_F(OpsTest, AMuteIsPushedAndListedUntilCleared) {
    auto& c = connected();
    auto& other = connected();
    std::vector<Json> updates;
    auto end =
        other.gateway().on(QStringLiteral("mute:updated"), [&](const Json& p) { updates.push_back(p); });
    runTask(c.reactions().setMute(MuteSourceType::server, QStringLiteral("330"), std::nullopt));
    ASSERT_TRUE(spinUntil([&] { return !updates.empty(); }));
    EXPECT_EQ(updates.back()["sourceId"], "330");
    EXPECT_EQ(updates.back()["mute"]["sourceType"], "server");
    const auto listed = runTask(other.reactions().listMutes());
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const auto& m) { return m.sourceId == "330"; }));
    runTask(c.reactions().clearMute(MuteSourceType::server, QStringLiteral("330")));
    ASSERT_TRUE(spinUntil([&] { return updates.size() == 2; }));
    EXPECT_TRUE(updates.back()["mute"].is_null());
    for (const auto& m : runTask(other.reactions().listMutes())) EXPECT_NE(m.sourceId, QStringLiteral("330"));
    end();
}
