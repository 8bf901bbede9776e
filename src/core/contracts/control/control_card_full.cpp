// Readers of the full card and of the pushed card events, more tolerant than the card records' own.
#include <QDateTime>

#include "core/contracts/control/control_card.gen.h"
#include "core/json/record_impl.h"

namespace talemo::contracts {

namespace {

// The value under `key` when it is an object, otherwise null (absent, null and other kinds alike).
const Json* objectAt(const json::ObjectReader& in, const char* key) {
    const Json* value = in.find(key);
    return value != nullptr && value->is_object() ? value : nullptr;
}

bool isTextAt(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string();
}

QString nowIso() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

}  // namespace

ControlCardFull ControlCardFull::fromJson(const Json& json) {
    ControlCardPayload card = ControlCardPayload::fromJson(json);
    const json::ObjectReader in(json, "ControlCardFull");
    ControlCardFull full{.card = std::move(card)};
    full.channelId = in.orDefault<QString>("channelId", {});
    full.conversationId = in.orDefault<QString>("conversationId", {});
    full.messageId = in.optional<QString>("messageId");
    if (const Json* source = objectAt(in, "source")) full.source = ControlCardSource::fromJson(*source);
    full.askedIntervalS = in.orDefault<std::int64_t>("askedIntervalS", 60);
    const Json* boost = in.find("boostWhenOpen");
    full.boostWhenOpen = !(boost != nullptr && boost->is_boolean() && !boost->get<bool>());
    full.version = in.orDefault<std::int64_t>("version", 1);
    // Who saved, when and the last error are checked for their kinds and dropped.
    if (const Json* savedBy = objectAt(in, "savedBy")) {
        (void)json::ObjectReader(*savedBy, "ControlCardFull.savedBy").optional<QString>("name");
    }
    (void)in.optional<QString>("savedAt");
    (void)in.optional<QString>("lastError");
    if (const Json* sample = objectAt(in, "lastSample"))
        full.lastSample = ControlCardSample::fromJson(*sample);
    if (const Json* schedule = objectAt(in, "schedule"))
        full.schedule = json::fromJson<json::Object>(*schedule, "ControlCardFull.schedule");
    return full;
}

std::optional<ControlCardReply> ControlCardReply::maybeFromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    for (const char* key : {"cardId", "conversationId", "runId", "text"}) {
        if (!isTextAt(json, key)) return std::nullopt;
    }
    const json::ObjectReader in(json, "ControlCardReply");
    (void)in.optional<QString>("controlId");
    ControlCardReply reply{
        .cardId = in.required<QString>("cardId"),
        .controlName = in.orDefault<QString>("controlName", {}),
        .runId = in.required<QString>("runId"),
        .text = in.required<QString>("text"),
    };
    reply.at = in.optional<QString>("at").value_or(nowIso());
    return reply;
}

std::optional<ControlCardPressed> ControlCardPressed::maybeFromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    for (const char* key : {"cardId", "buttonId", "runId"}) {
        if (!isTextAt(json, key)) return std::nullopt;
    }
    const json::ObjectReader in(json, "ControlCardPressed");
    return ControlCardPressed{
        .runId = in.required<QString>("runId"),
        .status = isTextAt(json, "status") ? in.required<QString>("status") : QStringLiteral("done"),
        .error = in.optional<QString>("error"),
    };
}

}  // namespace talemo::contracts
