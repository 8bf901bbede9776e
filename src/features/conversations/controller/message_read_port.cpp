#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/conversations/controller/message_ports.h"
#include "features/conversations/data/message_bucket.h"
#include "features/conversations/data/read_state.h"

namespace talemo::conversations {

namespace {

// The read state decides: opening a conversation anchors its divider, an acknowledgement moves its cursor
// (one in flight per conversation, the newest asked for sent after it). The port may outlive the read
// state (the container disposes them in either order, and a caller may keep the port): every call checks
// that the controller still lives and does nothing after its end.
class ReadStatePort final : public MessageReadPort {
public:
    explicit ReadStatePort(ReadStateController& readState)
        : readState_(&readState), alive_(readState.aliveToken()) {}

    QCoro::Task<> openConversation(QString conversationId) override {
        if (!alive_) return nothing();
        return readState_->openConversation(std::move(conversationId));
    }
    QCoro::Task<> resumeConversation(QString conversationId) override {
        if (!alive_) return nothing();
        return readState_->resumeConversation(std::move(conversationId));
    }
    // No memory of what was passed on before: an acknowledgement that failed, or that a reconnect rolled
    // back, is sent again when the conversation is seen again. The read state skips one that changes
    // nothing, and the server's answer decides.
    void ack(const QString& conversationId, const QString& messageId) override {
        if (!alive_ || !isDecimalId(messageId)) return;
        state::spawnFor(alive_)(readState_->ack(conversationId, messageId), QStringLiteral("read ack"));
    }

private:
    static QCoro::Task<> nothing() { co_return; }

    ReadStateController* readState_;
    state::AliveToken alive_;
};

}  // namespace

const state::Provider<std::shared_ptr<MessageReadPort>> messageReadPortProvider(
    "messageReadPortProvider", [](state::Ref& ref) -> std::shared_ptr<MessageReadPort> {
        return std::make_shared<ReadStatePort>(ref.read(readStateControllerProvider.notifier()));
    });

}  // namespace talemo::conversations
