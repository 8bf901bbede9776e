#pragma once

// The part the camera and the screen share have in common: each publishes one own capture on a media
// connection of its own, keeps a published state with listeners, runs its starts single-flight (the wish
// counter) and takes a connection down quietly, logging what fails.

#include <QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/state/alive_token.h"
#include "features/voice/video/single_flight.h"

namespace talemo::logging {
class Logger;
}  // namespace talemo::logging

namespace talemo::voice {

class OwnMediaRoom;
class OwnVideoTrack;
class OwnAudioTrack;

// The log of the own-track publishers and the text of a failure in it.
const logging::Logger& ownTrackLog();
QString ownTrackError(const std::exception_ptr& error);

// Stops the tracks that are there; a failing stop is ignored.
void stopTracksQuietly(const std::shared_ptr<OwnVideoTrack>& video,
                       const std::shared_ptr<OwnAudioTrack>& audio = nullptr);

// The log lines of a publisher's quiet steps, each followed by the failure's text. A publisher keeps its
// lines in static storage: a step that outlives the publisher still has them.
struct OwnTrackLogLines {
    QString disconnectFailed;
    QString disposeFailed;
};

// Disconnects and disposes `room` (none: nothing), each failure logged and passed over, then stops the
// tracks that are there.
QCoro::Task<> takeDownQuietly(std::unique_ptr<OwnMediaRoom> room, std::shared_ptr<OwnVideoTrack> video,
                              std::shared_ptr<OwnAudioTrack> audio, OwnTrackLogLines lines);
// Tells the gateway with `signal`; a failure is logged with `failedLine` and passed over.
QCoro::Task<> signalQuietly(std::function<QCoro::Task<>()> signal, QString failedLine);

// The state machine both publishers share: the published state and its listeners, the wish counter of the
// single-flight starts, and the flag the running starts keep (false once the publisher is gone).
template <typename State>
class OwnTrackPublisher {
public:
    OwnTrackPublisher(const OwnTrackPublisher&) = delete;
    OwnTrackPublisher& operator=(const OwnTrackPublisher&) = delete;

    // Calls `listener` with every new state until the returned function is called (after the publisher is
    // gone that call does nothing).
    std::function<void()> subscribe(std::function<void(const State&)> listener) {
        const int id = ++nextListener_;
        listeners_.emplace_back(id, std::move(listener));
        const state::AliveToken alive = life_.token();
        return [this, alive, id] {
            if (!alive) return;
            std::erase_if(listeners_, [id](const auto& e) { return e.first == id; });
        };
    }
    const State& state() const { return state_; }

protected:
    OwnTrackPublisher() = default;
    // A derived publisher ends `life_` first in its own destructor.
    ~OwnTrackPublisher() = default;

    // Publishes `next` to the listeners when it differs from the state.
    void setState(State next) {
        if (next == state_) return;
        state_ = std::move(next);
        const auto list = listeners_;
        for (const auto& [id, listener] : list) listener(state_);
    }
    void dropListeners() { listeners_.clear(); }

    SingleFlight flight_;
    // The publisher's own work (a start, a stop after its capture ended) ends with it.
    state::AliveToken aliveToken() const { return life_.token(); }
    state::Lifetime life_;

private:
    State state_;
    std::vector<std::pair<int, std::function<void(const State&)>>> listeners_;
    int nextListener_ = 0;
};

}  // namespace talemo::voice
