#pragma once

// How strongly the user is drawn to each server and voice channel, as the scores the gateway sends
// ("voice:affinity"): summed per server and per channel over the rows with a positive score. The last rows
// of each user are kept in the preferences ("voice.affinity." and the user id) so that a fresh start ranks
// before the gateway answers; the scores are asked for again on every connect and 3 s after the user leaves
// a server voice channel.

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/voice.gen.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::state {
class ClockTimer;
}  // namespace talemo::state

namespace talemo::voice {

struct VoiceAffinity {
    std::map<QString, double> serverScores = {};
    std::map<QString, double> channelScores = {};

    static VoiceAffinity of(const std::vector<contracts::VoiceAffinityChannel>& rows);
    double server(const QString& serverId) const;
    double channel(const QString& channelId) const;
    bool operator==(const VoiceAffinity&) const = default;
};

// Where the rows of a user are kept between runs.
class VoiceAffinityStore {
public:
    virtual ~VoiceAffinityStore() = default;
    virtual std::optional<QString> read(const QString& userId) = 0;
    virtual void write(const QString& userId, const QString& text) = 0;
};
// The preferences under "voice.affinity." and the user id.
extern const state::Provider<std::shared_ptr<VoiceAffinityStore>> voiceAffinityStoreProvider;

// A place the session is in, as the affinity follows it.
struct AffinitySeat {
    QString id;
    bool call = false;
    bool operator==(const AffinitySeat&) const = default;
};

class VoiceAffinityController : public state::Notifier<VoiceAffinity> {
public:
    static constexpr std::chrono::milliseconds reloadDelay{3000};

    VoiceAffinityController();
    ~VoiceAffinityController() override;
    VoiceAffinity build() override;

    // The session moved from `previous` to `next`: leaving a server voice channel (for none or another
    // place) asks for the scores again after 3 s; other moves ask nothing.
    void seatChanged(const std::optional<AffinitySeat>& previous, const std::optional<AffinitySeat>& next);

private:
    void hydrate(const QString& userId);
    void load();

    std::optional<QString> userId_;
    bool loadedFromServer_ = false;
    std::unique_ptr<state::ClockTimer> reloadTimer_;
    std::uint64_t build_ = 0;
};

extern const state::NotifierProvider<VoiceAffinityController> voiceAffinityControllerProvider;

}  // namespace talemo::voice
