#include <QHash>
#include <exception>

#include "core/contracts/notification.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/reaction_ops.h"
#include "core/net/rest/error_text.h"
#include "core/state/spawn.h"
#include "features/messages/data/controller/message_ports.h"
#include "features/messages/data/message_bucket.h"

namespace talemo::messages {

namespace {

// Until the read state takes over: acknowledges each message newer than the last one acknowledged.
class GatewayReadAck final : public MessageReadPort {
public:
    explicit GatewayReadAck(net::ReactionOps ops) : ops_(std::move(ops)) {}

    QCoro::Task<> openConversation(QString) override { co_return; }
    QCoro::Task<> resumeConversation(QString) override { co_return; }
    void ack(const QString& conversationId, const QString& messageId) override {
        if (!isDecimalId(messageId)) return;
        const auto last = acked_.constFind(conversationId);
        if (last != acked_.constEnd() && compareIds(messageId, *last) <= 0) return;
        acked_.insert(conversationId, messageId);
        auto send = [](QCoro::Task<contracts::ReadStatePayload> task) -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (...) {
                logging::AppLogger::root().warning(QStringLiteral("readState ack.error: ") +
                                                   net::errorText(std::current_exception()));
            }
        };
        state::spawn(send(ops_.ackRead(conversationId, messageId)), QStringLiteral("read ack"));
    }

private:
    net::ReactionOps ops_;
    QHash<QString, QString> acked_;
};

}  // namespace

const state::Provider<std::shared_ptr<MessageReadPort>> messageReadPortProvider(
    "messageReadPortProvider", [](state::Ref& ref) -> std::shared_ptr<MessageReadPort> {
        return std::make_shared<GatewayReadAck>(ref.watch(net::reactionOpsProvider));
    });

}  // namespace talemo::messages
