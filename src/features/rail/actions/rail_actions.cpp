#include "features/rail/actions/rail_actions.h"
#include "features/notifications/notifications_controller.h"

#include <QElapsedTimer>
#include <QSet>
#include <memory>
#include <vector>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "features/conversations/data/conversation_data.h"
#include "features/rail/rail_layout_controller.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::rail {

namespace {

constexpr int ackWorkers = 4;

// One of the workers sharing the channel list: takes the next channel until none is left.
QCoro::Task<> ackChannels(conversations::ReadStateController* readState, state::AliveToken alive,
                          std::shared_ptr<const QStringList> channels, std::shared_ptr<qsizetype> cursor) {
    while (alive && *cursor < channels->size()) {
        const QString id = channels->at((*cursor)++);
        co_await readState->ackNewest(id);
    }
}

}  // namespace

QStringList joinedServerIds(state::ProviderContainer& container) {
    QStringList ids;
    for (const auto& server : container.read(servers::serversControllerProvider).servers)
        ids.append(server.id);
    return ids;
}

QCoro::Task<bool> editRail(state::ProviderContainer* container, std::function<RailLayout(RailLayout)> change,
                           QString orElse) {
    // Everything the failure needs is taken first: the calling view may be gone by then.
    auto& toasts = container->read(ui::statusToastsProvider.notifier());
    const QString failureText = container->read(i18n::translatorProvider).t(orElse);
    auto& controller = container->read(railLayoutControllerProvider.notifier());
    const QStringList serverIds = joinedServerIds(*container);
    // The edit is the account's: it ends with the container, whose toasts tell of a failure.
    const state::Owner owner(container->ownerToken());
    std::exception_ptr failure;
    try {
        auto editing = state::owned(owner, controller.edit(serverIds, std::move(change)));
        co_await editing;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return true;
    logging::AppLogger::root().warning(QStringLiteral("rail edit.error: ") + state::errorText(failure));
    toasts.show(failureText);
    co_return false;
}

QCoro::Task<> markServersRead(state::ProviderContainer* container, QStringList serverIds) {
    const QSet<QString> wanted(serverIds.begin(), serverIds.end());
    auto channels = std::make_shared<QStringList>();
    const auto readState = container->read(conversations::readStateControllerProvider);
    for (const auto& [conversationId, entry] : readState.byConversation) {
        if (!entry.serverId || !wanted.contains(*entry.serverId)) continue;
        if (entry.unreadCount > 0 || entry.mentionCount > 0) channels->append(conversationId);
    }
    QStringList notifications;
    for (const auto& item : container->read(notifications::notificationsControllerProvider).items) {
        if (!item.readAt && item.serverId && wanted.contains(*item.serverId)) notifications.append(item.id);
    }
    if (channels->isEmpty() && notifications.isEmpty()) co_return;

    QElapsedTimer stopwatch;
    stopwatch.start();
    auto& reader = container->read(conversations::readStateControllerProvider.notifier());
    const auto cursor = std::make_shared<qsizetype>(0);
    std::vector<QCoro::Task<>> work;
    for (int i = 0; i < ackWorkers; ++i)
        work.push_back(ackChannels(&reader, reader.aliveToken(), channels, cursor));
    work.push_back(
        container->read(notifications::notificationsControllerProvider.notifier()).markRead(notifications));
    for (auto& task : work) co_await std::move(task);
    logging::AppLogger::root().info(QStringLiteral("serverFolder.readAll servers=%1 channels=%2 ms=%3")
                                        .arg(wanted.size())
                                        .arg(channels->size())
                                        .arg(stopwatch.elapsed()));
}

}  // namespace talemo::rail
