#pragma once

// The video player of a GIF in a message: the client's video handle, muted and looping, on the video the
// server made of the GIF;
// and the player of a video sticker, on its file.

#include "core/contracts/message.gen.h"
#include "features/chat/media/video_handle.h"
#include "features/expressions/expression_pictures.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::chat {

// Makes players of the attachment's `videoUrl` with the container's video handle factory; each player
// renews a signed link before it opens it.
expressions::GifVideoMaker gifVideoMaker(state::ProviderContainer* container,
                                         contracts::AttachmentPayload attachment);

// Makes players of video stickers with `factory`: muted, looping as asked, on the sticker's file held in
// memory.
expressions::StickerVideoMaker stickerVideoMaker(MediaVideoFactory factory);

}  // namespace talemo::chat
