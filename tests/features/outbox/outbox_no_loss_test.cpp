// No message is lost: random sequences of sends, acknowledgements, refusals, disconnects, flood waits,
// account switches, failed loads, damaged files and crashes; after the last restart every message whose
// `persisted` completed is stored on the server or still in the outbox (or, for a damaged file, in the
// copy set aside), and a store whose load failed is never written over. Then the same over the file store
// and the development backend, with a client killed at random moments of its sends.

#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <set>

#include "core/platform/data_protection.h"
#include "dev_server.h"
#include "helper/crash_store.h"
#include "outbox_fixture.h"
#include "run_task.h"

namespace talemo::test {
namespace {

using namespace std::chrono_literals;

// The memory store with the two ways a load can go wrong.
class FaultyStore final : public conversations::OutboxStore {
public:
    bool failNextLoad = false;
    bool damageNextLoad = false;
    std::set<QString> blocked;  // users whose last load could not read
    int writesWhileBlocked = 0;
    std::set<QString> quarantined;  // client ids in copies set aside

    conversations::OutboxFuture<conversations::OutboxLoad> load(const QString& userId) override {
        if (failNextLoad) {
            failNextLoad = false;
            blocked.insert(userId);
            conversations::OutboxLoad l;
            l.status = conversations::OutboxLoad::Status::unreadable;
            l.reason = QStringLiteral("key unavailable");
            return conversations::OutboxFuture<conversations::OutboxLoad>::completed(l);
        }
        blocked.erase(userId);
        if (damageNextLoad) {
            damageNextLoad = false;
            for (const auto& item : inner_.snapshotOf(userId).items) quarantined.insert(item.clientId);
            inner_.clear(userId);
            conversations::OutboxLoad l;
            l.status = conversations::OutboxLoad::Status::damaged;
            l.reason = QStringLiteral("json");
            return conversations::OutboxFuture<conversations::OutboxLoad>::completed(l);
        }
        return inner_.load(userId);
    }
    conversations::OutboxFuture<conversations::Done> save(const QString& userId,
                                                          conversations::OutboxSnapshot snapshot) override {
        if (blocked.count(userId)) {
            ++writesWhileBlocked;
            return conversations::OutboxFuture<conversations::Done>::failed(
                std::make_exception_ptr(std::runtime_error("blocked")));
        }
        return inner_.save(userId, std::move(snapshot));
    }
    conversations::OutboxFuture<conversations::Done> clear(const QString& userId) override {
        if (blocked.count(userId)) ++writesWhileBlocked;
        return inner_.clear(userId);
    }
    bool idle() const override { return inner_.idle(); }

private:
    conversations::MemoryOutboxStore inner_;
};

class OutboxNoLossTest : public OutboxFixture {};

TEST_F(OutboxNoLossTest, RandomSequencesLoseNothing) {
    QRandomGenerator random(20261217);
    constexpr int sequences = 250;
    int persistedTotal = 0, crashes = 0, switches = 0, failedLoads = 0, damaged = 0, lost = 0;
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
        std::vector<std::pair<QString, conversations::OutboxFuture<conversations::Done>>> pendingPersist;
        QString current = QStringLiteral("u1");
        user = current;
        auto build = [&] {
            conversations::OutboxCollaborators c = collaborators();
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
            c.onStored = [&](const conversations::OutboxItem& item, const contracts::MessagePayload&) {
                acked.insert(item.clientId);
                return conversations::OutboxStoredDisposition::absorbed;
            };
            engine = std::make_unique<conversations::OutboxEngine>(c, tuning);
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
                    conversations::OutboxDraft d{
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
                    ++switches;
                    notePersisted();
                    pendingPersist.clear();
                    current = current == QStringLiteral("u1") ? QStringLiteral("u2") : QStringLiteral("u1");
                    user = current;
                    engine->reset(false);
                    engine->hydrate(current);
                    break;
                }
                case 6:
                    ++failedLoads;
                    faulty->failNextLoad = true;
                    break;
                case 7:
                    ++damaged;
                    faulty->damageNextLoad = true;
                    break;
                case 8: {  // the process dies: memory is gone, the store keeps what was written
                    ++crashes;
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
            const bool kept =
                acked.count(clientId) || inOutbox.count(clientId) || faulty->quarantined.count(clientId);
            if (!kept) ++lost;
            EXPECT_TRUE(kept) << "lost " << clientId.toStdString() << " of " << owner.toStdString();
        }
    }
    std::printf(
        "no-loss property: sequences=%d persisted=%d crashes=%d account switches=%d failed loads=%d "
        "damaged files=%d lost=%d\n",
        sequences, persistedTotal, crashes, switches, failedLoads, damaged, lost);
    EXPECT_GT(persistedTotal, sequences);  // the sequences did persist messages
}

#ifdef OUTBOX_CRASH_HELPER
// A client that sends one message after the other as the composer does (the text is in the device draft
// while it is typed and sent; the outbox takes it as the key is handled, the draft lets go of it a moment
// later) is killed (SIGKILL) again and again: at random moments of its burst, 0-20 ms after a key was
// handled, and while it resends a message whose attempt died with the run before (twice in a row too),
// while the backend acknowledges late. Every text whose key was handled is then stored on the server
// exactly once or still in the outbox, and never also back in the field; a text killed before its key was
// handled is back in the field; per conversation the server stored the texts in the order they were typed.
TEST(OutboxCrashTest, KilledAgainAndAgainNoSentTextIsLostOrStoredTwice) {
    DevServer server;
    server.addArguments({QStringLiteral("--seed")});
    ASSERT_TRUE(server.start());
    // Stored at once, acknowledged a moment later: many kills fall between the two.
    DevServer::OpScript late;
    late.ackDelayMs = 30;
    late.times = 0;
    server.scriptOperation(QStringLiteral("message:send"), late);
    const QString token = server.demoAccessToken(QStringLiteral("anna"));
    ASSERT_FALSE(token.isEmpty());
    QTemporaryDir dir;
    const QString journal = dir.path() + QStringLiteral("/journal.txt");
    const QStringList common = {dir.path(), journal, server.baseUrl(), token};
    constexpr int kills = 220;

    QProcess bursts;
    bursts.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bursts.start(QStringLiteral(OUTBOX_CRASH_HELPER),
                 QStringList{QStringLiteral("burst")} + common +
                     QStringList{QStringLiteral("20261219"), QString::number(kills),
                                 QStringLiteral("dm-anna-boris"), QStringLiteral("conv-233")});
    ASSERT_TRUE(bursts.waitForFinished(170'000));
    ASSERT_EQ(bursts.exitCode(), 0);
    const QList<QByteArray> figures = bursts.readAllStandardOutput().trimmed().split(' ');
    std::map<QByteArray, int> burst;
    for (const QByteArray& f : figures)
        if (const qsizetype eq = f.indexOf('='); eq > 0) burst[f.left(eq)] = f.mid(eq + 1).toInt();
    EXPECT_EQ(burst["kills"], kills);
    EXPECT_GE(burst["afterKey"], 40);  // kills 0-20 ms after a key was handled
    EXPECT_GE(burst["resend"], 5);     // kills while a message that died in flight went out again
    EXPECT_GE(burst["twiceInResend"], 1);

    // A last run without a kill sends what is left.
    QProcess drain;
    drain.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    drain.start(QStringLiteral(OUTBOX_CRASH_HELPER), QStringList{QStringLiteral("drain")} + common);
    ASSERT_TRUE(drain.waitForFinished(60'000));
    EXPECT_EQ(drain.exitCode(), 0) << "the outbox still sends after 30 s";
    // The texts still in the outbox.
    std::set<QString> left;
    for (const QByteArray& line : drain.readAllStandardOutput().split('\n'))
        if (line.startsWith("O ")) {
            const QList<QByteArray> parts = line.mid(2).split(' ');
            if (parts.size() > 2) left.insert(QString::fromUtf8(parts.mid(2).join(' ')));
        }

    // What the user typed and sent, in that order; the texts whose key was handled (enqueued); the texts a
    // client found in the field; the texts dropped from the draft as sent.
    std::vector<QString> sent;
    std::set<QString> handledTexts, inField, draftDropped, noDraft;
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A line a kill cut short ends in no text the helper writes, and is left out.
    static const QRegularExpression wholeText(QStringLiteral("^([UKDN]|E \\S+) kill test \\d+-\\d+$"));
    QStringList lines;  // every whole line, for the failures' messages
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (!wholeText.match(line).hasMatch()) continue;
        lines << line;
        if (line.startsWith(QLatin1String("U ")) || line.startsWith(QLatin1String("N ")))
            sent.push_back(line.mid(2));
        if (line.startsWith(QLatin1String("K "))) inField.insert(line.mid(2));
        if (line.startsWith(QLatin1String("D "))) draftDropped.insert(line.mid(2));
        if (line.startsWith(QLatin1String("N "))) noDraft.insert(line.mid(2));
        if (line.startsWith(QLatin1String("E ")))
            handledTexts.insert(line.mid(2).section(QLatin1Char(' '), 1));
    }
    std::map<QString, std::size_t> typedAt;
    for (std::size_t i = 0; i < sent.size(); ++i) typedAt.emplace(sent[i], i);
    // What the server stored, by text, and per conversation in the order stored.
    std::map<QString, int> storedCount;
    int joined = 0, outOfOrder = 0;
    for (const char* conversation : {"dm-anna-boris", "conv-233"}) {
        const auto stored = server.query(QStringLiteral("/messages/conversation?conversationId=") +
                                         QString::fromLatin1(conversation));
        ASSERT_TRUE(stored.is_array());
        std::vector<std::pair<std::string, QString>> texts;  // id, text
        for (const auto& m : stored) {
            const QString text = QString::fromStdString(m.value("content", std::string()));
            if (!text.startsWith(QLatin1String("kill test "))) continue;
            texts.emplace_back(m["id"].get<std::string>(), text);
        }
        std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) {
            return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
        });
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const QString& text = texts[i].second;
            ++storedCount[text];
            if (!typedAt.count(text)) {
                ++joined;
                ADD_FAILURE() << "a stored text nobody typed (joined?): " << text.toStdString();
            } else if (i > 0 && typedAt.count(texts[i - 1].second) &&
                       typedAt[text] < typedAt[texts[i - 1].second]) {
                ++outOfOrder;
                ADD_FAILURE() << "stored out of order in " << conversation << ": " << text.toStdString()
                              << " after " << texts[i - 1].second.toStdString();
            }
        }
    }
    int once = 0, doubled = 0, lostAfterKey = 0, lostBeforeKey = 0, queued = 0, field = 0, both = 0,
        unkept = 0;
    for (const QString& text : sent) {
        const int stored = storedCount[text];
        const bool kept = left.count(text) > 0;
        if ((stored > 0 || kept) && inField.count(text)) {
            ++both;
            ADD_FAILURE() << "stored and back as a draft: " << text.toStdString();
        }
        if (stored > 1) {
            ++doubled;
            ADD_FAILURE() << "stored twice: " << text.toStdString();
        } else if (stored == 1) {
            ++once;
        } else if (kept) {
            ++queued;
        } else if (inField.count(text) && !handledTexts.count(text)) {
            ++field;
        } else if (handledTexts.count(text)) {
            ++lostAfterKey;
            ADD_FAILURE() << "lost after its key was handled: " << text.toStdString();
        } else if (noDraft.count(text)) {
            ++unkept;  // killed before its key was handled, typed with no pause: nothing held it yet
        } else {
            ++lostBeforeKey;
            ADD_FAILURE() << "lost (neither sent nor in the field): " << text.toStdString() << "\n"
                          << lines
                                 .filter(QRegularExpression(QStringLiteral(" ") +
                                                            QRegularExpression::escape(text) +
                                                            QStringLiteral("$")))
                                 .join(QLatin1Char('\n'))
                                 .toStdString();
        }
    }
    std::printf(
        "kill test: kills=%d (0-20 ms after a key: %d, in a resend: %d, twice in a row in a resend: %d) "
        "typed=%zu keys handled=%zu stored once=%d doubled=%d lost after the key=%d lost otherwise=%d "
        "still in the outbox=%d back in the field (killed before the key was handled)=%d stored and back "
        "as a draft=%d drafts dropped as sent=%zu joined=%d out of order=%d sent without a draft=%zu "
        "(killed before the key=%d)\n",
        burst["kills"], burst["afterKey"], burst["resend"], burst["twiceInResend"], sent.size(),
        handledTexts.size(), once, doubled, lostAfterKey, lostBeforeKey, queued, field, both,
        draftDropped.size(), joined, outOfOrder, noDraft.size(), unkept);
    EXPECT_GT(once, kills / 2);  // the bursts did send
    EXPECT_EQ(lostAfterKey, 0);
    EXPECT_EQ(lostBeforeKey, 0);
    EXPECT_EQ(doubled, 0);
    EXPECT_EQ(both, 0);
    EXPECT_EQ(joined, 0);
    EXPECT_EQ(outOfOrder, 0);
}
#endif

}  // namespace
}  // namespace talemo::test
