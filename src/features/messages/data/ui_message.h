#pragma once

// UiMessage: one message of one conversation as every row, bubble, menu and list computation reads it,
// stored by the server or still pending in the outbox. Immutable by use: a change makes a copy with
// copyWith. MessageSendState: where the message stands in sending.

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/contracts/control/control_card.gen.h"
#include "core/contracts/message.gen.h"
#include "core/contracts/sticker.gen.h"
#include "core/json/list.h"

namespace talemo::messages {

enum class MessageSendState { sending, sent, failed };

// "MessageSendState." and the value's name.
QString toString(MessageSendState state);

// The parts of a row that few messages carry are held once, shared by the copies of the row (a row of the
// store then stays small: 100,000 rows of an open conversation).
template <class T>
using SharedPart = std::shared_ptr<const T>;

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
    SharedPart<contracts::ReplyPreviewPayload> replyTo;
    SharedPart<contracts::StickerPayload> sticker;
    std::optional<QString> color;
    std::int64_t kind = 0;
    std::optional<QString> aiSource;
    std::optional<QString> clientId;
    MessageSendState sendState = MessageSendState::sent;
    SharedPart<contracts::ForwardedFromPayload> forwardedFrom;
    std::optional<bool> listened;
    bool authorDeleted = false;
    SharedPart<contracts::ServiceNotice> notice;
    bool authorSystem = false;
    bool authorGuest = false;
    std::optional<QString> controlId;
    std::optional<QString> controlName;
    std::optional<QString> webhookId;
    std::optional<QString> webhookName;
    SharedPart<contracts::ControlCardPayload> card;

    UiMessage() = default;
    UiMessage(const UiMessage&) = default;
    // Rows move without throwing, so the store's arrays grow by moving them.
    UiMessage(UiMessage&&) noexcept = default;
    UiMessage& operator=(const UiMessage&) = default;
    UiMessage& operator=(UiMessage&&) noexcept = default;

    // Equal fields; the shared parts count as equal when they are the same object.
    bool operator==(const UiMessage&) const = default;

    // A round video note alone: no sticker, one round "video/" attachment and no text.
    bool isVideoNote() const;
};

}  // namespace talemo::messages
