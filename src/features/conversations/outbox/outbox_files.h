#pragma once

// The local files of queued messages and their previews: the MIME type of a picked file, the private copy
// the outbox keeps of a file it cannot reopen later, and the image bytes kept in memory so that pending
// and freshly sent attachments are drawn without a download.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/state/provider.h"
#include "features/conversations/outbox/outbox_records.h"

namespace talemo::media {
class MediaCache;
}  // namespace talemo::media

namespace talemo::conversations {

// The type when it names one ("a/b"), else the type of the name's extension ("application/octet-stream"
// for an unknown one).
QString guessFileType(const QString& name, const std::optional<QString>& type = std::nullopt);

// The extension of the outbox's copy of a file: the name's extension in lower case when it is 1 to 10
// letters or digits (a..z, 0..9), else "bin"; never anything that could change the copy's folder or name.
QString keptCopyExtension(const QString& name);

// Where the outbox keeps its copies of picked files: the recording storage of voice and video notes, which
// names a new file by its owner ("<owner>_<id>.<ext>") and sweeps the owner's files that no item holds.
// Installed by the voice notes feature.
struct OutboxRecordingStorage {
    std::function<QString(const QString& ownerId, const QString& extension)> newPath = nullptr;
};

// A readable local file of a queued item: its path and the MIME type it is sent with.
struct OutboxFileHandle {
    QString path;
    QString mimeType;
};

// Access to the local files of queued items. Copies go into the recording storage; copies kept earlier in
// the profile's former "outbox-files" folder are still opened and released by the paths their items hold.
class OutboxFileSource {
public:
    void setStorage(OutboxRecordingStorage storage) { storage_ = std::move(storage); }
    // The path of a picked file when it is absolute and exists, else none.
    static std::optional<QString> pathOf(const QString& picked);
    // The file's bytes on disk with its type, or none when it has no path or the file is gone.
    static std::optional<OutboxFileHandle> open(const OutboxFile& file);
    // Copies the bytes of a picked file the outbox cannot reopen later (a pasted picture, data dropped from
    // another program) into a new file of the recording storage, written and flushed on the file thread, and
    // gives the record with that path and `owned`; the copy goes when the file is released, and the sweep of
    // the storage removes copies no item holds. Throws without a storage, or on a write error.
    QCoro::Task<OutboxFile> keep(QByteArray bytes, OutboxFile file, QString userId) const;
    // Deletes the kept copy of an owned file; never the user's own files.
    void release(const OutboxFile& file) const;

private:
    OutboxRecordingStorage storage_;
};

// Preview bytes of images being sent: by server attachment id (least recently used first out), stashed by
// url for 120 s, and held by file key until the file is uploaded. At most 8 MiB per entry; the total is
// brought back to 48 MiB by dropping by-id entries first, then stashes; held local bytes are never dropped.
class OutboxPreviews {
public:
    static constexpr qsizetype maxEntry = 8 * 1024 * 1024;
    static constexpr qsizetype budget = 48 * 1024 * 1024;
    static constexpr std::int64_t stashLifetimeMs = 120'000;

    explicit OutboxPreviews(std::function<std::int64_t()> nowMs) : nowMs_(std::move(nowMs)) {}

    void stashByUrl(const QString& url, QByteArray bytes);
    // The picture of a sealed upload, kept under its attachment id from the start, so that a lock of its
    // safe (dropById) takes it even before the message is stored.
    void stashById(const QString& id, QByteArray bytes);
    void holdLocal(const QString& fileKey, QByteArray bytes);
    // Lets go of bytes held for a local file (a send that failed before the outbox took the file).
    void releaseLocal(const QString& fileKey);
    std::optional<QByteArray> bytesFor(const contracts::AttachmentPayload& attachment);
    // Uploaded attachments whose url has a stash: the bytes move to their id.
    void adopt(const std::vector<contracts::AttachmentPayload>& attachments);
    // A file was uploaded as this attachment: its held bytes move to the attachment's id.
    void adoptLocal(const QString& fileKey, const contracts::AttachmentPayload& attachment,
                    const OutboxFile& file);
    // Removes and gives back the file that was uploaded as this attachment, if one was remembered.
    std::optional<OutboxFile> takeFile(const QString& attachmentId);
    // Forgets the bytes kept under an attachment id (a safe that closed).
    void dropById(const QString& id);
    qsizetype totalBytes() const { return total_; }

private:
    struct Stash {
        QByteArray bytes;
        std::int64_t at = 0;
    };
    template <class V>
    struct Ordered {
        std::list<std::pair<QString, V>> order;
        std::unordered_map<QString, typename std::list<std::pair<QString, V>>::iterator> at;
    };
    void expire();
    void evict();
    void putById(const QString& id, QByteArray bytes);

    std::function<std::int64_t()> nowMs_;
    Ordered<QByteArray> byId_;
    Ordered<Stash> byUrl_;
    std::unordered_map<QString, QByteArray> local_;
    Ordered<OutboxFile> files_;
    qsizetype total_ = 0;
};

// An attachment whose bytes the sender may put into the media cache at once: it has an id, is a picture
// ("image/"), and is neither sealed, a voice or round note, nor withheld.
bool seedsOwnMedia(const contracts::AttachmentPayload& attachment);

// Reads the bytes of a local file the outbox knows (none when it is gone or unreadable).
using OutboxFileReader = std::function<std::optional<QByteArray>(const OutboxFile&)>;

// Puts the pictures of an own stored message into the media cache under their urls' keys, from the
// preview bytes or else from the file that was uploaded, as the upload sent them (metadata removed), so
// they show at once instead of being downloaded again. The file remembered for each attachment is
// forgotten either way. One attachment after the other; a failure is logged and the next one follows.
QCoro::Task<> seedOwnMedia(contracts::MessagePayload message, std::shared_ptr<media::MediaCache> cache,
                           std::shared_ptr<OutboxPreviews> previews, OutboxFileReader readFile);

// The preview bytes of the account's container (wall clock of the container's clock).
extern const state::Provider<std::shared_ptr<OutboxPreviews>> outboxPreviewsProvider;
// The file source of the account's container (its copies go into the recording storage once installed).
extern const state::Provider<std::shared_ptr<OutboxFileSource>> outboxFileSourceProvider;

}  // namespace talemo::conversations
