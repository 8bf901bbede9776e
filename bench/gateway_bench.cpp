// Gateway client throughput over loopback against the development backend: acknowledged round trips,
// pushed events delivered to a subscriber, and the CPU time both processes spend per 10,000 events.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/config/app_config.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/rest/token_source.h"

namespace {

using talemo::Json;
using talemo::net::GatewayClient;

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

double processCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

QCoro::Task<> echoOnce(GatewayClient* client, Json payload, int* done) {
    co_await client->requestNone(QStringLiteral("bench:echo"), payload);
    ++*done;
}

// One acknowledged call at a time: the round-trip rate.
void BM_AckRoundTrip(benchmark::State& state) {
    backend->request("POST", "/__test/script",
                     {{"event", "bench:echo"}, {"data", {{"ok", 1}}}});  // for every call
    auto client = connectedClient();
    const Json payload{{"conversationId", "1234567890"}, {"text", "hello"}};
    for (auto _ : state) {
        int done = 0;
        auto task = echoOnce(client.get(), payload, &done);
        spinUntil([&] { return done == 1; });
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AckRoundTrip)->UseRealTime()->MinTime(2.0);

// 100 acknowledged calls in flight together.
void BM_AckPipelined(benchmark::State& state) {
    backend->request("POST", "/__test/script", {{"event", "bench:echo"}, {"data", {{"ok", 1}}}});
    auto client = connectedClient();
    const Json payload{{"conversationId", "1234567890"}, {"text", "hello"}};
    constexpr int kBatch = 100;
    for (auto _ : state) {
        int done = 0;
        std::vector<QCoro::Task<>> tasks;
        for (int i = 0; i < kBatch; ++i) tasks.push_back(echoOnce(client.get(), payload, &done));
        spinUntil([&] { return done == kBatch; });
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AckPipelined)->UseRealTime()->MinTime(2.0);

// Pushed events delivered to one subscriber, 10,000 per iteration, with both processes' CPU time.
void BM_EventsDelivered(benchmark::State& state) {
    auto client = connectedClient();
    long long received = 0;
    client->on(QStringLiteral("message:new"), [&](const Json& payload) {
        if (payload.is_object()) ++received;
    });
    constexpr int kEvents = 10000;
    double clientCpu = 0, serverCpu = 0;
    for (auto _ : state) {
        const long long target = received + kEvents;
        const double serverBefore = backend->cpuUs();
        const double clientBefore = processCpuUs();
        backend->request(
            "POST", "/__test/gateway/burst",
            {{"event", "message:new"}, {"count", kEvents}, {"data", {{"content", "hello world"}}}});
        spinUntil([&] { return received >= target; });
        clientCpu += processCpuUs() - clientBefore;
        serverCpu += backend->cpuUs() - serverBefore;
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    const double n = static_cast<double>(state.iterations());
    state.counters["client_cpu_ms_per_10k"] = clientCpu / n / 1000.0;
    state.counters["server_cpu_ms_per_10k"] = serverCpu / n / 1000.0;
}
BENCHMARK(BM_EventsDelivered)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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
    benchmark::Shutdown();
    backend = nullptr;
    server.stop();
    return 0;
}
