#pragma once

// Limits on animated vector stickers (TGS: gzipped Lottie JSON) from any sender: the compressed file, the
// unpacked text, the canvas and the frame count are bounded before anything is drawn, so a gzip bomb or a
// giant animation shows the sticker's error look instead of exhausting memory.

#include <QByteArray>
#include <QString>

#include "core/media/fetch/cached_media_image.h"

namespace talemo::platform {
class LazyLibrary;
}

namespace talemo::expressions {

struct TgsLimits {
    qint64 compressedBytes = 256 * 1024;
    qint64 inflatedBytes = 4 * 1024 * 1024;
    int canvas = 1024;
    int frames = 600;
};

struct TgsInfo {
    int width = 0;
    int height = 0;
    double frameRate = 0;
    int frames = 0;
};

// Unpacks the gzip stream within the limits; throws std::runtime_error for bytes that are not gzip, a
// stream that ends early, or one that unpacks past the limit (inflation stops there).
QByteArray inflateTgs(const QByteArray& bytes, const TgsLimits& limits = {});
// Unpacks and reads the Lottie header ("w", "h", "fr", "ip", "op"); throws when the text is not a Lottie
// object or the canvas or the frame count is past the limits. Meant for a worker thread.
TgsInfo checkTgs(const QByteArray& bytes, const TgsLimits& limits = {});

// The vector sticker renderer (rlottie), opened by the first drawing on a worker.
platform::LazyLibrary& lottieLibrary();

// The frames of a vector sticker drawn into side × side (contain), checked against the limits first: every
// frame while they fit in `maxFrames` and `maxBytes`, else frames spread evenly over the animation with
// longer delays. Throws std::runtime_error for bytes that fail the check or that the renderer cannot read,
// and when the renderer's library is missing (naming it).
// Meant for a worker thread.
media::DecodedMedia renderTgs(const QByteArray& bytes, int side, int maxFrames = 600,
                              qint64 maxBytes = 24 * 1024 * 1024);

}  // namespace talemo::expressions
