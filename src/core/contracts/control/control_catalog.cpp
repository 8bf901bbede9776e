// Lenient readers of the node catalog: missing keys take their defaults and list elements of the wrong
// kind are skipped; only a value of a kind a key never admits (a number where a text or null belongs, an
// object where an array belongs) fails, and that ends the whole catalog read.
#include "core/contracts/control/control_catalog.gen.h"
#include "core/json/record_impl.h"

namespace talemo::contracts {

namespace {

// An array or null of any elements, each taken in its text form.
json::List<QString> textsAt(const json::ObjectReader& in, const char* key) {
    const Json* value = in.find(key);
    if (value == nullptr) return {};
    if (!value->is_array()) json::failType(json::Where{in.record(), key}, "an array", *value);
    std::vector<QString> texts;
    texts.reserve(value->size());
    for (const Json& element : *value) texts.push_back(json::textForm(element));
    return json::List<QString>(std::move(texts));
}

// An array or null; object elements read by T's reader, others skipped.
template <class T>
json::List<T> recordsAt(const json::ObjectReader& in, const char* key) {
    return in.orDefault<json::List<T>>(key, {}, json::Read::skip);
}

bool trueFlag(const json::ObjectReader& in, const char* key) {
    return in.orDefault<bool>(key, false, json::Read::lenient);
}

// One part of the "control:catalog" answer: absent or null gives the empty object, another kind fails.
Json partOf(const json::ObjectReader& in, const char* key) {
    const Json* part = in.find(key);
    if (part == nullptr) return Json::object();
    if (!part->is_object()) json::failType(json::Where{in.record(), key}, "an object", *part);
    return *part;
}

}  // namespace

CatalogPin CatalogPin::fromJson(const Json& json) {
    const json::ObjectReader in(json, "CatalogPin");
    CatalogPin pin;
    pin.name = in.orDefault<QString>("name", {});
    pin.title = in.optional<QString>("title").value_or(pin.name);
    pin.type = in.orDefault<QString>("type", QStringLiteral("any"));
    pin.required = trueFlag(in, "required");
    pin.regex = trueFlag(in, "regex");
    pin.box = trueFlag(in, "box");
    pin.ref = trueFlag(in, "ref");
    pin.spaces = trueFlag(in, "spaces");
    pin.advanced = trueFlag(in, "advanced");
    pin.defaultValue = in.orDefault<json::Value>("default", {});
    pin.placeholder = in.optional<QString>("placeholder");
    pin.hint = in.optional<QString>("hint");
    return pin;
}

QString CatalogPin::toString() const {
    return json::TextForm("CatalogPin")
        .field("name", name)
        .field("title", title)
        .field("type", type)
        .field("required", required)
        .field("regex", regex)
        .field("box", box)
        .field("ref", ref)
        .field("spaces", spaces)
        .field("advanced", advanced)
        .field("default", defaultValue)
        .field("placeholder", placeholder)
        .field("hint", hint)
        .finish();
}

CatalogGroup CatalogGroup::fromJson(const Json& json) {
    const json::ObjectReader in(json, "CatalogGroup");
    return CatalogGroup{
        .id = in.orDefault<QString>("id", {}, json::Read::lenient),
        .title = in.orDefault<QString>("title", {}, json::Read::lenient),
    };
}

CatalogNode CatalogNode::fromJson(const Json& json) {
    const json::ObjectReader in(json, "CatalogNode");
    return CatalogNode{
        .type = in.orDefault<QString>("type", {}),
        .title = in.orDefault<QString>("title", {}),
        .group = in.orDefault<QString>("group", {}),
        .icon = in.orDefault<QString>("icon", {}),
        .event = in.optional<QString>("event"),
        .requires_ = in.optional<QString>("requires"),
        .run = trueFlag(in, "run"),
        .effect = trueFlag(in, "effect"),
        .compact = trueFlag(in, "compact"),
        .knot = trueFlag(in, "knot"),
        .inputs = recordsAt<CatalogPin>(in, "inputs"),
        .outputs = recordsAt<CatalogPin>(in, "outputs"),
        .dynamic = in.optional<QString>("dynamic"),
        .props = recordsAt<CatalogProp>(in, "props"),
        .hints = textsAt(in, "hints"),
        .hintIcons = textsAt(in, "hintIcons"),
    };
}

const CatalogProp* CatalogNode::prop(const QString& name) const {
    for (const CatalogProp& p : props) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

CatalogProp CatalogProp::fromJson(const Json& json) {
    const json::ObjectReader in(json, "CatalogProp");
    return CatalogProp{
        .name = in.orDefault<QString>("name", {}),
        .title = in.orDefault<QString>("title", {}),
        .kind = in.orDefault<QString>("kind", QStringLiteral("string")),
        .defaultValue = in.orDefault<json::Value>("default", {}),
        .options = textsAt(in, "options"),
        .max = in.optional<double>("max"),
        .unit = in.optional<QString>("unit"),
        .inline_ = trueFlag(in, "inline"),
        .add = in.optional<QString>("add"),
        .hint = in.optional<QString>("hint"),
    };
}

CatalogGame CatalogGame::fromJson(const Json& json) {
    const json::ObjectReader in(json, "CatalogGame");
    return CatalogGame{
        .id = in.orDefault<QString>("id", {}),
        .title = in.orDefault<QString>("title", {}),
        .protocol = in.orDefault<QString>("protocol", QStringLiteral("battleye")),
        .logout = in.optional<bool>("logout"),
        .commands = recordsAt<CatalogCommand>(in, "commands"),
    };
}

CatalogCommand CatalogCommand::fromJson(const Json& json) {
    const json::ObjectReader in(json, "CatalogCommand");
    return CatalogCommand{
        .command = in.orDefault<QString>("command", {}),
        .args = in.optional<QString>("args"),
        .description = in.orDefault<QString>("description", {}),
        .dangerous = trueFlag(in, "dangerous"),
    };
}

ControlCatalog ControlCatalog::fromJson(const Json& nodePart, const Json& commandPart,
                                        const Json& validationPart) {
    const json::ObjectReader validation(validationPart, "ControlCatalog.validation");
    std::int64_t maxBytes = 0;
    if (const Json* limits = validation.find("limits")) {
        if (!limits->is_object())
            json::failType(json::Where{validation.record(), "limits"}, "an object", *limits);
        maxBytes = json::ObjectReader(*limits, "ControlCatalog.validation.limits")
                       .orDefault<std::int64_t>("bytes", 0);
    }

    const json::ObjectReader commands(commandPart, "ControlCatalog.commands");
    json::List<CatalogGame> games = recordsAt<CatalogGame>(commands, "games");

    const json::ObjectReader nodes(nodePart, "ControlCatalog.nodes");
    std::vector<std::pair<QString, json::List<QString>>> compatible;
    if (const Json* entries = nodes.find("compatible")) {
        if (!entries->is_object())
            json::failType(json::Where{nodes.record(), "compatible"}, "an object", *entries);
        const json::ObjectReader entryReader(*entries, "ControlCatalog.compatible");
        for (const auto& [key, value] : entries->items()) {
            compatible.emplace_back(QString::fromStdString(key), textsAt(entryReader, key.c_str()));
        }
    }
    json::List<CatalogGroup> groups = recordsAt<CatalogGroup>(nodes, "groups");
    json::List<CatalogNode> nodeList = recordsAt<CatalogNode>(nodes, "nodes");

    std::vector<std::pair<QString, CatalogNode>> index;
    index.reserve(nodeList.size());
    for (const CatalogNode& node : nodeList) index.emplace_back(node.type, node);

    return ControlCatalog{
        .compatible = json::Map<json::List<QString>>(std::move(compatible)),
        .groups = std::move(groups),
        .nodes = std::move(nodeList),
        .maxBytes = maxBytes,
        .games = std::move(games),
        .byType = json::Map<CatalogNode>(std::move(index)),
    };
}

ControlCatalog ControlCatalog::fromAnswer(const Json& answer) {
    const json::ObjectReader in(answer, "ControlCatalog");
    return fromJson(partOf(in, "nodes"), partOf(in, "commands"), partOf(in, "validation"));
}

const CatalogNode* ControlCatalog::node(const QString& type) const {
    return byType.find(type);
}

bool ControlCatalog::fits(const QString& given, const QString& taken) const {
    const json::List<QString>* takers = compatible.find(given);
    if (takers == nullptr) return false;
    for (const QString& t : *takers) {
        if (t == taken) return true;
    }
    return false;
}

const CatalogGame* ControlCatalog::gameOf(const ControlConnectionPayload* connection) const {
    if (connection == nullptr || connection->kind != u"rcon") return nullptr;
    const json::ObjectReader config(connection->config.json(), "ControlConnectionPayload.config");
    QString protocol = QStringLiteral("battleye");
    if (const Json* p = config.find("protocol"); p != nullptr && p->is_string()) {
        protocol = config.required<QString>("protocol");
    }
    const Json* logoutValue = config.find("logout");
    const bool logout = logoutValue != nullptr && logoutValue->is_boolean() && logoutValue->get<bool>();
    const bool battleye = protocol == u"battleye";
    for (const CatalogGame& game : games) {
        if (game.protocol != protocol) continue;
        if (!battleye || game.logout.value_or(false) == logout) return &game;
    }
    return nullptr;
}

}  // namespace talemo::contracts
