#include "features/conversations/outbox/outbox_files.h"

#include <QDir>
#include <QFileInfo>

#include "core/logging/app_logger.h"
#include "core/media/media_cache.h"
#include "core/media/metadata_strip.h"
#include "core/platform/atomic_file.h"
#include "core/platform/file_io_queue.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/ref.h"
#include "core/state/worker.h"

namespace talemo::conversations {

QString guessFileType(const QString& name, const std::optional<QString>& type) {
    if (type && type->contains(QLatin1Char('/'))) return *type;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    static const std::map<QString, QString> types = {
        {"png", "image/png"},       {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},       {"webp", "image/webp"}, {"bmp", "image/bmp"},
        {"heic", "image/heic"},     {"mp4", "video/mp4"},   {"m4v", "video/mp4"},
        {"mov", "video/quicktime"}, {"webm", "video/webm"}, {"mkv", "video/x-matroska"},
        {"mp3", "audio/mpeg"},      {"m4a", "audio/mp4"},   {"ogg", "audio/ogg"},
        {"oga", "audio/ogg"},       {"wav", "audio/wav"},   {"pdf", "application/pdf"},
        {"zip", "application/zip"}, {"txt", "text/plain"},
    };
    const auto it = types.find(ext);
    return it == types.end() ? QStringLiteral("application/octet-stream") : it->second;
}

QString keptCopyExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1) return QStringLiteral("bin");
    const QString ext = name.mid(dot + 1).toLower();
    if (ext.size() > 10) return QStringLiteral("bin");
    for (const QChar c : ext)
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
            return QStringLiteral("bin");
    return ext;
}

std::optional<QString> OutboxFileSource::pathOf(const QString& picked) {
    if (picked.isEmpty() || !QFileInfo(picked).isAbsolute() || !QFileInfo(picked).isFile())
        return std::nullopt;
    return picked;
}

std::optional<OutboxFileHandle> OutboxFileSource::open(const OutboxFile& file) {
    if (!file.path || file.path->isEmpty() || !QFileInfo(*file.path).isFile()) return std::nullopt;
    return OutboxFileHandle{*file.path, file.type};
}

QCoro::Task<OutboxFile> OutboxFileSource::keep(QByteArray bytes, OutboxFile file, QString userId) const {
    // The path is named here, on the calling thread (the storage is not shared with the file thread); only
    // the write runs there. Nothing of `this` is used after the wait.
    if (!storage_.newPath) throw std::runtime_error("outbox: no recording storage");
    const QString path = storage_.newPath(userId, keptCopyExtension(file.name));
    if (path.isEmpty()) throw std::runtime_error("outbox: cannot create the file folder");
    auto writing =
        platform::FileIoQueue::run([path, bytes] { return platform::AtomicFile::write(path, bytes, 0600); });
    const QString error = co_await std::move(writing);
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
    file.path = path;
    file.owned = true;
    co_return file;
}

void OutboxFileSource::release(const OutboxFile& file) const {
    if (!file.owned || !file.path) return;
    const QString error = platform::AtomicFile::remove(*file.path);
    if (!error.isEmpty())
        logging::AppLogger::root().fine(QStringLiteral("outbox.file.release failed: ") + error);
}

// ---- previews

void OutboxPreviews::expire() {
    const std::int64_t now = nowMs_();
    for (auto it = byUrl_.order.begin(); it != byUrl_.order.end();) {
        if (it->second.at <= now - stashLifetimeMs) {
            total_ -= it->second.bytes.size();
            byUrl_.at.erase(it->first);
            it = byUrl_.order.erase(it);
        } else {
            ++it;
        }
    }
}

void OutboxPreviews::evict() {
    while (total_ > budget && !byId_.order.empty()) {
        total_ -= byId_.order.front().second.size();
        byId_.at.erase(byId_.order.front().first);
        byId_.order.pop_front();
    }
    while (total_ > budget && !byUrl_.order.empty()) {
        total_ -= byUrl_.order.front().second.bytes.size();
        byUrl_.at.erase(byUrl_.order.front().first);
        byUrl_.order.pop_front();
    }
}

void OutboxPreviews::putById(const QString& id, QByteArray bytes) {
    if (const auto it = byId_.at.find(id); it != byId_.at.end()) {
        total_ -= it->second->second.size();
        byId_.order.erase(it->second);
        byId_.at.erase(it);
    }
    byId_.order.emplace_back(id, std::move(bytes));
    byId_.at[id] = std::prev(byId_.order.end());
}

void OutboxPreviews::dropById(const QString& id) {
    const auto it = byId_.at.find(id);
    if (it == byId_.at.end()) return;
    total_ -= it->second->second.size();
    byId_.order.erase(it->second);
    byId_.at.erase(it);
}

void OutboxPreviews::stashByUrl(const QString& url, QByteArray bytes) {
    expire();
    if (bytes.isEmpty() || bytes.size() > maxEntry) return;
    if (const auto it = byUrl_.at.find(url); it != byUrl_.at.end()) {
        total_ -= it->second->second.bytes.size();
        byUrl_.order.erase(it->second);
        byUrl_.at.erase(it);
    }
    total_ += bytes.size();
    byUrl_.order.emplace_back(url, Stash{std::move(bytes), nowMs_()});
    byUrl_.at[url] = std::prev(byUrl_.order.end());
    evict();
}

void OutboxPreviews::stashById(const QString& id, QByteArray bytes) {
    expire();
    if (bytes.isEmpty() || bytes.size() > maxEntry) return;
    total_ += bytes.size();
    putById(id, std::move(bytes));
    evict();
}

void OutboxPreviews::holdLocal(const QString& fileKey, QByteArray bytes) {
    if (bytes.isEmpty() || bytes.size() > maxEntry) return;
    if (const auto it = local_.find(fileKey); it != local_.end()) total_ -= it->second.size();
    total_ += bytes.size();
    local_[fileKey] = std::move(bytes);
    evict();
}

void OutboxPreviews::releaseLocal(const QString& fileKey) {
    const auto it = local_.find(fileKey);
    if (it == local_.end()) return;
    total_ -= it->second.size();
    local_.erase(it);
}

std::optional<QByteArray> OutboxPreviews::bytesFor(const contracts::AttachmentPayload& attachment) {
    expire();
    if (const auto key = localAttachmentKey(attachment)) {
        const auto it = local_.find(*key);
        if (it == local_.end()) return std::nullopt;
        return it->second;
    }
    if (attachment.id) {
        if (const auto it = byId_.at.find(*attachment.id); it != byId_.at.end()) {
            byId_.order.splice(byId_.order.end(), byId_.order, it->second);  // read: the newest now
            return it->second->second;
        }
    }
    if (const auto it = byUrl_.at.find(attachment.url); it != byUrl_.at.end())
        return it->second->second.bytes;
    return std::nullopt;
}

void OutboxPreviews::adopt(const std::vector<contracts::AttachmentPayload>& attachments) {
    expire();
    for (const auto& a : attachments) {
        if (!a.id) continue;
        const auto it = byUrl_.at.find(a.url);
        if (it == byUrl_.at.end()) continue;
        QByteArray bytes = std::move(it->second->second.bytes);
        byUrl_.order.erase(it->second);
        byUrl_.at.erase(it);
        putById(*a.id, std::move(bytes));  // the moved bytes stay counted
    }
}

void OutboxPreviews::adoptLocal(const QString& fileKey, const contracts::AttachmentPayload& attachment,
                                const OutboxFile& file) {
    if (attachment.id && file.path && !file.owned) {
        if (const auto it = files_.at.find(*attachment.id); it != files_.at.end()) {
            files_.order.erase(it->second);
            files_.at.erase(it);
        }
        files_.order.emplace_back(*attachment.id, file);
        files_.at[*attachment.id] = std::prev(files_.order.end());
        while (files_.order.size() > 256) {
            files_.at.erase(files_.order.front().first);
            files_.order.pop_front();
        }
    }
    const auto it = local_.find(fileKey);
    if (it == local_.end()) return;
    QByteArray bytes = std::move(it->second);
    local_.erase(it);
    if (!attachment.id) {
        total_ -= bytes.size();
        return;
    }
    putById(*attachment.id, std::move(bytes));
}

std::optional<OutboxFile> OutboxPreviews::takeFile(const QString& attachmentId) {
    const auto it = files_.at.find(attachmentId);
    if (it == files_.at.end()) return std::nullopt;
    OutboxFile file = std::move(it->second->second);
    files_.order.erase(it->second);
    files_.at.erase(it);
    return file;
}

bool seedsOwnMedia(const contracts::AttachmentPayload& attachment) {
    return attachment.id && !attachment.sealed && !attachment.voice && !attachment.round &&
           !attachment.withheld && attachment.type.startsWith(QLatin1String("image/"));
}

QCoro::Task<> seedOwnMedia(contracts::MessagePayload message, std::shared_ptr<media::MediaCache> cache,
                           std::shared_ptr<OutboxPreviews> previews, OutboxFileReader readFile) {
    if (!cache || !previews || !message.attachments) co_return;
    const std::vector<contracts::AttachmentPayload> attachments(message.attachments->begin(),
                                                                message.attachments->end());
    for (const contracts::AttachmentPayload& a : attachments) {
        if (!a.id) continue;
        const std::optional<OutboxFile> file = previews->takeFile(*a.id);
        if (!seedsOwnMedia(a)) continue;
        try {
            std::optional<QByteArray> bytes = previews->bytesFor(a);
            QString source = QStringLiteral("preview");
            // The file (up to a preview's size) is read, and the picture brought to its uploaded form, on
            // a worker.
            if (!bytes && file && readFile) {
                // Up to 8 MiB from the disk: on the file thread, never on the UI thread.
                auto reading =
                    platform::FileIoQueue::run([readFile, kept = *file] { return readFile(kept); });
                bytes = co_await std::move(reading);
                source = QStringLiteral("file");
            }
            if (!bytes || bytes->isEmpty()) continue;
            auto converting = state::runInWorker([b = *bytes] { return media::pictureAsUploaded(b); });
            const std::optional<QByteArray> uploaded = co_await std::move(converting);
            if (!uploaded) continue;
            const QString key = media::mediaKeyForUrl(a.url);
            const qsizetype length = uploaded->size();
            auto putting = cache->put(key, *uploaded);
            co_await putting;
            logging::AppLogger::root().info(QStringLiteral("mediaCache.seed message=") + message.id +
                                            QStringLiteral(" bytes=") + QString::number(length) +
                                            QStringLiteral(" from=") + source);
        } catch (const std::exception& e) {
            logging::AppLogger::root().warning(QStringLiteral("mediaCache.seed.failed: ") +
                                               QString::fromUtf8(e.what()));
        }
    }
}

const state::Provider<std::shared_ptr<OutboxFileSource>> outboxFileSourceProvider(
    "outboxFileSourceProvider", [](state::Ref&) { return std::make_shared<OutboxFileSource>(); });

const state::Provider<std::shared_ptr<OutboxPreviews>> outboxPreviewsProvider(
    "outboxPreviewsProvider", [](state::Ref& ref) {
        state::Clock* clock = ref.read(state::clockProvider);
        return std::make_shared<OutboxPreviews>([clock] { return clock->wallNowMs(); });
    });

}  // namespace talemo::conversations
