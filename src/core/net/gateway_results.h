#pragma once

// Small results of gateway operations that are not wire records of their own, and forward declarations of
// the records the operations read and write (their headers are included by the operation sources).

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/json/json_fwd.h"
#include "core/json/list.h"

namespace talemo::contracts {
struct MessagePayload;
struct AttachmentPayload;
struct MessagesChangesPayload;
struct MessageForwardResultPayload;
struct ReactionSummaryPayload;
struct ReactionUserPayload;
struct ReadStatePayload;
struct MutePayload;
enum class MuteSourceType;
enum class TypingKind;
}  // namespace talemo::contracts

namespace talemo::net {

// "message:delete": what the server deleted.
struct DeletedMessage {
    QString conversationId;
    QString id;
    bool operator==(const DeletedMessage&) const = default;
};

// "messages:history" read with the conversation's change sequence.
struct HistoryWithSeq {
    std::vector<contracts::MessagePayload> messages;
    std::optional<std::int64_t> seq;
};

// "reactions:unread": how many messages carry unseen reactions, and which.
struct UnreadReactions {
    std::int64_t count = 0;
    QStringList messageIds;
    bool operator==(const UnreadReactions&) const = default;
};

// "control:term:open": the opened terminal session. Mistyped or missing fields read as empty texts.
struct TerminalOpened {
    QString sessionId;
    QString name;   // the machine's name
    QString shell;
    static TerminalOpened fromJson(const Json& json);
    bool operator==(const TerminalOpened&) const = default;
};

// "control:machine:holders": who holds a control (owner, roles, members), for confirmation before a machine
// is given to it.
struct MachineTerminalHolders {
    std::optional<QString> owner;
    QStringList roles;
    QStringList members;
    static MachineTerminalHolders fromJson(const Json& json);
    bool operator==(const MachineTerminalHolders&) const = default;
};

}  // namespace talemo::net
