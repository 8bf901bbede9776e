#pragma once

#include <QIODevice>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/contracts/voice_note_upload.h"

namespace talemo::net {

class CancelToken;

// Bytes sent so far and the total to send.
using ProgressCallback = std::function<void(qint64 sent, qint64 total)>;
// Opens a fresh stream for each send.
using StreamOpener = std::function<std::unique_ptr<QIODevice>()>;
using FormFields = std::vector<std::pair<QString, QString>>;

// The extra data of a round video note.
struct VideoNoteUpload {
    std::int64_t durationMs = 0;
    // "round": "1", "durationMs": the duration; throws an argument error "durationMs" ("out of range")
    // unless 1000 <= durationMs <= 60000.
    FormFields formFields() const;
};

struct UploadFileOptions {
    std::shared_ptr<CancelToken> cancel;
    std::optional<QString> filename;  // the file's own name when absent
    std::optional<contracts::VoiceNoteUpload> voice;
    std::optional<VideoNoteUpload> round;
};

struct SupportLogUpload {
    QString fileName;
    QString id;
    std::int64_t sizeBytes = 0;
};

// The name a local file is sent under: its own base name, never a folder path. Both "/" and "\" end a
// folder, so a path written either way gives only the name with its extension.
QString uploadFileName(const QString& path);

}  // namespace talemo::net
