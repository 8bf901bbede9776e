// The card editor's local reading of a source's answer, as the server reads it.
#include "features/control/cards/card_parse.h"

#include <QRegularExpression>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/contracts/control/card_path.h"
#include "core/logging/app_logger.h"
#include "shared/util/ecma_regex.h"

namespace talemo::control {

namespace {

using contracts::ControlCardParse;

// A decimal floating number: optional sign, digits, optional fraction, optional exponent.
std::optional<double> readDecimal(const QString& text) {
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$)"));
    if (!number.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Walks a valid path from the root; none where it leaves the tree.
const Json* walk(const Json& root, QStringView path) {
    const Json* cur = &root;
    qsizetype i = 0;
    while (i < path.size()) {
        const QChar c = path[i];
        if (c == u'.') {
            ++i;
            continue;
        }
        if (c == u'[') {
            const qsizetype close = path.indexOf(u']', i);
            const std::size_t n = path.mid(i + 1, close - i - 1).toULongLong();
            if (!cur->is_array() || cur->size() <= n) return nullptr;
            cur = &(*cur)[n];
            i = close + 1;
            continue;
        }
        qsizetype end = i;
        while (end < path.size() && path[end] != u'.' && path[end] != u'[') ++end;
        if (!cur->is_object()) return nullptr;
        const auto found = cur->find(path.mid(i, end - i).toString().toStdString());
        if (found == cur->end()) return nullptr;
        cur = &*found;
        i = end;
    }
    return cur;
}

void listPaths(const Json& value, const QString& path, int depth, QStringList& out) {
    if (value.is_array()) {
        if (!path.isEmpty()) out.push_back(path);
        return;
    }
    if (!value.is_object() || depth > 2) return;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        const QString child = path.isEmpty() ? key : path + u'.' + key;
        if (!contracts::isValidCardPath(child)) continue;
        listPaths(it.value(), child, depth + 1, out);
    }
}

QString plainOf(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer()) return QString::number(v.get<std::int64_t>());
    if (v.is_number()) {
        return QString::number(v.get<double>(), 'g', 16);
    }
    if (v.is_null()) return QStringLiteral("null");
    return QString::fromStdString(v.dump());
}

}  // namespace

QString cardParseSubject(const QString& answer) {
    qsizetype end = answer.size();
    while (end > 0 && (answer[end - 1] == u'\r' || answer[end - 1] == u'\n')) --end;
    return answer.left(end);
}

std::optional<Json> cardParseText(const QString& answer, const ControlCardParse& rule, bool* stopped) {
    if (stopped) *stopped = false;
    // Not multi-line, case-sensitive, Unicode, "." not across line ends: the engine's defaults.
    const std::optional<util::EcmaRegex> re = util::EcmaRegex::compile(rule.regex);
    if (!re) return std::nullopt;
    const QString subject = cardParseSubject(answer);
    QString error;
    const std::optional<util::EcmaRegex::Match> m = re->search(subject, 0, &error);
    if (!error.isEmpty()) {
        logging::AppLogger::root().fine(QStringLiteral("control.card.parse: the search stopped: ") + error);
        if (stopped) *stopped = true;
    }
    if (!m) return std::nullopt;
    Json out = Json::object();
    const std::size_t groups = static_cast<std::size_t>(re->captureCount());
    std::size_t i = 0;
    for (const contracts::ControlCardParseName& name : rule.names) {
        if (i >= groups) break;
        const QString raw = m->captured(i + 1);
        ++i;
        const std::string key = name.name.toStdString();
        if (name.type == u"number") {
            QString t = raw.trimmed();
            t.replace(u',', u'.');
            const std::optional<double> v = readDecimal(t);
            if (!v) continue;
            if (*v == std::round(*v) && std::fabs(*v) < 1e15)
                out[key] = static_cast<std::int64_t>(*v);
            else
                out[key] = *v;
        } else if (name.type == u"list") {
            const QString sep = name.sep && !name.sep->isEmpty() ? *name.sep : QStringLiteral(", ");
            Json items = Json::array();
            for (const QString& piece : raw.split(sep)) {
                const QString t = piece.trimmed();
                if (!t.isEmpty()) items.push_back(t.toStdString());
            }
            out[key] = std::move(items);
        } else {
            out[key] = raw.trimmed().toStdString();
        }
    }
    return out;
}

bool cardPatternRisky(const QString& pattern) {
    std::vector<bool> stack;
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\\') {
            ++i;
            continue;
        }
        if (inClass) {
            if (c == u']') inClass = false;
            continue;
        }
        if (c == u'[') {
            inClass = true;
        } else if (c == u'(') {
            stack.push_back(false);
        } else if (c == u')') {
            bool popped = false;
            if (!stack.empty()) {
                popped = stack.back();
                stack.pop_back();
            }
            const QChar next = i + 1 < pattern.size() ? pattern[i + 1] : QChar();
            const bool quantified = next == u'*' || next == u'+' || next == u'{';
            if (popped && quantified) return true;
            if (!stack.empty() && (popped || quantified)) stack.back() = true;
        } else if (c == u'*' || c == u'+' || c == u'{' || c == u'|') {
            if (!stack.empty()) stack.back() = true;
        }
    }
    return false;
}

const Json* cardValueAt(const Json& root, const QString& path) {
    const QString p = path.trimmed();
    if (!contracts::isValidCardPath(p)) return nullptr;
    return walk(root, p);
}

QStringList cardListPaths(const Json& root) {
    QStringList out;
    listPaths(root, QString(), 0, out);
    return out;
}

QStringList cardItemKeys(const Json& root, const QString& path) {
    QStringList out;
    const Json* list = cardValueAt(root, path);
    if (!list || !list->is_array()) return out;
    const auto add = [&out](const QString& key) {
        if (!out.contains(key)) out.push_back(key);
    };
    std::size_t seen = 0;
    for (const Json& item : *list) {
        if (++seen > 20) break;
        if (!item.is_object()) continue;
        for (auto it = item.begin(); it != item.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (!contracts::isValidCardPath(key)) continue;
            const Json& v = it.value();
            if (v.is_object()) {
                for (auto in = v.begin(); in != v.end(); ++in) {
                    const QString inner = key + u'.' + QString::fromStdString(in.key());
                    if (!contracts::isValidCardPath(inner)) continue;
                    if (in.value().is_object() || in.value().is_array()) continue;
                    add(inner);
                }
            } else if (!v.is_array()) {
                add(key);
            }
        }
    }
    return out;
}

std::optional<QString> cardPrivateMatch(const QString& text) {
    // ECMAScript semantics without the u flag: the server's check of the same values.
    static const std::optional<util::EcmaRegex> pattern = util::EcmaRegex::compile(
        QStringLiteral(
            R"(\b(?:\d{1,3}\.){3}\d{1,3}\b|(?<![0-9A-Za-z:])(?:(?:[0-9a-fA-F]{1,4}:){7}[0-9a-fA-F]{1,4}|(?:[0-9a-fA-F]{1,4}:){0,6}[0-9a-fA-F]{0,4}::(?:[0-9a-fA-F]{1,4}:){0,6}[0-9a-fA-F]{1,4})(?![0-9A-Za-z:])|\b7656119\d{10}\b|[^\s@]+@[^\s@]+\.[^\s@]+)"),
        util::EcmaRegex::Options{.unicode = false});
    if (!pattern) return std::nullopt;
    const std::optional<util::EcmaRegex::Match> m = pattern->search(text);
    if (!m) return std::nullopt;
    return m->captured(0);
}

std::optional<CardPrivacyHit> cardPrivateHit(const contracts::ControlCardField& field,
                                             const contracts::ControlCardValue* value) {
    if (!value) return std::nullopt;
    const Json& v = value->v.json();
    if (!v.is_null() && !v.is_boolean() && !v.is_array())
        if (std::optional<QString> hit = cardPrivateMatch(plainOf(v)))
            return CardPrivacyHit{field.path, *hit};
    if (value->rows) {
        for (const auto& row : *value->rows) {
            std::size_t index = 0;
            for (const QString& cell : row) {
                if (std::optional<QString> hit = cardPrivateMatch(cell)) {
                    QString path = field.path + QStringLiteral("[]");
                    if (field.columns && index < field.columns->size())
                        path += u'.' + (*field.columns)[index].path;
                    return CardPrivacyHit{path, *hit};
                }
                ++index;
            }
        }
    }
    if (value->items) {
        for (const QString& item : *value->items) {
            if (std::optional<QString> hit = cardPrivateMatch(item)) {
                QString path = field.path + QStringLiteral("[]");
                if (field.item && !field.item->isEmpty()) path += u'.' + *field.item;
                return CardPrivacyHit{path, *hit};
            }
        }
    }
    if (value->groups) {
        for (const auto& group : *value->groups) {
            if (std::optional<QString> hit = cardPrivateMatch(group.name)) {
                QString path = field.path + QStringLiteral("[]");
                if (field.reduce && field.reduce->groupBy && !field.reduce->groupBy->isEmpty())
                    path += u'.' + *field.reduce->groupBy;
                return CardPrivacyHit{path, *hit};
            }
        }
    }
    return std::nullopt;
}

}  // namespace talemo::control
