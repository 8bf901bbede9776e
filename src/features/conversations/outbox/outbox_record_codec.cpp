#include "features/conversations/outbox/outbox_record_codec.h"

#include <QCryptographicHash>
#include <QSet>
#include <nlohmann/json.hpp>

#include "core/json/failures.h"
#include "core/json/text_writer.h"
#include "features/conversations/outbox/outbox_json.h"

namespace talemo::conversations {

using namespace conversations::detail;

std::optional<QByteArray> encodeOutboxRecord(const OutboxSnapshot& snapshot, const QString& gateway,
                                             const QString& userId, int* foreignOwners) {
    int foreign = 0;
    std::size_t kept = 0;
    for (const OutboxItem& item : snapshot.items) {
        if (item.phase == OutboxPhase::acked) continue;
        if (item.ownerId != userId)
            ++foreign;
        else
            ++kept;
    }
    if (foreignOwners) *foreignOwners = foreign;
    if (kept == 0 && snapshot.tombstones.empty()) return std::nullopt;
    // Written straight into the text, in the order and form of the records' JSON: a plain item takes about
    // 700 bytes.
    json::TextWriter w(256 + kept * 800 + snapshot.tombstones.size() * 200);
    w.beginObject();
    w.key("v").value(std::int64_t{1});
    w.key("userId").value(userId);
    w.key("gateway").value(gateway);
    w.key("items").beginArray();
    for (const OutboxItem& item : snapshot.items)
        if (item.phase != OutboxPhase::acked && item.ownerId == userId) item.write(w);
    w.endArray();
    w.key("tombstones").beginArray();
    for (const OutboxTombstone& t : snapshot.tombstones) t.write(w);
    w.endArray();
    if (snapshot.journalsHeld > 0) w.key("j").value(snapshot.journalsHeld);
    w.endObject();
    return w.take();
}

namespace {

OutboxDecoded problem(const char* text) {
    OutboxDecoded out;
    out.problem = QString::fromLatin1(text);
    return out;
}

// "version N" for a number that is not 1, "version ?" for anything else.
QString versionProblem(const json::Node& v) {
    switch (v.kind()) {
        case json::Node::Kind::integer:
            return QStringLiteral("version ") + QString::number(v.integer());
        case json::Node::Kind::unsignedInteger:
            return QStringLiteral("version ") + QString::number(v.unsignedInteger());
        case json::Node::Kind::real:
            return QStringLiteral("version ") + QString::number(v.real());
        default:
            return QStringLiteral("version ?");
    }
}

}  // namespace

OutboxDecoded decodeOutboxRecord(const QByteArray& textBytes, const QString& gateway, const QString& userId) {
    const std::string_view view(textBytes.constData(), static_cast<std::size_t>(textBytes.size()));
    std::optional<json::Document> document;
    try {
        // Refuses a text nested too deep before any recursive work, as "json".
        document.emplace(json::Document::parse(view));
    } catch (const json::FormatFailure&) {
        return problem("json");
    }
    const json::Node record = document->root();
    if (!record.isObject()) return problem("shape");
    static constexpr std::string_view keys[] = {"v", "userId", "gateway", "items", "tombstones", "j"};
    const Fields f(record, "outbox record", keys);
    const json::Node& v = f[0];
    if (!v.isNumber() || v.real() != 1.0) {
        OutboxDecoded out;
        out.problem = versionProblem(v);
        return out;
    }
    const auto user = textOf(f[1]);
    if (!user || *user != userId) return problem("user");
    if (const auto gw = textOf(f[2]); gw && *gw != gateway) return problem("environment");
    const json::Node& items = f[3];
    const json::Node& tombstones = f[4];
    if ((!items.isNone() && !items.isList()) || (!tombstones.isNone() && !tombstones.isList()))
        return problem("shape");
    OutboxDecoded out;
    // Written by the file store since it keeps journals; absent in older records.
    if (const auto held = numberOf(f[5]); held && *held > 0) out.snapshot.journalsHeld = *held;
    if (items.isList()) {
        QSet<QString> seen;
        seen.reserve(static_cast<qsizetype>(items.size()));
        out.snapshot.items.reserve(items.size());
        for (const json::Node entry : items.elements()) {
            auto item = OutboxItem::fromNode(entry);
            if (!item || item->ownerId != userId || seen.contains(item->clientId)) {
                ++out.droppedItems;
                continue;
            }
            seen.insert(item->clientId);
            out.snapshot.items.push_back(std::move(*item));
        }
    }
    if (tombstones.isList()) {
        QSet<QString> seen;
        for (const json::Node entry : tombstones.elements()) {
            auto t = OutboxTombstone::fromNode(entry);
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

}  // namespace talemo::conversations
