#include "features/control/scenario_editor/model/prop_lists.h"

#include "features/control/scenario/scenario_pins.h"
#include "features/control/scenario_editor/model/value_rules.h"

namespace talemo::control {

namespace {

QString textOf(const Json& j) {
    if (j.is_null()) return QString();
    if (j.is_string()) return QString::fromStdString(j.get<std::string>());
    return QString::fromStdString(j.dump());
}

QString nameIn(const NamedIds& list, const QString& id) {
    for (const auto& [i, name] : list)
        if (i == id) return name;
    return QString();
}

bool holds(const NamedIds& list, const QString& id) {
    for (const auto& [i, name] : list)
        if (i == id) return true;
    return false;
}

}  // namespace

std::optional<PropList> propListOf(const i18n::Translator& tr, const contracts::CatalogProp& prop,
                                   const GraphNode& node, const ScenarioGraph& graph,
                                   const PropChoices& choices,
                                   std::function<void(const QString& channelId)> bind,
                                   std::function<void(const QString& prop, std::optional<Json> value)> set) {
    Json value = prop.defaultValue.json();
    if (node.props.is_object())
        if (const auto it = node.props.find(prop.name.toStdString()); it != node.props.end()) value = *it;
    const QString kind = prop.kind.isEmpty() ? QStringLiteral("string") : prop.kind;
    const QString name = prop.name;
    const QString current = textOf(value);
    PropList list;
    const auto setTo = [set, name](const QString& id) {
        if (set) set(name, Json(id.toStdString()));
    };

    if (kind == u"channel") {
        for (const auto& [id, channelName] : choices.textChannels)
            list.items.push_back({id, QStringLiteral("# ") + channelName});
        list.shown = QStringLiteral("—");
        if (value.is_object() && value.contains("var") && value["var"].is_string()) {
            const QString var = textOf(value["var"]);
            for (const GraphValue& v : graph.variables)
                if (v.name == var && v.defaultValue && v.defaultValue->is_string()) {
                    const QString id = textOf(*v.defaultValue);
                    const QString channelName = nameIn(choices.textChannels, id);
                    list.shown = QStringLiteral("# ") + (holds(choices.textChannels, id) ? channelName : id);
                    break;
                }
        }
        list.empty = tr.t("control.editor.noChannels");
        list.onPick = [bind](const QString& id) {
            if (bind) bind(id);
        };
        return list;
    }
    if (kind == u"channels") {
        list.items.push_back({QStringLiteral("all"), tr.t("control.editor.channels.all")});
        QStringList kinds;
        for (const QString& o : prop.options) kinds << o;
        const bool anyKind = kinds.isEmpty();
        for (const ChoiceChannel& c : choices.channels) {
            if (!anyKind && !kinds.contains(c.voice ? QStringLiteral("voice") : QStringLiteral("text")))
                continue;
            list.items.push_back({c.id, c.voice ? c.name : QStringLiteral("# ") + c.name});
        }
        QHash<QString, QString> labels;
        for (const ChoiceChannel& c : choices.channels)
            labels.insert(c.id, c.voice ? c.name : QStringLiteral("# ") + c.name);
        list.shown = channelsWords(tr, value, labels);
        // Each toggle reads the value as it stands then, so one visit can toggle several channels.
        auto held = std::make_shared<Json>(value);
        list.onPick = [set, name, held](const QString& id) {
            *held = toggleChannel(*held, id);
            if (set) set(name, *held);
        };
        list.chosen = [held](const QString& id) {
            if (id == u"all") return !held->is_array();
            if (!held->is_array()) return false;
            for (const Json& e : *held)
                if (textOf(e) == id) return true;
            return false;
        };
        return list;
    }
    if (kind == u"control") {
        const QString self = choices.controlName + QStringLiteral(" · ") + tr.t("control.editor.thisControl");
        list.items.push_back({QStringLiteral("self"), self});
        QStringList seen{choices.controlId};
        QString named;
        for (const auto& r : choices.scenarios) {
            if (r.controlId == current && named.isEmpty()) named = r.controlName;
            if (seen.contains(r.controlId)) continue;
            seen << r.controlId;
            list.items.push_back({r.controlId, r.controlName});
        }
        if (current.isEmpty() || current == u"self")
            list.shown = self;
        else
            list.shown = named.isEmpty() ? current : named;
        list.onPick = [set, name](const QString& id) {
            if (!set) return;
            set(name, Json(id.toStdString()));
            set(QStringLiteral("scenario"), std::nullopt);
        };
        return list;
    }
    if (kind == u"scenario") {
        QString control = node.propString(QStringLiteral("control"));
        if (control.isEmpty() || control == u"self") control = choices.controlId;
        list.shown = QStringLiteral("—");
        for (const auto& r : choices.scenarios) {
            if (r.controlId != control) continue;
            QString label = r.name;
            if (!r.hasCall) label += QStringLiteral(" · ") + tr.t("control.editor.noCall");
            list.items.push_back({r.id, label});
            if (r.id == current) list.shown = r.name;
        }
        list.empty = tr.t("control.editor.noScenarios");
        list.onPick = setTo;
        return list;
    }
    if (kind == u"role") {
        for (const auto& [id, roleName] : choices.roles) list.items.push_back({id, roleName});
        if (current.isEmpty())
            list.shown = QStringLiteral("—");
        else
            list.shown = holds(choices.roles, current) ? nameIn(choices.roles, current)
                                                       : tr.t("control.editor.roleGone");
        list.empty = tr.t("control.editor.noRoles");
        list.onPick = setTo;
        return list;
    }
    if (kind == u"card") {
        list.items.push_back({QStringLiteral("self"), tr.t("control.editor.thisCard")});
        for (const auto& [id, cardName] : choices.cards) list.items.push_back({id, cardName});
        if (current.isEmpty() || current == u"self")
            list.shown = tr.t("control.editor.thisCard");
        else
            list.shown = holds(choices.cards, current) ? nameIn(choices.cards, current)
                                                       : tr.t("control.editor.cardGone");
        list.onPick = setTo;
        return list;
    }
    if (kind == u"webhook") {
        for (const auto& [id, hookName] : choices.webhooks) list.items.push_back({id, hookName});
        if (choices.newWebhook)
            list.items.push_back({QStringLiteral("new-webhook"), tr.t("control.editor.newWebhook")});
        if (current.isEmpty())
            list.shown = QStringLiteral("—");
        else
            list.shown = holds(choices.webhooks, current) ? nameIn(choices.webhooks, current) : current;
        list.empty = tr.t("control.editor.noWebhooks");
        // Creating a webhook is not served yet (`newWebhook` stays absent), so "new-webhook" is never
        // offered.
        list.onPick = setTo;
        return list;
    }
    if (kind == u"enum") {
        for (const QString& o : prop.options) list.items.push_back({o, o});
        list.shown = current;
        list.onPick = setTo;
        return list;
    }
    return std::nullopt;
}

}  // namespace talemo::control
