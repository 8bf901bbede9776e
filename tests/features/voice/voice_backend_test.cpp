// Voice over the development backend with the demo accounts signed in, each client with its own gateway
// adapter, presence store and session: what one joins the other sees, the demo world's seated people and
// count-only channel come in the snapshot, a second device takes the seat over, the refusals carry the
// texts the session classifies by, and a moderator's move is checked and moves the seat.
#include <gtest/gtest.h>

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "../../core/net/ops/ops_test_support.h"
#include "../../runner/audio/pulse_daemon.h"
#include "core/contracts/voice.gen.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/state/spawn.h"
#include "features/voice/gateway/voice_gateway_adapter.h"
#include "features/voice/media/livekit_transport.h"
#include "features/voice/presence/voice_presence_store.h"
#include "features/voice/session/voice_session.h"

using namespace talemo;
using namespace talemo::voice;

namespace {

const QString kAnna = QStringLiteral("25955942400012");
const QString kBoris = QStringLiteral("32818790400013");
const QString kWorkshop = QStringLiteral("200");
const QString kHangout = QStringLiteral("236");
const QString kStage = QStringLiteral("242");
const QString kLobby = QStringLiteral("243");

// One signed-in device: its gateway client and the voice engine's parts that talk to it.
struct Device {
    Device(std::shared_ptr<net::GatewayClient> client, state::Clock& clock, QString self,
           std::shared_ptr<VoiceTransport> transport = nullptr)
        : ops(client),
          adapter(
              client, [self] { return std::optional<QString>(self); }, [&clock] { return clock.wallNowMs(); },
              [this](std::function<void(bool)> l) { return connection.add(std::move(l)); }),
          store([&clock] { return clock.wallNowMs(); }),
          session(
              adapter, store, clock, [self] { return std::optional<QString>(self); }, std::move(transport)) {}
    test::OpsClient ops;
    ListenerSet<bool> connection;
    VoiceGatewayAdapter adapter;
    VoicePresenceStore store;
    VoiceSession session;

    std::vector<QString> idsIn(const QString& channel) const {
        std::vector<QString> out;
        if (const Roster* r = store.state().rosterOf(channel))
            for (const auto& p : *r) out.push_back(p.userId);
        return out;
    }
};

class VoiceBackend : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test::DevServer();
        server_->addArguments({QStringLiteral("--seed")});
        ASSERT_TRUE(server_->start());
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        server().control(QStringLiteral("/reset"));
        config::AppConfig::setCurrent(config::AppConfig::forBackend(server().baseUrl()));
    }
    void TearDown() override {
        devices.clear();
        test::spinFor(std::chrono::milliseconds(10));
    }
    static test::DevServer& server() { return *server_; }

    Device& signedIn(const char* name, const QString& self,
                     std::shared_ptr<VoiceTransport> transport = nullptr) {
        const QString token = server().demoAccessToken(QString::fromLatin1(name));
        auto tokens = std::make_shared<test::TestTokenSource>(token);
        net::GatewayClientOptions options{.active = false, .logTag = QStringLiteral("socket")};
        options.clock = &clock;
        options.networkWatch = &watch;
        auto client = std::make_shared<net::GatewayClient>(tokens, options);
        devices.push_back(std::make_unique<Device>(client, clock, self, std::move(transport)));
        Device& d = *devices.back();
        client->connect(token);
        EXPECT_TRUE(test::spinUntil([&] { return d.ops.connected(); })) << name << ": no connection";
        return d;
    }
    // Anna signed in with a media transport and the microphone gate of the running client on the
    // "microphone" device, its capture options as the settings give them by default.
    Device& withMicrophone(std::shared_ptr<media::LiveKitTransport> transport) {
        gate.emplace(clock, [](const std::optional<QString>&, std::function<void(double)>) {
            return std::function<void()>([] {});
        });
        MicGateIntent intent;
        intent.deviceId = QStringLiteral("microphone");
        gate->setIntent(intent);
        Device& anna = signedIn("anna", kAnna, std::move(transport));
        anna.session.setHooks({.micGate = &*gate});
        return anna;
    }
    static QString failureOf(QCoro::Task<contracts::VoiceJoinResult> task) {
        try {
            test::runTask(std::move(task));
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    inline static test::DevServer* server_ = nullptr;
    test::ManualClock clock;
    net::NetworkWatch watch;
    // A microphone gate the sessions borrow: it outlives the devices.
    std::optional<MicGate> gate;
    std::vector<std::unique_ptr<Device>> devices;
};

}  // namespace

TEST_F(VoiceBackend, TheSnapshotShowsTheDemoSeatsAndTheCountOnlyChannel) {
    Device& anna = signedIn("anna", kAnna);
    anna.session.syncServerSnapshot(kWorkshop);
    ASSERT_TRUE(test::spinUntil([&] { return !anna.idsIn(kHangout).empty(); }));
    EXPECT_EQ(anna.idsIn(kHangout), (std::vector<QString>{QStringLiteral("200"), QStringLiteral("201")}));
    EXPECT_TRUE(anna.store.state().rosterOf(kHangout)->at(1).muted);
    EXPECT_EQ(anna.store.state().rosterOf(kStage), nullptr) << "a count-only channel sends no roster";
    EXPECT_EQ(anna.store.state().headcountOf(kStage), 3);
    EXPECT_EQ(anna.store.state().serverOf(kHangout), kWorkshop);
}

TEST_F(VoiceBackend, WhatOneJoinsTheOtherSees) {
    Device& anna = signedIn("anna", kAnna);
    Device& boris = signedIn("boris", kBoris);
    boris.session.syncServerSnapshot(kWorkshop);
    ASSERT_TRUE(test::spinUntil([&] { return boris.idsIn(kHangout).size() == 2; }));

    const auto joined = test::runTask(anna.adapter.join(kHangout, true, false));
    EXPECT_EQ(joined.serverId, kWorkshop);
    EXPECT_FALSE(joined.token.isEmpty());
    EXPECT_FALSE(joined.listenOnly.has_value());
    ASSERT_EQ(joined.participants.size(), 3u);
    EXPECT_EQ(joined.participants.back().userId, kAnna);

    ASSERT_TRUE(test::spinUntil([&] { return boris.idsIn(kHangout).size() == 3; }));
    EXPECT_EQ(boris.idsIn(kHangout).back(), kAnna);
    EXPECT_TRUE(boris.store.state().rosterOf(kHangout)->back().muted);

    test::runTask(anna.adapter.setState(kHangout, false, true));
    ASSERT_TRUE(test::spinUntil([&] { return boris.store.state().rosterOf(kHangout)->back().deafened; }));

    test::runTask(anna.adapter.leave(kHangout));
    ASSERT_TRUE(test::spinUntil([&] { return boris.idsIn(kHangout).size() == 2; }));
}

TEST_F(VoiceBackend, ASecondDeviceTakesTheSeatOver) {
    Device& first = signedIn("anna", kAnna);
    Device& second = signedIn("anna", kAnna);
    std::vector<QString> replaced;
    auto off = first.adapter.onSessionReplaced([&](const QString& channel) { replaced.push_back(channel); });
    test::runTask(first.adapter.join(kHangout, false, false));
    const auto again = test::runTask(second.adapter.join(kHangout, false, false));
    ASSERT_TRUE(test::spinUntil([&] { return !replaced.empty(); }));
    EXPECT_EQ(replaced, std::vector<QString>{kHangout});
    int seats = 0;
    for (const auto& p : again.participants) seats += p.userId == kAnna ? 1 : 0;
    EXPECT_EQ(seats, 1) << "the seat is taken over, not doubled";
    off();
}

TEST_F(VoiceBackend, RefusalsAndListenOnly) {
    Device& vera = signedIn("vera", QStringLiteral("49723392000014"));
    EXPECT_NE(failureOf(vera.adapter.join(QStringLiteral("999"), false, false)).indexOf("Channel not found"),
              -1);
    const auto lobby = test::runTask(vera.adapter.join(kLobby, false, false));
    EXPECT_EQ(lobby.listenOnly, QStringLiteral("no_speak"));
    try {
        test::runTask(vera.adapter.setState(kHangout, true, false));
        ADD_FAILURE() << "a state report outside the channel succeeded";
    } catch (const std::exception& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf("Not in this voice channel"), -1) << e.what();
    }
}

// A moderator moves a member between voice channels: the seat moves, and the refusals carry the texts the
// move's toast is chosen by.
TEST_F(VoiceBackend, MovesAreCheckedAndMoveTheSeat) {
    Device& boris = signedIn("boris", kBoris);
    Device& vera = signedIn("vera", QStringLiteral("49723392000014"));
    const auto failureOfMove = [](Device& d, const QString& user, const QString& channel) {
        try {
            test::runTask(d.ops.voice().moveVoiceMember(kWorkshop, user, channel));
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    struct Case {
        Device* actor;
        QString user;
        const char* refusal;
    };
    const Case refused[] = {
        {&boris, kAnna, "Cannot move the server owner"},
        {&vera, QStringLiteral("201"), "Missing permission"},
        {&boris, QStringLiteral("49723392000014"), "Not in a voice channel"},
    };
    for (const auto& c : refused)
        EXPECT_NE(failureOfMove(*c.actor, c.user, kLobby).indexOf(QLatin1String(c.refusal)), -1)
            << c.refusal << ": " << failureOfMove(*c.actor, c.user, kLobby).toStdString();

    EXPECT_TRUE(failureOfMove(boris, QStringLiteral("201"), kLobby).isEmpty());
    const auto rooms = server().request("GET", QStringLiteral("/__test/voice/rooms")).json()["rooms"];
    std::map<std::string, std::vector<std::string>> seats;
    Json moved;
    for (const auto& r : rooms)
        for (const auto& s : r["seats"]) {
            seats[r["id"].get<std::string>()].push_back(s["userId"].get<std::string>());
            if (r["id"] == "243" && s["userId"] == "201") moved = s;
        }
    EXPECT_EQ(seats["243"], std::vector<std::string>{"201"});
    EXPECT_EQ(seats["236"], std::vector<std::string>{"200"});
    // The moved seat keeps its marks: muted, and the camera on.
    ASSERT_TRUE(moved.is_object());
    EXPECT_EQ(moved["muted"], true);
    EXPECT_EQ(moved["videoOn"], true);
    EXPECT_EQ(moved["deafened"], false);
}

namespace {

// The account goes (its container, and with it the session, is disposed) at each step of a join over the
// development media server, slowed down: while the seat is asked for, while the media room connects, and
// once it is up. Nothing reaches what was freed (the sanitizer build reports any such read), the room
// opened meanwhile is closed, and the media server is left without the user.
TEST_F(VoiceBackend, TheAccountGoingAtEachStepOfAJoinOverTheMediaServerLeavesNothingBehind) {
    enum class Step { seat, media, up };
    for (const Step step : {Step::seat, Step::media, Step::up}) {
        server().control(QStringLiteral("/media/switches"),
                         nlohmann::json{{"media", false}, {"joinDelayMs", 800}});
        auto transport =
            std::make_shared<media::LiveKitTransport>(media::LiveKitTransportOptions{.media = false});
        std::weak_ptr<media::LiveKitTransport> watched = transport;
        Device& anna = signedIn("anna", kAnna, transport);
        transport.reset();  // the session shares it now, as the engine does
        auto done = std::make_shared<bool>(false);
        auto joining = [](VoiceSession* session, std::shared_ptr<bool> finished) -> QCoro::Task<> {
            try {
                auto join = session->joinChannel(kHangout, QStringLiteral("Hangout"));
                co_await std::move(join);
            } catch (...) {
            }
            *finished = true;
        };
        state::spawn(joining(&anna.session, done), QStringLiteral("test.join"));
        if (step != Step::seat) {
            const auto want =
                step == Step::media ? VoiceConnectionState::connecting : VoiceConnectionState::connected;
            ASSERT_TRUE(test::spinUntil(
                [&] {
                    const auto t = watched.lock();
                    return t && t->state() == want;
                },
                std::chrono::seconds(20)))
                << int(step);
        }
        devices.clear();  // the account's container goes
        // Whatever was under way ends on the living transport: the room closes and nobody is left in it.
        EXPECT_TRUE(test::spinUntil([&] { return watched.expired(); }, std::chrono::seconds(20)))
            << "the transport was kept after its room closed, step " << int(step);
        EXPECT_TRUE(test::spinUntil(
            [&] {
                const auto rooms = server().query(QStringLiteral("/media/rooms"));
                for (const auto& room : rooms.at("rooms"))
                    for (const auto& who : room.at("participants"))
                        if (who.value("identity", std::string()).rfind(kAnna.toStdString(), 0) == 0)
                            return false;
                return true;
            },
            std::chrono::seconds(20)))
            << "the media server still holds the user, step " << int(step);
    }
}

}  // namespace

namespace {

// A sound server of the test's own whose "microphone" (a source remapped from the monitor of the null sink
// "nul", as the run's microphone is) hears a 440 Hz tone, for as long as it lives.
class TonedMicrophone {
public:
    bool start() {
        if (!pulse_.start()) return false;
        qputenv("PULSE_SERVER", pulse_.server().toUtf8());
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
                    {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                     QStringLiteral("source_name=microphone"), QStringLiteral("master=nul.monitor")});
        if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0) return false;
        tone_.start(QStringLiteral("gst-launch-1.0"),
                    {QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("wave=sine"),
                     QStringLiteral("freq=440"), QStringLiteral("volume=0.3"), QStringLiteral("is-live=true"),
                     QStringLiteral("!"), QStringLiteral("audioconvert"), QStringLiteral("!"),
                     QStringLiteral("pulsesink"), QStringLiteral("device=nul")});
        return tone_.waitForStarted(10000);
    }
    ~TonedMicrophone() {
        tone_.kill();
        tone_.waitForFinished(5000);
        qunsetenv("PULSE_SERVER");
    }

private:
    QTemporaryDir folder_;
    runner::Daemon pulse_{folder_.path()};
    QProcess tone_;
};

// The media server's record of a track: its packets, and whether it forwarded any as redundant audio.
nlohmann::ordered_json serverTrack(test::DevServer& server, const QString& sid) {
    const auto rooms = server.query(QStringLiteral("/media/rooms"));
    for (const auto& room : rooms.at("rooms"))
        for (const auto& who : room.at("participants"))
            for (const auto& t : who.at("tracks"))
                if (t.value("sid", std::string()) == sid.toStdString()) return t;
    return nlohmann::ordered_json::object();
}

nlohmann::ordered_json serverSelf(test::DevServer& server) {
    const auto rooms = server.query(QStringLiteral("/media/rooms"));
    for (const auto& room : rooms.at("rooms"))
        for (const auto& who : room.at("participants"))
            if (who.value("identity", std::string()) == kAnna.toStdString()) return who;
    return nlohmann::ordered_json::object();
}

// The microphone over the client's own road: the session's gate opens the capture on the transport's media
// room, as the running client does, and closes it at once (muted, as voice activity does until the user
// speaks) while the publisher's answer is still on its way. Opened again, what the microphone hears reaches
// the media server as packets of the user's audio track.
TEST_F(VoiceBackend, WhatTheMicrophoneHearsReachesTheMediaServer) {
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed";
    TonedMicrophone mic;
    ASSERT_TRUE(mic.start());
    server().control(QStringLiteral("/media/switches"), nlohmann::json{{"media", true}, {"joinDelayMs", 0}});
    auto transport = std::make_shared<media::LiveKitTransport>(
        media::LiveKitTransportOptions{.media = true, .loopbackOnly = true});
    Device& anna = withMicrophone(transport);
    test::runTask(anna.session.setMuted(true));
    test::runTask(anna.session.joinChannel(kHangout, QStringLiteral("Hangout")));
    ASSERT_EQ(anna.session.state().phase, VoiceSessionPhase::joined);
    ASSERT_TRUE(transport->microphone().has_value()) << "the gate published no microphone";
    const QString track = transport->microphone()->sid;
    ASSERT_TRUE(
        test::spinUntil([&] { return serverSelf(server()).value("publisherState", "") == "connected"; },
                        std::chrono::seconds(20)));
    EXPECT_EQ(serverTrack(server(), track).value("packets", -1), 0) << "sent while muted";
    test::runTask(anna.session.setMuted(false));
    // The tone is sent without a pause (50 packets a second).
    EXPECT_TRUE(test::spinUntil([&] { return serverTrack(server(), track).value("packets", 0) > 100; },
                                std::chrono::seconds(20)))
        << "packets of the microphone at the media server: " << serverTrack(server(), track).dump();
    test::runTask(anna.session.leaveChannel());
}

// Another microphone chosen while the publisher's answer is still on its way: the capture restarts on the
// new device at once (the UI thread is not held by a capture waiting for the answer), and once the answer
// comes what the new device hears reaches the media server.
TEST_F(VoiceBackend, AMicrophoneChangedBeforeThePublishersAnswerIsSentOnceItComes) {
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed";
    TonedMicrophone mic;
    ASSERT_TRUE(mic.start());
    server().control(QStringLiteral("/media/switches"),
                     nlohmann::json{{"media", true}, {"joinDelayMs", 0}, {"holdPublisherAnswers", true}});
    const auto release = qScopeGuard([&] {
        server().control(QStringLiteral("/media/switches"), nlohmann::json{{"holdPublisherAnswers", false}});
    });
    auto transport = std::make_shared<media::LiveKitTransport>(
        media::LiveKitTransportOptions{.media = true, .loopbackOnly = true});
    Device& anna = withMicrophone(transport);
    test::runTask(anna.session.joinChannel(kHangout, QStringLiteral("Hangout")));
    ASSERT_TRUE(transport->microphone().has_value()) << "the gate published no microphone";
    const QString track = transport->microphone()->sid;
    ASSERT_TRUE(test::spinUntil([&] { return serverSelf(server()).value("heldAnswers", 0) > 0; }));

    MicGateIntent other = gate->intent();
    other.deviceId = QStringLiteral("nul.monitor");
    gate->setIntent(other);
    clock.advance(MicGate::reacquireDebounce);
    EXPECT_TRUE(test::spinUntil([&] {
        const auto now = transport->microphone();
        return now && now->label == u"Monitor of Null Output";
    })) << "the capture did not move to the new device";
    EXPECT_EQ(serverTrack(server(), track).value("packets", -1), 0) << "sent before the answer";

    server().control(QStringLiteral("/media/switches"), nlohmann::json{{"holdPublisherAnswers", false}});
    EXPECT_TRUE(test::spinUntil([&] { return serverTrack(server(), track).value("packets", 0) > 100; },
                                std::chrono::seconds(20)))
        << "packets of the microphone at the media server: " << serverTrack(server(), track).dump();
    test::runTask(anna.session.leaveChannel());
}

}  // namespace
