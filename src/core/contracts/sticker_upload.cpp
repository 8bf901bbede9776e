#include "core/contracts/sticker_upload.gen.h"
#include "core/json/record_impl.h"

namespace talemo::contracts {

StickerUploadReady StickerUploadReady::fromJson(const Json& json) {
    const json::ObjectReader in(json, "StickerUploadReady");
    const char* mediaKey = in.has("mediaId") ? "mediaId" : "id";
    const char* bytesKey = in.has("bytes") ? "bytes" : "sizeBytes";
    return StickerUploadReady{
        .mediaId = in.required<QString>(mediaKey),
        .format = in.orDefault<QString>("format", QStringLiteral("webp")),
        .width = in.optional<std::int64_t>("width"),
        .height = in.optional<std::int64_t>("height"),
        .bytes = in.optional<std::int64_t>(bytesKey),
        .durationMs = in.optional<std::int64_t>("durationMs"),
        .notes = in.orDefault<json::List<StickerUploadNote>>("notes", {}),
    };
}

StickerUploadAnswer StickerUploadAnswer::fromJson(const Json& json) {
    const json::ObjectReader in(json, "StickerUploadAnswer");
    const Json* status = in.find("status");
    if (status && status->is_string() && status->get<std::string>() == "processing") {
        return StickerUploadAnswer{.ready = std::nullopt, .uploadId = in.required<QString>("uploadId")};
    }
    return StickerUploadAnswer{.ready = StickerUploadReady::fromJson(json), .uploadId = std::nullopt};
}

StickerUploadResult StickerUploadResult::fromJson(const Json& json) {
    const json::ObjectReader in(json, "StickerUploadResult");
    const Json* ok = in.find("ok");
    const bool ready = ok && ok->is_boolean() && ok->get<bool>();
    const QString uploadId = in.orDefault<QString>("uploadId", QString());
    if (ready)
        return StickerUploadResult{
            .uploadId = uploadId, .ready = StickerUploadReady::fromJson(json), .error = std::nullopt};
    const Json* error = in.find("error");
    return StickerUploadResult{
        .uploadId = uploadId,
        .ready = std::nullopt,
        .error = StickerUploadError::fromJson(error ? *error : Json::object()),
    };
}

}  // namespace talemo::contracts
