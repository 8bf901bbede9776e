#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

#include "core/net/gateway/gateway_feature.h"
#include "core/state/notifier.h"
#include "features/servers/server_members.h"
#include "features/servers/servers_state.h"

namespace talemo::servers {

// The member page of the open server: the member ids in the order the pages and the search returned them,
// the cursor of the next page, the search text and whether a page is on its way. The member records
// themselves are the open server's members (`serverMembersProvider`).
struct MemberPageState {
    std::optional<QString> serverId = std::nullopt;
    json::List<QString> ids = {};
    std::optional<QString> next = std::nullopt;
    bool loading = false;
    QString query = {};

    bool operator==(const MemberPageState&) const = default;

    // Whether the page is the loaded members' server's.
    bool isActive(const ServerMembersState& members) const;
    // The page's members in page order (ids without a loaded member skipped), or all members when the page
    // is empty or belongs to another server.
    std::vector<contracts::ServerMemberPayload> members(const ServerMembersState& members) const;
    QString activeQuery(const ServerMembersState& members) const;
    bool hasMore(const ServerMembersState& members) const;
};

// Owns the member page: starts it from a loaded detail, loads the next page and searches (the received
// members are merged into the open server's members), and follows "server:member-joined" (appended),
// "server:member-left" and "server:member-banned" (removed).
class MemberPageController : public state::Notifier<MemberPageState> {
public:
    MemberPageState build() override;

    // A freshly loaded detail starts its page with its first members and its cursor.
    void start(const contracts::ServerDetailPayload& detail);
    QCoro::Task<> loadMore();
    QCoro::Task<> search(QString query);

private:
    void onMemberJoined(const Json& payload);
    void onMemberLeft(const Json& payload);

    net::GatewayFeature gateway_{QStringLiteral("memberPage")};
};

extern const state::NotifierProvider<MemberPageController> memberPageProvider;

}  // namespace talemo::servers
