// A library opened on first use: once, on a worker when asked from the UI thread, with its symbols; a
// missing one is remembered with the loader's text and told once to the reporter.
#include <gtest/gtest.h>

#include <string>

#include "core/platform/lazy_library.h"
#include "run_task.h"

using namespace talemo;

TEST(LazyLibraryTest, OpensOnceOnAWorkerAndFindsItsSymbols) {
    platform::LazyLibrary zlib("zlibtest", "libz.so.1");
    EXPECT_FALSE(zlib.loaded());
    EXPECT_TRUE(test::runTask(zlib.loadInWorker()));
    EXPECT_TRUE(zlib.loaded());
    EXPECT_FALSE(zlib.failed());
    EXPECT_NE(zlib.symbol("zlibVersion"), nullptr);
    EXPECT_EQ(zlib.symbol("no_such_function_here"), nullptr);
    EXPECT_TRUE(zlib.missingText().isEmpty());
}

TEST(LazyLibraryTest, AMissingFileIsNamedAndNotTriedAgain) {
    QStringList reported;
    platform::LazyLibrary::setMissingReporter([&](const QString& file, const QString& text) {
        reported << file;
        EXPECT_TRUE(text.contains(file)) << text.toStdString();
    });
    platform::LazyLibrary missing("missingtest", "libtalemo-missing-test.so.7");
    EXPECT_FALSE(test::runTask(missing.loadInWorker()));
    EXPECT_TRUE(missing.failed());
    EXPECT_TRUE(missing.missingText().contains(QStringLiteral("libtalemo-missing-test.so.7")))
        << missing.missingText().toStdString();
    EXPECT_EQ(missing.symbol("anything"), nullptr);
    EXPECT_FALSE(missing.load());
    EXPECT_EQ(reported, QStringList{QStringLiteral("libtalemo-missing-test.so.7")});
    platform::LazyLibrary::setMissingReporter(nullptr);
}

TEST(LazyLibraryTest, TheEnvironmentPointsALibraryAtAnotherFile) {
    qputenv("TALEMO_LIBRARY_ZLIBOTHER", "/nowhere/libz.so.1");
    platform::LazyLibrary zlib("zlibother", "libz.so.1");
    EXPECT_EQ(zlib.file(), QStringLiteral("/nowhere/libz.so.1"));
    EXPECT_FALSE(zlib.load());
    EXPECT_TRUE(zlib.missingText().contains(QStringLiteral("/nowhere/libz.so.1")));
    qunsetenv("TALEMO_LIBRARY_ZLIBOTHER");
    zlib.resetForTests();
    EXPECT_TRUE(zlib.load());
}

// The unchanged pages of an open library go back to the system and its code and constants read back from
// the file when next touched; a library never opened gives nothing.
TEST(LazyLibraryTest, AnOpenLibraryGivesItsFilePagesBackAndKeepsWorking) {
    platform::LazyLibrary unopened("opusunopened", "libopus.so.0");
    EXPECT_EQ(unopened.releasePages(), 0u);

    platform::LazyLibrary opus("opustest", "libopus.so.0");
    ASSERT_TRUE(opus.load());
    using Version = const char* (*)();
    const auto version = reinterpret_cast<Version>(opus.symbol("opus_get_version_string"));
    ASSERT_NE(version, nullptr);
    const std::string before = version();
    const platform::LazyLibrary::Residence held = opus.residence();
    EXPECT_GT(held.releasable, 0u);
    EXPECT_GE(held.resident, held.releasable);

    EXPECT_GT(opus.releasePages(), 0u);
    EXPECT_LT(opus.residence().resident, held.resident);
    EXPECT_EQ(opus.residence().releasable, 0u) << "nothing touched it since";
    EXPECT_EQ(version(), before) << "the library's code and constants after the release";
}
