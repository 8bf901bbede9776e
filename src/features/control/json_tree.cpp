#include "features/control/json_tree.h"

#include <QTextBoundaryFinder>
#include <functional>
#include <nlohmann/json.hpp>

namespace talemo::control {

namespace {

QString keyName(const std::string& key) {
    return QString::fromStdString(key);
}

bool addressableKey(const JsonKey& key) {
    if (std::holds_alternative<std::int64_t>(key)) return true;
    const QString& k = std::get<QString>(key);
    return !k.contains(u'.') && !k.contains(u'[') && !k.contains(u']');
}

// Cuts a text to at most `limit` characters on a grapheme boundary.
QString cutOnBoundary(const QString& text, int limit) {
    if (text.size() <= limit) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(limit);
    if (!finder.isAtBoundary()) finder.toPreviousBoundary();
    const qsizetype cut = finder.position() > 0 ? finder.position() : 0;
    return text.left(cut) + u'…';
}

}  // namespace

QString jsonKeyText(const JsonKey& key) {
    if (const auto* i = std::get_if<std::int64_t>(&key)) return QString::number(*i);
    return std::get<QString>(key);
}

QString JsonRow::label() const {
    return keys.empty() ? QString() : jsonKeyText(keys.back());
}

QString JsonRow::trail() const {
    QStringList parts;
    for (const JsonKey& k : keys) parts.push_back(jsonKeyText(k));
    return parts.join(QStringLiteral(" › "));
}

QString JsonRow::path() const {
    QString out;
    for (const JsonKey& k : keys) {
        if (const auto* i = std::get_if<std::int64_t>(&k)) {
            out += u'[' + QString::number(*i) + u']';
        } else {
            if (!out.isEmpty()) out += u'.';
            out += std::get<QString>(k);
        }
    }
    return out;
}

bool JsonRow::addressable() const {
    for (const JsonKey& k : keys)
        if (!addressableKey(k)) return false;
    return true;
}

bool JsonRow::operator==(const JsonRow& other) const {
    return keys == other.keys && depth == other.depth && value == other.value && open == other.open;
}

std::vector<JsonKey> jsonTreeRoot(const Json& value) {
    if (!value.is_object()) return {};
    const auto ok = value.find("ok");
    const auto data = value.find("data");
    if (ok == value.end() || !ok->is_boolean() || data == value.end()) return {};
    if (!data->is_object() && !data->is_array()) return {};
    return {QStringLiteral("data")};
}

QString jsonLeafText(const Json& value) {
    // A string between double quotes, unescaped; anything else as JSON text.
    if (value.is_string()) return u'"' + QString::fromStdString(value.get<std::string>()) + u'"';
    return QString::fromStdString(value.dump());
}

QString jsonChildPath(const QString& parent, const JsonKey& key) {
    if (const auto* i = std::get_if<std::int64_t>(&key)) return parent + u'[' + QString::number(*i) + u']';
    return parent.isEmpty() ? std::get<QString>(key) : parent + u'.' + std::get<QString>(key);
}

bool jsonKeyAddressable(const JsonKey& key) {
    return addressableKey(key);
}

bool jsonHas(const Json& value, const QString& lowerQuery) {
    if (lowerQuery.isEmpty()) return false;
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (keyName(it.key()).toLower().contains(lowerQuery)) return true;
            if (jsonHas(it.value(), lowerQuery)) return true;
        }
        return false;
    }
    if (value.is_array()) {
        for (const Json& item : value)
            if (jsonHas(item, lowerQuery)) return true;
        return false;
    }
    return jsonLeafText(value).toLower().contains(lowerQuery);
}

std::vector<JsonRow> jsonTreeRows(std::shared_ptr<const Json> document, const QString& query,
                                  const QSet<QString>& defaultOpen, const std::map<QString, bool>& toggled) {
    std::vector<JsonRow> rows;
    if (!document) return rows;
    const QString q = query.trimmed().toLower();
    std::vector<JsonKey> keys;
    QStringList trailParts;
    // One pass: each branch's rows are made once, and whether the query occurs below it comes back from
    // the walk of its children (a folded branch is still walked for hits, never twice).
    std::function<bool(const Json&, int)> visit = [&](const Json& parent, int depth) -> bool {
        bool anyHit = false;
        auto child = [&](const JsonKey& key, const Json& value) {
            keys.push_back(key);
            trailParts.push_back(jsonKeyText(key));
            const bool keyHit = !q.isEmpty() && std::holds_alternative<QString>(key) &&
                                std::get<QString>(key).toLower().contains(q);
            const std::size_t at = rows.size();
            rows.push_back(JsonRow{keys, depth, &value, document, false});
            bool hit = keyHit;
            if (value.is_object() || value.is_array()) {
                const bool below = !q.isEmpty() && visit(value, depth + 1);
                hit = hit || below;
                const QString trail = trailParts.join(QStringLiteral(" › "));
                bool open = false;
                if (below) {
                    open = true;
                } else if (const auto t = toggled.find(trail); t != toggled.end()) {
                    open = t->second;
                } else {
                    open = defaultOpen.contains(trail);
                }
                rows[at].open = open;
                if (!open) {
                    rows.resize(at + 1);
                } else if (q.isEmpty() || !below) {
                    // Not walked yet (no query, or no hit below): walk it now for its rows.
                    if (rows.size() == at + 1) visit(value, depth + 1);
                }
            } else if (!q.isEmpty() && jsonLeafText(value).toLower().contains(q)) {
                hit = true;
            }
            anyHit = anyHit || hit;
            keys.pop_back();
            trailParts.pop_back();
        };
        if (parent.is_object()) {
            for (auto it = parent.begin(); it != parent.end(); ++it)
                child(QString::fromStdString(it.key()), it.value());
        } else if (parent.is_array()) {
            std::int64_t i = 0;
            for (const Json& item : parent) child(i++, item);
        }
        return anyHit;
    };
    visit(*document, 0);
    return rows;
}

QString jsonBranchCount(const Json& value, bool bare) {
    QString head;
    if (value.is_object()) {
        head = u'{' + QString::number(value.size()) + u'}';
    } else if (value.is_array()) {
        head = u'[' + QString::number(value.size()) + u']';
    } else {
        return QString();
    }
    if (bare) return head;
    auto textOf = [](const Json& v) -> QString {
        if (v.is_object()) return QStringLiteral("{…}");
        if (v.is_array()) return u'[' + QString::number(v.size()) + u']';
        return jsonLeafText(v);
    };
    QStringList pieces;
    qsizetype total = 0;
    auto add = [&](const QString& piece) {
        total += piece.size();
        pieces.push_back(cutOnBoundary(piece, 80));
    };
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (pieces.size() >= 12 || total > 240) break;
            add(QString::fromStdString(it.key()) + QStringLiteral(": ") + textOf(it.value()));
        }
    } else {
        for (const Json& item : value) {
            if (pieces.size() >= 12 || total > 240) break;
            add(textOf(item));
        }
    }
    if (pieces.isEmpty()) return head;
    return head + QStringLiteral("  ") + pieces.join(QStringLiteral(", "));
}

}  // namespace talemo::control
