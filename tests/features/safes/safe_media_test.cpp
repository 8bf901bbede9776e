// The safe media store on fakes (the sealed bytes from a memory cache or a counting fetch): opened files of
// open safes only, one fetch and one decryption for callers at once, damaged files refused, everything
// forgotten when a key disappears; the open-with copies (a private folder, 0600 files made anew, wiped);
// the names copies get on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "core/media/fetch/cached_media_image.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/auth/auth_controller.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/safe_key_store.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safe_media_platform.h"
#include "features/safes/safe_media_store.h"
#include "features/safes/sealed_file.h"
#include "memory_media_cache.h"
#include "memory_safe_keys.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::safes;

namespace {

const QByteArray kSafeKey(32, '\x0a');
const QString kSafe = QStringLiteral("safe-1");

class SignedIn : public auth::AuthController {
public:
    auth::AuthState build() override {
        return {.user = auth::AuthUser{QStringLiteral("me")}, .resolved = true};
    }
};

mode_t modeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

class SafeMediaStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            auth::authControllerProvider.overrideWith([] { return std::make_shared<SignedIn>(); }),
            safeKeyStoreProvider.overrideWith(
                [this](state::Ref&) { return std::static_pointer_cast<SafeKeyStore>(keyStore); }),
            safeCryptoProvider.overrideWith([](state::Ref&) -> std::shared_ptr<SafeCrypto> {
                return std::make_shared<SodiumSafeCrypto>(1, 8192);
            }),
        });
        subscription = container->listen(safeKeyringProvider, [](const SafeKeys*, const SafeKeys&) {});
        ASSERT_TRUE(test::spinUntil([&] { return container->read(safeKeyringProvider).loaded; }));
        test::runTask(keyring().adopt(kSafe, kSafeKey));
        store = std::make_shared<SafeMediaStore>(
            cache,
            [this](QString url) -> QCoro::Task<QByteArray> {
                ++fetches;
                co_return served.value(url);
            },
            [](const QString& url) { return url; }, &keyring());
    }
    void TearDown() override {
        store.reset();
        subscription.close();
        state::drainMicrotasks();
        container->dispose();
        setSafeFileOpener({});
    }
    SafeKeyring& keyring() { return container->read(safeKeyringProvider.notifier()); }
    // A file of the safe: sealed under its own key, served at its URL and described to the keyring.
    contracts::AttachmentPayload addFile(const QString& id, const QByteArray& plain, bool tamper = false) {
        auto sealer = keyring().ensureSealer();
        const QByteArray fileKey = sealer->random(32);
        auto cipher = sealer->chunkCipher(fileKey);
        QByteArray sealed = sealSafeBytes(plain, safeFileAd(kSafe), *cipher, sealer->random(16));
        cipher->dispose();
        if (tamper) sealed[sealed.size() - 1] = char(sealed[sealed.size() - 1] ^ 1);
        contracts::AttachmentPayload a;
        a.id = id;
        a.url =
            QStringLiteral("http://127.0.0.1/api/media/attachments/safe/") + id + QStringLiteral("/file.vsf");
        a.filename = QStringLiteral("file.vsf");
        a.type = QStringLiteral("application/octet-stream");
        a.size = sealed.size();
        a.sealed = true;
        served.insert(a.url, sealed);
        keyring().enterFile(
            id, kSafe,
            SafeNoteFile{id, fileKey, QStringLiteral("lease.pdf"), "application/pdf", plain.size()});
        return a;
    }

    QTemporaryDir runtime;
    std::shared_ptr<test::RecordingSafeKeyStore> keyStore = std::make_shared<test::RecordingSafeKeyStore>();
    std::shared_ptr<test::MemoryMediaCache> cache = std::make_shared<test::MemoryMediaCache>();
    QHash<QString, QByteArray> served;
    int fetches = 0;
    std::unique_ptr<state::ProviderContainer> container;
    state::ProviderSubscription subscription;
    std::shared_ptr<SafeMediaStore> store;
};

TEST_F(SafeMediaStoreTest, OpensAFileOfAnOpenSafeOnceForCallersAtOnceAndKeepsOnlyCiphertextOnDisk) {
    const QByteArray plain = QByteArray(70000, 'x') + "the end";
    const auto a = addFile(QStringLiteral("1"), plain);
    auto first = store->plainOf(a);
    auto second = store->plainOf(a);
    const auto one = test::runTask(std::move(first));
    const auto two = test::runTask(std::move(second));
    ASSERT_TRUE(one && two);
    EXPECT_EQ(*one, plain);
    EXPECT_EQ(*two, plain);
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(store->keptBytes(), plain.size());
    // The disk cache holds the sealed bytes, never the plaintext.
    ASSERT_EQ(cache->files.size(), 1);
    EXPECT_EQ(cache->files.begin().value(), served.value(a.url));
    // A second look costs neither a fetch nor a decryption's result kept twice.
    EXPECT_EQ(test::runTask(store->plainOf(a)), plain);
    EXPECT_EQ(fetches, 1);
}

TEST_F(SafeMediaStoreTest, RefusesWhatNoOpenSafeDescribesAndWhatDoesNotOpen) {
    const auto damaged = addFile(QStringLiteral("2"), QByteArray(100, 'y'), /*tamper=*/true);
    EXPECT_FALSE(test::runTask(store->plainOf(damaged)));
    auto stranger = damaged;
    stranger.id = QStringLiteral("99");
    EXPECT_FALSE(test::runTask(store->plainOf(stranger)));
    EXPECT_EQ(store->keptBytes(), 0);
}

// A cached copy that does not open under the note's key (another world's file at the same address) is
// fetched again once and replaced; a file the server itself sends damaged is fetched only once.
TEST_F(SafeMediaStoreTest, ACachedCopyThatDoesNotOpenIsFetchedAgainOnce) {
    const QByteArray plain(5000, 'k');
    const auto a = addFile(QStringLiteral("4"), plain);
    const QString key = media::CachedMediaImage::keyForUrl(a.url);
    // The same bytes sealed under another file's key.
    const auto other = addFile(QStringLiteral("5"), plain);
    cache->files.insert(key, served.value(other.url));
    EXPECT_EQ(test::runTask(store->plainOf(a)), plain);
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(cache->files.value(key), served.value(a.url)) << "the stale copy stayed in the cache";
    const auto damaged = addFile(QStringLiteral("6"), plain, /*tamper=*/true);
    fetches = 0;
    EXPECT_FALSE(test::runTask(store->plainOf(damaged)));
    EXPECT_EQ(fetches, 1);
}

TEST_F(SafeMediaStoreTest, AWipeForgetsEveryOpenedByteAndALockedSafesFilesDoNotOpen) {
    const auto a = addFile(QStringLiteral("3"), QByteArray(1000, 'z'));
    EXPECT_TRUE(test::runTask(store->plainOf(a)));
    EXPECT_GT(store->keptBytes(), 0);
    store->wipe();
    EXPECT_EQ(store->keptBytes(), 0);
    EXPECT_FALSE(store->holds(QStringLiteral("3")));
    // A locked safe's files are no longer described, so nothing of them opens.
    test::runTask(keyring().forget(kSafe));
    EXPECT_FALSE(test::runTask(store->plainOf(a)));
}

TEST_F(SafeMediaStoreTest, OpenWithWritesAPrivateCopyMadeAnewAndAWipeRemovesIt) {
    const QByteArray plain("%PDF-1.4 lease");
    const auto a = addFile(QStringLiteral("4"), plain);
    QUrl handed;
    setSafeFileOpener([&](const QUrl& url) {
        handed = url;
        return true;
    });
    EXPECT_TRUE(test::runTask(store->openWith(a)));
    const QString path = handed.toLocalFile();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.startsWith(runtime.path() + QStringLiteral("/talemo-safe")));
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("lease.pdf"));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700u);
    EXPECT_EQ(modeOf(safeTempRoot()), 0700u);
    QFile copy(path);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), plain);
    // Each open gets a folder of its own.
    EXPECT_TRUE(test::runTask(store->openWith(a)));
    EXPECT_NE(QFileInfo(handed.toLocalFile()).absolutePath(), QFileInfo(path).absolutePath());
    store->wipe();
    EXPECT_FALSE(QDir(safeTempRoot()).exists());
}

TEST_F(SafeMediaStoreTest, OpenWithRefusesAFolderThatIsALink) {
    const auto a = addFile(QStringLiteral("5"), QByteArray("secret"));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), safeTempRoot()));
    bool asked = false;
    setSafeFileOpener([&](const QUrl&) {
        asked = true;
        return true;
    });
    EXPECT_FALSE(test::runTask(store->openWith(a)));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    QFile::remove(safeTempRoot());
}

TEST(SafeLocalFileName, NamesForDisk) {
    const struct {
        QString name;
        QString want;
    } cases[] = {
        {QStringLiteral("..hidden.txt"), QStringLiteral("hidden.txt")},
        {QStringLiteral("a:b.pdf"), QStringLiteral("a_b.pdf")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("_.._etc_passwd")},
        {QStringLiteral("   "), QStringLiteral("file")},
        {QStringLiteral("line\nbreak"), QStringLiteral("line_break")},
        {QString(200, u'n') + QStringLiteral(".jpeg"), QString(115, u'n') + QStringLiteral(".jpeg")},
    };
    for (const auto& c : cases) EXPECT_EQ(safeLocalFileName(c.name), c.want) << c.name.toStdString();
}

}  // namespace
