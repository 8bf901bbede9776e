#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/contracts/invite.gen.h"
#include "core/json/json_fwd.h"
#include "core/state/notifier.h"

namespace talemo::invites {

struct ServerInvitesState {
    std::vector<contracts::InvitePayload> invites;  // in the server's order; a new one goes to the front
    bool loading = true;                            // until the first load ends
    bool loaded = false;                            // once a load ended, well or not
    std::exception_ptr error;                       // the last load's failure
    bool operator==(const ServerInvitesState&) const = default;
};

// The invites of one server, kept current: loaded once per build, followed through "invite:created" and
// "invite:deleted", edited, and revoked with the row gone at once.
class ServerInvites : public state::Notifier<ServerInvitesState> {
public:
    explicit ServerInvites(QString serverId) : serverId_(std::move(serverId)) {}
    ServerInvitesState build() override;

    // Loads the list; never throws (a failure is kept in `error`, the invites held stay).
    QCoro::Task<> refresh();
    // `hours` none: never expires; `maxUses` none: unlimited; `roleIds` none: unchanged. The flags say
    // whether the lifetime and the limit change at all. Throws the server's refusal; the list stays.
    QCoro::Task<> edit(QString code, std::optional<double> hours, std::optional<std::int64_t> maxUses,
                       std::optional<QStringList> roleIds, bool changeHours, bool changeMaxUses);
    // Removes the invite at once; on a refusal only that invite comes back, at its old place, unless it is
    // listed again or was deleted meanwhile, and the refusal reaches the caller.
    QCoro::Task<> revoke(QString code);

    // The list with `invite` in place of every invite of its code, or in front when it is new.
    static std::vector<contracts::InvitePayload> upsert(std::vector<contracts::InvitePayload> invites,
                                                        const contracts::InvitePayload& invite);

private:
    void onCreated(const Json& payload);
    void onDeleted(const Json& payload);
    void dropSubscriptions();

    QString serverId_;
    std::vector<std::function<void()>> subscriptions_;
    // Codes being revoked, each with whether an "invite:deleted" event named it meanwhile.
    std::map<QString, bool> revoking_;
};

extern const state::NotifierProviderFamily<ServerInvites, QString> serverInvitesProvider;

}  // namespace talemo::invites
