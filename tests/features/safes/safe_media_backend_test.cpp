// Sealed files over the development backend: a sealed upload is served under an expiring signed link and
// kept across a restart; a video of an open safe seeks over loopback whether the server honours the range,
// ignores it, answers a body of the wrong length or refuses the link as expired.
#include <gtest/gtest.h>

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include "core/media/fetch/attachment_links.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safe_media_store.h"
#include "features/safes/sealed_file.h"
#include "memory_media_cache.h"
#include "safes_backend_fixture.h"

using namespace talemo;
using namespace talemo::safes;

namespace {

const QString kSafe = QStringLiteral("safe-1");

struct Got {
    int status = 0;
    QByteArray body;
};

// A GET of `url`, with a byte range when `range` is not empty.
Got get(const QString& url, const QByteArray& range = {}) {
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(url)};
    if (!range.isEmpty()) request.setRawHeader("range", range);
    request.setTransferTimeout(20000);
    QNetworkReply* reply = nam.get(request);
    EXPECT_TRUE(test::spinUntil([&] { return reply->isFinished(); }, std::chrono::seconds(30)))
        << url.toStdString();
    Got out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    delete reply;
    return out;
}

// Posts `sealed` as a sealed upload ("file.vsf", the field "sealed" = "1") and gives the backend's answer.
nlohmann::ordered_json uploadSealed(test::DevServer& server, const QString& token, const QByteArray& sealed) {
    const QByteArray boundary = "talemo-test-boundary";
    QByteArray body;
    body += "--" + boundary + "\r\ncontent-disposition: form-data; name=\"sealed\"\r\n\r\n1\r\n";
    body += "--" + boundary +
            "\r\ncontent-disposition: form-data; name=\"file\"; filename=\"file.vsf\"\r\n"
            "content-type: application/octet-stream\r\n\r\n";
    body += sealed + "\r\n--" + boundary + "--\r\n";
    const auto reply = server.request("POST", QStringLiteral("/api/media/upload"), body,
                                      "multipart/form-data; boundary=" + boundary,
                                      {{"authorization", "Bearer " + token.toUtf8()}});
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    return reply.json();
}

QByteArray randomBytes(qsizetype n) {
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (qsizetype i = 0; i < n; ++i) out[i] = static_cast<char>(gen.bounded(256));
    return out;
}

}  // namespace

// The sealed bytes the client uploaded come back under a signed link, with ranges, after the backend
// restarts with its state, and no plain link serves them.
TEST(SealedUploadsBackend, ASealedUploadIsServedUnderASignedLinkAndOutlivesARestart) {
    QTemporaryDir dir;
    const QString stateFile = dir.filePath(QStringLiteral("state.json"));
    test::DevServer server;
    server.addArguments({QStringLiteral("--seed"), QStringLiteral("--state"), stateFile});
    ASSERT_TRUE(server.start());
    const QByteArray sealed = randomBytes(100000);
    const auto answer = uploadSealed(server, server.demoAccessToken(QStringLiteral("anna")), sealed);
    const QString url = QString::fromStdString(answer.value("url", std::string()));
    const std::string id = answer.value("id", std::string());
    ASSERT_TRUE(url.startsWith(QStringLiteral("/api/media/attachments/uploads/"))) << url.toStdString();
    EXPECT_EQ(get(server.baseUrl() + url).body, sealed);
    EXPECT_EQ(get(server.baseUrl() + QStringLiteral("/api/media/objects/uploads/") +
                  QString::fromStdString(id) + QStringLiteral("/file.vsf"))
                  .status,
              404)
        << "a sealed file is served without its signature";
    server.stop();
    ASSERT_TRUE(server.start());
    const Got whole = get(server.baseUrl() + url);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, sealed) << "the upload did not outlive the restart";
    const Got part = get(server.baseUrl() + url, "bytes=65530-65545");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, sealed.mid(65530, 16));
    EXPECT_EQ(get(server.baseUrl() + url, "bytes=100000-").status, 416);
}

class SafeVideoBackend : public test::SafesBackendFixture {
protected:
    void SetUp() override {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        SafesBackendFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(test::spinUntil([&] { return container->read(safeKeyringProvider).loaded; }));
        test::runTask(keyring().adopt(kSafe, QByteArray(32, '\x0b')));
        links = std::make_shared<media::AttachmentLinks>(
            [this]() -> std::optional<media::AttachmentLinks::RefreshOp> {
                return media::AttachmentLinks::RefreshOp([this](QStringList urls) {
                    ++refreshes;
                    return client->media().refreshAttachmentUrls(std::move(urls));
                });
            });
        media = std::make_shared<SafeMediaStore>(
            std::make_shared<test::MemoryMediaCache>(),
            [](QString) -> QCoro::Task<QByteArray> { co_return QByteArray(); },
            [this](const QString& url) { return server.baseUrl() + url; }, &keyring(), links);
    }
    void TearDown() override {
        media.reset();
        if (links) links->dispose();
        SafesBackendFixture::TearDown();
    }

    // A video of the safe: sealed under its own key, uploaded, and described to the keyring.
    contracts::AttachmentPayload addVideo(const QByteArray& plain) {
        auto sealer = keyring().ensureSealer();
        const QByteArray fileKey = sealer->random(32);
        auto cipher = sealer->chunkCipher(fileKey);
        const QByteArray sealed = sealSafeBytes(plain, safeFileAd(kSafe), *cipher, sealer->random(16));
        cipher->dispose();
        const auto answer = uploadSealed(server, server.demoAccessToken(QStringLiteral("anna")), sealed);
        contracts::AttachmentPayload a;
        a.id = QString::fromStdString(answer.value("id", std::string()));
        a.url = QString::fromStdString(answer.value("url", std::string()));
        a.filename = QStringLiteral("file.vsf");
        a.type = QStringLiteral("application/octet-stream");
        a.size = sealed.size();
        a.sealed = true;
        keyring().enterFile(
            *a.id, kSafe,
            SafeNoteFile{*a.id, fileKey, QStringLiteral("trip.mp4"), "video/mp4", plain.size()});
        return a;
    }

    QTemporaryDir runtime;
    std::shared_ptr<media::AttachmentLinks> links;
    std::shared_ptr<SafeMediaStore> media;
    int refreshes = 0;
};

// A seek into the second sealed block of a 5 MB video, served each way; after a failed read the same
// video reads again once the server is sound.
TEST_F(SafeVideoBackend, ASeekReadsTheVideoWhateverTheServerDoesWithTheRange) {
    const QByteArray plain = randomBytes(5000000);
    const auto video = addVideo(plain);
    ASSERT_TRUE(video.url.startsWith(QStringLiteral("/api/media/attachments/")));
    struct Case {
        const char* name;
        nlohmann::ordered_json serve;
        bool reads;       // the seek gives the video's bytes
        int refreshes;    // links renewed on the way
        bool readsAfter;  // a second seek, once the server answers soundly again
    };
    const nlohmann::ordered_json sound = {{"ignoreRange", false}, {"wrongLength", false}, {"expireLinks", 0}};
    for (const Case& c : std::vector<Case>{
             {"ranges honoured", sound, true, 0, true},
             {"range ignored", {{"ignoreRange", true}}, true, 0, true},
             {"link expired once", {{"expireLinks", 1}}, true, 1, true},
             {"link refused twice", {{"expireLinks", 2}}, false, 1, true},
             // The part asked for as a whole answer of another length than the file's: taken as the block,
             // whose chunks open because they are the block's (each chunk is authenticated).
             {"wrong length", {{"wrongLength", true}}, true, 0, true},
         }) {
        SCOPED_TRACE(c.name);
        media->wipe();  // a new session: no block kept from the case before
        refreshes = 0;
        server.control(QStringLiteral("/uploads/serve"), c.serve);
        const auto address = test::runTask(media->videoUrlOf(video), std::chrono::seconds(20));
        ASSERT_TRUE(address);
        const Got seek = get(*address, "bytes=3000000-3000099");
        EXPECT_EQ(seek.body == plain.mid(3000000, 100), c.reads) << seek.status;
        // A part that cannot be read is told as such before anything is sent, never as an empty answer.
        if (!c.reads) {
            EXPECT_EQ(seek.status, 502);
        }
        EXPECT_EQ(refreshes, c.refreshes);
        server.control(QStringLiteral("/uploads/serve"), sound);
        const Got again = get(*address, "bytes=3000000-3000099");
        EXPECT_EQ(again.body == plain.mid(3000000, 100), c.readsAfter) << again.status;
    }
    // A long read takes several chunks of each kept block, and the video opens again at the same address.
    const auto address = test::runTask(media->videoUrlOf(video));
    ASSERT_TRUE(address);
    EXPECT_EQ(get(*address, "bytes=0-4299999").body, plain.left(4300000));
    EXPECT_EQ(test::runTask(media->videoUrlOf(video)), address);
    // The last chunk, across the end of the last block.
    const Got tail = get(*address, "bytes=4999990-");
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, plain.mid(4999990));
}
