#pragma once

#include <chrono>
#include <optional>

#include "features/chat/media/viewer_items.h"

namespace talemo::chat {

class MediaViewer;
class ViewerPage;

// The viewer's page of a video item.
ViewerPage* makeVideoPage(MediaViewer* viewer, int index, const MediaViewerItem& item,
                          std::optional<std::chrono::milliseconds> start);

}  // namespace talemo::chat
