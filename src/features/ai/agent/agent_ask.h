#pragma once

// What the confirmation card says before a tool changes something: the action in plain words, with the
// names the client knows in place of the model's ids (servers, channels, roles, people, direct chats).

#include <QHash>
#include <QString>
#include <QStringView>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/contracts/social.gen.h"
#include "core/contracts/user.gen.h"
#include "core/state/provider.h"

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::ai {

struct AgentAsk {
    QString title;
    QStringList details;
    std::optional<QString> quote;
    // An id has no known name, or an argument is missing or malformed: the card shows the raw call too.
    bool raw = false;

    // The title without a closing "?".
    QString label() const;
    bool operator==(const AgentAsk&) const = default;
};

struct AgentChannel {
    QString name;
    QString serverId;
    bool operator==(const AgentChannel&) const = default;
};

// The names one server detail gives (its channels, their conversations, roles and members), made once
// per detail and shared by every names value made while the detail stays the same. The block holds the
// detail's lists and looks into them: its maps point at the listed records, keyed by views of their ids.
struct AgentNamesBlock {
    QString serverId;
    json::List<contracts::ChannelPayload> channelList;
    json::List<contracts::RolePayload> roleList;
    json::List<contracts::ServerMemberPayload> memberList;
    QHash<QStringView, const contracts::ChannelPayload*> channels;
    // A text channel's conversation id to its channel.
    QHash<QStringView, const contracts::ChannelPayload*> conversations;
    QHash<QStringView, const contracts::RolePayload*> roles;
    QHash<QStringView, const contracts::ServerMemberPayload*> users;
};

struct AgentNames {
    QHash<QString, QString> servers;
    QHash<QString, AgentChannel> channels;
    // A text channel's conversation id to its channel.
    QHash<QString, AgentChannel> conversations;
    QHash<QString, QString> roles;
    QHash<QString, QString> users;
    QHash<QString, contracts::DmPayload> dms;
    std::optional<QString> selfId;
    std::optional<QString> voiceChannel;
    // The details' names, the later ones winning over the earlier and over the maps above.
    std::vector<std::shared_ptr<const AgentNamesBlock>> blocks;

    std::optional<AgentChannel> channel(const QString& id) const;
    std::optional<AgentChannel> conversation(const QString& id) const;
    std::optional<QString> role(const QString& id) const;
    std::optional<QString> user(const QString& id) const;
    std::optional<QString> server(const QString& id) const;
};

AgentAsk agentAskFor(const QString& tool, const QString& argsJson, const AgentNames& names,
                     const i18n::Translator& tr);

// Recomputed whenever the servers, the fetched details, the voice directory, the friends, the voice
// channel or the signed-in user change. Shared and never changed in place: a new value is a new object, so
// watchers tell a change by identity instead of comparing thousands of names.
using AgentNamesPtr = std::shared_ptr<const AgentNames>;
extern const state::Provider<AgentNamesPtr> agentNamesProvider;

}  // namespace talemo::ai
