#pragma once

#include <optional>
#include <utility>
#include <vector>

// A video attached to a message: a card (poster, play badge, length, a corner button that opens the
// viewer) that becomes a small player in the same box when tapped. Only one inline video plays at a time:
// every start of playback claims the shared slot, and the others pause when the slot passes on.

#include <QObject>
#include <QPointer>
#include <memory>

#include "features/media/attachment_tiles.h"

namespace talemo::messages {
struct RowBlockSpec;
}
namespace talemo::ui {
class RowBlock;
}

namespace talemo::media_ui {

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
    static VideoNoteStage& instance();
    const void* sounding() const { return sounding_; }
    bool nearby(const void* key) const;
    // A note's distance from the middle of its view, or none when less than half of it shows or it is gone.
    void report(const void* key, std::optional<double> distance);
    void release(const void* key);
    void settle(const void* sounding);

Q_SIGNALS:
    void changed();

private:
    std::vector<std::pair<const void*, double>> distances_;  // in the order the notes came
    const void* sounding_ = nullptr;
    std::vector<const void*> nearby_;
};

std::shared_ptr<ui::RowBlock> makeInlineVideoBlock(const messages::RowBlockSpec& spec, MediaEnv env);
// A round video note: a circle with its poster that plays in place when tapped (a tap again pauses);
// starting it claims the same slot.
std::shared_ptr<ui::RowBlock> makeVideoNoteBlock(const messages::RowBlockSpec& spec, MediaEnv env);

}  // namespace talemo::media_ui
