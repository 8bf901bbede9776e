#include "core/contracts/control/control_scenario.gen.h"
#include "core/json/record_impl.h"

namespace talemo::contracts {

ControlScenarioSource ControlScenarioSource::fromJson(const Json& json) {
    const json::ObjectReader in(json, "ControlScenarioSource");
    ControlScenarioSource source{
        .itemId = in.orDefault<QString>("itemId", {}, json::Read::lenient),
        .itemName = in.orDefault<QString>("itemName", {}, json::Read::lenient),
        .versionId = in.optional<QString>("versionId"),
        .version = in.optional<QString>("version"),
    };
    if (const Json* author = in.find("author"); author != nullptr && author->is_object()) {
        source.authorName =
            json::ObjectReader(*author, "ControlScenarioSource.author").optional<QString>("name");
    }
    source.official = in.orDefault<bool>("official", false, json::Read::lenient);
    if (const Json* status = in.find("status"); status != nullptr && status->is_string()) {
        source.status = in.required<QString>("status");
    }
    if (const Json* update = in.find("update"); update != nullptr && update->is_object()) {
        const json::ObjectReader up(*update, "ControlScenarioSource.update");
        source.updateId = up.optional<QString>("id");
        source.updateVersion = up.optional<QString>("version");
        source.updateChangelog = up.orDefault<QString>("changelog", {}, json::Read::lenient);
    }
    return source;
}

Json ControlScenarioSource::toJson() const {
    Json author = nullptr;
    if (authorName) {
        json::ObjectWriter a(1);
        a.put("name", authorName);
        author = a.take();
    }
    Json update = nullptr;
    if (updateId) {
        json::ObjectWriter u(3);
        u.put("id", updateId).put("version", updateVersion).put("changelog", updateChangelog);
        update = u.take();
    }
    json::ObjectWriter out(8);
    out.put("itemId", itemId).put("itemName", itemName).put("versionId", versionId).put("version", version);
    out.add("author", std::move(author)).put("official", official).put("status", status);
    out.add("update", std::move(update));
    return out.take();
}

std::optional<ControlScenarioSource> ControlScenarioSource::maybeFromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    return fromJson(json);
}

Json ControlScenarioSource::toJsonOrNull(const std::optional<ControlScenarioSource>& source) {
    return source ? source->toJson() : Json(nullptr);
}

}  // namespace talemo::contracts
