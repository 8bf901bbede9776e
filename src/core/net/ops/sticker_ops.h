#pragma once

// Operations of sticker packs and custom emoji packs: the user's packs with favourites and recents,
// search, links and short names, installing, archiving and deleting, editing packs and their stickers,
// conversion to an emoji pack, and custom emoji by media id. Images are uploaded over the REST client first
// and named here by media id. None keeps state; "stickers:changed" and the upload events are subscribed
// on the port (GatewayPort::on).

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/json/list.h"
#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct StickerPackPayload;
struct StickerPayload;
struct StickerSetPayload;
struct StickerUploadResult;
struct ResolvedEmoji;
struct NewStickerSpec;
}  // namespace talemo::contracts

namespace talemo::net {

// Its own results, declared in sticker_results.records: include "core/net/ops/sticker_results.gen.h" to use
// them.
struct ShortNameCheck;
struct FaveResult;

class StickerOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    // ---- the user's collection
    QCoro::Task<std::vector<contracts::StickerPackPayload>> listStickerPacks() const;
    // The packs with the favourite and recent stickers; a server that answers with the bare list of packs
    // gives empty favourites and recents.
    QCoro::Task<contracts::StickerSetPayload> listStickerSet() const;
    QCoro::Task<std::vector<contracts::StickerPayload>> listRecentStickers() const;
    QCoro::Task<std::vector<contracts::StickerPayload>> listFaveStickers() const;
    // The processing state of images uploaded for new stickers.
    QCoro::Task<std::vector<contracts::StickerUploadResult>> stickerUploadStatus(QStringList uploadIds) const;

    // ---- search, links, short names
    QCoro::Task<std::vector<contracts::StickerPayload>> searchStickers(QString q, QStringList emojis) const;
    QCoro::Task<std::vector<contracts::StickerPackPayload>> searchStickerPacks(QString query) const;
    QCoro::Task<contracts::StickerPackPayload> getStickerPack(QString packId) const;
    // By share link: the short name, the pack id, or both.
    QCoro::Task<contracts::StickerPackPayload> stickerPackByLink(
        std::optional<QString> packId = std::nullopt, std::optional<QString> shortName = std::nullopt) const;
    // `packId`: the pack being edited, whose own name counts as free.
    QCoro::Task<ShortNameCheck> isStickerShortNameFree(QString shortName,
                                                       std::optional<QString> packId = std::nullopt) const;

    // ---- installed packs
    QCoro::Task<contracts::StickerPackPayload> installStickerPack(QString packId) const;
    QCoro::Task<> uninstallStickerPack(QString packId) const;
    QCoro::Task<contracts::StickerPackPayload> archiveStickerPack(QString packId, bool archived) const;
    QCoro::Task<> deleteStickerPack(QString packId) const;
    // `packIds` in their new order.
    QCoro::Task<> reorderStickerPacks(QStringList packIds) const;

    // ---- editing packs and stickers
    QCoro::Task<contracts::StickerPackPayload> reorderStickers(QString packId, QStringList stickerIds) const;
    QCoro::Task<contracts::StickerPackPayload> addStickersToPack(
        QString packId, json::List<contracts::NewStickerSpec> stickers) const;
    QCoro::Task<contracts::StickerPackPayload> removeStickerFromPack(QString packId, QString stickerId) const;
    // Changes only what is given; answers with the pack that holds the sticker.
    QCoro::Task<contracts::StickerPackPayload> updateSticker(QString stickerId,
                                                             std::optional<QStringList> emojis,
                                                             std::optional<QStringList> keywords,
                                                             std::optional<QString> name,
                                                             std::optional<QString> mediaId) const;
    // Changes only what is given.
    QCoro::Task<contracts::StickerPackPayload> updateStickerPack(QString packId, std::optional<QString> title,
                                                                 std::optional<QString> shortName,
                                                                 std::optional<QString> thumbStickerId,
                                                                 std::optional<bool> anonymous,
                                                                 std::optional<bool> textColor) const;
    // `kind`: "stickers" or "emoji". An empty short name is left out.
    QCoro::Task<contracts::StickerPackPayload> createStickerPack(
        QString title, QString kind, std::optional<QString> shortName, bool anonymous, bool textColor,
        json::List<contracts::NewStickerSpec> stickers) const;
    QCoro::Task<contracts::StickerPackPayload> convertToEmojiPack(QString packId) const;

    // ---- favourites, recents, custom emoji
    // `on`: add to the favourites, or remove from them.
    QCoro::Task<FaveResult> faveSticker(QString stickerId, bool on) const;
    // The recent stickers afterwards.
    QCoro::Task<std::vector<contracts::StickerPayload>> removeRecentSticker(QString stickerId) const;
    // The custom emoji the server knows among `mediaIds`.
    QCoro::Task<std::vector<contracts::ResolvedEmoji>> resolveEmoji(QStringList mediaIds) const;
};

// The area on the container's gateway port.
extern const state::Provider<StickerOps> stickerOpsProvider;

}  // namespace talemo::net
