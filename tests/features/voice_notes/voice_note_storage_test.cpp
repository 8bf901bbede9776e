// The recording files: names per user and profile, deletion and the sweep of leftovers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "features/chat/voice_notes/voice_note_storage.h"
#include "held_step.h"
#include "run_task.h"

using namespace talemo::chat;

namespace {

void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

}  // namespace

TEST(VoiceNoteStorage, NamesAreSafeAndPerProfile) {
    QTemporaryDir dir;
    const struct {
        const char* profile;
        const char* folder;
    } profiles[] = {{"", "main"}, {"work two", "work_two"}, {"a/../b", "a____b"}};
    for (const auto& p : profiles) {
        qputenv("TALEMO_PROFILE", p.profile);
        FileVoiceNoteStorage storage([&] { return dir.path(); });
        const QString path = storage.newPath(QStringLiteral("u/1:2"), QStringLiteral("m4a"));
        const QFileInfo info(path);
        EXPECT_EQ(info.dir().dirName(), QString::fromLatin1(p.folder));
        EXPECT_TRUE(info.dir().absolutePath().startsWith(dir.path() + QStringLiteral("/voice_notes/")));
        EXPECT_TRUE(
            QRegularExpression(
                QStringLiteral("^u_1_2_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}\\.m4a$"))
                .match(info.fileName())
                .hasMatch())
            << info.fileName().toStdString();
    }
    qunsetenv("TALEMO_PROFILE");
}

TEST(VoiceNoteStorage, SweepKeepsTheOutboxFilesAndOtherUsers) {
    QTemporaryDir dir;
    QString kept;
    QString left;
    {
        // The files of an earlier run.
        FileVoiceNoteStorage earlier([&] { return dir.path(); });
        kept = earlier.newPath(QStringLiteral("me"), QStringLiteral("m4a"));
        left = earlier.newPath(QStringLiteral("me"), QStringLiteral("mp4"));
    }
    FileVoiceNoteStorage storage([&] { return dir.path(); });
    const QString other = storage.newPath(QStringLiteral("mel"), QStringLiteral("m4a"));
    // A take started before the outbox was read: it is no leftover.
    const QString recording = storage.newPath(QStringLiteral("me"), QStringLiteral("m4a"));
    for (const QString& p : {kept, left, other, recording}) touch(p);
    storage.sweep(QStringLiteral("me"), {kept});
    ASSERT_TRUE(talemo::test::spinUntil([&] { return !QFile::exists(left); }));
    EXPECT_TRUE(QFile::exists(recording)) << "the sweep deleted a take of this run";
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_EQ(storage.sizeOf(kept), 1);
    storage.remove(kept);
    EXPECT_FALSE(storage.exists(kept));
    EXPECT_EQ(storage.sizeOf(kept), 0);
    storage.remove(kept);  // gone already: nothing happens
}

// The sweep lists and deletes on a worker: the UI loop goes round while a slow disk holds it, and the
// leftover goes once it is let go.
TEST(VoiceNoteStorage, TheLoopKeepsTickingWhileTheSweepListsTheFolder) {
    QTemporaryDir dir;
    QString left;
    {
        FileVoiceNoteStorage earlier([&] { return dir.path(); });
        left = earlier.newPath(QStringLiteral("me"), QStringLiteral("m4a"));
    }
    touch(left);
    talemo::test::HeldStep disk;
    voiceNoteSweepHook.set([&disk] { disk.pass(); });
    FileVoiceNoteStorage storage([&] { return dir.path(); });
    storage.sweep(QStringLiteral("me"), {});
    EXPECT_TRUE(talemo::test::spinUntil([&] { return disk.entered(); }));
    EXPECT_TRUE(disk.loopTicksWhileHeld());
    EXPECT_TRUE(QFile::exists(left)) << "the folder was swept past the held disk";
    disk.release();
    EXPECT_TRUE(talemo::test::spinUntil([&] { return !QFile::exists(left); }));
    voiceNoteSweepHook.reset();
    EXPECT_FALSE(disk.ranOnUiThread()) << "the folder was listed on the UI thread";
}

// Signing out deletes every recording of the user, this run's too, and no other user's.
TEST(VoiceNoteStorage, AWipeTakesThisRunsTakesAlong) {
    QTemporaryDir dir;
    FileVoiceNoteStorage storage([&] { return dir.path(); });
    const QString mine = storage.newPath(QStringLiteral("me"), QStringLiteral("m4a"));
    const QString other = storage.newPath(QStringLiteral("mel"), QStringLiteral("m4a"));
    for (const QString& p : {mine, other}) touch(p);
    storage.wipe(QStringLiteral("me"));
    ASSERT_TRUE(talemo::test::spinUntil([&] { return !QFile::exists(mine); }));
    EXPECT_TRUE(QFile::exists(other));
}
