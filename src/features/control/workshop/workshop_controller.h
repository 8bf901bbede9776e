#pragma once

// The workshop: the shared catalogue of scenario packages as one account sees it. WorkshopController keeps
// the catalogue list being browsed, the item pages that views show, their failures, whether the server
// offers the workshop, and the one-shot request to bring a control's scenarios tab to the front; beside it
// sit the operations the dialogs call (install, diff, keep, update, publish, review, report, visibility).
// One per account container (workshopControllerProvider).
//
//   auto& workshop = container.read(control::workshopControllerProvider.notifier());
//   workshop.search(query);            // the list, watched through workshopControllerProvider
//   workshop.acquire(itemId);          // an item view shows the item: its page is loaded and kept
//   workshop.release(itemId);          // ... until the last view that shows it releases it

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <vector>

#include "core/contracts/workshop.gen.h"
#include "core/json/value.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/ops/workshop_ops.h"
#include "core/state/clock.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::i18n {
class Translator;
}
namespace talemo::net {
struct ReportResult;
}

namespace talemo::control {

// A request that the control screen of `channelId` shows its scenarios tab; `seq` tells requests apart.
struct ScenariosAsk {
    QString channelId;
    std::uint64_t seq = 0;
    bool operator==(const ScenariosAsk&) const = default;
};

// Every stored copy is a new state (`revision`); views select the parts they show.
struct WorkshopState {
    // The server offers the workshop ("controlWorkshop" among its features).
    bool served = false;
    // The query of the catalogue list being asked for, and the query `list` answers.
    contracts::WorkshopQuery query;
    contracts::WorkshopQuery listQuery;
    contracts::WorkshopList list;
    // A catalogue request (first or next page) is in flight.
    bool loading = false;
    // The error code text of the last failed catalogue request.
    std::optional<QString> error;
    // Item pages by item id, kept while a view shows the item.
    std::map<QString, std::shared_ptr<const contracts::WorkshopItemPage>> pages;
    // The error code text of the last failed load of an item.
    std::map<QString, QString> pageErrors;
    // Items whose next page of reviews is being loaded.
    std::set<QString> reviewsLoading;
    std::optional<ScenariosAsk> scenariosAsk;
    std::uint64_t revision = 0;

    const contracts::WorkshopItemPage* pageOf(const QString& itemId) const;
    std::optional<QString> pageErrorOf(const QString& itemId) const;
    bool operator==(const WorkshopState& other) const { return revision == other.revision; }
};

class WorkshopController : public state::Notifier<WorkshopState> {
public:
    WorkshopController();
    ~WorkshopController() override;

    WorkshopState build() override;

    // The three fixed queries.
    static contracts::WorkshopQuery defaultQuery();
    static contracts::WorkshopQuery mineQuery();
    static contracts::WorkshopQuery suggestionsQuery(const QString& channelId);

    // ---- catalogue and item pages (failures go into the state; these never throw)
    // A new list for the query; only the newest search writes.
    QCoro::Task<> search(contracts::WorkshopQuery query);
    // The next page of the current list (nothing without a cursor or while loading).
    QCoro::Task<> more();
    // Loads or reloads an item page; the page, or none on failure. Only the newest load of an item writes,
    // and only while a view shows the item (the caller gets the page either way).
    QCoro::Task<std::optional<contracts::WorkshopItemPage>> open(QString itemId);
    // A view shows the item: the first viewer loads it. Each acquire takes one release.
    void acquire(const QString& itemId);
    // The view no longer shows the item: the last release drops its page.
    void release(const QString& itemId);
    int viewers(const QString& itemId) const;
    // The next page of an open item's reviews; one at a time per item. Failures reach the caller.
    QCoro::Task<> moreReviews(QString itemId);

    // ---- changes that reload the item's page afterwards (failures reach the caller)
    QCoro::Task<> review(QString itemId, int rating, QString text);
    QCoro::Task<> deleteReview(QString itemId);
    QCoro::Task<> setVisibility(QString itemId, bool published);

    // ---- pass-through operations (failures reach the caller)
    QCoro::Task<json::List<contracts::WorkshopItemCard>> mine();
    QCoro::Task<json::List<contracts::WorkshopItemCard>> suggestions(QString channelId);
    QCoro::Task<contracts::WorkshopDiff> diff(QString channelId, QString scenarioId,
                                              std::optional<QString> versionId);
    QCoro::Task<contracts::WorkshopInstallResult> install(QString itemId, Json settings, Json slots,
                                                          QString versionId);
    QCoro::Task<Json> keep(QString channelId, QString scenarioId, QString versionId);
    QCoro::Task<contracts::ControlScenarioSaveResult> update(QString channelId, QString scenarioId,
                                                             QString versionId,
                                                             Json settings = Json::object());
    QCoro::Task<contracts::WorkshopPublishResult> publish(std::optional<QString> itemId,
                                                          contracts::WorkshopPublishMeta meta,
                                                          std::vector<net::WorkshopPublishSource> sources);
    QCoro::Task<net::ReportResult> report(QString itemId, QString comment, QString reason);

    // ---- the scenarios hand-off
    void askScenarios(const QString& channelId);
    // True once for a pending request that names this channel (which it clears).
    bool takeScenariosAsk(const QString& channelId);

    // The stored form of a failure: the gateway's text, or the failure's text form.
    static QString code(const std::exception_ptr& failure);

private:
    struct Private;
    void change(WorkshopState next);
    void onItemUpdated(const Json& payload);
    void refreshList();
    QCoro::Task<> runSearch(contracts::WorkshopQuery query, std::optional<std::int64_t> limit, bool refresh);

    net::GatewayFeature gateway_{QStringLiteral("workshop")};
    std::unique_ptr<Private> d_;
};

extern const state::NotifierProvider<WorkshopController> workshopControllerProvider;

// The user's text of a workshop failure, and of a code kept from an earlier one.
QString workshopErrorText(const i18n::Translator& tr, const std::exception_ptr& failure);
QString workshopErrorText(const i18n::Translator& tr, const QString& code);

}  // namespace talemo::control
