// The safe media store on fakes (the sealed bytes from a memory cache or a counting fetch): opened files of
// open safes only, one fetch and one decryption for callers at once, damaged files refused, everything
// forgotten when a key disappears; the open-with copies (a private folder, 0600 files made anew, wiped);
// the names copies get on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <thread>

#include "core/media/fetch/attachment_links.h"
#include "core/media/fetch/cached_media_image.h"
#include "core/net/completer.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/safe_key_store.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safe_media_platform.h"
#include "features/safes/safe_media_store.h"
#include "features/safes/sealed_file.h"
#include "log_capture.h"
#include "memory_media_cache.h"
#include "memory_safe_keys.h"
#include "outside_servers.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::safes;

namespace {

const QByteArray kSafeKey(32, '\x0a');
const QString kSafe = QStringLiteral("safe-1");

class SignedIn : public accounts::AuthController {
public:
    accounts::AuthState build() override {
        return {.user = accounts::AuthUser{QStringLiteral("me")}, .resolved = true};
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
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedIn>(); }),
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
        safeFileOpener.reset();
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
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
    QByteArray savedRuntime;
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
    safeFileOpener.set([&](const QUrl& url) {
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

// The copy is written chunk by chunk as the file opens: a file of several chunks arrives whole; one whose
// last chunk was changed leaves no copy behind (its first chunks were already written) and opens nothing.
TEST_F(SafeMediaStoreTest, OpenWithWritesTheCopyChunkByChunkAndRemovesAPartOfADamagedOne) {
    QByteArray plain(3 * 65536 + 1234, Qt::Uninitialized);
    for (qsizetype i = 0; i < plain.size(); ++i) plain[i] = char(i * 7 + 3);
    struct Case {
        const char* id;
        bool tamper;
    };
    for (const Case c : {Case{"whole", false}, Case{"damaged", true}}) {
        SCOPED_TRACE(c.id);
        const auto a = addFile(QString::fromLatin1(c.id), plain, c.tamper);
        QStringList handed;
        safeFileOpener.set([&](const QUrl& url) {
            handed << url.toLocalFile();
            return true;
        });
        EXPECT_EQ(test::runTask(store->openWith(a)), !c.tamper);
        EXPECT_FALSE(store->holds(QString::fromLatin1(c.id))) << "the plaintext is not kept in memory";
        if (c.tamper) {
            EXPECT_TRUE(handed.isEmpty());
            EXPECT_TRUE(QDir(safeTempRoot()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
                << "a part of the damaged file stayed on disk";
            continue;
        }
        ASSERT_EQ(handed.size(), 1);
        EXPECT_EQ(modeOf(handed.front()), 0600u);
        QFile copy(handed.front());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), plain);
        store->wipe();
    }
}

// A file whose last chunk was forged: while its first chunks are written (plaintext not yet proved), no file
// under its name exists for anything to open, and in the end nothing of it is left.
TEST_F(SafeMediaStoreTest, OpenWithShowsNoPartOfAFileBeforeItsLastChunkOpens) {
    const QByteArray plain(8 * 1024 * 1024, 'q');
    const auto a = addFile(QStringLiteral("forged"), plain, /*tamper=*/true);
    bool asked = false;
    safeFileOpener.set([&](const QUrl&) {
        asked = true;
        return true;
    });
    const QString root = safeTempRoot();
    std::atomic<bool> stop{false};
    std::atomic<int> looks{0};
    std::atomic<bool> seen{false};
    std::thread watcher([&] {
        while (!stop.load()) {
            QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                if (QFileInfo(it.next()).fileName() == QStringLiteral("lease.pdf")) seen = true;
            }
            ++looks;
        }
    });
    const bool opened = test::runTask(store->openWith(a), std::chrono::seconds(60));
    stop = true;
    watcher.join();
    EXPECT_FALSE(opened);
    EXPECT_FALSE(asked);
    EXPECT_GT(looks.load(), 1);
    EXPECT_FALSE(seen.load()) << "the unproved plaintext could be opened under the file's name";
    EXPECT_TRUE(!QDir(root).exists() || QDirIterator(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                                     QDirIterator::Subdirectories)
                                                .hasNext() == false)
        << "a part of the forged file stayed on disk";
}

// The start-up wipe where there is no run-time folder: the folder of copies in the temporary folder, which
// every local user may write. A link put there (to a folder of someone's choosing), a folder others may
// enter: refused and logged, and what they point at is untouched; the user's own private folder is wiped.
TEST_F(SafeMediaStoreTest, TheWipeRefusesALinkOrAnOpenFolderInTheTemporaryFolder) {
    QTemporaryDir tmp;
    struct Tmp {
        QByteArray saved = qgetenv("TMPDIR");
        ~Tmp() {
            if (saved.isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", saved);
        }
    } restore;
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    const QString root = safeTempRoot();
    EXPECT_TRUE(root.startsWith(tmp.path() + QLatin1Char('/'))) << root.toStdString();
    QTemporaryDir target;
    {
        QFile kept(target.path() + QStringLiteral("/kept.txt"));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("theirs");
    }
    ASSERT_TRUE(QFile::link(target.path(), root));
    {
        test::LogCapture logs;
        wipeSafeTempFiles();
        EXPECT_TRUE(logs.has(QStringLiteral("safe.temp.wipe.refused: ") + root));
    }
    EXPECT_TRUE(QFileInfo(root).isSymLink()) << "the link is left alone";
    EXPECT_TRUE(QFileInfo::exists(target.path() + QStringLiteral("/kept.txt")))
        << "the wipe followed the link";
    ASSERT_TRUE(QFile::remove(root));

    // A folder of this user that others may enter is not the private folder either.
    ASSERT_TRUE(QDir().mkdir(root));
    ASSERT_TRUE(QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther));
    ASSERT_TRUE(QFile(root + QStringLiteral("/left.txt")).open(QIODevice::WriteOnly));
    wipeSafeTempFiles();
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/left.txt")));
    ASSERT_TRUE(QDir(root).removeRecursively());

    // The private folder itself is made 0700 and wiped.
    const auto b = addFile(QStringLiteral("tmp"), QByteArray("in the temporary folder"));
    safeFileOpener.set([](const QUrl&) { return true; });
    EXPECT_TRUE(test::runTask(store->openWith(b)));
    EXPECT_EQ(modeOf(root), 0700u);
    wipeSafeTempFiles();
    EXPECT_FALSE(QFileInfo::exists(root));
}

// A lock while the copy is written: the copy goes unopened.
TEST_F(SafeMediaStoreTest, OpenWithDropsACopyWrittenWhileTheSafeLocked) {
    const auto a = addFile(QStringLiteral("6"), QByteArray(200000, 'p'));
    bool asked = false;
    safeFileOpener.set([&](const QUrl&) {
        asked = true;
        return true;
    });
    auto opening = store->openWith(a);
    store->wipe();
    EXPECT_FALSE(test::runTask(std::move(opening)));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(!QDir(safeTempRoot()).exists() ||
                QDir(safeTempRoot()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// A lock while the video's link is renewed: the locked safe's video does not start.
TEST_F(SafeMediaStoreTest, AVideoWhoseSafeLockedWhileItsLinkWasRenewedDoesNotStart) {
    auto answer = std::make_shared<net::Completer<std::vector<std::optional<QString>>>>();
    auto links = std::make_shared<media::AttachmentLinks>(
        [answer]() -> std::optional<media::AttachmentLinks::RefreshOp> {
            return [answer](QStringList) -> QCoro::Task<std::vector<std::optional<QString>>> {
                co_return co_await *answer;
            };
        });
    auto withLinks = std::make_shared<SafeMediaStore>(
        cache, [this](QString url) -> QCoro::Task<QByteArray> { co_return served.value(url); },
        [](const QString& url) { return url; }, &keyring(), links);
    contracts::AttachmentPayload video = addFile(QStringLiteral("renewed"), QByteArray(100000, 'v'));
    const QString stale = video.url + QStringLiteral("?ex=1&hm=00");
    served.insert(stale, served.value(video.url));
    video.url = stale;
    auto asking = withLinks->videoUrlOf(video);
    test::spinFor(std::chrono::milliseconds(40));  // the renewal is asked for, and its answer held
    ASSERT_FALSE(asking.isReady());
    withLinks->wipe();
    answer->complete({stale});
    EXPECT_EQ(test::runTask(std::move(asking)), std::nullopt);
    EXPECT_EQ(withLinks->openVideos(), 0);
    links->dispose();
}

// The account's keyring goes (its container ends) while the store still lives: the store opens nothing
// and touches nothing of it.
TEST_F(SafeMediaStoreTest, AStoreOutlivingItsKeyringOpensNothing) {
    const auto a = addFile(QStringLiteral("7"), QByteArray("after the keyring"));
    subscription.close();
    container->dispose();
    EXPECT_EQ(test::runTask(store->plainOf(a)), std::nullopt);
    EXPECT_FALSE(test::runTask(store->openWith(a)));
    EXPECT_EQ(test::runTask(store->videoUrlOf(a)), std::nullopt);
}

TEST_F(SafeMediaStoreTest, OpenWithRefusesAFolderThatIsALink) {
    const auto a = addFile(QStringLiteral("5"), QByteArray("secret"));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), safeTempRoot()));
    bool asked = false;
    safeFileOpener.set([&](const QUrl&) {
        asked = true;
        return true;
    });
    EXPECT_FALSE(test::runTask(store->openWith(a)));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    QFile::remove(safeTempRoot());
}
namespace {

// Reads a sealed video from its loopback address as a player does (one GET of the whole file); none when
// the read fails or is cut short.
std::optional<QByteArray> readVideo(const QString& address) {
    QNetworkAccessManager local;
    local.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(30000);
    std::unique_ptr<QNetworkReply> reply(local.get(request));
    if (!test::spinUntil([&] { return reply->isFinished(); }, std::chrono::seconds(40))) return std::nullopt;
    if (reply->error() != QNetworkReply::NoError) return std::nullopt;
    return reply->readAll();
}

QByteArray partialAnswer(const QByteArray& body) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes "
           "0-" +
           QByteArray::number(body.size() - 1) + '/' + QByteArray::number(body.size()) +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

// A sealed video's blocks are fetched through the fetch service with a range: a partial answer is the
// block; a server that ignores the range and sends the whole file has each block cut out of it; a whole
// answer of another length is taken as the block, whose chunks then do not open.
TEST_F(SafeMediaStoreTest, ASealedVideoIsReadByRangeThroughTheFetchService) {
    test::OutsideServers servers;
    if (!servers.start()) GTEST_SKIP() << servers.failure.toStdString();
    media::ScopedOutsideFetchRules rules(servers.rules());
    // Two sealed blocks (a block is 32 sealed chunks) and a short one-block file.
    QByteArray large(40 * int(kSafeChunkPlain) + 1234, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i) large[i] = char((i * 7 + i / 65536) & 0xff);
    const QByteArray small = QByteArray(100000, 'v') + "the end";
    const struct {
        const char* name;
        QByteArray plain;
        std::function<QByteArray(const QByteArray&)> answer;  // of the sealed bytes
        bool plays;
    } cases[] = {
        {"partial", small, partialAnswer, true},
        {"whole", large,
         [](const QByteArray& sealed) {
             return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(sealed.size()) +
                    "\r\nConnection: close\r\n\r\n" + sealed;
         },
         true},
        {"whole-unannounced", large,
         [](const QByteArray& sealed) { return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + sealed; },
         true},
        {"another-length", large,
         [](const QByteArray& sealed) {
             const QByteArray body = sealed + QByteArray(10, 'x');
             return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        servers.rangeHeaders.clear();
        contracts::AttachmentPayload video = addFile(QStringLiteral("video-") + c.name, c.plain);
        const QByteArray sealed = served.value(video.url);
        const QString path = QStringLiteral("/") + c.name + QStringLiteral(".vsf");
        servers.answer(path, {c.answer(sealed)});
        video.url = servers.url(QStringLiteral("media.example.test"), path);
        const auto address = test::runTask(store->videoUrlOf(video));
        ASSERT_TRUE(address);
        EXPECT_TRUE(address->startsWith(QStringLiteral("http://127.0.0.1:")));
        const auto read = readVideo(*address);
        if (c.plays) {
            EXPECT_EQ(read, std::optional<QByteArray>(c.plain));
            // Asked again (the viewer after the inline player): the same session, its kept blocks intact.
            for (int again = 0; again < 2; ++again)
                EXPECT_EQ(test::runTask(store->videoUrlOf(video)), address);
            EXPECT_EQ(readVideo(*address), std::optional<QByteArray>(c.plain));
        } else {
            EXPECT_NE(read, std::optional<QByteArray>(c.plain));
        }
        ASSERT_FALSE(servers.rangeHeaders.isEmpty());
        EXPECT_EQ(
            servers.rangeHeaders.first(),
            QStringLiteral("bytes=0-%1").arg(std::min<qint64>(sealed.size(), 32 * kSafeChunkSealed) - 1));
        if (c.plain.size() > 32 * kSafeChunkPlain) {
            EXPECT_TRUE(servers.rangeHeaders.contains(
                QStringLiteral("bytes=%1-%2").arg(32 * kSafeChunkSealed).arg(sealed.size() - 1)));
        }
    }
    EXPECT_TRUE(servers.reachedPrivate.isEmpty());
}

// A sealed video naming the private target, by address, by a name that resolves there or behind a
// redirect, is refused: it does not play and nothing reaches the target.
TEST_F(SafeMediaStoreTest, ASealedVideoNamingThePrivateTargetIsRefused) {
    test::OutsideServers servers;
    if (!servers.start()) GTEST_SKIP() << servers.failure.toStdString();
    media::ScopedOutsideFetchRules rules(servers.rules());
    const QByteArray plain(100000, 'v');
    servers.redirect("/to-private", servers.privateUrl("/file.vsf"));
    int n = 0;
    for (const QString& url :
         {servers.privateUrl("/file.vsf"), servers.url("private.example.test", "/file.vsf"),
          servers.url("media.example.test", "/to-private"),
          servers.privateUrl("/file.vsf").replace(QStringLiteral("https:"), QStringLiteral("http:"))}) {
        SCOPED_TRACE(url.toStdString());
        contracts::AttachmentPayload video = addFile(QStringLiteral("refused-%1").arg(++n), plain);
        video.url = url;
        const auto address = test::runTask(store->videoUrlOf(video));
        if (address) {
            EXPECT_EQ(readVideo(*address), std::nullopt);
        }
    }
    EXPECT_TRUE(servers.reachedPrivate.isEmpty()) << servers.reachedPrivate.join(' ').toStdString();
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
