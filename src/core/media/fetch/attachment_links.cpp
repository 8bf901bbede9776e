#include "core/media/fetch/attachment_links.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <utility>

#include "core/logging/app_logger.h"
#include "core/media/media_cache.h"
#include "core/net/completer.h"
#include "core/net/net_providers.h"
#include "core/net/ops/media_ops.h"
#include "core/state/clock.h"
#include "core/state/ref.h"
#include "core/state/spawn.h"

namespace talemo::media {

namespace {

constexpr std::size_t kBatch = 50;
constexpr std::size_t kMaxRemembered = 2000;
constexpr auto kWindow = std::chrono::milliseconds(16);
constexpr std::int64_t kStaleWithinMs = 3600 * 1000;

using Waiter = net::Completer<std::optional<QString>>;

}  // namespace

struct AttachmentLinks::State {
    Refresher refresher;
    state::Clock* clock;
    std::map<QString, QString> freshLinks;
    std::vector<std::pair<QString, QString>> pending;  // key, link; in the order asked
    std::map<QString, std::vector<std::shared_ptr<Waiter>>> inflight;
    std::unique_ptr<state::ClockTimer> batchTimer;
    bool disposed = false;

    bool stale(const QString& link) const {
        const auto expiry = expiryOf(link);
        return expiry && *expiry * 1000 - clock->wallNowMs() < kStaleWithinMs;
    }
};

AttachmentLinks::AttachmentLinks(Refresher refresher, state::Clock* clock)
    : state_(std::make_shared<State>()) {
    state_->refresher = std::move(refresher);
    state_->clock = clock ? clock : &state::systemClock();
}

AttachmentLinks::~AttachmentLinks() {
    dispose();
}

std::optional<std::int64_t> AttachmentLinks::expiryOf(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || !url.path().contains(QLatin1String("/api/media/attachments/"))) return std::nullopt;
    const QString ex = QUrlQuery(url).queryItemValue(QStringLiteral("ex"), QUrl::FullyDecoded);
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{1,12}$"));
    if (!hex.match(ex).hasMatch()) return std::nullopt;
    bool ok = false;
    const std::int64_t seconds = ex.toLongLong(&ok, 16);
    if (!ok) return std::nullopt;
    return seconds;
}

bool AttachmentLinks::stale(const QString& link) const {
    return state_->stale(link);
}

QString AttachmentLinks::merge(const QString& link, const QString& freshLink) {
    QUrl mine(link, QUrl::StrictMode);
    const QUrl fresh(freshLink, QUrl::StrictMode);
    if (!mine.isValid() || !fresh.isValid()) return freshLink;
    const QUrlQuery freshQuery(fresh);
    if (!freshQuery.hasQueryItem(QStringLiteral("ex")) || !freshQuery.hasQueryItem(QStringLiteral("hm")))
        return link;
    QUrlQuery query(mine);
    auto items = query.queryItems(QUrl::FullyEncoded);
    for (const char* name : {"ex", "hm"}) {
        const QString key = QString::fromLatin1(name);
        const QString value = freshQuery.queryItemValue(key, QUrl::FullyEncoded);
        bool replaced = false;
        for (auto& item : items) {
            if (item.first == key) {
                item.second = value;
                replaced = true;
                break;
            }
        }
        if (!replaced) items.append({key, value});
    }
    query.setQueryItems(items);
    mine.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return mine.toString(QUrl::FullyEncoded);
}

QCoro::Task<QString> AttachmentLinks::fresh(QString link, bool force) {
    std::shared_ptr<State> state = state_;  // the waiters keep the state, not this object
    if (!expiryOf(link)) co_return link;
    const QString key = mediaKeyForUrl(link);
    if (!force) {
        if (!state->stale(link)) co_return link;
        const auto known = state->freshLinks.find(key);
        if (known != state->freshLinks.end() && !state->stale(known->second))
            co_return merge(link, known->second);
    }
    if (state->disposed || !state->refresher || !state->refresher()) co_return link;
    auto& waiters = state->inflight[key];
    if (waiters.empty()) {
        state->pending.emplace_back(key, link);
        if (!state->batchTimer || !state->batchTimer->isActive()) startTimer();
    }
    auto waiter = std::make_shared<Waiter>();
    waiters.push_back(waiter);
    const std::optional<QString> answer = co_await *waiter;
    if (!answer) co_return link;
    co_return merge(link, *answer);
}

void AttachmentLinks::startTimer() {
    std::weak_ptr<State> weak = state_;
    if (!state_->batchTimer) {
        state_->batchTimer = state_->clock->createTimer([weak] {
            if (auto state = weak.lock()) state::spawn(send(state), QStringLiteral("attachments refresh"));
        });
    }
    state_->batchTimer->start(kWindow);
}

QCoro::Task<> AttachmentLinks::send(std::shared_ptr<State> state) {
    if (state->disposed) co_return;
    const std::size_t taken = std::min(kBatch, state->pending.size());
    std::vector<std::pair<QString, QString>> batch(state->pending.begin(), state->pending.begin() + taken);
    state->pending.erase(state->pending.begin(), state->pending.begin() + taken);
    if (!state->pending.empty()) state->batchTimer->start(kWindow);
    std::vector<std::optional<QString>> answers(batch.size());
    const auto op = state->refresher ? state->refresher() : std::nullopt;
    if (op) {
        QStringList links;
        for (const auto& entry : batch) links << entry.second;
        try {
            auto call = (*op)(links);
            std::vector<std::optional<QString>> got = co_await std::move(call);
            if (got.size() == answers.size()) answers = std::move(got);
        } catch (const std::exception& error) {
            logging::AppLogger::root().warning(QStringLiteral("attachments refresh.error ") +
                                               QString::fromUtf8(error.what()));
        }
    }
    if (state->disposed) co_return;  // dispose already released every waiter
    int fresh = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const QString& key = batch[i].first;
        if (answers[i]) {
            if (state->freshLinks.size() >= kMaxRemembered) state->freshLinks.clear();
            state->freshLinks[key] = *answers[i];
            ++fresh;
        }
        const auto waiting = state->inflight.find(key);
        if (waiting == state->inflight.end()) continue;
        const auto waiters = std::move(waiting->second);
        state->inflight.erase(waiting);
        for (const auto& waiter : waiters) waiter->complete(answers[i]);
    }
    logging::AppLogger::root().info(
        QStringLiteral("attachments refresh n=%1 fresh=%2").arg(batch.size()).arg(fresh));
}

void AttachmentLinks::dispose() {
    if (state_->disposed) return;
    state_->disposed = true;
    state_->batchTimer.reset();
    auto inflight = std::move(state_->inflight);
    state_->inflight.clear();
    state_->pending.clear();
    for (auto& [key, waiters] : inflight) {
        for (const auto& waiter : waiters) waiter->complete(std::nullopt);
    }
}

const state::Provider<std::shared_ptr<AttachmentLinks>> attachmentLinksProvider(
    "attachmentLinksProvider", [](state::Ref& ref) {
        // The gateway is looked up at each decision, so the links follow the container's current client.
        state::ProviderContainer* container = &ref.container();
        state::AliveToken alive = ref.aliveToken();
        auto links = std::make_shared<AttachmentLinks>([container, alive]()
                                                           -> std::optional<AttachmentLinks::RefreshOp> {
            if (!alive) return std::nullopt;
            const net::GatewayConnectionState connection = container->read(net::gatewayConnectionProvider);
            if (!connection.connected || !connection.features.contains(QStringLiteral("attachmentRefresh"))) {
                return std::nullopt;
            }
            const net::MediaOps ops = container->read(net::mediaOpsProvider);
            return AttachmentLinks::RefreshOp(
                [ops](QStringList urls) { return ops.refreshAttachmentUrls(std::move(urls)); });
        });
        ref.onDispose([links] { links->dispose(); });
        return links;
    });

}  // namespace talemo::media
