#pragma once

// Operations of GIFs: sending one as a message, the popular list, search, the user's saved GIFs, what is
// known of a message's GIF, and the shared catalog with its pending cards, tags and author hiding.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct GifPayload;
struct GifCatalogCardPayload;
struct GifOfMessage;
struct GifSaveRef;
struct MessagePayload;
}  // namespace talemo::contracts

namespace talemo::net {

// Its own results, declared in gif_results.records: include "core/net/ops/gif_results.gen.h" to use them.
struct GifPage;
struct GifSaveAnswer;

class GifOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    // Sends a GIF message named by its catalog item, the user's saved entry, or both. Made like a message
    // send: fails at once without a connection and as soon as the socket drops, 10 s time-out; `onEmitted`
    // runs once the request is handed to the socket, `onLateAck` gets the stored message of an
    // acknowledgement that came after the call had failed.
    QCoro::Task<contracts::MessagePayload> sendGif(
        QString conversationId, QString clientId, std::optional<QString> gifItemId = std::nullopt,
        std::optional<QString> savedId = std::nullopt, std::optional<QString> replyTo = std::nullopt,
        std::function<void()> onEmitted = nullptr,
        std::function<void(const contracts::MessagePayload&)> onLateAck = nullptr) const;
    // The first page of popular GIFs, its items only.
    QCoro::Task<std::vector<contracts::GifPayload>> popularGifs() const;
    QCoro::Task<GifPage> searchGifs(QString q, std::int64_t offset) const;
    QCoro::Task<GifPage> listSavedGifs(std::int64_t offset = 0) const;
    // The user's catalog cards awaiting completion.
    QCoro::Task<std::vector<contracts::GifCatalogCardPayload>> gifCatalogPending() const;
    QCoro::Task<contracts::GifOfMessage> gifOfMessage(QString conversationId, QString messageId,
                                                      QString attachmentId) const;
    QCoro::Task<GifSaveAnswer> saveGif(contracts::GifSaveRef ref) const;
    QCoro::Task<> unsaveGif(QString savedId) const;
    // Adds a message's GIF to the shared catalog, without tags; the new catalog item.
    QCoro::Task<contracts::GifPayload> addGifToCatalog(QString conversationId, QString messageId,
                                                       QString attachmentId) const;
    QCoro::Task<> removeGifFromCatalog(QString gifItemId) const;
    QCoro::Task<contracts::GifPayload> updateGifTags(QString gifItemId, QStringList tags) const;
    // Hides the contributor of a catalog item.
    QCoro::Task<contracts::GifPayload> setGifAnonymous(QString gifItemId) const;
};

// The area on the container's gateway port.
extern const state::Provider<GifOps> gifOpsProvider;

}  // namespace talemo::net
