// The disk media cache: budget and eviction tables over a real folder, the running total across restarts,
// interrupted writes, and the container's provider following the limit.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/media/fetch/media_cache_provider.h"
#include "core/media/media_cache.h"
#include "core/media/media_cache_store.h"
#include "core/platform/app_paths.h"
#include "core/state/notifier.h"
#include "core/state/provider_container.h"
#include "core/state/ref.h"
#include "log_capture.h"
#include "run_task.h"

using talemo::media::MediaCacheStore;
using talemo::test::runTask;

namespace {

QStringList entryFiles(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Sets an entry's last use to `secondsAgo` before now.
void age(const QString& folder, const QString& key, int secondsAgo) {
    QFile file(folder + "/" + MediaCacheStore::fileNameFor(key));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo),
                                 QFileDevice::FileModificationTime));
}

bool has(const QString& folder, const QString& key) {
    return QFile::exists(folder + "/" + MediaCacheStore::fileNameFor(key));
}

}  // namespace

TEST(MediaCache, EntriesAreNamedByTheDigestOfTheKey) {
    // SHA-256 of "abc".
    EXPECT_EQ(MediaCacheStore::fileNameFor("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(talemo::media::mediaKeyForUrl("https://a.example/api/media/attachments/1/x.png?ex=1f&hm=zz#f"),
              "/api/media/attachments/1/x.png");
    EXPECT_EQ(talemo::media::mediaKeyForUrl("https://b.example:8443/api/media/attachments/1/x.png?ex=20"),
              "/api/media/attachments/1/x.png");
}

TEST(MediaCache, BudgetAndEvictionTable) {
    // Three entries of 100 bytes, written oldest first ("a" oldest), then one more store.
    struct Case {
        const char* name;
        std::int64_t budget;
        const char* key;
        int size;
        bool readOldestFirst;  // a `get` of "a" before the store makes it the youngest
        std::vector<const char*> kept;
        std::int64_t total;
    };
    const std::vector<Case> cases = {
        {"fits", 400, "d", 100, false, {"a", "b", "c", "d"}, 400},
        {"one over evicts the oldest", 399, "d", 100, false, {"b", "c", "d"}, 300},
        {"exactly the budget evicts every older entry", 250, "d", 250, false, {"d"}, 250},
        {"budget plus one is not stored", 250, "d", 251, false, {"a", "b", "c"}, 300},
        {"replace changes the total by the difference", 300, "b", 40, false, {"a", "b", "c"}, 240},
        {"replace that grows evicts the oldest other", 300, "b", 150, false, {"b", "c"}, 250},
        {"a touched entry survives", 399, "d", 100, true, {"a", "c", "d"}, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.path() + "/media_cache";
        {
            MediaCacheStore seed([folder] { return folder; }, 1 << 20);
            seed.put("a", QByteArray(100, 'a'));
            seed.put("b", QByteArray(100, 'b'));
            seed.put("c", QByteArray(100, 'c'));
        }
        age(folder, "a", 30);
        age(folder, "b", 20);
        age(folder, "c", 10);
        MediaCacheStore store([folder] { return folder; }, c.budget);
        if (c.readOldestFirst) {
            EXPECT_EQ(store.get("a"), QByteArray(100, 'a'));
        }
        store.put(c.key, QByteArray(c.size, 'x'));
        std::vector<const char*> kept;
        for (const char* key : {"a", "b", "c", "d"}) {
            if (has(folder, key)) kept.push_back(key);
        }
        EXPECT_EQ(std::vector<std::string>(kept.begin(), kept.end()),
                  std::vector<std::string>(c.kept.begin(), c.kept.end()));
        EXPECT_EQ(store.totalBytes(), c.total);
        EXPECT_EQ(entryFiles(folder).size(), qsizetype(c.kept.size()));
    }
}

TEST(MediaCache, BudgetsFollowTheLimit) {
    EXPECT_EQ(talemo::media::mediaCacheBudgetOf(0), 536870912);
    EXPECT_EQ(talemo::media::mediaCacheBudgetOf(-3), 536870912);
    EXPECT_EQ(talemo::media::mediaCacheBudgetOf(4096), 4294967296LL);
    EXPECT_EQ(talemo::media::mediaCacheBudgetOf(1), 1048576);
}

TEST(MediaCache, InterruptedWritesAreSweptAndNotCounted) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    QFile kept(folder + "/" + MediaCacheStore::fileNameFor("k"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write(QByteArray(70, 'k'));
    kept.close();
    QFile temp(folder + "/" + MediaCacheStore::fileNameFor("t") + ".tmp");
    ASSERT_TRUE(temp.open(QIODevice::WriteOnly));
    temp.write(QByteArray(50, 't'));
    temp.close();

    MediaCacheStore store([folder] { return folder; }, 1000);
    EXPECT_EQ(store.totalBytes(), 70);  // stats before any other operation scans the folder
    EXPECT_FALSE(temp.exists());
    store.clear();
    EXPECT_EQ(store.totalBytes(), 0);
    EXPECT_TRUE(entryFiles(folder).isEmpty());
}

TEST(MediaCache, AWriteInProgressIsLeftAloneByEvictionButNotByClear) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    MediaCacheStore store([folder] { return folder; }, 250);
    store.put("a", QByteArray(100, 'a'));
    age(folder, "a", 10);
    QFile temp(folder + "/" + MediaCacheStore::fileNameFor("w") + ".tmp");  // another process writing
    ASSERT_TRUE(temp.open(QIODevice::WriteOnly));
    temp.write(QByteArray(500, 'w'));
    temp.close();
    store.put("b", QByteArray(200, 'b'));  // over the budget: "a" goes, the temporary file stays
    EXPECT_FALSE(has(folder, "a"));
    EXPECT_TRUE(temp.exists());
    EXPECT_EQ(store.totalBytes(), 200);
    store.clear();
    EXPECT_FALSE(temp.exists());
}

TEST(MediaCache, LoweringTheBudgetEvictsAtOnce) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    MediaCacheStore store([folder] { return folder; }, 1000);
    store.put("a", QByteArray(100, 'a'));
    store.put("b", QByteArray(100, 'b'));
    age(folder, "a", 10);
    store.setMaxBytes(150);
    EXPECT_FALSE(has(folder, "a"));
    EXPECT_TRUE(has(folder, "b"));
    EXPECT_EQ(store.totalBytes(), 100);
}

TEST(MediaCache, AFolderThatCannotBeMadeIsAnEmptyCacheThatStoresNothing) {
    QTemporaryDir dir;
    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    talemo::test::LogCapture logs;
    MediaCacheStore store([&] { return dir.path() + "/file/media_cache"; }, 1000);
    store.put("a", "bytes");
    EXPECT_EQ(store.get("a"), std::nullopt);
    EXPECT_EQ(store.totalBytes(), 0);
    EXPECT_EQ(logs.matching("mediaCache.init.failed: ").size(), 1);
}

// The limit as a user changes it.
class HeldLimit : public talemo::state::Notifier<std::int64_t> {
public:
    std::int64_t build() override { return 512; }
    void set(std::int64_t mb) { setState(mb); }
};
const talemo::state::NotifierProvider<HeldLimit> heldLimitProvider("heldLimitProvider");

TEST(MediaCache, TheProviderStoresInTheApplicationFolderAndFollowsTheLimit) {
    QTemporaryDir dir;
    talemo::platform::AppPaths::setApplicationFolderOverride(dir.path());
    auto containerWith = [&] {
        return std::make_unique<talemo::state::ProviderContainer>(
            std::vector<talemo::state::Override>{talemo::media::mediaCacheLimitMbProvider.overrideWith(
                [](talemo::state::Ref& ref) { return ref.watch(heldLimitProvider); })});
    };
    const QString folder = dir.path() + "/media_cache";
    {
        auto container = containerWith();  // the default budget, 512 MiB
        auto cache = container->read(talemo::media::mediaCacheProvider);
        runTask(cache->put("/p/one", QByteArray(40 << 20, '1')));
        runTask(cache->put("/p/two", QByteArray(30 << 20, '2')));
        EXPECT_EQ(runTask(cache->get("/p/two")), QByteArray(30 << 20, '2'));
        EXPECT_EQ(runTask(cache->stats()).bytes, 70 << 20);
        EXPECT_EQ(entryFiles(folder).size(), 2);
        age(folder, "/p/one", 20);
        age(folder, "/p/two", 10);
    }
    {
        // A container made later reads the same folder; lowering the limit to 64 MB (the least the settings
        // keep) evicts the oldest entry at once, and 512 after the default does not retune.
        auto container = containerWith();
        auto cache = container->read(talemo::media::mediaCacheProvider);
        EXPECT_EQ(runTask(cache->stats()).bytes, 70 << 20);
        auto& limit = container->read(heldLimitProvider.notifier());
        limit.set(512);
        EXPECT_EQ(runTask(cache->stats()).bytes, 70 << 20);
        limit.set(64);
        EXPECT_TRUE(talemo::test::spinUntil([&] { return !has(folder, "/p/one"); }));
        EXPECT_TRUE(has(folder, "/p/two"));
        EXPECT_EQ(runTask(cache->stats()).bytes, 30 << 20);
        runTask(cache->clear());
        EXPECT_EQ(runTask(cache->stats()).bytes, 0);
    }
    talemo::platform::AppPaths::setApplicationFolderOverride({});
}
