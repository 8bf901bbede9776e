#include "features/control/scenario_editor/model/prop_choices.h"

#include <algorithm>

namespace talemo::control {

namespace {

bool isText(const contracts::ChannelPayload& c) {
    return c.type == u"text";
}
bool isVoice(const contracts::ChannelPayload& c) {
    return c.type == u"voice";
}

std::vector<contracts::RolePayload> rolesByRank(const contracts::ServerDetailPayload& server) {
    std::vector<contracts::RolePayload> roles;
    for (const auto& r : server.roles)
        if (!r.isDefault) roles.push_back(r);
    std::stable_sort(roles.begin(), roles.end(),
                     [](const auto& a, const auto& b) { return a.position > b.position; });
    return roles;
}

}  // namespace

QHash<QString, QString> propLabels(const ChoiceSources& from) {
    QHash<QString, QString> out;
    if (from.refs) {
        for (const auto& r : *from.refs) out.insert(r.id, r.name);
        for (const auto& r : *from.refs) out.insert(r.controlId, r.controlName);
    }
    for (const auto& [id, name] : from.webhooks) out.insert(id, name);
    if (from.server) {
        for (const auto& c : from.server->channels) {
            if (isText(c))
                out.insert(c.id, QStringLiteral("# ") + c.name);
            else if (isVoice(c))
                out.insert(c.id, c.name);
        }
    }
    for (const auto& [id, name] : from.cards) out.insert(id, name);
    if (from.server)
        for (const auto& r : from.server->roles)
            if (!r.isDefault) out.insert(r.id, r.name);
    return out;
}

PropChoices propChoices(const ChoiceSources& from) {
    PropChoices c;
    if (from.server) {
        c.serverId = from.server->id;
        for (const auto& r : rolesByRank(*from.server)) c.roles.emplace_back(r.id, r.name);
        for (const auto& ch : from.server->channels) {
            if (!isText(ch) && !isVoice(ch)) continue;
            c.channels.push_back({ch.id, ch.name, isVoice(ch)});
            if (isText(ch)) c.textChannels.emplace_back(ch.id, ch.name);
        }
    }
    c.cards = from.cards;
    c.webhooks = from.webhooks;
    if (from.refs) c.scenarios = *from.refs;
    c.controlId = from.controlId;
    c.controlName = from.controlName;
    return c;
}

}  // namespace talemo::control
