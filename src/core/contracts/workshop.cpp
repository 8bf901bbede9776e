// The workshop records whose readers the schema cannot express: defaults for empty texts, records read
// from whatever object a key holds (or from an empty one), keys checked but not held, the query's wire
// form, and what a package scenario's graph holds.
#include "core/contracts/workshop.gen.h"
#include "core/json/record_impl.h"
#include "core/json/trim.h"

namespace talemo::contracts {

namespace {

constexpr json::Read kLenient = json::Read::lenient;

// A text read leniently; "" when missing, null or empty, else the text form of the value.
QString strOf(const json::ObjectReader& in, const char* key) {
    return in.orDefault<QString>(key, {}, kLenient);
}

// A text read leniently whose empty result becomes `fallback`.
QString textOr(const json::ObjectReader& in, const char* key, const QString& fallback) {
    QString text = strOf(in, key);
    return text.isEmpty() ? fallback : text;
}

// A record read from the object under `key`, or from an empty object when the key holds anything else.
template <class T>
T fromObjectUnder(const json::ObjectReader& in, const char* key) {
    const Json* value = in.find(key);
    return T::fromJson(value != nullptr && value->is_object() ? *value : Json::object());
}

// The elements of an array under `key` of the graph that are objects.
std::vector<const Json*> graphObjects(const json::Object& graph, const char* key) {
    std::vector<const Json*> objects;
    const Json& json = graph.json();
    const auto it = json.find(key);
    if (it == json.end() || !it->is_array()) return objects;
    for (const Json& element : *it) {
        if (element.is_object()) objects.push_back(&element);
    }
    return objects;
}

template <class T>
json::List<T> readGraphList(const json::Object& graph, const char* key) {
    std::vector<T> items;
    for (const Json* element : graphObjects(graph, key)) items.push_back(T::fromJson(*element));
    return json::List<T>(std::move(items));
}

}  // namespace

Json WorkshopQuery::toJson() const {
    json::ObjectWriter out(8);
    const QString text = json::trimmed(q);
    if (!text.isEmpty()) out.put("q", text);
    if (!connections.empty()) out.put("connections", connections);
    if (!games.empty()) out.put("games", games);
    if (!purposes.empty()) out.put("purposes", purposes);
    if (kind) out.put("kind", *kind);
    out.put("sort", sort);
    if (forChannelId) out.put("forChannelId", *forChannelId);
    if (mine) out.put("mine", true);
    return out.take();
}

WorkshopItemCard WorkshopItemCard::fromJson(const Json& json) {
    const json::ObjectReader in(json, "WorkshopItemCard");
    return WorkshopItemCard{
        .id = strOf(in, "id"),
        .kind = textOr(in, "kind", QStringLiteral("scenario")),
        .name = strOf(in, "name"),
        .description = strOf(in, "description"),
        .author = in.optional<WorkshopAuthor>("author", kLenient),
        .official = in.orDefault<bool>("official", false, kLenient),
        .games = in.orDefault<json::List<QString>>("games", {}, kLenient),
        .purposes = in.orDefault<json::List<QString>>("purposes", {}, kLenient),
        .connections = in.orDefault<json::List<QString>>("connections", {}, kLenient),
        .installs = in.orDefault<std::int64_t>("installs", 0, kLenient),
        .rating = in.optional<double>("rating", kLenient),
        .ratings = in.orDefault<std::int64_t>("ratings", 0, kLenient),
        .version = strOf(in, "version"),
        .scenarios = in.orDefault<std::int64_t>("scenarios", 0, kLenient),
        .status = textOr(in, "status", QStringLiteral("published")),
    };
}

WorkshopReview WorkshopReview::fromJson(const Json& json) {
    const json::ObjectReader in(json, "WorkshopReview");
    return WorkshopReview{
        .user = fromObjectUnder<WorkshopAuthor>(in, "user"),
        .rating = in.orDefault<std::int64_t>("rating", 0, kLenient),
        .text = strOf(in, "text"),
        .updatedAt = strOf(in, "updatedAt"),
    };
}

WorkshopItemPage WorkshopItemPage::fromJson(const Json& json) {
    const json::ObjectReader in(json, "WorkshopItemPage");
    const Json* currentValue = in.find("current");
    const Json current =
        currentValue != nullptr && currentValue->is_object() ? *currentValue : Json::object();
    const json::ObjectReader inCurrent(current, "WorkshopItemPage.current");
    return WorkshopItemPage{
        .card = WorkshopItemCard::fromJson(json),
        .versions = in.orDefault<json::List<WorkshopVersionInfo>>("versions", {}, kLenient),
        .current = WorkshopVersionInfo::fromJson(current),
        .whatItDoes = fromObjectUnder<WorkshopWhatItDoes>(inCurrent, "whatItDoes"),
        .payload = fromObjectUnder<WorkshopPayload>(inCurrent, "payload"),
        .myReview = in.optional<WorkshopMyReview>("myReview", kLenient),
        .reviews = in.orDefault<json::List<WorkshopReview>>("reviews", {}, kLenient),
        .reviewsNext = in.optional<QString>("reviewsNext"),
        .mine = in.orDefault<bool>("mine", false, kLenient),
        .hiddenReason = in.optional<QString>("hiddenReason"),
    };
}

WorkshopSetting WorkshopSetting::fromJson(const Json& json) {
    const json::ObjectReader in(json, "WorkshopSetting");
    return WorkshopSetting{
        .scenario = strOf(in, "scenario"),
        .scenarioName = strOf(in, "scenarioName"),
        .name = strOf(in, "name"),
        .type = textOr(in, "type", QStringLiteral("string")),
        .defaultValue = in.orDefault<json::Value>("default", {}),
    };
}

WorkshopSlot WorkshopSlot::fromJson(const Json& json) {
    const json::ObjectReader in(json, "WorkshopSlot");
    const Json* rcon = in.find("rcon");
    return WorkshopSlot{
        .key = strOf(in, "key"),
        .name = strOf(in, "name"),
        .connections = in.orDefault<json::List<QString>>("connections", {}, kLenient),
        .rcon = rcon != nullptr && rcon->is_string() ? std::optional<QString>(json::textForm(*rcon))
                                                     : std::nullopt,
    };
}

WorkshopIssue WorkshopIssue::fromJson(const Json& json) {
    const json::ObjectReader in(json, "WorkshopIssue");
    static_cast<void>(in.optional<QString>("node"));  // not held, but a text or null
    return WorkshopIssue{
        .rule = strOf(in, "rule"),
        .text = strOf(in, "text"),
        .scenario = in.optional<QString>("scenario"),
    };
}

WorkshopDiff WorkshopDiff::fromJson(const Json& json) {
    const json::ObjectReader in(json, "WorkshopDiff");
    return WorkshopDiff{
        .from = in.optional<WorkshopVersionInfo>("from", kLenient),
        .to = fromObjectUnder<WorkshopVersionInfo>(in, "to"),
        .added = fromObjectUnder<WorkshopDiffSide>(in, "added"),
        .removed = fromObjectUnder<WorkshopDiffSide>(in, "removed"),
        .settings = in.orDefault<json::List<WorkshopSetting>>("settings", {}, kLenient),
        .newScenarios = in.orDefault<json::List<QString>>("newScenarios", {}, kLenient),
    };
}

const WorkshopPackageScenario* WorkshopPayload::scenario(const QString& key) const {
    for (const WorkshopPackageScenario& candidate : scenarios) {
        if (candidate.key == key) return &candidate;
    }
    return nullptr;
}

json::List<ControlScenarioInput> WorkshopPackageScenario::inputs() const {
    return readGraphList<ControlScenarioInput>(graph, "inputs");
}

json::List<ControlScenarioOutput> WorkshopPackageScenario::outputs() const {
    return readGraphList<ControlScenarioOutput>(graph, "outputs");
}

bool WorkshopPackageScenario::hasCall() const {
    for (const Json* node : graphObjects(graph, "nodes")) {
        const auto type = node->find("type");
        if (type != node->end() && type->is_string() && type->get_ref<const std::string&>() == "on_call")
            return true;
    }
    return false;
}

}  // namespace talemo::contracts
