#pragma once

// The records of the outbox: a queued outgoing message (`OutboxItem`) with its local files, voice note, GIF
// and author, the memory of a cancelled send (`OutboxTombstone`), what the engine saves (`OutboxSnapshot`),
// and the identifiers that tie a pending message to its echo from the server. All are immutable values;
// a change is a copy. Their JSON form is the one of the outbox file (outbox_record_codec.h).

#include <QString>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/contracts/message.gen.h"
#include "core/contracts/sticker.gen.h"
#include "core/json/instant.h"
#include "core/json/json_fwd.h"
#include "core/json/optional.h"

namespace talemo::json {
class Node;
class TextWriter;
}  // namespace talemo::json

namespace talemo::conversations {

using Instant = json::Instant;

enum class OutboxPhase { queued, inFlight, failed, acked };
enum class OutboxFailure { notSent, unknown, refused };
enum class OutboxStoredDisposition { absorbed, keep };
enum class OutboxEchoResult { consumed, notMine };

QString phaseName(OutboxPhase phase);
QString failureName(OutboxFailure failure);

// A local file of an item, still to upload.
struct OutboxFile {
    QString key = {};                  // mintFileKey
    std::optional<QString> path = {};  // the file on disk; none when the picked file cannot be reopened
    QString name = {};
    std::int64_t size = 0;
    QString type = {};
    std::optional<std::int64_t> width = {};
    std::optional<std::int64_t> height = {};
    bool owned = false;  // a copy kept by the outbox file source, deleted when released

    // The attachment shown while the file is not uploaded: url "local:" followed by the key.
    contracts::AttachmentPayload localAttachment() const;
    Json toJson() const;
    static std::optional<OutboxFile> fromJson(const Json& value);
    static std::optional<OutboxFile> fromNode(const json::Node& value);
    // The same object as toJson, written straight into the text.
    void write(json::TextWriter& out) const;
    bool operator==(const OutboxFile&) const = default;
};

// A recorded voice note or round video note to upload first.
struct OutboxVoice {
    QString path = {};
    std::int64_t durationMs = 0;
    std::vector<std::uint8_t> waveform;  // exactly 64 levels, empty for a round note
    std::int64_t size = 0;
    QString filename = QStringLiteral("voice.m4a");
    QString mimeType = QStringLiteral("audio/mp4");
    bool round = false;

    contracts::AttachmentPayload localAttachment() const;
    Json toJson() const;
    static std::optional<OutboxVoice> fromJson(const Json& value);
    static std::optional<OutboxVoice> fromNode(const json::Node& value);
    // The same object as toJson, written straight into the text.
    void write(json::TextWriter& out) const;
    bool operator==(const OutboxVoice&) const = default;
};

struct OutboxGif {
    std::optional<QString> gifItemId = {};
    std::optional<QString> savedId = {};
    contracts::AttachmentPayload preview = {};

    Json toJson() const;
    static std::optional<OutboxGif> fromJson(const Json& value);
    static std::optional<OutboxGif> fromNode(const json::Node& value);
    // The same object as toJson, written straight into the text.
    void write(json::TextWriter& out) const;
    bool operator==(const OutboxGif&) const = default;
};

struct OutboxAuthor {
    QString id = {};
    QString username = {};
    QString displayName = {};
    QString discriminator = QStringLiteral("0000");
    std::optional<QString> avatarId = {};
    bool guest = false;

    Json toJson() const;
    static std::optional<OutboxAuthor> fromJson(const Json& value);
    static std::optional<OutboxAuthor> fromNode(const json::Node& value);
    // The same object as toJson, written straight into the text.
    void write(json::TextWriter& out) const;
    bool operator==(const OutboxAuthor&) const = default;
};

// What a caller gives the engine to enqueue.
struct OutboxDraft {
    QString conversationId = {};
    QString content = {};
    std::vector<contracts::AttachmentPayload> attachments = {};
    std::vector<OutboxFile> files = {};
    std::optional<QString> replyToId = std::nullopt;
    std::optional<contracts::ReplyPreviewPayload> replyPreview = std::nullopt;
    std::optional<contracts::StickerPayload> sticker = std::nullopt;
    std::optional<QString> color = std::nullopt;
    std::optional<QString> aiSource = std::nullopt;
    std::optional<OutboxVoice> voice = std::nullopt;
    std::optional<OutboxGif> gif = std::nullopt;
    bool autoRetry = true;
    OutboxAuthor author = {};
    std::optional<QString> afterId = std::nullopt;
    // The composer's draft of the conversation goes out with this message: the stored outbox notes it with
    // the item, so that the draft does not come back when the message is there.
    bool takesDraft = false;
};

// One queued outgoing message.
struct OutboxItem {
    QString clientId = {};
    QString ownerId = {};
    QString conversationId = {};
    QString content = {};
    std::vector<contracts::AttachmentPayload> attachments = {};
    std::vector<OutboxFile> files = {};
    std::optional<QString> replyToId = {};
    // The records an item seldom holds are kept by pointer and shared between copies: the engine copies
    // every item into each snapshot it saves.
    json::Optional<contracts::ReplyPreviewPayload> replyPreview = {};
    json::Optional<contracts::StickerPayload> sticker = {};
    std::optional<QString> color = {};
    std::optional<QString> aiSource = {};
    json::Optional<OutboxVoice> voice = {};
    json::Optional<OutboxGif> gif = {};
    bool autoRetry = true;
    OutboxAuthor author = {};
    Instant createdAt = {};
    Instant queuedAt = {};
    Instant shownAt = {};
    std::optional<Instant> firstEmitAt = {};
    std::optional<Instant> lastEmitAt = {};
    std::int64_t attempts = 0;
    bool autoRetried = false;
    bool mayBeStored = false;
    bool anchored = false;
    bool held = false;
    bool cancelled = false;
    OutboxPhase phase = OutboxPhase::queued;
    std::optional<OutboxFailure> failure = {};
    std::optional<QString> lastError = {};
    std::optional<QString> afterId = {};
    std::optional<Instant> notBefore = {};
    std::int64_t seq = 0;
    // Written for an item in flight when it is the automatic retry that is in flight (its `autoRetried`
    // then tells of the attempts before it): an attempt that dies with the process uses up nothing, and the
    // next start tries it again as what it was. Absent (false) otherwise.
    bool autoInFlight = false;
    // When the item took its conversation's composer draft (ms since the epoch): the stored draft from
    // before then goes at the next start, also when the item reached the disk with a snapshot only.
    std::optional<std::int64_t> draftTakenAt = {};
    // Never written.
    bool autoPending = false;
    bool manual = false;
    std::optional<Instant> blockedSince = {};
    std::optional<std::int64_t> ackSerial;
    json::Optional<contracts::MessagePayload> stored = {};

    Json toJson() const;
    // None for a record that breaks the reading rules; never throws.
    static std::optional<OutboxItem> fromJson(const Json& value);
    static std::optional<OutboxItem> fromNode(const json::Node& value);
    // The same object as toJson, written straight into the text.
    void write(json::TextWriter& out) const;
    bool operator==(const OutboxItem&) const = default;
};

// The memory of a cancelled item that the server may still have stored.
struct OutboxTombstone {
    QString conversationId = {};
    QString clientId = {};
    Instant until = {};
    bool lookup = false;
    std::optional<QString> serverId = {};
    std::optional<Instant> firstEmitAt = {};
    std::optional<QString> afterId = {};

    QString key() const { return conversationId + QLatin1Char('/') + clientId; }
    // No server id and `now` not before `until`; a tombstone with a server id never expires.
    bool expiredAt(Instant now) const { return !serverId && !now.isBefore(until); }
    // A copy with that server id and no lookup.
    OutboxTombstone withServerId(std::optional<QString> id) const;
    Json toJson() const;
    static std::optional<OutboxTombstone> fromJson(const Json& value);
    static std::optional<OutboxTombstone> fromNode(const json::Node& value);
    // The same object as toJson, written straight into the text.
    void write(json::TextWriter& out) const;
    bool operator==(const OutboxTombstone&) const = default;
};

struct OutboxSnapshot {
    std::vector<OutboxItem> items = {};
    std::vector<OutboxTombstone> tombstones = {};
    // The file store's journals up to this number are held in it (0: none).
    std::int64_t journalsHeld = 0;
    bool isEmpty() const { return items.empty() && tombstones.empty(); }
    bool operator==(const OutboxSnapshot&) const = default;
};

// ---- failures handed to whoever waits for an item's server id
class OutboxGone : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class OutboxCancelled : public OutboxGone {
public:
    OutboxCancelled() : OutboxGone("OutboxCancelled") {}
};
class OutboxAbandoned : public OutboxGone {
public:
    OutboxAbandoned() : OutboxGone("OutboxAbandoned") {}
};
class OutboxNotSent : public OutboxGone {
public:
    OutboxNotSent(OutboxFailure failure, std::optional<QString> error);
    OutboxFailure failure = {};
    std::optional<QString> error = {};
};
// A message the composer sent could not be written to this device's outbox, so it was withdrawn again.
class OutboxNotStored : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// An upload refused for good ("file:missing", "file:tab", or the server's text).
class OutboxUploadRefused : public std::runtime_error {
public:
    explicit OutboxUploadRefused(QString reason);
    QString reason = {};
};
// A refusal because a file is gone: from the disk ("file:missing") or with the tab it was held in
// ("file:tab").
inline bool isFileGoneError(const std::optional<QString>& error) {
    return error && (*error == QLatin1String("file:missing") || *error == QLatin1String("file:tab"));
}

// ---- identifiers
// A version-4 UUID text from 16 secure random bytes.
QString mintClientId();
// 16 lowercase hexadecimal digits from 8 secure random bytes.
QString mintFileKey();
// ^[A-Za-z0-9_-]{1,64}$
bool isValidClientId(const QString& text);
QString localMessageId(const QString& clientId);
bool isLocalMessageId(const QString& messageId);
bool isLocalPendingAttachment(const contracts::AttachmentPayload& attachment);
std::optional<QString> localAttachmentKey(const contracts::AttachmentPayload& attachment);
// The smallest snowflake id of a moment, as decimal text ("0" at or before 2024-01-01T00:00:00Z).
QString snowflakeFloor(Instant time);
// Compares two message ids as integers when both are decimal numbers, else as texts: <0, 0, >0.
int compareMessageIds(const QString& a, const QString& b);

// ---- times
// UTC ISO-8601 with three fractional digits, or six when the time has microseconds.
QString isoText(Instant time);
// Cut down to whole milliseconds, exactly three fractional digits.
QString isoMsText(Instant time);
// A text that parses as ISO-8601, in UTC; anything else none.
std::optional<Instant> readDate(const json::Node& value);

}  // namespace talemo::conversations
