// The emoji catalog (about 1 MB of JSON) is read and parsed on a worker: the UI loop goes round while a slow
// disk holds the read, and the catalog comes once the file answers.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <thread>

#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/expressions/emoji/emoji_catalog.h"
#include "run_task.h"

namespace talemo::expressions {
namespace {

TEST(EmojiCatalogWorker, TheLoopKeepsTickingWhileTheCatalogFileIsRead) {
    QFile real(qEnvironmentVariable("TALEMO_SOURCE_DIR") + QStringLiteral("/assets/emoji/catalog.json"));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    const QByteArray bytes = real.readAll();
    // A named pipe stands for a slow disk: its read waits until the test writes the catalog into it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("emoji")));
    const QString pipe = folder.path() + QStringLiteral("/emoji/catalog.json");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    qputenv("TALEMO_ASSET_DIR", folder.path().toUtf8());
    state::ProviderContainer container;
    auto loaded = [&] { return loadedCatalog(container.read(emojiCatalogProvider)) != nullptr; };
    (void)container.read(emojiCatalogProvider);
    state::drainMicrotasks();
    if (loaded()) {
        qunsetenv("TALEMO_ASSET_DIR");
        GTEST_SKIP() << "the catalog was loaded already in this process (run one suite per process)";
    }
    int ticks = 0;
    QTimer loop;
    QObject::connect(&loop, &QTimer::timeout, [&] { ++ticks; });
    loop.start(10);
    // No assertion returns before the pipe is written: the worker would wait on it for ever.
    EXPECT_TRUE(test::spinUntil([&] { return ticks >= 5; }));
    EXPECT_FALSE(loaded()) << "the catalog came before its file answered";
    std::atomic<bool> written{false};
    std::thread disk([&] {
        QFile writer(pipe);
        if (writer.open(QIODevice::WriteOnly)) writer.write(bytes);
        written = true;
    });
    const bool came = test::spinUntil(loaded, std::chrono::seconds(20));
    disk.join();
    qunsetenv("TALEMO_ASSET_DIR");
    ASSERT_TRUE(came);
    EXPECT_TRUE(written);
    const auto catalog = loadedCatalog(container.read(emojiCatalogProvider));
    ASSERT_TRUE(catalog);
    EXPECT_NE(catalog->entryFor(QString::fromUtf8("\xF0\x9F\x91\x8D")), nullptr) << "thumbs up";
}

// The catalog is read once per process: every later load, however many, hands out the one kept.
TEST(EmojiCatalogWorker, EveryLoadAfterTheFirstGetsTheKeptCatalog) {
    std::vector<std::shared_ptr<const EmojiCatalog>> got;
    for (int i = 0; i < 3; ++i) {
        state::ProviderContainer container;
        (void)container.read(emojiCatalogProvider);
        ASSERT_TRUE(
            test::spinUntil([&] { return loadedCatalog(container.read(emojiCatalogProvider)) != nullptr; },
                            std::chrono::seconds(20)));
        got.push_back(loadedCatalog(container.read(emojiCatalogProvider)));
    }
    EXPECT_EQ(got[1], got[0]);
    EXPECT_EQ(got[2], got[0]) << "a later load read the file again";
}

}  // namespace
}  // namespace talemo::expressions
