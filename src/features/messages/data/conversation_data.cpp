#include "features/messages/data/conversation_data.h"

#include <QDateTime>

#include "core/logging/app_logger.h"
#include "core/net/ops/reaction_ops.h"
#include "core/net/rest/error_text.h"

namespace talemo::messages {

void ConversationData::forgetConversation(const QString& conversationId, bool gone) {
    if (messagesForget_) messagesForget_(conversationId, gone);
}

const state::Provider<std::shared_ptr<ConversationData>> conversationDataProvider(
    "conversationDataProvider", [](state::Ref&) { return std::make_shared<ConversationData>(); });

int ReadStateState::unreadCount(const QString& conversationId) const {
    const auto it = unread.find(conversationId);
    return it == unread.end() ? 0 : it->second;
}

int ReadStateState::mentionCount(const QString& conversationId) const {
    const auto it = mentions.find(conversationId);
    return it == mentions.end() ? 0 : it->second;
}

const state::NotifierProvider<ReadStateController> readStateControllerProvider("readStateControllerProvider");

namespace {
// The greatest message id there can be: acknowledges whatever is newest on the server.
const QString newestMessageId = QStringLiteral("9223372036854775807");

void setCounts(ReadStateState& state, const QString& id, int unread, int mentions) {
    state.unread[id] = unread;
    state.mentions[id] = mentions;
}
}  // namespace

QCoro::Task<> ReadStateController::ackNewest(QString conversationId) {
    const int unread = state().unreadCount(conversationId);
    const int mentions = state().mentionCount(conversationId);
    if ((unread <= 0 && mentions <= 0) || acking_.contains(conversationId)) co_return;
    acking_.insert(conversationId);
    auto next = state();
    setCounts(next, conversationId, 0, 0);
    setState(std::move(next));
    auto alive = aliveToken();
    std::exception_ptr failure;
    try {
        const auto ops = ref().read(net::reactionOpsProvider);
        co_await ops.ackRead(conversationId, newestMessageId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    acking_.remove(conversationId);
    if (!failure) co_return;
    logging::AppLogger::root().warning(QStringLiteral("readState ackNewest.error: ") +
                                       net::errorText(failure));
    auto restored = state();
    setCounts(restored, conversationId, unread, mentions);
    setState(std::move(restored));
}

}  // namespace talemo::messages
