#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/media/media_cache.h"
#include "core/state/spawn.h"
#include "dev_server.h"
#include "features/conversations/outbox/outbox_files.h"
#include "features/conversations/outbox/outbox_record_codec.h"
#include "features/conversations/outbox/outbox_records.h"
#include "run_task.h"

namespace talemo::conversations {
namespace {

OutboxItem fullItem() {
    OutboxItem item;
    item.clientId = QStringLiteral("abc-1");
    item.ownerId = QStringLiteral("u1");
    item.conversationId = QStringLiteral("c1");
    item.content = QStringLiteral("hello <@42>");
    item.attachments = {contracts::AttachmentPayload{.id = QStringLiteral("m1"),
                                                     .url = QStringLiteral("/m/1"),
                                                     .filename = QStringLiteral("a.png"),
                                                     .type = QStringLiteral("image/png"),
                                                     .size = 10}};
    item.files = {OutboxFile{.key = QStringLiteral("00ff00ff00ff00ff"),
                             .path = QStringLiteral("/tmp/x.pdf"),
                             .name = QStringLiteral("x.pdf"),
                             .size = 5,
                             .type = QStringLiteral("application/pdf"),
                             .width = 3,
                             .height = std::nullopt,
                             .owned = true}};
    item.replyToId = QStringLiteral("900");
    item.replyPreview = contracts::ReplyPreviewPayload{
        .id = QStringLiteral("900"), .authorId = QStringLiteral("7"), .content = QStringLiteral("q")};
    item.color = QStringLiteral("rose");
    item.aiSource = QStringLiteral("agent");
    item.autoRetry = false;
    item.author = OutboxAuthor{.id = QStringLiteral("u1"),
                               .username = QStringLiteral("anna"),
                               .displayName = QStringLiteral("Anna"),
                               .discriminator = QStringLiteral("0042"),
                               .avatarId = QStringLiteral("av"),
                               .guest = true};
    item.createdAt = Instant::fromMicroseconds(1'767'225'600'123'456);
    item.queuedAt = Instant::fromMilliseconds(1'767'225'601'000);
    item.shownAt = Instant::fromMilliseconds(1'767'225'602'000);
    item.firstEmitAt = Instant::fromMilliseconds(1'767'225'603'000);
    item.lastEmitAt = Instant::fromMilliseconds(1'767'225'604'000);
    item.attempts = 2;
    item.autoRetried = true;
    item.mayBeStored = true;
    item.anchored = true;
    item.held = false;
    item.cancelled = false;
    item.phase = OutboxPhase::failed;
    item.failure = OutboxFailure::refused;
    item.lastError = QStringLiteral("nope");
    item.afterId = QStringLiteral("123");
    item.notBefore = Instant::fromMilliseconds(1'767'225'605'000);
    item.seq = 7;
    return item;
}

OutboxVoice voiceNote(bool round) {
    OutboxVoice v{.path = QStringLiteral("/tmp/v.m4a"), .durationMs = 1200, .waveform = {}, .size = 99};
    if (!round) v.waveform.assign(64, 17);
    v.round = round;
    return v;
}

// One item of every shape the outbox holds.
std::vector<OutboxItem> itemShapes() {
    std::vector<OutboxItem> shapes;
    shapes.push_back(fullItem());
    OutboxItem text = fullItem();
    text.files.clear();
    text.attachments.clear();
    text.replyToId.reset();
    text.replyPreview.reset();
    text.phase = OutboxPhase::queued;
    text.failure.reset();
    shapes.push_back(text);
    OutboxItem voice = text;
    voice.voice = voiceNote(false);
    shapes.push_back(voice);
    OutboxItem round = text;
    round.voice = voiceNote(true);
    shapes.push_back(round);
    OutboxItem gif = text;
    gif.gif = OutboxGif{.gifItemId = QStringLiteral("g1"),
                        .savedId = std::nullopt,
                        .preview = contracts::AttachmentPayload{.id = QStringLiteral("gif:g1"),
                                                                .url = QStringLiteral("https://x/g.mp4"),
                                                                .filename = QStringLiteral("gif.mp4"),
                                                                .type = QStringLiteral("video/mp4"),
                                                                .size = 0}};
    shapes.push_back(gif);
    OutboxItem sticker = text;
    sticker.sticker = contracts::StickerPayload{.id = QStringLiteral("s1"),
                                                .packId = QStringLiteral("p"),
                                                .mediaId = QStringLiteral("m"),
                                                .format = QStringLiteral("png")};
    shapes.push_back(sticker);
    OutboxItem inFlight = text;
    inFlight.phase = OutboxPhase::inFlight;
    shapes.push_back(inFlight);
    OutboxItem hostile = text;
    hostile.clientId = QStringLiteral("hostile");
    hostile.content = QStringLiteral("\"quoted\" \\ back\tslash\n\r\b\f") + QChar(0x01) + QChar(0x1f) +
                      QStringLiteral(" é 中 😀 ") + QChar(0x7f);
    hostile.author.displayName = QStringLiteral("Ånna </script>");
    hostile.lastError = QStringLiteral("flood_wait:12");
    shapes.push_back(hostile);
    OutboxItem round2 = voice;
    round2.clientId = QStringLiteral("r2");
    round2.voice->round = true;
    round2.voice->waveform.clear();
    round2.files = fullItem().files;
    round2.files[0].owned = false;
    round2.files[0].path.reset();
    shapes.push_back(round2);
    return shapes;
}

std::vector<OutboxTombstone> tombstoneShapes() {
    return {OutboxTombstone{.conversationId = QStringLiteral("c1"),
                            .clientId = QStringLiteral("x"),
                            .until = Instant::fromMilliseconds(1'767'225'600'000),
                            .lookup = true,
                            .serverId = QStringLiteral("55"),
                            .firstEmitAt = std::nullopt,
                            .afterId = std::nullopt},
            OutboxTombstone{.conversationId = QStringLiteral("c2"),
                            .clientId = QStringLiteral("y"),
                            .until = Instant::fromMicroseconds(1'767'225'600'000'001),
                            .lookup = false,
                            .serverId = std::nullopt,
                            .firstEmitAt = Instant::fromMilliseconds(1'767'225'500'000),
                            .afterId = QStringLiteral("77")}};
}

// A record of every item shape and both tombstone shapes as the outbox wrote it before its writer streamed
// the text (data/outbox_record_v1.json): the file format must not change.
QByteArray recordWrittenBefore() {
    QFile file(test::sourceDir() + QStringLiteral("/tests/features/outbox/data/outbox_record_v1.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return file.readAll();
}

TEST(OutboxRecords, EveryItemShapeReadsBackAsWritten) {
    const std::vector<OutboxItem> shapes = itemShapes();
    for (const OutboxItem& item : shapes) {
        const auto read = OutboxItem::fromJson(item.toJson());
        ASSERT_TRUE(read.has_value()) << item.toJson().dump();
        EXPECT_EQ(*read, item) << item.toJson().dump();
    }
    OutboxTombstone tomb{.conversationId = QStringLiteral("c1"),
                         .clientId = QStringLiteral("x"),
                         .until = Instant::fromMilliseconds(1'767'225'600'000),
                         .lookup = true,
                         .serverId = QStringLiteral("55"),
                         .firstEmitAt = std::nullopt,
                         .afterId = std::nullopt};
    EXPECT_EQ(OutboxTombstone::fromJson(tomb.toJson()), tomb);
}

// Files written before read as they did, and the same snapshot is written as the very same text; the
// reader of the file's parsed document and the reader of a JSON value agree.
TEST(OutboxRecords, ARecordWrittenBeforeReadsAndIsWrittenTheSame) {
    std::vector<OutboxItem> items = itemShapes();
    // Distinct client ids: the reader keeps the first of two.
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i].clientId += QStringLiteral("-") + QString::number(i);
    const std::vector<OutboxTombstone> tombstones = tombstoneShapes();
    const QByteArray before = recordWrittenBefore();
    const auto written =
        encodeOutboxRecord(OutboxSnapshot{items, tombstones}, QStringLiteral("gw"), QStringLiteral("u1"));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->toStdString(), before.toStdString());
    const auto decoded = decodeOutboxRecord(before, QStringLiteral("gw"), QStringLiteral("u1"));
    ASSERT_FALSE(decoded.problem) << decoded.problem->toStdString();
    EXPECT_EQ(decoded.snapshot.items, items);
    EXPECT_EQ(decoded.snapshot.tombstones, tombstones);
    const Json parsed = Json::parse(before.toStdString());
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(OutboxItem::fromJson(parsed["items"][i]), items[i]);
    for (std::size_t i = 0; i < tombstones.size(); ++i)
        EXPECT_EQ(OutboxTombstone::fromJson(parsed["tombstones"][i]), tombstones[i]);
}

TEST(OutboxRecords, ItemReadingRules) {
    const Json base = fullItem().toJson();
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        std::function<void(const std::optional<OutboxItem>&)> check;
    };
    auto dropped = [](const std::optional<OutboxItem>& i) { EXPECT_FALSE(i.has_value()); };
    const std::vector<Case> cases = {
        {"acked is dropped", [](Json& j) { j["phase"] = "acked"; }, dropped},
        {"seq missing", [](Json& j) { j.erase("seq"); }, dropped},
        {"client id of 65", [](Json& j) { j["clientId"] = std::string(65, 'a'); }, dropped},
        {"client id with a dot", [](Json& j) { j["clientId"] = "a.b"; }, dropped},
        {"attachments not a list", [](Json& j) { j["attachments"] = Json::object(); }, dropped},
        {"bad file",
         [](Json& j) {
             j["files"] = Json::array({Json{{"key", ""}}});
         },
         dropped},
        {"waveform of 63",
         [](Json& j) {
             j["voice"] = Json{{"path", "/v"},
                               {"durationMs", 1},
                               {"size", 1},
                               {"waveform", QByteArray(63, 'a').toBase64().toStdString()}};
         },
         dropped},
        {"gif without ids",
         [](Json& j) {
             j["gif"] = Json{{"preview", Json{{"url", "u"}}}};
         },
         dropped},
        {"attempts -3 reads 0", [](Json& j) { j["attempts"] = -3; },
         [](const std::optional<OutboxItem>& i) {
             ASSERT_TRUE(i);
             EXPECT_EQ(i->attempts, 0);
         }},
        {"seq 7.9 reads 7", [](Json& j) { j["seq"] = 7.9; },
         [](const std::optional<OutboxItem>& i) {
             ASSERT_TRUE(i);
             EXPECT_EQ(i->seq, 7);
         }},
        {"shownAt defaults to createdAt",
         [](Json& j) {
             j.erase("shownAt");
             j.erase("queuedAt");
         },
         [](const std::optional<OutboxItem>& i) {
             ASSERT_TRUE(i);
             EXPECT_EQ(i->shownAt, i->createdAt);
             EXPECT_EQ(i->queuedAt, i->createdAt);
         }},
        {"autoRetry text reads true", [](Json& j) { j["autoRetry"] = "yes"; },
         [](const std::optional<OutboxItem>& i) {
             ASSERT_TRUE(i);
             EXPECT_TRUE(i->autoRetry);
         }},
        {"held 1 reads false", [](Json& j) { j["held"] = 1; },
         [](const std::optional<OutboxItem>& i) {
             ASSERT_TRUE(i);
             EXPECT_FALSE(i->held);
         }},
        {"failed without failure is unknown", [](Json& j) { j.erase("failure"); },
         [](const std::optional<OutboxItem>& i) {
             ASSERT_TRUE(i);
             EXPECT_EQ(i->failure, OutboxFailure::unknown);
         }},
        {"queued with refused has none", [](Json& j) { j["phase"] = "queued"; },
         [](const std::optional<OutboxItem>& i) {
             ASSERT_TRUE(i);
             EXPECT_FALSE(i->failure.has_value());
         }},
        {"no files key", [](Json& j) { j.erase("files"); },
         [](const std::optional<OutboxItem>& i) {
             ASSERT_TRUE(i);
             EXPECT_TRUE(i->files.empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json j = base;
        c.edit(j);
        c.check(OutboxItem::fromJson(j));
        // The same entry read from the text of a record, as the store reads the file.
        const Json record{{"v", 1}, {"userId", "u1"}, {"items", Json::array({j})}};
        const auto decoded = decodeOutboxRecord(QByteArray::fromStdString(record.dump()),
                                                QStringLiteral("gw"), QStringLiteral("u1"));
        ASSERT_FALSE(decoded.problem);
        c.check(decoded.snapshot.items.empty() ? std::nullopt
                                               : std::optional<OutboxItem>(decoded.snapshot.items.front()));
    }
    OutboxItem noFiles = fullItem();
    noFiles.files.clear();
    EXPECT_FALSE(noFiles.toJson().contains("files"));
}

TEST(OutboxRecords, EnvelopeProblems) {
    auto record = [](Json edit) {
        Json j{{"v", 1},
               {"userId", "u1"},
               {"gateway", "gw"},
               {"items", Json::array()},
               {"tombstones", Json::array()}};
        for (auto it = edit.begin(); it != edit.end(); ++it) {
            if (it.value().is_null())
                j.erase(it.key());
            else
                j[it.key()] = it.value();
        }
        return QByteArray::fromStdString(j.dump());
    };
    struct Case {
        QByteArray text;
        std::optional<QString> problem;
    };
    const std::vector<Case> cases = {
        {"{not json", QStringLiteral("json")},
        {"[1,2]", QStringLiteral("shape")},
        {record(Json{{"v", 2}}), QStringLiteral("version 2")},
        {record(Json{{"v", "1"}}), QStringLiteral("version ?")},
        {record(Json{{"v", nullptr}}), QStringLiteral("version ?")},
        {record(Json{{"v", 1.0}}), std::nullopt},
        {record(Json{{"userId", "u2"}}), QStringLiteral("user")},
        {record(Json{{"gateway", "other"}}), QStringLiteral("environment")},
        {record(Json{{"gateway", nullptr}}), std::nullopt},
        {record(Json{{"items", Json::object()}}), QStringLiteral("shape")},
        {record(Json{{"items", nullptr}, {"tombstones", nullptr}}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(decodeOutboxRecord(c.text, QStringLiteral("gw"), QStringLiteral("u1")).problem, c.problem);
    }
}

TEST(OutboxRecords, EntriesAreDroppedOneByOne) {
    OutboxItem a = fullItem();
    OutboxItem twin = a;
    twin.content = QStringLiteral("second");
    OutboxItem foreign = a;
    foreign.clientId = QStringLiteral("f1");
    foreign.ownerId = QStringLiteral("u9");
    Json j{{"v", 1},
           {"userId", "u1"},
           {"gateway", "gw"},
           {"items", Json::array({a.toJson(), twin.toJson(), foreign.toJson(), Json(5)})},
           {"tombstones", Json::array({Json{{"conversationId", "c"}, {"clientId", "x"}, {"until", "bad"}}})}};
    const auto decoded =
        decodeOutboxRecord(QByteArray::fromStdString(j.dump()), QStringLiteral("gw"), QStringLiteral("u1"));
    ASSERT_FALSE(decoded.problem);
    ASSERT_EQ(decoded.snapshot.items.size(), 1u);
    EXPECT_EQ(decoded.snapshot.items[0].content, a.content);
    EXPECT_EQ(decoded.droppedItems, 3);
    EXPECT_EQ(decoded.droppedTombstones, 1);
}

TEST(OutboxRecords, OneBadTextDoesNotStopTheWriter) {
    OutboxItem item = fullItem();
    item.content = QStringLiteral("broken ") + QChar(0xD800) + QStringLiteral(" text");
    const auto text =
        encodeOutboxRecord(OutboxSnapshot{{item}, {}}, QStringLiteral("gw"), QStringLiteral("u1"));
    ASSERT_TRUE(text.has_value());
    const auto decoded = decodeOutboxRecord(*text, QStringLiteral("gw"), QStringLiteral("u1"));
    ASSERT_FALSE(decoded.problem);
    ASSERT_EQ(decoded.snapshot.items.size(), 1u);
    EXPECT_TRUE(decoded.snapshot.items[0].content.startsWith(QStringLiteral("broken ")));
}

TEST(OutboxRecords, EncoderKeepsOwnUnacknowledgedItems) {
    OutboxItem acked = fullItem();
    acked.phase = OutboxPhase::acked;
    int foreign = 0;
    EXPECT_FALSE(encodeOutboxRecord(OutboxSnapshot{{acked}, {}}, QStringLiteral("gw"), QStringLiteral("u1"),
                                    &foreign));
    OutboxItem other = fullItem();
    other.ownerId = QStringLiteral("u2");
    EXPECT_FALSE(encodeOutboxRecord(OutboxSnapshot{{other}, {}}, QStringLiteral("gw"), QStringLiteral("u1"),
                                    &foreign));
    EXPECT_EQ(foreign, 1);
}

TEST(OutboxRecords, Identifiers) {
    const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(uuid.match(mintClientId()).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(mintFileKey()).hasMatch());
    EXPECT_EQ(snowflakeFloor(Instant::fromMilliseconds(1704067200000)), QStringLiteral("0"));
    EXPECT_EQ(snowflakeFloor(Instant::fromMilliseconds(1704067200001)), QStringLiteral("4096"));
    // Ids are numbers: "9" comes before "10", never after it as a text would.
    EXPECT_LT(compareMessageIds(QStringLiteral("9"), QStringLiteral("10")), 0);
    EXPECT_GT(
        compareMessageIds(QStringLiteral("100000000000000000001"), QStringLiteral("99999999999999999999")),
        0);
    EXPECT_EQ(compareMessageIds(QStringLiteral("007"), QStringLiteral("7")), 0);
    EXPECT_EQ(isoMsText(Instant::fromMicroseconds(1'767'225'600'123'456)),
              QStringLiteral("2026-01-01T00:00:00.123Z"));
    EXPECT_EQ(localAttachmentKey(contracts::AttachmentPayload{.url = QStringLiteral("local:abc")}),
              QStringLiteral("abc"));
    EXPECT_EQ(localAttachmentKey(contracts::AttachmentPayload{.url = QStringLiteral("/m/1")}), std::nullopt);
    OutboxTombstone t{.conversationId = QStringLiteral("c"),
                      .clientId = QStringLiteral("x"),
                      .until = Instant::fromMilliseconds(10),
                      .serverId = QStringLiteral("5")};
    EXPECT_FALSE(t.expiredAt(Instant::fromMilliseconds(20)));
    EXPECT_EQ(outboxSafeSegment(QStringLiteral("main")), QStringLiteral("main"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^h[0-9a-f]{16}$"))
                    .match(outboxSafeSegment(QStringLiteral("a b")))
                    .hasMatch());
}

}  // namespace
}  // namespace talemo::conversations

#include "features/conversations/outbox/outbox_files.h"

namespace talemo::conversations {
namespace {

TEST(OutboxFiles, TypesAndCopyExtensions) {
    EXPECT_EQ(guessFileType(QStringLiteral("A.JPG")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(guessFileType(QStringLiteral("noext")), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(guessFileType(QStringLiteral("a.png"), QStringLiteral("image/webp")),
              QStringLiteral("image/webp"));
    EXPECT_EQ(guessFileType(QStringLiteral("a.png"), QStringLiteral("png")), QStringLiteral("image/png"));
    const std::vector<std::pair<QString, QString>> cases = {
        {"report.PDF", "pdf"},          {".hidden", "bin"},       {"ends.", "bin"},       {"a.tar.gz", "gz"},
        {"x.abcdefghij", "abcdefghij"}, {"x.abcdefghijk", "bin"}, {"x.p/../../y", "bin"}, {"x.j pg", "bin"},
        {"x.\u00e9t\u00e9", "bin"},
    };
    for (const auto& [name, ext] : cases) EXPECT_EQ(keptCopyExtension(name), ext) << name.toStdString();
}

TEST(OutboxFiles, CopiesGoIntoTheRecordingStorageAndOlderCopiesStillOpen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    OutboxFileSource source;
    OutboxFile picked{.key = QStringLiteral("k1"), .name = QStringLiteral("photo.PNG"), .type = "image/png"};
    // Without the recording storage nothing is written anywhere.
    EXPECT_THROW(test::runTask(source.keep("bytes", picked, QStringLiteral("u1"))), std::runtime_error);
    QStringList asked;
    source.setStorage({.newPath = [&](const QString& owner, const QString& ext) {
        asked << owner + QLatin1Char(' ') + ext;
        return dir.filePath(owner + QStringLiteral("_copy.") + ext);
    }});
    const OutboxFile kept = test::runTask(source.keep("bytes", picked, QStringLiteral("u1")));
    EXPECT_EQ(asked, QStringList{QStringLiteral("u1 png")});
    ASSERT_TRUE(kept.path);
    EXPECT_EQ(*kept.path, dir.filePath(QStringLiteral("u1_copy.png")));
    EXPECT_TRUE(kept.owned);
    const auto opened = OutboxFileSource::open(kept);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->path, *kept.path);
    EXPECT_EQ(opened->mimeType, QStringLiteral("image/png"));
    QFile f(opened->path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("bytes"));
    f.close();

    // A copy kept before in the former folder is opened and released by the path its item holds.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("outbox-files")));
    const QString older = dir.filePath(QStringLiteral("outbox-files/u1_old.jpg"));
    QFile o(older);
    ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    o.write("old");
    o.close();
    const OutboxFile olderCopy{.key = QStringLiteral("k0"), .path = older, .name = "a.jpg", .owned = true};
    EXPECT_TRUE(OutboxFileSource::open(olderCopy));
    source.release(olderCopy);
    EXPECT_FALSE(QFileInfo::exists(older));
    EXPECT_FALSE(OutboxFileSource::open(olderCopy));

    // The user's own file is never deleted; a file without a path or gone opens as none.
    const QString own = dir.filePath(QStringLiteral("mine.txt"));
    QFile m(own);
    ASSERT_TRUE(m.open(QIODevice::WriteOnly));
    m.write("mine");
    m.close();
    source.release(OutboxFile{.key = QStringLiteral("k2"), .path = own, .name = "mine.txt"});
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_FALSE(OutboxFileSource::open(OutboxFile{.key = QStringLiteral("k3"), .name = "x"}));
    EXPECT_FALSE(
        OutboxFileSource::open(OutboxFile{.key = QStringLiteral("k4"), .path = QString(), .name = "x"}));
    source.release(kept);
    EXPECT_FALSE(QFileInfo::exists(*kept.path));
}

TEST(OutboxFiles, PreviewsStayInTheirBudget) {
    std::int64_t now = 1'000'000;
    OutboxPreviews p([&] { return now; });
    const QByteArray mib(1024 * 1024, 'x');
    p.stashByUrl(QStringLiteral("u"), QByteArray(OutboxPreviews::maxEntry + 1, 'a'));
    EXPECT_EQ(p.totalBytes(), 0);
    for (int i = 0; i < 5; ++i) {
        p.stashByUrl(QStringLiteral("s") + QString::number(i), mib.repeated(8));
        p.adopt({contracts::AttachmentPayload{.id = QStringLiteral("id") + QString::number(i),
                                              .url = QStringLiteral("s") + QString::number(i)}});
    }
    EXPECT_EQ(p.totalBytes(), 40 * 1024 * 1024);
    p.stashByUrl(QStringLiteral("new"), mib.repeated(8));
    p.stashByUrl(QStringLiteral("new2"), mib.repeated(8));
    EXPECT_LE(p.totalBytes(), OutboxPreviews::budget);
    EXPECT_FALSE(
        p.bytesFor(contracts::AttachmentPayload{.id = QStringLiteral("id0"), .url = QStringLiteral("s0")}));
    EXPECT_TRUE(p.bytesFor(contracts::AttachmentPayload{.url = QStringLiteral("new2")}));
    now += 121'000;
    EXPECT_FALSE(p.bytesFor(contracts::AttachmentPayload{.url = QStringLiteral("new2")}));
    p.holdLocal(QStringLiteral("k"), mib);
    EXPECT_FALSE(p.bytesFor(contracts::AttachmentPayload{.url = QStringLiteral("local:other")}));
    EXPECT_TRUE(p.bytesFor(contracts::AttachmentPayload{.url = QStringLiteral("local:k")}));
}

// The media cache of the test: what was put under which key.
class RecordingMediaCache final : public media::MediaCache {
public:
    QCoro::Task<std::optional<QByteArray>> get(QString key) override {
        const auto it = puts.find(key);
        co_return it == puts.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    }
    QCoro::Task<> put(QString key, QByteArray bytes) override {
        puts[key] = bytes;
        co_return;
    }
    QCoro::Task<> clear() override {
        puts.clear();
        co_return;
    }
    QCoro::Task<media::MediaCacheStats> stats() override { co_return media::MediaCacheStats{}; }
    std::map<QString, QByteArray> puts;
};

QByteArray pngBytes(const QColor& colour) {
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An own stored message's pictures go into the media cache under their url paths: from the preview bytes
// that moved to the attachment id, else from the user's file that was uploaded; a voice note, a sealed or
// a withheld picture is never seeded, but the file remembered for it is forgotten all the same.
TEST(OutboxFiles, OwnStoredPicturesSeedTheMediaCache) {
    auto previews = std::make_shared<OutboxPreviews>([] { return std::int64_t{1'000'000}; });
    auto cache = std::make_shared<RecordingMediaCache>();
    const QByteArray red = pngBytes(Qt::red);
    const QByteArray blue = pngBytes(Qt::blue);
    auto attachment = [](const char* id, const char* type) {
        return contracts::AttachmentPayload{.id = QString::fromLatin1(id),
                                            .url = QStringLiteral("http://127.0.0.1:9/api/media/objects/") +
                                                   QString::fromLatin1(id) + QStringLiteral("/p.png?sig=1"),
                                            .type = QString::fromLatin1(type)};
    };
    // "a": its bytes were held while it uploaded; "b": only the user's file; "v", "s": not pictures to seed.
    const OutboxFile fileA{.key = QStringLiteral("ka"), .path = QStringLiteral("/pictures/a.png")};
    const OutboxFile fileB{.key = QStringLiteral("kb"), .path = QStringLiteral("/pictures/b.png")};
    const OutboxFile fileS{.key = QStringLiteral("ks"), .path = QStringLiteral("/pictures/s.png")};
    previews->holdLocal(QStringLiteral("ka"), red);
    previews->adoptLocal(QStringLiteral("ka"), attachment("a", "image/png"), fileA);
    previews->adoptLocal(QStringLiteral("kb"), attachment("b", "image/png"), fileB);
    auto sealed = attachment("s", "image/png");
    sealed.sealed = true;
    previews->adoptLocal(QStringLiteral("ks"), sealed, fileS);
    auto voice = attachment("v", "audio/ogg");
    voice.voice = true;
    QStringList read;
    bool onUiThread = false;
    OutboxFileReader reader = [&](const OutboxFile& f) -> std::optional<QByteArray> {
        onUiThread = onUiThread || QThread::currentThread() == QCoreApplication::instance()->thread();
        read << *f.path;
        return f.path == QStringLiteral("/pictures/b.png") ? std::optional<QByteArray>(blue) : std::nullopt;
    };
    contracts::MessagePayload message;
    message.id = QStringLiteral("900");
    message.attachments = json::List<contracts::AttachmentPayload>(std::vector<contracts::AttachmentPayload>{
        attachment("a", "image/png"), attachment("b", "image/png"), sealed, voice});
    test::runTask(seedOwnMedia(message, cache, previews, reader));

    ASSERT_EQ(cache->puts.size(), 2u);
    EXPECT_TRUE(cache->puts.count(QStringLiteral("/api/media/objects/a/p.png")));
    EXPECT_TRUE(cache->puts.count(QStringLiteral("/api/media/objects/b/p.png")));
    // The bytes are those the upload sent, decodable as the same picture.
    QImage shown;
    ASSERT_TRUE(shown.loadFromData(cache->puts[QStringLiteral("/api/media/objects/b/p.png")]));
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::blue));
    // Only the file without preview bytes was read; every remembered file is forgotten.
    EXPECT_EQ(read, QStringList{QStringLiteral("/pictures/b.png")});
    EXPECT_FALSE(onUiThread) << "the file was read on the UI thread";
    for (const char* id : {"a", "b", "s"}) EXPECT_FALSE(previews->takeFile(QString::fromLatin1(id))) << id;
}

// Reading the user's file for the seed holds a worker, not the UI thread: the loop goes round while a slow
// disk answers.
TEST(OutboxFiles, TheLoopKeepsTickingWhileASeedReadsTheFile) {
    auto previews = std::make_shared<OutboxPreviews>([] { return std::int64_t{1'000'000}; });
    auto cache = std::make_shared<RecordingMediaCache>();
    const contracts::AttachmentPayload picture{
        .id = QStringLiteral("b"),
        .url = QStringLiteral("http://127.0.0.1:9/api/media/objects/b/p.png?sig=1"),
        .type = QStringLiteral("image/png")};
    previews->adoptLocal(QStringLiteral("kb"), picture,
                         OutboxFile{.key = QStringLiteral("kb"), .path = QStringLiteral("/pictures/b.png")});
    std::mutex mutex;
    std::condition_variable changed;
    bool reading = false;
    bool release = false;
    const QByteArray blue = pngBytes(Qt::blue);
    OutboxFileReader slowDisk = [&](const OutboxFile&) -> std::optional<QByteArray> {
        std::unique_lock lock(mutex);
        reading = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return blue;
    };
    contracts::MessagePayload message;
    message.id = QStringLiteral("901");
    message.attachments =
        json::List<contracts::AttachmentPayload>(std::vector<contracts::AttachmentPayload>{picture});
    bool done = false;
    state::spawn([](contracts::MessagePayload m, std::shared_ptr<RecordingMediaCache> c,
                    std::shared_ptr<OutboxPreviews> p, OutboxFileReader r, bool& finished) -> QCoro::Task<> {
        co_await seedOwnMedia(std::move(m), std::move(c), std::move(p), std::move(r));
        finished = true;
    }(message, cache, previews, slowDisk, done));
    ASSERT_TRUE(test::spinUntil([&] {
        std::lock_guard lock(mutex);
        return reading;
    }));
    int ticks = 0;
    QTimer loop;
    QObject::connect(&loop, &QTimer::timeout, [&] { ++ticks; });
    loop.start(10);
    ASSERT_TRUE(test::spinUntil([&] { return ticks >= 5; }));
    EXPECT_FALSE(done);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_TRUE(cache->puts.count(QStringLiteral("/api/media/objects/b/p.png")));
}

}  // namespace
}  // namespace talemo::conversations
