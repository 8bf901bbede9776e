// Call rooms on the UI thread: a chat of 50 call room links (how many rooms the cards on screen look up at
// first, within 20 s and at 20 s, and one second of the cards' shared tick), the idle load of a knock card
// and three chat cards over five seconds beside the same window without them, and a knock from its push to
// the painted card.
// Run from a Release build: build/rel/bench/call_rooms_bench (offscreen platform unless one is set).
#include <benchmark/benchmark.h>

#include <time.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/media/playback/app_sound_player.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/rest/token_source.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/screens/call_room_chat_card.h"
#include "features/calls/rooms/screens/stage/call_room_stage.h"
#include "features/chat/list/message_list_view.h"
#include "push_only_gateway.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;

namespace {

// A clock the bench moves by hand: its timers fire when their time is passed.
class HandClock final : public state::Clock {
public:
    class Timer final : public state::ClockTimer {
    public:
        Timer(HandClock& clock, std::function<void()> fire) : clock_(clock), fire_(std::move(fire)) {}
        ~Timer() override {
            clock_.timers_.erase(std::remove(clock_.timers_.begin(), clock_.timers_.end(), this),
                                 clock_.timers_.end());
        }
        void start(Millis interval, bool repeating) override {
            interval_ = std::max(Millis(1), interval);
            repeating_ = repeating;
            due_ = clock_.now_ + interval_;
            if (std::find(clock_.timers_.begin(), clock_.timers_.end(), this) == clock_.timers_.end())
                clock_.timers_.push_back(this);
        }
        void stop() override {
            clock_.timers_.erase(std::remove(clock_.timers_.begin(), clock_.timers_.end(), this),
                                 clock_.timers_.end());
        }
        bool isActive() const override {
            return std::find(clock_.timers_.begin(), clock_.timers_.end(), this) != clock_.timers_.end();
        }

        HandClock& clock_;
        std::function<void()> fire_;
        Millis interval_{1};
        Millis due_{0};
        bool repeating_ = false;
    };

    Millis monotonicNow() const override { return now_; }
    Millis bootNow() const override { return now_; }
    std::int64_t wallNowMs() const override { return 1'772'452'800'000 + now_.count(); }
    std::unique_ptr<state::ClockTimer> createTimer(std::function<void()> onFire) override {
        return std::make_unique<Timer>(*this, std::move(onFire));
    }
    void advance(Millis by) {
        const Millis end = now_ + by;
        for (;;) {
            Timer* next = nullptr;
            for (Timer* t : timers_)
                if (t->due_ <= end && (!next || t->due_ < next->due_)) next = t;
            if (!next) break;
            now_ = next->due_;
            if (next->repeating_)
                next->due_ = now_ + next->interval_;
            else
                next->stop();
            next->fire_();
            state::drainMicrotasks();
        }
        now_ = end;
    }

private:
    Millis now_{1'000'000};
    std::vector<Timer*> timers_;
};

// A connected gateway with call rooms that answers a room's lookup at once and counts them by code.
class RoomsPort final : public net::GatewayPort {
public:
    void startCall(QString event, const Json& payload, net::GatewayCallFlags,
                   std::shared_ptr<net::GatewayAck> ack) override {
        if (event == QLatin1String("call-room:resolve")) {
            const std::string code = payload.value("code", std::string());
            ++lookups[code];
            ack->acknowledge(Json{{"code", code},
                                  {"name", "Stand-up"},
                                  {"creatorName", "Boris"},
                                  {"open", true},
                                  {"count", 2},
                                  {"createdAt", "2026-03-02T11:50:00.000Z"}});
        } else if (event == QLatin1String("call-room:mine")) {
            ack->acknowledge(Json{{"rooms", Json::array()}, {"knocks", Json::array()}});
        } else {
            ack->acknowledge(Json());
        }
    }
    void emit(const QString&, const Json&) override {}
    std::function<void()> on(const QString& event, EventHandler handler, const void*) override {
        handlers_[event].push_back(std::move(handler));
        return [] {};
    }
    bool connected() const override { return true; }
    bool hasFeature(const QString& name) const override { return name == QLatin1String("callRooms"); }
    state::AliveToken aliveToken() const override { return life_.token(); }
    const QString& logTag() const override { return tag_; }
    void push(const QString& event, const Json& payload) {
        for (auto& handler : handlers_[event]) handler(payload);
    }
    int total() const {
        int n = 0;
        for (const auto& [code, times] : lookups) n += times;
        return n;
    }

    std::map<std::string, int> lookups;

private:
    std::map<QString, std::vector<EventHandler>> handlers_;
    state::Lifetime life_;
    QString tag_ = QStringLiteral("bench");
};

class Online final : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {QStringLiteral("callRooms")}};
    }
};

// A window with a channel's message list over `links` call room links, on the account of a container.
struct World {
    std::shared_ptr<RoomsPort> port = std::make_shared<RoomsPort>();
    std::unique_ptr<state::ProviderContainer> container;
    state::Lifetime cards;
    std::shared_ptr<calls::CallRoomCardWorld> world;
    QWidget window;
    chat::MessageListView* view = nullptr;
    QImage frame;

    World(state::Clock* clock, int links) {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(port)),
            net::restClientProvider.overrideWithValue(
                std::shared_ptr<net::TokenSource>(std::make_shared<bench::NoTokens>())),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Online>(); }),
            state::clockProvider.overrideWithValue(clock),
            media::appSoundPlayerProvider.overrideWithValue(std::shared_ptr<media::AppSoundPlayer>()),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{QStringLiteral("me"), QStringLiteral("me"),
                                                  QStringLiteral("0001")}});
        world = calls::installCallRoomChatCards(container.get(), cards.token());
        ui::installEnv(&window).setContainer(container.get());
        window.resize(900, 900);
        view = new chat::MessageListView(chat::BubbleFeed::serverChannel(), {}, &window);
        view->setGeometry(0, 0, 900, 900);
        window.show();
        chat::MessageListInput input;
        for (int i = 0; i < links; ++i) {
            conversations::UiMessage m;
            m.id = QString::number(1'000'000 + i);
            m.conversationId = QStringLiteral("conv");
            m.authorId = QStringLiteral("u2");
            m.authorDisplayName = QStringLiteral("Boris");
            m.content = QStringLiteral("call talemo://c/Rm%1").arg(i, 6, 10, QLatin1Char('0'));
            m.createdAt = QStringLiteral("2026-03-02T10:15:00.000Z");
            input.messages.push_back(std::move(m));
        }
        input.myUserId = QStringLiteral("me");
        view->setInput(std::move(input));
        settle();
    }
    ~World() {
        delete view;
        cards.end();
        container->dispose();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    void paint() {
        QWidget* viewport = view->scroll()->viewport();
        if (frame.size() != viewport->size())
            frame = QImage(viewport->size(), QImage::Format_ARGB32_Premultiplied);
        viewport->render(&frame);
    }
};

// 50 call room links: the chat opened (its first frame painted); how many rooms the cards on screen asked
// for, how many lookups came within 19 s more, and how many at 20 s.
void BM_FiftyCallRoomCards(benchmark::State& st) {
    HandClock clock;
    ui::setKitClock(&clock);
    int first = 0, codes = 0, within = 0, at20 = 0;
    for (auto _ : st) {
        World world(&clock, 50);
        world.paint();
        st.PauseTiming();
        first = world.port->total();
        codes = int(world.port->lookups.size());
        clock.advance(std::chrono::seconds(19));
        world.settle();
        within = world.port->total() - first;
        clock.advance(std::chrono::seconds(1));
        world.settle();
        at20 = world.port->total() - first - within;
        st.ResumeTiming();
    }
    ui::setKitClock(nullptr);
    st.counters["cards"] = 50;
    st.counters["codes_looked_up"] = codes;
    st.counters["lookups_first"] = first;
    st.counters["lookups_in_19s"] = within;
    st.counters["lookups_at_20s"] = at20;
}
BENCHMARK(BM_FiftyCallRoomCards)->Unit(benchmark::kMillisecond)->Iterations(5);

// One second of the shared tick over the cards on screen: their running times painted again.
void BM_CardsTickOneSecond(benchmark::State& st) {
    HandClock clock;
    ui::setKitClock(&clock);
    {
        World world(&clock, 50);
        world.paint();
        for (auto _ : st) {
            clock.advance(std::chrono::seconds(1));
            QEvent request(QEvent::UpdateRequest);
            QApplication::sendEvent(&world.window, &request);
        }
        st.counters["cards_on_screen"] = calls::callRoomCardStats(*world.world).bound;
    }
    ui::setKitClock(nullptr);
}
BENCHMARK(BM_CardsTickOneSecond)->Unit(benchmark::kMicrosecond);

double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

contracts::CallRoomPayload hostedRoom() {
    contracts::CallRoomPayload room;
    room.id = QStringLiteral("cr-1");
    room.code = QStringLiteral("StandUp7");
    room.channelId = QStringLiteral("c1");
    room.serverId = QStringLiteral("srv");
    room.name = QStringLiteral("Stand-up");
    room.hostId = QStringLiteral("me");
    return room;
}

Json knockOf(int k) {
    const std::string id = QStringLiteral("k%1").arg(k).toStdString();
    return Json{
        {"roomId", "cr-1"},
        {"user",
         {{"id", id}, {"username", QStringLiteral("kira%1").arg(k).toStdString()}, {"displayName", "Kira"}}},
        {"guest", false},
        {"via", "link"},
        {"at", "2026-03-02T11:59:00.000Z"}};
}

// Five seconds of the event loop on the real clock: the window with a knock card and three chat cards,
// and (as the floor) the same window with a chat of plain messages; the share of one core spent.
void BM_IdleWithKnockAndThreeCards(benchmark::State& st) {
    const bool shown = st.range(0) == 1;
    double percent = 0;
    for (auto _ : st) {
        World world(&state::systemClock(), shown ? 3 : 0);
        calls::CallRoomKnockCards* knocks = nullptr;
        if (shown) {
            world.container->read(calls::callRoomsControllerProvider.notifier()).upsert(hostedRoom());
            world.port->push(QStringLiteral("call-room:knock"), knockOf(1));
            world.settle();
            knocks = new calls::CallRoomKnockCards(&world.window);
            knocks->setKnocks(
                hostedRoom(),
                world.container->read(calls::callRoomsControllerProvider).knocksOf(QStringLiteral("cr-1")),
                true);
            knocks->move(540, 16);
        }
        world.settle();
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = processCpuMs();
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        percent = 100.0 * (processCpuMs() - cpu0) / double(wall.elapsed());
        st.counters["knock_card_shown"] = knocks && knocks->isVisible() ? 1 : 0;
        st.counters["cards_on_screen"] = calls::callRoomCardStats(*world.world).bound;
        delete knocks;
    }
    st.counters["cpu_percent"] = percent;
}
BENCHMARK(BM_IdleWithKnockAndThreeCards)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

// A knock pushed while the host's knock card is shown: through the rooms' controller to the card and its
// painted frame (the call view's step: the card is given the room's knocks when they change).
void BM_KnockToPaintedCard(benchmark::State& st) {
    HandClock clock;
    ui::setKitClock(&clock);
    std::vector<double> ms;
    int painted = 0;
    {
        World world(&clock, 0);
        auto& rooms = world.container->read(calls::callRoomsControllerProvider.notifier());
        rooms.upsert(hostedRoom());
        auto* knocks = new calls::CallRoomKnockCards(&world.window);
        knocks->move(540, 16);
        state::ProviderSubscription follow = world.container->listen(
            calls::callRoomsControllerProvider, [knocks](const auto*, const calls::CallRoomsState& s) {
                knocks->setKnocks(hostedRoom(), s.knocksOf(QStringLiteral("cr-1")), true);
            });
        QImage frame(world.window.size(), QImage::Format_ARGB32_Premultiplied);
        int k = 0;
        for (auto _ : st) {
            ++k;
            QElapsedTimer t;
            t.start();
            world.port->push(QStringLiteral("call-room:knock"), knockOf(k));
            state::drainMicrotasks();
            world.window.render(&frame);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            if (knocks->isVisible() &&
                knocks->findChild<QWidget*>(QStringLiteral("call-room-knock:k%1").arg(k)))
                ++painted;
            st.PauseTiming();
            world.port->push(
                QStringLiteral("call-room:knock-gone"),
                Json{{"roomId", "cr-1"}, {"userId", QStringLiteral("k%1").arg(k).toStdString()}});
            state::drainMicrotasks();
            st.ResumeTiming();
        }
        follow.close();
        delete knocks;
    }
    ui::setKitClock(nullptr);
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        st.counters["median_ms"] = ms[ms.size() / 2];
        st.counters["worst_ms"] = ms.back();
        st.counters["knocks_on_card"] = double(painted) / double(ms.size());
    }
}
BENCHMARK(BM_KnockToPaintedCard)->Unit(benchmark::kMillisecond);

}  // namespace
