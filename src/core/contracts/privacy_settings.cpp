#include "core/contracts/privacy.gen.h"
#include "core/json/record_impl.h"

namespace talemo::contracts {

PrivacySettingsPayload PrivacySettingsPayload::fromJson(const Json& json) {
    const json::ObjectReader in(json, "PrivacySettingsPayload");
    // A level of any kind that names no member is `everyone`; only `voice` and `links` may be none, and only
    // when absent or null.
    const auto level = [&in](const char* key) {
        return in.orDefault<PrivacyLevel>(key, PrivacyLevel::everyone, json::Read::lenient);
    };
    const auto optionalLevel = [&in, &level](const char* key) -> std::optional<PrivacyLevel> {
        if (!in.has(key)) return std::nullopt;
        return level(key);
    };
    return PrivacySettingsPayload{
        .friendRequests = level("friendRequests"),
        .search = level("search"),
        .dms = level("dms"),
        .calls = level("calls"),
        .videoCalls = level("videoCalls"),
        .online = level("online"),
        .invisible = in.orDefault<bool>("invisible", false),
        .voice = optionalLevel("voice"),
        .links = optionalLevel("links"),
        .dmExceptions = in.orDefault<json::List<UserPayload>>("dmExceptions", {}),
        .callExceptions = in.orDefault<json::List<UserPayload>>("callExceptions", {}),
        .videoCallExceptions = in.orDefault<json::List<UserPayload>>("videoCallExceptions", {}),
    };
}

}  // namespace talemo::contracts
