#include "features/control/feed_lines.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <list>
#include <unordered_map>

#include "core/i18n/translator.h"
#include "core/json/nesting.h"
#include "features/control/control_grounds.h"
#include "shared/card_format/feed_time.h"

namespace talemo::control {

namespace {

constexpr int kSoftCut = 1000;
constexpr int kPartLines = 40;
constexpr int kMemoFrom = 4096;
constexpr int kJsonMost = 262144;
constexpr std::size_t kMemoEntries = 4;

bool lowSurrogate(QChar c) {
    return c.unicode() >= 0xDC00 && c.unicode() <= 0xDFFF;
}

// A small cache ordered by use: a hit moves to the newest end, the oldest goes beyond four entries.
template <class V>
class UseOrdered {
public:
    V* find(const QString& key) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first != key) continue;
            entries_.splice(entries_.end(), entries_, it);
            return &entries_.back().second;
        }
        return nullptr;
    }
    void put(const QString& key, V value) {
        entries_.emplace_back(key, std::move(value));
        while (entries_.size() > kMemoEntries) entries_.pop_front();
    }

private:
    std::list<std::pair<QString, V>> entries_;
};

UseOrdered<std::shared_ptr<const FeedLines>>& linesMemo() {
    static UseOrdered<std::shared_ptr<const FeedLines>> memo;
    return memo;
}
UseOrdered<std::shared_ptr<const Json>>& jsonMemo() {
    static UseOrdered<std::shared_ptr<const Json>> memo;
    return memo;
}

std::shared_ptr<const Json> parseJson(const QString& text) {
    const std::string bytes = text.toStdString();
    try {
        // Received text: its depth is checked before any parse.
        json::checkNesting(bytes);
    } catch (...) {
        return nullptr;
    }
    Json value = Json::parse(bytes, nullptr, false);
    if (value.is_discarded() || (!value.is_object() && !value.is_array())) return nullptr;
    return std::make_shared<const Json>(std::move(value));
}

std::shared_ptr<const Json> readJson(const QString& trimmed) {
    if (trimmed.size() > kJsonMost) return nullptr;
    if (!trimmed.startsWith(u'{') && !trimmed.startsWith(u'[')) return nullptr;
    if (trimmed.size() < kMemoFrom) return parseJson(trimmed);
    if (auto* hit = jsonMemo().find(trimmed)) return *hit;
    std::shared_ptr<const Json> value = parseJson(trimmed);
    jsonMemo().put(trimmed, value);
    return value;
}

QString cut80(const QString& text) {
    if (text.size() <= 80) return text;
    qsizetype at = 80;
    if (lowSurrogate(text[at])) --at;
    return text.left(at) + u'…';
}

QString valueText(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

QString shapeOf(const i18n::Translator& tr, const Json& v) {
    if (v.is_object()) {
        const auto n = static_cast<std::int64_t>(v.size());
        return tr.plural("control.feed.json.fields", n,
                         {{QStringLiteral("n"), n}, {QStringLiteral("count"), n}});
    }
    if (v.is_array()) return u'[' + QString::number(v.size()) + u']';
    if (v.is_null()) return QStringLiteral("null");
    return cut80(valueText(v));
}

struct PrettyEntry {
    std::weak_ptr<const Json> owner;
    QString text;
};

}  // namespace

// ---- display lines

FeedLines::FeedLines(QString text) : text_(std::move(text)) {
    starts_.push_back(0);
    int begin = 0;
    const int n = static_cast<int>(text_.size());
    for (int j = 0; j < n; ++j) {
        if (text_[j] == u'\n') {
            begin = j + 1;
            starts_.push_back(begin);
        } else if (j - begin >= kSoftCut) {
            begin = lowSurrogate(text_[j]) ? j - 1 : j;
            starts_.push_back(begin);
        }
    }
}

QString FeedLines::slice(int from, int to) const {
    if (from < 0 || from >= count()) return QString();
    const int begin = starts_[static_cast<std::size_t>(from)];
    int end = static_cast<int>(text_.size());
    if (to < count()) {
        end = starts_[static_cast<std::size_t>(to)];
        if (end > begin && text_[end - 1] == u'\n') --end;
    }
    return text_.mid(begin, std::max(0, end - begin));
}

int FeedLines::lineAt(int from, int offset) const {
    if (from >= count()) return count() - 1;
    const int target = starts_[static_cast<std::size_t>(from)] + offset;
    const auto first = starts_.begin() + from;
    const auto it = std::upper_bound(first, starts_.end(), target);
    return std::max(from, static_cast<int>(it - starts_.begin()) - 1);
}

bool FeedLines::continues(int i) const {
    if (i <= 0 || i >= count()) return false;
    return text_[starts_[static_cast<std::size_t>(i)] - 1] != u'\n';
}

int FeedLines::partEnd(int start) const {
    const int most = std::min(start + kPartLines, count());
    for (int i = start + 1; i < most; ++i)
        if (continues(i)) return i;
    return most;
}

std::shared_ptr<const FeedLines> feedLines(const QString& text) {
    if (text.size() < kMemoFrom) return std::make_shared<const FeedLines>(text);
    if (auto* hit = linesMemo().find(text)) return *hit;
    auto lines = std::make_shared<const FeedLines>(text);
    linesMemo().put(text, lines);
    return lines;
}

bool feedPartEndsLine(const FeedLines& lines, int end) {
    return end >= lines.count() || !lines.continues(end);
}

QString feedFoldHead(const FeedLines& lines, int limit) {
    const QString head = lines.slice(0, 12);
    if (limit >= head.size()) return head;
    qsizetype at = limit;
    if (at > 0 && lowSurrogate(head[at])) --at;
    return head.left(at) + u'…';
}

bool feedHeadEndsMidLine(const i18n::Translator& tr, const QString& text) {
    if (feedJsonSummary(tr, text)) return false;
    const auto lines = feedLines(text);
    if (lines->count() <= 12) return false;
    return !feedPartEndsLine(*lines, lines->partEnd(0));
}

// ---- JSON

std::shared_ptr<const Json> feedJsonValue(const QString& text) {
    return readJson(text.trimmed());
}

std::optional<FeedJsonSummary> feedJsonSummary(const i18n::Translator& tr, const QString& text) {
    std::shared_ptr<const Json> json = feedJsonValue(text);
    if (!json) return std::nullopt;
    FeedJsonSummary s;
    s.json = json;
    const Json& v = *json;
    const auto ok = v.is_object() ? v.find("ok") : v.end();
    if (!v.is_object() || ok == v.end() || !ok->is_boolean()) {
        s.text = shapeOf(tr, v);
        return s;
    }
    if (ok->get<bool>()) {
        const auto data = v.find("data");
        s.text =
            data == v.end() ? QStringLiteral("✓ ok") : QStringLiteral("✓ ok · data: ") + shapeOf(tr, *data);
        return s;
    }
    s.error = true;
    const Json* reason = nullptr;
    for (const char* key : {"error", "message", "data"}) {
        const auto it = v.find(key);
        if (it != v.end() && !it->is_null()) {
            reason = &*it;
            break;
        }
    }
    s.text =
        reason ? QStringLiteral("✗ ok:false · ") + cut80(valueText(*reason)) : QStringLiteral("✗ ok:false");
    return s;
}

QString feedJsonPretty(const Json& value) {
    return QString::fromStdString(value.dump(2));
}

namespace {

// The pretty text of a decoded answer, kept while the decoded value lives (a long text's value stays in
// the JSON memo, and its pretty text with it).
QString prettyOf(const std::shared_ptr<const Json>& value) {
    static std::unordered_map<const Json*, PrettyEntry> memo;
    std::erase_if(memo, [](const auto& e) { return e.second.owner.expired(); });
    const auto it = memo.find(value.get());
    if (it != memo.end()) return it->second.text;
    const QString text = feedJsonPretty(*value);
    memo[value.get()] = PrettyEntry{value, text};
    return text;
}

}  // namespace

const Json* feedJsonRows(const Json& value) {
    const Json* candidate = nullptr;
    if (value.is_object()) {
        const auto data = value.find("data");
        if (data != value.end() && data->is_array()) {
            candidate = &*data;
        } else if (data != value.end() && data->is_object()) {
            const auto rows = data->find("rows");
            if (rows != data->end() && rows->is_array()) candidate = &*rows;
        }
    } else if (value.is_array()) {
        candidate = &value;
    }
    if (!candidate || candidate->empty()) return nullptr;
    for (const Json& e : *candidate)
        if (!e.is_object()) return nullptr;
    return candidate;
}

QRgb feedSpanColour(FeedInk ink, const ControlGrounds& grounds) {
    const ControlSteps& steps = grounds.steps();
    switch (ink) {
        case FeedInk::punct:
            return steps.inkStep(6);
        case FeedInk::key:
            return steps.inkStep(3);
        case FeedInk::muted:
            return steps.inkStep(5);
        case FeedInk::string:
            return grounds.data(0xFFE86CB0);
        case FeedInk::number:
            return grounds.data(0xFF3FBF7F);
        case FeedInk::boolean:
            return grounds.data(0xFFF0705A);
    }
    return steps.inkStep(6);
}

std::vector<FeedSpan> feedJsonLineSpans(const Json& value) {
    using enum FeedInk;
    std::vector<FeedSpan> out;
    int count = 0;
    auto add = [&](const QString& text, FeedInk ink) {
        if (count >= 600) return;
        out.push_back({text, ink});
        count += static_cast<int>(text.size());
    };
    std::function<void(const Json&, int)> write = [&](const Json& v, int depth) {
        if (v.is_object() && depth < 2) {
            if (v.empty()) return add(QStringLiteral("{}"), punct);
            add(QStringLiteral("{ "), punct);
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (count > 599) break;
                if (!first) add(QStringLiteral(", "), punct);
                first = false;
                add(QString::fromStdString(it.key()), key);
                add(QStringLiteral(": "), punct);
                write(it.value(), depth + 1);
            }
            return add(QStringLiteral(" }"), punct);
        }
        if (v.is_array() && depth == 0) {
            if (v.empty()) return add(QStringLiteral("[]"), punct);
            add(QStringLiteral("[ "), punct);
            bool first = true;
            for (const Json& item : v) {
                if (count > 599) break;
                if (!first) add(QStringLiteral(", "), punct);
                first = false;
                write(item, 1);
            }
            return add(QStringLiteral(" ]"), punct);
        }
        if (v.is_object()) return add(QStringLiteral("{…}"), muted);
        if (v.is_array()) return add(u'[' + QString::number(v.size()) + u']', muted);
        if (v.is_string()) {
            QString s = QString::fromStdString(v.get<std::string>());
            if (s.size() > 120) {
                qsizetype at = 120;
                if (lowSurrogate(s[at])) --at;
                s = s.left(at) + u'…';
            }
            return add(QString::fromStdString(Json(s.toStdString()).dump()), string);
        }
        if (v.is_boolean())
            return add(v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false"), boolean);
        if (v.is_null()) return add(QStringLiteral("null"), muted);
        add(QString::fromStdString(v.dump()), number);
    };
    write(value, 0);
    return out;
}

// ---- HTTP answers

std::optional<FeedHttpAnswer> feedHttpAnswer(const contracts::ControlFeedLine& line) {
    if (line.kind != u"http" || line.dir != u"in") return std::nullopt;
    const qsizetype nl = line.text.indexOf(u'\n');
    const QString head = nl < 0 ? line.text : line.text.left(nl);
    static const QRegularExpression pattern(QStringLiteral("^(\\d{3}) · \\d+ мс$"));
    const QRegularExpressionMatch m = pattern.match(head);
    if (!m.hasMatch()) return std::nullopt;
    FeedHttpAnswer a;
    a.head = head;
    a.body = nl < 0 ? QString() : line.text.mid(nl + 1).trimmed();
    a.error = m.captured(1).toInt() >= 400;
    return a;
}

QString feedShownText(const contracts::ControlFeedLine& line) {
    if (const auto http = feedHttpAnswer(line); http && !http->body.isEmpty() && feedJsonValue(http->body))
        return http->body;
    return line.text;
}

// ---- opened lines

std::vector<FeedItem> feedOpenItems(const contracts::ControlFeedLine& line, const FeedOpen& open, bool asText,
                                    const QString& query, bool paired) {
    return feedOpenItems(std::make_shared<const contracts::ControlFeedLine>(line), open, asText, query,
                         paired);
}

std::vector<FeedItem> feedOpenItems(const FeedLinePtr& line, const FeedOpen& open, bool asText,
                                    const QString& query, bool paired) {
    std::vector<FeedItem> items;
    const QString text = feedShownText(*line);
    const std::shared_ptr<const Json> json = feedJsonValue(text);
    auto chunks = [&](const std::shared_ptr<const FeedLines>& lines, int from) {
        while (from < lines->count()) {
            const int to = lines->partEnd(from);
            items.push_back(FeedItem{FeedChunk{line, from, to, lines->slice(from, to), lines, paired}});
            from = to;
        }
        items.push_back(FeedItem{FeedFoot{line, paired}});
    };
    if (!json) {
        const auto lines = feedLines(text);
        if (lines->count() <= 12) return items;
        chunks(lines, lines->partEnd(0));
        return items;
    }
    if (feedJsonRows(*json)) return items;
    if (asText) {
        chunks(feedLines(prettyOf(json)), 0);
        return items;
    }
    QSet<QString> defaultOpen;
    JsonRow root{jsonTreeRoot(*json), 0, nullptr, nullptr, false};
    if (!root.keys.empty()) defaultOpen.insert(root.trail());
    const std::vector<JsonRow> rows = jsonTreeRows(json, query, defaultOpen, open.branches);
    for (std::size_t i = 0; i < rows.size(); ++i)
        items.push_back(FeedItem{FeedTreeRow{line, rows[i], static_cast<int>(i)}});
    items.push_back(FeedItem{FeedFoot{line, paired}});
    return items;
}

QString feedAsText(const std::vector<contracts::ControlFeedLine>& lines) {
    QString out;
    for (const auto& l : lines) {
        QString time = l.at;
        if (const auto instant = card_format::readFeedInstant(l.at))
            time = QDateTime::fromMSecsSinceEpoch(instant->millis())
                       .toLocalTime()
                       .toString(Qt::ISODate)
                       .left(19);
        const QString arrow = l.dir == u"out"  ? QStringLiteral("→")
                              : l.dir == u"in" ? QStringLiteral("←")
                                               : QStringLiteral("·");
        out += time + u'\t' + l.kind + u'\t' + arrow + u'\t' + l.author.name + u'\t' + l.text + u'\n';
    }
    return out;
}

}  // namespace talemo::control
