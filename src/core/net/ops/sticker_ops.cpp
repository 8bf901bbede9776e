// Typed operations: sticker packs, stickers, favourites and recents, custom emoji.
#include "core/net/ops/sticker_ops.h"

#include "core/contracts/sticker.gen.h"
#include "core/contracts/sticker_ops.gen.h"
#include "core/contracts/sticker_upload.gen.h"
#include "core/net/gateway/gateway_ops.h"
#include "core/net/ops/sticker_results.gen.h"

namespace talemo::net {

using namespace contracts;
using ops::Payload;

namespace {

// The whole collection; a bare list is the packs alone.
StickerSetPayload readStickerSet(const Json& d) {
    if (d.is_array()) return StickerSetPayload{.packs = ops::readList<StickerPackPayload>(d)};
    return ops::readRecord<StickerSetPayload>(d);
}
std::vector<ResolvedEmoji> readResolved(const Json& d) {
    const Json& emoji = ops::field(d, "emoji");
    if (!emoji.is_array()) return {};
    return ops::readList<ResolvedEmoji>(emoji);
}

Json pack(const QString& packId) {
    return Payload().put("packId", packId);
}

}  // namespace

// `free` only when it is the flag true; `malformed` for the server's "link_format" error.
ShortNameCheck ShortNameCheck::fromJson(const Json& d) {
    const bool free = ops::trueFlag(d, "free");
    const Json& error = ops::field(d, "error");
    return {free, error.is_string() && error.get<std::string>() == "link_format"};
}

const state::Provider<StickerOps> stickerOpsProvider = ops::areaProvider<StickerOps>("stickerOpsProvider");

QCoro::Task<std::vector<StickerPackPayload>> StickerOps::listStickerPacks() const {
    return request(QStringLiteral("stickers:packs"), Payload(), &ops::readList<StickerPackPayload>);
}

QCoro::Task<StickerSetPayload> StickerOps::listStickerSet() const {
    return request(QStringLiteral("stickers:packs"), Payload().put("lists", true), &readStickerSet);
}

QCoro::Task<std::vector<StickerPayload>> StickerOps::listRecentStickers() const {
    return request(QStringLiteral("stickers:recents"), Payload(), &ops::readList<StickerPayload>);
}

QCoro::Task<std::vector<StickerPayload>> StickerOps::listFaveStickers() const {
    return request(QStringLiteral("stickers:faves"), Payload(), &ops::readList<StickerPayload>);
}

QCoro::Task<std::vector<StickerUploadResult>> StickerOps::stickerUploadStatus(QStringList uploadIds) const {
    return request(QStringLiteral("stickers:upload-status"), Payload().put("uploadIds", uploadIds),
                   &ops::readList<StickerUploadResult>);
}

QCoro::Task<std::vector<StickerPayload>> StickerOps::searchStickers(QString q, QStringList emojis) const {
    return request(QStringLiteral("stickers:search-stickers"), Payload().put("q", q).put("emojis", emojis),
                   &ops::readList<StickerPayload>);
}

QCoro::Task<std::vector<StickerPackPayload>> StickerOps::searchStickerPacks(QString query) const {
    return request(QStringLiteral("stickers:search"), Payload().put("query", query).put("kind", "stickers"),
                   &ops::readList<StickerPackPayload>);
}

QCoro::Task<StickerPackPayload> StickerOps::getStickerPack(QString packId) const {
    return request(QStringLiteral("stickers:pack"), pack(packId), &ops::readRecord<StickerPackPayload>);
}

QCoro::Task<StickerPackPayload> StickerOps::stickerPackByLink(std::optional<QString> packId,
                                                              std::optional<QString> shortName) const {
    return request(QStringLiteral("stickers:by-link"),
                   Payload().putIfGiven("shortName", shortName).putIfGiven("packId", packId),
                   &ops::readRecordAt<StickerPackPayload, "pack">);
}

QCoro::Task<ShortNameCheck> StickerOps::isStickerShortNameFree(QString shortName,
                                                               std::optional<QString> packId) const {
    return request(QStringLiteral("stickers:short-name-free"),
                   Payload().put("shortName", shortName).putIfGiven("packId", packId),
                   &ShortNameCheck::fromJson);
}

QCoro::Task<StickerPackPayload> StickerOps::installStickerPack(QString packId) const {
    return request(QStringLiteral("stickers:install"), pack(packId), &ops::readRecord<StickerPackPayload>);
}

QCoro::Task<> StickerOps::uninstallStickerPack(QString packId) const {
    return requestNone(QStringLiteral("stickers:uninstall"), pack(packId));
}

QCoro::Task<StickerPackPayload> StickerOps::archiveStickerPack(QString packId, bool archived) const {
    return request(QStringLiteral("stickers:archive"),
                   Payload().put("packId", packId).put("archived", archived),
                   &ops::readRecord<StickerPackPayload>);
}

QCoro::Task<> StickerOps::deleteStickerPack(QString packId) const {
    return requestNone(QStringLiteral("stickers:delete-pack"), pack(packId));
}

QCoro::Task<> StickerOps::reorderStickerPacks(QStringList packIds) const {
    return requestNone(QStringLiteral("stickers:reorder-packs"), Payload().put("packIds", packIds));
}

QCoro::Task<StickerPackPayload> StickerOps::reorderStickers(QString packId, QStringList stickerIds) const {
    return request(QStringLiteral("stickers:reorder-stickers"),
                   Payload().put("packId", packId).put("stickerIds", stickerIds),
                   &ops::readRecord<StickerPackPayload>);
}

QCoro::Task<StickerPackPayload> StickerOps::addStickersToPack(QString packId,
                                                              json::List<NewStickerSpec> stickers) const {
    return request(QStringLiteral("stickers:add-stickers"),
                   Payload().put("packId", packId).put("stickers", stickers),
                   &ops::readRecord<StickerPackPayload>);
}

QCoro::Task<StickerPackPayload> StickerOps::removeStickerFromPack(QString packId, QString stickerId) const {
    return request(QStringLiteral("stickers:remove-sticker"),
                   Payload().put("packId", packId).put("stickerId", stickerId),
                   &ops::readRecord<StickerPackPayload>);
}

QCoro::Task<StickerPackPayload> StickerOps::updateSticker(QString stickerId,
                                                          std::optional<QStringList> emojis,
                                                          std::optional<QStringList> keywords,
                                                          std::optional<QString> name,
                                                          std::optional<QString> mediaId) const {
    return request(QStringLiteral("stickers:update-sticker"),
                   Payload()
                       .put("stickerId", stickerId)
                       .putIfGiven("emojis", emojis)
                       .putIfGiven("keywords", keywords)
                       .putIfGiven("name", name)
                       .putIfGiven("mediaId", mediaId),
                   &ops::readRecord<StickerPackPayload>);
}

QCoro::Task<StickerPackPayload> StickerOps::updateStickerPack(QString packId, std::optional<QString> title,
                                                              std::optional<QString> shortName,
                                                              std::optional<QString> thumbStickerId,
                                                              std::optional<bool> anonymous,
                                                              std::optional<bool> textColor) const {
    return request(QStringLiteral("stickers:update-pack"),
                   Payload()
                       .put("packId", packId)
                       .putIfGiven("title", title)
                       .putIfGiven("shortName", shortName)
                       .putIfGiven("thumbStickerId", thumbStickerId)
                       .putIfGiven("anonymous", anonymous)
                       .putIfGiven("textColor", textColor),
                   &ops::readRecord<StickerPackPayload>);
}

QCoro::Task<StickerPackPayload> StickerOps::createStickerPack(QString title, QString kind,
                                                              std::optional<QString> shortName,
                                                              bool anonymous, bool textColor,
                                                              json::List<NewStickerSpec> stickers) const {
    Payload payload;
    payload.put("title", title).put("kind", kind);
    if (shortName && !shortName->isEmpty()) payload.put("shortName", *shortName);
    payload.put("anonymous", anonymous).put("textColor", textColor).put("stickers", stickers);
    return request(QStringLiteral("stickers:create-pack"), payload, &ops::readRecord<StickerPackPayload>);
}

QCoro::Task<StickerPackPayload> StickerOps::convertToEmojiPack(QString packId) const {
    return request(QStringLiteral("stickers:convert-to-emoji"), pack(packId),
                   &ops::readRecordAt<StickerPackPayload, "pack">);
}

QCoro::Task<FaveResult> StickerOps::faveSticker(QString stickerId, bool on) const {
    return request(QStringLiteral("stickers:fave"), Payload().put("stickerId", stickerId).put("on", on),
                   &ops::readRecord<FaveResult>);
}

QCoro::Task<std::vector<StickerPayload>> StickerOps::removeRecentSticker(QString stickerId) const {
    return request(QStringLiteral("stickers:recent-remove"), Payload().put("stickerId", stickerId),
                   &ops::readTolerantListAt<StickerPayload, "recents">);
}

QCoro::Task<std::vector<ResolvedEmoji>> StickerOps::resolveEmoji(QStringList mediaIds) const {
    return request(QStringLiteral("stickers:resolve"), Payload().put("mediaIds", mediaIds), &readResolved);
}

}  // namespace talemo::net
