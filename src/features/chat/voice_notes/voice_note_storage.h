#pragma once

// The recording files of voice and video notes: one file per take under the application folder, in
// "voice_notes/<profile>/", named by the owner, a fresh client id and the extension. The outbox owns a file
// once a take is handed over; the recorder deletes the files of dropped takes.

#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/plug.h"
#include "core/state/provider.h"

namespace talemo::chat {

// Runs on a voice note sweep's worker before it lists the folder (tests: a slow disk); none: nothing. The
// function registered when the sweep starts is the one that runs.
extern state::Plug<void()> voiceNoteSweepHook;

class VoiceNoteStorage {
public:
    virtual ~VoiceNoteStorage() = default;
    // A new file path for a take of `ownerId` ("m4a" or "mp4"); makes the folder when needed. Empty when
    // the folder cannot be made.
    virtual QString newPath(const QString& ownerId, const QString& extension) = 0;
    virtual bool exists(const QString& path) const = 0;
    // The file's length in bytes; 0 when it cannot be read.
    virtual std::int64_t sizeOf(const QString& path) const = 0;
    // The media length of the file read from its own index; none when the file does not play (a take cut
    // off before its index was written) or cannot be read.
    virtual std::optional<std::chrono::milliseconds> probeDuration(const QString& path) const = 0;
    // Deletes the file if it exists; a failure is logged and the file left for a later sweep.
    virtual void remove(const QString& path) = 0;
    // Deletes every leftover file of `ownerId` in the folder that is not in `keep` (the file storage: on a
    // worker, after the call returns). The takes this run made are not leftovers: one may be recording while
    // the outbox has not been read yet.
    virtual void sweep(const QString& ownerId, const QSet<QString>& keep) = 0;
    // Deletes every file of `ownerId`, those of this run too (signing out).
    virtual void wipe(const QString& ownerId) { sweep(ownerId, {}); }
};

class FileVoiceNoteStorage : public VoiceNoteStorage {
public:
    // `folder` gives the application folder (asked once, at the first use).
    explicit FileVoiceNoteStorage(std::function<QString()> folder);

    QString newPath(const QString& ownerId, const QString& extension) override;
    bool exists(const QString& path) const override;
    std::int64_t sizeOf(const QString& path) const override;
    std::optional<std::chrono::milliseconds> probeDuration(const QString& path) const override;
    void remove(const QString& path) override;
    void sweep(const QString& ownerId, const QSet<QString>& keep) override;
    void wipe(const QString& ownerId) override;

    // The folder of this profile's takes (made on first use); empty when it cannot be made.
    QString directory();

private:
    std::function<QString()> folder_;
    std::optional<QString> directory_;
    // The paths this run gave out and did not remove.
    QSet<QString> madeHere_;
    void deleteFilesOf(const QString& ownerId, QSet<QString> keep);
};

// Every character outside A-Z, a-z, 0-9, "_" and "-" becomes "_".
QString safeFileSegment(const QString& text);
// The profile folder's name: TALEMO_PROFILE made safe, "main" when it is unset or empty.
QString voiceNoteProfileSegment();
// The media length of a file as its container tells it (GStreamer's discoverer); none when the file does
// not decode.
std::optional<std::chrono::milliseconds> probeMediaDuration(const QString& path);

extern const state::Provider<std::shared_ptr<VoiceNoteStorage>> voiceNoteStorageProvider;

}  // namespace talemo::chat
