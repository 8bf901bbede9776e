#include "features/chat/voice_notes/voice_note_storage.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include "core/logging/app_logger.h"
#include "core/platform/app_paths.h"
#include "core/state/spawn.h"
#include "core/state/worker.h"
#include "features/voice/devices/audio_device_service.h"

namespace talemo::chat {

namespace {

const logging::Logger& fileLog() {
    return logging::AppLogger::root();
}

}  // namespace

QString safeFileSegment(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                           u == '_' || u == '-';
        if (!plain) c = QLatin1Char('_');
    }
    return out;
}

QString voiceNoteProfileSegment() {
    const QString value = qEnvironmentVariable("TALEMO_PROFILE");
    return value.isEmpty() ? QStringLiteral("main") : safeFileSegment(value);
}

std::optional<std::chrono::milliseconds> probeMediaDuration(const QString& path) {
    if (!QFileInfo(path).isFile()) return std::nullopt;
    voice::startMediaFramework();
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(5 * GST_SECOND, &error);
    if (!discoverer) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.constData(), &error);
    std::optional<std::chrono::milliseconds> out;
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        const GstClockTime d = gst_discoverer_info_get_duration(info);
        if (GST_CLOCK_TIME_IS_VALID(d) && d > 0) out = std::chrono::milliseconds(d / GST_MSECOND);
    }
    if (info) g_object_unref(info);
    if (error) g_error_free(error);
    g_object_unref(discoverer);
    return out;
}

FileVoiceNoteStorage::FileVoiceNoteStorage(std::function<QString()> folder) : folder_(std::move(folder)) {}

QString FileVoiceNoteStorage::directory() {
    // The folder is made again when it went away meanwhile (cleaned up while the client runs).
    if (directory_ && (directory_->isEmpty() || QDir(*directory_).exists())) return *directory_;
    const QString base = folder_ ? folder_() : QString();
    QString dir;
    if (!base.isEmpty()) {
        dir = QDir(base).filePath(QStringLiteral("voice_notes/") + voiceNoteProfileSegment());
        if (!QDir().mkpath(dir)) {
            fileLog().warning(QStringLiteral("voiceNote.file.dir.failed ") + dir);
            dir.clear();
        }
    }
    directory_ = dir;
    return dir;
}

QString FileVoiceNoteStorage::newPath(const QString& ownerId, const QString& extension) {
    const QString dir = directory();
    if (dir.isEmpty()) return {};
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const QString path =
        QDir(dir).filePath(safeFileSegment(ownerId) + QLatin1Char('_') + id + QLatin1Char('.') + extension);
    madeHere_.insert(path);
    return path;
}

bool FileVoiceNoteStorage::exists(const QString& path) const {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

std::int64_t FileVoiceNoteStorage::sizeOf(const QString& path) const {
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

std::optional<std::chrono::milliseconds> FileVoiceNoteStorage::probeDuration(const QString& path) const {
    return probeMediaDuration(path);
}

void FileVoiceNoteStorage::remove(const QString& path) {
    madeHere_.remove(path);
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    QFile file(path);
    if (!file.remove()) fileLog().info(QStringLiteral("voiceNote.file.delete.later: ") + file.errorString());
}

void FileVoiceNoteStorage::sweep(const QString& ownerId, const QSet<QString>& keep) {
    deleteFilesOf(ownerId, keep + madeHere_);
}

void FileVoiceNoteStorage::wipe(const QString& ownerId) {
    const QString prefix = safeFileSegment(ownerId) + QLatin1Char('_');
    madeHere_.removeIf([&](const QString& path) { return QFileInfo(path).fileName().startsWith(prefix); });
    deleteFilesOf(ownerId, {});
}

state::Plug<void()> voiceNoteSweepHook;

void FileVoiceNoteStorage::deleteFilesOf(const QString& ownerId, QSet<QString> keep) {
    const QString dir = directory();
    if (dir.isEmpty()) return;
    const QString prefix = safeFileSegment(ownerId) + QLatin1Char('_');
    // Listing the folder and deleting are a worker's; the count is logged back here.
    state::spawn(
        [](QString dir, QString prefix, QSet<QString> keep) -> QCoro::Task<> {
            auto deleting = state::runInWorker([dir, prefix, keep, hook = voiceNoteSweepHook.registered()] {
                if (hook) hook();
                int deleted = 0;
                const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
                for (const QFileInfo& entry : entries) {
                    if (keep.contains(entry.absoluteFilePath()) || keep.contains(entry.filePath())) continue;
                    if (!entry.fileName().startsWith(prefix)) continue;
                    if (QFile::remove(entry.absoluteFilePath())) ++deleted;
                }
                return deleted;
            });
            const int deleted = co_await std::move(deleting);
            if (deleted > 0) fileLog().info(QStringLiteral("voiceNote.file.sweep deleted=%1").arg(deleted));
        }(dir, prefix, keep),
        QStringLiteral("voiceNote.file.sweep"));
}

const state::Provider<std::shared_ptr<VoiceNoteStorage>> voiceNoteStorageProvider(
    "voiceNoteStorageProvider", [](state::Ref&) -> std::shared_ptr<VoiceNoteStorage> {
        return std::make_shared<FileVoiceNoteStorage>([] { return platform::AppPaths::applicationFolder(); });
    });

}  // namespace talemo::chat
