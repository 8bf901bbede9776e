#include <gtest/gtest.h>

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/platform/data_protection.h"
#include "core/platform/file_io_queue.h"
#include "features/conversations/outbox/outbox_journal.h"
#include "features/conversations/outbox/outbox_record_codec.h"
#include "log_capture.h"
#include "outbox_fixture.h"
#include "run_task.h"

namespace talemo::test {
namespace {

using namespace std::chrono_literals;
using conversations::FileOutboxStore;
using conversations::OutboxLoad;

QByteArray testKey(char fill = 'k') {
    return QByteArray(platform::DataProtection::keyBytes, fill);
}

template <class T>
T await(const conversations::OutboxFuture<T>& future) {
    EXPECT_TRUE(spinUntil([&] { return future.isReady(); }, 10s));
    if (future.hasError()) std::rethrow_exception(future.error());
    return future.value();
}

class OutboxStoreTest : public OutboxFixture {
protected:
    QTemporaryDir dir;
    bool keyAvailable = true;
    QByteArray key = testKey();

    std::shared_ptr<FileOutboxStore> fileStore() {
        FileOutboxStore::Options o;
        o.folder = dir.path() + QStringLiteral("/outbox/main");
        o.gateway = QStringLiteral("http://gw.test");
        o.protection = [this]() -> QCoro::Task<std::shared_ptr<const platform::DataProtection>> {
            if (!keyAvailable) throw platform::ProtectionKeyError(QStringLiteral("keyring locked"));
            co_return platform::DataProtection::withKey(key);
        };
        return std::make_shared<FileOutboxStore>(o);
    }
    conversations::OutboxSnapshot oneItem(const QString& clientId = QStringLiteral("a1")) {
        conversations::OutboxItem item;
        item.clientId = clientId;
        item.ownerId = QStringLiteral("u1");
        item.conversationId = QStringLiteral("c1");
        item.content = QStringLiteral("hello");
        item.author = testAuthor();
        return {{item}, {}};
    }
    QStringList files() const {
        return QDir(dir.path() + QStringLiteral("/outbox/main"))
            .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

TEST_F(OutboxStoreTest, SavesSealedAndLoadsBack) {
    auto s = fileStore();
    await(s->save(QStringLiteral("u1"), oneItem()));
    QFile f(s->fileOf(QStringLiteral("u1")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("TLOXS1"));
    EXPECT_FALSE(bytes.contains("hello"));
    EXPECT_EQ(QFile(s->fileOf(QStringLiteral("u1"))).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              0);
    const OutboxLoad load = await(s->load(QStringLiteral("u1")));
    EXPECT_EQ(load.status, OutboxLoad::Status::ok);
    EXPECT_EQ(load.snapshot, oneItem());
    // Nothing left to keep removes the file.
    await(s->save(QStringLiteral("u1"), {}));
    EXPECT_FALSE(QFile::exists(s->fileOf(QStringLiteral("u1"))));
}

TEST_F(OutboxStoreTest, APlainRecordIsReadAndAWrongKeyIsDamage) {
    auto s = fileStore();
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/outbox/main")));
    QFile f(s->fileOf(QStringLiteral("u1")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(*conversations::encodeOutboxRecord(oneItem(), QStringLiteral("http://gw.test"),
                                               QStringLiteral("u1")));
    f.close();
    EXPECT_EQ(await(s->load(QStringLiteral("u1"))).snapshot, oneItem());
    await(s->save(QStringLiteral("u1"), oneItem()));
    key = testKey('z');
    const OutboxLoad load = await(s->load(QStringLiteral("u1")));
    EXPECT_EQ(load.status, OutboxLoad::Status::damaged);
    EXPECT_EQ(load.reason, QStringLiteral("unsealable"));
}

TEST_F(OutboxStoreTest, AnUnavailableKeyKeepsTheFileAndRefusesToWriteOverIt) {
    auto s = fileStore();
    await(s->save(QStringLiteral("u1"), oneItem()));
    keyAvailable = false;
    const OutboxLoad load = await(s->load(QStringLiteral("u1")));
    EXPECT_EQ(load.status, OutboxLoad::Status::unreadable);
    EXPECT_EQ(load.reason, QStringLiteral("key unavailable"));
    EXPECT_THROW(await(s->save(QStringLiteral("u1"), oneItem(QStringLiteral("b2")))), std::exception);
    await(s->clear(QStringLiteral("u1")));
    keyAvailable = true;
    const OutboxLoad again = await(s->load(QStringLiteral("u1")));
    EXPECT_EQ(again.status, OutboxLoad::Status::ok);
    EXPECT_EQ(again.snapshot, oneItem());
}

TEST_F(OutboxStoreTest, AnUnreadableFileIsNeitherOverwrittenNorDeleted) {
    auto s = fileStore();
    ASSERT_TRUE(QDir().mkpath(s->fileOf(QStringLiteral("u1"))));  // reading it fails
    const OutboxLoad load = await(s->load(QStringLiteral("u1")));
    EXPECT_EQ(load.status, OutboxLoad::Status::unreadable);
    EXPECT_THROW(await(s->save(QStringLiteral("u1"), oneItem())), std::exception);
    await(s->clear(QStringLiteral("u1")));
    EXPECT_TRUE(QFileInfo(s->fileOf(QStringLiteral("u1"))).isDir());
}

TEST_F(OutboxStoreTest, AFailedRenameIsTriedOnceMoreAndReportedWithTheSystemsCode) {
    auto s = fileStore();
    // A folder (not empty) where the file goes: renaming over it fails each time.
    ASSERT_TRUE(QDir().mkpath(s->fileOf(QStringLiteral("u1")) + QStringLiteral("/inside")));
    LogCapture log;
    EXPECT_THROW(await(s->save(QStringLiteral("u1"), oneItem())), std::exception);
    const QStringList failures = log.matching(QStringLiteral("outbox.store.rename.fail "));
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(failures[0], QStringLiteral("outbox.store.rename.fail user=u1 attempt=1 os=%1").arg(EISDIR));
    EXPECT_EQ(failures[1], QStringLiteral("outbox.store.rename.fail user=u1 attempt=2 os=%1").arg(EISDIR));
    EXPECT_TRUE(log.contains(QStringLiteral("outbox.store.write.fail user=u1 ")));
    // Nothing half-written stays behind, and what was there is untouched.
    EXPECT_FALSE(QFile::exists(s->fileOf(QStringLiteral("u1")) + QStringLiteral(".tmp")));
    EXPECT_TRUE(QFileInfo::exists(s->fileOf(QStringLiteral("u1")) + QStringLiteral("/inside")));
}

TEST_F(OutboxStoreTest, DamagedFilesAreSetAsideUnderUniqueNamesWithABound) {
    auto s = fileStore();
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/outbox/main")));
    const QStringList reasons = {QStringLiteral("json"), QStringLiteral("json"), QStringLiteral("json"),
                                 QStringLiteral("json"), QStringLiteral("json")};
    for (int i = 0; i < reasons.size(); ++i) {
        QFile f(s->fileOf(QStringLiteral("u1")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{broken " + QByteArray::number(i));
        f.close();
        const OutboxLoad load = await(s->load(QStringLiteral("u1")));
        EXPECT_EQ(load.status, OutboxLoad::Status::damaged);
        EXPECT_EQ(load.reason, reasons[i]);
    }
    QStringList aside = files().filter(QStringLiteral(".corrupt."));
    aside.sort();
    EXPECT_EQ(aside.size(), 3);  // the newest three
    EXPECT_TRUE(aside.join(',').contains(QStringLiteral(".corrupt.5")));
    EXPECT_FALSE(aside.join(',').contains(QStringLiteral(".corrupt.1")));
    EXPECT_EQ(await(s->load(QStringLiteral("u1"))).status, OutboxLoad::Status::absent);
}

TEST_F(OutboxStoreTest, SavesWaitingBehindAWriteMergeIntoOne) {
    int writes = 0;
    std::vector<QString> written;
    conversations::OutboxPromise<conversations::Done> gate;  // holds the first write until the test opens it
    conversations::OutboxWriteQueue queue([&](QString, conversations::OutboxSnapshot snap) -> QCoro::Task<> {
        ++writes;
        written.push_back(snap.items.empty() ? QString() : snap.items[0].clientId);
        const auto open = gate.future();
        co_await open;
    });
    auto first = queue.save(QStringLiteral("u"), oneItem(QStringLiteral("a")));
    auto b = queue.save(QStringLiteral("u"), oneItem(QStringLiteral("b")));
    auto c = queue.save(QStringLiteral("u"), oneItem(QStringLiteral("c")));
    EXPECT_EQ(writes, 1);
    gate.complete(conversations::Done{});
    await(c);
    EXPECT_TRUE(first.isReady() && b.isReady());
    EXPECT_EQ(writes, 2);  // the running one, then one with the newest snapshot
    EXPECT_EQ(written.back(), QStringLiteral("c"));
}

TEST_F(OutboxStoreTest, AFailedLoadKeepsTheFileAndAGoodLoadLaterMerges) {
    auto file = fileStore();
    await(file->save(QStringLiteral("u1"), oneItem(QStringLiteral("stored1"))));
    store = file;
    keyAvailable = false;
    gateway->reply(QStringLiteral("message:send"), storedMessage("5", "c9", "x"), {.delay = 0ms, .times = 0});
    make();
    engine->hydrate(QStringLiteral("u1"));
    ASSERT_TRUE(spinUntil([&] { return engine->hydrated(); }, 10s));
    EXPECT_TRUE(engine->storeUnreadable());
    EXPECT_FALSE(engine->voicePaths().has_value());  // no sweep of recordings now
    // What is sent now still goes out; the stored outbox stays as it was.
    auto a = send(QStringLiteral("c9"));
    turn();
    EXPECT_TRUE(spinUntil([&] { return a.serverId.isReady(); }, 5s));
    keyAvailable = true;
    const OutboxLoad before = await(file->load(QStringLiteral("u1")));
    keyAvailable = false;
    ASSERT_EQ(before.snapshot.items.size(), 1u);
    EXPECT_EQ(before.snapshot.items[0].clientId, QStringLiteral("stored1"));
    // The key comes back: the retried load merges the stored item in.
    keyAvailable = true;
    gateway->setConnected(false);
    engine->onConnectionChanged(false);
    for (int i = 0; i < 10 && engine->storeUnreadable(); ++i) {
        clock.advance(5s);
        spinUntil([&] { return !engine->storeUnreadable(); }, 200ms);
    }
    EXPECT_FALSE(engine->storeUnreadable());
    EXPECT_TRUE(engine->item(QStringLiteral("stored1")).has_value());
}

TEST_F(OutboxStoreTest, ADamagedFileThatCannotBeSetAsideIsKeptAndNotWrittenOver) {
    auto s = fileStore();
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/outbox/main")));
    const QString file = s->fileOf(QStringLiteral("u1"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{broken");
    }
    // The set-aside name is taken by a folder: the rename fails.
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral(".corrupt.1/inside")));
    const OutboxLoad load = await(s->load(QStringLiteral("u1")));
    EXPECT_EQ(load.status, OutboxLoad::Status::unreadable);
    EXPECT_TRUE(load.reason.startsWith(QStringLiteral("damaged, not set aside")))
        << load.reason.toStdString();
    EXPECT_THROW(await(s->save(QStringLiteral("u1"), oneItem())), conversations::OutboxStoreBlocked);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("{broken"));
}

TEST_F(OutboxStoreTest, WhatIsSentWhileTheFileCannotBeReadGoesToASecondFileThatTheNextGoodLoadMerges) {
    auto s = fileStore();
    await(s->save(QStringLiteral("u1"), oneItem(QStringLiteral("stored1"))));
    const QString file = s->fileOf(QStringLiteral("u1"));
    // The record cannot be read for now (it is moved out of the way and a folder stands in its place).
    ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".away")));
    ASSERT_TRUE(QDir().mkpath(file));
    EXPECT_EQ(await(s->load(QStringLiteral("u1"))).status, OutboxLoad::Status::unreadable);
    await(s->saveAside(QStringLiteral("u1"), oneItem(QStringLiteral("new1"))));
    QFile aside(s->asideFileOf(QStringLiteral("u1")));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    const QByteArray sealed = aside.readAll();
    EXPECT_TRUE(sealed.startsWith("TLOXS1"));
    EXPECT_FALSE(sealed.contains("hello"));
    aside.close();
    // Still unreadable (a restart): the second file's messages come back on their own.
    const OutboxLoad still = await(s->load(QStringLiteral("u1")));
    EXPECT_EQ(still.status, OutboxLoad::Status::unreadable);
    ASSERT_EQ(still.snapshot.items.size(), 1u);
    EXPECT_EQ(still.snapshot.items[0].clientId, QStringLiteral("new1"));
    // Readable again: both, the record's first; the next write takes the second file's place.
    ASSERT_TRUE(QDir(file).removeRecursively());
    ASSERT_TRUE(QFile::rename(file + QStringLiteral(".away"), file));
    const OutboxLoad good = await(s->load(QStringLiteral("u1")));
    EXPECT_EQ(good.status, OutboxLoad::Status::ok);
    ASSERT_EQ(good.snapshot.items.size(), 2u);
    EXPECT_EQ(good.snapshot.items[0].clientId, QStringLiteral("stored1"));
    EXPECT_EQ(good.snapshot.items[1].clientId, QStringLiteral("new1"));
    EXPECT_TRUE(QFile::exists(s->asideFileOf(QStringLiteral("u1"))));
    await(s->save(QStringLiteral("u1"), good.snapshot));
    EXPECT_FALSE(QFile::exists(s->asideFileOf(QStringLiteral("u1"))));
    EXPECT_EQ(await(s->load(QStringLiteral("u1"))).snapshot, good.snapshot);
}

TEST_F(OutboxStoreTest, WithoutTheKeyNothingIsWrittenBesideEither) {
    auto s = fileStore();
    await(s->save(QStringLiteral("u1"), oneItem(QStringLiteral("stored1"))));
    keyAvailable = false;
    EXPECT_EQ(await(s->load(QStringLiteral("u1"))).status, OutboxLoad::Status::unreadable);
    EXPECT_THROW(await(s->saveAside(QStringLiteral("u1"), oneItem(QStringLiteral("new1")))), std::exception);
    EXPECT_FALSE(QFile::exists(s->asideFileOf(QStringLiteral("u1"))));
}

TEST_F(OutboxStoreTest, AWipeTakesTheRecordItsCopiesAndTheSecondFileAlsoWhenUnreadable) {
    auto s = fileStore();
    await(s->save(QStringLiteral("u1"), oneItem(QStringLiteral("stored1"))));
    await(s->saveAside(QStringLiteral("u1"), oneItem(QStringLiteral("new1"))));
    keyAvailable = false;
    EXPECT_EQ(await(s->load(QStringLiteral("u1"))).status, OutboxLoad::Status::unreadable);
    await(s->wipe(QStringLiteral("u1")));
    EXPECT_TRUE(files().isEmpty()) << files().join(',').toStdString();
    keyAvailable = true;
    EXPECT_EQ(await(s->load(QStringLiteral("u1"))).status, OutboxLoad::Status::absent);
}

// ---- the journal

class OutboxJournalTest : public OutboxStoreTest {
protected:
    const QString u = QStringLiteral("u1");
    conversations::OutboxItem item(const QString& clientId, const QString& text = QStringLiteral("hello")) {
        conversations::OutboxItem i = oneItem(clientId).items.front();
        i.content = text;
        return i;
    }
    std::vector<QString> idsOf(const conversations::OutboxSnapshot& s) {
        std::vector<QString> out;
        for (const auto& i : s.items) out.push_back(i.clientId);
        return out;
    }
    QStringList journals() const {
        QStringList out;
        for (const QString& name : files())
            if (name.contains(QLatin1String(".json.j"))) out << name;
        return out;
    }
};

TEST_F(OutboxJournalTest, AnAppendedItemOutlivesTheProcessWithoutASave) {
    auto s = fileStore();
    // Before the user's first load there is no journal: the save keeps the items.
    EXPECT_FALSE(s->journal(u, item(QStringLiteral("a0")), false));
    await(s->load(u));
    ASSERT_TRUE(s->journal(u, item(QStringLiteral("a1"), QStringLiteral("first")), false));
    ASSERT_TRUE(s->journal(u, item(QStringLiteral("a2"), QStringLiteral("second")), true));
    // The bytes are in the file as the call returns, sealed.
    ASSERT_EQ(journals().size(), 1);
    QFile f(dir.path() + QStringLiteral("/outbox/main/") + journals().front());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("second"));
    // The process dies here: no save ran. The next one finds both, in the order they were sent.
    auto next = fileStore();
    const OutboxLoad load = await(next->load(u));
    EXPECT_EQ(load.status, OutboxLoad::Status::ok);
    ASSERT_EQ(idsOf(load.snapshot), (std::vector<QString>{QStringLiteral("a1"), QStringLiteral("a2")}));
    EXPECT_EQ(load.snapshot.items[1].content, QStringLiteral("second"));
    EXPECT_LT(load.snapshot.items[0].seq, load.snapshot.items[1].seq);
    // The one that took the composer's draft tells so.
    const auto drafts = await(next->sentDrafts(u));
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].conversationId, QStringLiteral("c1"));
    EXPECT_EQ(drafts[0].text, QStringLiteral("second"));
    EXPECT_GT(drafts[0].at, 0);
}

TEST_F(OutboxJournalTest, ATornLastRecordIsDroppedNotMisread) {
    auto s = fileStore();
    await(s->load(u));
    ASSERT_TRUE(s->journal(u, item(QStringLiteral("a1")), false));
    ASSERT_TRUE(s->journal(u, item(QStringLiteral("a2")), false));
    const QString path = dir.path() + QStringLiteral("/outbox/main/") + journals().front();
    for (const int cut : {1, 9, 40}) {
        SCOPED_TRACE(cut);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        f.close();
        QTemporaryDir other;
        // The same journal cut short inside its last record, in a folder of its own.
        QDir().mkpath(other.path() + QStringLiteral("/outbox/main"));
        QFile torn(other.path() + QStringLiteral("/outbox/main/") + journals().front());
        ASSERT_TRUE(torn.open(QIODevice::WriteOnly));
        torn.write(whole.left(whole.size() - cut));
        torn.close();
        FileOutboxStore::Options o = s->options();
        o.folder = other.path() + QStringLiteral("/outbox/main");
        auto reader = std::make_shared<FileOutboxStore>(o);
        LogCapture logs;
        const OutboxLoad load = await(reader->load(u));
        EXPECT_EQ(load.status, OutboxLoad::Status::ok);
        EXPECT_EQ(idsOf(load.snapshot), std::vector<QString>{QStringLiteral("a1")});
        EXPECT_FALSE(logs.matching(QStringLiteral("outbox.store.journal.torn user=u1 files=1")).isEmpty());
    }
    // A checksum that does not match ends the file too.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    bytes[bytes.size() - 3] = static_cast<char>(bytes[bytes.size() - 3] ^ 0x5a);
    f.seek(0);
    f.write(bytes);
    f.close();
    const OutboxLoad load = await(fileStore()->load(u));
    EXPECT_EQ(idsOf(load.snapshot), std::vector<QString>{QStringLiteral("a1")});
}

TEST_F(OutboxJournalTest, ADamagedRecordSetsTheJournalAsideAndTellsTheLoadIsDamaged) {
    auto s = fileStore();
    await(s->load(u));
    ASSERT_TRUE(s->journal(u, item(QStringLiteral("a1")), false));
    ASSERT_TRUE(s->journal(u, item(QStringLiteral("a2")), false));
    const QString name = journals().front();
    const QString path = dir.path() + QStringLiteral("/outbox/main/") + name;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    f.close();
    auto loadOf = [&](const QByteArray& bytes) {
        QTemporaryDir other;
        QDir().mkpath(other.path() + QStringLiteral("/outbox/main"));
        QFile copy(other.path() + QStringLiteral("/outbox/main/") + name);
        EXPECT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(bytes);
        copy.close();
        FileOutboxStore::Options o = s->options();
        o.folder = other.path() + QStringLiteral("/outbox/main");
        const OutboxLoad load = await(std::make_shared<FileOutboxStore>(o)->load(u));
        const QStringList left = QDir(o.folder).entryList(QDir::Files);
        return std::make_pair(load, left);
    };
    {
        // A changed byte in the first record, with a whole one after it: not a torn end.
        QByteArray bytes = whole;
        bytes[12] = static_cast<char>(bytes[12] ^ 0x5a);
        LogCapture logs;
        const auto [load, left] = loadOf(bytes);
        EXPECT_EQ(load.status, OutboxLoad::Status::damaged);
        EXPECT_TRUE(left.contains(name + QStringLiteral(".corrupt"))) << left.join(u' ').toStdString();
        EXPECT_FALSE(left.contains(name));
        EXPECT_FALSE(logs.matching(QStringLiteral("outbox.store.journal.corrupt user=u1")).isEmpty());
    }
    {
        // A whole record sealed with another key, between two good ones: those two still come back.
        QByteArray bytes = whole;
        const auto length = static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8 |
                            static_cast<unsigned char>(bytes[2]) << 16;
        const QByteArray first = bytes.left(8 + length);
        const QByteArray foreign = conversations::outboxJournalRecord(
            *platform::DataProtection::withKey(testKey('q')), item(QStringLiteral("x1")), false);
        const auto [load, left] = loadOf(first + foreign + bytes.mid(first.size()));
        EXPECT_EQ(load.status, OutboxLoad::Status::damaged);
        EXPECT_EQ(idsOf(load.snapshot), (std::vector<QString>{QStringLiteral("a1"), QStringLiteral("a2")}));
        EXPECT_TRUE(left.contains(name + QStringLiteral(".corrupt")));
    }
    {
        // Zeros after the last record (the system extended the file as the process died): torn, not damage.
        const auto [load, left] = loadOf(whole + QByteArray(64, '\0'));
        EXPECT_EQ(load.status, OutboxLoad::Status::ok);
        EXPECT_EQ(idsOf(load.snapshot), (std::vector<QString>{QStringLiteral("a1"), QStringLiteral("a2")}));
    }
}

TEST_F(OutboxJournalTest, AnItemStoredWithTheSnapshotOnlyStillTellsWhichDraftWentOut) {
    // Sent before the first load: no journal, the snapshot keeps the item and its note.
    auto s = fileStore();
    conversations::OutboxSnapshot snapshot = oneItem(QStringLiteral("a1"));
    snapshot.items[0].content = QStringLiteral("hello world");
    snapshot.items[0].draftTakenAt = 1234;
    EXPECT_FALSE(s->journal(u, snapshot.items[0], true));
    await(s->save(u, snapshot));
    ASSERT_TRUE(journals().isEmpty());
    auto next = fileStore();
    const auto drafts = await(next->sentDrafts(u));
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0],
              (conversations::SentDraft{QStringLiteral("c1"), QStringLiteral("hello world"), 1234}));
    const OutboxLoad load = await(next->load(u));
    ASSERT_EQ(load.snapshot.items.size(), 1u);
    EXPECT_EQ(load.snapshot.items[0].draftTakenAt, std::optional<std::int64_t>(1234));
    // An item without the note tells of no draft.
    await(next->save(u, oneItem(QStringLiteral("b1"))));
    EXPECT_TRUE(await(fileStore()->sentDrafts(u)).empty());
}

TEST_F(OutboxJournalTest, ASnapshotHoldsTheJournalsBeforeIt) {
    auto s = fileStore();
    await(s->load(u));
    ASSERT_TRUE(s->journal(u, item(QStringLiteral("a1")), false));
    ASSERT_TRUE(s->journal(u, item(QStringLiteral("a2")), false));
    // a1 was acknowledged and left the outbox: the snapshot holds a2 only, and the journal goes.
    await(s->save(u, oneItem(QStringLiteral("a2"))));
    EXPECT_TRUE(journals().isEmpty());
    ASSERT_TRUE(s->journal(u, item(QStringLiteral("a3")), false));
    // a1 never comes back; a3, sent after the snapshot, does.
    const OutboxLoad load = await(fileStore()->load(u));
    EXPECT_EQ(idsOf(load.snapshot), (std::vector<QString>{QStringLiteral("a2"), QStringLiteral("a3")}));
    // Nothing left: the file goes, and the journals with it.
    await(s->save(u, {}));
    EXPECT_TRUE(journals().isEmpty());
    EXPECT_TRUE(await(fileStore()->load(u)).snapshot.items.empty());
}

TEST_F(OutboxJournalTest, AJournalTheSnapshotHeldIsNotReadAgainWhenItOutlivedTheSave) {
    auto s = fileStore();
    await(s->load(u));
    ASSERT_TRUE(s->journal(u, item(QStringLiteral("a1")), false));
    ASSERT_EQ(journals().size(), 1);
    const QString path = dir.path() + QStringLiteral("/outbox/main/") + journals().front();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    // a1 was acknowledged: the snapshot holds p1 only. The process dies after its rename, before the
    // journal it holds was removed.
    await(s->save(u, oneItem(QStringLiteral("p1"))));
    ASSERT_TRUE(journals().isEmpty());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // a1 is not sent again.
    EXPECT_EQ(idsOf(await(fileStore()->load(u)).snapshot), std::vector<QString>{QStringLiteral("p1")});
}

TEST_F(OutboxJournalTest, AMessageSentRightAfterAStartOutlivesAKillWhenTheSnapshotsJournalsAreGone) {
    auto s = fileStore();
    await(s->load(u));
    ASSERT_TRUE(s->journal(u, item(QStringLiteral("a1")), false));
    // p1 still waits: the snapshot stays and says it holds journal 1, which is gone.
    await(s->save(u, oneItem(QStringLiteral("p1"))));
    ASSERT_TRUE(journals().isEmpty());
    // The next process sends a2 as soon as its load is done, and dies before it saves anything.
    auto next = fileStore();
    EXPECT_EQ(idsOf(await(next->load(u)).snapshot), std::vector<QString>{QStringLiteral("p1")});
    ASSERT_TRUE(next->journal(u, item(QStringLiteral("a2")), false));
    EXPECT_EQ(idsOf(await(fileStore()->load(u)).snapshot),
              (std::vector<QString>{QStringLiteral("p1"), QStringLiteral("a2")}));
}

TEST_F(OutboxJournalTest, ADraftNoteStaysUntilTheDraftsAreStoredWithoutIt) {
    auto s = fileStore();
    await(s->load(u));
    ASSERT_TRUE(s->journal(u, item(QStringLiteral("a1"), QStringLiteral("typed")), true));
    // Held by the snapshot, but the drafts may still hold the text: the note stays, its item is not read.
    await(s->save(u, oneItem(QStringLiteral("a1"))));
    ASSERT_EQ(journals().size(), 1);
    EXPECT_TRUE(journals().front().endsWith(QLatin1String(".done")));
    await(s->save(u, {}));
    auto next = fileStore();
    EXPECT_TRUE(await(next->load(u)).snapshot.items.empty());
    ASSERT_EQ(await(next->sentDrafts(u)).size(), 1u);
    // The drafts layer dropped the draft and stored the rest: the note goes with the next save.
    next->draftsSettled(u);
    await(next->save(u, oneItem(QStringLiteral("b1"))));
    EXPECT_TRUE(journals().isEmpty());
    EXPECT_TRUE(await(fileStore()->sentDrafts(u)).empty());
}

TEST_F(OutboxJournalTest, ARecordOfTheEarlierFormatIsReadAndTheJournalJoinsIt) {
    // The file as clients before the journal wrote it: no journal number in the record.
    QDir().mkpath(dir.path() + QStringLiteral("/outbox/main"));
    auto s = fileStore();
    const auto text = conversations::encodeOutboxRecord(oneItem(QStringLiteral("old")),
                                                        QStringLiteral("http://gw.test"), u);
    ASSERT_TRUE(text.has_value());
    EXPECT_FALSE(text->contains("\"j\""));
    QFile f(s->fileOf(u));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(conversations::sealOutboxText(*platform::DataProtection::withKey(key), *text));
    f.close();
    const OutboxLoad first = await(s->load(u));
    EXPECT_EQ(idsOf(first.snapshot), std::vector<QString>{QStringLiteral("old")});
    ASSERT_TRUE(s->journal(u, item(QStringLiteral("new")), false));
    const OutboxLoad load = await(fileStore()->load(u));
    EXPECT_EQ(idsOf(load.snapshot), (std::vector<QString>{QStringLiteral("old"), QStringLiteral("new")}));
}

TEST_F(OutboxJournalTest, ClearRemovesTheJournals) {
    auto s = fileStore();
    await(s->load(u));
    ASSERT_TRUE(s->journal(u, item(QStringLiteral("a1")), true));
    await(s->clear(u));
    EXPECT_TRUE(journals().isEmpty());
    EXPECT_TRUE(await(fileStore()->load(u)).snapshot.items.empty());
    // Appends after the clear go on in a new file.
    ASSERT_TRUE(s->journal(u, item(QStringLiteral("a2")), false));
    EXPECT_EQ(idsOf(await(fileStore()->load(u)).snapshot), std::vector<QString>{QStringLiteral("a2")});
}

}  // namespace
}  // namespace talemo::test
