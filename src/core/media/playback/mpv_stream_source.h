#pragma once

#include <QtGlobal>
#include <memory>

struct mpv_handle;
class QIODevice;

namespace talemo::media {

// A file that libmpv plays while it arrives, so that the player never opens an outside address itself: the
// fetch service writes the body into `sink()` (on the owning thread) and libmpv reads "talemo-stream://body"
// on its own threads, each read waiting for bytes that have not come yet and ending at the end of the body,
// at a failure or at abort(). The body is held in a temporary file, not in memory.
class MpvStreamSource {
public:
    static constexpr const char* kLocator = "talemo-stream://body";

    MpvStreamSource();
    ~MpvStreamSource();
    MpvStreamSource(const MpvStreamSource&) = delete;
    MpvStreamSource& operator=(const MpvStreamSource&) = delete;

    // Makes the temporary file the body goes to, before the player opens kLocator; false when it cannot.
    bool prepare();
    // Adds the protocol to `handle` (after its initialisation); the libmpv status (negative on failure).
    // The source must outlive the handle, and abort() must be called before the handle is destroyed.
    int addTo(mpv_handle* handle);
    // Where the body is written; owned by the source.
    QIODevice* sink();
    // The length of the whole body, when the answer gives it.
    void setTotal(qint64 total);
    // The body has ended: whole (`complete`) or not (reads past what came fail).
    void finish(bool complete);
    // Ends every read now (before the player is destroyed, so that none of its threads waits).
    void abort();
    // The bytes written so far.
    qint64 written() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QIODevice> sink_;
};

}  // namespace talemo::media
