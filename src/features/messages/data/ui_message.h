#pragma once

// UiMessage: one message of one conversation as every row, bubble, menu and list computation reads it,
// stored by the server or still pending in the outbox. Immutable by use: a change makes a copy with
// copyWith. MessageSendState: where the message stands in sending.

#include <QString>
#include <cstdint>
#include <optional>

#include "core/contracts/control/control_card.gen.h"
#include "core/contracts/message.gen.h"
#include "core/contracts/sticker.gen.h"
#include "core/json/list.h"

namespace talemo::messages {

enum class MessageSendState { sending, sent, failed };

// "MessageSendState." and the value's name.
QString toString(MessageSendState state);

class UiMessage {
public:
    QString id;  // decimal snowflake; "c:" and the client id for a pending outbox item
    QString conversationId;
    QString authorId;
    QString authorDisplayName = QStringLiteral("User");
    QString authorUsername = QStringLiteral("user");
    QString authorDiscriminator = QStringLiteral("0000");
    std::optional<QString> authorAvatarId;
    QString content;
    QString createdAt;  // ISO-8601 as received
    std::optional<QString> editedAt;
    json::List<contracts::AttachmentPayload> attachments;
    json::List<contracts::ReactionSummaryPayload> reactions;
    std::optional<contracts::MessageMentions> mentions;
    json::List<contracts::EmbedPayload> embeds;
    bool isFirst = true;
    bool authorIsBot = false;
    bool pinned = false;
    std::optional<contracts::ReplyPreviewPayload> replyTo;
    std::optional<contracts::StickerPayload> sticker;
    std::optional<QString> color;
    std::int64_t kind = 0;
    std::optional<QString> aiSource;
    std::optional<QString> clientId;
    MessageSendState sendState = MessageSendState::sent;
    std::optional<contracts::ForwardedFromPayload> forwardedFrom;
    std::optional<bool> listened;
    bool authorDeleted = false;
    std::optional<contracts::ServiceNotice> notice;
    bool authorSystem = false;
    bool authorGuest = false;
    std::optional<QString> controlId;
    std::optional<QString> controlName;
    std::optional<QString> webhookId;
    std::optional<QString> webhookName;
    std::optional<contracts::ControlCardPayload> card;

    bool operator==(const UiMessage&) const = default;

    // A round video note alone: no sticker, one round "video/" attachment and no text.
    bool isVideoNote() const;
};

}  // namespace talemo::messages
