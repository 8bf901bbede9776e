#pragma once

// The small menu of a secondary click on a link: copy the link, open it in the system browser (only web
// and mail links reach the launcher), and, where the caller allows it, remove the message's link previews.

#include <QPointF>
#include <QString>
#include <functional>

class QWidget;

namespace talemo::markdown {

// Opens the menu at the pointer (a bottom sheet titled with the URL in the phone shell). Returns at once.
// `onOpenInside` opens the client's own links ("talemo://", a message link) where the host can; without it
// they open nowhere.
void showLinkContextMenu(QWidget* context, QPointF globalPosition, const QString& url,
                         std::function<void()> onRemovePreview = {},
                         std::function<void(const QString&)> onOpenInside = {});

}  // namespace talemo::markdown
