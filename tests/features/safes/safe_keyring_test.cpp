// The safe keyring on fakes: loading at sign-in (other accounts' keys kept, the rest wiped), unlocking,
// adopting and forgetting, sign-outs, sealing within the envelope limit, the file table, the reading
// cache and the message store's hooks.
#include <gtest/gtest.h>

#include <atomic>

#include <QCoroFuture>
#include <QFileInfo>
#include <QPromise>

#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/data/message_bucket.h"
#include "features/conversations/outbox/outbox_files.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/safe_key_store.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safe_media_platform.h"
#include "log_capture.h"
#include "memory_safe_keys.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::safes;

namespace {

const QByteArray kKeyA(32, '\x0a');
const QByteArray kKeyB(32, '\x0b');

class FixedAuth : public accounts::AuthController {
public:
    accounts::AuthState build() override {
        return {.user = accounts::AuthUser{QStringLiteral("me")}, .resolved = true};
    }
};

// A store whose load waits until the test lets it finish.
class GatedStore : public test::RecordingSafeKeyStore {
public:
    QCoro::Task<QMap<QString, QByteArray>> load(QString userId) override {
        calls << QStringLiteral("load ") + userId;
        if (gate) co_await gate->future();
        co_return stored.value(userId);
    }
    QCoro::Task<> save(QString userId, QString safeId, QByteArray key) override {
        if (saveGate) co_await saveGate->future();
        co_await test::RecordingSafeKeyStore::save(userId, safeId, key);
    }
    std::shared_ptr<QPromise<void>> gate;
    std::shared_ptr<QPromise<void>> saveGate;
};

contracts::DmPayload safeRecord(const QString& id, const SafeNewVault& vault) {
    contracts::DmPayload out;
    out.conversationId = id;
    out.kind = QStringLiteral("safe");
    out.safe = contracts::SafeVaultMeta{QStringLiteral("argon2id13"), vault.kdf.ops, vault.kdf.mem,
                                        vault.kdf.saltBase64(), vault.check};
    return out;
}

SafeNoteFile noteFile(const QString& id, qsizetype previewBytes = 0) {
    SafeNoteFile file{id, QByteArray(32, '\x05'), "photo.jpg", "image/jpeg", 100};
    if (previewBytes) file.preview = QByteArray(previewBytes, 'p');
    return file;
}

contracts::AttachmentPayload sealedAttachment(const QString& id, bool sealed = true) {
    contracts::AttachmentPayload out;
    out.id = id;
    out.url = "https://x/" + id;
    out.filename = QStringLiteral("file.vsf");
    out.type = QStringLiteral("application/octet-stream");
    out.size = 500;
    out.sealed = sealed;
    return out;
}

// The real crypto whose derivations, once run, hand their key back only when `held` is opened: an unlock is
// then known to be inside its derivation for as long as the test wants.
class HeldDerivations : public SodiumSafeCrypto {
public:
    HeldDerivations() : SodiumSafeCrypto(1, 8192) {}
    QCoro::Task<QByteArray> derive(QString password, SafeKdf kdf, SafeKdfWanted wanted) override {
        QByteArray key =
            co_await SodiumSafeCrypto::derive(std::move(password), std::move(kdf), std::move(wanted));
        ++derived;
        if (held) co_await held->future();
        co_return key;
    }
    std::shared_ptr<QPromise<void>> held;
    int derived = 0;
};

class SafeKeyringTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }
    void start() {
        store->calls.clear();
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            accounts::authControllerProvider.overrideWith([] { return std::make_shared<FixedAuth>(); }),
            safeKeyStoreProvider.overrideWith(
                [this](state::Ref&) { return std::static_pointer_cast<SafeKeyStore>(store); }),
            safeKeyAccountsProvider.overrideWith(
                [this](state::Ref&) -> std::function<QStringList()> { return [this] { return accounts; }; }),
            safeCryptoProvider.overrideWith(
                [this](state::Ref&) -> std::shared_ptr<SafeCrypto> { return crypto; }),
        });
        subscription = container->listen(safeKeyringProvider, [](const SafeKeys*, const SafeKeys&) {});
    }
    void stop() {
        subscription.close();
        state::drainMicrotasks();
        container->dispose();
    }
    SafeKeyring& keyring() { return container->read(safeKeyringProvider.notifier()); }
    SafeKeys keys() { return container->read(safeKeyringProvider); }
    void waitLoaded() {
        ASSERT_TRUE(test::spinUntil([&] { return keys().loaded; }));
    }
    void signAs(std::optional<QString> user, std::optional<accounts::SignOutKind> reason = std::nullopt) {
        accounts::AuthState next{.resolved = true, .lastSignOut = reason};
        if (user) next.user = accounts::AuthUser{*user};
        container->read(accounts::authControllerProvider.notifier()).setState(next);
    }
    SafeNewVault vault(const QString& password) { return test::runTask(keyring().prepare(password)); }

    std::shared_ptr<GatedStore> store = std::make_shared<GatedStore>();
    std::shared_ptr<HeldDerivations> crypto = std::make_shared<HeldDerivations>();
    QStringList accounts = {"me", "other"};
    std::unique_ptr<state::ProviderContainer> container;
    state::ProviderSubscription subscription;
};

}  // namespace

TEST_F(SafeKeyringTest, ASignInLoadsItsKeysAndWipesOnlyAccountsTheProfileNoLongerHas) {
    stop();
    store->stored = {{"me", {{"s1", kKeyA}}}, {"other", {{"s2", kKeyB}}}, {"gone", {{"s3", kKeyB}}}};
    start();
    EXPECT_EQ(keys().userId, QStringLiteral("me"));
    EXPECT_FALSE(keys().loaded);
    waitLoaded();
    EXPECT_EQ(store->calls, (QStringList{"wipe me,other", "load me"}));
    EXPECT_EQ(keys().keys, (QMap<QString, QByteArray>{{"s1", kKeyA}}));
    EXPECT_EQ(store->stored.keys(), (QStringList{"me", "other"}));
}

TEST_F(SafeKeyringTest, AKeyUnlockedWhileLoadingSurvivesTheLoad) {
    stop();
    store->stored = {{"me", {{"s1", kKeyA}}}};
    store->gate = std::make_shared<QPromise<void>>();
    store->gate->start();
    start();
    const SafeNewVault made = vault("password-1");
    ASSERT_TRUE(test::spinUntil([&] { return store->calls.contains("load me"); }));
    EXPECT_TRUE(test::runTask(keyring().unlock(safeRecord("s9", made), "password-1")));
    EXPECT_TRUE(keys().isOpen("s9"));
    store->gate->finish();
    waitLoaded();
    EXPECT_TRUE(keys().isOpen("s1"));
    EXPECT_EQ(keys().keys.value("s9"), made.key);
    EXPECT_EQ(store->stored["me"].value("s9"), made.key);
}

TEST_F(SafeKeyringTest, AWrongPasswordIsFalseAndABrokenRecordThrows) {
    waitLoaded();
    const SafeNewVault made = vault("right-one");
    EXPECT_FALSE(test::runTask(keyring().unlock(safeRecord("s1", made), "wrong-one")));
    EXPECT_FALSE(keys().isOpen("s1"));
    contracts::DmPayload noSafe;
    noSafe.conversationId = QStringLiteral("s1");
    EXPECT_FALSE(test::runTask(keyring().unlock(noSafe, "right-one")));
    auto broken = safeRecord("s1", made);
    broken.safe->salt = QStringLiteral("@@not base64@@");
    EXPECT_THROW(test::runTask(keyring().unlock(broken, "right-one")), std::invalid_argument);
    broken.safe->salt = QStringLiteral("c2hvcnQ=");  // 5 bytes
    EXPECT_THROW(test::runTask(keyring().unlock(broken, "right-one")), std::invalid_argument);
    EXPECT_TRUE(test::runTask(keyring().unlock(safeRecord("s1", made), "right-one")));
}

TEST_F(SafeKeyringTest, AnUnlockGivenUpWhileItsKeyIsDerivedOpensNothing) {
    waitLoaded();
    const SafeNewVault made = vault("right-one");
    auto wanted = std::make_shared<std::atomic<bool>>(true);
    crypto->held = std::make_shared<QPromise<void>>();
    crypto->held->start();
    auto unlocking = keyring().unlock(safeRecord("s1", made), "right-one", wanted);
    // The form closes while the key is being derived (the derivation has run: it is not given up).
    ASSERT_TRUE(test::spinUntil([&] { return crypto->derived == 1; }));
    wanted->store(false);
    crypto->held->finish();
    EXPECT_FALSE(test::runTask(std::move(unlocking)));
    EXPECT_FALSE(keys().isOpen("s1"));
}

TEST_F(SafeKeyringTest, SignOutsEmptyTheStateAndOnlyOneWithAReasonErasesThatUsersKeys) {
    waitLoaded();
    test::runTask(keyring().adopt("s1", kKeyA));
    store->stored["other"] = {{"s2", kKeyB}};
    signAs(std::nullopt);  // the user went without a reason
    EXPECT_EQ(keys(), SafeKeys{});
    EXPECT_EQ(store->stored["me"].size(), 1);

    signAs("me");
    waitLoaded();
    EXPECT_TRUE(keys().isOpen("s1"));
    store->calls.clear();
    signAs(std::nullopt, accounts::SignOutKind::explicitSignOut);
    ASSERT_TRUE(test::spinUntil([&] { return !store->calls.isEmpty(); }));
    EXPECT_EQ(store->calls, (QStringList{"removeUser me"}));
    EXPECT_FALSE(store->stored.contains("me"));
    EXPECT_EQ(store->stored["other"].size(), 1);
}

TEST_F(SafeKeyringTest, AnotherUserStartsWithNoKeysAndAStaleLoadPublishesNothing) {
    stop();
    store->stored = {{"me", {{"s1", kKeyA}}}, {"other", {{"s2", kKeyB}}}};
    store->gate = std::make_shared<QPromise<void>>();
    store->gate->start();
    start();
    ASSERT_TRUE(test::spinUntil([&] { return store->calls.contains("load me"); }));
    signAs("other");
    EXPECT_EQ(keys().userId, QStringLiteral("other"));
    store->gate->finish();
    waitLoaded();
    EXPECT_EQ(keys().userId, QStringLiteral("other"));
    EXPECT_EQ(keys().keys, (QMap<QString, QByteArray>{{"s2", kKeyB}}));
}

TEST_F(SafeKeyringTest, AnUnlockDoesNotWaitForASecretStoreThatDoesNotAnswer) {
    waitLoaded();
    const SafeNewVault made = vault("password-1");
    store->saveGate = std::make_shared<QPromise<void>>();
    store->saveGate->start();
    EXPECT_TRUE(test::runTask(keyring().unlock(safeRecord("s4", made), "password-1")));
    EXPECT_TRUE(keys().isOpen("s4"));
    EXPECT_FALSE(store->stored["me"].contains("s4"));
    // The key is kept once the store answers.
    store->saveGate->finish();
    EXPECT_TRUE(test::spinUntil([&] { return store->stored["me"].value("s4") == made.key; }));
}

TEST_F(SafeKeyringTest, StoreFailuresAreLoggedAndTheKeyStaysOpen) {
    waitLoaded();
    test::LogCapture logs;
    store->failSave = true;
    test::runTask(keyring().adopt("s1", kKeyA));
    EXPECT_TRUE(keys().isOpen("s1"));
    EXPECT_TRUE(logs.contains("safe.keys.save.failed: store down"));
    EXPECT_FALSE(logs.contains(QString::fromLatin1(kKeyA.toBase64())));
}

TEST_F(SafeKeyringTest, SealsTextsAndNotesAndOpensThemThroughTheHooks) {
    waitLoaded();
    EXPECT_FALSE(keyring().seal("s1", "hello"));  // closed
    test::runTask(keyring().adopt("s1", kKeyA));
    const auto text = keyring().seal("s1", "hello");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->startsWith("sv1."));
    EXPECT_EQ(conversations::readContent("s1", *text), QStringLiteral("hello"));
    // Another conversation's label, or no key: the content as it is.
    EXPECT_EQ(conversations::readContent("s2", *text), *text);

    const auto withFile = keyring().seal("s1", "look", {noteFile("a1", 100)});
    ASSERT_TRUE(withFile);
    EXPECT_TRUE(withFile->startsWith("sv2."));
    EXPECT_EQ(conversations::readContent("s1", *withFile), QStringLiteral("look"));
    const auto shown = conversations::readAttachments(
        "s1", *withFile,
        json::List<contracts::AttachmentPayload>({sealedAttachment("a1"), sealedAttachment("b2", false)}));
    EXPECT_EQ(QString(shown[0].filename), QStringLiteral("photo.jpg"));
    EXPECT_EQ(QString(shown[1].filename), QStringLiteral("file.vsf"));
    EXPECT_FALSE(shown[0].withheld);
    EXPECT_TRUE(shown[1].withheld);  // not sealed: withheld in an open safe
    EXPECT_EQ(keyring().fileOf(QStringLiteral("a1"))->name, QStringLiteral("photo.jpg"));

    // A damaged envelope and a note that is not one read as unreadable.
    QString damaged = *text;
    damaged[10] = damaged[10] == u'A' ? u'B' : u'A';
    EXPECT_TRUE(isSafeUnreadableText(conversations::readContent("s1", damaged)));
    const QString notANote =
        keyring().ensureSealer()->seal(kKeyA, "{}", safeMessageAd("s1"), kSafeNotePrefix);
    EXPECT_TRUE(isSafeUnreadableText(conversations::readContent("s1", notANote)));
    // Text that is no envelope is never shown as the safe's own; a closed safe's text stays as it is.
    EXPECT_TRUE(isSafeUnreadableText(conversations::readContent("s1", "plain words")));
    EXPECT_EQ(conversations::readContent("s1", QString()), QString());
    EXPECT_EQ(conversations::readContent("elsewhere", "plain words"), QStringLiteral("plain words"));
    const auto unsealedOnly = conversations::readAttachments(
        "s1", "plain words", json::List<contracts::AttachmentPayload>({sealedAttachment("c3", false)}));
    EXPECT_TRUE(unsealedOnly[0].withheld);
    const auto elsewhere = conversations::readAttachments(
        "dm", "hi", json::List<contracts::AttachmentPayload>({sealedAttachment("c3", false)}));
    EXPECT_FALSE(elsewhere[0].withheld);

    test::runTask(keyring().forget("s1"));
    EXPECT_EQ(conversations::readContent("s1", *text), *text);
    EXPECT_FALSE(keyring().fileOf(QStringLiteral("a1")));
    EXPECT_EQ(store->calls.back(), QStringLiteral("remove me s1"));
}

TEST_F(SafeKeyringTest, ANoteOverTheLimitLosesItsPreviewsOrIsRefused) {
    waitLoaded();
    test::runTask(keyring().adopt("s1", kKeyA));
    // Previews of 10,000 bytes each push four files past 48,000 characters; without them it fits.
    std::vector<SafeNoteFile> files;
    for (int i = 0; i < 4; ++i) files.push_back(noteFile(QStringLiteral("p%1").arg(i), 10000));
    const auto envelope = keyring().seal("s1", "big", files);
    ASSERT_TRUE(envelope);
    EXPECT_LE(envelope->size(), SafeKeyring::kEnvelopeLimit);
    EXPECT_FALSE(keyring().fileOf(QStringLiteral("p0"))->preview);

    const QString huge(40000, u'x');
    EXPECT_THROW(keyring().seal("s1", huge, {noteFile("q1")}), SafeNoteTooLong);
    EXPECT_FALSE(keyring().fileOf(QStringLiteral("q1")));
    // A text-only envelope is never cut: the limit is the note's.
    EXPECT_TRUE(keyring().seal("s1", huge));

    // Exactly at the limit: sealed unchanged.
    const auto base = keyring().seal("s1", QString(), {noteFile("e1")});
    const qsizetype room = SafeKeyring::kEnvelopeLimit - base->size();
    // Each 3 plaintext bytes add 4 characters; fill the room with text (from an envelope of a multiple of 3).
    const qsizetype extra = room / 4 * 3;
    const auto exact = keyring().seal("s1", QString(extra, u'y'), {noteFile("e1")});
    EXPECT_LE(exact->size(), SafeKeyring::kEnvelopeLimit);
    EXPECT_GT(exact->size(), SafeKeyring::kEnvelopeLimit - 4);
}

TEST_F(SafeKeyringTest, FilesForNeedsASealedUploadOfThisSafe) {
    waitLoaded();
    test::runTask(keyring().adopt("s1", kKeyA));
    test::runTask(keyring().adopt("s2", kKeyB));
    keyring().enterFile("a1", "s1", noteFile("a1"));
    keyring().enterFile("b1", "s2", noteFile("b1"));
    keyring().enterFile("c1", "closed", noteFile("c1"));
    EXPECT_EQ(
        keyring().filesFor("s1", json::List<contracts::AttachmentPayload>({sealedAttachment("a1")})).size(),
        1u);
    for (const auto& list : {json::List<contracts::AttachmentPayload>({sealedAttachment("a1", false)}),
                             json::List<contracts::AttachmentPayload>({sealedAttachment("zz")}),
                             json::List<contracts::AttachmentPayload>({sealedAttachment("b1")}),
                             json::List<contracts::AttachmentPayload>({sealedAttachment("c1")})}) {
        EXPECT_THROW(keyring().filesFor("s1", list), std::logic_error);
    }
    // The composer's tiles: the description's name and size; the server's record without one.
    const auto shown = keyring().shown(sealedAttachment("a1"));
    EXPECT_EQ(shown.filename, QStringLiteral("photo.jpg"));
    EXPECT_EQ(shown.size, 100);
    EXPECT_EQ(shown.type, QStringLiteral("image/jpeg"));
    EXPECT_EQ(keyring().shown(sealedAttachment("zz")).filename, QStringLiteral("file.vsf"));
    EXPECT_EQ(keyring().shown(sealedAttachment("a1", false)).filename, QStringLiteral("file.vsf"));
    try {
        keyring().filesFor("s1", json::List<contracts::AttachmentPayload>({sealedAttachment("zz")}));
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "safe: file zz has no description");
    }
}

TEST_F(SafeKeyringTest, ALockTakesThePicturesKeptForItsPendingRowsAndLeavesOtherSafes) {
    waitLoaded();
    test::runTask(keyring().adopt("s1", kKeyA));
    test::runTask(keyring().adopt("s2", kKeyB));
    keyring().enterFile("a1", "s1", noteFile("a1"));
    keyring().enterFile("b1", "s2", noteFile("b1"));
    const auto previews = container->read(conversations::outboxPreviewsProvider);
    // As the composer keeps them at a send, before the message is stored.
    previews->stashById("a1", QByteArray(1000, 'P'));
    previews->stashById("b1", QByteArray(1000, 'Q'));
    ASSERT_TRUE(previews->bytesFor(sealedAttachment("a1")));
    test::runTask(keyring().forget("s1"));
    EXPECT_FALSE(previews->bytesFor(sealedAttachment("a1")));
    EXPECT_FALSE(keyring().fileOf(QStringLiteral("a1")));
    ASSERT_TRUE(previews->bytesFor(sealedAttachment("b1")));
    EXPECT_EQ(*previews->bytesFor(sealedAttachment("b1")), QByteArray(1000, 'Q'));
    EXPECT_EQ(previews->totalBytes(), 1000);
}

TEST_F(SafeKeyringTest, The513thDistinctReadingEmptiesTheCache) {
    waitLoaded();
    test::runTask(keyring().adopt("s1", kKeyA));
    std::vector<QString> envelopes;
    for (int i = 0; i < 513; ++i) envelopes.push_back(*keyring().seal("s1", QString::number(i)));
    for (int i = 0; i < 512; ++i) keyring().read("s1", envelopes[i]);
    EXPECT_EQ(keyring().cachedReadings(), 512u);
    keyring().read("s1", envelopes[0]);  // cached: no change
    EXPECT_EQ(keyring().cachedReadings(), 512u);
    EXPECT_EQ(keyring().read("s1", envelopes[512])->text, QStringLiteral("512"));
    EXPECT_EQ(keyring().cachedReadings(), 1u);
}

// The open-with copies of a test run live in that run's own folder: another run starting a keyring (which
// wipes the folder) at the same time leaves them alone.
TEST(SafeTempRootTest, ATestRunKeepsItsOpenCopiesInAFolderOfItsOwn) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    ASSERT_FALSE(runtime.isEmpty());
    const QString home = QFileInfo(qEnvironmentVariable("XDG_DATA_HOME")).absolutePath();
    EXPECT_EQ(QFileInfo(runtime).absolutePath(), home);
    EXPECT_TRUE(safeTempRoot().startsWith(runtime + QLatin1Char('/'))) << safeTempRoot().toStdString();
    EXPECT_FALSE(QFileInfo(runtime).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
}

// A key that leaves the keyring is overwritten where it was kept: a lock zeroes the safe's key and its file
// keys (a copy read from the state shares the state's bytes and reads zeros afterwards), a sign-out and the
// end of the account's graph zero every key; the caller's own copy of an adopted key is never touched.
TEST_F(SafeKeyringTest, DroppedKeysAreZeroedWhereTheKeyringKeptThem) {
    waitLoaded();
    const QByteArray zeros(32, '\0');
    QByteArray given(32, '\x0c');
    test::runTask(keyring().adopt("s1", given));
    test::runTask(keyring().adopt("s2", kKeyB));
    keyring().enterFile(QStringLiteral("a1"), QStringLiteral("s1"), noteFile(QStringLiteral("a1")));
    const QByteArray heldKey = keys().keys.value("s1");
    const QByteArray otherKey = keys().keys.value("s2");
    const QByteArray heldFileKey = keyring().fileOf(QStringLiteral("a1"))->key;
    ASSERT_EQ(heldKey, given);
    ASSERT_EQ(heldFileKey, QByteArray(32, '\x05'));

    test::runTask(keyring().forget("s1"));
    EXPECT_EQ(heldKey, zeros) << "the locked safe's key";
    EXPECT_EQ(heldFileKey, zeros) << "its file key";
    EXPECT_FALSE(keyring().fileOf(QStringLiteral("a1")));
    EXPECT_EQ(otherKey, kKeyB) << "another safe's key stays";
    EXPECT_EQ(given, QByteArray(32, '\x0c')) << "the caller's copy is the caller's";
    EXPECT_EQ(kKeyB, QByteArray(32, '\x0b'));

    signAs(std::nullopt);
    EXPECT_EQ(otherKey, zeros) << "a sign-out drops every key";
    EXPECT_EQ(kKeyB, QByteArray(32, '\x0b'));

    signAs("me");
    waitLoaded();
    ASSERT_TRUE(keys().isOpen("s2")) << "loaded again from the store";
    const QByteArray loaded = keys().keys.value("s2");
    EXPECT_EQ(loaded, kKeyB);
    stop();
    EXPECT_EQ(loaded, zeros) << "the account's graph ended";
    start();
}
