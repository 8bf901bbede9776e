#include "core/contracts/profile.gen.h"
#include "core/json/record_impl.h"

namespace talemo::contracts {

std::optional<json::List<ProfileLinkPayload>> UserProfilePayload::linksFromJson(const Json* value) {
    if (value == nullptr || !value->is_array()) return std::nullopt;
    std::vector<ProfileLinkPayload> links;
    for (const Json& element : *value) {
        if (!element.is_object()) continue;
        const json::ObjectReader link(element, "ProfileLinkPayload");
        const Json* service = link.find("service");
        const Json* handle = link.find("handle");
        if (service == nullptr || !service->is_string() || handle == nullptr || !handle->is_string())
            continue;
        // Wire strings of the services are their member names: an exact, case-sensitive match.
        const auto member = json::enumFromWire<ProfileLinkService>(json::textForm(*service));
        if (!member) continue;
        links.push_back(ProfileLinkPayload{.service = *member, .handle = json::textForm(*handle)});
    }
    return json::List<ProfileLinkPayload>(std::move(links));
}

UserProfilePayload UserProfilePayload::fromJson(const Json& json) {
    const json::ObjectReader in(json, "UserProfilePayload");
    return UserProfilePayload{
        .userId = in.required<QString>("userId"),
        .about = in.optional<QString>("about"),
        .links = linksFromJson(in.find("links")),
    };
}

}  // namespace talemo::contracts
