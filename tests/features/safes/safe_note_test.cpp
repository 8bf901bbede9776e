// The safe note: its exact JSON, the tolerant reader of each field, and the view over sealed attachments.
#include <gtest/gtest.h>

#include "features/safes/safe_note.h"

using namespace talemo;
using namespace talemo::safes;

namespace {

const QString kKey44 = QString::fromLatin1(QByteArray(32, '\x01').toBase64());

QString noteWith(const QString& file) {
    return QStringLiteral(R"({"v":2,"text":"hi","files":[)") + file + QStringLiteral("]}");
}

QString fileJson(const QString& extra, const QString& key = kKey44,
                 const QString& size = QStringLiteral("5")) {
    return QStringLiteral(R"({"id":"a1","key":")") + key +
           QStringLiteral(R"(","name":"n.jpg","type":"image/jpeg","size":)") + size + extra + u'}';
}

}  // namespace

TEST(SafeNote, EncodesCompactJsonInKeyOrder) {
    SafeNoteFile plain{"a1", QByteArray(32, '\x01'), "photo.jpg", "image/jpeg", 1234};
    EXPECT_EQ(SafeNote({"hi", {plain}}).encode(),
              QStringLiteral(R"({"v":2,"text":"hi","files":[{"id":"a1","key":")") + kKey44 +
                  QStringLiteral(R"(","name":"photo.jpg","type":"image/jpeg","size":1234}]})"));
    SafeNoteFile full = plain;
    full.w = 640;
    full.h = 480;
    full.dur = 20000;
    full.preview = QByteArray("PNG");
    const QString json = SafeNote({"", {full}}).encode();
    EXPECT_TRUE(json.contains(QStringLiteral(R"("size":1234,"w":640,"h":480,"dur":20000,"preview":"UE5H"})")))
        << json.toStdString();
    EXPECT_EQ(SafeNote::decode(json), SafeNote({"", {full}}));
}

TEST(SafeNote, ReadsOnlyVersionTwo) {
    struct Case {
        QString text;
        bool reads;
    };
    for (const Case& c : std::vector<Case>{{R"({"v":2})", true},
                                           {R"({"v":2.0,"text":"x"})", true},
                                           {R"({"v":1,"text":"x"})", false},
                                           {R"({"v":"2","text":"x"})", false},
                                           {R"({"text":"x"})", false},
                                           {R"([2])", false},
                                           {R"({"v":2)", false},
                                           {"", false}}) {
        EXPECT_EQ(SafeNote::decode(c.text).has_value(), c.reads) << c.text.toStdString();
    }
    const auto bare = SafeNote::decode(R"({"v":2,"text":7,"files":{}})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->text, QString());
    EXPECT_TRUE(bare->files.empty());
}

TEST(SafeNote, DropsBrokenFilesAndKeepsTheRest) {
    struct Case {
        const char* what;
        QString file;
        bool kept;
    };
    const QString k31 = QString::fromLatin1(QByteArray(31, '\x01').toBase64());
    const QString k33 = QString::fromLatin1(QByteArray(33, '\x01').toBase64());
    const std::vector<Case> cases = {
        {"well formed", fileJson(""), true},
        {"31-byte key", fileJson("", k31), false},
        {"33-byte key", fileJson("", k33), false},
        {"key with spare bits", fileJson("", kKey44.left(42) + "B="), false},
        {"negative size", fileJson("", kKey44, "-1"), false},
        {"fractional size", fileJson("", kKey44, "1.5"), false},
        {"text size", fileJson("", kKey44, "\"5\""), false},
        {"missing name", R"({"id":"a1","key":")" + kKey44 + R"(","type":"t","size":1})", false},
        {"not an object", "7", false},
    };
    for (const Case& c : cases) {
        const auto note = SafeNote::decode(noteWith(c.file + "," + fileJson("")));
        ASSERT_TRUE(note) << c.what;
        EXPECT_EQ(note->text, QStringLiteral("hi"));
        EXPECT_EQ(note->files.size(), c.kept ? 2u : 1u) << c.what;
    }
}

TEST(SafeNote, OptionalFieldsThatAreWrongAreLeftOut) {
    const auto note = SafeNote::decode(noteWith(fileJson(R"(,"w":0,"h":-3,"dur":1.5,"preview":"@@@")")));
    ASSERT_TRUE(note);
    ASSERT_EQ(note->files.size(), 1u);
    const SafeNoteFile& file = note->files[0];
    EXPECT_FALSE(file.w);
    EXPECT_FALSE(file.h);
    EXPECT_FALSE(file.dur);
    EXPECT_FALSE(file.preview);
    EXPECT_EQ(file.size, 5);
    const auto good = SafeNote::decode(noteWith(fileJson(R"(,"w":3,"h":4,"dur":1)")));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->files[0].w, 3);
    EXPECT_EQ(good->files[0].h, 4);
    EXPECT_EQ(good->files[0].dur, 1);
}

TEST(SafeNote, TheViewTakesTheNoteOverTheSealedRecord) {
    contracts::AttachmentPayload sealed;
    sealed.id = QStringLiteral("a1");
    sealed.url = QStringLiteral("https://x/a1");
    sealed.filename = QStringLiteral("file.vsf");
    sealed.type = QStringLiteral("application/octet-stream");
    sealed.size = 9999;
    sealed.width = 10;
    sealed.sealed = true;
    SafeNoteFile file{"a1", QByteArray(32, '\x01'), "photo.jpg", "image/jpeg", 1234};
    file.h = 480;
    const auto view = sealedAttachmentView(sealed, {file});
    EXPECT_EQ(QString(view.filename), QStringLiteral("photo.jpg"));
    EXPECT_EQ(QString(view.type), QStringLiteral("image/jpeg"));
    EXPECT_EQ(view.size, 1234);
    EXPECT_FALSE(view.width);
    EXPECT_EQ(view.height, 480);
    EXPECT_EQ(QString(view.url), QStringLiteral("https://x/a1"));
    EXPECT_TRUE(view.sealed);
    SafeNoteFile other = file;
    other.id = QStringLiteral("zz");
    EXPECT_EQ(sealedAttachmentView(sealed, {other}), sealed);
}
