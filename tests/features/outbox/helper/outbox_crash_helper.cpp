// Runs an outbox engine in child processes and kills them: "cycle <dir> <journal> <kills> <seed>" forks a
// child <kills> times; each child restores the user's outbox from the file store in <dir> and sends a
// message every few milliseconds over the in-process gateway, toggling the connection now and then, and
// appends "P <client id>" to the journal when a message's first save has finished and "S <client id>" when
// the server has stored it; the parent kills it with SIGKILL a random moment after it is ready. Forking
// keeps one start of the program for all kills. "verify <dir> <journal>" prints "O <client id>" for every
// item of the stored outbox.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/platform/data_protection.h"
#include "core/state/application.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/messages/outbox/outbox_engine.h"
#include "features/messages/outbox/outbox_store.h"

using namespace talemo;

namespace {

std::shared_ptr<outbox::FileOutboxStore> makeStore(const QString& dir) {
    outbox::FileOutboxStore::Options o;
    o.folder = dir + QStringLiteral("/outbox/main");
    o.gateway = QStringLiteral("http://gw.test");
    o.protection = []() -> QCoro::Task<std::shared_ptr<const platform::DataProtection>> {
        co_return platform::DataProtection::withKey(QByteArray(platform::DataProtection::keyBytes, 'q'));
    };
    return std::make_shared<outbox::FileOutboxStore>(o);
}

void note(int fd, const char* kind, const QString& clientId) {
    const QByteArray line = QByteArray(kind) + ' ' + clientId.toLatin1() + '\n';
    // One write per line: a killed process leaves whole lines.
    (void)!::write(fd, line.constData(), static_cast<size_t>(line.size()));
}

}  // namespace

int runChild(int argc, char** argv, const QString& dir, const QString& journal, unsigned seed, int readyFd);

int main(int argc, char** argv) {
    if (argc >= 6 && std::strcmp(argv[1], "cycle") == 0) {
        const QString dir = QString::fromLocal8Bit(argv[2]), journal = QString::fromLocal8Bit(argv[3]);
        const int kills = std::atoi(argv[4]);
        QRandomGenerator random(static_cast<unsigned>(std::atoi(argv[5])));
        for (int k = 0; k < kills; ++k) {
            int ready[2];
            if (::pipe(ready) != 0) return 4;
            const pid_t child = ::fork();
            if (child < 0) return 5;
            if (child == 0) {
                ::close(ready[0]);
                ::_exit(runChild(argc, argv, dir, journal, random.generate(), ready[1]));
            }
            ::close(ready[1]);
            char byte = 0;
            const bool started = ::read(ready[0], &byte, 1) == 1;
            ::close(ready[0]);
            ::usleep(static_cast<useconds_t>(60'000 + random.bounded(200'000)));
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            if (!started) return 6;
        }
        return 0;
    }
    state::Application app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return 2;
    const QString mode = args[1], dir = args[2], journal = args[3];
    auto store = makeStore(dir);
    if (mode == QLatin1String("verify")) {
        auto loading = store->load(QStringLiteral("u1"));
        while (!loading.isReady()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            state::drainMicrotasks();
        }
        const auto& load = loading.value();
        if (load.status != outbox::OutboxLoad::Status::ok &&
            load.status != outbox::OutboxLoad::Status::absent) {
            std::fprintf(stderr, "load: %s\n", qPrintable(load.reason));
            return 1;
        }
        for (const auto& item : load.snapshot.items) std::printf("O %s\n", qPrintable(item.clientId));
        return 0;
    }
    return 2;
}

int runChild(int argc, char** argv, const QString& dir, const QString& journal, unsigned seed, int readyFd) {
    state::Application app(argc, argv);
    auto store = makeStore(dir);
    const int fd =
        ::open(QFile::encodeName(journal).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return 3;
    QRandomGenerator random(seed);
    state::Clock& clock = state::systemClock();
    auto gateway = std::make_shared<test::FakeGateway>(clock);
    std::optional<QString> user = QStringLiteral("u1");
    outbox::OutboxCollaborators c;
    c.gateway = [&]() -> std::shared_ptr<net::GatewayPort> {
        gateway->reply(QStringLiteral("message:send"),
                       Json{{"id", std::to_string(random.bounded(1'000'000) + 1)},
                            {"conversationId", "c"},
                            {"authorId", "u1"},
                            {"content", "m"},
                            {"createdAt", "2026-01-01T00:00:00.000Z"}},
                       {.delay = std::chrono::milliseconds(random.bounded(20)), .times = 1});
        return gateway;
    };
    c.currentUserId = [&] { return user; };
    c.isConnected = [&] { return gateway->connected(); };
    c.clock = &clock;
    c.store = store;
    c.onStored = [fd](const outbox::OutboxItem& item, const contracts::MessagePayload&) {
        note(fd, "S", item.clientId);
        return outbox::OutboxStoredDisposition::absorbed;
    };
    outbox::OutboxEngine engine(c);
    auto hydrated = engine.hydrate(QStringLiteral("u1"));
    hydrated.then([readyFd] {
        const char byte = 'r';
        (void)!::write(readyFd, &byte, 1);
        ::close(readyFd);
    });
    int n = 0;
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, [&] {
        if (!engine.hydrated()) return;
        outbox::OutboxDraft d{.conversationId = QStringLiteral("c") + QString::number(n++ % 4),
                              .content = QStringLiteral("m")};
        d.author = outbox::OutboxAuthor{
            .id = QStringLiteral("u1"), .username = QStringLiteral("u"), .displayName = QStringLiteral("u")};
        auto ticket = engine.enqueue(d);
        const QString id = ticket.item.clientId;
        ticket.persisted.then([fd, id, persisted = ticket.persisted] {
            if (!persisted.hasError()) note(fd, "P", id);
        });
        if (random.bounded(10) == 0) {
            const bool up = !gateway->connected();
            gateway->setConnected(up);
            engine.onConnectionChanged(up);
        }
    });
    sender.start(3);
    QTimer::singleShot(20'000, &app, [] { QCoreApplication::exit(0); });
    return QCoreApplication::exec();
}
