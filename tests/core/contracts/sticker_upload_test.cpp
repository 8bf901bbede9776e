// Sticker upload answers and results, and the emoji search forms and categories.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/sticker_categories.h"
#include "core/contracts/sticker_upload.gen.h"
#include "core/contracts/sticker_upload_refused.h"
#include "core/json/codec.h"
#include "core/json/failures.h"

using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

namespace {
QString cp(std::initializer_list<char32_t> points) {
    QString out;
    for (char32_t p : points) out.append(QString::fromUcs4(&p, 1));
    return out;
}
}  // namespace

TEST(StickerUpload, AnswersAreProcessingOrReady) {
    const auto processing =
        StickerUploadAnswer::fromJson(parseJson(R"({"status": "processing", "uploadId": "u"})"));
    EXPECT_EQ(processing.uploadId, QStringLiteral("u"));
    EXPECT_FALSE(processing.ready.has_value());
    EXPECT_THROW(StickerUploadAnswer::fromJson(parseJson(R"({"status": "processing", "uploadId": 5})")),
                 TypeFailure);

    const auto ready = StickerUploadAnswer::fromJson(parseJson(R"({"status": "done", "mediaId": "m"})"));
    ASSERT_TRUE(ready.ready.has_value());
    EXPECT_FALSE(ready.uploadId.has_value());
    EXPECT_EQ(ready.ready->mediaId, QStringLiteral("m"));
    EXPECT_EQ(ready.ready->format, QStringLiteral("webp"));
    EXPECT_TRUE(ready.ready->notes.empty());

    const auto byId =
        StickerUploadReady::fromJson(parseJson(R"({"id": "i", "sizeBytes": 9.7, "width": 512})"));
    EXPECT_EQ(byId.mediaId, QStringLiteral("i"));
    EXPECT_EQ(byId.bytes, 9);
    EXPECT_EQ(byId.width, 512);
    const auto both =
        StickerUploadReady::fromJson(parseJson(R"({"id": "i", "mediaId": "m", "bytes": 1, "sizeBytes": 2})"));
    EXPECT_EQ(both.mediaId, QStringLiteral("m"));
    EXPECT_EQ(both.bytes, 1);
    EXPECT_THROW(StickerUploadReady::fromJson(parseJson(R"({"format": "webp"})")), TypeFailure);
    EXPECT_THROW(StickerUploadReady::fromJson(parseJson(R"({"mediaId": "m", "notes": [5]})")), TypeFailure);
    EXPECT_THROW(StickerUploadReady::fromJson(parseJson(R"({"mediaId": "m", "width": "512"})")), TypeFailure);

    const auto notes = StickerUploadReady::fromJson(
        parseJson(R"({"mediaId": "m", "notes": [{"fromSec": 2}, {"code": "muted"}]})"));
    ASSERT_EQ(notes.notes.size(), 2u);
    EXPECT_EQ(notes.notes[0].code, QString());
    EXPECT_EQ(notes.notes[0].fromSec, 2.0);
    EXPECT_EQ(notes.notes[1], (StickerUploadNote{.code = QStringLiteral("muted"), .fromSec = std::nullopt}));
}

TEST(StickerUpload, ResultsAreReadyOnlyForTheValueTrue) {
    const auto ok = StickerUploadResult::fromJson(
        parseJson(R"({"ok": true, "uploadId": "u", "mediaId": "m", "error": {"code": "x"}})"));
    EXPECT_TRUE(ok.ready.has_value());
    EXPECT_FALSE(ok.error.has_value());
    EXPECT_EQ(ok.uploadId, QStringLiteral("u"));
    for (const char* notOk :
         {R"({"ok": false})", R"({})", R"({"ok": "true", "mediaId": "m"})", R"({"ok": 1})"}) {
        const auto result = StickerUploadResult::fromJson(parseJson(notOk));
        EXPECT_FALSE(result.ready.has_value()) << notOk;
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->code, QStringLiteral("wrong_type"));
        EXPECT_EQ(result.uploadId, QString());
    }
    const auto refused = StickerUploadResult::fromJson(
        parseJson(R"({"ok": false, "error": {"code": "tgs_invalid", "reason": "fps"}})"));
    EXPECT_EQ(*refused.error, (StickerUploadError{.code = QStringLiteral("tgs_invalid"),
                                                  .type = std::nullopt,
                                                  .reason = QStringLiteral("fps")}));
    EXPECT_THROW(StickerUploadResult::fromJson(parseJson(R"({"ok": false, "error": 5})")), TypeFailure);
    EXPECT_EQ(StickerUploadRefused(StickerUploadError{.code = QStringLiteral("too_big")}).toString(),
              QStringLiteral("StickerUploadRefused(too_big)"));
}

TEST(StickerSearchForms, BareFormsCatalogFormsAndSelectors) {
    const QString thumbs = cp({0x1F44D});
    EXPECT_EQ(bareEmoji(cp({0x1F44D, 0x1F3FD})), thumbs);
    EXPECT_EQ(bareEmoji(cp({0x2764, 0xFE0F})), cp({0x2764}));
    EXPECT_EQ(bareEmoji(cp({0x1F468, 0x200D, 0x1F469})), cp({0x1F468, 0x200D, 0x1F469})) << "joiners stay";
    const QString lone = QString(QChar(0xD83D)) + cp({0x1F3FB});
    EXPECT_EQ(bareEmoji(lone), QString(QChar(0xD83D)))
        << "an unpaired surrogate is one code point of its own";

    auto same = [](const QString& bare) -> std::optional<QString> { return bare; };
    auto none = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    EXPECT_EQ(stickerSearchForms({cp({0x1F44D, 0x1F3FD})}, same),
              (QStringList{thumbs, cp({0x1F44D, 0xFE0F})}));
    auto heart = [](const QString&) -> std::optional<QString> { return cp({0x2764, 0xFE0F}); };
    EXPECT_EQ(stickerSearchForms({cp({0x2764, 0xFE0F})}, heart),
              (QStringList{cp({0x2764}), cp({0x2764, 0xFE0F})}));
    EXPECT_EQ(stickerSearchForms({cp({0x2764, 0xFE0F})}, none),
              (QStringList{cp({0x2764}), cp({0x2764, 0xFE0F})}));
    const QString family = cp({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});
    EXPECT_EQ(stickerSearchForms({family}, none), QStringList{family});
    auto toned = [](const QString&) -> std::optional<QString> { return cp({0x1F44B, 0x1F3FF, 0xFE0F}); };
    EXPECT_EQ(stickerSearchForms({cp({0x1F44B})}, toned),
              (QStringList{cp({0x1F44B}), cp({0x1F44B, 0xFE0F})}));
    EXPECT_TRUE(stickerSearchForms({QString(), cp({0xFE0F, 0x1F3FB})}, same).isEmpty());
    EXPECT_EQ(stickerSearchForms({thumbs, cp({0x1F44D, 0x1F3FB})}, same),
              (QStringList{thumbs, cp({0x1F44D, 0xFE0F})}));
}

TEST(StickerCategories, ElevenChipsInOrder) {
    const auto& categories = stickerCategories();
    ASSERT_EQ(categories.size(), 11u);
    EXPECT_EQ(categories[0].symbol, cp({0x1F525}));
    EXPECT_EQ(categories[2].symbol, cp({0x2764, 0xFE0F}));
    EXPECT_EQ(categories[3].words,
              (QStringList{QStringLiteral(u"да"), QStringLiteral(u"ок"), QStringLiteral(u"класс")}));
    EXPECT_EQ(categories[3].words.join(QLatin1Char(' ')), QStringLiteral(u"да ок класс"));
    EXPECT_EQ(categories[10].categoryEmojis.back(), cp({0x2615}));
    for (const auto& c : categories) EXPECT_EQ(c.categoryEmojis.front(), c.symbol);
}
