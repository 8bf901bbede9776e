#pragma once

// The pictures of the emoji image set (assets/twemoji/<key>.svg), rendered once per key and pixel edge and
// kept in a bounded cache. The file is read, parsed and rendered on a worker: the window's thread only
// looks the picture up, paints a placeholder while it is being made, and repaints the windows once it has
// landed. Calls are made on the window's thread.

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace talemo::expressions {

// Whether the set has a picture for `key` (a file of that name; known after the first ask).
bool hasTwemoji(const QString& key);
// The picture of `key` at `pixelEdge` device pixels once it has been made; a null image while it is being
// made (asking starts it) and when the set has no such picture.
QImage twemojiImage(const QString& key, int pixelEdge);
// Paints the picture of `key` into the square `box`, or a faint placeholder while the picture is being
// made; false when the set has no picture (nothing painted).
bool paintTwemoji(QPainter& painter, const QRectF& box, const QString& key);

}  // namespace talemo::expressions
