#pragma once

// The safe note: the plaintext of an "sv2." envelope, a small JSON document with the message text and, for
// each attached file, its own key and its real description. The server only ever sees the sealed uploads
// ("file.vsf"); their names, types, sizes, dimensions, durations, previews and keys live here.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/contracts/message.gen.h"
#include "core/json/json_fwd.h"

namespace talemo::safes {

struct SafeNoteFile {
    QString id{};      // the attachment id the upload returned
    QByteArray key{};  // 32 bytes, the file's own key
    QString name{};
    QString type{};  // MIME type
    std::int64_t size = 0;
    std::optional<std::int64_t> w{};
    std::optional<std::int64_t> h{};
    std::optional<std::int64_t> dur{};    // milliseconds
    std::optional<QByteArray> preview{};  // PNG of at most 20 x 20 pixels

    Json toJson() const;
    // Nothing when a required field is missing or wrong; optional fields that are wrong are left out.
    static std::optional<SafeNoteFile> fromJson(const Json& value);
    bool operator==(const SafeNoteFile&) const = default;
};

struct SafeNote {
    QString text{};
    std::vector<SafeNoteFile> files{};

    // Compact JSON: {"v":2,"text":...,"files":[...]}.
    QString encode() const;
    // Nothing for a text that is no note of this version; tolerant of each field otherwise.
    static std::optional<SafeNote> decode(const QString& text);
    bool operator==(const SafeNote&) const = default;
};

// A note whose envelope stays too long even without previews.
class SafeNoteTooLong : public std::runtime_error {
public:
    SafeNoteTooLong() : std::runtime_error("SafeNoteTooLong") {}
};
// A sealed file that does not open.
class SafeFileUnreadable : public std::runtime_error {
public:
    SafeFileUnreadable() : std::runtime_error("SafeFileUnreadable") {}
};

// The attachment as the note describes it: the note's name, type, size and dimensions over the server's
// record of the sealed upload; the record itself when the note does not name it.
contracts::AttachmentPayload sealedAttachmentView(const contracts::AttachmentPayload& attachment,
                                                  const std::vector<SafeNoteFile>& files);

}  // namespace talemo::safes
