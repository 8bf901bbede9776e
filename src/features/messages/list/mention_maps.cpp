#include "features/messages/list/mention_maps.h"

namespace talemo::messages {

MentionMaps mentionMapsFor(const servers::DetailPtr& detail, const settings::NicknameMap& nicknames) {
    struct Memo {
        servers::DetailPtr detail;
        std::shared_ptr<const json::Map<contracts::RolePayload>> roles =
            std::make_shared<const json::Map<contracts::RolePayload>>();
    };
    static Memo memo;
    if (memo.detail != detail) {
        std::vector<json::Map<contracts::RolePayload>::Entry> entries;
        if (detail) {
            entries.reserve(detail->roles.size());
            for (const contracts::RolePayload& role : detail->roles) entries.emplace_back(role.id, role);
        }
        memo.detail = detail;
        memo.roles = std::make_shared<const json::Map<contracts::RolePayload>>(std::move(entries));
    }
    return MentionMaps{memo.roles, servers::serverDisplayNamesOf(detail, nicknames)};
}

}  // namespace talemo::messages
