// Making and changing the user's own packs over the development backend: files uploaded through the REST
// client (a picture ready at once, a video refused after processing, a document refused by its type), a
// pack created from them, its stickers added, changed, reordered and removed, and the packs a server shares.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "../../core/net/ops/ops_test_support.h"
#include "../../core/net/rest_fixture.h"
#include "core/config/app_identity.h"
#include "core/contracts/sticker_upload_refused.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/preferences.h"
#include "core/state/clock_provider.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/expressions/stickers/stickers_controller.h"

using namespace talemo;

namespace {

constexpr const char* kAnna = "25955942400012";
constexpr const char* kWorkshop = "200";

class EditingConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true,
                .wanted = true,
                .ready = true,
                .features = {QStringLiteral("serverPacks"), QStringLiteral("emojiPacks")}};
    }
};

class StickerEditingBackend : public ::testing::Test {
protected:
    void SetUp() override {
        server.addArguments({QStringLiteral("--seed")});
        ASSERT_TRUE(server.start());
        config::AppConfig::setCurrent(config::AppConfig::forBackend(server.baseUrl()));
        prefs = std::make_unique<platform::Preferences>(
            std::make_shared<platform::PrefsFileStore>(platform::livePrefsFilePath(dir.path())));
        config::AppIdentity::init(config::AppIdentity::prefsStore(*prefs));
        net::RestClientOptions restOptions;
        restOptions.baseUrl = server.baseUrl();
        restOptions.registry = test::registryOn(dir.path());
        rest = test::runTask(net::RestClient::create(QStringLiteral("cookies"), restOptions));
        test::runTask(rest->login(QStringLiteral("anna@demo.talemo.test"), QStringLiteral("anna-demo-2026")));
        client = test::connectedDemoClient(server, QStringLiteral("anna"), &clock, &watch);
        ASSERT_TRUE(client);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(client->container().read(net::gatewayPortProvider)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<EditingConnection>(); }),
            net::restClientProvider.overrideWithValue(std::static_pointer_cast<net::TokenSource>(rest)),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{.id = QString::fromLatin1(kAnna)}});
        test::runTask(controller().ensureLoaded());
    }
    void TearDown() override {
        if (container) container->dispose();
        container.reset();
        client.reset();
        rest.reset();
        config::AppIdentity::resetForTests();
        test::spinFor(std::chrono::milliseconds(10));
    }
    expressions::StickersController& controller() {
        return container->read(expressions::stickersControllerProvider.notifier());
    }
    expressions::StickersState sticking() { return container->read(expressions::stickersControllerProvider); }
    QString picture(const QString& name, QColor colour) {
        QImage image(96, 64, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    QString fileWith(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    contracts::NewStickerSpec spec(const QString& mediaId, const QString& emoji) {
        return contracts::NewStickerSpec{.mediaId = mediaId, .emojis = json::List<QString>({emoji})};
    }

    test::DevServer server;
    test::ManualClock clock;
    net::NetworkWatch watch;
    QTemporaryDir dir;
    std::unique_ptr<platform::Preferences> prefs;
    std::shared_ptr<net::RestClient> rest;
    std::unique_ptr<test::OpsClient> client;
    std::unique_ptr<state::ProviderContainer> container;
};

TEST_F(StickerEditingBackend, CreatesAPackFromUploadsAndEditsItsStickers) {
    const auto first = test::runTask(controller().uploadFile(picture("red.png", Qt::red), "stickers"));
    ASSERT_TRUE(first.ready.has_value());
    EXPECT_EQ(first.ready->format, QStringLiteral("png"));
    EXPECT_EQ(first.ready->width, 96);
    EXPECT_EQ(first.ready->height, 64);
    const auto second = test::runTask(controller().uploadFile(picture("blue.png", Qt::blue), "stickers"));
    ASSERT_TRUE(second.ready.has_value());

    const auto pack = test::runTask(
        controller().createPack("Colours", "stickers", QStringLiteral("colour_cards"), false, false,
                                {spec(first.ready->mediaId, "🔴"), spec(second.ready->mediaId, "🔵")}));
    EXPECT_EQ(pack.ownerId, QString::fromLatin1(kAnna));
    ASSERT_EQ(pack.stickers.size(), 2u);
    EXPECT_EQ(sticking().packs.back().id, pack.id);

    // The link is now taken; a malformed one is said so.
    auto taken = test::runTask(controller().isShortNameFree("colour_cards", std::nullopt));
    EXPECT_FALSE(taken.free);
    EXPECT_TRUE(test::runTask(controller().isShortNameFree("colour_cards", pack.id)).free);
    EXPECT_TRUE(test::runTask(controller().isShortNameFree("ab", std::nullopt)).malformed);

    const auto third = test::runTask(controller().uploadFile(picture("green.png", Qt::green), "stickers"));
    auto grown = test::runTask(controller().addStickers(pack.id, {spec(third.ready->mediaId, "🟢")}));
    ASSERT_EQ(grown.stickers.size(), 3u);
    const QString a = grown.stickers[0].id, b = grown.stickers[1].id, c = grown.stickers[2].id;
    auto changed = test::runTask(controller().updateSticker(a, QStringList{"❤️", "🔴"}, QStringList{"red"},
                                                            std::nullopt, std::nullopt));
    EXPECT_EQ(changed.stickers[0].emojiList().size(), 2u);
    auto ordered = test::runTask(controller().reorderStickers(pack.id, {c, a, b}));
    EXPECT_EQ(ordered.stickers[0].id, c);
    auto smaller = test::runTask(controller().removeSticker(pack.id, b));
    ASSERT_EQ(smaller.stickers.size(), 2u);
    // The held copy follows every answer.
    EXPECT_EQ(sticking().packs.back().stickers.size(), 2u);

    // Another user's upload is not a sticker of ours.
    try {
        test::runTask(controller().addStickers(pack.id, {spec("400000000000999999", "🙂")}));
        ADD_FAILURE() << "a media id nobody uploaded became a sticker";
    } catch (const net::GatewayException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("media_not_found"));
    }
}

TEST_F(StickerEditingBackend, RefusesADocumentByItsTypeAndAVideoAfterProcessing) {
    try {
        test::runTask(controller().uploadFile(fileWith("notes.pdf", "%PDF-1.4 not a sticker"), "stickers"));
        ADD_FAILURE() << "a document was accepted";
    } catch (const contracts::StickerUploadRefused& refused) {
        EXPECT_EQ(refused.error().code, QStringLiteral("wrong_type"));
        EXPECT_EQ(refused.error().type, QStringLiteral("pdf"));
    }

    std::vector<QString> delivered;
    std::vector<bool> readies;
    const int listening = controller().listenUploadResults([&](const contracts::StickerUploadResult& r) {
        delivered.push_back(r.uploadId);
        readies.push_back(r.ready.has_value());
    });
    QByteArray mp4(
        "\0\0\0\x18"
        "ftypmp42",
        12);
    mp4 += QByteArray(60, 'x');
    const auto answer = test::runTask(controller().uploadFile(fileWith("clip.mp4", mp4), "stickers"));
    ASSERT_FALSE(answer.ready.has_value());
    ASSERT_TRUE(answer.uploadId.has_value());
    ASSERT_TRUE(test::spinUntil([&] { return !delivered.empty(); }));
    EXPECT_EQ(delivered, std::vector<QString>{*answer.uploadId});
    EXPECT_EQ(readies, std::vector<bool>{false}) << "this backend converts no video";
    // Delivered once: it is no longer pending.
    EXPECT_FALSE(controller().forgetUpload(*answer.uploadId));
    controller().endUploadResults(listening);
}

QByteArray webmBytes() {
    QByteArray webm("\x1a\x45\xdf\xa3", 4);
    webm += QByteArray(60, 'x');
    return webm;
}

TEST_F(StickerEditingBackend, AVideoStickerIsReadyAfterProcessingWhicheverComesFirst) {
    std::vector<contracts::StickerUploadResult> delivered;
    const int listening = controller().listenUploadResults(
        [&](const contracts::StickerUploadResult& r) { delivered.push_back(r); });
    // Processing, then ready a moment later: the file becomes a sticker.
    const auto first = test::runTask(controller().uploadFile(fileWith("one.webm", webmBytes()), "stickers"));
    ASSERT_TRUE(first.uploadId.has_value());
    ASSERT_TRUE(test::spinUntil([&] { return !delivered.empty(); }));
    ASSERT_TRUE(delivered.front().ready.has_value());
    EXPECT_EQ(delivered.front().uploadId, *first.uploadId);
    EXPECT_EQ(delivered.front().ready->format, QStringLiteral("webm"));
    const auto pack = test::runTask(controller().createPack("Clips", "stickers", std::nullopt, false, false,
                                                            {spec(delivered.front().ready->mediaId, "🎬")}));
    EXPECT_EQ(pack.stickers.size(), 1u);

    // The result pushed before the upload's own answer: kept for its id, so the answer comes back ready.
    server.control(QStringLiteral("/stickers/uploads"), {{"resultFirst", true}});
    const auto second = test::runTask(controller().uploadFile(fileWith("two.webm", webmBytes()), "stickers"));
    ASSERT_TRUE(second.ready.has_value()) << "the early result was lost";
    EXPECT_EQ(second.ready->format, QStringLiteral("webm"));
    EXPECT_EQ(delivered.size(), 1u) << "nobody waits for it any more";
    auto grown = test::runTask(controller().addStickers(pack.id, {spec(second.ready->mediaId, "🎥")}));
    EXPECT_EQ(grown.stickers.size(), 2u);

    // No event at all: the status is asked for after a while.
    server.control(QStringLiteral("/stickers/uploads"), {{"silent", true}});
    const auto third =
        test::runTask(controller().uploadFile(fileWith("three.webm", webmBytes()), "stickers"));
    ASSERT_TRUE(third.uploadId.has_value());
    clock.advance(std::chrono::seconds(16));
    ASSERT_TRUE(test::spinUntil([&] { return delivered.size() == 2; }));
    EXPECT_EQ(delivered.back().uploadId, *third.uploadId);
    EXPECT_TRUE(delivered.back().ready.has_value());
    controller().endUploadResults(listening);
}

TEST_F(StickerEditingBackend, SharesPacksWithAServerUpToFivePerGroup) {
    const QString server = QString::fromLatin1(kWorkshop);
    auto shared = test::runTask(controller().addServerPack(server, "pack-faces"));
    ASSERT_EQ(shared.stickers.size(), 1u);
    EXPECT_EQ(sticking().serverPacks.value(server).stickers.size(), 1u);

    std::vector<QString> made;
    for (int i = 0; i < 5; ++i) {
        const auto up = test::runTask(controller().uploadFile(
            picture(QStringLiteral("p%1.png").arg(i), QColor(40 * i, 90, 200)), "stickers"));
        made.push_back(
            test::runTask(controller().createPack(QStringLiteral("Pack %1").arg(i), "stickers", std::nullopt,
                                                  false, false, {spec(up.ready->mediaId, "🙂")}))
                .id);
    }
    for (int i = 0; i < 4; ++i) test::runTask(controller().addServerPack(server, made[i]));
    try {
        test::runTask(controller().addServerPack(server, made[4]));
        ADD_FAILURE() << "a sixth sticker pack was shared";
    } catch (const net::GatewayException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("server_packs_max"));
    }
    auto reordered = test::runTask(
        controller().reorderServerPacks(server, "stickers", {made[0], QStringLiteral("pack-faces")}));
    EXPECT_EQ(reordered.stickers[0].id, made[0]);
    EXPECT_EQ(reordered.stickers[1].id, QStringLiteral("pack-faces"));
    auto fewer = test::runTask(controller().removeServerPack(server, QStringLiteral("pack-faces")));
    EXPECT_EQ(fewer.stickers.size(), 4u);
    EXPECT_EQ(sticking().serverPacks.value(server).stickers.size(), 4u);
}

}  // namespace
