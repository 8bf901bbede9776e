#include <QHash>

#include "core/state/spawn.h"
#include "features/messages/data/controller/message_ports.h"
#include "features/messages/data/message_bucket.h"
#include "features/messages/data/read_state.h"

namespace talemo::messages {

namespace {

// The read state decides: opening a conversation anchors its divider, an acknowledgement moves its cursor
// (one in flight per conversation, the newest asked for sent after it).
class ReadStatePort final : public MessageReadPort {
public:
    explicit ReadStatePort(ReadStateController& readState) : readState_(readState) {}

    QCoro::Task<> openConversation(QString conversationId) override {
        return readState_.openConversation(std::move(conversationId));
    }
    QCoro::Task<> resumeConversation(QString conversationId) override {
        return readState_.resumeConversation(std::move(conversationId));
    }
    void ack(const QString& conversationId, const QString& messageId) override {
        if (!isDecimalId(messageId)) return;
        const auto last = acked_.constFind(conversationId);
        if (last != acked_.constEnd() && compareIds(messageId, *last) <= 0) return;
        acked_.insert(conversationId, messageId);
        state::spawn(readState_.ack(conversationId, messageId), QStringLiteral("read ack"));
    }

private:
    ReadStateController& readState_;
    QHash<QString, QString> acked_;
};

}  // namespace

const state::Provider<std::shared_ptr<MessageReadPort>> messageReadPortProvider(
    "messageReadPortProvider", [](state::Ref& ref) -> std::shared_ptr<MessageReadPort> {
        return std::make_shared<ReadStatePort>(ref.read(readStateControllerProvider.notifier()));
    });

}  // namespace talemo::messages
