// Workshop operations: the catalogue, items, installs and updates, publishing and reviews.
#include "core/net/ops/workshop_ops.h"

#include "core/contracts/control/control_scenario.gen.h"
#include "core/contracts/workshop.gen.h"
#include "core/contracts/workshop_reviews.gen.h"
#include "core/net/gateway/gateway_ops.h"

namespace talemo::net {

using namespace contracts;
using ops::Payload;

namespace {

Json sourcesWire(const std::vector<WorkshopPublishSource>& sources) {
    Json out = Json::array();
    for (const WorkshopPublishSource& s : sources) {
        out.push_back(Payload().put("channelId", s.channelId).put("scenarioIds", s.scenarioIds).json());
    }
    return out;
}

}  // namespace

const state::Provider<WorkshopOps> workshopOpsProvider =
    ops::areaProvider<WorkshopOps>("workshopOpsProvider");

QCoro::Task<WorkshopList> WorkshopOps::listWorkshop(const WorkshopQuery& query, std::optional<QString> cursor,
                                                    std::optional<std::int64_t> limit) const {
    // The query writes only the choices made; the paging keys go into this copy of its form.
    Json payload = query.toJson();
    if (cursor) payload["cursor"] = ops::jsonOf(*cursor);
    if (limit) payload["limit"] = *limit;
    return request(QStringLiteral("workshop:list"), std::move(payload), &ops::readRecord<WorkshopList>);
}

QCoro::Task<WorkshopItemPage> WorkshopOps::getWorkshopItem(QString itemId) const {
    return request(QStringLiteral("workshop:get"), Payload().put("itemId", itemId),
                   &ops::readRecord<WorkshopItemPage>);
}

QCoro::Task<WorkshopDiff> WorkshopOps::workshopDiff(QString channelId, QString scenarioId,
                                                    std::optional<QString> versionId) const {
    return request(QStringLiteral("workshop:diff"),
                   Payload()
                       .put("channelId", channelId)
                       .put("scenarioId", scenarioId)
                       .putIfGiven("versionId", versionId),
                   &ops::readRecord<WorkshopDiff>);
}

QCoro::Task<WorkshopInstallResult> WorkshopOps::installWorkshop(QString itemId, QString versionId, Json slots,
                                                                Json settings) const {
    return request(QStringLiteral("workshop:install"),
                   Payload()
                       .put("itemId", itemId)
                       .put("versionId", versionId)
                       .put("slots", slots)
                       .put("settings", settings),
                   &ops::readRecord<WorkshopInstallResult>);
}

QCoro::Task<Json> WorkshopOps::workshopKeep(QString channelId, QString scenarioId, QString versionId) const {
    return request(
        QStringLiteral("workshop:keep"),
        Payload().put("channelId", channelId).put("scenarioId", scenarioId).put("versionId", versionId),
        &ops::readAsIs);
}

QCoro::Task<ControlScenarioSaveResult> WorkshopOps::workshopUpdate(QString channelId, QString scenarioId,
                                                                   QString versionId, Json settings) const {
    return request(QStringLiteral("workshop:update"),
                   Payload()
                       .put("channelId", channelId)
                       .put("scenarioId", scenarioId)
                       .put("versionId", versionId)
                       .put("settings", settings),
                   &ops::readRecord<ControlScenarioSaveResult>);
}

QCoro::Task<WorkshopPublishResult> WorkshopOps::publishWorkshop(std::vector<WorkshopPublishSource> sources,
                                                                std::optional<QString> itemId,
                                                                const WorkshopPublishMeta& meta) const {
    return request(
        QStringLiteral("workshop:publish"),
        Payload().put("sources", sourcesWire(sources)).putIfGiven("itemId", itemId).put("meta", meta),
        &ops::readRecord<WorkshopPublishResult>);
}

QCoro::Task<WorkshopItemCard> WorkshopOps::setWorkshopVisibility(QString itemId, bool published) const {
    return request(QStringLiteral("workshop:visibility"),
                   Payload().put("itemId", itemId).put("published", published),
                   &ops::readRecordAt<WorkshopItemCard, "item">);
}

QCoro::Task<WorkshopReviewPage> WorkshopOps::workshopReviews(QString itemId,
                                                             std::optional<QString> cursor) const {
    return request(QStringLiteral("workshop:reviews"),
                   Payload().put("itemId", itemId).putIfGiven("cursor", cursor),
                   &ops::readRecord<WorkshopReviewPage>);
}

QCoro::Task<WorkshopReviewResult> WorkshopOps::setWorkshopReview(QString itemId, int rating,
                                                                 QString text) const {
    return request(QStringLiteral("workshop:review:set"),
                   Payload().put("itemId", itemId).put("rating", rating).put("text", text),
                   &ops::readRecord<WorkshopReviewResult>);
}

QCoro::Task<WorkshopRatingResult> WorkshopOps::deleteWorkshopReview(QString itemId) const {
    return request(QStringLiteral("workshop:review:delete"), Payload().put("itemId", itemId),
                   &ops::readRecord<WorkshopRatingResult>);
}

}  // namespace talemo::net
