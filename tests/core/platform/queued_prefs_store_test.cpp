// The preferences writes on a worker thread: a slow disk never holds up a change or a read on the UI
// thread, the last value of a key is the one that lands, quitting writes what is queued, and a file that
// could not be read is still never overwritten.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/platform/app_paths.h"
#include "core/platform/preferences.h"
#include "core/platform/prefs_store.h"
#include "core/platform/queued_prefs_store.h"
#include "platform_test_util.h"

using talemo::platform::AppPaths;
using talemo::platform::livePrefsFilePath;
using talemo::platform::Preferences;
using talemo::platform::PrefsFileStore;
using talemo::platform::QueuedPrefsStore;
using talemo::test::readBytes;
using talemo::test::writeBytes;

namespace {

constexpr std::chrono::seconds kPatience{10};

// A file store whose writes wait at a gate (a disk that stalls), then write as the store always does.
class GatedFileStore : public PrefsFileStore {
public:
    using PrefsFileStore::PrefsFileStore;

    // Before the first write: every write from now on waits until open().
    void close() { opened_ = open_.get_future().share(); }
    void open() { open_.set_value(); }
    // Waits until a write reached the gate.
    bool waitForWriter() {
        for (auto until = std::chrono::steady_clock::now() + kPatience;
             std::chrono::steady_clock::now() < until;) {
            if (atGate_) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    std::thread::id writerThread() const { return writer_; }

protected:
    QString writeFile(const QByteArray& bytes) override {
        writer_ = std::this_thread::get_id();
        atGate_ = true;
        if (opened_.valid() && opened_.wait_for(kPatience) != std::future_status::ready)
            return "gate never opened";
        atGate_ = false;
        return PrefsFileStore::writeFile(bytes);
    }

private:
    std::promise<void> open_;
    std::shared_future<void> opened_;
    std::atomic<bool> atGate_ = false;
    std::atomic<std::thread::id> writer_{};
};

struct Folder {
    QTemporaryDir dir;
    QString path = livePrefsFilePath(dir.path());
};

}  // namespace

TEST(QueuedPrefsStore, ChangesAndReadsDoNotWaitForAStalledWrite) {
    Folder folder;
    auto gated = std::make_shared<GatedFileStore>(folder.path);
    gated->close();
    Preferences prefs(std::make_shared<QueuedPrefsStore>(gated));

    ASSERT_TRUE(prefs.setInteger(QStringLiteral("volume"), 10));
    ASSERT_TRUE(gated->waitForWriter()) << "the write runs while the change has returned";
    // The writer is stalled: every change and read below is served at once from memory.
    for (int v = 11; v <= 60; ++v) EXPECT_TRUE(prefs.setInteger(QStringLiteral("volume"), v));
    EXPECT_TRUE(prefs.setText(QStringLiteral("theme"), QStringLiteral("dark")));
    EXPECT_EQ(prefs.integer(QStringLiteral("volume")), 60);
    EXPECT_EQ(prefs.text(QStringLiteral("theme")), QStringLiteral("dark"));
    EXPECT_FALSE(QFileInfo::exists(folder.path)) << "nothing written while the disk stalls";
    EXPECT_FALSE(prefs.drainWrites(std::chrono::milliseconds(20))) << "the bound is kept";

    gated->open();
    ASSERT_TRUE(prefs.drainWrites(kPatience));
    EXPECT_NE(gated->writerThread(), std::this_thread::get_id());
    EXPECT_EQ(readBytes(folder.path), QByteArray(R"({"talemo.volume":60,"talemo.theme":"dark"})"));
}

TEST(QueuedPrefsStore, TheLastChangeOfAKeyIsTheOneThatLands) {
    using Prefs = Preferences;
    const struct Case {
        const char* name;
        QByteArray before;
        std::function<void(Prefs&)> changes;
        QByteArray after;
    } cases[] = {
        {"setThrice", "{}",
         [](Prefs& p) {
             for (int v : {1, 2, 3}) p.setInteger(QStringLiteral("a"), v);
         },
         R"({"talemo.a":3})"},
        {"setThenRemove", R"({"talemo.a":0})",
         [](Prefs& p) {
             p.setInteger(QStringLiteral("a"), 1);
             p.remove(QStringLiteral("a"));
         },
         "{}"},
        {"removeThenSet", R"({"talemo.a":0})",
         [](Prefs& p) {
             p.remove(QStringLiteral("a"));
             p.setText(QStringLiteral("a"), QStringLiteral("back"));
         },
         R"({"talemo.a":"back"})"},
        {"otherKeysBetween", R"({"talemo.keep":true})",
         [](Prefs& p) {
             p.setInteger(QStringLiteral("a"), 1);
             p.setReal(QStringLiteral("b"), 0.5);
             p.setInteger(QStringLiteral("a"), 2);
             p.setTextList(QStringLiteral("c"), {QStringLiteral("x")});
             p.setInteger(QStringLiteral("a"), 3);
         },
         R"({"talemo.keep":true,"talemo.a":3,"talemo.b":0.5,"talemo.c":["x"]})"},
    };
    // Written as they come, and all queued behind a stalled write.
    for (const bool stalled : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (stalled ? " behind a stalled write" : ""));
            Folder folder;
            writeBytes(folder.path, c.before);
            auto gated = std::make_shared<GatedFileStore>(folder.path);
            Preferences prefs(std::make_shared<QueuedPrefsStore>(gated));
            if (stalled) {
                gated->close();
                prefs.setFlag(QStringLiteral("first"), true);
                ASSERT_TRUE(gated->waitForWriter());
                prefs.remove(QStringLiteral("first"));
            }
            c.changes(prefs);
            if (stalled) gated->open();
            ASSERT_TRUE(prefs.drainWrites(kPatience));
            EXPECT_EQ(readBytes(folder.path), c.after);
        }
    }
}

TEST(QueuedPrefsStore, TheProcessWideFrontWritesTheFinalValueWhenDrainedAtQuit) {
    Folder folder;
    AppPaths::setApplicationFolderOverride(folder.dir.path());
    Preferences& prefs = Preferences::instance();
    prefs.useStore(nullptr);
    for (int v = 0; v <= 100; v += 5) prefs.setInteger(QStringLiteral("volume"), v);
    EXPECT_TRUE(prefs.drainWrites(kPatience));
    EXPECT_EQ(readBytes(folder.path), QByteArray(R"({"talemo.volume":100})"));
    EXPECT_EQ(QDir(folder.dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("preferences.json")})
        << "replaced by a rename: no temporary left";
    prefs.useStore(nullptr);
    AppPaths::setApplicationFolderOverride({});
}

TEST(QueuedPrefsStore, AFileThatCouldNotBeReadIsStillNeverOverwritten) {
    Folder folder;
    ASSERT_TRUE(QDir().mkdir(folder.path));  // a folder in the file's place cannot be read as a file
    {
        Preferences prefs(std::make_shared<QueuedPrefsStore>(std::make_shared<PrefsFileStore>(folder.path)));
        EXPECT_TRUE(prefs.unreadable());
        EXPECT_TRUE(prefs.setText(QStringLiteral("new"), QStringLiteral("n")));
        ASSERT_TRUE(prefs.drainWrites(kPatience));
        EXPECT_TRUE(QFileInfo(folder.path).isDir()) << "left as it is";
        EXPECT_TRUE(prefs.unreadable());
        EXPECT_FALSE(prefs.setText(QStringLiteral("other"), QStringLiteral("o"))) << "the last write failed";
        EXPECT_EQ(prefs.text(QStringLiteral("new")), QStringLiteral("n")) << "kept in memory";

        // Once the file reads, the changes made meanwhile land on top of what it holds.
        ASSERT_TRUE(prefs.drainWrites(kPatience));
        ASSERT_TRUE(QDir().rmdir(folder.path));
        writeBytes(folder.path, R"({"talemo.keep":1})");
        prefs.setFlag(QStringLiteral("later"), false);
        ASSERT_TRUE(prefs.drainWrites(kPatience));
        EXPECT_FALSE(prefs.unreadable());
    }
    EXPECT_EQ(readBytes(folder.path),
              QByteArray(R"({"talemo.keep":1,"talemo.new":"n","talemo.other":"o","talemo.later":false})"));
}
