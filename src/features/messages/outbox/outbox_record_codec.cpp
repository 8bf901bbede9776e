#include "features/messages/outbox/outbox_record_codec.h"

#include <QCryptographicHash>
#include <QSet>
#include <nlohmann/json.hpp>

#include "core/json/nesting.h"
#include "features/messages/outbox/outbox_json.h"

namespace talemo::outbox {

using namespace outbox::detail;

std::optional<QByteArray> encodeOutboxRecord(const OutboxSnapshot& snapshot, const QString& gateway,
                                             const QString& userId, int* foreignOwners) {
    Json items = Json::array();
    int foreign = 0;
    for (const OutboxItem& item : snapshot.items) {
        if (item.phase == OutboxPhase::acked) continue;
        if (item.ownerId != userId) {
            ++foreign;
            continue;
        }
        items.push_back(item.toJson());
    }
    if (foreignOwners) *foreignOwners = foreign;
    if (items.empty() && snapshot.tombstones.empty()) return std::nullopt;
    Json tombstones = Json::array();
    for (const OutboxTombstone& t : snapshot.tombstones) tombstones.push_back(t.toJson());
    Json record = Json::object();
    record["v"] = 1;
    record["userId"] = text(userId);
    record["gateway"] = text(gateway);
    record["items"] = std::move(items);
    record["tombstones"] = std::move(tombstones);
    const std::string out = record.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

OutboxDecoded decodeOutboxRecord(const QByteArray& textBytes, const QString& gateway, const QString& userId) {
    OutboxDecoded out;
    const std::string_view view(textBytes.constData(), static_cast<std::size_t>(textBytes.size()));
    Json record;
    if (!json::nestsDeeperThan(view, json::kMaxNesting))
        record = Json::parse(view, nullptr, false);
    else
        record = Json(nlohmann::ordered_json::value_t::discarded);
    if (record.is_discarded()) {
        out.problem = QStringLiteral("json");
        return out;
    }
    if (!record.is_object()) {
        out.problem = QStringLiteral("shape");
        return out;
    }
    const Json* v = at(record, "v");
    if (!v || !v->is_number() || v->get<double>() != 1.0) {
        if (v && v->is_number_integer())
            out.problem = QStringLiteral("version ") + QString::number(v->get<std::int64_t>());
        else if (v && v->is_number_unsigned())
            out.problem = QStringLiteral("version ") + QString::number(v->get<std::uint64_t>());
        else if (v && v->is_number_float())
            out.problem = QStringLiteral("version ") + QString::number(v->get<double>());
        else
            out.problem = QStringLiteral("version ?");
        return out;
    }
    const auto user = textAt(record, "userId");
    if (!user || *user != userId) {
        out.problem = QStringLiteral("user");
        return out;
    }
    if (const auto gw = textAt(record, "gateway"); gw && *gw != gateway) {
        out.problem = QStringLiteral("environment");
        return out;
    }
    const Json* items = at(record, "items");
    const Json* tombstones = at(record, "tombstones");
    if ((items && !items->is_null() && !items->is_array()) ||
        (tombstones && !tombstones->is_null() && !tombstones->is_array())) {
        out.problem = QStringLiteral("shape");
        return out;
    }
    if (items && items->is_array()) {
        QSet<QString> seen;
        for (const Json& entry : *items) {
            auto item = OutboxItem::fromJson(entry);
            if (!item || item->ownerId != userId || seen.contains(item->clientId)) {
                ++out.droppedItems;
                continue;
            }
            seen.insert(item->clientId);
            out.snapshot.items.push_back(std::move(*item));
        }
    }
    if (tombstones && tombstones->is_array()) {
        QSet<QString> seen;
        for (const Json& entry : *tombstones) {
            auto t = OutboxTombstone::fromJson(entry);
            if (!t || seen.contains(t->key())) {
                ++out.droppedTombstones;
                continue;
            }
            seen.insert(t->key());
            out.snapshot.tombstones.push_back(std::move(*t));
        }
    }
    return out;
}

namespace {
QString sha256Hex(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}
}  // namespace

QString outboxEnvHash(const QString& gateway) {
    return sha256Hex(gateway).left(8);
}

QString outboxSafeSegment(const QString& text) {
    if (isValidClientId(text)) return text;
    return QStringLiteral("h") + sha256Hex(text).left(16);
}

}  // namespace talemo::outbox
