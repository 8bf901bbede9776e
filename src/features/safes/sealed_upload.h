#pragma once

#include <chrono>

// Sealed uploads: each file picked in a safe gets a fresh key, is sealed as a stream and uploaded as an
// opaque "file.vsf". The server learns only its sealed size; the real name, type, size, look and key go
// into the note file, which travels sealed inside the message.

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/contracts/message.gen.h"
#include "core/net/rest/rest_uploads.h"
#include "core/state/provider.h"
#include "features/safes/safe_note.h"

namespace talemo::net {
class RestPort;
}

namespace talemo::safes {

class SafeSealer;

struct SafeFileLook {
    std::optional<std::int64_t> w{};
    std::optional<std::int64_t> h{};
    std::optional<std::int64_t> dur{};
    std::optional<QByteArray> preview{};  // PNG, at most 20 x 20
    bool operator==(const SafeFileLook&) const = default;
};

struct SafeUpload {
    contracts::AttachmentPayload attachment{};
    SafeNoteFile file{};
};

// A file picked for sending: its path and the MIME type the picker reported (may be empty).
struct SafePickedFile {
    QString path{};
    QString mimeType{};
};

bool isSafeInlineImage(const QString& type);
bool isSafeInlineVideo(const QString& type);

// The last segment of the path (after "/" or "\"), trimmed; "file" when that is empty.
QString safeFileName(const SafePickedFile& file);
// The picked type in lower case unless empty or "application/octet-stream"; else the type of the name's
// extension; else "application/octet-stream".
QString safeFileType(const SafePickedFile& file);

struct SafePreview {
    int width = 0;
    int height = 0;
    QByteArray png{};
};
// The at most 20 x 20 preview of an image of the given size, decoded by `decodeAt` at the target size.
std::optional<SafePreview> safePreviewOf(QSize size, const std::function<QImage(QSize)>& decodeAt);

class SafeLookMaker {
public:
    virtual ~SafeLookMaker() = default;
    // Never fails: any error gives the empty look (logged as "safe.look.failed type=...").
    virtual QCoro::Task<SafeFileLook> look(SafePickedFile file, QString type) = 0;
};

// Images: the encoded size and a tiny preview, decoded off the UI thread (files of at most 64 MiB).
// Videos: the pixel size, the duration and a tiny preview of the first frame, which a player that never
// plays must show within 6 s.
class DeviceSafeLookMaker : public SafeLookMaker {
public:
    static constexpr qint64 kMaxImageBytes = 64LL * 1024 * 1024;
    static constexpr std::chrono::milliseconds kFirstFrame{6000};
    QCoro::Task<SafeFileLook> look(SafePickedFile file, QString type) override;
};

extern const state::Provider<std::shared_ptr<SafeLookMaker>> safeLookMakerProvider;

// Tests: called on the worker that makes each video look's player before it is made (`making` true), and on
// the one that ends it before it is ended (false). Empty by default.
void setSafeLookWorkerHook(std::function<void(bool making)> hook);

// Seals and uploads one file; `size` is the file's length as measured by the caller. Upload errors pass
// on; the file key is zeroed and every chunk cipher disposed on every path.
QCoro::Task<SafeUpload> uploadSafeFile(QString conversationId, SafePickedFile file, SafeFileLook look,
                                       net::ProgressCallback onProgress, std::shared_ptr<net::RestPort> rest,
                                       std::shared_ptr<const SafeSealer> sealer, qint64 size);

}  // namespace talemo::safes
