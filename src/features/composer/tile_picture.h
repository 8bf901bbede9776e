#pragma once

// The picture of an attachment tile that has no bytes at hand (an image already on the service, as when a
// message with pictures is edited): read through the media cache, downloaded on a miss, decoded off the UI
// thread. A picture that cannot be loaded gives no answer: the tile stays as it is.

#include <QImage>
#include <QString>
#include <functional>

class QWidget;

namespace talemo::composer {

// Loads the picture at `url` (made absolute against the service) for `tile`; `done` runs on the UI thread
// while the tile lives.
void loadTilePicture(QWidget* tile, const QString& url, std::function<void(QImage)> done);

}  // namespace talemo::composer
