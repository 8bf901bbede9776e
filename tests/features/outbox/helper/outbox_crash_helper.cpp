// Runs an outbox engine over the file store in <dir> and the development backend, as the client does, so
// that a test can kill it (SIGKILL) while it writes and sends, start it again, and look at what is left.
//
//   burst <dir> <journal> <backend> <token> <seed> <kills> <conversation>...
//       <kills> times: forks a client, which restores the user's outbox, connects and sends one message
//       after the other as the composer does, and kills it (SIGKILL): a random moment after its outbox was
//       restored, 0-20 ms after the key of one of its first sends was handled, or, when it restored a
//       message whose last attempt died with the process before it, 0-20 ms after that message went out
//       again (so a message may die twice while it is resent). The client keeps a text in its device
//       draft (the file "draft" in <dir>) while the user types and sends it, as it stood at the last typing
//       pause: the whole text, all but its last characters, or nothing (typed and sent without a pause);
//       the outbox takes it as the key is handled, and the draft lets go of it a moment later (as the
//       preferences are written on a worker). Appends to the journal "U <text>" when the user sends a
//       text ("N <text>" instead when no draft of it was kept), "E <client id> <text>" when it is enqueued
//       (the key is handled), "L <client id>" when the draft let go of it, "K <text>" when a client found a
//       draft left by the one before (the field shows it again; <text> is the text it was typed for), "D
//       <text>" when that draft went out as a message already (and is dropped, by the drafts' own rule), and
//       "S <client id>" when the server's acknowledgement arrived. Prints "kills=<n> afterKey=<n>
//       resend=<n> twiceInResend=<n>" and exits once every client is gone.
//   drain <dir> <journal> <backend> <token>
//       restores the outbox, connects, and waits (at most 30 s) until nothing in it is queued or in flight;
//       prints "O <client id> <phase> <text>" for every item left, and exits.
//
// One write per journal line, which starts and ends with a line break: a kill can still cut a write short
// (rarely: the kernel stops a write at a page boundary for a fatal signal), and the next line then starts
// a line of its own; a cut line is one the test cannot read, and leaves out. The clients are forked from a
// process that has started no thread and made no Qt object, so each kill costs a fork, not a program
// start.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/config/app_config.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/network_watch.h"
#include "core/net/rest/token_source.h"
#include "core/state/application.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "crash_store.h"
#include "features/conversations/outbox/outbox_engine.h"
#include "features/conversations/outbox/outbox_journal.h"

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

void writeLine(int fd, const QByteArray& line) {
    (void)!::write(fd, line.constData(), static_cast<size_t>(line.size()));
}

void note(int fd, const char* kind, const QString& text) {
    writeLine(fd, '\n' + QByteArray(kind) + ' ' + text.toUtf8() + '\n');
}

// The device draft: when it was stored, its conversation, the text it is typed for and the text it holds.
struct KeptDraft {
    std::int64_t at = 0;
    QString conversationId, typedFor, text;
};

std::optional<KeptDraft> readDraft(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (lines.size() != 4) return std::nullopt;
    return KeptDraft{lines[0].toLongLong(), lines[1], lines[2], lines[3]};
}

// Written whole (a rename over the old one), so a kill leaves the old or the new draft.
void keepDraft(const QString& path, const KeptDraft& draft) {
    const QByteArray bytes = (QString::number(draft.at) + QLatin1Char('\n') + draft.conversationId +
                              QLatin1Char('\n') + draft.typedFor + QLatin1Char('\n') + draft.text)
                                 .toUtf8();
    const QByteArray temp = QFile::encodeName(path + QStringLiteral(".tmp"));
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    ::close(fd);
    ::rename(temp.constData(), QFile::encodeName(path).constData());
}

// The user of the token: the engine's owner.
const QString kUser = QStringLiteral("25955942400012");

struct Args {
    QString dir, journal, backend, token;
};

// One client: restores, connects and, when `conversations` is given, sends until it is killed (or 20 s
// have passed); otherwise drains. `ready` gets "r" once the outbox is restored ("p" when a message whose
// attempt died with the last run is to go out again, then "f" once it is in flight), and "k" each time
// the key of a send was handled.
int runClient(int argc, char** argv, const Args& a, quint32 seed, const QStringList& conversations,
              int ready) {
    state::Application app(argc, argv);
    const bool sending = !conversations.isEmpty();
    config::AppConfig::setCurrent(config::AppConfig::forBackend(a.backend));
    const int fd =
        ::open(QFile::encodeName(a.journal).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return 3;
    QRandomGenerator random(seed);
    const QString draftPath = a.dir + QStringLiteral("/draft");
    const std::optional<KeptDraft> leftDraft = readDraft(draftPath);

    net::NetworkWatch watch;
    net::GatewayClientOptions options{.active = true, .logTag = QStringLiteral("socket")};
    options.networkWatch = &watch;
    auto gateway = std::make_shared<net::GatewayClient>(std::make_shared<FixedToken>(a.token), options);
    auto store = test::crashTestStore(a.dir);
    conversations::OutboxStore::installShared(store);
    std::optional<QString> user = kUser;
    conversations::OutboxCollaborators c;
    c.gateway = [gateway]() -> std::shared_ptr<net::GatewayPort> { return gateway; };
    c.currentUserId = [&] { return user; };
    c.isConnected = [gateway] { return gateway->connected(); };
    c.clock = &state::systemClock();
    c.store = store;
    c.onStored = [fd](const conversations::OutboxItem& item, const contracts::MessagePayload&) {
        note(fd, "S", item.clientId);
        return conversations::OutboxStoredDisposition::absorbed;
    };
    // A resend waits 8 s after the emission before it (6 s and 2 s of slack); here a tenth of a second, so
    // that hundreds of restarts with a resend each fit in the test's time.
    conversations::OutboxTuning tuning;
    tuning.resendSpacing = 100'000;
    tuning.resendSlack = 20'000;
    conversations::OutboxEngine engine(c, tuning);
    gateway->addListener([&] { engine.onConnectionChanged(gateway->connected()); });
    gateway->connect(a.token);
    auto hydrated = engine.hydrate(kUser);
    // The drafts layer asks which drafts went out as messages (after the outbox's load, in its lane).
    auto sentDrafts = store->sentDrafts(kUser);
    bool draftSettled = false;

    bool told = false;
    std::optional<QString> resent;  // the restored message whose attempt died with the last run
    bool toldFlying = false;
    bool waiting = false;  // a send waits for the outbox to store it: the composer holds its text
    int n = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!hydrated.isReady() || !sentDrafts.isReady()) return;
        if (!draftSettled) {
            draftSettled = true;
            // A draft left by the client before: dropped when it went out as a message, else the composer
            // shows it in the field again.
            if (leftDraft) {
                bool sent = false;
                for (const auto& d : sentDrafts.value())
                    sent = sent || conversations::supersedesDraft(d, leftDraft->conversationId,
                                                                  leftDraft->text, leftDraft->at);
                note(fd, sent ? "D" : "K", leftDraft->typedFor);
                QFile::remove(draftPath);
            }
            store->draftsSettled(kUser);
        }
        if (!told) {
            told = true;
            for (const QString& conversation : engine.conversations())
                for (const auto& item : *engine.itemsOf(conversation))
                    if (!resent && item.phase == conversations::OutboxPhase::queued && item.mayBeStored)
                        resent = item.clientId;
            if (ready >= 0) writeLine(ready, resent ? "p" : "r");
        }
        if (resent && !toldFlying) {
            const auto item = engine.item(*resent);
            if (item && item->phase == conversations::OutboxPhase::inFlight) {
                toldFlying = true;
                if (ready >= 0) writeLine(ready, "f");
            }
        }
        if (sending) {
            if (clock.elapsed() > 20'000) QCoreApplication::exit(0);
            if (waiting) return;
            // The user sends: the text is in the field and the device draft, then goes to the outbox.
            const QString text = QStringLiteral("kill test %1-%2").arg(seed).arg(n++);
            const QString conversationId =
                conversations[static_cast<int>(random.bounded(static_cast<quint32>(conversations.size())))];
            // The draft of the last typing pause: the whole text, all but its last characters, or none.
            const int pause = static_cast<int>(random.bounded(3));
            if (pause < 2)
                keepDraft(draftPath, {QDateTime::currentMSecsSinceEpoch(), conversationId, text,
                                      pause == 0 ? text : text.chopped(2)});
            note(fd, pause == 2 ? "N" : "U", text);
            conversations::OutboxDraft d{.conversationId = conversationId, .content = text};
            d.author = conversations::OutboxAuthor{
                .id = kUser, .username = QStringLiteral("anna"), .displayName = QStringLiteral("Anna")};
            d.autoRetry = random.bounded(8) != 0;
            d.takesDraft = pause < 2;
            auto ticket = engine.enqueue(d);
            const QString id = ticket.item.clientId;
            note(fd, "E", id + QLatin1Char(' ') + text);
            if (ready >= 0) writeLine(ready, "k");
            waiting = true;
            ticket.persisted.then([&, fd, id, persisted = ticket.persisted] {
                if (persisted.hasError()) {
                    // Not stored: the composer keeps the text and the message is withdrawn.
                    waiting = false;
                    engine.deleteItem(id);
                    return;
                }
                // The draft lets go of the text a moment later, as the preferences' worker writes it.
                QTimer::singleShot(static_cast<int>(random.bounded(4)), [&, fd, id] {
                    waiting = false;
                    QFile::remove(draftPath);
                    note(fd, "L", id);
                });
            });
            tick.setInterval(2 + static_cast<int>(random.bounded(10)));
            return;
        }
        if (!gateway->connected()) return;
        // Draining: done when nothing is left to send.
        bool busy = false;
        for (const QString& conversation : engine.conversations())
            for (const auto& item : *engine.itemsOf(conversation))
                if (item.phase == conversations::OutboxPhase::queued ||
                    item.phase == conversations::OutboxPhase::inFlight)
                    busy = true;
        if (!busy || clock.elapsed() > 30'000) QCoreApplication::exit(busy ? 1 : 0);
    });
    tick.start(2);
    const int code = QCoreApplication::exec();
    if (!sending) {
        for (const QString& conversation : engine.conversations())
            for (const auto& item : *engine.itemsOf(conversation))
                std::printf("O %s %s %s\n", qPrintable(item.clientId),
                            qPrintable(conversations::phaseName(item.phase)), qPrintable(item.content));
        std::fflush(stdout);
    }
    engine.dispose();
    conversations::drainOutboxWrites(std::chrono::milliseconds(2000));
    gateway->dispose();
    return code;
}

// Forks the clients one after the other and kills each a random moment after it is up.
int runBursts(int argc, char** argv, const Args& a, quint32 seed, int kills,
              const QStringList& conversations) {
    QRandomGenerator random(seed);
    int done = 0, afterKey = 0, resend = 0, twiceInResend = 0;
    bool lastInResend = false;
    QElapsedTimer all;
    all.start();
    qint64 startingMs = 0;
    // The next byte from the client within `ms`, or 0.
    auto nextByte = [](int fd, int ms) -> char {
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        char byte = 0;
        if (::poll(&p, 1, ms) == 1 && ::read(fd, &byte, 1) == 1) return byte;
        return 0;
    };
    for (int k = 0; k < kills; ++k) {
        QElapsedTimer starting;
        starting.start();
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return 4;
        const quint32 clientSeed = random.generate();
        const pid_t pid = ::fork();
        if (pid < 0) return 5;
        if (pid == 0) {
            ::close(pipeFds[0]);
            ::_exit(runClient(argc, argv, a, clientSeed, conversations, pipeFds[1]));
        }
        ::close(pipeFds[1]);
        const char first = nextByte(pipeFds[0], 20'000);
        const bool up = first == 'r' || first == 'p';
        startingMs += starting.elapsed();
        bool inResend = false;
        const int mode = static_cast<int>(random.bounded(3));
        if (up && mode == 2 && first == 'p') {
            // A message whose attempt died with the last run goes out again: killed while it is resent.
            char byte = 0;
            while ((byte = nextByte(pipeFds[0], 3000)) == 'k') {
            }
            if (byte == 'f') {
                inResend = true;
                ++resend;
                if (lastInResend) ++twiceInResend;
                ::usleep(static_cast<useconds_t>(random.bounded(20'000)));
            }
        } else if (up && mode >= 1) {
            // 0-20 ms after the key of one of the first sends was handled.
            const int key = 1 + static_cast<int>(random.bounded(4));
            int seen = 0;
            for (char byte = 0; seen < key && (byte = nextByte(pipeFds[0], 3000)) != 0;)
                if (byte == 'k') ++seen;
            if (seen == key) ++afterKey;
            ::usleep(static_cast<useconds_t>(random.bounded(20'001)));
        } else if (up) {
            // Anywhere in the burst: while it connects, writes, sends, or waits for acknowledgements.
            ::usleep(static_cast<useconds_t>(random.bounded(50'000)));
        }
        lastInResend = inResend;
        ::kill(pid, SIGKILL);
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!up) {
            std::fprintf(stderr, "client %d never came up\n", k);
            return 6;
        }
        ++done;
        // OUTBOX_CRASH_TRACE=1: one line per kill, for a run that takes longer than it should.
        if (std::getenv("OUTBOX_CRASH_TRACE"))
            std::fprintf(stderr, "kill %d first=%c mode=%d at %lld ms\n", k, first ? first : '-', mode,
                         static_cast<long long>(all.elapsed()));
    }
    std::fprintf(stderr, "bursts: kills=%d in %lld ms, a client up after %lld ms on average\n", done,
                 static_cast<long long>(all.elapsed()),
                 static_cast<long long>(startingMs / std::max(1, done)));
    std::printf("kills=%d afterKey=%d resend=%d twiceInResend=%d\n", done, afterKey, resend, twiceInResend);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) return 2;
    const QString mode = QString::fromUtf8(argv[1]);
    const Args a{QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]),
                 QString::fromUtf8(argv[5])};
    if (mode == QLatin1String("burst")) {
        if (argc < 9) return 2;
        QStringList conversations;
        for (int i = 8; i < argc; ++i) conversations << QString::fromUtf8(argv[i]);
        return runBursts(argc, argv, a, static_cast<quint32>(std::strtoul(argv[6], nullptr, 10)),
                         std::atoi(argv[7]), conversations);
    }
    if (mode == QLatin1String("drain")) return runClient(argc, argv, a, 1, {}, -1);
    return 2;
}
