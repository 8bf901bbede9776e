#pragma once

// The message list's row menu and reaction panel: the context menu of a message (reply, edit, delete, pin,
// copy, reactions, forward, the sticker's and the GIF's own entries, report, and an unsent message's retry
// and delete), and the panel of every reaction the conversation allows. Each opens over the list's view.

#include <QRect>
#include <functional>
#include <optional>

#include "core/contracts/conversation.gen.h"
#include "features/chat/actions/message_menu.h"
#include "features/chat/list/message_list_view.h"
#include "features/expressions/gifs/gifs_controller.h"

namespace talemo::ui {
class Layer;
}

namespace talemo::chat {

class MessageListScreen;

class MessageRowMenu {
public:
    explicit MessageRowMenu(MessageListScreen* screen) : screen_(screen) {}

    // Opens the row menu; for a message with a GIF whose saved and catalog state is not known yet, asks
    // for it first and waits at most 300 ms (the answer, when later, serves the next opening).
    void open(const conversations::UiMessage& m, RowMenuRequest request, std::function<void()> closed);
    void openNow(const conversations::UiMessage& m, RowMenuRequest request, std::function<void()> closed);
    // The reaction panel beside a bar (global rectangles); none while the conversation takes no reactions.
    ui::Layer* openPanel(const conversations::UiMessage& m, QRect bar, QRect bounds,
                         std::function<void()> closed);

private:
    // ---- the GIF of a message in the row menu
    // The menu's GIF: the first attachment flagged as a GIF that has an id, of a sent message outside a
    // safe, while the server offers GIFs.
    std::optional<contracts::AttachmentPayload> menuGifOf(const conversations::UiMessage& m);
    // What the GIF controller knows of the message's GIF.
    std::optional<contracts::GifOfMessage> knownGif(const conversations::UiMessage& m, const QString& gifId);
    // The GIF part of the menu for the message's GIF.
    std::optional<GifMenuSpec> gifMenuFor(const conversations::UiMessage& m);
    // The entries of a sticker: favourite, its pack, a still frame to the clipboard.
    void stickerEntries(MessageMenuInput& in, const conversations::UiMessage& m);

    MessageListScreen* screen_;
};

}  // namespace talemo::chat
