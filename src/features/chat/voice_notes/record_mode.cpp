#include "features/chat/voice_notes/record_mode.h"

#include "core/logging/app_logger.h"
#include "core/platform/preferences.h"
#include "core/state/microtask.h"

namespace talemo::chat {

namespace {

const QString kRecordModeKey = QStringLiteral("composer.recordMode.v1");

QString kindText(voice_notes::RecordKind kind) {
    return kind == voice_notes::RecordKind::video ? QStringLiteral("video") : QStringLiteral("voice");
}

}  // namespace

voice_notes::RecordKind RecordModeController::build() {
    // The stored choice is read after the first state is in place, as a read that may come late.
    const state::AliveToken alive = aliveToken();
    state::scheduleMicrotask([this, alive] {
        if (!alive) return;
        auto& prefs = platform::Preferences::instance();
        if (prefs.unreadable()) {
            logging::AppLogger::root().warning(
                QStringLiteral("composer.recordMode.read.failed the stored preferences could not be read"));
            return;
        }
        if (prefs.text(kRecordModeKey) == QStringLiteral("video")) setState(voice_notes::RecordKind::video);
    });
    return voice_notes::RecordKind::voice;
}

void RecordModeController::set(voice_notes::RecordKind kind) {
    if (kind == state()) return;
    setState(kind);
    logging::AppLogger::root().info(QStringLiteral("composer.recordMode ") + kindText(kind));
    if (!platform::Preferences::instance().setText(kRecordModeKey, kindText(kind)))
        logging::AppLogger::root().warning(
            QStringLiteral("composer.recordMode.write.failed the preferences could not be written"));
}

voice_notes::RecordKind RecordModeController::toggle() {
    const voice_notes::RecordKind next = state() == voice_notes::RecordKind::video
                                             ? voice_notes::RecordKind::voice
                                             : voice_notes::RecordKind::video;
    set(next);
    return next;
}

const state::NotifierProvider<RecordModeController> recordModeProvider("recordModeProvider");
const state::NotifierProvider<MicDeniedNotifier> micDeniedProvider("micDeniedProvider");
const state::NotifierProvider<MicDeniedNotifier> camDeniedProvider("camDeniedProvider");

}  // namespace talemo::chat
