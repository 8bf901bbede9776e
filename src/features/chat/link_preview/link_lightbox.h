#pragma once

// The lightbox of a link's picture: the picture over a black barrier across the window, fitted inside
// with 48 pixels of margin, zoomed with the wheel and panned by dragging; a press outside the picture or
// the close button (16 from the top and right edges) closes it, as does Escape.

#include <QString>

#include "features/chat/link_preview/link_preview_card.h"

class QWidget;

namespace talemo::chat {

void openLinkLightbox(QWidget* from, const QString& pictureUrl, LinkPreviewEnv env);

}  // namespace talemo::chat
