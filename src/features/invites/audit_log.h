#pragma once

// The audit log of one server as the client holds it: pages from the newest entries to older ones, under a
// group filter and an actor filter that the server applies.

#include <QCoroTask>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "core/contracts/server_audit.gen.h"
#include "core/contracts/user.gen.h"
#include "core/state/notifier.h"

namespace talemo::invites {

// The group filters in the order the filter menu offers them, after the choice of all groups.
inline constexpr const char* auditGroups[] = {"server",   "channels", "roles", "members",
                                              "messages", "invites",  "rooms"};
// The actor filter that picks what the service itself did.
inline constexpr const char* auditSystemActor = "system";

struct ServerAuditState {
    std::vector<contracts::ServerAuditEntryPayload> entries;  // newest first, each further page appended
    std::map<QString, contracts::UserPayload> users;  // every user of any page ("users", then "actors")
    std::vector<contracts::UserPayload> actors;       // whom the actor filter offers
    std::optional<QString> next;                      // the cursor of the next, older page
    std::optional<QString> group;
    std::optional<QString> actorId;
    bool loading = true;  // a page request is running
    bool loaded = false;  // an answer (or a failure) came since the filters were last set
    bool failed = false;  // the latest request failed
    bool operator==(const ServerAuditState&) const = default;
};

class ServerAuditLog : public state::Notifier<ServerAuditState> {
public:
    explicit ServerAuditLog(QString serverId) : serverId_(std::move(serverId)) {}
    ServerAuditState build() override;

    // The next, older page, when there is one and nothing is loading.
    QCoro::Task<> loadMore();
    QCoro::Task<> setGroup(std::optional<QString> group);
    // An actor id, "system" or none.
    QCoro::Task<> setActor(std::optional<QString> actorId);
    QCoro::Task<> reset();

private:
    QCoro::Task<> load(std::optional<QString> actorId, std::optional<QString> group, bool fresh);
    QCoro::Task<> filter(std::optional<QString> group, std::optional<QString> actorId);

    QString serverId_;
    int generation_ = 0;
};

// Dropped with its whole state when nothing watches it any more.
extern const state::NotifierProviderFamily<ServerAuditLog, QString> serverAuditLogProvider;

}  // namespace talemo::invites
