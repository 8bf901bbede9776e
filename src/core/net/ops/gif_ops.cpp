// Typed operations: GIFs.
#include "core/net/ops/gif_ops.h"

#include "core/contracts/gif.gen.h"
#include "core/contracts/gif_save_ref.h"
#include "core/contracts/message.gen.h"
#include "core/net/gateway/gateway_ops.h"
#include "core/net/ops/gif_results.gen.h"

namespace talemo::net {

using namespace std::chrono_literals;
using namespace contracts;
using ops::Payload;

namespace {

std::vector<GifPayload> readPageItems(const Json& data) {
    return ops::readRecord<GifPage>(data).items.items();
}

// Anything but a list is no cards; the elements of a list must be maps.
std::vector<GifCatalogCardPayload> readCards(const Json& data) {
    if (!data.is_array()) return {};
    return ops::readList<GifCatalogCardPayload>(data);
}

Json messageGif(const QString& conversationId, const QString& messageId, const QString& attachmentId) {
    return Payload()
        .put("conversationId", conversationId)
        .put("messageId", messageId)
        .put("attachmentId", attachmentId);
}

}  // namespace

const state::Provider<GifOps> gifOpsProvider = ops::areaProvider<GifOps>("gifOpsProvider");

QCoro::Task<MessagePayload> GifOps::sendGif(QString conversationId, QString clientId,
                                            std::optional<QString> gifItemId, std::optional<QString> savedId,
                                            std::optional<QString> replyTo, std::function<void()> onEmitted,
                                            std::function<void(const MessagePayload&)> onLateAck) const {
    const Json payload = Payload()
                             .put("conversationId", conversationId)
                             .putIfGiven("gifItemId", gifItemId)
                             .putIfGiven("savedId", savedId)
                             .putIfGiven("replyTo", replyTo)
                             .put("clientId", clientId);
    return ackCall<MessagePayload>(QStringLiteral("gifs:send"), payload, &ops::readAckRecord<MessagePayload>,
                                   {.timeout = 10s,
                                    .failFast = true,
                                    .failOnDisconnect = true,
                                    .onEmitted = std::move(onEmitted),
                                    .onLateAck = std::move(onLateAck)});
}

QCoro::Task<std::vector<GifPayload>> GifOps::popularGifs() const {
    return request(QStringLiteral("gifs:popular"), Payload().put("offset", 0), &readPageItems);
}

QCoro::Task<GifPage> GifOps::searchGifs(QString q, std::int64_t offset) const {
    return request(QStringLiteral("gifs:search"), Payload().put("q", q).put("offset", offset),
                   &ops::readRecord<GifPage>);
}

QCoro::Task<GifPage> GifOps::listSavedGifs(std::int64_t offset) const {
    return request(QStringLiteral("gifs:saved"), Payload().put("offset", offset), &ops::readRecord<GifPage>);
}

QCoro::Task<std::vector<GifCatalogCardPayload>> GifOps::gifCatalogPending() const {
    return request(QStringLiteral("gifs:catalog-pending"), Payload(), &readCards);
}

QCoro::Task<GifOfMessage> GifOps::gifOfMessage(QString conversationId, QString messageId,
                                               QString attachmentId) const {
    return request(QStringLiteral("gifs:of-message"), messageGif(conversationId, messageId, attachmentId),
                   &ops::readRecord<GifOfMessage>);
}

QCoro::Task<GifSaveAnswer> GifOps::saveGif(GifSaveRef ref) const {
    // From the catalog: its item id; from a message: the conversation, message and attachment ids.
    return request(QStringLiteral("gifs:save"), ref.toJson(), &ops::readRecord<GifSaveAnswer>);
}

QCoro::Task<> GifOps::unsaveGif(QString savedId) const {
    return requestNone(QStringLiteral("gifs:unsave"), Payload().put("savedId", savedId));
}

QCoro::Task<GifPayload> GifOps::addGifToCatalog(QString conversationId, QString messageId,
                                                QString attachmentId) const {
    return request(QStringLiteral("gifs:add-to-catalog"),
                   Payload()
                       .put("conversationId", conversationId)
                       .put("messageId", messageId)
                       .put("attachmentId", attachmentId)
                       .put("tags", Json::array()),
                   &ops::readRecord<GifPayload>);
}

QCoro::Task<> GifOps::removeGifFromCatalog(QString gifItemId) const {
    return requestNone(QStringLiteral("gifs:remove-from-catalog"), Payload().put("gifItemId", gifItemId));
}

QCoro::Task<GifPayload> GifOps::updateGifTags(QString gifItemId, QStringList tags) const {
    return request(QStringLiteral("gifs:update-tags"),
                   Payload().put("gifItemId", gifItemId).put("tags", tags), &ops::readRecord<GifPayload>);
}

QCoro::Task<GifPayload> GifOps::setGifAnonymous(QString gifItemId) const {
    return request(QStringLiteral("gifs:set-anonymous"),
                   Payload().put("gifItemId", gifItemId).put("anonymous", true),
                   &ops::readRecord<GifPayload>);
}

}  // namespace talemo::net
