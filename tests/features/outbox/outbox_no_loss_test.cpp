// No message is lost: random sequences of sends, acknowledgements, refusals, disconnects, flood waits,
// account switches, failed loads, damaged files and crashes; after the last restart every message whose
// `persisted` completed is stored on the server or still in the outbox (or, for a damaged file, in the
// copy set aside), and a store whose load failed is never written over.

#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <set>

#include "core/platform/data_protection.h"
#include "outbox_fixture.h"
#include "run_task.h"

namespace talemo::test {
namespace {

using namespace std::chrono_literals;

// The memory store with the two ways a load can go wrong.
class FaultyStore final : public outbox::OutboxStore {
public:
    bool failNextLoad = false;
    bool damageNextLoad = false;
    std::set<QString> blocked;  // users whose last load could not read
    int writesWhileBlocked = 0;
    std::set<QString> quarantined;  // client ids in copies set aside

    outbox::OutboxFuture<outbox::OutboxLoad> load(const QString& userId) override {
        if (failNextLoad) {
            failNextLoad = false;
            blocked.insert(userId);
            outbox::OutboxLoad l;
            l.status = outbox::OutboxLoad::Status::unreadable;
            l.reason = QStringLiteral("key unavailable");
            return outbox::OutboxFuture<outbox::OutboxLoad>::completed(l);
        }
        blocked.erase(userId);
        if (damageNextLoad) {
            damageNextLoad = false;
            for (const auto& item : inner_.snapshotOf(userId).items) quarantined.insert(item.clientId);
            inner_.clear(userId);
            outbox::OutboxLoad l;
            l.status = outbox::OutboxLoad::Status::damaged;
            l.reason = QStringLiteral("json");
            return outbox::OutboxFuture<outbox::OutboxLoad>::completed(l);
        }
        return inner_.load(userId);
    }
    outbox::OutboxFuture<outbox::Done> save(const QString& userId, outbox::OutboxSnapshot snapshot) override {
        if (blocked.count(userId)) {
            ++writesWhileBlocked;
            return outbox::OutboxFuture<outbox::Done>::failed(
                std::make_exception_ptr(std::runtime_error("blocked")));
        }
        return inner_.save(userId, std::move(snapshot));
    }
    outbox::OutboxFuture<outbox::Done> clear(const QString& userId) override {
        if (blocked.count(userId)) ++writesWhileBlocked;
        return inner_.clear(userId);
    }
    bool idle() const override { return inner_.idle(); }

private:
    outbox::MemoryOutboxStore inner_;
};

class OutboxNoLossTest : public OutboxFixture {};

TEST_F(OutboxNoLossTest, RandomSequencesLoseNothing) {
    QRandomGenerator random(20261217);
    constexpr int sequences = 250;
    int persistedTotal = 0;
    for (int s = 0; s < sequences; ++s) {
        SCOPED_TRACE(s);
        auto faulty = std::make_shared<FaultyStore>();
        store = faulty;
        gateway = std::make_shared<FakeGateway>(clock);
        gateway->reply(QStringLiteral("messages:sync"), Json::array(), {.delay = 0ms, .times = 0});
        gateway->reply(QStringLiteral("message:delete"), Json{{"id", "1"}, {"conversationId", "c"}},
                       {.delay = 0ms, .times = 0});
        int mode = 0;  // how the server answers the next send
        std::set<QString> acked;
        std::map<QString, QString> persistedBy;  // client id -> user
        std::vector<std::pair<QString, outbox::OutboxFuture<outbox::Done>>> pendingPersist;
        QString current = QStringLiteral("u1");
        user = current;
        auto build = [&] {
            outbox::OutboxCollaborators c = collaborators();
            c.gateway = [&]() -> std::shared_ptr<net::GatewayPort> {
                const QString event = QStringLiteral("message:send");
                const int id = static_cast<int>(random.bounded(1000000));
                switch (mode) {
                    case 0:
                        gateway->reply(event, storedMessage(QString::number(id), "c", "x"));
                        break;
                    case 1:
                        gateway->silence(event);
                        break;
                    case 2:
                        gateway->refuse(event, QStringLiteral("message_too_long"));
                        break;
                    case 3:
                        gateway->refuse(event, QStringLiteral("flood_wait:3"));
                        break;
                    default:
                        gateway->refuse(event, QStringLiteral("flood_wait:12"));
                        break;
                }
                return gateway;
            };
            c.onStored = [&](const outbox::OutboxItem& item, const contracts::MessagePayload&) {
                acked.insert(item.clientId);
                return outbox::OutboxStoredDisposition::absorbed;
            };
            engine = std::make_unique<outbox::OutboxEngine>(c, tuning);
            engine->hydrate(current);
            turn(3);
        };
        auto notePersisted = [&] {
            for (auto it = pendingPersist.begin(); it != pendingPersist.end();) {
                if (it->second.isReady() && !it->second.hasError()) {
                    persistedBy[it->first] = current;
                    it = pendingPersist.erase(it);
                } else {
                    ++it;
                }
            }
        };
        build();
        const int steps = 12 + static_cast<int>(random.bounded(12));
        for (int step = 0; step < steps; ++step) {
            switch (random.bounded(9)) {
                case 0:
                case 1: {
                    outbox::OutboxDraft d{
                        .conversationId = QStringLiteral("c") + QString::number(random.bounded(3)),
                        .content = QStringLiteral("m")};
                    d.autoRetry = random.bounded(2) == 0;
                    d.author = testAuthor(current);
                    try {
                        auto t = engine->enqueue(d);
                        pendingPersist.emplace_back(t.item.clientId, t.persisted);
                    } catch (const std::logic_error&) {
                        // enqueue during a switch is refused, nothing is changed
                    }
                    break;
                }
                case 2:
                    mode = static_cast<int>(random.bounded(5));
                    break;
                case 3: {
                    const bool up = random.bounded(2) == 0;
                    gateway->setConnected(up);
                    engine->onConnectionChanged(up);
                    break;
                }
                case 4:
                    clock.advance(std::chrono::milliseconds(500 + random.bounded(70'000)));
                    break;
                case 5: {  // account switch
                    notePersisted();
                    pendingPersist.clear();
                    current = current == QStringLiteral("u1") ? QStringLiteral("u2") : QStringLiteral("u1");
                    user = current;
                    engine->reset(false);
                    engine->hydrate(current);
                    break;
                }
                case 6:
                    faulty->failNextLoad = true;
                    break;
                case 7:
                    faulty->damageNextLoad = true;
                    break;
                case 8: {  // the process dies: memory is gone, the store keeps what was written
                    turn(2);
                    notePersisted();
                    pendingPersist.clear();
                    engine.reset();
                    build();
                    break;
                }
            }
            turn(3);
            notePersisted();
        }
        // The last restart, with a store that reads.
        turn(3);
        notePersisted();
        engine.reset();
        faulty->failNextLoad = faulty->damageNextLoad = false;
        EXPECT_EQ(faulty->writesWhileBlocked, 0);
        std::set<QString> inOutbox;
        for (const QString& u : {QStringLiteral("u1"), QStringLiteral("u2")}) {
            current = u;
            user = u;
            gateway->setConnected(false);
            build();
            turn(3);
            for (const QString& conversation : engine->conversations())
                for (const auto& item : *engine->itemsOf(conversation)) inOutbox.insert(item.clientId);
            engine.reset();
        }
        for (const auto& [clientId, owner] : persistedBy) {
            ++persistedTotal;
            EXPECT_TRUE(acked.count(clientId) || inOutbox.count(clientId) ||
                        faulty->quarantined.count(clientId))
                << "lost " << clientId.toStdString() << " of " << owner.toStdString();
        }
    }
    EXPECT_GT(persistedTotal, sequences);  // the sequences did persist messages
}

#ifdef OUTBOX_CRASH_HELPER
// The helper runs an engine over the file store and the in-process gateway, sending all the time, and is
// killed while it writes; after every kill the next run restores what the last one persisted.
TEST(OutboxCrashTest, KilledWhileWritingLosesNothingPersisted) {
    QTemporaryDir dir;
    const QString journal = dir.path() + QStringLiteral("/journal.txt");
    QProcess cycle;
    cycle.start(QStringLiteral(OUTBOX_CRASH_HELPER),
                {QStringLiteral("cycle"), dir.path(), journal, QStringLiteral("20"), QStringLiteral("4242")});
    ASSERT_TRUE(cycle.waitForFinished(120'000));
    ASSERT_EQ(cycle.exitCode(), 0) << cycle.readAllStandardError().toStdString();
    QProcess verify;
    verify.start(QStringLiteral(OUTBOX_CRASH_HELPER), {QStringLiteral("verify"), dir.path(), journal});
    ASSERT_TRUE(verify.waitForFinished(30'000));
    ASSERT_EQ(verify.exitCode(), 0) << verify.readAllStandardError().toStdString();
    std::set<QString> outboxIds;
    for (const QByteArray& line : verify.readAllStandardOutput().split('\n'))
        if (line.startsWith("O ")) outboxIds.insert(QString::fromLatin1(line.mid(2)));
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::set<QString> persisted, stored;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("P ")) persisted.insert(QString::fromLatin1(line.mid(2)));
        if (line.startsWith("S ")) stored.insert(QString::fromLatin1(line.mid(2)));
    }
    EXPECT_GT(persisted.size(), 20u);
    for (const QString& id : persisted)
        EXPECT_TRUE(stored.count(id) || outboxIds.count(id)) << "lost " << id.toStdString();
}
#endif

}  // namespace
}  // namespace talemo::test
