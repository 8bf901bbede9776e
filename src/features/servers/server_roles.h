#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/state/notifier.h"
#include "core/state/single_flight.h"

namespace talemo::net {
struct RoleUpdate;
}

namespace talemo::servers {

// The roles of the open server. A role edit replaces that role's entry here and nothing else of the open
// server.
struct ServerRolesState {
    std::optional<QString> serverId = std::nullopt;
    json::List<contracts::RolePayload> roles = {};

    bool operator==(const ServerRolesState&) const = default;

    bool holds(const std::optional<QString>& id) const { return id && serverId == id; }
};

// Owns the open server's roles: starts them from a loaded detail, follows the role events and runs the role
// operations (create, edit, reorder, duplicate, delete).
class ServerRolesController : public state::Notifier<ServerRolesState> {
public:
    ServerRolesState build() override;

    // A freshly loaded detail replaces the roles with its own.
    void start(const contracts::ServerDetailPayload& detail);
    void clear();

    QCoro::Task<contracts::RolePayload> createRole(QString serverId, QString name,
                                                   std::optional<QString> color = std::nullopt,
                                                   std::optional<QStringList> permissions = std::nullopt);
    QCoro::Task<> deleteRole(QString serverId, QString roleId);
    QCoro::Task<> updateRoles(QString serverId, std::vector<net::RoleUpdate> updates);
    QCoro::Task<> reorderRoles(QString serverId, QStringList orderedRoleIds);
    // A second call for the same role of the same server while one runs joins it.
    QCoro::Task<contracts::RolePayload> duplicateRole(QString serverId, QString roleId, QString name);
    // Whether a duplication of the role runs now (a second call joins it).
    bool duplicating(const QString& serverId, const QString& roleId) const {
        return duplications_.contains(serverId + QLatin1Char('/') + roleId);
    }

    // Applies a changed list when the roles are that server's.
    void update(const QString& serverId, const std::function<json::List<contracts::RolePayload>(
                                             const json::List<contracts::RolePayload>&)>& change);

private:
    void subscribe(const char* event, std::function<void(const Json&)> handler);
    bool selfHolds(const QString& serverId, const QString& roleId) const;
    void replaceRoles(const QString& serverId, const std::vector<contracts::RolePayload>& roles);
    void applyRolePositions(const QString& serverId, const std::vector<Json>& entries);

    void onRoleCreated(const Json& payload);
    void onRoleUpdated(const Json& payload);
    void onRoleDeleted(const Json& payload);
    void onRolesReordered(const Json& payload);

    net::GatewayFeature gateway_{QStringLiteral("serverRoles")};
    std::map<QString, std::unique_ptr<state::SingleFlight<contracts::RolePayload>>> duplications_;
};

extern const state::NotifierProvider<ServerRolesController> serverRolesProvider;

}  // namespace talemo::servers
