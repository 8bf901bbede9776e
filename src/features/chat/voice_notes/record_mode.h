#pragma once

// What the composer's record button records: a voice note or a round video note. The choice is kept in
// the preferences ("composer.recordMode.v1", "voice" or "video") and survives restarts.

#include <QString>
#include <optional>

#include "core/contracts/voice_record_enums.gen.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::chat {

class RecordModeController : public state::Notifier<voice_notes::RecordKind> {
public:
    voice_notes::RecordKind build() override;
    // Chooses a kind; the same kind again does nothing.
    void set(voice_notes::RecordKind kind);
    // Switches to the other kind and returns it.
    voice_notes::RecordKind toggle();
};

extern const state::NotifierProvider<RecordModeController> recordModeProvider;

// The conversation whose take was refused because the microphone (or the camera) is denied; none after
// `clear`. A phone chat shows its notice row while it names the open conversation.
class MicDeniedNotifier : public state::Notifier<std::optional<QString>> {
public:
    std::optional<QString> build() override { return std::nullopt; }
    void set(std::optional<QString> conversationId) { setState(std::move(conversationId)); }
    void clear() { setState(std::nullopt); }
};

extern const state::NotifierProvider<MicDeniedNotifier> micDeniedProvider;
extern const state::NotifierProvider<MicDeniedNotifier> camDeniedProvider;

}  // namespace talemo::chat
