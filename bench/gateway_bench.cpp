// Gateway client throughput over loopback against the development backend: acknowledged round trips,
// pushed events delivered to a subscriber, one 1 MB or 10 MB acknowledged reply, with the CPU time both
// processes spend and the heap allocations the client makes per call and per event. Each case runs through
// the whole gateway client and, as BM_Socket*, through its Socket.IO socket alone (BM_SocketRaw*:
// acknowledgements handed over unparsed, emitRawAck); BM_Node* runs the official Node Socket.IO client
// (bench/node_gateway_client.js) on the same traffic for a side-by-side. At the end of a run the client's CPU
// time is printed as a ratio to the Node client's, for the pushed events and for each reply size, where the
// run measured both.
//
// Allocation counters: `allocs_per_*` counts calls of the global operator new (replaced below),
// `mallocs_per_*` every heap allocation of the process's malloc family (malloc, calloc, realloc, operator
// new included), which also sees Qt's own containers and the event loop. Both are taken on the whole
// process over the measured loop, so they include what the event loop and the bench's own waiting cost.
// They are counted in builds without AddressSanitizer only (it brings its own allocator).
//
// Run (Release, outside the test build):
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALEMO_BENCH=ON -DTALEMO_TESTS=OFF
//   cmake --build build/rel --target gateway_bench
//   build/rel/bench/gateway_bench [--benchmark_filter=LargeReply]
// The BM_Node* cases need `npm ci` in devserver/ (scripts/setup runs it); the driver also runs standalone,
// see bench/node_gateway_client.js.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "core/config/app_config.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/rest/token_source.h"
#include "core/net/socketio/socket_io_client.h"
#include "core/state/application.h"
#include "core/state/microtask.h"

#include "heap_counting.h"

namespace {

using talemo::Json;
using talemo::net::GatewayClient;
using talemo::net::socketio::SocketIoSocket;

// Sleeps in the event loop until `done` holds. The wait blocks (processEvents with a time limit would
// return at once when nothing is pending, so the loop would spin and the client's CPU time would count the
// waiting too); the wake timer started in main() ends each wait within 20 ms, so the deadline is seen.
template <typename Pred>
bool spinUntil(Pred done, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The development backend on a free loopback port, for the whole run.
class Backend {
public:
    bool start() {
        process_.setProgram(QStringLiteral("node"));
        process_.setArguments({QStringLiteral(TALEMO_SOURCE_DIR "/devserver/server.js"),
                               QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--host"),
                               QStringLiteral("127.0.0.1"), QStringLiteral("--watch-stdin")});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(10000)) return false;
        QDeadlineTimer deadline(20000);
        while (!process_.canReadLine()) {
            if (deadline.hasExpired()) return false;
            process_.waitForReadyRead(100);
        }
        port_ = QString::fromUtf8(process_.readLine()).trimmed().toInt();
        return port_ > 0;
    }
    void stop() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) process_.kill();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    Json request(const QByteArray& method, const QString& path, const Json& body = Json::object()) {
        QNetworkRequest req(QUrl(base() + path));
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = nam_.sendCustomRequest(req, method, QByteArray::fromStdString(body.dump()));
        spinUntil([&] { return reply->isFinished(); });
        const QByteArray text = reply->readAll();
        reply->deleteLater();
        return Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    }
    // The server's CPU time so far, in microseconds.
    double cpuUs() {
        const Json cpu = request("GET", QStringLiteral("/__test/gateway/cpu"));
        return cpu["userUs"].get<double>() + cpu["systemUs"].get<double>();
    }

private:
    QProcess process_;
    QNetworkAccessManager nam_;
    int port_ = 0;
};

class FixedToken final : public talemo::net::TokenSource {
public:
    QString accessToken() const override { return QStringLiteral("dev-token"); }
    bool accessTokenExpiresWithin(std::chrono::seconds) const override { return false; }
    QCoro::Task<bool> refreshAccessToken() override { co_return false; }
    std::optional<int> lastRefreshStatus() const override { return std::nullopt; }
};

Backend* backend = nullptr;

std::unique_ptr<GatewayClient> connectedClient() {
    auto client = std::make_unique<GatewayClient>(std::make_shared<FixedToken>(),
                                                  talemo::net::GatewayClientOptions{.active = false});
    client->connect(QStringLiteral("dev-token"));
    spinUntil([&] { return client->connected(); });
    return client;
}

// A bare Socket.IO socket on the gateway, as the gateway client dials it (WebSocket).
std::unique_ptr<SocketIoSocket> connectedSocket() {
    SocketIoSocket::Options options;
    options.url = QUrl(backend->base());
    options.transports = {QStringLiteral("websocket")};
    auto socket = std::make_unique<SocketIoSocket>(std::move(options));
    socket->setAuth(Json{{"token", "dev-token"}});
    socket->connect();
    spinUntil([&] { return socket->connected(); });
    return socket;
}

double processCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// What the client process spent over a measured stretch: CPU time and heap allocations.
class ClientCost {
public:
    void start() {
        cpuUs_ = processCpuUs();
        news_ = operatorNewCalls.load(std::memory_order_relaxed);
        allocations_ = heapAllocations.load(std::memory_order_relaxed);
    }
    void stop() {
        totalCpuUs_ += processCpuUs() - cpuUs_;
        totalNews_ += operatorNewCalls.load(std::memory_order_relaxed) - news_;
        totalAllocations_ += heapAllocations.load(std::memory_order_relaxed) - allocations_;
    }
    // "allocs_per_<unit>" and "mallocs_per_<unit>" over `units` units of work (calls, events).
    // The CPU time over the measured stretches, in microseconds.
    double cpuUs() const { return totalCpuUs_; }
    void reportAllocations(benchmark::State& state, double units, const char* unit) const {
        if (!kCountsAllocations) return;
        state.counters[std::string("allocs_per_") + unit] = static_cast<double>(totalNews_) / units;
        state.counters[std::string("mallocs_per_") + unit] = static_cast<double>(totalAllocations_) / units;
    }
    // "<name>_per_<unit>": the CPU time over `units` units of work, in microseconds divided by `scale`.
    void reportCpu(benchmark::State& state, double units, const char* unit, const char* name,
                   double scale) const {
        state.counters[std::string(name) + "_per_" + unit] = totalCpuUs_ / units / scale;
    }

private:
    double cpuUs_ = 0, totalCpuUs_ = 0;
    std::uint64_t news_ = 0, allocations_ = 0, totalNews_ = 0, totalAllocations_ = 0;
};

// ---- acknowledged calls

const Json kEchoPayload{{"conversationId", "1234567890"}, {"text", "hello"}};
// The sizes of the large replies: 1 MB and 10 MB.
constexpr std::int64_t kOneMegabyte = 1 << 20;
constexpr std::int64_t kTenMegabytes = 10 << 20;

// The client CPU time of each case the run measured, by what it measured ("events", "reply 1 MB"), for
// the gateway client and for the Node client: the ratios printed at the end.
std::map<std::string, double> gatewayCpu, nodeCpu;
std::string replyFigure(std::int64_t bytes) {
    return "reply " + std::to_string(bytes >> 20) + " MB";
}

QCoro::Task<> callOnce(GatewayClient* client, QString event, Json payload, int* done) {
    co_await client->requestNone(event, payload);
    ++*done;
}

// Makes one acknowledged call of `event`; `done` counts the acknowledgements; `finish` drops what the
// finished calls left (the gateway form keeps their coroutines until then).
class GatewayCaller {
public:
    explicit GatewayCaller(GatewayClient* client) : client_(client) { tasks_.reserve(kBatchMax); }
    void operator()(const QString& event, const Json& payload, int* done) {
        tasks_.push_back(callOnce(client_, event, payload, done));
    }
    void finish() { tasks_.clear(); }

    static constexpr std::size_t kBatchMax = 100;

private:
    GatewayClient* client_;
    std::vector<QCoro::Task<>> tasks_;
};
class SocketCaller {
public:
    explicit SocketCaller(SocketIoSocket* socket) : socket_(socket) {}
    void operator()(const QString& event, const Json& payload, int* done) {
        socket_->emit(event, payload, [done](const Json& reply) {
            if (reply.is_object()) ++*done;
        });
    }
    void finish() {}

private:
    SocketIoSocket* socket_;
};
// The socket handing each acknowledgement over as received, unparsed: the floor a caller's own parser
// builds on.
class RawSocketCaller {
public:
    explicit RawSocketCaller(SocketIoSocket* socket) : socket_(socket) {}
    void operator()(const QString& event, const Json& payload, int* done) {
        socket_->emitRawAck(event, payload, [done](const talemo::net::socketio::RawAck& reply) {
            if (reply.arguments().size() > 2) ++*done;
        });
    }
    void finish() {}

private:
    SocketIoSocket* socket_;
};

// `batch` acknowledged calls in flight together per iteration, with the client's cost per call.
template <typename Caller>
void runCalls(benchmark::State& state, Caller call, const QString& event, const Json& payload, int batch) {
    // The cost is taken over the whole loop, as the Node driver takes its own: reading the process's CPU
    // clock around every call would add two system calls per call to what is measured.
    ClientCost cost;
    cost.start();
    for (auto _ : state) {
        int done = 0;
        {
            // The calls are made in one event, as the client makes them (a click, a timer, a resumed
            // task): what the client leaves for the end of the event runs when this scope ends.
            talemo::state::detail::MicrotaskEventScope oneEvent;
            for (int i = 0; i < batch; ++i) call(event, payload, &done);
        }
        if (!spinUntil([&] { return done == batch; })) {
            state.SkipWithError("acknowledgements missing");
            return;
        }
        call.finish();
    }
    cost.stop();
    const double calls = static_cast<double>(state.iterations()) * batch;
    state.SetItemsProcessed(static_cast<std::int64_t>(calls));
    cost.reportAllocations(state, calls, "call");
    cost.reportCpu(state, calls, "call", "client_cpu_us", 1.0);
}

void scriptEcho() {
    backend->request("POST", "/__test/script",
                     {{"event", "bench:echo"}, {"data", {{"ok", 1}}}});  // every call
}

// One acknowledged call at a time: the round-trip rate.
void BM_AckRoundTrip(benchmark::State& state) {
    scriptEcho();
    auto client = connectedClient();
    runCalls(state, GatewayCaller(client.get()), QStringLiteral("bench:echo"), kEchoPayload, 1);
}
BENCHMARK(BM_AckRoundTrip)->UseRealTime()->MinTime(2.0);

void BM_SocketAckRoundTrip(benchmark::State& state) {
    scriptEcho();
    auto socket = connectedSocket();
    runCalls(state, SocketCaller(socket.get()), QStringLiteral("bench:echo"), kEchoPayload, 1);
}
BENCHMARK(BM_SocketAckRoundTrip)->UseRealTime()->MinTime(2.0);

void BM_SocketRawAckRoundTrip(benchmark::State& state) {
    scriptEcho();
    auto socket = connectedSocket();
    runCalls(state, RawSocketCaller(socket.get()), QStringLiteral("bench:echo"), kEchoPayload, 1);
}
BENCHMARK(BM_SocketRawAckRoundTrip)->UseRealTime()->MinTime(2.0);

// 100 acknowledged calls in flight together.
constexpr int kPipelined = 100;

void BM_AckPipelined(benchmark::State& state) {
    scriptEcho();
    auto client = connectedClient();
    runCalls(state, GatewayCaller(client.get()), QStringLiteral("bench:echo"), kEchoPayload, kPipelined);
}
BENCHMARK(BM_AckPipelined)->UseRealTime()->MinTime(2.0);

void BM_SocketAckPipelined(benchmark::State& state) {
    scriptEcho();
    auto socket = connectedSocket();
    runCalls(state, SocketCaller(socket.get()), QStringLiteral("bench:echo"), kEchoPayload, kPipelined);
}
BENCHMARK(BM_SocketAckPipelined)->UseRealTime()->MinTime(2.0);

// One acknowledged reply of 10 MB of message-like records at a time, with both processes' CPU time.
template <typename Caller>
void runLargeReplies(benchmark::State& state, Caller call, bool gateway = false) {
    const std::int64_t bytes = state.range(0);
    const Json payload{{"bytes", bytes}};
    int warm = 0;
    call(QStringLiteral("bench:blob"), payload, &warm);  // the server builds and keeps the reply
    spinUntil([&] { return warm == 1; }, 60000);
    call.finish();
    double serverCpu = 0;
    ClientCost cost;
    for (auto _ : state) {
        int done = 0;
        const double serverBefore = backend->cpuUs();
        cost.start();
        call(QStringLiteral("bench:blob"), payload, &done);
        if (!spinUntil([&] { return done == 1; }, 60000)) {
            state.SkipWithError("reply missing");
            return;
        }
        cost.stop();
        call.finish();
        serverCpu += backend->cpuUs() - serverBefore;
    }
    const double calls = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(calls * double(bytes)));
    cost.reportAllocations(state, calls, "call");
    cost.reportCpu(state, calls, "call", "client_cpu_ms", 1000.0);
    state.counters["server_cpu_ms_per_call"] = serverCpu / calls / 1000.0;
    if (gateway) gatewayCpu[replyFigure(bytes)] = cost.cpuUs() / calls;
}

void BM_AckLargeReply(benchmark::State& state) {
    auto client = connectedClient();
    runLargeReplies(state, GatewayCaller(client.get()), true);
}
BENCHMARK(BM_AckLargeReply)
    ->Arg(kOneMegabyte)
    ->Arg(kTenMegabytes)
    ->UseRealTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

void BM_SocketAckLargeReply(benchmark::State& state) {
    auto socket = connectedSocket();
    runLargeReplies(state, SocketCaller(socket.get()));
}
BENCHMARK(BM_SocketAckLargeReply)
    ->Arg(kOneMegabyte)
    ->Arg(kTenMegabytes)
    ->UseRealTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

void BM_SocketRawAckLargeReply(benchmark::State& state) {
    auto socket = connectedSocket();
    runLargeReplies(state, RawSocketCaller(socket.get()));
}
BENCHMARK(BM_SocketRawAckLargeReply)
    ->Arg(kOneMegabyte)
    ->Arg(kTenMegabytes)
    ->UseRealTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

// ---- pushed events

// Pushed events delivered to one subscriber, 10,000 per iteration, with both processes' CPU time. The burst
// request itself is inside the measured stretch (a few hundred allocations over 10,000 events). How the
// events arrive shapes the cost: read as they come, each wake-up and read (on both sides) carries few
// events, so a client that keeps up pays more system time per event. The backlog form (`backlog`) lets the
// burst queue up before the client reads any of it and measures only the reading: the cost of taking the
// events in, with the fewest wake-ups.
template <typename Subscribe>
void runEvents(benchmark::State& state, Subscribe subscribe, bool backlog = false, bool gateway = false) {
    long long received = 0;
    subscribe([&](const Json& payload) {
        if (payload.is_object()) ++received;
    });
    constexpr int kEvents = 10000;
    double serverCpu = 0;
    ClientCost cost;
    for (auto _ : state) {
        const long long target = received + kEvents;
        const double serverBefore = backend->cpuUs();
        if (!backlog) cost.start();
        Json burst{{"event", "message:new"}, {"count", kEvents}, {"data", {{"content", "hello world"}}}};
        if (backlog) burst["delayMs"] = 20;
        backend->request("POST", "/__test/gateway/burst", burst);
        if (backlog) {
            // Not reading while the server sends: the events wait in the socket buffers and the server.
            QThread::msleep(300);
            cost.start();
        }
        spinUntil([&] { return received >= target; });
        cost.stop();
        serverCpu += backend->cpuUs() - serverBefore;
    }
    const double events = static_cast<double>(state.iterations()) * kEvents;
    state.SetItemsProcessed(static_cast<std::int64_t>(events));
    cost.reportAllocations(state, events, "event");
    cost.reportCpu(state, events / kEvents, "10k", "client_cpu_ms", 1000.0);
    state.counters["server_cpu_ms_per_10k"] = serverCpu / (events / kEvents) / 1000.0;
    if (gateway) gatewayCpu["events"] = cost.cpuUs() / (events / kEvents);
}

void BM_EventsDelivered(benchmark::State& state) {
    auto client = connectedClient();
    runEvents(
        state, [&](auto listener) { client->on(QStringLiteral("message:new"), listener); }, false, true);
}
BENCHMARK(BM_EventsDelivered)->UseRealTime()->MinTime(3.0);

void BM_SocketEventsDelivered(benchmark::State& state) {
    auto socket = connectedSocket();
    runEvents(state, [&](auto listener) { socket->on(QStringLiteral("message:new"), listener); });
}
BENCHMARK(BM_SocketEventsDelivered)->UseRealTime()->MinTime(3.0);

void BM_EventsBacklog(benchmark::State& state) {
    auto client = connectedClient();
    runEvents(
        state, [&](auto listener) { client->on(QStringLiteral("message:new"), listener); }, true);
}
BENCHMARK(BM_EventsBacklog)->UseRealTime()->Iterations(15);

void BM_SocketEventsBacklog(benchmark::State& state) {
    auto socket = connectedSocket();
    runEvents(
        state, [&](auto listener) { socket->on(QStringLiteral("message:new"), listener); }, true);
}
BENCHMARK(BM_SocketEventsBacklog)->UseRealTime()->Iterations(15);

// A burst pushed while a call awaits its reply: the server pushes 100,000 events of about 200 bytes to the
// caller, then acknowledges the call. The client reads the burst as it reads any other stream of pushed
// events, whether or not a reply is awaited.
constexpr int kBurstEvents = 100000;
const Json kBurstData{{"channelId", "1200000080000001"},
                      {"authorId", "1200000000000042"},
                      {"content",
                       "a message in a burst of pushed events while a reply is awaited, about as long as "
                       "a chat line"},
                      {"createdAt", "2027-01-03T10:00:00.000Z"}};

void BM_EventsWhileAwaitingReply(benchmark::State& state) {
    auto client = connectedClient();
    long long received = 0;
    client->on(QStringLiteral("message:new"), [&](const Json& payload) {
        if (payload.is_object()) ++received;
    });
    const Json payload{{"event", "message:new"}, {"count", kBurstEvents}, {"data", kBurstData}};
    ClientCost cost;
    double serverCpu = 0;
    for (auto _ : state) {
        const long long target = received + kBurstEvents;
        const double serverBefore = backend->cpuUs();
        int done = 0;
        cost.start();
        auto call = callOnce(client.get(), QStringLiteral("bench:burst"), payload, &done);
        const bool finished = spinUntil([&] { return done == 1 && received >= target; }, 120000);
        cost.stop();
        if (!finished) {
            state.SkipWithError("the burst or its reply did not arrive");
            return;
        }
        serverCpu += backend->cpuUs() - serverBefore;
    }
    const double bursts = static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(bursts * kBurstEvents));
    cost.reportAllocations(state, bursts * kBurstEvents, "event");
    cost.reportCpu(state, bursts, "100k", "client_cpu_ms", 1000.0);
    state.counters["server_cpu_ms_per_100k"] = serverCpu / bursts / 1000.0;
    gatewayCpu["events while a reply is awaited"] = cost.cpuUs() / bursts;
}
BENCHMARK(BM_EventsWhileAwaitingReply)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- the official Node client on the same traffic

// Runs bench/node_gateway_client.js with `arguments` and reads its figures, or null when it failed.
Json runNodeClient(const QStringList& arguments) {
    QProcess node;
    node.setProgram(QStringLiteral("node"));
    node.setArguments(QStringList{QStringLiteral(TALEMO_SOURCE_DIR "/bench/node_gateway_client.js"),
                                  QStringLiteral("--url"), backend->base()} +
                      arguments);
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node.start();
    // The driver talks to the backend, which answers from its own process: waiting here blocks nothing.
    if (!node.waitForFinished(120000) || node.exitCode() != 0) return Json();
    const QByteArray out = node.readAllStandardOutput();
    return Json::parse(out.constData(), out.constData() + out.size(), nullptr, false);
}

// One run of the driver is one iteration; its own wall time is the time of the case.
void runNodeCase(benchmark::State& state, const QStringList& arguments, double units, const char* unit,
                 double cpuScale, const char* cpuName, const std::string& figure = {}) {
    double clientCpu = 0, serverCpu = 0;
    for (auto _ : state) {
        const Json figures = runNodeClient(arguments);
        if (!figures.is_object()) {
            state.SkipWithError("the Node client did not run (npm ci in devserver/ installs it)");
            return;
        }
        state.SetIterationTime(figures["wallUs"].get<double>() / 1e6);
        clientCpu += figures["clientCpuUs"].get<double>();
        serverCpu += figures["serverCpuUs"].get<double>();
    }
    const double total = static_cast<double>(state.iterations()) * units;
    state.counters[std::string(cpuName) + "_per_" + unit] = clientCpu / total / cpuScale;
    if (!figure.empty()) nodeCpu[figure] = clientCpu / total;
    state.counters[std::string("server_cpu_ms_per_") + unit] = serverCpu / total / 1000.0;
}

void BM_NodeAckRoundTrip(benchmark::State& state) {
    constexpr int kCalls = 20000;
    runNodeCase(state,
                {QStringLiteral("--case"), QStringLiteral("echo"), QStringLiteral("--count"),
                 QString::number(kCalls)},
                kCalls, "call", 1.0, "client_cpu_us");
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_NodeAckRoundTrip)->UseManualTime()->Iterations(1);

void BM_NodeEventsDelivered(benchmark::State& state) {
    constexpr int kEvents = 10000;
    runNodeCase(state,
                {QStringLiteral("--case"), QStringLiteral("events"), QStringLiteral("--count"),
                 QString::number(kEvents)},
                1, "10k", 1000.0, "client_cpu_ms", "events");
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_NodeEventsDelivered)->UseManualTime()->Iterations(3);

void BM_NodeEventsWhileAwaitingReply(benchmark::State& state) {
    runNodeCase(state,
                {QStringLiteral("--case"), QStringLiteral("burstReply"), QStringLiteral("--count"),
                 QString::number(kBurstEvents)},
                1, "100k", 1000.0, "client_cpu_ms", "events while a reply is awaited");
    state.SetItemsProcessed(state.iterations() * kBurstEvents);
}
BENCHMARK(BM_NodeEventsWhileAwaitingReply)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_NodeAckLargeReply(benchmark::State& state) {
    constexpr int kCalls = 8;
    const std::int64_t bytes = state.range(0);
    runNodeCase(state,
                {QStringLiteral("--case"), QStringLiteral("blob"), QStringLiteral("--count"),
                 QString::number(kCalls), QStringLiteral("--bytes"), QString::number(bytes)},
                kCalls, "call", 1000.0, "client_cpu_ms", replyFigure(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCalls * bytes));
}
BENCHMARK(BM_NodeAckLargeReply)
    ->Arg(kOneMegabyte)
    ->Arg(kTenMegabytes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The gateway client's CPU time as a ratio to the Node client's, for each figure the run measured both of.
void printRatios() {
    for (const auto& [figure, ours] : gatewayCpu) {
        const auto node = nodeCpu.find(figure);
        if (node == nodeCpu.end() || node->second <= 0) continue;
        std::printf("client CPU vs Node, %s: %.2fx (%.1f ms vs %.1f ms)\n", figure.c_str(),
                    ours / node->second, ours / 1000.0, node->second / 1000.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The client's own application object: its notify runs the microtasks (the resumption of settled calls)
    // after each event, as in the running client; a plain QCoreApplication would post a wake-up event for
    // each drain, an event loop turn and two system calls per call that the client does not make.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    talemo::state::Application app(argc, argv);
    QTimer wake;  // see spinUntil
    wake.start(20);
    talemo::logging::AppLogger::setRootLevel(talemo::logging::Level::warning);
    Backend server;
    if (!server.start()) {
        fprintf(stderr, "gateway_bench: the development backend did not start\n");
        return 1;
    }
    backend = &server;
    talemo::config::AppConfig::setCurrent(talemo::config::AppConfig::forBackend(server.base()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printRatios();
    benchmark::Shutdown();
    backend = nullptr;
    server.stop();
    return 0;
}
