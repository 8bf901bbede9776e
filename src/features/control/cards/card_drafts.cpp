// Field and button drafts of the card editor.
#include "features/control/cards/card_drafts.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

#include "core/contracts/control/card_path.h"
#include "features/control/buttons/quick_button.h"

namespace talemo::control {

using contracts::ControlCardCompare;
using contracts::ControlCardField;
using contracts::ControlCardReduce;

void TextController::setText(const QString& text, int from) {
    if (text == text_) return;
    text_ = text;
    // A listener may remove itself: walk a copy of the ids.
    std::vector<int> ids;
    ids.reserve(listeners_.size());
    for (const auto& [id, _] : listeners_) ids.push_back(id);
    for (int id : ids) {
        if (id == from) continue;
        auto found = listeners_.find(id);
        if (found != listeners_.end()) found->second(text_);
    }
}

int TextController::addListener(std::function<void(const QString&)> listener) {
    const int id = next_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void TextController::removeListener(int id) {
    listeners_.erase(id);
}

TextRef makeText(const QString& text) {
    return std::make_shared<TextController>(text);
}

const QStringList& cardFieldKinds() {
    static const QStringList kinds{"number", "text", "lamp",   "bar",    "time", "balance",
                                   "table",  "list", "switch", "select", "input"};
    return kinds;
}

bool cardKindConditioned(const QString& kind) {
    return kind == u"number" || kind == u"bar" || kind == u"text" || kind == u"lamp";
}
bool cardKindReduces(const QString& kind) {
    return kind == u"number" || kind == u"bar" || kind == u"balance" || kind == u"table" || kind == u"list";
}
bool cardKindListed(const QString& kind) {
    return kind == u"balance" || kind == u"table" || kind == u"list";
}

CondDraft::CondDraft(QString op_, const QString& value_, QString level_)
    : op(std::move(op_)),
      value(makeText(value_)),
      level(std::move(level_)),
      lamp(value_ == u"off" ? QStringLiteral("off") : QStringLiteral("on")) {}

namespace {

std::optional<QString> textOf(const TextRef& t) {
    const QString v = t->text().trimmed();
    if (v.isEmpty()) return std::nullopt;
    return v;
}

bool readsNumber(QString value) {
    value = value.trimmed();
    const qsizetype comma = value.indexOf(u',');
    if (comma >= 0) value[comma] = u'.';
    bool ok = false;
    value.toDouble(&ok);
    return ok && !value.isEmpty();
}

}  // namespace

FieldDraft::FieldDraft(QString id_, QString kind_, const QString& label_, const QString& path_,
                       QString width_, const Extra& e)
    : ofText(makeText(e.of.value_or(QString()))),
      id(std::move(id_)),
      label(makeText(label_)),
      path(makeText(path_)),
      kind(std::move(kind_)),
      width(std::move(width_)),
      header(e.header),
      max(makeText(e.max.value_or(QString()))),
      on(makeText(e.on.value_or(QString()))),
      off(makeText(e.off.value_or(QString()))),
      time(e.time),
      reduce(e.reduce),
      whereValue(makeText(e.reduce && e.reduce->where ? e.reduce->where->value : QString())),
      first(makeText(e.reduce && e.reduce->first ? QString::number(*e.reduce->first) : QString())),
      item(e.item),
      colors(e.colors),
      whenOp(e.when ? std::optional<QString>(e.when->op) : std::nullopt),
      whenValue(makeText(e.when ? e.when->value : QString())),
      reveal(e.reveal),
      sendOn(makeText(e.send ? e.send->on : QString())),
      sendOff(makeText(e.send ? e.send->off : QString())),
      options(e.options),
      choicesListed(!e.choices.isEmpty()),
      placeholder(makeText(e.placeholder.value_or(QString()))) {
    for (const auto& c : e.columns) columns.push_back(ColumnDraft{c.path, makeText(c.label)});
    for (const auto& c : e.conditions) conditions.emplace_back(c.op, c.value, c.level);
    for (const QString& c : e.choices) choices.push_back(makeText(c));
}

std::unique_ptr<FieldDraft> FieldDraft::of(const ControlCardField& f) {
    Extra e;
    e.header = f.header;
    e.of = f.of;
    e.max = f.max;
    e.on = f.on;
    e.off = f.off;
    e.time = f.time;
    if (f.reduce) e.reduce = *f.reduce;
    if (f.columns) e.columns = f.columns->toVector();
    e.item = f.item;
    if (f.colors)
        for (const auto& [k, v] : *f.colors) e.colors[k] = v;
    if (f.conditions) e.conditions = f.conditions->toVector();
    if (f.when) e.when = *f.when;
    e.reveal = f.reveal;
    if (f.send) e.send = *f.send;
    e.options = f.options;
    if (f.choices)
        for (const QString& c : *f.choices) e.choices.push_back(c);
    e.placeholder = f.placeholder;
    return std::make_unique<FieldDraft>(f.id, f.kind, f.label, f.path, f.width, e);
}

std::optional<ControlCardReduce> FieldDraft::reduceOut() const {
    if (!reduce || !reduces()) return std::nullopt;
    const QString wv = whereValue->text().trimmed();
    const bool single = kind == u"balance" || !listKind();
    ControlCardReduce out;
    if (reduce->where && reduce->where->path && !reduce->where->path->isEmpty() && !wv.isEmpty())
        out.where = ControlCardCompare{.path = reduce->where->path, .op = reduce->where->op, .value = wv};
    if (kind == u"balance") out.groupBy = reduce->groupBy;
    out.count = single ? reduce->count : QStringLiteral("count");
    if (single && reduce->count != u"count") out.of = reduce->of;
    if (listKind() && reduce->sort) out.sort = *reduce->sort;
    if (listKind()) {
        bool ok = false;
        const qlonglong n = first->text().trimmed().toLongLong(&ok);
        if (ok) out.first = n;
    }
    if (listKind() || out.where || out.count != u"count") return out;
    return std::nullopt;
}

ControlCardField FieldDraft::toField() const {
    ControlCardField f;
    f.id = id;
    f.path = kind == u"input" ? QString() : path->text().trimmed();
    f.label = label->text().trimmed();
    f.kind = kind;
    f.width = width;
    f.header = header && kind != u"input";
    if (kind == u"number") f.of = textOf(ofText);
    if (kind == u"bar") f.max = textOf(max);
    if (kind == u"lamp" || kind == u"switch") {
        f.on = textOf(on);
        f.off = textOf(off);
    }
    if (kind == u"time") f.time = time;
    f.reduce = reduceOut();
    if (kind == u"table") {
        std::vector<contracts::ControlCardColumn> cols;
        for (const ColumnDraft& c : columns) {
            if (c.path.isEmpty()) continue;
            const QString l = c.label->text().trimmed();
            // A path named after itself is cut to 40 units, never between the halves of a pair.
            QString cut = c.path.left(40);
            if (c.path.size() > 40 && cut.back().isHighSurrogate()) cut.chop(1);
            cols.push_back({.path = c.path, .label = l.isEmpty() ? cut : l});
        }
        f.columns = json::List<contracts::ControlCardColumn>(std::move(cols));
    }
    if ((kind == u"list" || (kind == u"select" && !choicesListed)) && item && !item->isEmpty()) f.item = item;
    if (kind == u"balance" && !colors.empty()) {
        std::vector<std::pair<QString, QString>> entries(colors.begin(), colors.end());
        f.colors = json::Map<QString>(std::move(entries));
    }
    if (conditioned()) {
        std::vector<contracts::ControlCardCondition> out;
        for (const CondDraft& c : conditions) {
            if (kind == u"lamp") {
                out.push_back({.op = QStringLiteral("="), .value = c.lamp, .level = c.level});
                continue;
            }
            const QString v = c.value->text().trimmed();
            if (v.isEmpty()) continue;
            out.push_back({.op = c.op, .value = v, .level = c.level});
        }
        if (!out.empty()) f.conditions = json::List<contracts::ControlCardCondition>(std::move(out));
    }
    if ((kind == u"lamp" || kind == u"switch") && whenOp && !whenValue->text().trimmed().isEmpty())
        f.when =
            ControlCardCompare{.path = std::nullopt, .op = *whenOp, .value = whenValue->text().trimmed()};
    f.reveal = reveal;
    if (kind == u"switch" && !sendOn->text().trimmed().isEmpty())
        f.send = contracts::ControlCardSend{.on = sendOn->text().trimmed(), .off = sendOff->text().trimmed()};
    if (kind == u"select" && !choicesListed) f.options = options;
    if (kind == u"select" && choicesListed) {
        std::vector<QString> out;
        for (const TextRef& c : choices)
            if (const QString t = c->text().trimmed(); !t.isEmpty()) out.push_back(t);
        f.choices = json::List<QString>(std::move(out));
    }
    if (kind == u"input") f.placeholder = textOf(placeholder);
    return f;
}

bool cardComparable(const QString& op, const QString& value) {
    if (op == u">=" || op == u">" || op == u"<=" || op == u"<") return readsNumber(value);
    return true;
}

bool FieldDraft::optionsReady() const {
    if (!choicesListed) return contracts::isValidCardPath(options.value_or(QString()));
    QStringList seen;
    for (const TextRef& c : choices) {
        const QString t = c->text().trimmed();
        if (t.isEmpty()) continue;
        if (seen.contains(t)) return false;
        seen.push_back(t);
    }
    return !seen.isEmpty() && seen.size() <= 20;
}

bool FieldDraft::sendReady() const {
    const QString a = sendOn->text().trimmed();
    const QString b = sendOff->text().trimmed();
    if (a.isEmpty() && b.isEmpty()) return true;
    return !a.isEmpty() && !b.isEmpty() && a != b;
}

bool FieldDraft::ready() const {
    if (label->text().trimmed().isEmpty()) return false;
    if (kind != u"input" && !contracts::isValidCardPath(path->text())) return false;
    if (kind == u"select" && !optionsReady()) return false;
    if (kind == u"switch" && !sendReady()) return false;
    if (kind == u"balance" && (!reduce || !reduce->groupBy || reduce->groupBy->isEmpty())) return false;
    if (kind == u"table") {
        bool any = false;
        for (const ColumnDraft& c : columns) any = any || !c.path.isEmpty();
        if (!any) return false;
    }
    if (listKind() && !first->text().trimmed().isEmpty()) {
        bool ok = false;
        const int n = first->text().trimmed().toInt(&ok);
        if (!ok || n < 1 || n > 50) return false;
    }
    if (reduce && (reduce->count == u"sum" || reduce->count == u"avg") &&
        (kind == u"balance" || !listKind()) && !contracts::isValidCardPath(reduce->of.value_or(QString())))
        return false;
    const ControlCardField field = toField();
    if (field.reduce && field.reduce->where &&
        !cardComparable(field.reduce->where->op, field.reduce->where->value))
        return false;
    if (field.when && !cardComparable(field.when->op, field.when->value)) return false;
    if (field.conditions)
        for (const auto& c : *field.conditions)
            if (!cardComparable(c.op, c.value)) return false;
    return true;
}

bool FieldDraft::usesPanel() const {
    return header || !ofText->text().isEmpty() || !max->text().isEmpty() || !on->text().isEmpty() || reduce ||
           !conditions.empty() || whenOp || !sendOn->text().isEmpty() || !placeholder->text().isEmpty();
}

CardButtonDraft CardButtonDraft::of(const contracts::ControlCardButton& b) {
    CardButtonDraft d;
    d.id = b.id;
    d.label = b.label;
    d.audience = b.audience;
    d.confirm = b.confirm;
    d.consequence = b.consequence;
    d.row = b.row;
    d.element = b.element;
    d.scenarioId = b.scenarioId;
    d.scenarioName = b.scenarioName;
    for (const auto& input : b.inputs) d.inputs.push_back(input.name);
    d.own = b.own;
    d.dangerous = b.dangerous;
    return d;
}

Json CardButtonDraft::toJson() const {
    Json out = Json::object();
    out["id"] = id.toStdString();
    out["label"] = label.toStdString();
    out["audience"] = audience.toStdString();
    out["confirm"] = confirm || dangerous;
    if (consequence && !consequence->trimmed().isEmpty())
        out["consequence"] = consequence->trimmed().toStdString();
    if (row) out["row"] = row->toStdString();
    if (element) out["element"] = element->toStdString();
    if (scenarioId) out["scenarioId"] = scenarioId->toStdString();
    if (graph) out["graph"] = *graph;
    return out;
}

void CardButtonDraft::readGraph(const Json& g) {
    command.reset();
    bool presser = false, channel = false;
    const Json empty = Json::array();
    const Json& nodes = g.is_object() && g.contains("nodes") && g["nodes"].is_array() ? g["nodes"] : empty;
    for (const Json& node : nodes) {
        if (!node.is_object()) continue;
        const std::string type = node.value("type", std::string());
        presser = presser || type == "reply_to_presser";
        channel = channel || type == "post_to_channel";
    }
    // The command with its fields back in braces, also when a format node builds it.
    try {
        command = firstRconCommand(ScenarioGraph::fromJson(g));
    } catch (...) {
        command.reset();
    }
    answer = presser   ? CardButtonAnswer::presser
             : channel ? CardButtonAnswer::channel
                       : CardButtonAnswer::feed;
}

contracts::ControlCardButton CardButtonDraft::toButton() const {
    contracts::ControlCardButton b;
    b.id = id;
    b.scenarioId = scenarioId.value_or(QString());
    b.label = label;
    b.audience = audience;
    b.confirm = confirm;
    b.row = row;
    b.element = element;
    b.dangerous = dangerous;
    b.scenarioName = scenarioName;
    return b;
}

QString cardFieldId(int number) {
    return QStringLiteral("f") + QString::number(number, 36);
}

QString cardKindFor(const Json* value) {
    QString kind = QStringLiteral("text");
    if (!value) return kind;
    if (value->is_number() || value->is_array()) kind = QStringLiteral("number");
    if (value->is_array() && !value->empty()) {
        bool objects = false;
        for (const Json& e : *value) objects = objects || e.is_object();
        if (!objects) kind = QStringLiteral("list");
    }
    if (value->is_boolean()) kind = QStringLiteral("lamp");
    if (value->is_string()) {
        const QString t = QString::fromStdString(value->get<std::string>());
        if (QDateTime::fromString(t, Qt::ISODateWithMs).isValid() ||
            QDateTime::fromString(t, Qt::ISODate).isValid() || QDate::fromString(t, Qt::ISODate).isValid())
            kind = QStringLiteral("time");
    }
    return kind;
}

std::optional<QString> cardNameKey(const QStringList& keys) {
    for (const char* k : {"name", "nick", "nickname", "player", "username"})
        if (keys.contains(QLatin1String(k))) return QString::fromLatin1(k);
    if (!keys.isEmpty()) return keys.front();
    return std::nullopt;
}

}  // namespace talemo::control
