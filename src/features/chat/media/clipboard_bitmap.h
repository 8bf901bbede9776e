#pragma once

// Device-independent bitmaps as other programs put them on the clipboard, turned into image files: the
// BMP file header in front of the packed bitmap (with an all-zero alpha channel made opaque), and that
// picture as PNG. Pure functions; rejected input gives none.

#include <QByteArray>
#include <optional>

namespace talemo::chat {

std::optional<QByteArray> bmpFromDib(const QByteArray& dib);
std::optional<QByteArray> pngFromDib(const QByteArray& dib);

}  // namespace talemo::chat
