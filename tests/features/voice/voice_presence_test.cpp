// The voice presence: the store's operations and their identity rule (an operation that changes nothing
// tells nobody), the stream-watch rules, snapshots, the display order, and the gateway adapter and the
// session's snapshot feed on the in-process gateway with the manual clock.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/voice.gen.h"
#include "fake_gateway.h"
#include "features/voice/gateway/voice_gateway_adapter.h"
#include "features/voice/presence/presence_reducer.h"
#include "features/voice/presence/voice_presence_store.h"
#include "features/voice/session/voice_session.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::voice;
using contracts::VoiceParticipant;
using contracts::VoiceStreamState;

namespace {

const QString kSelf = QStringLiteral("1");

VoiceParticipant person(const QString& id, const QString& joinedAt = QStringLiteral("2026-12-17T08:00:00Z"),
                        const QString& name = {}) {
    VoiceParticipant p;
    p.userId = id;
    p.username = name.isEmpty() ? QStringLiteral("user") + id : name;
    p.displayName = p.username;
    p.joinedAt = joinedAt;
    return p;
}

VoiceParticipant streaming(VoiceParticipant p, const QString& streamId,
                           const QString& startedAt = QStringLiteral("2026-12-17T09:00:00Z")) {
    return p.copyWith(
        {.streaming = true, .stream = VoiceStreamState{.streamId = streamId, .startedAt = startedAt}});
}

std::vector<QString> idsOf(const Roster* roster) {
    std::vector<QString> out;
    if (roster)
        for (const auto& p : *roster) out.push_back(p.userId);
    return out;
}

struct StoreFixture : ::testing::Test {
    std::int64_t wallMs = json::Instant::parse(u"2026-12-17T09:10:00Z").millisecondsSinceEpoch();
    VoicePresenceStore store{[this] { return wallMs; }};
    int notified = 0;
    std::function<void()> off = store.subscribe([this](const VoicePresenceState&) { ++notified; });
    const VoicePresenceState& s() const { return store.state(); }
};

}  // namespace

TEST_F(StoreFixture, ARepeatedJoinWithTheSameStayChangesNothingAndTellsOnlyOfANewServer) {
    store.applyJoined(QStringLiteral("c1"), person(QStringLiteral("7")), QStringLiteral("s1"));
    ASSERT_EQ(notified, 1);
    const auto before = store.statePtr();
    auto muted = person(QStringLiteral("7")).copyWith({.muted = true});
    store.applyJoined(QStringLiteral("c1"), muted, QStringLiteral("s1"));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(store.statePtr(), before);
    store.applyJoined(QStringLiteral("c1"), muted, QStringLiteral("s2"));
    EXPECT_EQ(notified, 2);
    EXPECT_FALSE(s().rosterOf(QStringLiteral("c1"))->front().muted) << "the listed record stays";
    EXPECT_EQ(s().serverOf(QStringLiteral("c1")), QStringLiteral("s2"));
}

TEST_F(StoreFixture, ALaterStayReplacesTheRecordInPlaceAndForgetsItsWatch) {
    store.replaceChannel(
        QStringLiteral("c1"),
        Roster({person(QStringLiteral("2")), streaming(person(QStringLiteral("7")), QStringLiteral("x")),
                person(QStringLiteral("9"))}));
    store.watchStream(QStringLiteral("7"));
    ASSERT_TRUE(s().watchedStreamUserIds.contains(QStringLiteral("7")));
    store.applyJoined(QStringLiteral("c1"),
                      person(QStringLiteral("7"), QStringLiteral("2026-12-17T10:00:00Z")));
    EXPECT_EQ(idsOf(s().rosterOf(QStringLiteral("c1"))),
              (std::vector<QString>{QStringLiteral("2"), QStringLiteral("7"), QStringLiteral("9")}));
    EXPECT_EQ(s().rosterOf(QStringLiteral("c1"))->at(1).joinedAt, QStringLiteral("2026-12-17T10:00:00Z"));
    EXPECT_FALSE(s().watchedStreamUserIds.contains(QStringLiteral("7")));
}

TEST_F(StoreFixture, TheOwnJoinIntoAnotherChannelThanTheActiveOneIsRefused) {
    std::optional<QString> active = QStringLiteral("c1");
    store.acceptJoin = [&](const QString& channel, const VoiceParticipant& p) {
        return !(p.userId == kSelf && active && channel != *active);
    };
    store.applyJoined(QStringLiteral("c2"), person(kSelf));
    EXPECT_EQ(s().rosterOf(QStringLiteral("c2")), nullptr);
    store.applyJoined(QStringLiteral("c1"), person(kSelf));
    EXPECT_EQ(idsOf(s().rosterOf(QStringLiteral("c1"))), std::vector<QString>{kSelf});
}

TEST_F(StoreFixture, CountsAndHeadcounts) {
    store.applyCount(QStringLiteral("c9"), 0, QStringLiteral("s1"));
    EXPECT_TRUE(s().hiddenCounts.empty());
    store.applyCount(QStringLiteral("c9"), 3, QStringLiteral("s1"));
    EXPECT_EQ(s().headcountOf(QStringLiteral("c9")), 3);
    EXPECT_EQ(s().headcountOf(QStringLiteral("unknown")), 0);
    store.applyCount(QStringLiteral("c9"), 0, QStringLiteral("s1"));
    EXPECT_FALSE(s().hiddenCounts.contains(QStringLiteral("c9")));
}

TEST_F(StoreFixture, ResetSpeakingKeepsTheOwnId) {
    store.setSpeaking(kSelf, true);
    const int before = notified;
    EXPECT_EQ(store.resetSpeaking(kSelf), 0);
    EXPECT_EQ(notified, before);
    for (const char* id : {"5", "6", "7"}) store.setSpeaking(QString::fromLatin1(id), true);
    EXPECT_EQ(store.resetSpeaking(kSelf), 3);
    EXPECT_EQ(s().speakingUserIds, IdSet{kSelf});
}

TEST_F(StoreFixture, AViewerListEqualUpToOrderDoesNotNotify) {
    store.applyStreamViewers(QStringLiteral("7"), {QStringLiteral("a"), QStringLiteral("b")});
    const int before = notified;
    store.applyStreamViewers(QStringLiteral("7"), {QStringLiteral("b"), QStringLiteral("a")});
    EXPECT_EQ(notified, before);
    store.applyStreamViewers(QStringLiteral("7"), {});
    EXPECT_FALSE(s().viewersByStreamer.contains(QStringLiteral("7")));
}

TEST_F(StoreFixture, AStopOfAWatchedShareLeavesAnEndedCardWithItsIdAndLength) {
    const QString c = QStringLiteral("c1");
    store.replaceChannel(c, Roster({streaming(person(QStringLiteral("7")), QStringLiteral("x")),
                                    streaming(person(QStringLiteral("8")), QStringLiteral("y"),
                                              QStringLiteral("2026-12-17T23:00:00Z"))}));
    store.watchStream(QStringLiteral("7"));
    store.watchStream(QStringLiteral("8"));
    const int before = notified;
    store.applyStreamState(c, QStringLiteral("7"), false, std::nullopt);
    EXPECT_EQ(notified, before + 1) << "roster and watches in one change";
    EXPECT_TRUE(s().endedStreamUserIds.contains(QStringLiteral("7")));
    EXPECT_EQ(*s().endedStreamIds.find(QStringLiteral("7")), QStringLiteral("x"));
    EXPECT_EQ(*s().endedStreamLengths.find(QStringLiteral("7")), 10 * 60 * 1000);
    // A share that started "in the future" has no length.
    store.applyStreamState(c, QStringLiteral("8"), false, std::nullopt);
    EXPECT_TRUE(s().endedStreamIds.contains(QStringLiteral("8")));
    EXPECT_FALSE(s().endedStreamLengths.contains(QStringLiteral("8")));
    // The same stream again keeps the card; another one makes the streamer watched again.
    store.applyStreamState(c, QStringLiteral("7"), true,
                           VoiceStreamState{.streamId = QStringLiteral("x"),
                                            .startedAt = QStringLiteral("2026-12-17T09:00:00Z")});
    EXPECT_TRUE(s().endedStreamUserIds.contains(QStringLiteral("7")));
    store.applyStreamState(c, QStringLiteral("7"), true,
                           VoiceStreamState{.streamId = QStringLiteral("z"),
                                            .startedAt = QStringLiteral("2026-12-17T09:05:00Z")});
    EXPECT_FALSE(s().endedStreamUserIds.contains(QStringLiteral("7")));
    EXPECT_TRUE(s().watchedStreamUserIds.contains(QStringLiteral("7")));
}

TEST(PresenceReducer, SettleWatchesOnAReplacedRoster) {
    const auto old = streaming(person(QStringLiteral("7")), QStringLiteral("x"));
    struct Case {
        const char* what;
        std::vector<VoiceParticipant> next;
        bool watched;
        bool ended;
    };
    const std::vector<Case> cases = {
        {"a later stay streaming the same stream keeps the watch",
         {streaming(person(QStringLiteral("7"), QStringLiteral("2026-12-17T10:00:00Z")),
                    QStringLiteral("x"))},
         true,
         false},
        {"a later stay with another stream forgets it",
         {streaming(person(QStringLiteral("7"), QStringLiteral("2026-12-17T10:00:00Z")),
                    QStringLiteral("y"))},
         false,
         false},
        {"gone from the roster forgets it", {}, false, false},
        {"the same stay no longer streaming ends it", {person(QStringLiteral("7"))}, false, true},
        {"the same stay still streaming keeps it", {old}, true, false},
    };
    for (const auto& c : cases) {
        PresenceWatches bundle;
        bundle.watchedStreamUserIds = IdSet{QStringLiteral("7")};
        const auto out = settleWatches(bundle, Roster(c.next), Roster({old}));
        EXPECT_EQ(out.watchedStreamUserIds.contains(QStringLiteral("7")), c.watched) << c.what;
        EXPECT_EQ(out.endedStreamUserIds.contains(QStringLiteral("7")), c.ended) << c.what;
        if (c.ended) {
            EXPECT_EQ(*out.endedStreamIds.find(QStringLiteral("7")), QStringLiteral("x"));
            EXPECT_FALSE(out.endedStreamLengths.contains(QStringLiteral("7")));
        }
    }
    PresenceWatches bundle;
    bundle.watchedStreamUserIds = IdSet{QStringLiteral("7")};
    const auto untouched = settleWatches(bundle, Roster({person(QStringLiteral("7"))}), Roster());
    EXPECT_TRUE(untouched.sameAs(bundle)) << "a streamer missing from the previous roster is left alone";
}

TEST(PresenceReducer, DisplayOrder) {
    auto bob = person(QStringLiteral("5"), {}, QStringLiteral("Bob"));
    auto carol = streaming(person(QStringLiteral("6"), {}, QStringLiteral("carol")), QStringLiteral("s"));
    auto alice2 = person(QStringLiteral("2"), {}, QStringLiteral("alice"));
    auto alice1 = person(QStringLiteral("1"), {}, QStringLiteral("Alice"));
    const auto sorted = sortParticipantsForDisplay(Roster({bob, carol, alice2, alice1}));
    std::vector<QString> ids;
    for (const auto& p : sorted) ids.push_back(p.userId);
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("6"), QStringLiteral("1"), QStringLiteral("2"),
                                         QStringLiteral("5")}));
}

TEST_F(StoreFixture, ASnapshotReplacesTheServersRostersButKeepsTheActiveAndTheCallChannel) {
    store.callChannelId = QStringLiteral("dm");
    store.replaceChannel(QStringLiteral("dm"), Roster({person(QStringLiteral("4"))}));
    store.applyJoined(QStringLiteral("a"), person(kSelf), QStringLiteral("s1"));
    store.applyJoined(QStringLiteral("b"), person(QStringLiteral("5")), QStringLiteral("s1"));
    store.applyJoined(QStringLiteral("other"), person(QStringLiteral("6")), QStringLiteral("s2"));
    store.applyCount(QStringLiteral("hid"), 2, QStringLiteral("s1"));
    const int before = notified;
    store.applySnapshot({{QStringLiteral("c"), Roster({person(QStringLiteral("8"))})},
                         {QStringLiteral("dm"), Roster({person(QStringLiteral("9"))})},
                         {QStringLiteral("e"), Roster()}},
                        {{QStringLiteral("stage"), 4}}, QStringLiteral("a"), QStringLiteral("s1"));
    EXPECT_EQ(notified, before + 1);
    EXPECT_EQ(idsOf(s().rosterOf(QStringLiteral("a"))), std::vector<QString>{kSelf})
        << "the active channel stays";
    EXPECT_EQ(s().rosterOf(QStringLiteral("b")), nullptr)
        << "a channel of the server the snapshot omits goes";
    EXPECT_EQ(idsOf(s().rosterOf(QStringLiteral("c"))), std::vector<QString>{QStringLiteral("8")});
    EXPECT_EQ(idsOf(s().rosterOf(QStringLiteral("dm"))), std::vector<QString>{QStringLiteral("4")});
    EXPECT_EQ(s().rosterOf(QStringLiteral("e")), nullptr);
    EXPECT_EQ(idsOf(s().rosterOf(QStringLiteral("other"))), std::vector<QString>{QStringLiteral("6")});
    EXPECT_FALSE(s().hiddenCounts.contains(QStringLiteral("hid")));
    EXPECT_EQ(s().headcountOf(QStringLiteral("stage")), 4);
    EXPECT_EQ(s().serverOf(QStringLiteral("stage")), QStringLiteral("s1"));
    store.dropChannel(QStringLiteral("dm"));
    EXPECT_NE(s().rosterOf(QStringLiteral("dm")), nullptr) << "the call channel is never dropped";
}

TEST_F(StoreFixture, AListenerThatUnsubscribesAnotherDuringANotificationStopsIt) {
    int second = 0;
    std::function<void()> offSecond;
    auto offFirst = store.subscribe([&](const VoicePresenceState&) { offSecond(); });
    offSecond = store.subscribe([&](const VoicePresenceState&) { ++second; });
    store.setSpeaking(QStringLiteral("7"), true);
    EXPECT_EQ(second, 0);
    offFirst();
}

// ---- the gateway adapter and the session on the in-process gateway

namespace {

struct AdapterFixture : ::testing::Test {
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    ListenerSet<bool> connection;
    VoiceGatewayAdapter adapter{fake, [] { return std::optional<QString>(kSelf); },
                                [this] { return clock.wallNowMs(); },
                                [this](std::function<void(bool)> l) { return connection.add(std::move(l)); }};
    std::size_t sent(const char* event) const { return fake->payloads(QString::fromLatin1(event)).size(); }
    void speak(bool value, bool force = false) {
        fake->reply(QStringLiteral("voice:speaking"), Json::object());
        test::runTask(adapter.speaking(value, force));
    }
};

}  // namespace

TEST_F(AdapterFixture, SpeakingReportsAreThrottledAcrossChannelsAndCalls) {
    speak(true);
    clock.advance(std::chrono::milliseconds(150));
    speak(true);
    EXPECT_EQ(sent("voice:speaking"), 1u) << "the same value within 200 ms";
    clock.advance(std::chrono::milliseconds(10));
    speak(false);
    EXPECT_EQ(sent("voice:speaking"), 2u) << "a changed value at once";
    clock.advance(std::chrono::milliseconds(200));
    speak(true);
    clock.advance(std::chrono::milliseconds(150));
    speak(true);
    EXPECT_EQ(sent("voice:speaking"), 3u);
    speak(true, true);
    EXPECT_EQ(sent("voice:speaking"), 4u) << "forced";
    test::runTask(adapter.callSpeaking(QStringLiteral("dm"), true));
    EXPECT_EQ(sent("call:speaking"), 0u) << "the throttle is shared with calls";
}

TEST_F(AdapterFixture, EventsAreDecodedDefensively) {
    std::vector<std::string> seen;
    auto a = adapter.onAccessLost([&](const QString& c, const VoiceAccessLost& d) {
        seen.push_back("lost " + c.toStdString() + (d.roomDeleted ? " deleted" : "") +
                       (d.byOwner ? " owner" : ""));
    });
    auto m = adapter.onMove([&](const QString& from, const QString& to, const QString& name) {
        seen.push_back("move " + from.toStdString() + ">" + to.toStdString() + " '" + name.toStdString() +
                       "'");
    });
    auto d =
        adapter.onChannelDeleted([&](const QString& c) { seen.push_back("deleted " + c.toStdString()); });
    auto v = adapter.onVisibilityChanged(
        [&](const QString& s) { seen.push_back("visibility " + s.toStdString()); });
    auto mute = adapter.onSelfServerMute([&](const QString& s, bool on) {
        seen.push_back("mute " + s.toStdString() + (on ? " on" : " off"));
    });
    auto stop = adapter.onRingStop([&](const QString& c, const QString& r) {
        seen.push_back("ringstop " + c.toStdString() + " " + r.toStdString());
    });
    auto viewers =
        adapter.onStreamViewers([&](const QString&, const QString& who, const std::vector<QString>& ids) {
            std::string line = "viewers " + who.toStdString();
            for (const auto& id : ids) line += " " + id.toStdString();
            seen.push_back(line);
        });
    auto count = adapter.onCount([&](const QString&, const QString& c, int n) {
        seen.push_back("count " + c.toStdString() + " " + std::to_string(n));
    });
    auto joined =
        adapter.onJoined([&](const QString& c, const VoiceParticipant& p, const std::optional<QString>& s) {
            seen.push_back("joined " + c.toStdString() + " " + p.userId.toStdString() +
                           (s ? " " + s->toStdString() : " -"));
        });

    fake->push(QStringLiteral("voice:access-lost"),
               {{"channelId", "c"}, {"reason", "room_deleted"}, {"byOwner", true}});
    fake->push(QStringLiteral("voice:move"), {{"fromChannelId", "a"}, {"channelId", "b"}});
    fake->push(QStringLiteral("voice:move"), {{"fromChannelId", "a"}, {"channelId", 5}});
    fake->push(QStringLiteral("channel:deleted"), {{"channelId", "x"}});
    fake->push(QStringLiteral("channel:deleted"), {{"id", "y"}, {"channelId", "x"}});
    fake->push(QStringLiteral("channel:updated"), {{"serverId", "s"}, {"type", "text"}});
    fake->push(QStringLiteral("channel:updated"), {{"serverId", "s"}, {"type", "voice"}});
    fake->push(QStringLiteral("server:voice-mute"),
               {{"serverId", "s"}, {"userId", "2"}, {"voiceMuted", true}});
    fake->push(QStringLiteral("server:voice-mute"),
               {{"serverId", "s"}, {"userId", "1"}, {"voiceMuted", "yes"}});
    fake->push(QStringLiteral("call:ring-stop"), {{"conversationId", "dm"}});
    fake->push(QStringLiteral("voice:stream-viewers"),
               {{"channelId", "c"}, {"userId", "7"}, {"viewerIds", Json::array({"a", 3, "b"})}});
    fake->push(QStringLiteral("voice:stream-viewers"), {{"channelId", "c"}, {"userId", "8"}});
    fake->push(QStringLiteral("voice:count"), {{"serverId", "s"}, {"channelId", "c"}, {"count", 2.9}});
    fake->push(QStringLiteral("call:joined"), {{"conversationId", "dm"},
                                               {"participant",
                                                {{"userId", "4"},
                                                 {"displayName", "D"},
                                                 {"username", "d"},
                                                 {"muted", false},
                                                 {"deafened", false},
                                                 {"streaming", false}}}});
    fake->push(QStringLiteral("voice:joined"), Json::array());
    EXPECT_EQ(seen, (std::vector<std::string>{"lost c deleted owner", "move a>b ''", "deleted x", "deleted y",
                                              "visibility s", "mute s off", "ringstop dm cancelled",
                                              "viewers 7 a b", "viewers 8", "count c 2", "joined dm 4 -"}));
    adapter.dispose();
    seen.clear();
    fake->push(QStringLiteral("channel:deleted"), {{"id", "z"}});
    EXPECT_TRUE(seen.empty()) << "nothing reaches a listener after dispose";
}

TEST_F(AdapterFixture, AJoinWithoutRecoverySendsNoRecoveryField) {
    fake->reply(QStringLiteral("voice:join"), {{"token", "t"},
                                               {"url", "ws://x"},
                                               {"roomName", "r"},
                                               {"serverId", "s"},
                                               {"participants", Json::array()}});
    const auto result = test::runTask(adapter.join(QStringLiteral("c"), true, false));
    EXPECT_EQ(result.serverId, QStringLiteral("s"));
    EXPECT_EQ(fake->received().back().raw(),
              R"(["voice:join",{"channelId":"c","muted":true,"deafened":false}])");
}

namespace {

Json snapshotOf(std::vector<Json> channels) {
    Json list = Json::array();
    for (auto& c : channels) list.push_back(std::move(c));
    return Json{{"byChannel", list}};
}
Json seat(const char* id) {
    return {{"userId", id},
            {"displayName", id},
            {"username", id},
            {"muted", false},
            {"deafened", false},
            {"streaming", false},
            {"joinedAt", "2026-12-17T08:00:00Z"}};
}

struct SessionFixture : AdapterFixture {
    VoicePresenceStore store{[this] { return clock.wallNowMs(); }};
    VoiceSession session{adapter, store, clock, [] { return std::optional<QString>(kSelf); }};
    void settle() { test::spinFor(std::chrono::milliseconds(5)); }
};

}  // namespace

TEST_F(SessionFixture, TwoVisibilityChangesWithin300MsFetchOneSnapshot) {
    fake->reply(QStringLiteral("voice:snapshot"),
                snapshotOf({Json{{"channelId", "c"}, {"participants", Json::array({seat("7")})}},
                            Json{{"channelId", "stage"}, {"participants", Json::array()}, {"count", 3}}}));
    fake->push(QStringLiteral("role:updated"), {{"serverId", "s"}});
    clock.advance(std::chrono::milliseconds(200));
    fake->push(QStringLiteral("channel:permissions-updated"), {{"serverId", "s"}});
    clock.advance(std::chrono::milliseconds(299));
    EXPECT_EQ(sent("voice:snapshot"), 0u);
    clock.advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(sent("voice:snapshot"), 1u);
    EXPECT_TRUE(test::spinUntil([&] { return store.state().headcountOf(QStringLiteral("stage")) == 3; }));
    EXPECT_EQ(idsOf(store.state().rosterOf(QStringLiteral("c"))), std::vector<QString>{QStringLiteral("7")});
}

TEST_F(SessionFixture, ASnapshotShowsTheUserOnlyInTheActiveChannel) {
    session.setActiveChannel(QStringLiteral("a"));
    store.replaceChannel(QStringLiteral("a"), Roster({person(kSelf)}));
    fake->reply(
        QStringLiteral("voice:snapshot"),
        snapshotOf({Json{{"channelId", "a"}, {"participants", Json::array({seat("7")})}},
                    Json{{"channelId", "b"}, {"participants", Json::array({seat("1"), seat("8")})}}}));
    session.syncServerSnapshot(QStringLiteral("s"));
    ASSERT_TRUE(test::spinUntil([&] { return store.state().rosterOf(QStringLiteral("b")) != nullptr; }));
    EXPECT_EQ(idsOf(store.state().rosterOf(QStringLiteral("b"))), std::vector<QString>{QStringLiteral("8")});
    EXPECT_EQ(idsOf(store.state().rosterOf(QStringLiteral("a"))),
              (std::vector<QString>{QStringLiteral("7"), kSelf}));
}

TEST_F(SessionFixture, ASnapshotOvertakenByANewGenerationIsAskedForAgain) {
    fake->reply(QStringLiteral("voice:snapshot"),
                snapshotOf({Json{{"channelId", "c"}, {"participants", Json::array({seat("7")})}}}),
                {.delay = std::chrono::milliseconds(100)});
    fake->reply(QStringLiteral("voice:snapshot"),
                snapshotOf({Json{{"channelId", "c"}, {"participants", Json::array({seat("9")})}}}));
    session.syncServerSnapshot(QStringLiteral("s"));
    session.setActiveChannel(QStringLiteral("x"));
    clock.advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_EQ(store.state().rosterOf(QStringLiteral("c")), nullptr) << "the stale snapshot is dropped";
    clock.advance(std::chrono::milliseconds(300));
    ASSERT_TRUE(test::spinUntil([&] { return store.state().rosterOf(QStringLiteral("c")) != nullptr; }));
    EXPECT_EQ(idsOf(store.state().rosterOf(QStringLiteral("c"))), std::vector<QString>{QStringLiteral("9")});
}

TEST_F(SessionFixture, VoiceEventsReachTheStore) {
    fake->push(QStringLiteral("voice:joined"),
               {{"channelId", "c"}, {"serverId", "s"}, {"participant", seat("7")}});
    fake->push(QStringLiteral("voice:state"), {{"channelId", "c"}, {"userId", "7"}, {"muted", true}});
    fake->push(QStringLiteral("voice:speaking"), {{"channelId", "c"}, {"userId", "7"}, {"speaking", true}});
    ASSERT_NE(store.state().rosterOf(QStringLiteral("c")), nullptr);
    EXPECT_TRUE(store.state().rosterOf(QStringLiteral("c"))->front().muted);
    EXPECT_TRUE(store.state().userInVoiceOn(QStringLiteral("s"), QStringLiteral("7")));
    EXPECT_TRUE(store.state().speakingUserIds.contains(QStringLiteral("7")));
    connection.notify(false);
    EXPECT_TRUE(store.state().speakingUserIds.empty()) << "a dropped socket silences the others";
    fake->push(QStringLiteral("voice:left"), {{"channelId", "c"}, {"userId", "7"}});
    EXPECT_EQ(store.state().rosterOf(QStringLiteral("c")), nullptr);
}

// Several servers' snapshots applied in one batch leave the presence exactly as applying them one after
// another does, also where a later snapshot takes a channel over from an earlier server of the batch.
TEST_F(StoreFixture, ABatchOfSnapshotsEqualsThemAppliedOneAfterAnother) {
    const auto seed = [](VoicePresenceStore& target) {
        target.applyJoined(QStringLiteral("a"), person(kSelf), QStringLiteral("s1"));
        target.applyJoined(QStringLiteral("b"), person(QStringLiteral("5")), QStringLiteral("s1"));
        target.applyJoined(QStringLiteral("c"), person(QStringLiteral("6")), QStringLiteral("s2"));
        target.applyJoined(QStringLiteral("keep"), person(QStringLiteral("3")), QStringLiteral("s3"));
        target.applyCount(QStringLiteral("hid"), 2, QStringLiteral("s2"));
    };
    const std::vector<ServerVoiceSnapshot> batch = {
        {QStringLiteral("s1"),
         {{QStringLiteral("d"), Roster({person(QStringLiteral("8"))})}, {QStringLiteral("e"), Roster()}},
         {{QStringLiteral("stage"), 4}}},
        {QStringLiteral("s2"),
         {{QStringLiteral("c"), Roster({person(QStringLiteral("9")), person(QStringLiteral("10"))})},
          {QStringLiteral("d"), Roster({person(QStringLiteral("11"))})}},
         {}},
        {QStringLiteral("s1"), {{QStringLiteral("x"), Roster({person(QStringLiteral("12"))})}}, {}},
    };
    VoicePresenceStore oneByOne([] { return std::int64_t{0}; });
    seed(oneByOne);
    for (const auto& one : batch)
        oneByOne.applySnapshot(one.visible, one.counts, QStringLiteral("a"), one.serverId);
    seed(store);
    const int before = notified;
    store.applySnapshots(batch, QStringLiteral("a"));
    EXPECT_EQ(notified, before + 1) << "one new state for the whole batch";
    EXPECT_EQ(s(), oneByOne.state());
    EXPECT_EQ(s().serverOf(QStringLiteral("d")), QStringLiteral("s2"));
    EXPECT_EQ(idsOf(s().rosterOf(QStringLiteral("d"))), std::vector<QString>{QStringLiteral("11")});
    EXPECT_EQ(s().rosterOf(QStringLiteral("b")), nullptr);
    EXPECT_EQ(idsOf(s().rosterOf(QStringLiteral("a"))), std::vector<QString>{kSelf});
    EXPECT_EQ(idsOf(s().rosterOf(QStringLiteral("keep"))), std::vector<QString>{QStringLiteral("3")});
    EXPECT_FALSE(s().hiddenCounts.contains(QStringLiteral("hid")));
}

TEST_F(SessionFixture, SeveralServersAreAskedInListOrderAndAppliedTogether) {
    fake->reply(QStringLiteral("voice:snapshot"),
                snapshotOf({Json{{"channelId", "c1"}, {"participants", Json::array({seat("7")})}}}));
    fake->refuse(QStringLiteral("voice:snapshot"), QStringLiteral("Not a server member"));
    fake->reply(QStringLiteral("voice:snapshot"),
                snapshotOf({Json{{"channelId", "c3"}, {"participants", Json::array({seat("8")})}}}),
                {.delay = std::chrono::milliseconds(50)});
    int published = 0;
    auto off = store.subscribe([&](const VoicePresenceState&) { ++published; });
    session.syncServerSnapshots({QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")});
    const auto asked = fake->payloads(QStringLiteral("voice:snapshot"));
    ASSERT_EQ(asked.size(), 3u) << "every request goes out at once";
    EXPECT_EQ(asked[0]["serverId"], "s1");
    EXPECT_EQ(asked[2]["serverId"], "s3");
    settle();
    EXPECT_EQ(store.state().rosterOf(QStringLiteral("c1")), nullptr) << "applied once every answer is in";
    clock.advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(test::spinUntil([&] { return store.state().rosterOf(QStringLiteral("c3")) != nullptr; }));
    EXPECT_EQ(idsOf(store.state().rosterOf(QStringLiteral("c1"))), std::vector<QString>{QStringLiteral("7")});
    EXPECT_EQ(store.state().serverOf(QStringLiteral("c3")), QStringLiteral("s3"));
    EXPECT_EQ(published, 1);
    off();
}

TEST_F(SessionFixture, AJoinedEventDuringASnapshotIsAppliedAgainOnTopOfIt) {
    fake->reply(QStringLiteral("voice:snapshot"),
                snapshotOf({Json{{"channelId", "c"}, {"participants", Json::array({seat("7")})}}}),
                {.delay = std::chrono::milliseconds(100)});
    session.syncServerSnapshot(QStringLiteral("s"));
    // Computed on the server before these events: the snapshot knows neither.
    fake->push(QStringLiteral("voice:joined"),
               {{"channelId", "c"}, {"serverId", "s"}, {"participant", seat("9")}});
    fake->push(QStringLiteral("voice:speaking"), {{"channelId", "c"}, {"userId", "9"}, {"speaking", true}});
    EXPECT_EQ(idsOf(store.state().rosterOf(QStringLiteral("c"))), std::vector<QString>{QStringLiteral("9")})
        << "applied at once";
    clock.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(test::spinUntil([&] { return store.state().rosterOf(QStringLiteral("c"))->size() == 2; }));
    EXPECT_EQ(idsOf(store.state().rosterOf(QStringLiteral("c"))),
              (std::vector<QString>{QStringLiteral("7"), QStringLiteral("9")}))
        << "the joiner stays listed after the snapshot";
    EXPECT_TRUE(store.state().speakingUserIds.contains(QStringLiteral("9")));
}
