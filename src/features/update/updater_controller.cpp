#include "features/update/updater_controller.h"

#include <unistd.h>

#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/config/app_config.h"
#include "core/config/app_identity.h"
#include "core/logging/app_logger.h"
#include "core/platform/app_paths.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "core/update/verified_start.h"
#include "core/update/version_order.h"
#include "features/preferences/settings_controller.h"
#include "features/update/network_feed.h"
#include "features/update/update_keys.h"
#include "features/update/update_signature.h"

namespace talemo::update {

const state::NotifierProvider<UpdaterController> updaterControllerProvider("updaterControllerProvider");

namespace {

constexpr auto kCheckEvery = std::chrono::seconds(60);

std::optional<UpdateChannel> channelOf(const std::optional<preferences::UpdateChannel>& stored) {
    if (!stored) return std::nullopt;
    return *stored == preferences::UpdateChannel::beta ? UpdateChannel::beta : UpdateChannel::stable;
}

}  // namespace

UpdaterController::UpdaterController() = default;
UpdaterController::~UpdaterController() = default;

DesktopUpdateState UpdaterController::build() {
    // A change of the user's channel checks again (or once more after the running check).
    ref().listen(state::select(preferences::settingsControllerProvider,
                               [](const preferences::SettingsState& s) { return s.updateChannel; }),
                 [this](const std::optional<preferences::UpdateChannel>*,
                        const std::optional<preferences::UpdateChannel>&) {
                     if (service_) service_->channelChanged();
                 });
    return DesktopUpdateState{};
}

UpdateChannel UpdaterController::channel() const {
    return resolveUpdateChannel(channelOf(ref().read(preferences::settingsControllerProvider).updateChannel),
                                config::AppIdentity::version());
}

QString UpdaterController::updatesDir() {
    QString name = QStringLiteral("updates");
    const QString profile = qEnvironmentVariable("TALEMO_PROFILE");
    if (!profile.isEmpty()) {
        static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_-]"));
        name += QLatin1Char('-') + QString(profile).replace(other, QStringLiteral("_"));
    }
    const QString dir = QDir(platform::AppPaths::applicationFolder()).filePath(name);
    QDir().mkpath(dir);
    return dir;
}

QStringList UpdaterController::configuredKeys() {
    return builtInUpdateKeys();
}

bool UpdaterController::selfUpdateSupported(const QString& programDir) {
    const QDir dir(programDir);
    const QFileInfo folder(dir.absolutePath());
    const QString path = folder.canonicalFilePath();
    if (path.isEmpty() || path == u"/usr" || path.startsWith(u"/usr/")) return false;
    if (!QFileInfo(dir.filePath(QStringLiteral("talemo"))).isFile()) return false;
    if (!QFileInfo(dir.filePath(QStringLiteral("libtalemo_app.so"))).isFile()) return false;
    return folder.ownerId() == ::getuid() && folder.isWritable();
}

QString UpdaterController::feedBase() {
    return config::AppConfig::current().updates;
}

void UpdaterController::start(std::function<QCoro::Task<>()> beforeInstall,
                              std::function<void()> afterInstall) {
    if (service_) return;
    const QString running = config::AppIdentity::version();
    // On a release build an explicit stable choice becomes no choice.
    if (!isPrerelease(running) && ref().read(preferences::settingsControllerProvider).updateChannel ==
                                      preferences::UpdateChannel::stable) {
        ref().read(preferences::settingsControllerProvider.notifier()).setUpdateChannel(std::nullopt);
    }
    feed_ = std::make_unique<NetworkUpdateFeed>();
    UpdaterService::Options options;
    options.feedBase = feedBase();
    options.updatesDir = updatesDir();
    options.beforeInstall = std::move(beforeInstall);
    options.afterInstall = std::move(afterInstall);
    // The package replaces the program's own folder once this process has gone.
    options.launch = [programDir = QCoreApplication::applicationDirPath(),
                      logFile = QDir(options.updatesDir).filePath(QStringLiteral("install.log"))](
                         const PendingMarker& marker, const QString& path) -> std::optional<QString> {
        const QStringList arguments{
            QStringLiteral("--silent"), QStringLiteral("--wait-pid=") + QString::number(::getpid()),
            QStringLiteral("--install-dir=") + programDir, QStringLiteral("--log=") + logFile};
        const VerifiedStart start = startVerified(path, marker.size, marker.sha512, arguments);
        switch (start.outcome) {
            case VerifiedStart::Outcome::started:
                return std::nullopt;
            case VerifiedStart::Outcome::fileMissing:
                return QStringLiteral("installer missing");
            case VerifiedStart::Outcome::sizeMismatch:
                return QStringLiteral("installer size mismatch");
            case VerifiedStart::Outcome::hashMismatch:
                return QStringLiteral("installer sha512 mismatch");
            case VerifiedStart::Outcome::startFailed:
                break;
        }
        return QStringLiteral("installer did not start: ") +
               QString::fromLocal8Bit(std::strerror(start.error));
    };
    options.currentVersion = running;
    options.keys = configuredKeys();
    options.channel = [this] { return channel(); };
    options.onState = [this](const DesktopUpdateState& s) {
        if (mounted()) setState(s);
    };
    options.clock = &state::systemClock();
    options.supported = selfUpdateSupported(QCoreApplication::applicationDirPath());
    service_ = std::make_unique<UpdaterService>(options, *feed_);
    setState(service_->state());
    logging::AppLogger::root().info(QStringLiteral("updater.init currentVersion=") + options.currentVersion +
                                    QStringLiteral(" channel=") + wireName(channel()) +
                                    QStringLiteral(" feed=") + options.feedBase);
    if (!options.supported) {
        logging::AppLogger::root().info(QStringLiteral("updater.unsupported dir=") +
                                        QCoreApplication::applicationDirPath());
        return;
    }
    // The earlier run's package is hashed on a worker; the first check follows it.
    auto resume = [](UpdaterService* service, state::AliveToken alive) -> QCoro::Task<> {
        auto resuming = state::owned(alive, service->resumePending());
        co_await resuming;
        auto checking = state::owned(alive, service->check());
        co_await checking;
    };
    state::spawnFor(aliveToken())(resume(service_.get(), aliveToken()), QStringLiteral("updater.resume"));
    timer_ = state::systemClock().createTimer([this] { check(); });
    timer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(kCheckEvery), true);
}

void UpdaterController::install() {
    if (!service_) return;
    auto run = [](UpdaterService* service) -> QCoro::Task<> { co_await service->install(); };
    state::spawnFor(aliveToken())(run(service_.get()), QStringLiteral("updater.install"));
}

void UpdaterController::check() {
    checkThen({});
}

void UpdaterController::checkThen(std::function<void()> ended) {
    if (!service_) {
        if (ended) ended();
        return;
    }
    auto run = [](UpdaterService* service, std::function<void()> ended) -> QCoro::Task<> {
        co_await service->check();
        if (ended) ended();
    };
    state::spawnFor(aliveToken())(run(service_.get(), std::move(ended)), QStringLiteral("updater.check"));
}

}  // namespace talemo::update
