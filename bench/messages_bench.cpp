// The conversation data of an open channel of 100,000 messages: one pushed "message:new" applied by the
// messages controller with its change set delivered to the list's subscriber, one history page of 50
// decoded and merged, the memory the 100,000 held rows take (records and store together, as resident
// memory; then rows of pages as a long chat's history brings them, each message with two attachments, three
// reactions and a mention, read from their text as the client reads a page: the heap they take), and the
// repair after a reconnect of 20 conversations (their change sets decoded and applied with the change sets
// delivered, and the read states of the 20 taken again). Run from a Release build:
// build/rel/bench/messages_bench.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "core/json/document.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/read_state.h"
#include "features/view/view_controller.h"
#include "manual_clock.h"
#include "one_channel_server.h"

namespace {

using namespace talemo;
using namespace talemo::conversations;
using talemo::Json;

constexpr int kHeld = 100000;
constexpr std::int64_t kFirstId = 400000000000000000;

Json messageJson(std::int64_t id, const char* conversation = "conv") {
    return Json{
        {"id", std::to_string(id)},
        {"conversationId", conversation},
        {"authorId", id % 3 == 0 ? "200000000000000001" : "200000000000000002"},
        {"content", "A message of an ordinary length with a few words in it, number " + std::to_string(id)},
        {"createdAt", "2026-03-01T12:00:00.000Z"},
        {"author",
         {{"id", "200000000000000001"},
          {"username", "someone"},
          {"displayName", "Someone"},
          {"discriminator", "0042"},
          {"avatarId", "300000000000000009"}}},
        {"reactions", Json::array({{{"emoji", "x"}, {"count", 2}, {"reactedByMe", false}}})}};
}

std::vector<UiMessage> heldRows(int count) {
    std::vector<UiMessage> rows;
    rows.reserve(count);
    std::optional<QString> prev;
    for (int i = 0; i < count; ++i) {
        const auto p = contracts::MessagePayload::fromJson(messageJson(kFirstId + i));
        rows.push_back(uiMessageFromPayload(p, QStringLiteral("conv"), prev));
        prev = p.authorId;
    }
    return rows;
}

long residentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4096 : 0;
}

class Online : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {}};
    }
};

// Acknowledgements go nowhere: the benchmark measures the controller and the store.
class NoReads : public MessageReadPort {
public:
    QCoro::Task<> openConversation(QString) override { co_return; }
    QCoro::Task<> resumeConversation(QString) override { co_return; }
    void ack(const QString&, const QString&) override { ++acks; }
    int acks = 0;
};

void BM_MessageNewInto100k(benchmark::State& st) {
    test::ManualClock clock;
    auto fake = std::make_shared<test::FakeGateway>(clock);
    auto reads = std::make_shared<NoReads>();
    state::ProviderContainer container(std::vector<state::Override>{
        net::gatewayPortProvider.overrideWithValue(fake),
        state::clockProvider.overrideWithValue(&clock),
        net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Online>(); }),
        messageReadPortProvider.overrideWithValue(reads),
    });
    container.read(accounts::authControllerProvider.notifier())
        .setState({.user = accounts::AuthUser{QStringLiteral("me")}});
    test::openServerWithChannel(container);
    auto& controller = container.read(messagesControllerProvider.notifier());
    view::ViewState v = container.read(view::viewControllerProvider);
    v.view = view::AppView::server;
    v.serverId = QStringLiteral("s1");
    v.channelId = QStringLiteral("ch");
    container.read(view::viewControllerProvider.notifier()).setState(v);
    state::drainMicrotasks();
    controller.channelBucket().replaceAll(heldRows(kHeld));
    state::drainMicrotasks();
    std::size_t delivered = 0;
    auto sub = controller.channelBucket().store().subscribe(
        [&](const state::KeyedChanges<QString>& c) { delivered += c.inserted.size(); });
    std::int64_t next = kFirstId + kHeld;
    // The first row after a load grows the store's arrays once (they were filled to the page's size); that
    // one-off move is measured apart, as "first_ms".
    {
        const Json first = messageJson(next++);
        const auto start = std::chrono::steady_clock::now();
        fake->push(QStringLiteral("message:new"), first);
        state::drainMicrotasks();
        st.counters["first_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        delivered = 0;
    }
    for (auto _ : st) {
        st.PauseTiming();
        const Json event = messageJson(next++);
        st.ResumeTiming();
        fake->push(QStringLiteral("message:new"), event);
        state::drainMicrotasks();
    }
    if (delivered != static_cast<std::size_t>(st.iterations()))
        st.SkipWithError("a change set was not delivered");
    st.counters["held"] = static_cast<double>(controller.channelBucket().size());
    sub.close();
    container.dispose();
}
BENCHMARK(BM_MessageNewInto100k)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_HistoryPageOf50Merged(benchmark::State& st) {
    MessageBucket bucket;
    bucket.replaceAll(heldRows(10000));
    state::drainMicrotasks();
    // Pages below the held rows, each 50 older than the one before.
    std::int64_t top = kFirstId;
    for (auto _ : st) {
        st.PauseTiming();
        Json page = Json::array();
        for (int i = 0; i < 50; ++i) page.push_back(messageJson(top - 50 + i));
        top -= 50;
        st.ResumeTiming();
        std::vector<contracts::MessagePayload> payloads;
        payloads.reserve(50);
        for (const auto& m : page) payloads.push_back(contracts::MessagePayload::fromJson(m));
        benchmark::DoNotOptimize(bucket.prepend(payloads, QStringLiteral("conv")));
        bucket.store().flush();
    }
    st.counters["held"] = static_cast<double>(bucket.size());
}
BENCHMARK(BM_HistoryPageOf50Merged)->Unit(benchmark::kMicrosecond);

void BM_MemoryOf100kRows(benchmark::State& st) {
    for (auto _ : st) {
        malloc_trim(0);
        const long before = residentBytes();
        auto bucket = std::make_unique<MessageBucket>();
        bucket->replaceAll(heldRows(kHeld));
        state::drainMicrotasks();
        malloc_trim(0);  // the decoded JSON of the pages is gone; only the rows and the store remain
        const long after = residentBytes();
        st.counters["rss_MB"] = static_cast<double>(after - before) / (1024.0 * 1024.0);
        st.counters["bytes_per_row"] = static_cast<double>(after - before) / kHeld;
        st.counters["sizeof_row"] = static_cast<double>(sizeof(UiMessage));
        benchmark::DoNotOptimize(bucket->size());
    }
}
BENCHMARK(BM_MemoryOf100kRows)->Iterations(1)->Unit(benchmark::kMillisecond);

// A page of 50 of a long chat's history as its text: every message with an author, two attachments, three
// reactions and a mention; ids and times differ from message to message, the authors repeat.
std::string richPageText(int page) {
    Json messages = Json::array();
    for (int i = 0; i < kHistoryPageSize; ++i) {
        const std::int64_t n = static_cast<std::int64_t>(page) * kHistoryPageSize + i;
        const std::string author = std::to_string(200000000000000000 + i % 10);
        Json attachments = Json::array();
        for (int a = 0; a < 2; ++a) {
            const std::string id = std::to_string(500000000000000000 + n * 2 + a);
            attachments.push_back(Json{{"id", id},
                                       {"url", "https://media.example/attachments/" + id},
                                       {"filename", "holiday photo " + std::to_string(a) + ".jpg"},
                                       {"type", "image/jpeg"},
                                       {"size", 245000 + i},
                                       {"width", 1920},
                                       {"height", 1080},
                                       {"thumbUrl", "https://media.example/thumbs/" + id}});
        }
        Json reactions = Json::array();
        for (const char* emoji : {"👍", "🔥", "<:party:1200000000000042>"})
            reactions.push_back(Json{{"emoji", emoji}, {"count", 1 + i % 5}, {"reactedByMe", i % 2 == 0}});
        char createdAt[32];
        std::snprintf(createdAt, sizeof createdAt, "2024-05-%02dT%02d:%02d:%02d.000Z",
                      int(1 + n / 86400 % 28), int(n / 3600 % 24), int(n / 60 % 60), int(n % 60));
        messages.push_back(
            Json{{"id", std::to_string(kFirstId + n)},
                 {"conversationId", "300000000000000001"},
                 {"authorId", author},
                 {"content", "Here are the photos from the trip, **finally**! <@200000000000000001>"},
                 {"attachments", attachments},
                 {"reactions", reactions},
                 {"mentions", {{"users", {"200000000000000001"}}, {"roles", Json::array()}}},
                 {"createdAt", createdAt},
                 {"author",
                  {{"id", author},
                   {"username", "user"},
                   {"discriminator", "0042"},
                   {"displayName", "Display Name"},
                   {"avatarId", "avatar"}}}});
    }
    return messages.dump();
}

// Bytes the C heap holds now (Qt's texts included).
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_MemoryOf100kRichRows(benchmark::State& st) {
    constexpr int kPages = kHeld / kHistoryPageSize;
    std::vector<std::string> pages;
    for (int p = 0; p < kPages; ++p) pages.push_back(richPageText(p));
    for (auto _ : st) {
        auto bucket = std::make_unique<MessageBucket>();
        malloc_trim(0);
        const std::size_t before = heapInUse();
        // Oldest page last, as history pages arrive while scrolling up.
        for (int p = kPages - 1; p >= 0; --p) {
            const auto document = json::Document::parse(pages[static_cast<std::size_t>(p)]);
            const auto page = json::fromNode<json::List<contracts::MessagePayload>>(document.root(), "page");
            bucket->prepend(std::vector<contracts::MessagePayload>(page.begin(), page.end()),
                            QStringLiteral("300000000000000001"));
        }
        bucket->store().flush();
        state::drainMicrotasks();
        json::releaseJsonParseMemory();
        malloc_trim(0);
        const double perRow = static_cast<double>(heapInUse() - before) / static_cast<double>(bucket->size());
        st.counters["heap_bytes_per_row"] = perRow;
        st.counters["heap_MB_per_100k"] = perRow * 100000 / 1e6;
        st.counters["sizeof_row"] = static_cast<double>(sizeof(UiMessage));
        // The store's own share (slots' keys, versions and spare room, the index) and the order's.
        const double rows = static_cast<double>(bucket->size());
        st.counters["store_overhead_per_row"] = static_cast<double>(bucket->store().overheadBytes()) / rows;
        st.counters["order_bytes_per_row"] = static_cast<double>(bucket->order().bytes()) / rows;
        if (bucket->size() != static_cast<std::size_t>(kHeld)) st.SkipWithError("rows missing");
    }
}
BENCHMARK(BM_MemoryOf100kRichRows)->Iterations(1)->Unit(benchmark::kMillisecond);

// The repair after a reconnect, as the UI thread does it for 20 conversations of 1,000 held messages:
// each change set (10 edited, 3 deleted and 20 new messages) decoded from its answer and applied, its
// change set delivered to a subscriber, then the 20 read states taken from the server's list again.
void BM_ReconnectRepairOf20(benchmark::State& st) {
    constexpr int kConversations = 20;
    constexpr int kHeldEach = 1000;
    test::ManualClock clock;
    auto fake = std::make_shared<test::FakeGateway>(clock);
    state::ProviderContainer container(std::vector<state::Override>{
        net::gatewayPortProvider.overrideWithValue(fake),
        state::clockProvider.overrideWithValue(&clock),
        net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Online>(); }),
    });
    auto& reads = container.read(readStateControllerProvider.notifier());
    std::vector<std::unique_ptr<MessageBucket>> buckets;
    std::vector<QString> ids;
    std::size_t delivered = 0;
    for (int c = 0; c < kConversations; ++c) {
        ids.push_back(QStringLiteral("conv%1").arg(c));
        auto bucket = std::make_unique<MessageBucket>();
        std::vector<UiMessage> rows;
        std::optional<QString> prev;
        for (int i = 0; i < kHeldEach; ++i) {
            const auto p = contracts::MessagePayload::fromJson(messageJson(kFirstId + i, "c"));
            rows.push_back(uiMessageFromPayload(p, ids.back(), prev));
            prev = p.authorId;
        }
        bucket->replaceAll(std::move(rows));
        buckets.push_back(std::move(bucket));
    }
    state::drainMicrotasks();
    std::vector<state::KeyedSubscription> subs;
    for (auto& b : buckets) {
        subs.push_back(b->store().subscribe([&](const state::KeyedChanges<QString>& ch) {
            delivered += ch.inserted.size() + ch.updated.size();
        }));
    }
    std::int64_t next = kFirstId + kHeldEach;
    std::int64_t edited = kFirstId;
    std::int64_t removed = kFirstId + kHeldEach / 2;
    for (auto _ : st) {
        st.PauseTiming();
        // The answers as they come off the socket, one per conversation.
        std::vector<Json> answers;
        for (int c = 0; c < kConversations; ++c) {
            Json changed = Json::array();
            for (int i = 0; i < 10; ++i) {
                Json m = messageJson(edited + i, "c");
                m["content"] = "edited " + std::to_string(next);
                m["editedAt"] = "2026-03-02T12:00:00.000Z";
                changed.push_back(std::move(m));
            }
            for (int i = 0; i < 20; ++i) changed.push_back(messageJson(next + i, "c"));
            Json deleted = Json::array();
            for (int i = 0; i < 3; ++i) deleted.push_back(std::to_string(removed + i));
            answers.push_back(Json{{"seq", next}, {"deleted", deleted}, {"messages", changed}});
        }
        Json readList = Json::array();
        for (int c = 0; c < kConversations; ++c)
            readList.push_back(Json{{"conversationId", ids[static_cast<std::size_t>(c)].toStdString()},
                                    {"lastReadId", std::to_string(next)},
                                    {"unreadCount", c % 4},
                                    {"mentionCount", c % 2}});
        st.ResumeTiming();
        for (int c = 0; c < kConversations; ++c) {
            const Json& a = answers[static_cast<std::size_t>(c)];
            std::vector<QString> gone;
            for (const auto& d : a["deleted"]) gone.push_back(QString::fromStdString(d.get<std::string>()));
            std::vector<contracts::MessagePayload> messages;
            messages.reserve(a["messages"].size());
            for (const auto& m : a["messages"]) messages.push_back(contracts::MessagePayload::fromJson(m));
            auto& bucket = *buckets[static_cast<std::size_t>(c)];
            bucket.applyChanges(ids[static_cast<std::size_t>(c)], gone, messages, false, true);
            bucket.store().flush();
        }
        std::vector<contracts::ReadStatePayload> entries;
        for (const auto& e : readList) entries.push_back(contracts::ReadStatePayload::fromJson(e));
        reads.applySnapshot(entries);
        state::drainMicrotasks();
        st.PauseTiming();
        next += 20;
        edited += 10;
        removed += 3;
        st.ResumeTiming();
    }
    if (delivered == 0) st.SkipWithError("no change set was delivered");
    st.counters["held_each"] = static_cast<double>(buckets.front()->size());
    subs.clear();
    container.dispose();
}
BENCHMARK(BM_ReconnectRepairOf20)->Unit(benchmark::kMillisecond);

}  // namespace
