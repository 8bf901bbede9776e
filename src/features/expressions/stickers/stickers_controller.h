#pragma once

// The user's sticker and emoji packs, favourite and recent stickers and the packs servers share: loaded on
// demand, kept current from pushed changes and reconnections, changed through the gateway.

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/sticker.gen.h"
#include "core/contracts/sticker_ops.gen.h"
#include "core/contracts/sticker_upload.gen.h"
#include "core/json/list.h"
#include "core/platform/broadcast.h"
#include "core/state/notifier.h"

namespace talemo::net {
class BootstrapRetry;
}
namespace talemo::state {
class ClockTimer;
}

namespace talemo::expressions {

using contracts::ServerExpressionsPayload;
using contracts::StickerPackPayload;
using contracts::StickerPayload;

struct StickersState {
    json::List<StickerPackPayload> packs;
    json::List<StickerPayload> faves;
    json::List<StickerPayload> recents;
    QHash<QString, ServerExpressionsPayload> serverPacks;
    bool loading = false;
    bool loaded = false;
    std::optional<QString> error;

    bool isFave(const QString& stickerId) const;
    // The first emoji of the first sticker (packs in order) with this media id.
    std::optional<QString> emojiForMedia(const QString& mediaId) const;
    bool operator==(const StickersState&) const = default;
};

// A new list that starts with `sticker`, then the others of `list` in order, at most `max`.
json::List<StickerPayload> stickerListWith(const json::List<StickerPayload>& list,
                                           const StickerPayload& sticker, std::size_t max);
// The sticker packs the panels offer: no emoji packs, no archived ones; with `raiseUsed` built-in packs
// first and the rest by their last use, the most recent first.
std::vector<StickerPackPayload> panelStickerPacks(const json::List<StickerPackPayload>& packs,
                                                  bool raiseUsed);
bool isBuiltinPack(const StickerPackPayload& pack);

// A finished pack conversion: the new emoji pack and how many stickers could not become emoji.
struct ConvertReady {
    QString packId;
    int skipped = 0;
};

class StickersController : public state::Notifier<StickersState> {
public:
    static constexpr auto scopeDebounce = std::chrono::milliseconds(300);

    StickersController();
    ~StickersController() override;
    StickersState build() override;

    QCoro::Task<> ensureLoaded();
    QCoro::Task<bool> load();
    QCoro::Task<std::optional<ServerExpressionsPayload>> refreshServerPacks(QString serverId);
    QCoro::Task<std::optional<ServerExpressionsPayload>> ensureServerPacks(QString serverId);
    bool serverPacksKnown() const;
    // Whether favourites and recents are kept by the server: the feature list said so at the build or at
    // the last time the connection became ready, or says so now.
    bool listsKept() const { return serverPacksSeen_ || serverPacksKnown(); }

    // Optimistic; a failure takes back only this change, reloads the faves and reaches the caller.
    QCoro::Task<std::optional<QString>> fave(StickerPayload sticker, bool on);
    QCoro::Task<> removeRecent(StickerPayload sticker);
    void noteSent(const StickerPayload& sticker);
    void noteUsed(const QString& packId);

    // Pack operations. Failures reach the caller and leave the packs as they were.
    // Drops every pack with the answer's id and appends the answer; returns it.
    QCoro::Task<StickerPackPayload> installPack(QString packId);
    // Both drop every pack with that id.
    QCoro::Task<> uninstallPack(QString packId);
    QCoro::Task<> deletePack(QString packId);
    // Replaces the pack in place, or appends it when it is not among the packs.
    QCoro::Task<StickerPackPayload> archivePack(QString packId, bool archived);
    // Sends only the given fields; puts the answer in place of the pack (a pack not held is not added).
    QCoro::Task<StickerPackPayload> updatePack(QString packId, std::optional<QString> title = std::nullopt,
                                               std::optional<QString> shortName = std::nullopt,
                                               std::optional<bool> anonymous = std::nullopt,
                                               std::optional<bool> textColor = std::nullopt,
                                               std::optional<QString> thumbStickerId = std::nullopt);
    // Optimistic: the packs take the new order at once (built-in packs stay first, packs left out follow
    // the ordered ones); a failure reloads the packs and reaches the caller.
    QCoro::Task<> reorderPacks(QStringList packIds);
    // Drops any pack with the answer's id and appends the answer.
    QCoro::Task<StickerPackPayload> createPack(QString title, QString kind, std::optional<QString> shortName,
                                               bool anonymous, bool textColor,
                                               std::vector<contracts::NewStickerSpec> stickers);
    // Each puts the answer in place of the pack.
    QCoro::Task<StickerPackPayload> addStickers(QString packId,
                                                std::vector<contracts::NewStickerSpec> stickers);
    QCoro::Task<StickerPackPayload> removeSticker(QString packId, QString stickerId);
    QCoro::Task<StickerPackPayload> updateSticker(QString stickerId, std::optional<QStringList> emojis,
                                                  std::optional<QStringList> keywords,
                                                  std::optional<QString> mediaId,
                                                  std::optional<QString> name);
    QCoro::Task<StickerPackPayload> reorderStickers(QString packId, QStringList stickerIds);
    struct ShortNameAnswer {
        bool free = false;
        bool malformed = false;
    };
    QCoro::Task<ShortNameAnswer> isShortNameFree(QString shortName, std::optional<QString> packId);

    // Shared packs of a server; each stores the server's answer.
    QCoro::Task<ServerExpressionsPayload> addServerPack(QString serverId, QString packId);
    QCoro::Task<ServerExpressionsPayload> removeServerPack(QString serverId, QString packId);
    QCoro::Task<ServerExpressionsPayload> reorderServerPacks(QString serverId, QString kind,
                                                             QStringList packIds);

    // Uploads a file for a new sticker. An answer still processing keeps its upload id pending until its
    // result is delivered through `uploadResults` or it is forgotten. Refusals throw StickerUploadRefused.
    QCoro::Task<contracts::StickerUploadAnswer> uploadFile(QString file, QString kind);
    using UploadListener = std::function<void(const contracts::StickerUploadResult&)>;
    // Results of pending uploads, each delivered once; the returned id ends the listening.
    int listenUploadResults(UploadListener listener);
    void endUploadResults(int id);
    // Whether it was pending; a later result for it is dropped.
    bool forgetUpload(const QString& uploadId);
    // Hands a result to the listeners when its id is pending (from the push or the status poll).
    void deliverUpload(const contracts::StickerUploadResult& result);

    // Starts turning a sticker pack into a new emoji pack; drops any pack with the new pack's id and
    // appends the answer (the source pack stays). The conversion's end comes through `convertReady`.
    QCoro::Task<StickerPackPayload> convertToEmoji(QString packId);
    // One record per "stickers:convert-ready" event; records are not replayed to later listeners.
    platform::Broadcast<ConvertReady>& convertReady() { return convertReady_; }

    // Stickers matching a text or emoji; an empty list without a request where the server keeps no
    // shared packs. Failures reach the caller.
    QCoro::Task<std::vector<StickerPayload>> searchStickers(QString query, QStringList emojis);
    // Sticker packs matching a text. Failures reach the caller.
    QCoro::Task<std::vector<StickerPackPayload>> searchPacks(QString query);

    QCoro::Task<StickerPackPayload> getPack(QString packId);
    QCoro::Task<StickerPackPayload> getPackByLink(std::optional<QString> packId,
                                                  std::optional<QString> shortName);

private:
    void replacePack(const StickerPackPayload& pack);
    void dropPack(const QString& packId);
    // Puts the pack at the end of the list (in place of an older copy of it).
    void appendPack(const StickerPackPayload& pack);
    void update(const std::function<void(StickersState&)>& change);
    void onChanged(const Json& payload);
    void reloadScopes();
    QCoro::Task<> loadFaves();
    QCoro::Task<> loadRecents();

    std::vector<std::function<void()>> subscriptions_;
    std::unique_ptr<net::BootstrapRetry> retry_;
    std::unique_ptr<state::ClockTimer> scopeTimer_;
    QSet<QString> pendingScopes_;  // "" for an event without a scope
    QCoro::Task<> askConverting();
    void setServerPacks(const ServerExpressionsPayload& payload);
    QSet<QString> pendingUploads_;
    // Results pushed before the upload's own answer named their id, kept a while for it.
    struct EarlyUpload {
        contracts::StickerUploadResult result;
        std::chrono::milliseconds at;
    };
    static constexpr std::size_t kEarlyUploadsKept = 100;
    static constexpr std::chrono::milliseconds kEarlyUploadLife{120000};
    static constexpr std::chrono::milliseconds kUploadStatusAfter{15000};
    std::vector<EarlyUpload> earlyUploads_;
    std::unique_ptr<state::ClockTimer> statusTimer_;
    void keepEarlyUpload(const contracts::StickerUploadResult& result);
    void dropStaleEarlyUploads();
    std::vector<std::pair<int, UploadListener>> uploadListeners_;
    int nextUploadListener_ = 1;
    int loadGeneration_ = 0;
    bool serverPacksSeen_ = false;
    platform::Broadcast<ConvertReady> convertReady_;
};

extern const state::NotifierProvider<StickersController> stickersControllerProvider;

}  // namespace talemo::expressions
