#include "app/boot/audio_boot.h"

#include <QElapsedTimer>

#include "core/logging/app_logger.h"

namespace talemo::app {

namespace {
bool holdStarted = false;
}  // namespace

void AudioEngineHold::start() {
    holdStarted = true;
}

bool AudioEngineHold::started() {
    return holdStarted;
}

QCoro::Task<> AudioEngineHold::ready() {
    start();
    co_return;
}

QCoro::Task<AudioStackBootResult> AudioStack::boot() {
    QElapsedTimer elapsed;
    elapsed.start();
    co_await AudioEngineHold::ready();
    // No audio device service is built into this program yet: the stack stays not ready.
    logging::AppLogger::root().warning(
        QStringLiteral("audio.stack.boot.failed ms=%1: no audio device service").arg(elapsed.elapsed()));
    co_return AudioStackBootResult{};
}

}  // namespace talemo::app
