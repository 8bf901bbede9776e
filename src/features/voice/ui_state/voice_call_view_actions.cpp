// The voice controller's operations behind the call view: the stage's focus and strip, streams watched in
// place, and the own media and stream windows that the media client provides.

#include "core/logging/app_logger.h"
#include "features/voice/presence/voice_presence_store.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"

namespace talemo::voice {

namespace {

const logging::Logger& callViewLog() {
    return logging::AppLogger::root();
}

void notAvailable(const char* what) {
    callViewLog().info(QStringLiteral("voice.%1 not available").arg(QLatin1String(what)));
}

}  // namespace

void VoiceController::setFocusedStream(std::optional<QString> userId) {
    if (state().focusedStreamUserId == userId) return;
    VoiceUiState next = state();
    next.focusedStreamUserId = std::move(userId);
    setState(std::move(next));
}

void VoiceController::toggleFocusedStrip() {
    VoiceUiState next = state();
    next.focusedStripVisible = !next.focusedStripVisible;
    setState(std::move(next));
}

// Without an engine (a container whose voice could not start) the watched set is kept here.
void VoiceController::watchStream(const QString& userId) {
    if (engine_) return engine_->presence().watchStream(userId);
    VoiceUiState next = state();
    next.watchedStreams.insert(userId);
    setState(std::move(next));
}

void VoiceController::stopWatchingStream(const QString& userId) {
    if (engine_) {
        engine_->presence().stopWatchingStream(userId);
    } else {
        VoiceUiState next = state();
        next.watchedStreams.remove(userId);
        setState(std::move(next));
    }
    if (state().focusedStreamUserId == userId) setFocusedStream(std::nullopt);
}

void VoiceController::dismissEndedStream(const QString& userId) {
    if (!engine_) return notAvailable("dismissEndedStream");
    engine_->presence().dismissEndedStream(userId);
}

QCoro::Task<> VoiceController::toggleCamera() {
    notAvailable("toggleCamera");
    co_return;
}

QCoro::Task<> VoiceController::stopScreenShare() {
    notAvailable("stopScreenShare");
    co_return;
}

void VoiceController::popOutStream(const QString&) {
    notAvailable("popOutStream");
}

void VoiceController::setFullscreenStream(const QString&) {
    notAvailable("setFullscreenStream");
}

void VoiceController::setOwnStreamShown(bool) {
    notAvailable("setOwnStreamShown");
}

// A focus on somebody who left the user's channel, or whose picture is gone, goes back to the grid.
void VoiceController::dropStaleFocus(VoiceUiState& next) const {
    if (!next.focusedStreamUserId || !engine_) return;
    const auto& presence = engine_->presence().state();
    const QString& focused = *next.focusedStreamUserId;
    bool keep = false;
    if (next.surface) {
        if (const Roster* roster = presence.rosterOf(next.surface->id)) {
            for (const auto& p : roster->toVector()) {
                if (p.userId != focused) continue;
                keep = p.videoOn || (p.streaming && presence.watchedStreamUserIds.contains(focused)) ||
                       presence.endedStreamUserIds.contains(focused);
            }
        }
    }
    if (!keep) next.focusedStreamUserId.reset();
}

}  // namespace talemo::voice
