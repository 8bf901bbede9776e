#pragma once

// The small menu of a secondary click on a link: copy the link, open it in the system browser (only web
// and mail links reach the launcher), and, where the caller allows it, remove the message's link previews.

#include <QPointF>
#include <QString>
#include <functional>

class QWidget;

namespace talemo::markdown {

// Opens the menu at the pointer (a bottom sheet titled with the URL in the phone shell). Returns at once.
void showLinkContextMenu(QWidget* context, QPointF globalPosition, const QString& url,
                         std::function<void()> onRemovePreview = {});

}  // namespace talemo::markdown
