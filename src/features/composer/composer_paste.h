#pragma once

// What a paste or a drop brings, in order of preference: files (local file URIs; others are skipped and
// logged), then an image (PNG, JPEG, GIF, WebP as they are offered, then any other image as PNG), then a
// copied message in the client's own format, then plain text.

#include <QByteArray>
#include <QString>
#include <QStringList>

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

}  // namespace talemo::composer
