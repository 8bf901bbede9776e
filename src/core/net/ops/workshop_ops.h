#pragma once

// The workshop operations: searching the shared catalogue of scenario packages, opening an item, comparing
// an installed scenario with a newer version, installing, keeping or updating, publishing, hiding and
// showing, and reviews.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct WorkshopQuery;
struct WorkshopList;
struct WorkshopItemPage;
struct WorkshopItemCard;
struct WorkshopDiff;
struct WorkshopInstallResult;
struct WorkshopPublishMeta;
struct WorkshopPublishResult;
struct WorkshopReviewPage;
struct WorkshopReviewResult;
struct WorkshopRatingResult;
struct ControlScenarioSaveResult;
}  // namespace talemo::contracts

namespace talemo::net {

// The scenarios of one control channel that go into a published package.
struct WorkshopPublishSource {
    QString channelId;
    QStringList scenarioIds;
    bool operator==(const WorkshopPublishSource&) const = default;
};

class WorkshopOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    // The query's own wire form, then the paging keys when given.
    QCoro::Task<contracts::WorkshopList> listWorkshop(const contracts::WorkshopQuery& query,
                                                      std::optional<QString> cursor = std::nullopt,
                                                      std::optional<std::int64_t> limit = std::nullopt) const;
    QCoro::Task<contracts::WorkshopItemPage> getWorkshopItem(QString itemId) const;
    // `scenarioId`: the installed scenario; `versionId`: the version to compare with (the newest when none).
    QCoro::Task<contracts::WorkshopDiff> workshopDiff(QString channelId, QString scenarioId,
                                                      std::optional<QString> versionId = std::nullopt) const;
    // `slots`: connection slot key -> the installer's choice; `settings`: package scenario key -> setting
    // name -> the value entered.
    QCoro::Task<contracts::WorkshopInstallResult> installWorkshop(QString itemId, QString versionId,
                                                                  Json slots, Json settings) const;
    // Declines the offered version `versionId`. The acknowledged data as it came; callers ignore it.
    QCoro::Task<Json> workshopKeep(QString channelId, QString scenarioId, QString versionId) const;
    // `settings`: setting name -> value (an empty object when none are asked).
    QCoro::Task<contracts::ControlScenarioSaveResult> workshopUpdate(QString channelId, QString scenarioId,
                                                                     QString versionId, Json settings) const;
    // A first publication without `itemId`; with it, a new version of that item.
    QCoro::Task<contracts::WorkshopPublishResult> publishWorkshop(
        std::vector<WorkshopPublishSource> sources, std::optional<QString> itemId,
        const contracts::WorkshopPublishMeta& meta) const;
    // The item's card as it is now.
    QCoro::Task<contracts::WorkshopItemCard> setWorkshopVisibility(QString itemId, bool published) const;
    QCoro::Task<contracts::WorkshopReviewPage> workshopReviews(
        QString itemId, std::optional<QString> cursor = std::nullopt) const;
    // `rating`: stars, 1 to 5.
    QCoro::Task<contracts::WorkshopReviewResult> setWorkshopReview(QString itemId, int rating,
                                                                   QString text) const;
    QCoro::Task<contracts::WorkshopRatingResult> deleteWorkshopReview(QString itemId) const;
};

// The area on the container's gateway port.
extern const state::Provider<WorkshopOps> workshopOpsProvider;

}  // namespace talemo::net
