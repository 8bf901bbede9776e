// The direct-chat list of 5,000 chats as the home sidebar shows it: one pushed "message:new" goes through the
// friends controller into the keyed list, which moves the chat to its new place; the change set reaches the
// sidebar's painted list, which lays out and paints only what changed. Measures the event, the re-order, the
// change set and the repaint of the viewport, per event (median and worst CPU time of the thread). Chat rows
// are painted straight from their data.
// BM_DmListWidgetRows is the road the sidebar took before: a row widget per chat kept in a box layout and
// updated from the whole ordered list after every change.
// Run from a Release build: build/rel/bench/dm_list_bench (offscreen platform unless one is set).
#include <benchmark/benchmark.h>

#include <time.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/rest/token_source.h"
#include "core/state/application.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/friends/dm_list_model.h"
#include "features/friends/dm_lists.h"
#include "features/friends/friends_controller.h"
#include "features/home/home_chat_list.h"
#include "features/home/home_rows.h"
#include "push_only_gateway.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/relative_time.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using contracts::DmPayload;

using talemo::bench::NoTokens;
using talemo::bench::PushOnlyPort;

namespace {

constexpr int kChats = 5000;
long long gMade = 0;  // row items made (one per changed row on screen)

QString iso(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

// A chat row's data as the sidebar derives it (no unread, typing or queued messages).
home::HomeChatRowData rowData(const DmPayload& dm, const i18n::Translator& tr) {
    home::HomeChatRowInputs in;
    in.ownId = QStringLiteral("me");
    in.time = dm.lastMessageAt ? ui::formatChatListTime(tr, *dm.lastMessageAt) : QString();
    return home::homeChatRowData(dm, in, tr);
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
        dm.lastMessageId = QString::number(1'000'000 + i);
        dm.lastMessageAt = iso(1'700'000'000 + i * 60);
        dm.lastMessage = QStringLiteral("hello");
        if (i % 500 == 0) dm.pinPosition = i / 500;
        out.push_back(dm);
    }
    return out;
}

double threadCpuMicros() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

void BM_DmListPreviewRepaint(benchmark::State& st) {
    auto port = std::make_shared<PushOnlyPort>();
    state::ProviderContainer container(
        {net::gatewayPortProvider.overrideWithValue(port),
         net::restClientProvider.overrideWithValue(std::make_shared<NoTokens>())});
    container.read(accounts::authControllerProvider.notifier()).setState({.user = accounts::AuthUser{"me"}});
    friends::FriendsState seeded;
    seeded.dms = json::List<DmPayload>(chats());
    container.read(friends::friendsControllerProvider.notifier()).setState(seeded);
    const auto model = container.read(friends::dmListModelProvider);
    QWidget window;
    ui::installEnv(&window);
    window.resize(300, 860);
    auto* list = new ui::VirtualList(&window);
    list->setGeometry(0, 0, 300, 860);
    list->setEstimatedHeight(64);
    const i18n::Translator tr;
    home::HomeChatsSource source(model, [&](const QString& key) -> std::unique_ptr<ui::ListItem> {
        const friends::DmEntry* e = model->store().find(source.idOf(key));
        if (!e) return nullptr;
        ++gMade;
        return std::make_unique<home::HomeRowItem>(rowData(e->dm, tr), tr);
    });
    source.useModel(false);
    list->setSource(&source);
    auto sub = model->store().subscribe([&](const state::KeyedChanges<QString>& changes) {
        source.recount();
        list->apply(source.rowChanges(changes));
    });
    window.show();
    state::drainMicrotasks();
    QCoreApplication::processEvents();

    std::vector<Json> events;
    for (int i = 0; i < 4096; ++i) {
        events.push_back(
            Json{{"conversationId", QStringLiteral("c%1").arg((i * 7919) % kChats).toStdString()},
                 {"id", ""},
                 {"content", "new message"},
                 {"authorId", "u1"},
                 {"createdAt", iso(1'800'000'000 + i).toStdString()}});
    }
    std::vector<double> cpu;
    long long painted = 0;
    std::int64_t k = 0;
    for (auto _ : st) {
        Json& event = events[static_cast<std::size_t>(k % 4096)];
        event["id"] = std::to_string(2'000'000 + k);
        const double start = threadCpuMicros();
        const long long before = gMade;
        port->push(QStringLiteral("message:new"), event);
        state::drainMicrotasks();  // the change set reaches the list
        // The repaint the change asked for: the window system's update of the dirty region.
        QCoreApplication::processEvents();
        painted += gMade - before;
        cpu.push_back(threadCpuMicros() - start);
        ++k;
    }
    std::sort(cpu.begin(), cpu.end());
    if (!cpu.empty()) {
        st.counters["cpu_median_us"] = cpu[cpu.size() / 2];
        st.counters["cpu_worst_us"] = cpu.back();
    }
    list->setSource(nullptr);
    st.counters["walks"] = model->walks();
    st.counters["rows_made_per_event"] =
        static_cast<double>(painted) / static_cast<double>(std::max<std::size_t>(1, cpu.size()));
}
BENCHMARK(BM_DmListPreviewRepaint)->Unit(benchmark::kMicrosecond);

// The road before: one row widget per chat in a box layout, every row given its data again from the whole
// ordered list after each change (the layout moves the rows whose place changed).
void BM_DmListWidgetRows(benchmark::State& st) {
    auto port = std::make_shared<PushOnlyPort>();
    state::ProviderContainer container(
        {net::gatewayPortProvider.overrideWithValue(port),
         net::restClientProvider.overrideWithValue(std::make_shared<NoTokens>())});
    container.read(accounts::authControllerProvider.notifier()).setState({.user = accounts::AuthUser{"me"}});
    friends::FriendsState seeded;
    seeded.dms = json::List<DmPayload>(chats());
    container.read(friends::friendsControllerProvider.notifier()).setState(seeded);
    auto sub = container.listen(friends::orderedDmsProvider, [](auto*, auto&) {});
    QWidget window;
    ui::installEnv(&window);
    window.resize(300, 860);
    auto* content = new QWidget(&window);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(2);
    ui::KeyedList<QWidget> rows(column, 0);
    const i18n::Translator tr;
    // The screen kept each row's chat by key.
    auto refresh = [&] {
        const friends::OrderedDms ordered = container.read(friends::orderedDmsProvider);
        std::vector<QString> keys;
        std::unordered_map<QString, std::size_t> at;
        keys.reserve(ordered.size());
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            keys.push_back(QStringLiteral("home-row:") + ordered[i].conversationId);
            at.emplace(keys.back(), i);
        }
        rows.update(
            keys, [](const QString&) -> QWidget* { return new home::HomeChatRow; },
            [&](QWidget* w, const QString& key) {
                static_cast<home::HomeChatRow*>(w)->setData(rowData(ordered[at.at(key)], tr), tr);
            });
    };
    refresh();
    content->resize(300, content->sizeHint().height());
    window.show();
    state::drainMicrotasks();
    QCoreApplication::processEvents();

    std::vector<Json> events;
    for (int i = 0; i < 4096; ++i) {
        events.push_back(
            Json{{"conversationId", QStringLiteral("c%1").arg((i * 7919) % kChats).toStdString()},
                 {"id", ""},
                 {"content", "new message"},
                 {"authorId", "u1"},
                 {"createdAt", iso(1'800'000'000 + i).toStdString()}});
    }
    std::vector<double> cpu;
    std::int64_t k = 0;
    for (auto _ : st) {
        Json& event = events[static_cast<std::size_t>(k % 4096)];
        event["id"] = std::to_string(2'000'000 + k);
        const double start = threadCpuMicros();
        port->push(QStringLiteral("message:new"), event);
        state::drainMicrotasks();
        refresh();
        QCoreApplication::processEvents();
        cpu.push_back(threadCpuMicros() - start);
        ++k;
    }
    std::sort(cpu.begin(), cpu.end());
    if (!cpu.empty()) {
        st.counters["cpu_median_us"] = cpu[cpu.size() / 2];
        st.counters["cpu_worst_us"] = cpu.back();
    }
}
BENCHMARK(BM_DmListWidgetRows)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
