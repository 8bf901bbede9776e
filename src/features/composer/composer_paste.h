#pragma once

// What a paste or a drop brings, in order of preference: files (local file URIs; others are skipped and
// logged), then an image (PNG, JPEG, GIF, WebP as they are offered, then any other image as PNG), then a
// copied message in the client's own format, then plain text.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/state/provider.h"

class QMimeData;

namespace talemo::composer {

// The client's own clipboard format of a message's wire text (mentions as tokens).
inline constexpr const char* messageWireFormat = "application/x-talemo-message";

struct PastedMedia {
    enum class Kind { none, files, image, message, text };
    Kind kind = Kind::none;
    QStringList paths;  // files
    QByteArray bytes;   // image
    QString extension;  // image: "png", "jpg", "gif", "webp"
    QString mimeType;   // image
    QString text;       // message (wire form) or text
};

// `attachments`: files and images may be taken (not while a safe's message is edited, not without
// attachments). `wire`: the copied-message format may be used (not in a safe).
PastedMedia readPastedMedia(const QMimeData& data, bool attachments, bool wire);

// Whether the clipboard's data would paste as attachments: a file URI, or a PNG, JPEG, GIF, WebP or BMP
// picture (checked in that order). Cheap: nothing is decoded.
bool clipboardOffersMedia(const QMimeData* data);

// Asks the host over "talemo/clipboard" ("hasMedia") whether the clipboard holds pasteable media: true,
// false, or none when the host has no answer (no handler, or a platform error). Every call asks anew.
using ClipboardHasMedia = std::function<QCoro::Task<std::optional<bool>>()>;
extern const state::Provider<ClipboardHasMedia> clipboardHasMediaProvider;

}  // namespace talemo::composer
