// Sealed uploads on the in-process REST endpoint: the server gets an opaque "file.vsf" of the sealed
// length that opens under the note's key only; the note carries the real name, type, size and look.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "core/state/worker.h"
#include "fake_rest.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/sealed_file.h"
#include "features/safes/sealed_upload.h"
#include "held_step.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::safes;

namespace {

Json uploadAnswer(std::int64_t size) {
    return Json{{"id", "u1"},
                {"objectKey", "k/u1"},
                {"contentType", "application/octet-stream"},
                {"sizeBytes", size},
                {"url", "/api/media/download/u1"}};
}

}  // namespace

TEST(SafeFileNames, NamesAndTypesFollowThePickedFile) {
    struct Case {
        QString path, mime, name, type;
    };
    for (const Case& c : std::vector<Case>{
             {"/home/a/Photo.JPG", "", "Photo.JPG", "image/jpeg"},
             {"/home/a/photo.jpg", "application/octet-stream", "photo.jpg", "image/jpeg"},
             {"/home/a/scan.pdf", "APPLICATION/PDF", "scan.pdf", "application/pdf"},
             {"/home/a/data.unknownext", "", "data.unknownext", "application/octet-stream"},
             {"C:\\docs\\", "", "file", "application/octet-stream"},
             {"/home/a/   ", "", "file", "application/octet-stream"},
             {"C:\\docs\\  notes.txt ", "text/plain", "notes.txt", "text/plain"},
         }) {
        const SafePickedFile file{c.path, c.mime};
        EXPECT_EQ(safeFileName(file), c.name) << c.path.toStdString();
        EXPECT_EQ(safeFileType(file), c.type) << c.path.toStdString();
    }
}

TEST(SafeFileLooks, PreviewsAreAtMostTwentyPixels) {
    struct Case {
        QSize image;
        QSize preview;
    };
    for (const Case& c : std::vector<Case>{{{100, 50}, {20, 10}}, {{1, 1000}, {1, 20}}, {{7, 7}, {20, 20}}}) {
        const auto preview = safePreviewOf(c.image, [](QSize at) {
            QImage image(at, QImage::Format_RGB32);
            image.fill(Qt::red);
            return image;
        });
        ASSERT_TRUE(preview);
        EXPECT_EQ(QSize(preview->width, preview->height), c.preview);
        EXPECT_TRUE(preview->png.startsWith("\x89PNG"));
    }
    EXPECT_FALSE(safePreviewOf({0, 5}, [](QSize) { return QImage(); }));
    EXPECT_FALSE(safePreviewOf({5, 5}, [](QSize) { return QImage(); }));
}

TEST(SafeFileLooks, AnImageGetsItsSizeAndPreviewAndOtherFilesNone) {
    QTemporaryDir dir;
    const QString path = dir.filePath("wide.png");
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(path));
    DeviceSafeLookMaker maker;
    const SafeFileLook look = test::runTask(maker.look({path, "image/png"}, "image/png"));
    EXPECT_EQ(look.w, 100);
    EXPECT_EQ(look.h, 50);
    ASSERT_TRUE(look.preview);
    EXPECT_EQ(QImage::fromData(*look.preview).size(), QSize(20, 10));
    EXPECT_EQ(test::runTask(maker.look({path, "application/pdf"}, "application/pdf")), SafeFileLook{});
    // A broken image gives the empty look, never an error.
    QFile broken(dir.filePath("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    EXPECT_EQ(test::runTask(maker.look({broken.fileName(), "image/png"}, "image/png")), SafeFileLook{});
}

// A video gets its pixel size, its duration and a tiny preview of its first frame; a file that is no video
// gives the empty look.
TEST(SafeFileLooks, AVideoGetsItsSizeDurationAndPreview) {
    const QString clip = qEnvironmentVariable("TALEMO_SOURCE_DIR") + "/devserver/sample_media/safe-clip.mp4";
    ASSERT_TRUE(QFile::exists(clip)) << clip.toStdString();
    DeviceSafeLookMaker maker;
    const SafeFileLook look =
        test::runTask(maker.look({clip, "video/mp4"}, "video/mp4"), std::chrono::seconds(30));
    ASSERT_TRUE(look.w && look.h) << "no pixel size";
    EXPECT_GE(*look.w, 1);
    EXPECT_GE(*look.h, 1);
    ASSERT_TRUE(look.dur);
    EXPECT_NEAR(double(*look.dur), 20000.0, 1000.0) << "the 20 s clip";
    ASSERT_TRUE(look.preview);
    const QImage preview = QImage::fromData(*look.preview);
    EXPECT_EQ(std::max(preview.width(), preview.height()), 20);
    EXPECT_EQ(preview.width() > preview.height(), *look.w > *look.h);
    QTemporaryDir dir;
    QFile broken(dir.filePath("broken.mp4"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a video at all");
    broken.close();
    EXPECT_EQ(
        test::runTask(maker.look({broken.fileName(), "video/mp4"}, "video/mp4"), std::chrono::seconds(30)),
        SafeFileLook{});
}

// The look's player is made, asked and ended on workers: the UI loop goes round while a slow start and a
// slow end run, and the look still comes.
TEST(SafeFileLooks, AVideoLooksPlayerIsMadeAndEndedOffTheUiThread) {
    const QString clip = qEnvironmentVariable("TALEMO_SOURCE_DIR") + "/devserver/sample_media/safe-clip.mp4";
    ASSERT_TRUE(QFile::exists(clip)) << clip.toStdString();
    state::waitForWorkers();
    test::HeldStep making;
    test::HeldStep ending;
    setSafeLookWorkerHook([&](bool make) { (make ? making : ending).pass(); });
    DeviceSafeLookMaker maker;
    auto out = std::make_shared<std::optional<SafeFileLook>>();
    auto run = [](DeviceSafeLookMaker& m, QString path,
                  std::shared_ptr<std::optional<SafeFileLook>> into) -> QCoro::Task<> {
        auto looking = m.look({path, "video/mp4"}, "video/mp4");
        into->emplace(co_await std::move(looking));
    };
    auto task = run(maker, clip, out);
    ASSERT_TRUE(test::spinUntil([&] { return making.entered(); }));
    EXPECT_TRUE(making.loopTicksWhileHeld()) << "the UI loop stood still while the player was made";
    making.release();
    ASSERT_TRUE(test::spinUntil([&] { return ending.entered(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(ending.loopTicksWhileHeld()) << "the UI loop stood still while the player ended";
    ending.release();
    ASSERT_TRUE(test::spinUntil([&] { return out->has_value(); }, std::chrono::seconds(20)));
    EXPECT_TRUE((*out)->w && (*out)->h && (*out)->dur && (*out)->preview);
    state::waitForWorkers();
    setSafeLookWorkerHook({});
    EXPECT_FALSE(making.ranOnUiThread() || ending.ranOnUiThread()) << "a look player on the UI thread";
}

TEST(SealedUploads, TheServerGetsOnlyASealedFileThatOpensUnderTheNotesKey) {
    QTemporaryDir dir;
    const QString path = dir.filePath("report final.pdf");
    QByteArray plain(70000, Qt::Uninitialized);
    for (int i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7);
    plain.replace(0, 8, "%PDF-1.4");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(plain);
    }
    auto rest = std::make_shared<test::FakeRest>();
    rest->reply(QStringLiteral("uploadSealed"), uploadAnswer(safeSealedLength(plain.size())));
    auto sealer = std::make_shared<const SodiumSafeSealer>();
    std::vector<std::pair<qint64, qint64>> progress;
    SafeFileLook look;
    look.dur = 5;
    const SafeUpload upload = test::runTask(uploadSafeFile(
        QStringLiteral("42"), {path, QString()}, look,
        [&](qint64 sent, qint64 total) { progress.emplace_back(sent, total); }, rest, sealer, plain.size()));

    EXPECT_EQ(rest->received().front().args["length"], safeSealedLength(plain.size()));
    ASSERT_EQ(rest->sealedBodies.size(), 1u);
    const QByteArray body = rest->sealedBodies[0];
    EXPECT_EQ(body.size(), safeSealedLength(plain.size()));
    EXPECT_FALSE(body.contains("%PDF"));
    EXPECT_EQ(QString(upload.attachment.filename), QStringLiteral("file.vsf"));
    EXPECT_TRUE(upload.attachment.sealed);
    EXPECT_EQ(upload.attachment.id, QStringLiteral("u1"));
    EXPECT_EQ(upload.attachment.size, safeSealedLength(plain.size()));

    EXPECT_EQ(upload.file.id, QStringLiteral("u1"));
    EXPECT_EQ(upload.file.name, QStringLiteral("report final.pdf"));
    EXPECT_EQ(upload.file.type, QStringLiteral("application/pdf"));
    EXPECT_EQ(upload.file.size, plain.size());
    EXPECT_EQ(upload.file.dur, 5);
    ASSERT_EQ(upload.file.key.size(), 32);
    const SafeChunkCipher cipher(upload.file.key);
    EXPECT_EQ(openSafeBytes(body, safeFileAd("42"), cipher), plain);
    EXPECT_FALSE(openSafeBytes(body, safeFileAd("43"), cipher));
    EXPECT_FALSE(progress.empty());
}

TEST(SealedUploads, ARefusedUploadGivesNoFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.txt");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello");
    }
    auto rest = std::make_shared<test::FakeRest>();
    rest->refuse(QStringLiteral("uploadSealed"), 413, QStringLiteral("too large"));
    EXPECT_ANY_THROW(test::runTask(uploadSafeFile(QStringLiteral("42"), {path, QString()}, {}, {}, rest,
                                                  std::make_shared<const SodiumSafeSealer>(), 5)));
}
