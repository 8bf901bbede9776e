#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QVector>
#include <cstdint>
#include <utility>

namespace talemo::platform {

// The application icon painted in the colours of the active colour scheme: per icon size a mask frame
// (final alpha and how each pixel is coloured), rendered to RGBA, encoded as PNG and packed into one ICO
// file. Pure functions of their inputs; renderSchemeIconOnWorker runs the whole render on a worker thread
// with its own copies of the inputs.

struct SchemeIconMaskFrame {
    int size = 0;                 // edge length, 1..256
    QByteArray alpha;             // size² bytes
    QByteArray kind;              // size² bytes: 0 gradient, 1 ink, 2 fixed colour, 3 blend
    QVector<std::int16_t> solid;  // 3 per kind-2 pixel: r, g, b × 64
    QVector<std::int16_t> blend;  // 5 per kind-3 pixel: gradient weight, ink weight (× 16384), r, g, b × 64
};

struct SchemeIconMasks {
    QList<SchemeIconMaskFrame> frames;
};

// Four 0xAARRGGBB colours; their own alpha is not used.
struct SchemeIconColors {
    std::uint32_t start = 0;
    std::uint32_t middle = 0;
    std::uint32_t end = 0;
    std::uint32_t ink = 0;
};

// Reads the mask asset: a zlib stream (RFC 1950) of "TLIM", version 1, the frame count and the frames.
// Throws std::runtime_error ("scheme icon masks: not TLIM v1", or a truncation message).
SchemeIconMasks parseSchemeIconMasks(const QByteArray& zlibStream);

QByteArray renderSchemeIconFrame(const SchemeIconMaskFrame& frame, const SchemeIconColors& colors);
// A PNG (RGBA, 8 bits, Sub filter on every row, zlib level 9).
QByteArray encodePngRgba(int width, int height, const QByteArray& rgba);
// An ICO file of PNG images: (png, size) in order.
QByteArray buildIco(const QList<std::pair<QByteArray, int>>& frames);
QByteArray renderSchemeIcon(const SchemeIconMasks& masks, const SchemeIconColors& colors);

// renderSchemeIcon on a worker thread; the result comes back through the UI thread's event loop.
QCoro::Task<QByteArray> renderSchemeIconOnWorker(SchemeIconMasks masks, SchemeIconColors colors);

// A zlib stream (RFC 1950) of `data` at `level`, and its inverse (throws std::runtime_error on a damaged
// stream).
QByteArray zlibCompress(const QByteArray& data, int level);
QByteArray zlibDecompress(const QByteArray& stream);

}  // namespace talemo::platform
