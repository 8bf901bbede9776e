#include "features/support/support_controller.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/ops/notification_ops.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/bootstrap/bootstrap_load.h"
#include "features/notifications/native_notifier.h"

namespace talemo::support {

using contracts::SupportTicketDetailPayload;
using contracts::SupportTicketPayload;

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

SupportTicketPayload summaryOf(const SupportTicketDetailPayload& d) {
    SupportTicketPayload summary = d.ticket();
    if (!d.thread.empty()) {
        const auto& newest = d.thread.back();
        summary.lastMessage = contracts::SupportLastMessagePayload{
            .fromStaff = newest.fromStaff,
            .text = newest.body ? std::optional<QString>(supportPreviewOf(*newest.body)) : std::nullopt};
    }
    summary.unread = false;
    if (summary.unreadCount) summary.unreadCount = 0;
    return summary;
}

}  // namespace

std::int64_t SupportState::unreadCount() const {
    std::int64_t sum = 0;
    for (const auto& t : tickets) sum += t.unreadCount ? *t.unreadCount : (t.unread ? 1 : 0);
    return sum;
}

SupportController::SupportController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("support"))) {}

SupportController::~SupportController() = default;

SupportState SupportController::build() {
    gateway_->attach(ref());
    gateway_->on("support:updated", [this](const Json& payload) {
        if (!payload.is_object()) return;
        onUpdated(contracts::SupportUpdatedPayload::fromJson(payload));
    });
    bootstrap::listenBootstrap(
        ref(), [this] { runBootstrap(); }, [this] { gateway_->cancelBootstrap(); },
        [this](const contracts::ReadySnapshot&) { runBootstrap(); });
    return {};
}

void SupportController::runBootstrap() {
    const auto& user = ref().read(accounts::authControllerProvider).user;
    if (user && user->guestAccount) return;
    bootstrap::runLoad(*gateway_, aliveToken(), [this] { return refresh(); });
}

QCoro::Task<bool> SupportController::refresh() {
    const auto mine = ++refreshes_;
    try {
        const auto ops = ref().read(net::notificationOpsProvider);
        auto listing = state::owned(aliveToken(), ops.listSupportTickets());
        auto tickets = co_await listing;
        if (mine == refreshes_) {
            auto next = state();
            next.tickets = std::move(tickets);
            next.loaded = true;
            setState(std::move(next));
        }
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().warning(QStringLiteral("support list.error: ") + state::errorText(std::current_exception()));
        co_return false;
    }
}

void SupportController::onUpdated(const contracts::SupportUpdatedPayload& update) {
    auto next = state();
    next.updateSeq += 1;
    next.lastUpdate = update;
    setState(std::move(next));
    state::spawnFor(aliveToken())(refreshThenTell(update), "support refresh");
}

QCoro::Task<> SupportController::refreshThenTell(contracts::SupportUpdatedPayload update) {
    auto reload = refresh();
    co_await std::move(reload);
    // The toast names the ticket as the refreshed list knows it, whether the refresh worked or not.
    if (update.reason != QLatin1String("staff_reply")) co_return;
    toast(update.ticketId);
}

void SupportController::toast(const QString& ticketId) {
    const auto& tickets = state().tickets;
    const auto found =
        std::find_if(tickets.begin(), tickets.end(), [&](const auto& t) { return t.id == ticketId; });
    const bool named = found != tickets.end();
    const bool fromSupport = named && found->fromSupport;
    log().info(QStringLiteral("support.toast ticket=") + ticketId + QStringLiteral(" named=") +
               (named ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" fromSupport=") +
               (fromSupport ? QStringLiteral("true") : QStringLiteral("false")));
    const auto notifier = ref().read(notifications::nativeNotifierServiceProvider);
    if (!notifier) return;
    const i18n::Translator tr = ref().read(i18n::translatorProvider);
    const auto& user = ref().read(accounts::authControllerProvider).user;
    // The toast table outlives this container: a click after an account switch must not reach it.
    auto alive = aliveToken();
    notifier->show(tr.t(fromSupport ? "support.toast.titleFromSupport" : "support.toast.title"),
                   named ? found->subject : tr.t("support.toast.body"), toastIdOf(ticketId),
                   user ? std::optional<QString>(user->id) : std::nullopt, [this, alive] {
                       if (alive) requestOpen();
                   });
}

QString SupportController::toastIdOf(const QString& ticketId) {
    return QStringLiteral("support-") + ticketId;
}

QCoro::Task<SupportTicketDetailPayload> SupportController::open(QString id) {
    const auto ops = ref().read(net::notificationOpsProvider);
    auto getting = state::owned(aliveToken(), ops.getSupportTicket(id));
    auto detail = co_await getting;
    patch(detail, false);
    co_return detail;
}

QCoro::Task<SupportTicketDetailPayload> SupportController::create(QString category, QString subject,
                                                                  QString body,
                                                                  std::optional<QString> logId) {
    const auto ops = ref().read(net::notificationOpsProvider);
    auto creating = state::owned(aliveToken(), ops.createSupportTicket(category, subject, body, logId));
    auto detail = co_await creating;
    patch(detail, true);
    co_return detail;
}

QCoro::Task<SupportTicketDetailPayload> SupportController::reply(QString id, QString body,
                                                                 std::optional<QString> logId) {
    const auto ops = ref().read(net::notificationOpsProvider);
    auto replying = state::owned(aliveToken(), ops.replySupportTicket(id, body, logId));
    auto detail = co_await replying;
    patch(detail, false);
    co_return detail;
}

void SupportController::requestOpen() {
    auto next = state();
    next.openRequestSeq += 1;
    setState(std::move(next));
}

void SupportController::patch(const SupportTicketDetailPayload& detail, bool prepend) {
    auto summary = summaryOf(detail);
    const auto& current = state().tickets;
    std::vector<SupportTicketPayload> list;
    list.reserve(current.size() + 1);
    const auto at =
        std::find_if(current.begin(), current.end(), [&](const auto& t) { return t.id == detail.id; });
    if (prepend || at == current.end()) {
        list.push_back(std::move(summary));
        for (const auto& t : current)
            if (t.id != detail.id) list.push_back(t);
    } else {
        for (const auto& t : current) list.push_back(t.id == detail.id ? summary : t);
    }
    auto next = state();
    next.tickets = std::move(list);
    next.loaded = true;
    setState(std::move(next));
    // Seeing the ticket (opened, created or answered) clears its toast. The ticket is kept whatever becomes
    // of that: a toast that cannot be reached is no reason to report the ticket as failed.
    try {
        if (const auto notifier = ref().read(notifications::nativeNotifierServiceProvider)) {
            const auto& user = ref().read(accounts::authControllerProvider).user;
            notifier->dismiss(toastIdOf(detail.id), user ? std::optional<QString>(user->id) : std::nullopt);
        }
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("support.toast.dismiss.failed error=") + QString::fromUtf8(e.what()));
    }
}

const state::NotifierProvider<SupportController> supportControllerProvider("supportControllerProvider");

QString supportPreviewOf(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            blank = true;
            continue;
        }
        if (blank && !out.isEmpty()) out += QLatin1Char(' ');
        blank = false;
        out += c;
    }
    // At most 140 code points, never half a surrogate pair.
    qsizetype units = 0;
    for (int points = 0; units < out.size() && points < 140; ++points)
        units += out.at(units).isHighSurrogate() && units + 1 < out.size() ? 2 : 1;
    out.truncate(units);
    return out;
}

QString supportErrorKey(const QString& errorText) {
    if (errorText.contains(QLatin1String("Support limit reached")))
        return QStringLiteral("support.error.limit");
    if (errorText.contains(QLatin1String("Ticket is closed"))) return QStringLiteral("support.error.closed");
    if (errorText.contains(QLatin1String("Support unavailable")))
        return QStringLiteral("support.error.unavailable");
    if (errorText.contains(QLatin1String("Ticket not found")))
        return QStringLiteral("support.error.notFound");
    return QStringLiteral("support.error.failed");
}

}  // namespace talemo::support
