#include "features/update/updater_service.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStorageInfo>
#include <QUrl>

#include "core/json/failures.h"
#include "core/logging/app_logger.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "core/state/worker.h"
#include "core/update/version_order.h"

namespace talemo::update {

namespace {

const logging::Logger& log() {
    static const logging::Logger logger(QStringLiteral("updater"));
    return logger;
}

constexpr qint64 kProgressGapMs = 300;
constexpr qint64 kMaxMarkerBytes = 64 * 1024;

QString nowText() {
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

QString describe(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

}  // namespace

QString statusLabel(DesktopUpdateStatus status) {
    switch (status) {
        case DesktopUpdateStatus::unsupported:
            return QStringLiteral("unsupported");
        case DesktopUpdateStatus::idle:
            return QStringLiteral("idle");
        case DesktopUpdateStatus::checking:
            return QStringLiteral("checking");
        case DesktopUpdateStatus::available:
            return QStringLiteral("available");
        case DesktopUpdateStatus::downloading:
            return QStringLiteral("downloading");
        case DesktopUpdateStatus::ready:
            return QStringLiteral("ready");
        case DesktopUpdateStatus::notAvailable:
            return QStringLiteral("notAvailable");
        case DesktopUpdateStatus::error:
            return QStringLiteral("error");
    }
    return QStringLiteral("error");
}

UpdaterService::UpdaterService(Options options, UpdateFeedPort& feed)
    : options_(std::move(options)), feed_(feed), verdict_(options_.keys, options_.updatesDir) {
    state_.supported = options_.supported;
    state_.status = options_.supported ? DesktopUpdateStatus::idle : DesktopUpdateStatus::unsupported;
    state_.currentVersion = options_.currentVersion;
}

UpdaterService::~UpdaterService() {
    life_.end();  // a check still awaiting the feed touches nothing of this service from then on
}

QString UpdaterService::manifestFileName() const {
    return QStringLiteral("latest-") + options_.platform + QStringLiteral(".json");
}

QString UpdaterService::betaManifestFileName() const {
    return QStringLiteral("latest-beta-") + options_.platform + QStringLiteral(".json");
}

void UpdaterService::publish(DesktopUpdateState next) {
    if (next == state_) return;
    state_ = std::move(next);
    if (options_.onState) options_.onState(state_);
}

QCoro::Task<std::optional<UpdateManifest>> UpdaterService::getManifest(QString file, bool absentIsNull) {
    const UpdateFeedPort::Answer answer = co_await feed_.get(options_.feedBase + QLatin1Char('/') + file);
    if (absentIsNull && (answer.status == 404 || answer.status == 403)) co_return std::nullopt;
    if (answer.status != 200) {
        throw std::runtime_error("update feed returned HTTP " + std::to_string(answer.status));
    }
    co_return UpdateManifest::parse(answer.body);
}

QCoro::Task<UpdaterService::Fetched> UpdaterService::fetchManifest(UpdateChannel channel) {
    if (channel == UpdateChannel::stable) {
        auto asking = state::owned(life_.token(), getManifest(manifestFileName(), false));
        auto manifest = co_await asking;
        co_return Fetched{*manifest, UpdateChannel::stable};
    }
    std::optional<UpdateManifest> stable;
    std::exception_ptr stableFailure;
    try {
        auto askingStable = state::owned(life_.token(), getManifest(manifestFileName(), false));
        stable = co_await askingStable;
    } catch (const std::exception&) {
        stableFailure = std::current_exception();
    }
    std::optional<UpdateManifest> beta;
    try {
        auto askingBeta = state::owned(life_.token(), getManifest(betaManifestFileName(), true));
        beta = co_await askingBeta;
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("updater.beta.failed error=") + describe(e));
    }
    if (stableFailure) {
        if (!beta) std::rethrow_exception(stableFailure);
        log().warning(QStringLiteral("updater.stable.failed error=") + state::errorText(stableFailure));
        co_return Fetched{*beta, UpdateChannel::beta};
    }
    if (beta && compareVersions(beta->version, stable->version) > 0)
        co_return Fetched{*beta, UpdateChannel::beta};
    co_return Fetched{*stable, UpdateChannel::stable};
}

QCoro::Task<DesktopUpdateState> UpdaterService::check() {
    if (!options_.supported || checking_ || downloading_) co_return snapshot();
    checking_ = true;
    log().fine(QStringLiteral("updater.check.requested currentVersion=") + options_.currentVersion +
               QStringLiteral(" previousStatus=") + statusLabel(state_.status));
    DesktopUpdateState checking = state_;
    checking.status = DesktopUpdateStatus::checking;
    checking.error.reset();
    checking.progress.reset();
    checking.notTaken.reset();
    checking.lastCheckedAt = nowText();
    publish(checking);
    try {
        const UpdateChannel channel = options_.channel ? options_.channel() : UpdateChannel::stable;
        if (readyVersion_ && !shouldOfferVersion(*readyVersion_, channel, options_.currentVersion)) {
            log().info(QStringLiteral("updater.pending.discard version=") + *readyVersion_ +
                       QStringLiteral(" channel=") + wireName(channel));
            discardPending();
        }
        auto fetching = state::owned(life_.token(), fetchManifest(channel));
        const Fetched fetched = co_await fetching;
        const UpdateManifest& manifest = fetched.manifest;
        const UpdateArtifact artifact = topLevelArtifact(manifest);
        const UpdateSignatureVerdict verdict = verdict_.verdictOf(manifest, artifact, fetched.source);
        const bool offerable = shouldOfferVersion(manifest.version, channel, options_.currentVersion);
        const bool offered = offerable && (!noEffect_ || isNewerVersion(manifest.version, *noEffect_));
        if (!offered) {
            discardPending();
            log().fine(QStringLiteral("updater.notAvailable version=") + manifest.version);
            DesktopUpdateState next = state_;
            next.status = DesktopUpdateStatus::notAvailable;
            next.version = manifest.version;
            next.releaseDate = manifest.releaseDate;
            next.error.reset();
            next.progress.reset();
            next.readyFile.reset();
            next.notTaken = offerable ? noEffect_ : std::nullopt;
            publish(next);
        } else {
            if (verdict != UpdateSignatureVerdict::valid) {
                log().warning(QStringLiteral("updater.signature.refused verdict=") + verdictName(verdict) +
                              QStringLiteral(" version=") + manifest.version + QStringLiteral(" kind=") +
                              artifact.kind + QStringLiteral(" source=") + wireName(fetched.source));
                throw UpdateSignatureException(verdict);
            }
            log().info(QStringLiteral("updater.available version=") + manifest.version +
                       QStringLiteral(" channel=") + wireName(channel) + QStringLiteral(" source=") +
                       wireName(fetched.source) +
                       (isDowngrade(manifest.version, options_.currentVersion)
                            ? QStringLiteral(" rollback=true")
                            : QString()));
            DesktopUpdateState next = state_;
            next.status = DesktopUpdateStatus::available;
            next.version = manifest.version;
            next.releaseDate = manifest.releaseDate;
            next.error.reset();
            next.progress.reset();
            publish(next);
            if (readyVersion_ == manifest.version && readyFile_ && QFileInfo::exists(*readyFile_)) {
                DesktopUpdateState ready = state_;
                ready.status = DesktopUpdateStatus::ready;
                ready.readyFile = readyFile_;
                publish(ready);
            } else {
                auto downloading = state::owned(life_.token(), download(manifest, artifact));
                co_await downloading;
            }
        }
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("updater.check.failed error=") + describe(e));
        DesktopUpdateState next = state_;
        next.error = describe(e);
        next.progress.reset();
        // A failed check leaves a verified update installable: it stays ready and only the error is set.
        if (readyFile_ && QFileInfo::exists(*readyFile_)) {
            next.status = DesktopUpdateStatus::ready;
            next.version = readyVersion_;
            next.readyFile = readyFile_;
        } else {
            next.status = DesktopUpdateStatus::error;
        }
        publish(next);
    }
    checking_ = false;
    if (recheck_) {
        recheck_ = false;
        auto again = state::owned(life_.token(), check());
        co_return co_await again;
    }
    co_return snapshot();
}

void UpdaterService::channelChanged() {
    if (!options_.supported || !life_.alive()) return;
    if (checking_ || downloading_) {
        recheck_ = true;
        return;
    }
    auto run = [](UpdaterService* service) -> QCoro::Task<> { co_await service->check(); };
    state::spawnFor(life_.token())(run(this), QStringLiteral("updater.channelChanged"));
}

QString UpdaterService::installerName(const QString& resolvedUrl, const QString& version) const {
    const QString segment = QUrl(resolvedUrl).path().section(QLatin1Char('/'), -1);
    // One bare segment only: anything else could name a place outside the updates folder.
    const bool bare = !segment.isEmpty() && segment != u"." && segment != u".." && !segment.contains(u'/') &&
                      !segment.contains(u'\\') && !segment.contains(QChar(0));
    return bare ? segment : QStringLiteral("talemo-") + version + QStringLiteral("-update.bin");
}

QCoro::Task<> UpdaterService::download(UpdateManifest manifest, UpdateArtifact artifact) {
    downloading_ = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{downloading_};
    const QUrl resolved = QUrl(options_.feedBase + QLatin1Char('/')).resolved(QUrl(artifact.url));
    if (resolved.scheme() != u"http" && resolved.scheme() != u"https") {
        throw std::runtime_error("update artifact url is not http(s)");
    }
    log().info(QStringLiteral("updater.download url=") + resolved.toString());
    QDir().mkpath(options_.updatesDir);
    const QString name = installerName(resolved.toString(), manifest.version);
    const QString path = QDir(options_.updatesDir).filePath(name);
    const QString part = path + QStringLiteral(".part");
    const qint64 room = QStorageInfo(options_.updatesDir).bytesAvailable();
    const qint64 limit = room > 0 ? std::min(kMaxInstallerBytes, room) : kMaxInstallerBytes;

    state::Clock* clock = options_.clock;
    const auto now = [clock] {
        return clock ? static_cast<qint64>(clock->monotonicNow().count())
                     : QDateTime::currentMSecsSinceEpoch();
    };
    const qint64 started = now();
    qint64 lastAt = started;
    qint64 lastReceived = 0;
    qint64 speed = 0;
    const state::AliveToken alive = life_.token();
    auto progress = [&, alive](qint64 received, qint64 total) {
        if (!alive) return;
        if (received > limit || (total > limit)) throw std::runtime_error("update artifact too large");
        const qint64 at = now();
        const qint64 gap = at - lastAt;
        if (gap < kProgressGapMs && received != total) return;
        if (gap > 0) {
            speed = (received - lastReceived) * 1000 / gap;
        } else if (at - started > 0) {
            speed = received * 1000 / (at - started);
        }
        lastAt = at;
        lastReceived = received;
        DesktopUpdateState next = state_;
        next.status = DesktopUpdateStatus::downloading;
        next.error.reset();
        next.progress = DesktopUpdateProgress{total >= 1 ? double(received) * 100.0 / double(total) : 0.0,
                                              received, total > 0 ? total : 0, speed};
        publish(next);
    };
    try {
        // The partial file is removed however the download ends, also with the service gone.
        auto fetching = state::owned(alive, feed_.download(resolved.toString(), part, progress));
        co_await fetching;
    } catch (...) {
        QFile::remove(part);
        throw;
    }
    const QString expected = artifact.sha512.value_or(QString());
    // The whole package is read for its digest: on a worker, never on the UI thread.
    const auto hash = options_.hash;
    auto hashing = state::runInWorker(
        [hash, part]() -> std::optional<QString> { return hash ? hash(part) : fileSha512(part); });
    auto hashed = state::owned(alive, std::move(hashing));
    const std::optional<QString> digest = co_await hashed;
    if (expected.isEmpty() || !digest || *digest != expected) {
        QFile::remove(part);
        throw json::FormatFailure("update artifact sha512 mismatch");
    }
    QFile::remove(path);
    if (!QFile::rename(part, path)) {
        QFile::remove(part);
        throw std::runtime_error("update artifact could not be kept");
    }
    // The verified package is a program of the user's alone: it can be started, by its owner only.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    readyVersion_ = manifest.version;
    readyFile_ = path;
    // Compact, in the order version, file, size, sha512 (a JSON string escapes each text).
    const auto text = [](const QString& value) {
        const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    const QByteArray bytes = "{\"version\":" + text(manifest.version) + ",\"file\":" + text(name) +
                             ",\"size\":" + QByteArray::number(QFileInfo(path).size()) +
                             ",\"sha512\":" + text(*digest) + "}";
    QSaveFile file(QDir(options_.updatesDir).filePath(QStringLiteral("pending.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        log().warning(QStringLiteral("updater.marker.write error=") + file.errorString());
    }
    log().info(QStringLiteral("updater.ready version=") + manifest.version + QStringLiteral(" file=") + path);
    DesktopUpdateState ready = state_;
    ready.status = DesktopUpdateStatus::ready;
    ready.error.reset();
    ready.progress.reset();
    ready.version = manifest.version;
    ready.releaseDate = manifest.releaseDate;
    ready.readyFile = path;
    publish(ready);
}

void UpdaterService::discardPending() {
    if (!readyVersion_ && !readyFile_) return;
    const std::optional<QString> file = readyFile_;
    readyVersion_.reset();
    readyFile_.reset();
    QFile::remove(QDir(options_.updatesDir).filePath(QStringLiteral("pending.json")));
    if (file) QFile::remove(*file);
}

QCoro::Task<DesktopUpdateState> UpdaterService::install() {
    const bool ready =
        state_.status == DesktopUpdateStatus::ready || state_.status == DesktopUpdateStatus::checking;
    if (!readyFile_ || !readyVersion_ || !ready || installing_) co_return snapshot();
    installing_ = true;
    const QString version = *readyVersion_;
    const QString path = *readyFile_;
    log().info(QStringLiteral("updater.install.requested version=") + version +
               QStringLiteral(" currentVersion=") + options_.currentVersion);
    if (options_.beforeInstall) {
        try {
            auto preparing = state::owned(life_.token(), options_.beforeInstall());
            co_await preparing;
        } catch (const std::exception& e) {
            log().warning(QStringLiteral("updater.beforeInstall.failed error=") +
                          QString::fromUtf8(e.what()));
        }
    }
    // The marker's size and digest are read and the file hashed again off the UI thread.
    const QString folder = options_.updatesDir;
    auto launch = options_.launch;
    auto starting =
        state::runInWorker([folder, path, launch, hash = options_.hash]() -> std::optional<QString> {
            const std::optional<PendingMarker> marker = readValidMarker(folder, hash);
            if (!marker || QDir(folder).filePath(marker->file) != path)
                return QStringLiteral("no verified installer");
            if (!launch) return QStringLiteral("no installer launcher");
            return launch(*marker, path);
        });
    auto started = state::owned(life_.token(), std::move(starting));
    const std::optional<QString> failure = co_await started;
    installing_ = false;
    if (failure) {
        log().warning(QStringLiteral("updater.install.failed error=") + *failure);
        DesktopUpdateState next = state_;
        next.status = DesktopUpdateStatus::error;
        next.error = *failure;
        next.progress.reset();
        publish(std::move(next));
        co_return snapshot();
    }
    // The version handed over: a start that finds itself still older knows the install did not take.
    {
        QSaveFile launched(QDir(folder).filePath(QStringLiteral("launched.json")));
        QJsonObject o;
        o.insert(QStringLiteral("version"), version);
        const QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Compact);
        if (launched.open(QIODevice::WriteOnly) && launched.write(text) == text.size()) launched.commit();
    }
    // The marker goes; the installer file stays for the next start's cleanup, as the running package
    // script still reads it.
    readyVersion_.reset();
    readyFile_.reset();
    QFile::remove(QDir(folder).filePath(QStringLiteral("pending.json")));
    log().info(QStringLiteral("updater.install.started version=") + version + QStringLiteral(" file=") +
               path);
    if (options_.afterInstall) options_.afterInstall();
    co_return snapshot();
}

std::optional<QString> UpdaterService::fileSha512(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha512);
    if (!hash.addData(&file)) return std::nullopt;  // read in blocks, never whole
    return QString::fromLatin1(hash.result().toBase64());
}

std::optional<PendingMarker> UpdaterService::readValidMarker(const QString& folder, const HashFile& hash) {
    const QString path = QDir(folder).filePath(QStringLiteral("pending.json"));
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (file.size() > kMaxMarkerBytes || !file.open(QIODevice::ReadOnly)) {
        log().warning(QStringLiteral("updater.resume.marker error=unreadable"));
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        log().warning(QStringLiteral("updater.resume.marker error=") + parseError.errorString());
        return std::nullopt;
    }
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const QString version = o.value(QStringLiteral("version")).toString();
    const QString name = o.value(QStringLiteral("file")).toString();
    if (version.isEmpty() || name.isEmpty() || name.contains(u'/') || name.contains(u'\\'))
        return std::nullopt;
    const QString installer = QDir(folder).filePath(name);
    const QFileInfo info(installer);
    if (!info.isFile() || info.isSymLink()) return std::nullopt;
    const QJsonValue size = o.value(QStringLiteral("size"));
    if (size.isDouble() && static_cast<qint64>(size.toDouble()) != info.size()) {
        log().info(QStringLiteral("updater.resume.discard version=") + version +
                   QStringLiteral(" (size mismatch)"));
        return std::nullopt;
    }
    const QString sha512 = o.value(QStringLiteral("sha512")).toString();
    if (!sha512.isEmpty() && (hash ? hash(installer) : fileSha512(installer)) != sha512) {
        log().info(QStringLiteral("updater.resume.discard version=") + version +
                   QStringLiteral(" (hash mismatch)"));
        return std::nullopt;
    }
    return PendingMarker{name, sha512, info.size(), version};
}

namespace {

// What the start-up finds in the updates folder; read and tidied on a worker.
struct PendingScan {
    std::optional<PendingMarker> marker;
    std::optional<QString> noEffect;
};

}  // namespace

QCoro::Task<> UpdaterService::resumePending() {
    const QString folder = options_.updatesDir;
    const QString current = options_.currentVersion;
    const auto hash = options_.hash;
    auto scanning = state::runInWorker([folder, current, hash]() -> PendingScan {
        PendingScan out;
        const QDir dir(folder);
        if (!dir.exists()) return out;
        out.marker = readValidMarker(folder, hash);
        // A hand-over after which this program is still older did not take.
        QFile launched(dir.filePath(QStringLiteral("launched.json")));
        if (launched.size() <= kMaxMarkerBytes && launched.open(QIODevice::ReadOnly)) {
            const QString handed = QJsonDocument::fromJson(launched.readAll())
                                       .object()
                                       .value(QStringLiteral("version"))
                                       .toString();
            launched.close();
            if (!handed.isEmpty() && compareVersions(current, handed) < 0) out.noEffect = handed;
        }
        int removed = 0;
        for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            const QString name = entry.fileName();
            // The package's own log of its installs stays.
            if (name == u"signed-feed" || name == u"install.log") continue;
            if (out.noEffect && name == u"launched.json") continue;
            if (out.marker && (name == out.marker->file || name == u"pending.json")) continue;
            if (QFile::remove(entry.filePath())) {
                ++removed;
            } else {
                log().warning(QStringLiteral("updater.cleanup.skip file=") + entry.filePath() +
                              QStringLiteral(" error=not removed"));
            }
        }
        if (removed > 0) log().info(QStringLiteral("updater.cleanup removed=") + QString::number(removed));
        return out;
    });
    auto scanned = state::owned(life_.token(), std::move(scanning));
    const PendingScan scan = co_await scanned;
    if (scan.marker) {
        readyVersion_ = scan.marker->version;
        readyFile_ = QDir(folder).filePath(scan.marker->file);
        log().info(QStringLiteral("updater.resume version=") + scan.marker->version +
                   QStringLiteral(" file=") + *readyFile_);
    }
    if (scan.noEffect) {
        noEffect_ = scan.noEffect;
        log().warning(QStringLiteral("updater.install.noEffect version=") + *scan.noEffect +
                      QStringLiteral(" current=") + current);
    }
}

}  // namespace talemo::update
