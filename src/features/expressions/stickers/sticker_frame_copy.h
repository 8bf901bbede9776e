#pragma once

// One still frame of a sticker on the system clipboard as a PNG picture, whatever the sticker's format:
// the first frame of a picture (WebP, PNG, GIF), the first frame of a vector animation (TGS, drawn at
// 512 × 512) or the first frame of a video sticker (WEBM, through its own short-lived player).

#include <QByteArray>
#include <QCoroTask>
#include <chrono>
#include <optional>

#include "core/contracts/sticker.gen.h"
#include "core/state/plug.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::expressions {

// The first frame of a picture the toolkit's codecs know, as PNG; none when it decodes to nothing.
std::optional<QByteArray> pictureFramePng(const QByteArray& bytes);
// The first frame of a gzipped Lottie file, drawn into 512 × 512, as PNG; none when the bytes are not
// gzipped Lottie. Throws std::runtime_error past the decoding limits of vector stickers.
std::optional<QByteArray> tgsFramePng(const QByteArray& bytes);
inline constexpr int kTgsFrameSide = 512;
// The first frame of a video held in memory, as PNG; throws std::runtime_error when no frame is drawn
// within `firstFrame` or the player fails. The player is made for this call and ends with it.
QCoro::Task<QByteArray> videoFramePng(QByteArray bytes,
                                      std::chrono::milliseconds firstFrame = std::chrono::seconds(6));

// Puts one clipboard item with the PNG alone ("image/png"); false when the clipboard is not there.
bool writePngToClipboard(const QByteArray& png);

// Runs on the worker that draws a picture's or an animation's frame, before it draws (tests: a slow
// decoder); none: nothing. The function registered when the copy starts drawing is the one that runs.
extern state::Plug<void()> frameRenderHook;

// The sticker's frame on the clipboard: true when a PNG was written. The bytes come from the account's media
// cache, else from its media fetch (not stored then). Never throws; a failure is logged once as
// "sticker copy.error: " with its cause.
QCoro::Task<bool> copyStickerFrame(state::ProviderContainer& container, contracts::StickerPayload sticker);

}  // namespace talemo::expressions
