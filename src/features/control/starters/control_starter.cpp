// Reading, localising and building the scenario starters.
#include "features/control/starters/control_starter.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <stdexcept>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_catalog.gen.h"
#include "core/i18n/translator.h"
#include "core/json/codec.h"
#include "core/json/nesting.h"
#include "features/control/control_grounds.h"

namespace talemo::control {

namespace {

[[noreturn]] void wrongType(const char* key) {
    throw std::runtime_error(std::string("starter: wrong type of \"") + key + "\"");
}

// A present, non-null value of the key, checked against its type.
const Json* member(const Json& object, const char* key, Json::value_t type) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    if (it->type() != type && !(type == Json::value_t::string && it->is_string())) wrongType(key);
    return &*it;
}

const Json* objectMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    if (!it->is_object()) wrongType(key);
    return &*it;
}

QString text(const Json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// A value in its plain text form (a text as it is, another value as its JSON).
QString stringForm(const Json& value) {
    if (value.is_string()) return text(value);
    return QString::fromStdString(value.dump());
}

const Json* enEntry(const Json& en, const char* key) {
    if (!en.is_object()) return nullptr;
    const auto it = en.find(key);
    return it == en.end() ? nullptr : &*it;
}

QString word(const i18n::Translator& tr, const Json& en, const char* key, const QString& base) {
    if (tr.language() == u"ru") return base;
    const Json* entry = enEntry(en, key);
    if (entry && entry->is_string() && !entry->get<std::string>().empty()) return text(*entry);
    return base;
}

}  // namespace

ControlStarter ControlStarter::fromJson(const Json& value) {
    if (!value.is_object()) throw std::runtime_error("starter: not an object");
    ControlStarter s;
    if (const Json* v = member(value, "id", Json::value_t::string)) s.id = text(*v);
    if (const Json* v = member(value, "title", Json::value_t::string)) s.title = text(*v);
    if (const Json* v = member(value, "description", Json::value_t::string)) s.description = text(*v);
    if (const Json* v = member(value, "kinds", Json::value_t::array))
        for (const Json& kind : *v) s.kinds.push_back(stringForm(kind));
    if (const Json* v = objectMember(value, "hints"))
        for (const auto& [name, hint] : v->items())
            s.hints.emplace_back(QString::fromStdString(name), stringForm(hint));
    if (const Json* v = objectMember(value, "defaults")) {
        for (const auto& [game, values] : v->items()) {
            std::vector<std::pair<QString, Json>> entries;
            if (!values.is_null()) {
                if (!values.is_object()) wrongType("defaults");
                for (const auto& [name, one] : values.items())
                    entries.emplace_back(QString::fromStdString(name), one);
            }
            s.defaults[QString::fromStdString(game)] = std::move(entries);
        }
    }
    if (const Json* v = objectMember(value, "en")) s.en = *v;
    if (const Json* v = objectMember(value, "graph")) s.graph = *v;
    return s;
}

QString ControlStarter::titleIn(const i18n::Translator& tr) const {
    return word(tr, en, "title", title);
}

QString ControlStarter::descriptionIn(const i18n::Translator& tr) const {
    return word(tr, en, "description", description);
}

std::optional<QString> ControlStarter::hintIn(const i18n::Translator& tr, const QString& name) const {
    if (tr.language() != u"ru") {
        const Json* entry = enEntry(en, "hints");
        if (entry && entry->is_object()) {
            const auto it = entry->find(name.toStdString());
            if (it != entry->end() && it->is_string()) return text(*it);
        }
    }
    for (const auto& [key, hint] : hints)
        if (key == name) return hint;
    return std::nullopt;
}

QString ControlStarter::event() const {
    const auto nodes = graph.find("nodes");
    if (nodes == graph.end() || !nodes->is_array()) return {};
    for (const Json& node : *nodes) {
        QString type;
        if (node.is_object()) {
            const auto t = node.find("type");
            if (t != node.end()) type = stringForm(*t);
        }
        if (type.startsWith(u"on_")) return type;
    }
    return {};
}

QStringList ControlStarter::missing(const QSet<QString>& have) const {
    QStringList out;
    for (const QString& kind : kinds)
        if (!have.contains(kind)) out.push_back(kind);
    return out;
}

ScenarioGraph ControlStarter::build(const std::optional<QString>& game, const QString& name,
                                    const std::vector<std::pair<QString, Json>>& answers) const {
    // A deep copy: the template is never changed.
    Json copy = graph;
    static const std::vector<std::pair<QString, Json>> kNone;
    const std::vector<std::pair<QString, Json>>* gameDefaults = &kNone;
    if (game) {
        const auto it = defaults.find(*game);
        if (it != defaults.end()) gameDefaults = &it->second;
    }
    const auto variables = copy.find("variables");
    if (variables != copy.end() && variables->is_array()) {
        for (Json& variable : *variables) {
            if (!variable.is_object()) continue;
            const auto n = variable.find("name");
            const QString varName = n != variable.end() && n->is_string() ? text(*n) : QString();
            bool set = false;
            for (const auto& [key, value] : answers) {
                if (key != varName) continue;
                variable["default"] = value;
                set = true;
                break;
            }
            if (set) continue;
            for (const auto& [key, value] : *gameDefaults) {
                if (key != varName) continue;
                variable["default"] = value;
                break;
            }
        }
    }
    ScenarioGraph built = ScenarioGraph::fromJson(copy);
    built.setName(name);
    return built;
}

std::vector<StarterSetting> ControlStarter::settingsFor(const std::optional<QString>& game) const {
    std::vector<StarterSetting> out;
    const Json built = build(game, title).toJson();
    const auto variables = built.find("variables");
    if (variables == built.end() || !variables->is_array()) return out;
    for (const Json& variable : *variables) {
        if (!variable.is_object()) continue;
        const auto setting = variable.find("setting");
        if (setting == variable.end() || !setting->is_boolean() || !setting->get<bool>()) continue;
        StarterSetting s;
        const auto n = variable.find("name");
        if (n != variable.end() && n->is_string()) s.name = text(*n);
        const auto t = variable.find("type");
        s.type = t != variable.end() && t->is_string() ? text(*t) : QStringLiteral("string");
        const auto d = variable.find("default");
        if (d != variable.end()) s.value = *d;
        out.push_back(std::move(s));
    }
    return out;
}

const QStringList& controlStarterIds() {
    static const QStringList kIds{
        QStringLiteral("announce"),      QStringLiteral("who_online"),        QStringLiteral("report"),
        QStringLiteral("restart_empty"), QStringLiteral("restart_countdown"), QStringLiteral("http_alarm"),
        QStringLiteral("ws_to_channel")};
    return kIds;
}

ControlStarter readControlStarter(const QByteArray& bytes) {
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    json::checkNesting(view);
    return ControlStarter::fromJson(json::parseJson(view));
}

std::vector<ControlStarter> loadControlStarters() {
    std::vector<ControlStarter> out;
    for (const QString& id : controlStarterIds()) {
        QFile file(QStringLiteral(":/talemo/control/starters/") + id + QStringLiteral(".json"));
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("starter missing: " + id.toStdString());
        out.push_back(readControlStarter(file.readAll()));
    }
    return out;
}

std::optional<QString> starterGame(const contracts::ControlCatalog* catalog,
                                   const contracts::ControlPayload& control) {
    const contracts::ControlConnectionPayload* rcon = nullptr;
    for (const auto& connection : control.connections) {
        if (connection.kind != u"rcon") continue;
        rcon = &connection;
        break;
    }
    if (!rcon) return std::nullopt;
    if (catalog) {
        if (const contracts::CatalogGame* game = catalog->gameOf(rcon)) return game->id;
    }
    const QString game = rcon->rconGame();
    if (game == u"source") return QStringLiteral("minecraft");
    if (game == u"reforger") return QStringLiteral("reforger");
    return QStringLiteral("arma3");
}

QString starterGameTitle(const contracts::ControlCatalog* catalog, const QString& game) {
    if (catalog) {
        for (const auto& g : catalog->games)
            if (g.id == game && !g.title.isEmpty()) return g.title;
    }
    if (game == u"reforger") return QStringLiteral("Arma Reforger");
    if (game == u"arma3") return QStringLiteral("Arma 3");
    if (game == u"minecraft") return QStringLiteral("Minecraft");
    return game;
}

QString uniqueScenarioName(const QString& name, const QStringList& names) {
    if (!names.contains(name)) return name;
    for (int n = 2;; ++n) {
        const QString candidate = name + u' ' + QString::number(n);
        if (!names.contains(candidate)) return candidate;
    }
}

QString starterFieldText(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return text(value);
    return QString::fromStdString(value.dump());
}

bool starterNumberBad(const StarterSetting& setting, const StarterAnswer& answer) {
    return setting.type == u"number" && !answer.text.trimmed().isEmpty() && !typedNumber(answer.text);
}

bool starterReady(const std::vector<StarterSetting>& settings,
                  const std::map<QString, StarterAnswer>& answers) {
    for (const StarterSetting& s : settings) {
        const auto it = answers.find(s.name);
        const StarterAnswer none;
        const StarterAnswer& a = it == answers.end() ? none : it->second;
        if (s.type == u"boolean") continue;
        if (s.type == u"channel") {
            if (!a.channel || a.channel->isEmpty()) return false;
            continue;
        }
        if (a.text.trimmed().isEmpty()) return false;
        if (starterNumberBad(s, a)) return false;
    }
    return true;
}

Json starterValue(const StarterSetting& setting, const StarterAnswer& answer) {
    if (setting.type == u"channel") return answer.channel ? Json(answer.channel->toStdString()) : Json();
    if (setting.type == u"boolean") return Json(answer.flag);
    if (setting.type == u"number") {
        const auto number = typedNumber(answer.text);
        if (!number) return Json();
        if (const auto* whole = std::get_if<std::int64_t>(&*number)) return Json(*whole);
        return Json(std::get<double>(*number));
    }
    return Json(answer.text.trimmed().toStdString());
}

}  // namespace talemo::control
