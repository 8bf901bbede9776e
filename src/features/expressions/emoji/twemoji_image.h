#pragma once

// The pictures of the emoji image set (assets/twemoji/<key>.svg), rendered once per key and pixel edge and
// kept in a bounded cache. UI thread only.

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace talemo::emoji {

// The picture of `key` at `pixelEdge` device pixels; a null image when the set has no such picture.
QImage twemojiImage(const QString& key, int pixelEdge);
// Paints the picture of `key` into the square `box`; false when there is no picture (nothing painted).
bool paintTwemoji(QPainter& painter, const QRectF& box, const QString& key);

}  // namespace talemo::emoji
