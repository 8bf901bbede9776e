#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/alive_token.h"
#include "features/update/update_channel.h"
#include "features/update/update_manifest.h"
#include "features/update/update_verdict.h"

namespace talemo::state {
class Clock;
}

namespace talemo::update {

enum class DesktopUpdateStatus {
    unsupported,
    idle,
    checking,
    available,
    downloading,
    ready,
    notAvailable,
    error
};
QString statusLabel(DesktopUpdateStatus status);

struct DesktopUpdateProgress {
    double percent = 0;
    qint64 receivedBytes = 0;
    qint64 totalBytes = 0;
    qint64 bytesPerSecond = 0;
    bool operator==(const DesktopUpdateProgress&) const = default;
};

struct DesktopUpdateState {
    DesktopUpdateStatus status = DesktopUpdateStatus::unsupported;
    bool supported = false;
    QString currentVersion;
    std::optional<QString> version;
    std::optional<QString> releaseDate;
    std::optional<DesktopUpdateProgress> progress;
    std::optional<QString> error;
    std::optional<QString> lastCheckedAt;
    std::optional<QString> readyFile;
    // After a check that offered nothing because the newest version was installed once and did not take:
    // that version.
    std::optional<QString> notTaken;
    bool operator==(const DesktopUpdateState&) const = default;
};

// How the updater reaches its feed: a GET of a small file, and a download into a file with its progress
// (received, total; a total of 0 or less is unknown). Both throw on a failure of the transport.
class UpdateFeedPort {
public:
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    virtual ~UpdateFeedPort() = default;
    virtual QCoro::Task<Answer> get(QString url) = 0;
    virtual QCoro::Task<> download(QString url, QString path,
                                   std::function<void(qint64, qint64)> progress) = 0;
};

// The verified installer recorded in "pending.json".
struct PendingMarker {
    QString file;
    QString sha512;
    qint64 size = 0;
    QString version;
};

// Checks the feed for the user's channel, decides with the version and signature rules whether the build
// is offered, downloads it into the updates folder, proves its size and SHA-512, and records it in
// "pending.json" for the host program's next start.
class UpdaterService {
public:
    static constexpr qint64 kMaxInstallerBytes = 1024LL * 1024 * 1024;
    // The SHA-512 of a file (base64), none when it cannot be read. Called on a worker.
    using HashFile = std::function<std::optional<QString>(const QString& path)>;

    struct Options {
        QString feedBase;  // ".../talemo/updates"
        QString platform = QStringLiteral("linux");
        QString updatesDir;
        QString currentVersion;
        QStringList keys;
        std::function<UpdateChannel()> channel;
        std::function<void(const DesktopUpdateState&)> onState;
        state::Clock* clock = nullptr;
        bool supported = true;
        // The shell's shutdown preparation, and the closing of the main window after the installer started.
        std::function<QCoro::Task<>()> beforeInstall;
        std::function<void()> afterInstall;
        // Starts the verified installer (checked again by size and SHA-512 from the file it starts); the
        // failure's text, none when it started. Runs on a worker.
        std::function<std::optional<QString>(const PendingMarker& marker, const QString& path)> launch;
        // The digest of a package; `fileSha512` when not set.
        HashFile hash;
    };
    UpdaterService(Options options, UpdateFeedPort& feed);
    ~UpdaterService();

    const DesktopUpdateState& state() const { return state_; }
    QCoro::Task<DesktopUpdateState> check();
    // Starts the ready installer now (while ready, or during a periodic check): the shutdown preparation,
    // the start, then the window closes. The installer stays in the folder until the next start's cleanup
    // (the package script still reads it); "launched.json" remembers the version handed over.
    QCoro::Task<DesktopUpdateState> install();
    // Takes over a valid marker of an earlier run and removes everything else of the folder but
    // "signed-feed" (the folder is read, hashed and tidied on a worker).
    QCoro::Task<> resumePending();
    // The user's channel changed: checks at once, or once more after the running check or download.
    void channelChanged();

    // The marker when it names a file of the folder whose size and SHA-512 match; none otherwise.
    static std::optional<PendingMarker> readValidMarker(const QString& folder, const HashFile& hash = {});
    static std::optional<QString> fileSha512(const QString& path);
    // "latest-<platform>.json" and "latest-beta-<platform>.json".
    QString manifestFileName() const;
    QString betaManifestFileName() const;

private:
    struct Fetched {
        UpdateManifest manifest;
        UpdateChannel source;
    };
    QCoro::Task<std::optional<UpdateManifest>> getManifest(QString file, bool absentIsNull);
    QCoro::Task<Fetched> fetchManifest(UpdateChannel channel);
    QCoro::Task<> download(UpdateManifest manifest, UpdateArtifact artifact);
    void publish(DesktopUpdateState next);
    // A copy of the state for a task's result: a task given the member itself would move from it.
    DesktopUpdateState snapshot() const { return state_; }
    void discardPending();
    QString installerName(const QString& resolvedUrl, const QString& version) const;

    Options options_;
    UpdateFeedPort& feed_;
    UpdateVerdict verdict_;
    DesktopUpdateState state_;
    bool checking_ = false;
    bool downloading_ = false;
    bool installing_ = false;
    bool recheck_ = false;
    std::optional<QString> readyVersion_;
    // The version handed over at an earlier start that did not take: only newer ones are offered.
    std::optional<QString> noEffect_;
    std::optional<QString> readyFile_;
    state::Lifetime life_;
};

}  // namespace talemo::update
