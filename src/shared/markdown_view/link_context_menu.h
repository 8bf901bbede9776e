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
// the route of the nearest of `context` and its ancestors that has one (setInsideLinkRoute) opens them,
// and without any they open nowhere.
void showLinkContextMenu(QWidget* context, QPointF globalPosition, const QString& url,
                         std::function<void()> onRemovePreview = {},
                         std::function<void(const QString&)> onOpenInside = {});

// Where the client's own links open from the link menus of `host` and of the widgets inside it (the
// message list routes them as a tap on them does, also for its link previews). Replaces an earlier route;
// it goes with `host`.
void setInsideLinkRoute(QWidget* host, std::function<void(const QString&)> open);

}  // namespace talemo::markdown
