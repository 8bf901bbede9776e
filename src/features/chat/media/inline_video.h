#pragma once

#include <optional>
#include <utility>
#include <vector>

// A video attached to a message: a card (poster, play badge, length, a corner button that opens the
// viewer) that becomes a small player in the same box when tapped. Only one inline video plays at a time:
// every start of playback claims the shared slot, and the others pause when the slot passes on.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <unordered_map>

#include "core/state/provider.h"
#include "features/chat/media/attachment_tiles.h"

namespace talemo::chat {
struct RowBlockSpec;
}
namespace talemo::ui {
class RowBlock;
}

namespace talemo::chat {

// The process's one-sound slot: the token of whichever inline video last started playing.
class InlineVideoSlot : public QObject {
    Q_OBJECT
public:
    static InlineVideoSlot& instance();
    const void* holder() const { return holder_; }
    void claim(const void* token);

Q_SIGNALS:
    void changed(const void* holder);

private:
    const void* holder_ = nullptr;
};

// Which video notes may play: the one with the sound, and the (at most three) notes nearest the middle of
// their list that play silently. Notes report their distance from the middle after they are drawn.
class VideoNoteStage : public QObject {
    Q_OBJECT
public:
    const void* sounding() const { return sounding_; }
    bool nearby(const void* key) const;
    // A note's distance from the middle of its view, or none when less than half of it shows or it is gone.
    void report(const void* key, std::optional<double> distance);
    void release(const void* key);
    void settle(const void* sounding);

    // How large a note's disc is drawn now, by the note's id: a resting note is 200 across, a sounding one
    // grows (the note's block sizes itself by it).
    double diameterOf(const QString& id) const;
    void setDiameter(const QString& id, double diameter);

Q_SIGNALS:
    void changed();

private:
    std::vector<std::pair<const void*, double>> distances_;  // in the order the notes came
    const void* sounding_ = nullptr;
    std::vector<const void*> nearby_;
    std::unordered_map<QString, double> grown_;  // notes not at rest
};

// The account's stage, kept for the container's life.
extern const state::Provider<std::shared_ptr<VideoNoteStage>> videoNoteStageProvider;

// The diameter of a sounding note: 292 in the phone shell, 332 elsewhere.
int videoNoteGrown(bool phone);

// Between the video notes and the voice notes of an account (the voice notes install their side): a note
// that starts to sound pauses the voice-note player; the player starting stops a note's sound, and while a
// video note is being recorded no note sounds or plays silently.
class NoteSounds : public QObject {
    Q_OBJECT
public:
    std::function<void()> pauseVoiceNotes;
    bool recordingVideoNote() const { return recording_; }
    void setRecordingVideoNote(bool on);
    void voiceNoteStarted() { Q_EMIT voiceNotePlays(); }

Q_SIGNALS:
    void recordingChanged();
    void voiceNotePlays();

private:
    bool recording_ = false;
};

extern const state::Provider<std::shared_ptr<NoteSounds>> noteSoundsProvider;

std::shared_ptr<ui::RowBlock> makeInlineVideoBlock(const chat::RowBlockSpec& spec, MediaEnv env);
// A round video note: a circle with its poster that plays in place when tapped (a tap again pauses);
// starting it claims the same slot.
std::shared_ptr<ui::RowBlock> makeVideoNoteBlock(const chat::RowBlockSpec& spec, MediaEnv env);

}  // namespace talemo::chat
