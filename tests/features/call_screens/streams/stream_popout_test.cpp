// The stream pop-out: its start record, its view on a scripted media room (what it subscribes, what it
// shows, the commands it sends), and the main window's side of the protocol on a host of test windows.

#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSlider>
#include <QTest>

#include "call_streams_fixture.h"
#include "core/net/net_providers.h"
#include "core/platform/native_modal.h"
#include "core/state/spawn.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/streams/stream_popout.h"
#include "features/servers/server_display_names.h"
#include "features/voice/ui_state/popout_window_host.h"
#include "features/voice/voice_engine.h"
#include "log_capture.h"

namespace talemo::calls {
namespace {

using testing::CallStreamsTest;

StreamPopoutInit sampleInit(bool isSelf = false, double volume = 100) {
    return {.token = "tok",
            .url = "ws://127.0.0.1:1",
            .roomName = "voice-c1",
            .channelId = "c1",
            .targetUserId = "u2",
            .targetName = "Bob \"B\"",
            .isSelf = isSelf,
            .streamVolume = volume,
            .streamMuted = false,
            .locale = "en"};
}

TEST(StreamPopoutInitTest, WritesTheTenKeysInOrderAndReadsThemBack) {
    const StreamPopoutInit init = sampleInit(true, 55.5);
    const QString text = init.toJson();
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\"token\":\"tok\",\"url\":")));
    EXPECT_TRUE(
        text.endsWith(QStringLiteral("\"streamVolume\":55.5,\"streamMuted\":false,\"locale\":\"en\"}")))
        << text.toStdString();
    EXPECT_EQ(StreamPopoutInit::fromJson(text), init);
    // A whole-number volume is still a number.
    EXPECT_EQ(StreamPopoutInit::fromJson(sampleInit(false, 100).toJson()).streamVolume, 100.0);
}

TEST(StreamPopoutInitTest, AMissingKeyOrAValueOfAnotherTypeFailsTheRead) {
    const QJsonObject good = QJsonDocument::fromJson(sampleInit().toJson().toUtf8()).object();
    struct Case {
        const char* key;
        QJsonValue value;  // undefined: the key is removed
    };
    const Case cases[] = {{"token", QJsonValue::Undefined},
                          {"url", 3},
                          {"roomName", QJsonValue::Null},
                          {"channelId", true},
                          {"targetUserId", 1},
                          {"targetName", QJsonValue::Undefined},
                          {"isSelf", "true"},
                          {"streamVolume", "100"},
                          {"streamMuted", 0},
                          {"locale", QJsonValue::Undefined}};
    for (const Case& c : cases) {
        QJsonObject o = good;
        if (c.value.isUndefined())
            o.remove(QLatin1String(c.key));
        else
            o.insert(QLatin1String(c.key), c.value);
        const QString text = QString::fromUtf8(QJsonDocument(o).toJson());
        EXPECT_THROW(StreamPopoutInit::fromJson(text), std::invalid_argument) << c.key;
    }
    EXPECT_THROW(StreamPopoutInit::fromJson(QStringLiteral("[1]")), std::invalid_argument);
    EXPECT_EQ(popoutUserOfIdentity(QStringLiteral("u2#screen")), QStringLiteral("u2"));
    EXPECT_EQ(popoutUserOfIdentity(QStringLiteral("u2")), QStringLiteral("u2"));
    EXPECT_EQ(popoutUserOfIdentity(QStringLiteral("u20#screen")), QStringLiteral("u20"));
}

// A media room the test scripts: who is there, what they publish; subscriptions are recorded and granted.
class ScriptedRoom : public PopoutRoom {
public:
    QCoro::Task<> connect(QString url, QString token) override {
        connected = url + QLatin1Char(' ') + token;
        if (refuse) throw std::runtime_error("token refused");
        co_return;
    }
    std::vector<PopoutParticipant> participants() const override { return people; }
    void subscribe(const QString& sid) override {
        subscribed << sid;
        for (auto& p : people)
            for (auto& t : p.tracks)
                if (t.sid == sid) t.subscribed = true;
        Q_EMIT changed();
    }
    std::shared_ptr<voice::VideoFrameSource> video(const QString&) const override { return nullptr; }
    void requestQuality(const QString&, bool fixed540) override { qualities.push_back(fixed540); }
    QCoro::Task<> disconnect() override {
        if (disconnects) ++*disconnects;
        if (hold) {
            auto released = qCoro(hold, &PopoutDrainSignal::finished);
            co_await std::move(released);
        }
    }
    void publish(const QString& identity, std::vector<PopoutTrack> tracks) {
        people.push_back({identity, std::move(tracks)});
        Q_EMIT changed();
    }
    void unsubscribeAll() {
        for (auto& p : people)
            for (auto& t : p.tracks) t.subscribed = false;
        Q_EMIT changed();
    }

    std::vector<PopoutParticipant> people;
    QStringList subscribed;
    std::vector<bool> qualities;
    QString connected;
    bool refuse = false;
    int* disconnects = nullptr;         // counted by the test: a drained room is gone afterwards
    PopoutDrainSignal* hold = nullptr;  // set: the disconnect ends when it emits
};

class StreamPopoutViewTest : public CallStreamsTest {
protected:
    StreamPopoutView* makeView(StreamPopoutInit init) {
        PopoutLinks links;
        links.command = [this](QString text) -> QCoro::Task<> {
            commands.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
            co_return;
        };
        links.confirmClose = [this] { ++confirmed; };
        auto* view = new StreamPopoutView(
            std::move(init),
            [this] {
                auto room = std::make_unique<ScriptedRoom>();
                room->disconnects = &disconnects;
                rooms.push_back(room.get());
                return std::unique_ptr<PopoutRoom>(std::move(room));
            },
            std::move(links), window.get());
        view->setGeometry(0, 0, 960, 600);
        view->show();
        settle();
        return view;
    }
    QStringList commandTypes() const {
        QStringList out;
        for (const auto& c : commands) out << c.value(QLatin1String("type")).toString();
        return out;
    }

    std::vector<ScriptedRoom*> rooms;  // the first ones are gone once drained
    int disconnects = 0;
    std::vector<QJsonObject> commands;
    int confirmed = 0;
};

TEST_F(StreamPopoutViewTest, WaitsForTheTargetThenSubscribesOnlyItsScreenVideo) {
    StreamPopoutView* view = makeView(sampleInit());
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0]->connected, QStringLiteral("ws://127.0.0.1:1 tok"));
    EXPECT_EQ(view->connState(), PopoutConnState::waiting);
    EXPECT_EQ(view->statusText(), QStringLiteral("Waiting for the stream to start…"));

    // Someone else whose id merely starts with the target's, then the target's screen connection with the
    // share's video and sound, and its camera.
    rooms[0]->publish(QStringLiteral("u20#screen"), {{"s20", true, true, false}});
    rooms[0]->publish(QStringLiteral("u2#screen"), {{"sv", true, true, false}, {"sa", false, true, false}});
    rooms[0]->publish(QStringLiteral("u2#camera"), {{"cam", true, false, false}});
    settle();
    EXPECT_EQ(rooms[0]->subscribed, QStringList{QStringLiteral("sv")});
    EXPECT_EQ(view->connState(), PopoutConnState::live);
    EXPECT_EQ(view->statusText(), QString());
    EXPECT_EQ(rooms[0]->qualities, std::vector<bool>{false}) << "live asks for the high layer";

    // The quality toggle twice comes back to the automatic request.
    auto* quality = view->findChild<QAbstractButton*>(QStringLiteral("popout-quality"));
    ASSERT_TRUE(quality);
    EXPECT_EQ(quality->text(), QStringLiteral("Auto"));
    quality->click();
    EXPECT_EQ(quality->text(), QStringLiteral("540p"));
    quality->click();
    EXPECT_EQ(rooms[0]->qualities, (std::vector<bool>{false, true, false}));

    rooms[0]->unsubscribeAll();
    settle();
    // Unsubscribed: back to waiting, and asked again.
    EXPECT_EQ(rooms[0]->subscribed.count(QStringLiteral("sv")), 2);
}

TEST_F(StreamPopoutViewTest, AFailedConnectShowsTheFailureWithoutRetrying) {
    PopoutLinks links;
    auto* view = new StreamPopoutView(
        sampleInit(),
        [this] {
            auto room = std::make_unique<ScriptedRoom>();
            room->refuse = true;
            rooms.push_back(room.get());
            return std::unique_ptr<PopoutRoom>(std::move(room));
        },
        links, window.get());
    view->show();
    settle();
    EXPECT_EQ(view->connState(), PopoutConnState::failed);
    EXPECT_EQ(view->statusText(), QStringLiteral("Could not connect to the stream"));
    EXPECT_EQ(rooms.size(), 1u);
}

TEST_F(StreamPopoutViewTest, TheVolumeIsACommandAndOnlyTheMainWindowsReportMovesIt) {
    StreamPopoutView* view = makeView(sampleInit(false, 250));
    auto* slider = view->findChild<QSlider*>(QStringLiteral("popout-volume"));
    auto* text = view->findChild<QWidget*>(QStringLiteral("popout-volume-text"));
    ASSERT_TRUE(slider && text);
    // Above the slider's range: the slider stands at its end, the text tells the stored value.
    EXPECT_EQ(slider->value(), 200);
    EXPECT_EQ(text->accessibleName(), QStringLiteral("250%"));

    slider->setValue(80);
    settle();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].value(QLatin1String("type")).toString(), QStringLiteral("setStreamVolume"));
    EXPECT_EQ(commands[0].value(QLatin1String("value")).toDouble(), 80.0);
    EXPECT_EQ(text->accessibleName(), QStringLiteral("250%")) << "not stored yet";
    EXPECT_EQ(slider->value(), 200) << "the slider follows the stored value";

    test::runTask(view->handleMessage(QStringLiteral("streamPopout:state"),
                                      QStringLiteral("{\"streamVolume\":80,\"streamMuted\":true}")));
    EXPECT_EQ(slider->value(), 80);
    EXPECT_EQ(text->accessibleName(), QStringLiteral("80%"));
    EXPECT_TRUE(view->streamMuted());

    view->findChild<QAbstractButton*>(QStringLiteral("popout-mute"))->click();
    view->findChild<QAbstractButton*>(QStringLiteral("popout-pop-in"))->click();
    view->findChild<QAbstractButton*>(QStringLiteral("popout-stop"))->click();
    settle();
    EXPECT_EQ(commandTypes(), (QStringList{"setStreamVolume", "setStreamMuted", "popIn", "stopWatching"}));
    EXPECT_EQ(commands[1].value(QLatin1String("value")), QJsonValue(false));
}

TEST_F(StreamPopoutViewTest, OwnStreamStopsStreamingAndReinitKeepsTheFirstLanguage) {
    StreamPopoutView* view = makeView(sampleInit(true));
    auto* stop = view->findChild<QAbstractButton*>(QStringLiteral("popout-stop"));
    EXPECT_EQ(stop->text(), QStringLiteral("Stop streaming"));
    stop->click();
    settle();
    EXPECT_EQ(commandTypes(), QStringList{"stopStreaming"});

    StreamPopoutInit other = sampleInit(false);
    other.targetUserId = QStringLiteral("u3");
    other.locale = QStringLiteral("ru");
    test::runTask(view->handleMessage(QStringLiteral("streamPopout:reinit"), other.toJson()));
    EXPECT_EQ(disconnects, 1) << "the old connection is drained first";
    ASSERT_EQ(rooms.size(), 2u) << "a new connection for the new target";
    EXPECT_EQ(view->init().targetUserId, QStringLiteral("u3"));
    EXPECT_EQ(view->init().locale, QStringLiteral("en"));
    EXPECT_EQ(stop->text(), QStringLiteral("Stop watching"));
}

TEST_F(StreamPopoutViewTest, CloseTellsTheMainWindowDrainsToIdleAndConfirms) {
    StreamPopoutView* view = makeView(sampleInit());
    test::runTask(view->requestClose());
    EXPECT_EQ(commandTypes(), QStringList{"popoutClosed"});
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(view->connState(), PopoutConnState::idle);
    EXPECT_EQ(confirmed, 1);
    // A standby while idle does nothing more.
    test::runTask(view->standby());
    EXPECT_EQ(rooms.size(), 1u);
}

// The close box drains; the main window pops the stream out again before the drain ends: the window keeps
// its new connection and is not hidden when the old drain finishes.
TEST_F(StreamPopoutViewTest, AReinitDuringACloseDrainKeepsTheWindowAndItsNewConnection) {
    int reopened = 0;
    PopoutLinks links;
    links.command = [](QString) -> QCoro::Task<> { co_return; };
    links.confirmClose = [this] { ++confirmed; };
    links.reopened = [&reopened] { ++reopened; };
    PopoutDrainSignal release;
    auto* view = new StreamPopoutView(
        sampleInit(),
        [this, &release] {
            auto room = std::make_unique<ScriptedRoom>();
            room->disconnects = &disconnects;
            if (rooms.empty()) room->hold = &release;
            rooms.push_back(room.get());
            return std::unique_ptr<PopoutRoom>(std::move(room));
        },
        std::move(links), window.get());
    view->show();
    settle();
    state::spawn(view->requestClose(), QStringLiteral("test.close"));
    settle();
    ASSERT_EQ(disconnects, 1) << "the close drain waits in the disconnect";

    StreamPopoutInit again = sampleInit();
    again.targetUserId = QStringLiteral("u3");
    bool reinitDone = false;
    auto reinit = [](StreamPopoutView* v, QString text, bool* done) -> QCoro::Task<> {
        auto handling = v->handleMessage(QStringLiteral("streamPopout:reinit"), text);
        co_await std::move(handling);
        *done = true;
    };
    state::spawn(reinit(view, again.toJson(), &reinitDone), QStringLiteral("test.reinit"));
    settle();
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(rooms.size(), 1u) << "no new connection before the old one is drained";
    EXPECT_FALSE(reinitDone);

    Q_EMIT release.finished();
    test::spinUntil([&] { return reinitDone; });
    ASSERT_TRUE(reinitDone);
    settle();
    EXPECT_EQ(rooms.size(), 2u);
    EXPECT_EQ(view->init().targetUserId, QStringLiteral("u3"));
    EXPECT_EQ(view->connState(), PopoutConnState::waiting);
    EXPECT_EQ(confirmed, 0) << "the window popped out again is not hidden by the old close";
}

// The window's close box waits while a native dialog of the program is open (a file dialog under its
// guard), and closes once it is gone.
TEST_F(StreamPopoutViewTest, TheCloseBoxWaitsForAnOpenNativeDialog) {
    platform::NativeModal::setCallTimeout(std::chrono::milliseconds(200));
    StreamPopoutWindow popout(sampleInit(), [this] {
        auto room = std::make_unique<ScriptedRoom>();
        rooms.push_back(room.get());
        return std::unique_ptr<PopoutRoom>(std::move(room));
    });
    popout.show();
    settle();
    PopoutDrainSignal dialogClosed;
    bool open = false;
    auto dialog = [](PopoutDrainSignal* closed, bool* open) -> QCoro::Task<> {
        *open = true;
        auto done = qCoro(closed, &PopoutDrainSignal::finished);
        co_await std::move(done);
    };
    state::spawn(platform::NativeModal::run([&] { return dialog(&dialogClosed, &open); }),
                 QStringLiteral("test.dialog"));
    ASSERT_TRUE(test::spinUntil([&] { return open && platform::NativeModal::hooksSuspended(); }));
    popout.close();
    EXPECT_FALSE(popout.closeInProgress()) << "the close waits for the dialog";
    EXPECT_TRUE(popout.isVisible());
    Q_EMIT dialogClosed.finished();
    EXPECT_TRUE(test::spinUntil([&] { return popout.closeInProgress() || !popout.isVisible(); }));
    platform::NativeModal::setCallTimeout(std::chrono::seconds(10));
}

TEST_F(StreamPopoutViewTest, ADrainStepThatNeverEndsIsSkippedAfterItsTimeOut) {
    bool third = false;
    std::vector<PopoutDrainStep> steps;
    steps.push_back({QStringLiteral("throws"),
                     []() -> QCoro::Task<> {
                         throw std::runtime_error("boom");
                         co_return;
                     },
                     std::chrono::milliseconds(1000)});
    steps.push_back({QStringLiteral("hangs"),
                     []() -> QCoro::Task<> {
                         auto forever = QCoro::sleepFor(std::chrono::hours(1));
                         co_await std::move(forever);
                     },
                     std::chrono::milliseconds(20)});
    steps.push_back({QStringLiteral("runs"),
                     [&third]() -> QCoro::Task<> {
                         third = true;
                         co_return;
                     },
                     std::chrono::milliseconds(1000)});
    const QStringList failed = test::runTask(runPopoutDrain(std::move(steps)));
    EXPECT_EQ(failed, (QStringList{"throws", "hangs"}));
    EXPECT_TRUE(third);
}

// ---- the main window's side

class TestWindows : public voice::PopoutWindowHost {
public:
    std::int64_t create(const QString& startText) override {
        log << QStringLiteral("create");
        created.push_back(StreamPopoutInit::fromJson(startText));
        return ++next;
    }
    void setFrame(std::int64_t id, QRect frame) override {
        log << QStringLiteral("frame %1 %2x%3").arg(id).arg(frame.width()).arg(frame.height());
    }
    void center(std::int64_t id) override { log << QStringLiteral("center %1").arg(id); }
    void setTitle(std::int64_t id, const QString& title) override {
        log << QStringLiteral("title %1 %2").arg(id).arg(title);
    }
    void show(std::int64_t id) override { log << QStringLiteral("show %1").arg(id); }
    void hide(std::int64_t id) override { log << QStringLiteral("hide %1").arg(id); }
    QCoro::Task<> invoke(std::int64_t id, QString method, QString argument) override {
        log << QStringLiteral("%1 %2").arg(method).arg(id);
        if (method == QLatin1String("streamPopout:state")) states << argument;
        if (failInvoke) throw std::runtime_error("window gone");
        if (hold && method == holdMethod) {
            auto released = qCoro(hold, &PopoutDrainSignal::finished);
            co_await std::move(released);
        }
    }
    QStringList log;
    QStringList states;
    std::vector<StreamPopoutInit> created;
    std::int64_t next = 0;
    bool failInvoke = false;
    // Set: a call of `holdMethod` ends when `hold` emits.
    QString holdMethod;
    PopoutDrainSignal* hold = nullptr;
};

class DetachedEngine : public voice::VoiceEngine {
public:
    voice::VoicePresenceView build() override { return {}; }
};

class SignedInMe final : public accounts::AuthController {
public:
    accounts::AuthState build() override {
        accounts::AuthState s;
        s.user = accounts::AuthUser::fromJson(
            Json{{"id", "me"}, {"username", "me"}, {"displayName", "Me"}, {"email", "m@x.test"}});
        s.resolved = true;
        return s;
    }
};

// The real controller without a voice engine; the test puts the voice state in.
class PoppingVoice : public voice::VoiceController {
public:
    void put(voice::VoiceUiState s) { setState(std::move(s)); }
};

class PopoutControllerTest : public CallStreamsTest {
protected:
    std::vector<state::Override> extraOverrides() override {
        return {
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(gateway)),
            voice::popoutWindowHostProvider.overrideWithValue(
                std::static_pointer_cast<voice::PopoutWindowHost>(windows)),
            voice::voiceEngineProvider.overrideWith([] { return std::make_shared<DetachedEngine>(); }),
            accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedInMe>(); }),
            // Bob's name in the open server; the other people have none there.
            servers::serverDisplayNamesProvider.overrideWithValue(
                servers::DisplayNames().with(QStringLiteral("u2"), QStringLiteral("Bobby")))};
    }
    std::shared_ptr<voice::VoiceController> makeVoice() override { return std::make_shared<PoppingVoice>(); }
    void SetUp() override {
        CallStreamsTest::SetUp();
        gateway->reply(QStringLiteral("voice:stream-viewer-token"),
                       Json{{"token", "viewer"}, {"url", "ws://media"}, {"roomName", "voice-c1"}},
                       {.times = 10});
        voice::VoiceUiState s;
        contracts::VoiceParticipant bob;
        bob.userId = QStringLiteral("u2");
        bob.displayName = QStringLiteral("Bob");
        bob.username = QStringLiteral("bob");
        bob.streaming = true;
        s.active =
            voice::ActiveVoiceChannel{QStringLiteral("c1"), QStringLiteral("Hangout"), QStringLiteral("srv")};
        s.phase = voice::VoiceSessionPhase::joined;
        s.presence.byChannel = voice::RosterMap().with(QStringLiteral("c1"), {bob});
        s.fullscreenStreamUserId = QStringLiteral("u2");
        voice().put(s);
    }
    PoppingVoice& voice() {
        return static_cast<PoppingVoice&>(container->read(voice::voiceControllerProvider.notifier()));
    }
    voice::VoiceUiState state() { return container->read(voice::voiceControllerProvider); }
    void popOut(const QString& user) {
        test::runTask(voice().popOutStream(user));
        settle();
    }

    std::shared_ptr<test::FakeGateway> gateway = std::make_shared<test::FakeGateway>(clock);
    std::shared_ptr<TestWindows> windows = std::make_shared<TestWindows>();
};

TEST_F(PopoutControllerTest, TheFirstPopOutMakesA960By600WindowAndTheNextReusesIt) {
    popOut(QStringLiteral("u2"));
    // Titled with Bob's name in the open server (not his display name "Bob").
    EXPECT_EQ(windows->log,
              (QStringList{"create", "frame 1 960x600", "center 1", "title 1 Bobby", "show 1"}));
    ASSERT_EQ(windows->created.size(), 1u);
    EXPECT_EQ(windows->created[0].token, QStringLiteral("viewer"));
    EXPECT_EQ(windows->created[0].targetName, QStringLiteral("Bobby"));
    EXPECT_FALSE(windows->created[0].isSelf);
    EXPECT_EQ(windows->created[0].streamVolume, 100.0);
    EXPECT_EQ(state().poppedOutStreamUserId, QStringLiteral("u2"));
    EXPECT_EQ(state().popoutWindowId, std::int64_t(1));
    EXPECT_EQ(state().fullscreenStreamUserId, std::nullopt) << "the pop-out leaves full screen";

    test::runTask(voice().closeStreamPopout());
    EXPECT_EQ(windows->log.mid(5), (QStringList{"hide 1", "streamPopout:standby 1"}));
    EXPECT_EQ(state().poppedOutStreamUserId, std::nullopt);
    EXPECT_EQ(state().popoutWindowId, std::nullopt);

    windows->log.clear();
    popOut(QStringLiteral("u2"));
    EXPECT_EQ(windows->log, (QStringList{"streamPopout:reinit 1", "title 1 Bobby", "show 1"}));
    EXPECT_EQ(windows->created.size(), 1u) << "no second window";
}

// A direct call's stream pops out as a channel's does: the viewer token is asked for the call's conversation.
TEST_F(PopoutControllerTest, ADirectCallsStreamPopsOutToo) {
    voice::VoiceUiState s = state();
    s.active = voice::ActiveVoiceChannel{QStringLiteral("dm1"), QStringLiteral("Bob"), std::nullopt,
                                         voice::VoiceSurfaceKind::call};
    s.presence.byChannel = voice::RosterMap().with(QStringLiteral("dm1"), s.rosterOf(QStringLiteral("c1")));
    voice().put(s);
    popOut(QStringLiteral("u2"));
    ASSERT_EQ(windows->created.size(), 1u);
    EXPECT_EQ(state().poppedOutStreamUserId, QStringLiteral("u2"));
    const auto asked = gateway->payloads(QStringLiteral("voice:stream-viewer-token"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].at("channelId"), "dm1");
}

// Closed, then popped out again while the window still drains: the shown pop-out stays known to the state.
TEST_F(PopoutControllerTest, APopOutWhileTheCloseDrainsStaysShownAndKnown) {
    popOut(QStringLiteral("u2"));
    PopoutDrainSignal release;
    windows->holdMethod = QStringLiteral("streamPopout:standby");
    windows->hold = &release;
    bool closed = false;
    auto close = [](voice::VoiceController* v, bool* done) -> QCoro::Task<> {
        auto closing = v->closeStreamPopout();
        co_await std::move(closing);
        *done = true;
    };
    state::spawn(close(&voice(), &closed), QStringLiteral("test.close"));
    settle();
    ASSERT_FALSE(closed);
    windows->hold = nullptr;
    windows->log.clear();
    popOut(QStringLiteral("u2"));
    EXPECT_EQ(windows->log, (QStringList{"streamPopout:reinit 1", "title 1 Bobby", "show 1"}));
    Q_EMIT release.finished();
    test::spinUntil([&] { return closed; });
    EXPECT_EQ(state().poppedOutStreamUserId, QStringLiteral("u2"));
    EXPECT_EQ(state().popoutWindowId, std::int64_t(1));
}

// Popped out again, then closed while the kept window re-initialises: the window is not shown afterwards.
TEST_F(PopoutControllerTest, APopOutClosedWhileItStartsIsNotShown) {
    popOut(QStringLiteral("u2"));
    test::runTask(voice().closeStreamPopout());
    PopoutDrainSignal release;
    windows->holdMethod = QStringLiteral("streamPopout:reinit");
    windows->hold = &release;
    windows->log.clear();
    bool opened = false;
    auto open = [](voice::VoiceController* v, bool* done) -> QCoro::Task<> {
        auto opening = v->popOutStream(QStringLiteral("u2"));
        co_await std::move(opening);
        *done = true;
    };
    state::spawn(open(&voice(), &opened), QStringLiteral("test.open"));
    settle();
    ASSERT_TRUE(windows->log.contains(QStringLiteral("streamPopout:reinit 1")));
    windows->hold = nullptr;
    test::runTask(voice().closeStreamPopout());
    Q_EMIT release.finished();
    test::spinUntil([&] { return opened; });
    settle();
    EXPECT_FALSE(windows->log.contains(QStringLiteral("show 1"))) << windows->log.join(", ").toStdString();
    EXPECT_EQ(state().poppedOutStreamUserId, std::nullopt);
    EXPECT_EQ(state().popoutWindowId, std::nullopt);
}

TEST_F(PopoutControllerTest, AFailedReuseIsLoggedAndANewWindowIsMade) {
    popOut(QStringLiteral("u2"));
    windows->failInvoke = true;
    test::LogCapture logs;
    windows->log.clear();
    popOut(QStringLiteral("u2"));
    EXPECT_EQ(windows->log.first(), QStringLiteral("streamPopout:reinit 1"));
    EXPECT_TRUE(windows->log.contains(QStringLiteral("create")));
    EXPECT_EQ(state().popoutWindowId, std::int64_t(2));
    EXPECT_TRUE(logs.contains(QStringLiteral("voice.popOutStream.reuseFailed: window gone")));
}

TEST_F(PopoutControllerTest, SomeoneOutsideTheChannelIsNotPoppedOut) {
    popOut(QStringLiteral("stranger"));
    EXPECT_TRUE(windows->log.isEmpty());
    EXPECT_TRUE(gateway->payloads(QStringLiteral("voice:stream-viewer-token")).empty());
}

TEST_F(PopoutControllerTest, CommandsChangeTheSettingsOfThePoppedOutUserOnly) {
    auto command = [this](QVariantMap c) {
        voice().handlePopoutCommand(c);
        settle();
    };
    const auto volume = [this] {
        return settings().state().participantAudio(QStringLiteral("u2")).streamVolume;
    };
    // Nobody popped out: nothing changes.
    command({{"type", "setStreamVolume"}, {"value", 55.4}});
    EXPECT_EQ(volume(), 100);

    popOut(QStringLiteral("u2"));
    command({{"type", "setStreamVolume"}, {"value", "55"}});
    EXPECT_EQ(volume(), 100) << "a text value is ignored";
    command({{"type", "setStreamVolume"}, {"value", 55.4}});
    EXPECT_EQ(volume(), 55);
    ASSERT_FALSE(windows->states.isEmpty());
    EXPECT_EQ(windows->states.last(), QStringLiteral("{\"streamMuted\":false,\"streamVolume\":55}"));
    command({{"type", "setStreamVolume"}, {"value", 900}});
    EXPECT_EQ(volume(), 400);
    command({{"type", "setStreamMuted"}, {"value", true}});
    EXPECT_TRUE(settings().state().participantAudio(QStringLiteral("u2")).streamMuted);

    command({{"type", "popoutClosed"}});
    EXPECT_EQ(state().poppedOutStreamUserId, std::nullopt);
    EXPECT_EQ(state().popoutWindowId, std::nullopt);
}

TEST_F(PopoutControllerTest, AStateThatCannotBeDeliveredForgetsTheWindow) {
    popOut(QStringLiteral("u2"));
    windows->failInvoke = true;
    voice().handlePopoutCommand({{"type", "setStreamVolume"}, {"value", 70}});
    settle();
    EXPECT_EQ(state().poppedOutStreamUserId, std::nullopt);
    windows->failInvoke = false;
    windows->log.clear();
    popOut(QStringLiteral("u2"));
    EXPECT_EQ(windows->log.first(), QStringLiteral("create")) << "the forgotten window is not reused";
}

// The window's close box never destroys it: the close drains the view and then hides the window; while a
// modal dialog runs, the close waits for it to end.
TEST_F(StreamPopoutViewTest, TheWindowsCloseBoxDrainsThenHidesAndWaitsOutAModal) {
    auto* popout = new StreamPopoutWindow(sampleInit(), [this] {
        auto room = std::make_unique<ScriptedRoom>();
        room->disconnects = &disconnects;
        rooms.push_back(room.get());
        return std::unique_ptr<PopoutRoom>(std::move(room));
    });
    QPointer<StreamPopoutWindow> alive(popout);
    popout->resize(480, 300);
    popout->show();
    settle();
    EXPECT_FALSE(popout->close()) << "the close is refused";
    EXPECT_TRUE(popout->closeInProgress());
    ASSERT_TRUE(test::spinUntil([&] { return alive && !popout->isVisible(); }));
    EXPECT_FALSE(popout->closeInProgress());
    EXPECT_EQ(disconnects, 1) << "drained before it hid";

    popout->show();
    settle();
    QDialog modal;
    modal.setModal(true);
    modal.show();
    ASSERT_TRUE(test::spinUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    popout->close();
    EXPECT_FALSE(popout->closeInProgress()) << "no close while the modal runs";
    EXPECT_TRUE(popout->isVisible());
    modal.hide();
    ASSERT_TRUE(test::spinUntil([&] { return !popout->isVisible(); }));
    EXPECT_TRUE(alive);
    delete popout;
}

}  // namespace
}  // namespace talemo::calls
