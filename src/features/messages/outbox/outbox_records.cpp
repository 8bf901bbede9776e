#include "features/messages/outbox/outbox_records.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "core/contracts/voice_waveform.h"
#include "core/platform/random_hex.h"
#include "features/messages/outbox/outbox_json.h"

namespace talemo::outbox {

using namespace outbox::detail;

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

std::optional<Instant> readDate(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto parsed = Instant::tryParse(QString::fromStdString(value.get_ref<const std::string&>()));
    if (!parsed) return std::nullopt;
    return parsed->toUtc();
}

// ---- files, voice notes, GIFs, authors

contracts::AttachmentPayload OutboxFile::localAttachment() const {
    contracts::AttachmentPayload a{
        .url = QStringLiteral("local:") + key, .filename = name, .type = type, .size = size};
    a.width = width;
    a.height = height;
    return a;
}

Json OutboxFile::toJson() const {
    Json j = Json::object();
    j["key"] = text(key);
    j["path"] = textOrNull(path);
    j["name"] = text(name);
    j["size"] = size;
    j["type"] = text(type);
    j["width"] = intOrNull(width);
    j["height"] = intOrNull(height);
    if (owned) j["owned"] = true;
    return j;
}

std::optional<OutboxFile> OutboxFile::fromJson(const Json& v) {
    if (!v.is_object()) return std::nullopt;
    OutboxFile f;
    const auto key = textAt(v, "key");
    if (!key || key->isEmpty()) return std::nullopt;
    f.key = *key;
    const Json* path = at(v, "path");
    if (path && !path->is_null()) {
        if (!path->is_string()) return std::nullopt;
        f.path = qtext(*path);
    }
    const auto name = textAt(v, "name");
    const auto type = textAt(v, "type");
    const auto size = numberAt(v, "size");
    if (!name || !type || !size) return std::nullopt;
    f.name = *name;
    f.type = *type;
    f.size = *size;
    f.width = numberAt(v, "width");
    f.height = numberAt(v, "height");
    const Json* owned = at(v, "owned");
    f.owned = owned && owned->is_boolean() && owned->get<bool>();
    return f;
}

contracts::AttachmentPayload OutboxVoice::localAttachment() const {
    contracts::AttachmentPayload a{
        .url = QUrl::fromLocalFile(path).toString(), .filename = filename, .type = mimeType, .size = size};
    a.durationMs = durationMs;
    if (round) {
        a.round = true;
    } else {
        a.voice = true;
        const QByteArray bytes(reinterpret_cast<const char*>(waveform.data()),
                               static_cast<qsizetype>(waveform.size()));
        a.waveform = QString::fromLatin1(bytes.toBase64());
    }
    return a;
}

Json OutboxVoice::toJson() const {
    Json j = Json::object();
    j["path"] = text(path);
    j["durationMs"] = durationMs;
    const QByteArray bytes(reinterpret_cast<const char*>(waveform.data()),
                           static_cast<qsizetype>(waveform.size()));
    j["waveform"] = bytes.toBase64().toStdString();
    j["size"] = size;
    j["filename"] = text(filename);
    j["mimeType"] = text(mimeType);
    if (round) j["round"] = true;
    return j;
}

std::optional<OutboxVoice> OutboxVoice::fromJson(const Json& v) {
    if (!v.is_object()) return std::nullopt;
    OutboxVoice voice;
    const auto path = textAt(v, "path");
    const auto duration = numberAt(v, "durationMs");
    const auto size = numberAt(v, "size");
    if (!path || path->isEmpty() || !duration || !size) return std::nullopt;
    voice.path = *path;
    voice.durationMs = *duration;
    voice.size = *size;
    if (!defaultedText(v, "filename", QStringLiteral("voice.m4a"), voice.filename)) return std::nullopt;
    if (!defaultedText(v, "mimeType", QStringLiteral("audio/mp4"), voice.mimeType)) return std::nullopt;
    const Json* round = at(v, "round");
    voice.round = round && round->is_boolean() && round->get<bool>();
    if (!voice.round) {
        const auto wave = textAt(v, "waveform");
        if (!wave) return std::nullopt;
        const auto levels = contracts::decodeVoiceWaveform(*wave);
        if (!levels) return std::nullopt;
        for (const std::int64_t level : *levels) voice.waveform.push_back(static_cast<std::uint8_t>(level));
    }
    return voice;
}

Json OutboxGif::toJson() const {
    Json j = Json::object();
    j["gifItemId"] = textOrNull(gifItemId);
    j["savedId"] = textOrNull(savedId);
    j["preview"] = preview.toJson();
    return j;
}

std::optional<OutboxGif> OutboxGif::fromJson(const Json& v) {
    if (!v.is_object()) return std::nullopt;
    OutboxGif gif{.gifItemId = textAt(v, "gifItemId"), .savedId = textAt(v, "savedId"), .preview = {}};
    if (!gif.gifItemId && !gif.savedId) return std::nullopt;
    const Json* preview = at(v, "preview");
    if (!preview || !preview->is_object()) return std::nullopt;
    try {
        gif.preview = contracts::AttachmentPayload::fromJson(*preview);
    } catch (...) {
        return std::nullopt;
    }
    return gif;
}

Json OutboxAuthor::toJson() const {
    Json j = Json::object();
    j["id"] = text(id);
    j["username"] = text(username);
    j["displayName"] = text(displayName);
    j["discriminator"] = text(discriminator);
    j["avatarId"] = textOrNull(avatarId);
    if (guest) j["guest"] = true;
    return j;
}

std::optional<OutboxAuthor> OutboxAuthor::fromJson(const Json& v) {
    if (!v.is_object()) return std::nullopt;
    OutboxAuthor a;
    const auto id = textAt(v, "id");
    const auto username = textAt(v, "username");
    if (!id || id->isEmpty() || !username) return std::nullopt;
    a.id = *id;
    a.username = *username;
    if (!defaultedText(v, "displayName", a.username, a.displayName)) return std::nullopt;
    if (!defaultedText(v, "discriminator", QStringLiteral("0000"), a.discriminator)) return std::nullopt;
    const Json* avatar = at(v, "avatarId");
    if (avatar && !avatar->is_null()) {
        if (!avatar->is_string()) return std::nullopt;
        a.avatarId = qtext(*avatar);
    }
    const Json* guest = at(v, "guest");
    a.guest = guest && guest->is_boolean() && guest->get<bool>();
    return a;
}

// ---- items

Json OutboxItem::toJson() const {
    Json j = Json::object();
    j["clientId"] = text(clientId);
    j["ownerId"] = text(ownerId);
    j["conversationId"] = text(conversationId);
    j["content"] = text(content);
    Json list = Json::array();
    for (const auto& a : attachments) list.push_back(a.toJson());
    j["attachments"] = std::move(list);
    if (!files.empty()) {
        Json fileList = Json::array();
        for (const auto& f : files) fileList.push_back(f.toJson());
        j["files"] = std::move(fileList);
    }
    j["replyToId"] = textOrNull(replyToId);
    j["replyPreview"] = replyPreview ? replyPreview->toJson() : Json(nullptr);
    j["sticker"] = sticker ? sticker->toJson() : Json(nullptr);
    j["color"] = textOrNull(color);
    j["aiSource"] = textOrNull(aiSource);
    j["voice"] = voice ? voice->toJson() : Json(nullptr);
    j["gif"] = gif ? gif->toJson() : Json(nullptr);
    j["autoRetry"] = autoRetry;
    j["author"] = author.toJson();
    j["createdAt"] = isoText(createdAt).toStdString();
    j["queuedAt"] = isoText(queuedAt).toStdString();
    j["shownAt"] = isoText(shownAt).toStdString();
    j["firstEmitAt"] = dateOrNull(firstEmitAt);
    j["lastEmitAt"] = dateOrNull(lastEmitAt);
    j["attempts"] = attempts;
    j["autoRetried"] = autoRetried;
    j["mayBeStored"] = mayBeStored;
    j["anchored"] = anchored;
    j["held"] = held;
    j["cancelled"] = cancelled;
    j["phase"] = phaseName(phase).toStdString();
    j["failure"] = failure ? Json(failureName(*failure).toStdString()) : Json(nullptr);
    j["lastError"] = textOrNull(lastError);
    j["afterId"] = textOrNull(afterId);
    j["notBefore"] = dateOrNull(notBefore);
    j["seq"] = seq;
    return j;
}

namespace {

template <class R>
bool readOptionalRecord(const Json& v, const char* key, std::optional<R>& out) {
    const Json* value = at(v, key);
    if (!value || value->is_null()) return true;
    if (!value->is_object()) return false;
    out = R::fromJson(*value);
    return true;
}

bool flagOr(const Json& v, const char* key, bool fallback) {
    const Json* value = at(v, key);
    if (!value || !value->is_boolean()) return fallback;
    return value->get<bool>();
}

std::optional<OutboxItem> readItem(const Json& v) {
    if (!v.is_object()) return std::nullopt;
    OutboxItem item;
    const auto clientId = textAt(v, "clientId");
    const auto ownerId = textAt(v, "ownerId");
    const auto conversationId = textAt(v, "conversationId");
    const auto content = textAt(v, "content");
    if (!clientId || !isValidClientId(*clientId)) return std::nullopt;
    if (!ownerId || ownerId->isEmpty() || !conversationId || conversationId->isEmpty() || !content)
        return std::nullopt;
    item.clientId = *clientId;
    item.ownerId = *ownerId;
    item.conversationId = *conversationId;
    item.content = *content;
    const Json* author = at(v, "author");
    if (!author) return std::nullopt;
    auto readAuthor = OutboxAuthor::fromJson(*author);
    if (!readAuthor) return std::nullopt;
    item.author = std::move(*readAuthor);
    const Json* created = at(v, "createdAt");
    const auto createdAt = created ? readDate(*created) : std::nullopt;
    if (!createdAt) return std::nullopt;
    item.createdAt = *createdAt;
    const auto phase = textAt(v, "phase");
    if (!phase) return std::nullopt;
    if (*phase == QLatin1String("queued"))
        item.phase = OutboxPhase::queued;
    else if (*phase == QLatin1String("inFlight"))
        item.phase = OutboxPhase::inFlight;
    else if (*phase == QLatin1String("failed"))
        item.phase = OutboxPhase::failed;
    else
        return std::nullopt;
    const auto seq = numberAt(v, "seq");
    if (!seq) return std::nullopt;
    item.seq = *seq;

    if (const Json* list = at(v, "attachments"); list && !list->is_null()) {
        if (!list->is_array()) return std::nullopt;
        for (const Json& a : *list) {
            if (!a.is_object()) return std::nullopt;
            item.attachments.push_back(contracts::AttachmentPayload::fromJson(a));  // throws: dropped
        }
    }
    if (const Json* list = at(v, "files"); list && !list->is_null()) {
        if (!list->is_array()) return std::nullopt;
        for (const Json& f : *list) {
            auto file = OutboxFile::fromJson(f);
            if (!file) return std::nullopt;
            item.files.push_back(std::move(*file));
        }
    }
    if (!readOptionalRecord(v, "replyPreview", item.replyPreview)) return std::nullopt;
    if (!readOptionalRecord(v, "sticker", item.sticker)) return std::nullopt;
    if (const Json* voice = at(v, "voice"); voice && !voice->is_null()) {
        item.voice = OutboxVoice::fromJson(*voice);
        if (!item.voice) return std::nullopt;
    }
    if (const Json* gif = at(v, "gif"); gif && !gif->is_null()) {
        item.gif = OutboxGif::fromJson(*gif);
        if (!item.gif) return std::nullopt;
    }
    if (item.phase == OutboxPhase::failed) {
        const auto failure = textAt(v, "failure");
        if (failure && *failure == QLatin1String("notSent"))
            item.failure = OutboxFailure::notSent;
        else if (failure && *failure == QLatin1String("refused"))
            item.failure = OutboxFailure::refused;
        else
            item.failure = OutboxFailure::unknown;
    }
    item.autoRetry = flagOr(v, "autoRetry", true);
    item.autoRetried = flagOr(v, "autoRetried", false);
    item.mayBeStored = flagOr(v, "mayBeStored", false);
    item.anchored = flagOr(v, "anchored", false);
    item.held = flagOr(v, "held", false);
    item.cancelled = flagOr(v, "cancelled", false);
    if (const auto attempts = numberAt(v, "attempts")) item.attempts = std::max<std::int64_t>(0, *attempts);
    const Json* queued = at(v, "queuedAt");
    item.queuedAt = (queued ? readDate(*queued) : std::nullopt).value_or(item.createdAt);
    const Json* shown = at(v, "shownAt");
    item.shownAt = (shown ? readDate(*shown) : std::nullopt).value_or(item.createdAt);
    const Json* first = at(v, "firstEmitAt");
    item.firstEmitAt = first ? readDate(*first) : std::nullopt;
    const Json* last = at(v, "lastEmitAt");
    item.lastEmitAt = last ? readDate(*last) : std::nullopt;
    const Json* notBefore = at(v, "notBefore");
    item.notBefore = notBefore ? readDate(*notBefore) : std::nullopt;
    item.replyToId = textAt(v, "replyToId");
    item.color = textAt(v, "color");
    item.aiSource = textAt(v, "aiSource");
    item.lastError = textAt(v, "lastError");
    item.afterId = textAt(v, "afterId");
    return item;
}

}  // namespace

std::optional<OutboxItem> OutboxItem::fromJson(const Json& value) {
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
    Json j = Json::object();
    j["conversationId"] = text(conversationId);
    j["clientId"] = text(clientId);
    j["until"] = isoText(until).toStdString();
    j["lookup"] = lookup;
    j["serverId"] = textOrNull(serverId);
    j["firstEmitAt"] = dateOrNull(firstEmitAt);
    j["afterId"] = textOrNull(afterId);
    return j;
}

std::optional<OutboxTombstone> OutboxTombstone::fromJson(const Json& v) {
    try {
        if (!v.is_object()) return std::nullopt;
        OutboxTombstone t;
        const auto conversationId = textAt(v, "conversationId");
        const auto clientId = textAt(v, "clientId");
        if (!conversationId || conversationId->isEmpty() || !clientId || !isValidClientId(*clientId))
            return std::nullopt;
        t.conversationId = *conversationId;
        t.clientId = *clientId;
        const Json* until = at(v, "until");
        const auto untilAt = until ? readDate(*until) : std::nullopt;
        if (!untilAt) return std::nullopt;
        t.until = *untilAt;
        for (const auto& [key, slot] :
             {std::pair{"serverId", &t.serverId}, std::pair{"afterId", &t.afterId}}) {
            const Json* value = at(v, key);
            if (!value || value->is_null()) continue;
            if (!value->is_string()) return std::nullopt;
            *slot = qtext(*value);
        }
        t.lookup = flagOr(v, "lookup", false);
        const Json* first = at(v, "firstEmitAt");
        t.firstEmitAt = first ? readDate(*first) : std::nullopt;
        return t;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace talemo::outbox
