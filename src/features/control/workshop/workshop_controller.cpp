#include "features/control/workshop/workshop_controller.h"

#include <QSet>
#include <chrono>
#include <nlohmann/json.hpp>

#include "core/contracts/control/control_scenario.gen.h"
#include "core/contracts/workshop_reviews.gen.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/net/ops/notification_ops.h"
#include "core/net/ops/notification_results.gen.h"
#include "core/state/clock_provider.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/workshop/workshop_lookups.h"
#include "shared/error_texts/control_error_text.h"

namespace talemo::control {

using namespace std::chrono_literals;
using contracts::WorkshopItemPage;
using contracts::WorkshopList;
using contracts::WorkshopQuery;

namespace {

constexpr auto kRefreshPause = 400ms;

bool servesWorkshop(const QSet<QString>& features) {
    return features.contains(QStringLiteral("controlWorkshop"));
}

// The items of `more` after those of `base`, each id once (the first stays).
json::List<contracts::WorkshopItemCard> appended(const json::List<contracts::WorkshopItemCard>& base,
                                                 const json::List<contracts::WorkshopItemCard>& more) {
    std::vector<contracts::WorkshopItemCard> out(base.begin(), base.end());
    QSet<QString> seen;
    for (const auto& c : base) seen.insert(c.id);
    for (const auto& c : more) {
        if (seen.contains(c.id)) continue;
        seen.insert(c.id);
        out.push_back(c);
    }
    return json::List<contracts::WorkshopItemCard>(std::move(out));
}

// The reviews of `base` followed by those of `more`, each reviewer once (the first stays).
json::List<contracts::WorkshopReview> mergedReviews(const json::List<contracts::WorkshopReview>& base,
                                                    const json::List<contracts::WorkshopReview>& more) {
    std::vector<contracts::WorkshopReview> out(base.begin(), base.end());
    QSet<QString> seen;
    for (const auto& r : base) seen.insert(r.user.id);
    for (const auto& r : more) {
        if (!r.user.id.isEmpty() && seen.contains(r.user.id)) continue;
        seen.insert(r.user.id);
        out.push_back(r);
    }
    return json::List<contracts::WorkshopReview>(std::move(out));
}

}  // namespace

const WorkshopItemPage* WorkshopState::pageOf(const QString& itemId) const {
    const auto it = pages.find(itemId);
    return it == pages.end() ? nullptr : it->second.get();
}

std::optional<QString> WorkshopState::pageErrorOf(const QString& itemId) const {
    const auto it = pageErrors.find(itemId);
    if (it == pageErrors.end()) return std::nullopt;
    return it->second;
}

struct WorkshopController::Private {
    std::uint64_t searchSeq = 0;
    std::uint64_t revision = 0;
    std::unique_ptr<state::ClockTimer> refreshTimer;
    // Per item: the number of the newest load, and how many views show it.
    QHash<QString, std::uint64_t> loadSeq;
    QHash<QString, int> viewers;
};

WorkshopController::WorkshopController() : d_(std::make_unique<Private>()) {}
WorkshopController::~WorkshopController() = default;

WorkshopQuery WorkshopController::defaultQuery() {
    return WorkshopQuery{};
}

WorkshopQuery WorkshopController::mineQuery() {
    WorkshopQuery q;
    q.sort = QStringLiteral("new");
    q.mine = true;
    return q;
}

WorkshopQuery WorkshopController::suggestionsQuery(const QString& channelId) {
    WorkshopQuery q;
    q.forChannelId = channelId;
    return q;
}

WorkshopState WorkshopController::build() {
    ref().listen(net::gatewayConnectionProvider,
                 [this](const net::GatewayConnectionState*, const net::GatewayConnectionState& next) {
                     const bool served = servesWorkshop(next.features);
                     if (served == state().served) return;
                     WorkshopState s = state();
                     s.served = served;
                     change(std::move(s));
                 });
    gateway_.attach(ref());
    gateway_.on("workshop:item:updated", [this](const Json& payload) { onItemUpdated(payload); });
    ref().onDispose([this] { d_->refreshTimer.reset(); });
    WorkshopState s;
    try {
        s.served = servesWorkshop(ref().read(net::gatewayConnectionProvider).features);
    } catch (...) {
        s.served = false;
    }
    s.revision = ++d_->revision;
    return s;
}

void WorkshopController::change(WorkshopState next) {
    next.revision = ++d_->revision;
    setState(std::move(next));
}

QString WorkshopController::code(const std::exception_ptr& failure) {
    return net::refusalCode(failure, QStringLiteral("control_error"));
}

QCoro::Task<> WorkshopController::search(WorkshopQuery query) {
    return runSearch(std::move(query), std::nullopt, false);
}

QCoro::Task<> WorkshopController::runSearch(WorkshopQuery query, std::optional<std::int64_t> limit,
                                            bool refresh) {
    const std::uint64_t seq = ++d_->searchSeq;
    {
        WorkshopState s = state();
        s.query = query;
        s.loading = true;
        s.error.reset();
        change(std::move(s));
    }
    std::optional<WorkshopList> got;
    std::exception_ptr failure;
    try {
        net::WorkshopOps ops = ref().read(net::workshopOpsProvider);
        auto listing = state::owned(aliveToken(), ops.listWorkshop(query, std::nullopt, limit));
        got = co_await listing;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (d_->searchSeq != seq) co_return;
    WorkshopState s = state();
    s.loading = false;
    if (got) {
        s.list = std::move(*got);
        s.listQuery = query;
    } else {
        s.error = code(failure);
        // A refresh of the list being read keeps it under the error; a new query has nothing to show.
        if (!refresh || !(s.listQuery == query)) {
            s.list = WorkshopList{};
            s.listQuery = query;
        }
    }
    change(std::move(s));
}

QCoro::Task<> WorkshopController::more() {
    if (state().loading || !state().list.next) co_return;
    const std::uint64_t seq = d_->searchSeq;
    const WorkshopQuery query = state().query;
    const QString cursor = *state().list.next;
    {
        WorkshopState s = state();
        s.loading = true;
        change(std::move(s));
    }
    std::optional<WorkshopList> got;
    std::exception_ptr failure;
    try {
        net::WorkshopOps ops = ref().read(net::workshopOpsProvider);
        auto listing = state::owned(aliveToken(), ops.listWorkshop(query, cursor));
        got = co_await listing;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (d_->searchSeq != seq) co_return;
    WorkshopState s = state();
    s.loading = false;
    if (got) {
        WorkshopList next;
        next.items = appended(s.list.items, got->items);
        next.next = got->next;
        next.games = got->games;
        s.list = std::move(next);
    } else {
        s.error = code(failure);
    }
    change(std::move(s));
}

QCoro::Task<std::optional<WorkshopItemPage>> WorkshopController::open(QString itemId) {
    const std::uint64_t seq = ++d_->loadSeq[itemId];
    std::optional<WorkshopItemPage> got;
    std::exception_ptr failure;
    try {
        net::WorkshopOps ops = ref().read(net::workshopOpsProvider);
        auto getting = state::owned(aliveToken(), ops.getWorkshopItem(itemId));
        got = co_await getting;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // An older load that lands after a newer one, or a reply nobody views, leaves the state alone.
    if (d_->loadSeq.value(itemId) != seq || d_->viewers.value(itemId) <= 0) co_return got;
    WorkshopState s = state();
    if (got) {
        s.pages[itemId] = std::make_shared<const WorkshopItemPage>(*got);
        s.pageErrors.erase(itemId);
    } else {
        s.pageErrors[itemId] = code(failure);
    }
    change(std::move(s));
    co_return got;
}

void WorkshopController::acquire(const QString& itemId) {
    if (!mounted()) return;
    if (++d_->viewers[itemId] == 1)
        state::spawnFor(aliveToken())(open(itemId), QStringLiteral("workshop open"));
}

void WorkshopController::release(const QString& itemId) {
    if (!mounted()) return;
    auto it = d_->viewers.find(itemId);
    if (it == d_->viewers.end()) return;
    if (--it.value() > 0) return;
    d_->viewers.erase(it);
    if (!state().pages.contains(itemId) && !state().reviewsLoading.contains(itemId)) return;
    WorkshopState s = state();
    s.pages.erase(itemId);
    s.reviewsLoading.erase(itemId);
    change(std::move(s));
}

int WorkshopController::viewers(const QString& itemId) const {
    return d_->viewers.value(itemId);
}

QCoro::Task<> WorkshopController::moreReviews(QString itemId) {
    const WorkshopItemPage* page = state().pageOf(itemId);
    if (!page || !page->reviewsNext || state().reviewsLoading.contains(itemId)) co_return;
    const QString cursor = *page->reviewsNext;
    {
        WorkshopState s = state();
        s.reviewsLoading.insert(itemId);
        change(std::move(s));
    }
    contracts::WorkshopReviewPage got;
    try {
        net::WorkshopOps ops = ref().read(net::workshopOpsProvider);
        auto reading = state::owned(aliveToken(), ops.workshopReviews(itemId, cursor));
        got = co_await reading;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (state().reviewsLoading.contains(itemId)) {
            WorkshopState s = state();
            s.reviewsLoading.erase(itemId);
            change(std::move(s));
        }
        throw;
    }
    WorkshopState s = state();
    s.reviewsLoading.erase(itemId);
    if (const WorkshopItemPage* now = s.pageOf(itemId)) {
        WorkshopItemPage next = *now;
        next.reviews = mergedReviews(now->reviews, got.reviews);
        next.reviewsNext = got.next;
        s.pages[itemId] = std::make_shared<const WorkshopItemPage>(std::move(next));
    }
    change(std::move(s));
}

QCoro::Task<> WorkshopController::review(QString itemId, int rating, QString text) {
    net::WorkshopOps ops = ref().read(net::workshopOpsProvider);
    auto reviewing = state::owned(aliveToken(), ops.setWorkshopReview(itemId, rating, text));
    co_await reviewing;
    co_await open(itemId);
}

QCoro::Task<> WorkshopController::deleteReview(QString itemId) {
    net::WorkshopOps ops = ref().read(net::workshopOpsProvider);
    auto deleting = state::owned(aliveToken(), ops.deleteWorkshopReview(itemId));
    co_await deleting;
    co_await open(itemId);
}

QCoro::Task<> WorkshopController::setVisibility(QString itemId, bool published) {
    net::WorkshopOps ops = ref().read(net::workshopOpsProvider);
    auto setting = state::owned(aliveToken(), ops.setWorkshopVisibility(itemId, published));
    co_await setting;
    co_await open(itemId);
}

QCoro::Task<json::List<contracts::WorkshopItemCard>> WorkshopController::mine() {
    // Older own items are targets too: the pages are followed up to 200 items.
    net::WorkshopOps ops = ref().read(net::workshopOpsProvider);
    std::vector<contracts::WorkshopItemCard> all;
    std::optional<QString> cursor;
    do {
        WorkshopList list = co_await ops.listWorkshop(mineQuery(), cursor);
        if (list.items.empty()) break;
        for (const auto& item : list.items) {
            if (all.size() >= 200) break;
            all.push_back(item);
        }
        cursor = list.next;
    } while (cursor && all.size() < 200);
    co_return json::List<contracts::WorkshopItemCard>(std::move(all));
}

QCoro::Task<json::List<contracts::WorkshopItemCard>> WorkshopController::suggestions(QString channelId) {
    net::WorkshopOps ops = ref().read(net::workshopOpsProvider);
    WorkshopList list = co_await ops.listWorkshop(suggestionsQuery(channelId), std::nullopt, 3);
    co_return list.items;
}

QCoro::Task<contracts::WorkshopDiff> WorkshopController::diff(QString channelId, QString scenarioId,
                                                              std::optional<QString> versionId) {
    net::WorkshopOps ops = ref().read(net::workshopOpsProvider);
    contracts::WorkshopDiff got = co_await ops.workshopDiff(channelId, scenarioId, versionId);
    co_return got;
}

QCoro::Task<contracts::WorkshopInstallResult> WorkshopController::install(QString itemId, Json settings,
                                                                          Json slots, QString versionId) {
    net::WorkshopOps ops = ref().read(net::workshopOpsProvider);
    auto installing = state::owned(aliveToken(), ops.installWorkshop(itemId, versionId, slots, settings));
    contracts::WorkshopInstallResult got = co_await installing;
    // An open page of the item shows what the install changed (its count of installs) at once.
    if (d_->viewers.value(itemId) > 0)
        state::spawnFor(aliveToken())(open(itemId), QStringLiteral("workshop open"));
    co_return got;
}

QCoro::Task<Json> WorkshopController::keep(QString channelId, QString scenarioId, QString versionId) {
    net::WorkshopOps ops = ref().read(net::workshopOpsProvider);
    Json got = co_await ops.workshopKeep(channelId, scenarioId, versionId);
    co_return got;
}

QCoro::Task<contracts::ControlScenarioSaveResult> WorkshopController::update(QString channelId,
                                                                             QString scenarioId,
                                                                             QString versionId,
                                                                             Json settings) {
    net::WorkshopOps ops = ref().read(net::workshopOpsProvider);
    contracts::ControlScenarioSaveResult got =
        co_await ops.workshopUpdate(channelId, scenarioId, versionId, settings);
    co_return got;
}

QCoro::Task<contracts::WorkshopPublishResult> WorkshopController::publish(
    std::optional<QString> itemId, contracts::WorkshopPublishMeta meta,
    std::vector<net::WorkshopPublishSource> sources) {
    net::WorkshopOps ops = ref().read(net::workshopOpsProvider);
    contracts::WorkshopPublishResult result = co_await ops.publishWorkshop(std::move(sources), itemId, meta);
    co_return result;
}

QCoro::Task<net::ReportResult> WorkshopController::report(QString itemId, QString comment, QString reason) {
    net::NotificationOps ops = ref().read(net::notificationOpsProvider);
    net::ReportResult got = co_await ops.reportWorkshopItem(itemId, reason, comment);
    co_return got;
}

void WorkshopController::askScenarios(const QString& channelId) {
    if (!mounted()) return;
    WorkshopState s = state();
    const std::uint64_t seq = s.scenariosAsk ? s.scenariosAsk->seq + 1 : 1;
    s.scenariosAsk = ScenariosAsk{channelId, seq};
    change(std::move(s));
}

bool WorkshopController::takeScenariosAsk(const QString& channelId) {
    if (!mounted()) return false;
    const auto& ask = state().scenariosAsk;
    if (!ask || ask->channelId != channelId) return false;
    WorkshopState s = state();
    s.scenariosAsk.reset();
    change(std::move(s));
    return true;
}

void WorkshopController::onItemUpdated(const Json& payload) {
    if (!payload.is_object()) return;
    const auto it = payload.find("itemId");
    if (it == payload.end() || !it->is_string()) return;
    const QString itemId = QString::fromStdString(it->get<std::string>());
    if (state().pages.contains(itemId))
        state::spawnFor(aliveToken())(open(itemId), QStringLiteral("workshop reload"));
    bool listed = false;
    for (const auto& c : state().list.items)
        if (c.id == itemId) listed = true;
    if (!listed) return;
    if (!d_->refreshTimer) {
        const state::AliveToken alive = aliveToken();
        d_->refreshTimer = ref().read(state::clockProvider)->createTimer([this, alive] {
            if (alive) refreshList();
        });
    }
    d_->refreshTimer->stop();
    d_->refreshTimer->start(kRefreshPause);
}

void WorkshopController::refreshList() {
    // What the user has loaded comes back in one request, so the list keeps its length and its place.
    const std::int64_t loaded = static_cast<std::int64_t>(state().list.items.size());
    state::spawnFor(aliveToken())(
        runSearch(state().query, loaded > 0 ? std::optional<std::int64_t>(loaded) : std::nullopt, true),
        QStringLiteral("workshop refresh"));
}

const state::NotifierProvider<WorkshopController> workshopControllerProvider("workshopControllerProvider");

// ---- texts

namespace {

QString kindLabel(const QString& kind) {
    if (kind == u"rcon") return QStringLiteral("RCON");
    if (kind == u"ws") return QStringLiteral("WebSocket");
    if (kind == u"http") return QStringLiteral("HTTP");
    return kind;
}

}  // namespace

QString workshopErrorText(const i18n::Translator& tr, const QString& stored) {
    // A lost acknowledgement or a missing link is kept as the gateway's text; it reads as the lost link.
    if (stored.startsWith(u"Gateway timeout: ") || stored == u"Socket not initialized" ||
        stored == u"Socket reconnect timeout")
        return error_texts::controlErrorText(tr, QStringLiteral("control_link_lost"));
    const QString c = error_texts::controlErrorCodeOf(stored);
    if (c.startsWith(u"workshop_requires:")) {
        const QStringList parts = c.split(u':');
        const QString kind = parts.size() > 2 ? parts[2] : QString();
        return tr.t("control.error.workshop_requires", {{QStringLiteral("name"), kindLabel(kind)}});
    }
    if (c.startsWith(u"workshop_protocol:")) {
        const QStringList parts = c.split(u':');
        const std::optional<QString> want =
            parts.size() > 2 ? std::optional<QString>(parts[2]) : std::nullopt;
        const QString have = parts.size() > 3 ? parts[3] : QString();
        return tr.t("control.workshop.install.protocolOther",
                    {{QStringLiteral("want"), workshopProtocolWords(tr, want)},
                     {QStringLiteral("have"), workshopProtocolShort(tr, have)}});
    }
    if (c.startsWith(u"workshop_meta_invalid:")) {
        const QString field = c.mid(22);
        const QString key = QStringLiteral("control.workshop.field.") + field;
        const QString label = tr.t(key);
        return tr.t("control.error.workshop_meta_invalid",
                    {{QStringLiteral("name"), label == key ? field : label}});
    }
    return error_texts::controlErrorText(tr, c);
}

QString workshopErrorText(const i18n::Translator& tr, const std::exception_ptr& failure) {
    return workshopErrorText(tr, error_texts::controlErrorCode(failure));
}

}  // namespace talemo::control
