#include "features/conversations/outbox/outbox_records.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "core/contracts/voice_waveform.h"
#include "core/json/text_writer.h"
#include "core/platform/random_hex.h"
#include "features/conversations/outbox/outbox_json.h"

namespace talemo::conversations {

using namespace conversations::detail;

QString phaseName(OutboxPhase phase) {
    switch (phase) {
        case OutboxPhase::queued:
            return QStringLiteral("queued");
        case OutboxPhase::inFlight:
            return QStringLiteral("inFlight");
        case OutboxPhase::failed:
            return QStringLiteral("failed");
        case OutboxPhase::acked:
            return QStringLiteral("acked");
    }
    return {};
}

QString failureName(OutboxFailure failure) {
    switch (failure) {
        case OutboxFailure::notSent:
            return QStringLiteral("notSent");
        case OutboxFailure::unknown:
            return QStringLiteral("unknown");
        case OutboxFailure::refused:
            return QStringLiteral("refused");
    }
    return {};
}

OutboxNotSent::OutboxNotSent(OutboxFailure failure, std::optional<QString> error)
    : OutboxGone(
          ("OutboxNotSent(" + failureName(failure) + ": " + error.value_or(QStringLiteral("null")) + ")")
              .toStdString()),
      failure(failure),
      error(std::move(error)) {}

OutboxUploadRefused::OutboxUploadRefused(QString reason)
    : std::runtime_error(("OutboxUploadRefused(" + reason + ")").toStdString()), reason(std::move(reason)) {}

// ---- identifiers

QString mintClientId() {
    QByteArray bytes = QByteArray::fromHex(platform::randomHex(16).toLatin1());
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(bytes.toHex());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) +
           QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

QString mintFileKey() {
    return platform::randomHex(8);
}

bool isValidClientId(const QString& text) {
    if (text.isEmpty() || text.size() > 64) return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '_' || u == '-';
        if (!ok) return false;
    }
    return true;
}

QString localMessageId(const QString& clientId) {
    return QStringLiteral("c:") + clientId;
}

bool isLocalMessageId(const QString& messageId) {
    return messageId.startsWith(QLatin1String("c:"));
}

bool isLocalPendingAttachment(const contracts::AttachmentPayload& attachment) {
    return attachment.url.startsWith(QLatin1String("local:"));
}

std::optional<QString> localAttachmentKey(const contracts::AttachmentPayload& attachment) {
    if (!isLocalPendingAttachment(attachment)) return std::nullopt;
    return attachment.url.mid(6);
}

QString snowflakeFloor(Instant time) {
    constexpr std::int64_t epoch = 1704067200000;
    const std::int64_t ms = time.millisecondsSinceEpoch();
    if (ms <= epoch) return QStringLiteral("0");
    return QString::number(static_cast<quint64>(ms - epoch) << 12);
}

namespace {
bool isDecimal(const QString& s) {
    if (s.isEmpty()) return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}
}  // namespace

int compareMessageIds(const QString& a, const QString& b) {
    if (isDecimal(a) && isDecimal(b)) {
        // Numbers of any length: strip leading zeros, then the longer is greater, then digit by digit.
        auto strip = [](const QString& s) {
            qsizetype i = 0;
            while (i + 1 < s.size() && s[i] == QLatin1Char('0')) ++i;
            return QStringView(s).mid(i);
        };
        const QStringView x = strip(a), y = strip(b);
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        const int c = x.compare(y);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- times

QString isoText(Instant time) {
    return time.toUtc().toIso8601();
}

QString isoMsText(Instant time) {
    return Instant::fromMilliseconds(time.toUtc().millisecondsSinceEpoch()).toIso8601();
}

std::optional<Instant> readDate(const json::Node& value) {
    if (!value.isText()) return std::nullopt;
    const std::string_view bytes = value.text();
    const auto parsed =
        Instant::tryParse(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!parsed) return std::nullopt;
    return parsed->toUtc();
}

namespace {

QByteArray waveformBase64(const std::vector<std::uint8_t>& waveform) {
    const QByteArray bytes(reinterpret_cast<const char*>(waveform.data()),
                           static_cast<qsizetype>(waveform.size()));
    return bytes.toBase64();
}

// Times are written in UTC, as isoText writes them.
// The JSON value of a record: what its writer writes, read back (one form of each record, the file's).
template <class R>
Json treeOf(const R& record) {
    json::TextWriter w;
    record.write(w);
    return Json::parse(w.text());
}

void writeTime(json::TextWriter& w, const char* key, Instant t) {
    w.key(key).value(t.toUtc());
}

void writeTimeOrNull(json::TextWriter& w, const char* key, const std::optional<Instant>& t) {
    if (t)
        writeTime(w, key, *t);
    else
        w.key(key).null();
}

}  // namespace

// ---- files, voice notes, GIFs, authors

contracts::AttachmentPayload OutboxFile::localAttachment() const {
    contracts::AttachmentPayload a{
        .url = QStringLiteral("local:") + key, .filename = name, .type = type, .size = size};
    a.width = width;
    a.height = height;
    return a;
}

Json OutboxFile::toJson() const {
    return treeOf(*this);
}

void OutboxFile::write(json::TextWriter& w) const {
    w.beginObject();
    w.key("key").value(key);
    w.key("path").value(path);
    w.key("name").value(name);
    w.key("size").value(size);
    w.key("type").value(type);
    w.key("width").value(width);
    w.key("height").value(height);
    if (owned) w.key("owned").value(true);
    w.endObject();
}

std::optional<OutboxFile> OutboxFile::fromJson(const Json& v) {
    return fromNode(json::Node(v));
}

std::optional<OutboxFile> OutboxFile::fromNode(const json::Node& v) {
    if (!v.isObject()) return std::nullopt;
    static constexpr std::string_view keys[] = {"key",  "path",  "name",   "type",
                                                "size", "width", "height", "owned"};
    const Fields f(v, "OutboxFile", keys);
    OutboxFile file;
    const auto key = textOf(f[0]);
    if (!key || key->isEmpty()) return std::nullopt;
    file.key = *key;
    if (!nullableText(f[1], file.path)) return std::nullopt;
    const auto name = textOf(f[2]);
    const auto type = textOf(f[3]);
    const auto size = numberOf(f[4]);
    if (!name || !type || !size) return std::nullopt;
    file.name = *name;
    file.type = *type;
    file.size = *size;
    file.width = numberOf(f[5]);
    file.height = numberOf(f[6]);
    file.owned = exactlyTrue(f[7]);
    return file;
}

contracts::AttachmentPayload OutboxVoice::localAttachment() const {
    contracts::AttachmentPayload a{
        .url = QUrl::fromLocalFile(path).toString(), .filename = filename, .type = mimeType, .size = size};
    a.durationMs = durationMs;
    if (round) {
        a.round = true;
    } else {
        a.voice = true;
        a.waveform = QString::fromLatin1(waveformBase64(waveform));
    }
    return a;
}

Json OutboxVoice::toJson() const {
    return treeOf(*this);
}

void OutboxVoice::write(json::TextWriter& w) const {
    w.beginObject();
    w.key("path").value(path);
    w.key("durationMs").value(durationMs);
    const QByteArray wave = waveformBase64(waveform);
    w.key("waveform").utf8(std::string_view(wave.constData(), static_cast<std::size_t>(wave.size())));
    w.key("size").value(size);
    w.key("filename").value(filename);
    w.key("mimeType").value(mimeType);
    if (round) w.key("round").value(true);
    w.endObject();
}

std::optional<OutboxVoice> OutboxVoice::fromJson(const Json& v) {
    return fromNode(json::Node(v));
}

std::optional<OutboxVoice> OutboxVoice::fromNode(const json::Node& v) {
    if (!v.isObject()) return std::nullopt;
    static constexpr std::string_view keys[] = {"path",     "durationMs", "size",    "filename",
                                                "mimeType", "round",      "waveform"};
    const Fields f(v, "OutboxVoice", keys);
    OutboxVoice voice;
    const auto path = textOf(f[0]);
    const auto duration = numberOf(f[1]);
    const auto size = numberOf(f[2]);
    if (!path || path->isEmpty() || !duration || !size) return std::nullopt;
    voice.path = *path;
    voice.durationMs = *duration;
    voice.size = *size;
    if (!defaultedText(f[3], QStringLiteral("voice.m4a"), voice.filename)) return std::nullopt;
    if (!defaultedText(f[4], QStringLiteral("audio/mp4"), voice.mimeType)) return std::nullopt;
    voice.round = exactlyTrue(f[5]);
    if (!voice.round) {
        const auto wave = textOf(f[6]);
        if (!wave) return std::nullopt;
        const auto levels = contracts::decodeVoiceWaveform(*wave);
        if (!levels) return std::nullopt;
        for (const std::int64_t level : *levels) voice.waveform.push_back(static_cast<std::uint8_t>(level));
    }
    return voice;
}

Json OutboxGif::toJson() const {
    return treeOf(*this);
}

void OutboxGif::write(json::TextWriter& w) const {
    w.beginObject();
    w.key("gifItemId").value(gifItemId);
    w.key("savedId").value(savedId);
    w.key("preview").json(preview.toJson());
    w.endObject();
}

std::optional<OutboxGif> OutboxGif::fromJson(const Json& v) {
    return fromNode(json::Node(v));
}

std::optional<OutboxGif> OutboxGif::fromNode(const json::Node& v) {
    if (!v.isObject()) return std::nullopt;
    static constexpr std::string_view keys[] = {"gifItemId", "savedId", "preview"};
    const Fields f(v, "OutboxGif", keys);
    OutboxGif gif{.gifItemId = textOf(f[0]), .savedId = textOf(f[1]), .preview = {}};
    if (!gif.gifItemId && !gif.savedId) return std::nullopt;
    if (!f[2].isObject()) return std::nullopt;
    try {
        gif.preview = contracts::AttachmentPayload::fromNode(f[2]);
    } catch (...) {
        return std::nullopt;
    }
    return gif;
}

Json OutboxAuthor::toJson() const {
    return treeOf(*this);
}

void OutboxAuthor::write(json::TextWriter& w) const {
    w.beginObject();
    w.key("id").value(id);
    w.key("username").value(username);
    w.key("displayName").value(displayName);
    w.key("discriminator").value(discriminator);
    w.key("avatarId").value(avatarId);
    if (guest) w.key("guest").value(true);
    w.endObject();
}

std::optional<OutboxAuthor> OutboxAuthor::fromJson(const Json& v) {
    return fromNode(json::Node(v));
}

std::optional<OutboxAuthor> OutboxAuthor::fromNode(const json::Node& v) {
    if (!v.isObject()) return std::nullopt;
    static constexpr std::string_view keys[] = {"id",       "username", "displayName", "discriminator",
                                                "avatarId", "guest"};
    const Fields f(v, "OutboxAuthor", keys);
    OutboxAuthor a;
    const auto id = textOf(f[0]);
    const auto username = textOf(f[1]);
    if (!id || id->isEmpty() || !username) return std::nullopt;
    a.id = *id;
    a.username = *username;
    if (!defaultedText(f[2], a.username, a.displayName)) return std::nullopt;
    if (!defaultedText(f[3], QStringLiteral("0000"), a.discriminator)) return std::nullopt;
    if (!nullableText(f[4], a.avatarId)) return std::nullopt;
    a.guest = exactlyTrue(f[5]);
    return a;
}

// ---- items

Json OutboxItem::toJson() const {
    return treeOf(*this);
}

void OutboxItem::write(json::TextWriter& w) const {
    w.beginObject();
    w.key("clientId").value(clientId);
    w.key("ownerId").value(ownerId);
    w.key("conversationId").value(conversationId);
    w.key("content").value(content);
    w.key("attachments").beginArray();
    for (const auto& a : attachments) w.json(a.toJson());
    w.endArray();
    if (!files.empty()) {
        w.key("files").beginArray();
        for (const auto& f : files) f.write(w);
        w.endArray();
    }
    w.key("replyToId").value(replyToId);
    w.key("replyPreview");
    if (replyPreview)
        w.json(replyPreview->toJson());
    else
        w.null();
    w.key("sticker");
    if (sticker)
        w.json(sticker->toJson());
    else
        w.null();
    w.key("color").value(color);
    w.key("aiSource").value(aiSource);
    w.key("voice");
    if (voice)
        voice->write(w);
    else
        w.null();
    w.key("gif");
    if (gif)
        gif->write(w);
    else
        w.null();
    w.key("autoRetry").value(autoRetry);
    w.key("author");
    author.write(w);
    writeTime(w, "createdAt", createdAt);
    writeTime(w, "queuedAt", queuedAt);
    writeTime(w, "shownAt", shownAt);
    writeTimeOrNull(w, "firstEmitAt", firstEmitAt);
    writeTimeOrNull(w, "lastEmitAt", lastEmitAt);
    w.key("attempts").value(attempts);
    w.key("autoRetried").value(autoRetried);
    w.key("mayBeStored").value(mayBeStored);
    w.key("anchored").value(anchored);
    w.key("held").value(held);
    w.key("cancelled").value(cancelled);
    w.key("phase").value(phaseName(phase));
    w.key("failure");
    if (failure)
        w.value(failureName(*failure));
    else
        w.null();
    w.key("lastError").value(lastError);
    w.key("afterId").value(afterId);
    writeTimeOrNull(w, "notBefore", notBefore);
    w.key("seq").value(seq);
    if (autoInFlight) w.key("autoInFlight").value(true);
    if (draftTakenAt) w.key("draftTaken").value(*draftTakenAt);
    w.endObject();
}

namespace {

// "replyPreview" and "sticker": none when missing or null; otherwise an object the wire reader accepts
// (a reader's failure drops the item).
template <class R>
bool readOptionalRecord(const json::Node& value, json::Optional<R>& out) {
    if (value.isNone()) return true;
    if (!value.isObject()) return false;
    out = R::fromNode(value);
    return true;
}

enum ItemKey : std::size_t {
    kClientId,
    kOwnerId,
    kConversationId,
    kContent,
    kAuthor,
    kCreatedAt,
    kPhase,
    kSeq,
    kAttachments,
    kFiles,
    kReplyPreview,
    kSticker,
    kVoice,
    kGif,
    kFailure,
    kAutoRetry,
    kAutoRetried,
    kMayBeStored,
    kAnchored,
    kHeld,
    kCancelled,
    kAttempts,
    kQueuedAt,
    kShownAt,
    kFirstEmitAt,
    kLastEmitAt,
    kNotBefore,
    kReplyToId,
    kColor,
    kAiSource,
    kLastError,
    kAfterId,
    kAutoInFlight,
    kDraftTaken,
    kItemKeys
};

constexpr std::string_view kItemKeyNames[kItemKeys] = {
    "clientId", "ownerId",     "conversationId", "content",      "author",       "createdAt", "phase",
    "seq",      "attachments", "files",          "replyPreview", "sticker",      "voice",     "gif",
    "failure",  "autoRetry",   "autoRetried",    "mayBeStored",  "anchored",     "held",      "cancelled",
    "attempts", "queuedAt",    "shownAt",        "firstEmitAt",  "lastEmitAt",   "notBefore", "replyToId",
    "color",    "aiSource",    "lastError",      "afterId",      "autoInFlight", "draftTaken"};

std::optional<OutboxItem> readItem(const json::Node& v) {
    if (!v.isObject()) return std::nullopt;
    const Fields f(v, "OutboxItem", kItemKeyNames);
    OutboxItem item;
    const auto clientId = textOf(f[kClientId]);
    const auto ownerId = textOf(f[kOwnerId]);
    const auto conversationId = textOf(f[kConversationId]);
    const auto content = textOf(f[kContent]);
    if (!clientId || !isValidClientId(*clientId)) return std::nullopt;
    if (!ownerId || ownerId->isEmpty() || !conversationId || conversationId->isEmpty() || !content)
        return std::nullopt;
    item.clientId = *clientId;
    item.ownerId = *ownerId;
    item.conversationId = *conversationId;
    item.content = *content;
    auto readAuthor = OutboxAuthor::fromNode(f[kAuthor]);
    if (!readAuthor) return std::nullopt;
    item.author = std::move(*readAuthor);
    const auto createdAt = readDate(f[kCreatedAt]);
    if (!createdAt) return std::nullopt;
    item.createdAt = *createdAt;
    const json::Node& phase = f[kPhase];
    if (!phase.isText()) return std::nullopt;
    if (phase.text() == "queued")
        item.phase = OutboxPhase::queued;
    else if (phase.text() == "inFlight")
        item.phase = OutboxPhase::inFlight;
    else if (phase.text() == "failed")
        item.phase = OutboxPhase::failed;
    else
        return std::nullopt;
    const auto seq = numberOf(f[kSeq]);
    if (!seq) return std::nullopt;
    item.seq = *seq;

    if (const json::Node& list = f[kAttachments]; !list.isNone()) {
        if (!list.isList()) return std::nullopt;
        item.attachments.reserve(list.size());
        for (const json::Node a : list.elements()) {
            if (!a.isObject()) return std::nullopt;
            item.attachments.push_back(contracts::AttachmentPayload::fromNode(a));  // throws: dropped
        }
    }
    if (const json::Node& list = f[kFiles]; !list.isNone()) {
        if (!list.isList()) return std::nullopt;
        for (const json::Node entry : list.elements()) {
            auto file = OutboxFile::fromNode(entry);
            if (!file) return std::nullopt;
            item.files.push_back(std::move(*file));
        }
    }
    if (!readOptionalRecord(f[kReplyPreview], item.replyPreview)) return std::nullopt;
    if (!readOptionalRecord(f[kSticker], item.sticker)) return std::nullopt;
    if (!f[kVoice].isNone()) {
        item.voice = OutboxVoice::fromNode(f[kVoice]);
        if (!item.voice) return std::nullopt;
    }
    if (!f[kGif].isNone()) {
        item.gif = OutboxGif::fromNode(f[kGif]);
        if (!item.gif) return std::nullopt;
    }
    if (item.phase == OutboxPhase::failed) {
        const json::Node& failure = f[kFailure];
        if (failure.isText() && failure.text() == "notSent")
            item.failure = OutboxFailure::notSent;
        else if (failure.isText() && failure.text() == "refused")
            item.failure = OutboxFailure::refused;
        else
            item.failure = OutboxFailure::unknown;
    }
    item.autoRetry = flagOr(f[kAutoRetry], true);
    item.autoRetried = flagOr(f[kAutoRetried], false);
    item.autoInFlight = item.phase == OutboxPhase::inFlight && flagOr(f[kAutoInFlight], false);
    if (const auto taken = numberOf(f[kDraftTaken]); taken && *taken > 0) item.draftTakenAt = *taken;
    item.mayBeStored = flagOr(f[kMayBeStored], false);
    item.anchored = flagOr(f[kAnchored], false);
    item.held = flagOr(f[kHeld], false);
    item.cancelled = flagOr(f[kCancelled], false);
    if (const auto attempts = numberOf(f[kAttempts])) item.attempts = std::max<std::int64_t>(0, *attempts);
    item.queuedAt = readDate(f[kQueuedAt]).value_or(item.createdAt);
    item.shownAt = readDate(f[kShownAt]).value_or(item.createdAt);
    item.firstEmitAt = readDate(f[kFirstEmitAt]);
    item.lastEmitAt = readDate(f[kLastEmitAt]);
    item.notBefore = readDate(f[kNotBefore]);
    item.replyToId = textOf(f[kReplyToId]);
    item.color = textOf(f[kColor]);
    item.aiSource = textOf(f[kAiSource]);
    item.lastError = textOf(f[kLastError]);
    item.afterId = textOf(f[kAfterId]);
    return item;
}

}  // namespace

std::optional<OutboxItem> OutboxItem::fromJson(const Json& value) {
    return fromNode(json::Node(value));
}

std::optional<OutboxItem> OutboxItem::fromNode(const json::Node& value) {
    try {
        return readItem(value);
    } catch (...) {
        return std::nullopt;
    }
}

// ---- tombstones

OutboxTombstone OutboxTombstone::withServerId(std::optional<QString> id) const {
    OutboxTombstone copy = *this;
    copy.serverId = std::move(id);
    copy.lookup = false;
    return copy;
}

Json OutboxTombstone::toJson() const {
    return treeOf(*this);
}

void OutboxTombstone::write(json::TextWriter& w) const {
    w.beginObject();
    w.key("conversationId").value(conversationId);
    w.key("clientId").value(clientId);
    writeTime(w, "until", until);
    w.key("lookup").value(lookup);
    w.key("serverId").value(serverId);
    writeTimeOrNull(w, "firstEmitAt", firstEmitAt);
    w.key("afterId").value(afterId);
    w.endObject();
}

std::optional<OutboxTombstone> OutboxTombstone::fromJson(const Json& v) {
    return fromNode(json::Node(v));
}

std::optional<OutboxTombstone> OutboxTombstone::fromNode(const json::Node& v) {
    try {
        if (!v.isObject()) return std::nullopt;
        static constexpr std::string_view keys[] = {"conversationId", "clientId", "until",      "serverId",
                                                    "afterId",        "lookup",   "firstEmitAt"};
        const Fields f(v, "OutboxTombstone", keys);
        OutboxTombstone t;
        const auto conversationId = textOf(f[0]);
        const auto clientId = textOf(f[1]);
        if (!conversationId || conversationId->isEmpty() || !clientId || !isValidClientId(*clientId))
            return std::nullopt;
        t.conversationId = *conversationId;
        t.clientId = *clientId;
        const auto untilAt = readDate(f[2]);
        if (!untilAt) return std::nullopt;
        t.until = *untilAt;
        if (!nullableText(f[3], t.serverId) || !nullableText(f[4], t.afterId)) return std::nullopt;
        t.lookup = flagOr(f[5], false);
        t.firstEmitAt = readDate(f[6]);
        return t;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace talemo::conversations
