#include "features/voice/video/own_track_publisher.h"

#include "core/logging/app_logger.h"
#include "core/state/error_text.h"
#include "features/voice/video/own_media_client.h"

namespace talemo::voice {

const logging::Logger& ownTrackLog() {
    return logging::AppLogger::root();
}

QString ownTrackError(const std::exception_ptr& error) {
    return state::errorText(error);
}

void stopTracksQuietly(const std::shared_ptr<OwnVideoTrack>& video,
                       const std::shared_ptr<OwnAudioTrack>& audio) {
    try {
        if (video) video->stop();
    } catch (...) {
    }
    try {
        if (audio) audio->stop();
    } catch (...) {
    }
}

QCoro::Task<> takeDownQuietly(std::unique_ptr<OwnMediaRoom> room, std::shared_ptr<OwnVideoTrack> video,
                              std::shared_ptr<OwnAudioTrack> audio, OwnTrackLogLines lines) {
    if (room) {
        try {
            auto down = room->disconnect();
            co_await down;
        } catch (...) {
            ownTrackLog().warning(lines.disconnectFailed + ownTrackError(std::current_exception()));
        }
        try {
            room->dispose();
        } catch (...) {
            ownTrackLog().warning(lines.disposeFailed + ownTrackError(std::current_exception()));
        }
    }
    stopTracksQuietly(video, audio);
}

QCoro::Task<> signalQuietly(std::function<QCoro::Task<>()> signal, QString failedLine) {
    try {
        auto signalling = signal();
        co_await signalling;
    } catch (...) {
        ownTrackLog().warning(failedLine + ownTrackError(std::current_exception()));
    }
}

}  // namespace talemo::voice
