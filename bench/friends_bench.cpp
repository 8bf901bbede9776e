// The direct-chat list of a large account: 5,000 direct chats and 2,000 friends. Measures the ordered list
// after one pushed "message:new" (the chat's preview changes and it moves up) and after one
// "presence:update" (a row changes, its place does not): the keyed list alone, and the whole road from the
// pushed event through the friends controller to the ordered list provider.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <map>
#include <nlohmann/json.hpp>

#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/rest/token_source.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/data/conversation_data.h"
#include "features/friends/dm_list_model.h"
#include "features/friends/dm_lists.h"
#include "features/friends/dm_order.h"
#include "features/friends/friends_controller.h"
#include "push_only_gateway.h"

using namespace talemo;
using contracts::DmPayload;

using talemo::bench::NoTokens;
using talemo::bench::PushOnlyPort;

namespace {

constexpr int kChats = 5000;
constexpr int kFriends = 2000;

QString iso(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

std::vector<DmPayload> chats() {
    std::vector<DmPayload> out;
    out.reserve(kChats);
    for (int i = 0; i < kChats; ++i) {
        DmPayload dm;
        dm.conversationId = QStringLiteral("c%1").arg(i);
        dm.user.id = QStringLiteral("u%1").arg(i);
        dm.user.username = QStringLiteral("user%1").arg((i * 7919) % kChats);
        dm.user.displayName = dm.user.username;
        dm.user.status = QStringLiteral("online");
        dm.lastMessageId = QString::number(1'000'000 + i);
        dm.lastMessageAt = iso(1'700'000'000 + i * 60);
        dm.lastMessage = QStringLiteral("hello");
        if (i % 500 == 0) dm.pinPosition = i / 500;
        out.push_back(dm);
    }
    return out;
}

// One row replaced per iteration: the keyed list looks at the replaced row only and moves its key.
template <class Change>
void orderAfter(benchmark::State& state, Change change) {
    json::List<DmPayload> list(chats());
    friends::DmListModel model;
    model.syncList(nullptr, list);
    std::int64_t k = 0;
    for (auto _ : state) {
        const auto at = static_cast<std::size_t>((k * 7919) % kChats);
        DmPayload dm = list[at];
        change(dm, k);
        const json::List<DmPayload> before = list;
        list = list.replacedAt(at, std::move(dm));
        model.syncList(&before, list);
        model.store().flush();
        benchmark::DoNotOptimize(model.active().indexOf(list[at].conversationId));
        ++k;
    }
    state.counters["walks"] = model.walks();
}

std::vector<QString> laterTimes() {
    std::vector<QString> times;
    for (int i = 0; i < 4096; ++i) times.push_back(iso(1'800'000'000 + i));
    return times;
}

void BM_OrderAfterMessage(benchmark::State& state) {
    const auto times = laterTimes();
    orderAfter(state, [&](DmPayload& dm, std::int64_t k) {
        dm.lastMessageAt = times[static_cast<std::size_t>(k % 4096)];
        dm.lastMessageId = QString::number(2'000'000 + k);
    });
}
BENCHMARK(BM_OrderAfterMessage)->Unit(benchmark::kMicrosecond);

void BM_OrderAfterPresence(benchmark::State& state) {
    orderAfter(state, [](DmPayload& dm, std::int64_t k) {
        dm.user.status = (k & 1) ? QStringLiteral("online") : QStringLiteral("idle");
    });
}
BENCHMARK(BM_OrderAfterPresence)->Unit(benchmark::kMicrosecond);

// The whole road: the event reaches the controller, which replaces one row; the ordered list provider
// is read again.
class Road {
public:
    // `keyed`: the screen reads the keyed list (its order and change sets) instead of the ordered list value.
    explicit Road(bool keyed = false) : keyed_(keyed) {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(port),
            net::restClientProvider.overrideWithValue(std::make_shared<NoTokens>()),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{"me"}});
        auto& controller = container->read(friends::friendsControllerProvider.notifier());
        friends::FriendsState seeded;
        seeded.dms = json::List<DmPayload>(chats());
        std::vector<contracts::UserPayload> list;
        for (int i = 0; i < kFriends; ++i) list.push_back(seeded.dms[static_cast<std::size_t>(i)].user);
        seeded.friends = json::List<contracts::UserPayload>(std::move(list));
        controller.setState(seeded);
        if (keyed) {
            model = container->read(friends::dmListModelProvider);
            keyedSub = model->store().subscribe([this](const state::KeyedChanges<QString>& c) {
                for (const QString& key : c.moved) moved = model->active().indexOf(key).value_or(0);
            });
        } else {
            sub = container->listen(friends::orderedDmsProvider, [](auto*, auto&) {});
        }
        state::drainMicrotasks();
    }
    std::size_t ordered() {
        state::drainMicrotasks();
        if (keyed_) return moved;
        return container->read(friends::orderedDmsProvider).size();
    }
    void count(benchmark::State& state) {
        state.counters["walks"] = container->read(friends::dmListModelProvider)->walks();
    }
    std::shared_ptr<PushOnlyPort> port = std::make_shared<PushOnlyPort>();
    std::unique_ptr<state::ProviderContainer> container;
    state::ProviderSubscription sub;
    std::shared_ptr<friends::DmListModel> model;
    state::KeyedSubscription keyedSub;
    std::size_t moved = 0;
    bool keyed_;
};

void BM_RoadMessageNew(benchmark::State& state) {
    Road road(state.range(0) == 1);
    std::int64_t k = 0;
    std::vector<Json> events;
    for (int i = 0; i < 4096; ++i) {
        events.push_back(
            Json{{"conversationId", QStringLiteral("c%1").arg((i * 7919) % kChats).toStdString()},
                 {"id", ""},
                 {"content", "new message"},
                 {"authorId", "u1"},
                 {"createdAt", iso(1'800'000'000 + i).toStdString()}});
    }
    for (auto _ : state) {
        Json& event = events[static_cast<std::size_t>(k % 4096)];
        event["id"] = std::to_string(2'000'000 + k);
        road.port->push(QStringLiteral("message:new"), event);
        benchmark::DoNotOptimize(road.ordered());
        ++k;
    }
    road.count(state);
}
BENCHMARK(BM_RoadMessageNew)->Arg(0)->Arg(1)->ArgName("keyed")->Unit(benchmark::kMicrosecond);

void BM_RoadPresence(benchmark::State& state) {
    Road road(state.range(0) == 1);
    std::int64_t k = 0;
    for (auto _ : state) {
        const Json event{{"userId", QStringLiteral("u%1").arg((k * 7919) % kFriends).toStdString()},
                         {"status", (k & 1) ? "online" : "idle"}};
        road.port->push(QStringLiteral("presence:update"), event);
        benchmark::DoNotOptimize(road.ordered());
        ++k;
    }
    road.count(state);
}
BENCHMARK(BM_RoadPresence)->Arg(0)->Arg(1)->ArgName("keyed")->Unit(benchmark::kMicrosecond);

}  // namespace
