#pragma once

// The user's active mutes of servers, channels and users, each until an instant or until cleared: filled
// from the ready snapshot (or "mutes:list"), following "mute:updated" from the user's devices, dropping each
// mute when its time has passed; and muting or unmuting one source.

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/notification.gen.h"
#include "core/json/json_fwd.h"
#include "core/state/notifier.h"

namespace talemo::net {
class GatewayFeature;
}  // namespace talemo::net

namespace talemo::state {
class ClockTimer;
}  // namespace talemo::state

namespace talemo::conversations {

// The mute is on at `now`: it has no end, an empty or unreadable one, or one after `now`.
bool muteIsActive(const contracts::MutePayload& mute, const QDateTime& now = QDateTime::currentDateTimeUtc());

struct MutesState {
    // The active mutes; one set or changed later stands in front. At most one per source.
    std::vector<contracts::MutePayload> mutes = {};

    // Without `now`: the source is listed (the controller drops each mute 250 ms after its end, on its own
    // clock); with it: the listed mute is still on at `now`.
    bool isSourceMuted(contracts::MuteSourceType type, const QString& sourceId,
                       const std::optional<QDateTime>& now = std::nullopt) const;
    bool isUserMuted(const QString& userId) const;
    bool isServerMuted(const QString& serverId) const;
    // The channel's own mute is on at `now`.
    bool isChannelSourceMuted(const QString& channelId, const QDateTime& now) const;
    // The channel's own mute, or its server's when `serverId` is given.
    bool isChannelMuted(const QString& channelId, const std::optional<QString>& serverId,
                        const std::optional<QDateTime>& now = std::nullopt) const;
    // The notification stays silent by the mutes (mentions, replies and sign-in alerts always come through).
    bool isNotificationMuted(const contracts::NotificationPayload& notification,
                             const std::optional<QDateTime>& now = std::nullopt) const;
    // The first active mute of the channel itself, or none.
    const contracts::MutePayload* channelMute(const QString& channelId, const QDateTime& now) const;
    bool operator==(const MutesState&) const = default;
};

class MutesController : public state::Notifier<MutesState> {
public:
    MutesController();
    ~MutesController() override;

    MutesState build() override;

    // Mutes a source until `until` (ISO-8601 UTC; none: until cleared) ("mute:set"). Completes when the
    // server stored it and the list shows it; a refusal is thrown and the list stays as it was.
    QCoro::Task<> muteSource(contracts::MuteSourceType type, QString sourceId,
                             std::optional<QString> until = std::nullopt);
    // Clears the mute of a source ("mute:clear"), the same way.
    QCoro::Task<> unmuteSource(contracts::MuteSourceType type, QString sourceId);

private:
    QCoro::Task<bool> loadMutes();
    void onMuteUpdated(const Json& payload);
    std::vector<contracts::MutePayload> without(contracts::MuteSourceType type,
                                                const QString& sourceId) const;
    void setMutes(std::vector<contracts::MutePayload> mutes);
    void scheduleExpiry();
    void pruneExpired();
    QDateTime now() const;

    std::unique_ptr<net::GatewayFeature> gateway_;
    std::unique_ptr<state::ClockTimer> expiry_;
};

// One controller per account container, kept while the container lives.
extern const state::NotifierProvider<MutesController> mutesControllerProvider;

}  // namespace talemo::conversations
