// The actions on single messages: reactions, deletions, pins, forwards, search, reaction users, listens and
// embeds.
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <exception>

#include "core/contracts/auth.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/ops/message_ops.h"
#include "core/net/ops/message_results.gen.h"
#include "core/net/ops/reaction_ops.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/controller/messages_controller.h"

namespace talemo::conversations {

namespace {

bool isPendingId(const QString& id) {
    return id.startsWith(QStringLiteral("c:"));
}

bool isUserRefusal(const QString& reason) {
    static const QRegularExpression muted(QStringLiteral("^muted:\\d+:"));
    static const QRegularExpression quarantine(QStringLiteral("^quarantine:[^:]+:\\d+$"));
    return muted.match(reason).hasMatch() || quarantine.match(reason).hasMatch();
}

}  // namespace

void MessagesController::publishRefusal(const std::optional<QString>& conversationId, const QString& clientId,
                                        const QString& reason) {
    const std::int64_t wall = ref().read(state::clockProvider)->wallNowMs();
    MessagesState next = state();
    next.refusal = SendRefusal{.conversationId = conversationId.value_or(QString()),
                               .clientId = clientId,
                               .reason = reason,
                               .createdAt = QDateTime::fromMSecsSinceEpoch(wall, Qt::UTC),
                               .serial = ++refusalSerial_};
    setState(std::move(next));
}

QCoro::Task<> MessagesController::toggleReaction(QString messageId, QString emoji, bool ownPresent) {
    if (isPendingId(messageId)) co_return;
    const std::optional<QString> conversationId = conversationOf(messageId);
    const auto ops = ref().read(net::reactionOpsProvider);
    try {
        if (ownPresent) {
            auto request = state::owned(aliveToken(), ops.unreactToMessage(messageId, emoji, conversationId));
            co_await request;
        } else {
            auto request = state::owned(aliveToken(), ops.reactToMessage(messageId, emoji, conversationId));
            co_await request;
            if (reactionNote_) reactionNote_(emoji);
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const auto error = std::current_exception();
        state::warnCaught(QStringLiteral("messages reaction.error: "), error);
        const QString reason = net::refusalCode(error);
        if (isUserRefusal(reason))
            publishRefusal(conversationId, QStringLiteral("reaction:") + messageId, reason);
    }
}

QCoro::Task<> MessagesController::deleteMessage(QString messageId) {
    if (isPendingId(messageId)) {
        // A pending row: the outbox deletes it, or its stored copy when the server may hold one already.
        auto deleting = deleteUnsentOrStored(messageId.mid(2));
        co_await deleting;
        co_return;
    }
    const auto ops = ref().read(net::messageOpsProvider);
    auto request = state::owned(aliveToken(), ops.deleteMessage(messageId, conversationOf(messageId)));
    co_await request;
}

QCoro::Task<int> MessagesController::deleteMessages(QStringList messageIds) {
    int failed = 0;
    for (const QString& id : messageIds) {
        try {
            auto deleting = deleteMessage(id);
            co_await deleting;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            logging::AppLogger::root().warning(QStringLiteral("messages.deleteMany ") + id +
                                               QStringLiteral(": ") +
                                               state::errorText(std::current_exception()));
            ++failed;
        }
    }
    co_return failed;
}

void MessagesController::deleteUnsent(const QString& clientId) {
    if (outbox_) outbox_->deleteUnsent(clientId);
}

QCoro::Task<> MessagesController::deleteUnsentOrStored(QString clientId) {
    // The stored own copy: the outbox knows it once acknowledged, else a row of either bucket carries the
    // client id and the signed-in user as author.
    std::optional<std::pair<QString, QString>> stored;  // message id, conversation id
    if (outbox_) {
        if (auto id = outbox_->storedIdOf(clientId))
            stored = std::pair{*id, conversationOf(*id).value_or(QString())};
    }
    if (!stored) {
        const auto& auth = ref().read(accounts::authControllerProvider);
        const std::optional<QString> me = auth.user ? std::optional<QString>(auth.user->id) : std::nullopt;
        for (const MessageBucket* bucket : {&dm_, &channel_}) {
            if (stored || !me) break;
            bucket->store().forEach([&](const QString& key, const UiMessage& m) {
                if (!stored && m.clientId() == clientId && m.authorId == *me)
                    stored = std::pair{key, m.conversationId};
            });
        }
    }
    if (!stored) {
        deleteUnsent(clientId);
        co_return;
    }
    const auto ops = ref().read(net::messageOpsProvider);
    const std::optional<QString> conversation =
        stored->second.isEmpty() ? std::nullopt : std::optional<QString>(stored->second);
    auto request = state::owned(aliveToken(), ops.deleteMessage(stored->first, conversation));
    co_await request;
}

bool MessagesController::unsentMayBeStored(const QString& clientId) {
    return outbox_ && outbox_->mayBeStored(clientId);
}

void MessagesController::retryUnsent(const QString& clientId) {
    if (outbox_) outbox_->retry(clientId);
}

void MessagesController::cancelOutboxFile(const QString& clientId, const QString& fileKey) {
    if (outbox_) outbox_->cancelFile(clientId, fileKey);
}

QCoro::Task<> MessagesController::setPinned(QString messageId, bool pinned,
                                            std::optional<QString> conversationId) {
    if (isPendingId(messageId)) co_return;
    const std::optional<QString> conversation = conversationId ? conversationId : conversationOf(messageId);
    if (!conversation) co_return;
    const std::vector<UiMessage> channelPins = state().channelPins;
    const std::vector<UiMessage> dmPins = state().dmPins;
    if (!pinned) {
        auto without = [&](const std::vector<UiMessage>& list) {
            std::vector<UiMessage> out;
            for (const auto& m : list)
                if (m.id != messageId) out.push_back(m);
            return out;
        };
        MessagesState next = state();
        next.channelPins = without(next.channelPins);
        next.dmPins = without(next.dmPins);
        setState(std::move(next));
    }
    const auto ops = ref().read(net::messageOpsProvider);
    try {
        auto request = state::owned(aliveToken(), ops.setMessagePinned(*conversation, messageId, pinned));
        co_await request;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const auto error = std::current_exception();
        if (!pinned) {
            MessagesState back = state();
            back.channelPins = channelPins;
            back.dmPins = dmPins;
            setState(std::move(back));
        }
        std::rethrow_exception(error);
    }
}

QCoro::Task<contracts::MessageForwardResultPayload> MessagesController::forwardMessages(
    QString clientId, QString comment, QString fromConversationId, bool hideSender, QStringList messageIds,
    QStringList toConversationIds) {
    const QString trimmed = comment.trimmed();
    const auto ops = ref().read(net::messageOpsProvider);
    auto request =
        ops.forwardMessages(fromConversationId, messageIds, toConversationIds, hideSender,
                            trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed), clientId);
    contracts::MessageForwardResultPayload result = co_await request;
    co_return result;
}

QCoro::Task<std::vector<UiMessage>> MessagesController::searchMessages(QString conversationId,
                                                                       QString query) {
    const auto ops = ref().read(net::messageOpsProvider);
    std::vector<UiMessage> rows;
    try {
        auto request = ops.searchMessages(conversationId, query);
        const std::vector<contracts::MessagePayload> found = co_await request;
        for (const auto& p : found) rows.push_back(uiMessageFromPayload(p, conversationId));
    } catch (...) {
        state::warnCaught(QStringLiteral("messages search.error: "), std::current_exception());
        rows.clear();
    }
    co_return rows;
}

QCoro::Task<std::vector<contracts::ReactionUserPayload>> MessagesController::listReactionUsers(
    QString messageId, QString emoji) {
    std::vector<contracts::ReactionUserPayload> users;
    if (isPendingId(messageId)) co_return users;
    const auto ops = ref().read(net::reactionOpsProvider);
    try {
        auto request = ops.listReactionUsers(messageId, emoji, conversationOf(messageId));
        users = co_await request;
    } catch (...) {
        state::warnCaught(QStringLiteral("messages reactionUsers.error: "), std::current_exception());
        users.clear();
    }
    co_return users;
}

void MessagesController::markVoiceListened(const UiMessage& message) {
    if (message.listened() != std::optional<bool>(false) || isPendingId(message.id)) return;
    applyListened(message.conversationId, message.id);
    const auto ops = ref().read(net::messageOpsProvider);
    auto send = [](QCoro::Task<> task) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            state::warnCaught(QStringLiteral("messages listened.error: "), std::current_exception());
        }
    };
    state::spawnFor(aliveToken())(send(ops.markListened(message.conversationId, message.id)),
                                  QStringLiteral("messages listened"));
}

QCoro::Task<> MessagesController::suppressEmbeds(QString messageId) {
    if (isPendingId(messageId)) co_return;
    const auto ops = ref().read(net::messageOpsProvider);
    try {
        auto request =
            state::owned(aliveToken(), ops.suppressMessageEmbeds(messageId, conversationOf(messageId)));
        const contracts::MessagePayload edited = co_await request;
        // Applied like an edit: the row, the pinned list and the reply previews all lose the embeds.
        onMessageEdited(edited.toJson());
    } catch (...) {
    }
}

}  // namespace talemo::conversations
