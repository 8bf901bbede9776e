// Runs an outbox engine over the file store in <dir> and the development backend, as the client does, so
// that a test can kill it (SIGKILL) while it writes and sends, start it again, and look at what is left.
//
//   run <dir> <journal> <backend> <token> <seed> <conversation>...
//       restores the user's outbox, connects, prints "ready" once both are done, then sends a message every
//       few milliseconds into one of the conversations until it is killed (or 60 s have passed). Appends
//       to the journal "E <client id>" when a message is enqueued, "P <client id>" when its first save has
//       finished, "S <client id>" when the server's acknowledgement arrived.
//   drain <dir> <journal> <backend> <token>
//       restores the outbox, connects, and waits (at most 30 s) until nothing in it is queued or in flight;
//       prints "O <client id> <phase>" for every item left, and exits.
//
// One write per journal line: a killed process leaves whole lines.

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/config/app_config.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/network_watch.h"
#include "core/net/rest/token_source.h"
#include "core/state/application.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "crash_store.h"
#include "features/messages/outbox/outbox_engine.h"

using namespace talemo;

namespace {

class FixedToken final : public net::TokenSource {
public:
    explicit FixedToken(QString token) : token_(std::move(token)) {}
    QString accessToken() const override { return token_; }
    bool accessTokenExpiresWithin(std::chrono::seconds) const override { return false; }
    QCoro::Task<bool> refreshAccessToken() override { co_return false; }
    std::optional<int> lastRefreshStatus() const override { return std::nullopt; }

private:
    QString token_;
};

void note(int fd, const char* kind, const QString& clientId) {
    const QByteArray line = QByteArray(kind) + ' ' + clientId.toLatin1() + '\n';
    (void)!::write(fd, line.constData(), static_cast<size_t>(line.size()));
}

// The user of the token: the engine's owner.
const QString kUser = QStringLiteral("100000000000000011");

}  // namespace

int main(int argc, char** argv) {
    state::Application app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6) return 2;
    const QString mode = args[1], dir = args[2], journal = args[3], backend = args[4], token = args[5];
    const bool running = mode == QLatin1String("run");
    if (running && args.size() < 8) return 2;
    config::AppConfig::setCurrent(config::AppConfig::forBackend(backend));
    const int fd =
        ::open(QFile::encodeName(journal).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return 3;
    QRandomGenerator random(running ? args[6].toUInt() : 1);
    const QStringList conversations = running ? args.mid(7) : QStringList();

    net::NetworkWatch watch;
    net::GatewayClientOptions options{.active = true, .logTag = QStringLiteral("socket")};
    options.networkWatch = &watch;
    auto gateway = std::make_shared<net::GatewayClient>(std::make_shared<FixedToken>(token), options);
    auto store = test::crashTestStore(dir);
    outbox::OutboxStore::installShared(store);
    std::optional<QString> user = kUser;
    outbox::OutboxCollaborators c;
    c.gateway = [gateway]() -> std::shared_ptr<net::GatewayPort> { return gateway; };
    c.currentUserId = [&] { return user; };
    c.isConnected = [gateway] { return gateway->connected(); };
    c.clock = &state::systemClock();
    c.store = store;
    c.onStored = [fd](const outbox::OutboxItem& item, const contracts::MessagePayload&) {
        note(fd, "S", item.clientId);
        return outbox::OutboxStoredDisposition::absorbed;
    };
    outbox::OutboxEngine engine(c);
    gateway->addListener([&] { engine.onConnectionChanged(gateway->connected()); });
    gateway->connect(token);
    auto hydrated = engine.hydrate(kUser);

    bool told = false;
    int n = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!hydrated.isReady() || !gateway->connected()) return;
        if (!told) {
            told = true;
            if (running) {
                std::printf("ready\n");
                std::fflush(stdout);
            }
        }
        if (running) {
            outbox::OutboxDraft d{.conversationId = conversations[static_cast<int>(
                                      random.bounded(static_cast<quint32>(conversations.size())))],
                                  .content = QStringLiteral("kill test ") + QString::number(n++)};
            d.author = outbox::OutboxAuthor{
                .id = kUser, .username = QStringLiteral("anna"), .displayName = QStringLiteral("Anna")};
            d.autoRetry = random.bounded(4) != 0;
            auto ticket = engine.enqueue(d);
            const QString id = ticket.item.clientId;
            note(fd, "E", id);
            ticket.persisted.then([fd, id, persisted = ticket.persisted] {
                if (!persisted.hasError()) note(fd, "P", id);
            });
            tick.setInterval(8 + static_cast<int>(random.bounded(25)));
            if (clock.elapsed() > 60'000) QCoreApplication::exit(0);
            return;
        }
        // Draining: done when nothing is left to send.
        bool sending = false;
        for (const QString& conversation : engine.conversations())
            for (const auto& item : *engine.itemsOf(conversation))
                if (item.phase == outbox::OutboxPhase::queued || item.phase == outbox::OutboxPhase::inFlight)
                    sending = true;
        if (!sending || clock.elapsed() > 30'000) QCoreApplication::exit(sending ? 1 : 0);
    });
    tick.start(5);
    const int code = QCoreApplication::exec();
    if (!running) {
        for (const QString& conversation : engine.conversations())
            for (const auto& item : *engine.itemsOf(conversation))
                std::printf("O %s %s\n", qPrintable(item.clientId),
                            qPrintable(outbox::phaseName(item.phase)));
    }
    engine.dispose();
    outbox::drainOutboxWrites(std::chrono::milliseconds(2000));
    gateway->dispose();
    return code;
}
