#pragma once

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

std::shared_ptr<ui::RowBlock> makeInlineVideoBlock(const messages::RowBlockSpec& spec, MediaEnv env);
// A round video note: a circle with its poster that plays in place when tapped (a tap again pauses);
// starting it claims the same slot.
std::shared_ptr<ui::RowBlock> makeVideoNoteBlock(const messages::RowBlockSpec& spec, MediaEnv env);

}  // namespace talemo::media_ui
