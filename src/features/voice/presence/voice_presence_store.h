#pragma once

// The voice presence store: holds the current VoicePresenceState and changes it by the voice events, the
// rosters of join acknowledgements and the per-server snapshots. An operation that changes nothing leaves
// the state object as it is and tells nobody; every other one publishes a new state to the listeners, in
// subscription order, before it returns.

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/user.gen.h"
#include "core/contracts/voice.gen.h"
#include "features/voice/presence/voice_presence_state.h"

namespace talemo::voice {

// One server's voice presence as a snapshot gives it: the rosters of the channels the user may see and the
// head counts of those shown by number only.
struct ServerVoiceSnapshot {
    QString serverId;
    std::vector<std::pair<QString, Roster>> visible = {};
    std::vector<std::pair<QString, int>> counts = {};
};

class VoicePresenceStore {
public:
    using Listener = std::function<void(const VoicePresenceState&)>;
    using AcceptJoin = std::function<bool(const QString& channelId, const contracts::VoiceParticipant&)>;

    // `wallNowMs` is the wall clock (how long an ended watched share ran).
    explicit VoicePresenceStore(std::function<std::int64_t()> wallNowMs);

    const VoicePresenceState& state() const { return *state_; }
    // The state object itself: a new pointer means a new state.
    std::shared_ptr<const VoicePresenceState> statePtr() const { return state_; }

    // Adds a listener; the returned function removes it. A listener removed while the listeners are being
    // called is not called after its removal.
    std::function<void()> subscribe(Listener listener);

    // Consulted before a join event is applied; accepts everything by default.
    AcceptJoin acceptJoin;
    // The direct call the user is in: snapshots never replace or drop it, nor does dropChannel.
    std::optional<QString> callChannelId;

    void setSpeaking(const QString& userId, bool speaking);
    // Returns how many ids were dropped; `keep` stays when the set held it.
    int resetSpeaking(const std::optional<QString>& keep = std::nullopt);
    void applyJoined(const QString& channelId, const contracts::VoiceParticipant& participant,
                     const std::optional<QString>& serverId = std::nullopt);
    void applyLeft(const QString& channelId, const QString& userId);
    void applyState(const QString& channelId, const QString& userId, bool muted, bool deafened);
    void applySeatHidden(const QString& channelId, const QString& userId, bool hidden);
    void applyVideoState(const QString& channelId, const QString& userId, bool videoOn);
    void applyStreamState(const QString& channelId, const QString& userId, bool streaming,
                          const std::optional<contracts::VoiceStreamState>& stream);
    void applyCount(const QString& channelId, int count, const std::optional<QString>& serverId);
    void applyStreamViewers(const QString& streamerId, const std::vector<QString>& viewerIds);
    void applyUserUpdated(const contracts::UserPayload& user);
    // One server's snapshot, split into rosters and counted channels; `active` is the session's channel.
    void applySnapshot(const std::vector<std::pair<QString, Roster>>& visible,
                       const std::vector<std::pair<QString, int>>& counts,
                       const std::optional<QString>& active, const QString& serverId);
    // Several servers' snapshots at once, as if applied one after another in list order, with one pass over
    // the presence and one new state for all of them.
    void applySnapshots(const std::vector<ServerVoiceSnapshot>& snapshots,
                        const std::optional<QString>& active);
    void replaceChannel(const QString& channelId, const Roster& participants);
    void removeSelfFrom(const QString& channelId, const QString& selfUserId);
    void dropChannel(const QString& channelId);
    void clearWatchedStreams();
    void watchStream(const QString& streamerId);
    void stopWatchingStream(const QString& streamerId);
    void dismissEndedStream(const QString& streamerId);

private:
    void patch(VoicePresenceState next);
    std::optional<IdMap<QString>> withServer(const std::vector<QString>& channels,
                                             const std::optional<QString>& serverId) const;

    std::function<std::int64_t()> wallNowMs_;
    std::shared_ptr<const VoicePresenceState> state_;
    std::map<std::uint64_t, std::shared_ptr<Listener>> listeners_;
    std::uint64_t nextListener_ = 0;
};

}  // namespace talemo::voice
