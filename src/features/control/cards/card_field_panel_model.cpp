// The field panel's rules.
#include "features/control/cards/card_field_panel_model.h"

#include <nlohmann/json.hpp>

#include "features/control/cards/card_parse.h"
#include "shared/card_format/card_format.h"

namespace talemo::control {

using contracts::ControlCardCompare;
using contracts::ControlCardReduce;
using contracts::ControlCardSort;

namespace {

const QStringList& hues() {
    static const QStringList list{"blue", "red", "green", "yellow", "violet", "grey"};
    return list;
}

void store(FieldDraft& d, const ControlCardReduce& r) {
    d.reduce = r;
}

}  // namespace

CardPanelSections cardPanelSections(const FieldDraft& d, const Json* sampleValue,
                                    const QStringList& groupNames) {
    CardPanelSections s;
    const bool list = sampleValue && sampleValue->is_array();
    if (d.kind == u"balance" || d.kind == u"table" || d.kind == u"list") s.reduce = true;
    if (d.kind == u"number" || d.kind == u"bar") s.reduce = list || d.reduce.has_value();
    s.columns = d.kind == u"table";
    s.colors = d.kind == u"balance" && !groupNames.isEmpty();
    s.conditions = cardKindConditioned(d.kind);
    return s;
}

CardOptions cardPathOptions(const QString& current, const QStringList& keys,
                            const std::optional<QString>& none) {
    CardOptions out;
    if (none || current.isEmpty()) out.push_back({QString(), none.value_or(QStringLiteral("—"))});
    if (!current.isEmpty() && !keys.contains(current)) out.push_back({current, current});
    for (const QString& k : keys) out.push_back({k, k});
    return out;
}

QStringList cardNumericKeys(const Json* sampleValue, const QStringList& keys) {
    QStringList out;
    if (!sampleValue || !sampleValue->is_array()) return out;
    const Json* first = nullptr;
    for (const Json& e : *sampleValue)
        if (e.is_object()) {
            first = &e;
            break;
        }
    if (!first) return out;
    for (const QString& k : keys) {
        const Json* v = cardValueAt(*first, k);
        if (v && v->is_number()) out << k;
    }
    return out;
}

ControlCardReduce cardReduceInEdit(const FieldDraft& d) {
    return d.reduce.value_or(ControlCardReduce{});
}

void cardPickCount(FieldDraft& d, const QString& count, const QStringList& numericKeys,
                   const QStringList& keys) {
    ControlCardReduce r = cardReduceInEdit(d);
    r.count = count;
    if (count == u"count") {
        r.of.reset();
    } else if (!r.of) {
        if (!numericKeys.isEmpty())
            r.of = numericKeys.front();
        else if (!keys.isEmpty())
            r.of = keys.front();
    }
    store(d, r);
}

void cardSetWherePath(FieldDraft& d, const QString& path) {
    ControlCardReduce r = cardReduceInEdit(d);
    if (path.isEmpty()) {
        r.where = std::nullopt;
    } else {
        ControlCardCompare c = r.where ? *r.where : ControlCardCompare{};
        c.path = path;
        r.where = c;
    }
    store(d, r);
}

void cardSetWhereOp(FieldDraft& d, const QString& op) {
    ControlCardReduce r = cardReduceInEdit(d);
    ControlCardCompare c = r.where ? *r.where : ControlCardCompare{};
    c.op = op;
    r.where = c;
    store(d, r);
}

void cardSetSortBy(FieldDraft& d, const QString& by) {
    ControlCardReduce r = cardReduceInEdit(d);
    if (by.isEmpty()) {
        r.sort = std::nullopt;
    } else {
        ControlCardSort s;
        s.by = by;
        s.dir = r.sort ? r.sort->dir : QStringLiteral("desc");
        r.sort = s;
    }
    store(d, r);
}

void cardSetSortDir(FieldDraft& d, const QString& dir) {
    ControlCardReduce r = cardReduceInEdit(d);
    if (!r.sort) return;
    ControlCardSort s = *r.sort;
    s.dir = dir;
    r.sort = s;
    store(d, r);
}

namespace {

QStringList valueNames(const contracts::ControlCardValue* value) {
    QStringList out;
    if (value && value->groups)
        for (const auto& g : *value->groups) out << g.name;
    return out;
}

}  // namespace

QStringList cardGroupNames(const FieldDraft& d, const contracts::ControlCardValue* value) {
    QStringList out = valueNames(value);
    for (const auto& [name, hue] : d.colors)
        if (!out.contains(name)) out << name;
    return out;
}

QString cardPanelHue(const FieldDraft& d, const contracts::ControlCardValue* value, int index) {
    const QStringList fromValue = valueNames(value);
    const QStringList names = cardGroupNames(d, value);
    if (index < 0 || index >= names.size()) return hues().front();
    if (index < fromValue.size()) {
        const QStringList automatic = card_format::cardGroupColors(d.toField(), fromValue);
        return automatic.value(index, hues().front());
    }
    const auto found = d.colors.find(names[index]);
    return found != d.colors.end() ? found->second : hues().front();
}

void cardCycleColor(FieldDraft& d, const contracts::ControlCardValue* value, int index) {
    const QStringList names = cardGroupNames(d, value);
    if (index < 0 || index >= names.size()) return;
    const QString& name = names[index];
    if (!d.colors.count(name) && int(d.colors.size()) >= kPanelMaxColors) return;
    const qsizetype at = hues().indexOf(cardPanelHue(d, value, index));
    d.colors[name] = at < 0 ? hues().front() : hues()[(at + 1) % hues().size()];
}

QStringList cardConditionOps(const QString& kind) {
    if (kind == u"text") return {"=", "contains"};
    if (kind == u"lamp") return {"="};
    return {">=", ">", "<=", "<", "=", "!="};
}

void cardAddCondition(FieldDraft& d) {
    if (int(d.conditions.size()) >= kPanelMaxConditions) return;
    if (d.kind == u"lamp") {
        CondDraft c(QStringLiteral("="), QString(), QStringLiteral("bad"));
        c.lamp = QStringLiteral("off");
        d.conditions.push_back(std::move(c));
        return;
    }
    d.conditions.emplace_back(cardConditionOps(d.kind).front(), QString(),
                              d.conditions.empty() ? QStringLiteral("warn") : QStringLiteral("bad"));
}

void cardAddColumn(FieldDraft& d, const QStringList& keys) {
    if (int(d.columns.size()) >= kPanelMaxColumns) return;
    QString path;
    for (const QString& k : keys) {
        const bool used = std::any_of(d.columns.begin(), d.columns.end(),
                                      [&](const ColumnDraft& c) { return c.path == k; });
        if (!used) {
            path = k;
            break;
        }
    }
    d.columns.push_back(ColumnDraft{path, makeText(path)});
}

void cardSetChoicesListed(FieldDraft& d, bool listed, const Json* sample) {
    d.choicesListed = listed;
    if (listed && d.choices.empty()) d.choices.push_back(makeText());
    if (!listed && !d.options && sample) {
        const QStringList lists = cardListPaths(*sample);
        if (!lists.isEmpty()) d.options = lists.front();
    }
}

CardOptions cardOperatorOptions(const i18n::Translator& tr) {
    CardOptions out;
    for (const char* op : {">=", ">", "<=", "<", "=", "!=", "contains"}) {
        const QString o = QString::fromLatin1(op);
        out.push_back({o, card_format::cardOpWord(o, tr)});
    }
    return out;
}

}  // namespace talemo::control
