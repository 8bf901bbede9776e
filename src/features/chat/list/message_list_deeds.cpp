#include "features/chat/list/message_list_deeds.h"

#include <QGuiApplication>
#include <QPointer>
#include <exception>

#include "core/contracts/conversation.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/message_ops.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/chat/list/message_list_screen.h"
#include "features/chat/list/unsent_menu.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/friends/friends_controller.h"
#include "features/servers/server_display_names.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::chat {

BubbleFeed feedOf(const QString& section) {
    if (section == u"dm") return BubbleFeed::directChat(false, std::nullopt);
    if (section == u"safe") return BubbleFeed::safe();
    if (section == u"voiceChat") return BubbleFeed::voiceChannelChat();
    return BubbleFeed::serverChannel();
}

namespace {

// Deletes an unsent message: at once when it surely never reached the server, else after the user
// confirms (unless Shift is held), since it may then be deleted for everybody.
QCoro::Task<> confirmUnsentDelete(QPointer<QWidget> from, state::ProviderContainer* graph, QString clientId,
                                  bool phone) {
    if (!from || !graph) co_return;
    // The message is deleted in the account it was written in: a deletion still asked about when that
    // account goes ends unanswered.
    const state::Owner owner(graph->ownerToken());
    auto& controller = graph->read(conversations::messagesControllerProvider.notifier());
    const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    if (controller.unsentMayBeStored(clientId) && !shift) {
        auto dialog =
            state::owned(owner, showDeleteMessageDialog(from, graph->read(i18n::translatorProvider), phone));
        const bool confirmed = co_await dialog;
        if (!confirmed || !from) co_return;
    }
    auto removal = state::owned(
        owner,
        graph->read(conversations::messagesControllerProvider.notifier()).deleteUnsentOrStored(clientId));
    co_await removal;
}

}  // namespace

UnsentActions UnsentActions::of(QWidget* from, state::ProviderContainer& graph) {
    return {&graph, graph.read(conversations::messagesControllerProvider.notifier()).aliveToken(),
            from->window(), platform::isMobileShell(from)};
}

void UnsentActions::retry(const QString& clientId) const {
    if (alive) graph->read(conversations::messagesControllerProvider.notifier()).retryUnsent(clientId);
}

void UnsentActions::remove(QWidget* from, const QString& clientId) const {
    if (!alive) return;
    state::spawnFor(alive)(confirmUnsentDelete(from ? from : window.data(), graph, clientId, phone),
                           QStringLiteral("messages deleteUnsent"));
}

QCoro::Task<> reactionUserNames(conversations::MessagesController& controller, QPointer<QWidget> alive,
                                QString messageId, QString emoji,
                                std::function<void(std::vector<ReactionUserLine>)> done) {
    auto users = controller.listReactionUsers(messageId, emoji);
    const auto answer = co_await std::move(users);
    if (!alive) co_return;
    const servers::DisplayNames names =
        ui::envOf(alive).container() ? ui::envOf(alive).container()->read(servers::serverDisplayNamesProvider)
                                     : servers::DisplayNames{};
    std::vector<ReactionUserLine> out;
    for (const auto& u : answer) {
        const QString name = names.value(u.id).value_or(QString());
        out.push_back({u.id, name.isEmpty() ? u.username : name, u.avatarId.value_or(QString())});
    }
    done(std::move(out));
}

QCoro::Task<> confirmMessageDelete(QPointer<QWidget> from, state::ProviderContainer* graph, QString messageId,
                                   bool phone, bool confirm) {
    if (!from || !graph) co_return;
    // As an unsent one: the deletion belongs to the message's account.
    const state::Owner owner(graph->ownerToken());
    const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    if (confirm && !shift) {
        auto dialog =
            state::owned(owner, showDeleteMessageDialog(from, graph->read(i18n::translatorProvider), phone));
        const bool confirmed = co_await dialog;
        if (!confirmed || !from) co_return;
    }
    try {
        auto removal = state::owned(
            owner,
            graph->read(conversations::messagesControllerProvider.notifier()).deleteMessage(messageId));
        co_await removal;
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("message delete.error: ") +
                                           QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> toggleMessagePin(QPointer<QWidget> from, state::ProviderContainer* graph, QString messageId,
                               bool pinned, QString conversationId) {
    if (!graph) co_return;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    try {
        auto pin = graph->read(conversations::messagesControllerProvider.notifier())
                       .setPinned(messageId, pinned, conversationId);
        co_await std::move(pin);
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("message pin.error: ") +
                                           QString::fromUtf8(e.what()));
        if (from) ui::showStatusToast(from, tr.t("message.pinFailed"));
    }
}

void openForwardDialog(QWidget* from, state::ProviderContainer& graph, const QString& conversationId,
                       const QStringList& messageIds) {
    shell_slots::ShellSlotArgs args;
    args.conversationId = conversationId;
    args.id = messageIds.join(QLatin1Char(','));
    shell_slots::openShell(shell_slots::ShellOpener::forwardDialog, graph, from, args);
}

QCoro::Task<> openLocatedLink(QPointer<MessageListScreen> self, markdown::MessageLinkTarget target) {
    if (!self) co_return;
    state::ProviderContainer* graph = &self->container();
    // The link is followed in the screen's account; the screen is checked on its own.
    const state::Owner owner(graph->ownerToken());
    contracts::ConversationLocationPayload where;
    try {
        auto locating = state::owned(
            owner, graph->read(net::messageOpsProvider).locateConversation(target.conversationId));
        where = co_await locating;
    } catch (const std::exception& e) {
        logging::AppLogger::root().info(QStringLiteral("message link.locate.miss: ") +
                                        QString::fromUtf8(e.what()));
        if (self) self->linkUnavailable();
        co_return;
    }
    if (!self) co_return;
    auto& messages = graph->read(conversations::messagesControllerProvider.notifier());
    if (where.kind == QStringLiteral("channel")) {
        if (!where.serverId || !where.channelId) {
            self->linkUnavailable();
            co_return;
        }
        state::spawnFor(messages.aliveToken())(messages.requestJump(target.conversationId, target.messageId),
                                               QStringLiteral("messages requestJump"));
        graph->read(view::viewControllerProvider.notifier()).selectServer(*where.serverId, *where.channelId);
        co_return;
    }
    auto reloading = state::owned(owner, graph->read(friends::directChatsProvider.notifier()).refreshDms());
    co_await reloading;
    if (!self) co_return;
    for (const auto& dm : graph->read(friends::directChatsProvider).dms) {
        if (dm.conversationId != target.conversationId) continue;
        state::spawnFor(messages.aliveToken())(messages.requestJump(target.conversationId, target.messageId),
                                               QStringLiteral("messages requestJump"));
        graph->read(view::viewControllerProvider.notifier()).selectDm(dm.conversationId);
        co_return;
    }
    self->linkUnavailable();
}

QCoro::Task<> jumpHere(QPointer<MessageListScreen> self, markdown::MessageLinkTarget target) {
    if (!self) co_return;
    auto jump = self->controller().jumpToMessage(target.conversationId, target.messageId);
    const bool found = co_await std::move(jump);
    if (!found && self) self->linkMissing();
}

}  // namespace talemo::chat
