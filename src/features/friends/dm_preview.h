#pragma once

// The last-message preview of a direct chat: how a stored or pushed message becomes the preview fields of
// its DmPayload, call outcomes and durations, and the read ticks of a row.

#include <QString>
#include <cstdint>
#include <optional>

#include "core/contracts/message.gen.h"
#include "core/contracts/social.gen.h"
#include "core/json/list.h"

namespace talemo::conversations {
struct OutboxSurface;
}  // namespace talemo::conversations

namespace talemo::friends {

// "missed"; "duration:<ms>" ends a call; anything else is a call that started.
contracts::DmPreviewCall dmPreviewCall(const QString& text);

// The preview kind of a message: "call", "sticker", "voice", "text", or the class its attachments share
// ("gif", "photo", "video", "audio", "file"), "media" for a mix of pictures and videos, else "file".
QString dmPreviewKind(const json::List<contracts::AttachmentPayload>& attachments, bool sticker,
                      std::int64_t kind);

// The chat with its preview fields taken from one message; every other field unchanged.
contracts::DmPayload dmWithLastMessage(const contracts::DmPayload& dm,
                                       const json::List<contracts::AttachmentPayload>& attachments,
                                       const QString& authorId, const QString& content,
                                       const QString& createdAt, bool sticker, const QString& messageId,
                                       std::int64_t kind);

// The chat with the outbox's newest unconfirmed message of it as its last message (an ordinary message
// with the pending row's id, "c:" and the client id): the list shows it so while it is being sent.
contracts::DmPayload dmWithPendingRow(const contracts::DmPayload& dm,
                                      const conversations::OutboxSurface& row);

// The chat with every preview field empty (the last message is gone), and no kind or safe.
contracts::DmPayload dmWithoutPreview(const contracts::DmPayload& dm);

// "m:ss" under an hour, "h:mm:ss" from an hour on.
QString formatCallDuration(std::int64_t milliseconds);

// Read ticks of a row: none, sent (false) or read (true).
std::optional<bool> dmTicks(const contracts::DmPayload& dm, const std::optional<QString>& myId);

}  // namespace talemo::friends
