// Multipart uploads against the development backend: field order, sizes, progress, the resend after a
// rejected token with a freshly opened file, answers and refusals.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>

#include "core/contracts/sticker_upload_refused.h"
#include "core/net/cancel_token.h"
#include "core/net/rest/api_exception.h"
#include "core/net/rest/network_exception.h"
#include "core/net/rest/rest_uploads.h"
#include "rest_fixture.h"

using namespace talemo;
using namespace talemo::test;
using net::ApiException;

namespace {

QString makeFile(const QString& folder, const QString& name, qint64 size) {
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray chunk(64 * 1024, '\0');
    for (int i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 31 + 7) & 0xff);
    for (qint64 left = size; left > 0; left -= chunk.size())
        file.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    return path;
}

std::string sha256Of(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex().toStdString();
}

std::vector<std::string> partNames(const Json& upload) {
    std::vector<std::string> names;
    for (const auto& p : upload["parts"]) names.push_back(p["name"].get<std::string>());
    return names;
}

contracts::VoiceNoteUpload voiceNote() {
    return {4200, std::vector<int>(64, 128)};
}

}  // namespace

class RestUploadsTest : public RestFixture {
protected:
    Json uploads(const char* path) {
        return server.query(QStringLiteral("/rest/uploads?path=") + QLatin1String(path));
    }
};

TEST_F(RestUploadsTest, SendsTextFieldsFirstThenTheFileAndReportsProgress) {
    auto c = signedIn();
    const QString path = makeFile(dir.path(), QStringLiteral("note.ogg"), 700 * 1024 + 3);
    std::vector<std::pair<qint64, qint64>> progress;
    net::UploadFileOptions options;
    options.voice = voiceNote();
    options.round = net::VideoNoteUpload{5000};  // the voice note wins
    const auto result = runTask(c->uploadFile(
        path, [&](qint64 sent, qint64 total) { progress.emplace_back(sent, total); }, options));

    const Json upload = uploads("/api/media/upload")[0];
    EXPECT_EQ(partNames(upload), (std::vector<std::string>{"voice", "durationMs", "waveform", "file"}));
    EXPECT_EQ(upload["parts"][0]["value"], "1");
    EXPECT_EQ(upload["parts"][1]["value"], "4200");
    EXPECT_EQ(upload["parts"][2]["value"].get<std::string>().size(), 88u);
    const Json file = upload["parts"][3];
    EXPECT_EQ(file["filename"], "note.ogg");
    EXPECT_EQ(file["mimeType"], "audio/ogg");
    EXPECT_EQ(file["size"], 700 * 1024 + 3);
    EXPECT_EQ(file["sha256"], sha256Of(path));
    EXPECT_TRUE(upload["lengthMatches"].get<bool>()) << "the announced length is exact";
    EXPECT_EQ(received(QStringLiteral("/api/media/upload"))[0]["headers"].count("x-device-id"), 0u);

    ASSERT_FALSE(progress.empty());
    const qint64 total = upload["contentLength"].get<qint64>();
    for (size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].second, total);
        if (i > 0) {
            EXPECT_GE(progress[i].first, progress[i - 1].first);
        }
    }
    EXPECT_EQ(progress.back().first, total);
    EXPECT_EQ(result.url, server.baseUrl() + QStringLiteral("/api/media/objects/") + result.objectKey);
    EXPECT_EQ(result.sizeBytes, 700 * 1024 + 3);
    EXPECT_EQ(result.originalFilename, QStringLiteral("note.ogg"));
}

TEST_F(RestUploadsTest, ARejectedTokenCostsOneRefreshAndOneResendWithTheFileReadAgain) {
    auto c = signedIn();
    const QString path = makeFile(dir.path(), QStringLiteral("photo.png"), 256 * 1024);
    server.control(QStringLiteral("/rest/expire-access"));
    runTask(c->uploadFile(path, nullptr, {}));
    EXPECT_EQ(count(QStringLiteral("/api/media/upload")), 2);
    EXPECT_EQ(count(QStringLiteral("/api/auth/refresh")), 1);
    const Json accepted = uploads("/api/media/upload");
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0]["parts"][0]["size"], 256 * 1024) << "the second send read the file from its start";
    EXPECT_EQ(accepted[0]["parts"][0]["sha256"], sha256Of(path));
    EXPECT_EQ(accepted[0]["parts"][0]["mimeType"], "image/png");

    // A refresh that fails clears the token and reports the server's 401.
    server.control(QStringLiteral("/rest/expire-access"));
    server.control(QStringLiteral("/rest/revoke-sessions"));
    try {
        runTask(c->uploadFile(path, nullptr, {}));
        ADD_FAILURE() << "uploaded";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.statusCode(), 401);
        EXPECT_EQ(e.message(), QStringLiteral("Unauthorized"));
    }
    EXPECT_FALSE(c->hasAccessToken());
}

TEST_F(RestUploadsTest, NotesAreCheckedBeforeTheFileIsRead) {
    auto c = signedIn();
    const QString path = makeFile(dir.path(), QStringLiteral("clip.mp4"), 1000);
    for (std::int64_t bad : {999, 60001}) {
        net::UploadFileOptions options;
        options.round = net::VideoNoteUpload{bad};
        EXPECT_THROW(runTask(c->uploadFile(path, nullptr, options)), std::invalid_argument) << bad;
    }
    net::UploadFileOptions badWave;
    badWave.voice = contracts::VoiceNoteUpload{2000, std::vector<int>(63, 1)};
    EXPECT_THROW(runTask(c->uploadFile(path, nullptr, badWave)), std::invalid_argument);
    badWave.voice = contracts::VoiceNoteUpload{2000, std::vector<int>(64, 256)};
    EXPECT_THROW(runTask(c->uploadFile(path, nullptr, badWave)), std::invalid_argument);
    EXPECT_EQ(count(QStringLiteral("/api/media/upload")), 0);

    for (std::int64_t good : {1000, 60000}) {
        const auto fields = net::VideoNoteUpload{good}.formFields();
        ASSERT_EQ(fields.size(), 2u);
        EXPECT_EQ(fields[0], std::make_pair(QStringLiteral("round"), QStringLiteral("1")));
        EXPECT_EQ(fields[1].second, QString::number(good));
    }
    net::UploadFileOptions round;
    round.round = net::VideoNoteUpload{1500};
    round.filename = QStringLiteral("circle.mp4");
    runTask(c->uploadFile(path, nullptr, round));
    const Json upload = uploads("/api/media/upload")[0];
    EXPECT_EQ(partNames(upload), (std::vector<std::string>{"round", "durationMs", "file"}));
    EXPECT_EQ(upload["parts"][2]["filename"], "circle.mp4");
}

TEST_F(RestUploadsTest, StickersAvatarsIconsSealedFilesAndSupportLogs) {
    auto c = signedIn();
    const QString image = makeFile(dir.path(), QStringLiteral("face.webp"), 5000);
    {
        // The backend judges a sticker file by its first bytes: this one opens as a WebP picture.
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(QByteArrayLiteral("RIFF\x80\x13\x00\x00WEBPVP8 "));
    }

    const auto sticker = runTask(c->uploadSticker(image, QStringLiteral("emoji")));
    ASSERT_TRUE(sticker.ready.has_value());
    EXPECT_EQ(sticker.ready->format, QStringLiteral("webp"));
    EXPECT_EQ(sticker.ready->bytes, 5000);
    EXPECT_EQ(uploads("/api/media/sticker")[0]["query"]["kind"], "emoji");
    script(QStringLiteral("POST"), QStringLiteral("/api/media/sticker"), 200,
           {{"status", "processing"}, {"uploadId", "u1"}});
    EXPECT_EQ(runTask(c->uploadSticker(image, QStringLiteral("stickers"))).uploadId, QStringLiteral("u1"));
    script(QStringLiteral("POST"), QStringLiteral("/api/media/sticker"), 400,
           {{"error", {{"code", "too_big"}}}});
    try {
        runTask(c->uploadSticker(image, QStringLiteral("stickers")));
        ADD_FAILURE() << "accepted";
    } catch (const contracts::StickerUploadRefused& e) {
        EXPECT_EQ(e.error().code, QStringLiteral("too_big"));
        EXPECT_EQ(e.toString(), QStringLiteral("StickerUploadRefused(too_big)"));
    }
    script(QStringLiteral("POST"), QStringLiteral("/api/media/sticker"), 400,
           {{"message", "bad file"}, {"code", "bad"}});
    try {
        runTask(c->uploadSticker(image, QStringLiteral("stickers")));
        ADD_FAILURE() << "accepted";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.statusCode(), 400);
        EXPECT_EQ(e.code(), QStringLiteral("bad"));
        EXPECT_FALSE(e.body()) << "upload failures carry no body";
    }

    const auto avatar =
        runTask(c->uploadAvatar(image, contracts::AvatarCrop{.x = 1, .y = 2, .width = 30, .height = 30}));
    const Json avatarUpload = uploads("/api/media/avatar")[0];
    EXPECT_EQ(partNames(avatarUpload), (std::vector<std::string>{"crop", "file"}));
    EXPECT_EQ(avatarUpload["parts"][0]["value"], R"({"x":1,"y":2,"width":30,"height":30})");
    EXPECT_EQ(avatarUpload["parts"][1]["filename"], "face.webp");
    EXPECT_TRUE(avatar.url.startsWith(server.baseUrl()));
    ASSERT_TRUE(avatar.user.has_value());
    ASSERT_TRUE(avatar.user->avatarId.has_value());
    EXPECT_TRUE(avatar.url.endsWith(*avatar.user->avatarId)) << avatar.url.toStdString();
    const auto icon = runTask(
        c->uploadServerIcon(QStringLiteral("123"), image, contracts::AvatarCrop{.width = 10, .height = 10}));
    EXPECT_FALSE(icon.user.has_value());
    EXPECT_EQ(uploads("/api/media/servers/123/icon").size(), 1u);
    EXPECT_THROW(runTask(c->uploadServerIcon(QStringLiteral(".."), image, {})), std::invalid_argument);

    const QByteArray sealedBytes(3000, 's');
    auto open = [sealedBytes]() -> std::unique_ptr<QIODevice> {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(sealedBytes);
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    };
    runTask(c->uploadSealed(sealedBytes.size(), nullptr, open));
    const Json sealed = uploads("/api/media/upload")[0];
    EXPECT_EQ(partNames(sealed), (std::vector<std::string>{"sealed", "file"}));
    EXPECT_EQ(sealed["parts"][1]["filename"], "file.vsf");
    EXPECT_EQ(sealed["parts"][1]["mimeType"], "application/octet-stream");
    EXPECT_EQ(sealed["parts"][1]["size"], 3000);

    const auto log = runTask(
        c->uploadSupportLog(QStringLiteral("1.2.3"), QByteArray(1234, 'z'), QStringLiteral("logs.zip")));
    EXPECT_EQ(log.fileName, QStringLiteral("logs.zip"));
    EXPECT_EQ(log.sizeBytes, 1234);
    const Json support = uploads("/api/media/support-log")[0];
    EXPECT_EQ(partNames(support), (std::vector<std::string>{"name", "platform", "appVersion", "file"}));
    EXPECT_EQ(support["parts"][1]["value"], "linux");
    EXPECT_EQ(support["parts"][3]["mimeType"], "application/zip");
    script(QStringLiteral("POST"), QStringLiteral("/api/media/support-log"), 200,
           {{"id", 7}, {"sizeBytes", 12.9}});
    const auto odd =
        runTask(c->uploadSupportLog(QStringLiteral("1"), QByteArray("x"), QStringLiteral("a.zip")));
    EXPECT_EQ(odd.fileName, QStringLiteral("null"));
    EXPECT_EQ(odd.id, QStringLiteral("7"));
    EXPECT_EQ(odd.sizeBytes, 12);
}

TEST_F(RestUploadsTest, AnswersAndPolicies) {
    auto c = signedIn();
    const QString path = makeFile(dir.path(), QStringLiteral("a.txt"), 10);
    Json answer = {{"id", "1"},
                   {"objectKey", "k"},
                   {"contentType", "text/plain"},
                   {"sizeBytes", 10},
                   {"url", "HTTPS://CDN.example.test/k"}};
    script(QStringLiteral("POST"), QStringLiteral("/api/media/upload"), 200, answer);
    EXPECT_EQ(runTask(c->uploadFile(path, nullptr, {})).url, QStringLiteral("HTTPS://CDN.example.test/k"));
    answer["url"] = "/elsewhere/k";
    script(QStringLiteral("POST"), QStringLiteral("/api/media/upload"), 200, answer);
    EXPECT_EQ(runTask(c->uploadFile(path, nullptr, {})).url,
              server.baseUrl() + QStringLiteral("/elsewhere/k"));
    script(QStringLiteral("POST"), QStringLiteral("/api/media/upload"), 413,
           {{"message", "too large"}, {"code", "too_big"}});
    try {
        runTask(c->uploadFile(path, nullptr, {}));
        ADD_FAILURE() << "accepted";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.toString(), QStringLiteral("ApiException(413): too large"));
        EXPECT_EQ(e.code(), QStringLiteral("too_big"));
    }

    EXPECT_EQ(runTask(c->supportLogPolicy()), 20 * 1024 * 1024);
    script(QStringLiteral("GET"), QStringLiteral("/api/media/support-log"), 404, {{"message", "no"}});
    EXPECT_FALSE(runTask(c->supportLogPolicy()).has_value());
    script(QStringLiteral("GET"), QStringLiteral("/api/media/support-log"), 200, {{"maxBytes", "big"}});
    EXPECT_FALSE(runTask(c->supportLogPolicy()).has_value());
    script(QStringLiteral("GET"), QStringLiteral("/api/media/support-log"), 200, Json::object());
    EXPECT_FALSE(runTask(c->supportLogPolicy()).has_value());
    const auto policy = runTask(c->getUploadPolicy());
    EXPECT_EQ(policy.maxSizeBytes, 25 * 1024 * 1024);
    EXPECT_TRUE(policy.maxSizeMb.isInteger());
}

TEST_F(RestUploadsTest, CancellingEndsTheUpload) {
    auto c = signedIn();
    const QString path = makeFile(dir.path(), QStringLiteral("big.bin"), 32 * 1024 * 1024);
    auto cancel = net::CancelToken::create();
    net::UploadFileOptions options;
    options.cancel = cancel;
    try {
        runTask(c->uploadFile(
                    path,
                    [cancel](qint64 sent, qint64) {
                        if (sent > 0) cancel->cancel();
                    },
                    options),
                std::chrono::seconds(60));
        ADD_FAILURE() << "finished";
    } catch (const net::NetworkException& e) {
        EXPECT_EQ(e.kind(), net::NetworkException::Kind::cancelled);
    }
    auto before = net::CancelToken::create();
    before->cancel();
    options.cancel = before;
    EXPECT_THROW(runTask(c->uploadFile(path, nullptr, options)), net::NetworkException);
}

TEST(UploadFileName, IsTheFilesOwnNameWhateverTheSeparators) {
    EXPECT_EQ(net::uploadFileName(QStringLiteral("C:\\Users\\me\\Music\\song.ogg")),
              QStringLiteral("song.ogg"));
    EXPECT_EQ(net::uploadFileName(QStringLiteral("/home/me/Music/song.ogg")), QStringLiteral("song.ogg"));
    EXPECT_EQ(net::uploadFileName(QStringLiteral("song.ogg")), QStringLiteral("song.ogg"));
}
