#include "features/shell/frame/scheme_icon_sync.h"

#include <qcorotimer.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>

#include "core/logging/app_logger.h"
#include "core/platform/app_paths.h"
#include "core/platform/file_io_queue.h"
#include "core/platform/image_reading.h"
#include "core/platform/taskbar.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "core/theme/color.h"
#include "core/theme/start_look.h"
#include "features/preferences/settings_controller.h"

namespace talemo::shell {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

std::uint32_t opaqueLerp(QRgb from, QRgb to, double t) {
    const QColor c = theme::lerpQColor(QColor::fromRgba(from), QColor::fromRgba(to), t);
    return 0xFF000000u | (c.rgba() & 0x00FFFFFFu);
}

// The live sync (one at a time) and the published icon path.
SchemeIconSync* liveSync = nullptr;
std::optional<QString> publishedPath;
void publish(const QString& path) {
    publishedPath = path;
    schemeIconPathListener(publishedPath);
}

}  // namespace

state::Plug<void(const std::optional<QString>& path)> schemeIconPathListener;

SchemeIconTint SchemeIconTint::of(const theme::SchemeSpec& scheme) {
    SchemeIconTint t;
    t.shade = opaqueLerp(scheme.bg, scheme.light ? 0xFFFFFFFFu : 0xFF000000u, 0.12);
    t.ground = 0xFF000000u | (scheme.bg & 0x00FFFFFFu);
    t.tint = opaqueLerp(scheme.bg, scheme.accent, 0.22);
    t.ink = scheme.light ? 0xFF302A24u : 0xFFF0EAE4u;
    return t;
}

QString SchemeIconTint::tag() const {
    std::uint32_t hash = 0x811C9DC5u;
    for (std::uint32_t value : {shade, ground, tint, ink}) {
        for (int i = 0; i < 4; ++i) {
            hash ^= (value >> (8 * i)) & 0xFFu;
            hash *= 16777619u;
        }
    }
    return QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
}

platform::SchemeIconColors SchemeIconTint::colors() const {
    return {.start = shade, .middle = ground, .end = tint, .ink = ink};
}

QString schemeIconKeyOf(const theme::SchemeSpec& scheme) {
    if (theme::presetById(scheme.id)) return QStringLiteral("preset:") + scheme.id;
    return QStringLiteral("drawn:") + SchemeIconTint::of(scheme).tag();
}

std::optional<SchemeIconCopy> SchemeIconCopy::resolve(const QString& profile, const QString& installDir,
                                                      const QString& cacheHome) {
    QString appKey;
    if (profile.isEmpty()) {
        appKey = QStringLiteral("talemo");
    } else if (profile == u"wtest") {
        appKey = QStringLiteral("talemo-wtest");
    } else {
        return std::nullopt;
    }
    if (!QFileInfo::exists(installDir + QStringLiteral("/icons/graphite.ico"))) return std::nullopt;
    if (cacheHome.isEmpty()) return std::nullopt;
    return SchemeIconCopy{appKey, installDir, cacheHome + u'/' + appKey + QStringLiteral("/icons"),
                          QString()};
}

std::optional<SchemeIconCopy> SchemeIconCopy::resolveHere() {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty()) {
        const QString home = QDir::homePath();
        if (!home.isEmpty()) cache = home + QStringLiteral("/.cache");
    }
    auto copy =
        resolve(qEnvironmentVariable("TALEMO_PROFILE"), QCoreApplication::applicationDirPath(), cache);
    if (copy) {
        try {
            copy->startIconFile = platform::AppPaths::profileFolder() + u'/' + theme::StartIcon::fileName();
        } catch (const std::exception&) {
        }
    }
    return copy;
}

// ---- schedule

SchemeIconSchedule::SchemeIconSchedule(Apply apply, int delayMs, QObject* parent)
    : QObject(parent), apply_(std::move(apply)) {
    timer_.setSingleShot(true);
    timer_.setInterval(delayMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        auto next = std::move(pendingScheme_);
        pendingScheme_.reset();
        if (next) queue(*next);
    });
}

void SchemeIconSchedule::onScheme(const theme::SchemeSpec& scheme) {
    const QString key = schemeIconKeyOf(scheme);
    if (lastId_ == scheme.id) {
        if (lastKey_ == key) {
            drop();
        } else {
            pendingScheme_ = scheme;
            timer_.start();
        }
        return;
    }
    lastId_ = scheme.id;
    drop();
    if (lastKey_ != key) queue(scheme);
}

void SchemeIconSchedule::drop() {
    timer_.stop();
    pendingScheme_.reset();
}

void SchemeIconSchedule::queue(const theme::SchemeSpec& scheme) {
    lastKey_ = schemeIconKeyOf(scheme);
    lastQueued_ = scheme;
    chain_.push_back(scheme);
    if (!draining_) state::spawnFor(this)(drain(), QStringLiteral("schemeIcon.chain"));
}

QCoro::Task<> SchemeIconSchedule::drain() {
    QPointer<SchemeIconSchedule> self(this);
    draining_ = true;
    while (self && !chain_.empty()) {
        const theme::SchemeSpec next = chain_.front();
        chain_.erase(chain_.begin());
        // An older queued scheme that a later one replaced is skipped.
        if (lastQueued_ != next) continue;
        ++running_;
        try {
            co_await apply_(next);
        } catch (const std::exception& e) {
            log().warning(QStringLiteral("schemeIcon.apply.failed"), QString::fromUtf8(e.what()));
        }
        if (!self) co_return;
        --running_;
    }
    if (self) draining_ = false;
}

QCoro::Task<> SchemeIconSchedule::flush() {
    QPointer<SchemeIconSchedule> self(this);
    if (timer_.isActive()) {
        timer_.stop();
        auto next = std::move(pendingScheme_);
        pendingScheme_.reset();
        if (next) queue(*next);
    }
    while (self && (draining_ || !chain_.empty())) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
}

// ---- sync

SchemeIconSync::SchemeIconSync(state::ProviderContainer& graph, std::optional<SchemeIconCopy> copy,
                               QObject* parent)
    : QObject(parent), graph_(graph), copy_(std::move(copy)) {
    if (!copy_) return;
    log().info(QStringLiteral("schemeIcon.copy key=") + copy_->appKey + QStringLiteral(" dir=") +
               copy_->installDir);
    liveSync = this;
    schedule_ =
        std::make_unique<SchemeIconSchedule>([this](theme::SchemeSpec s) { return applyIcon(std::move(s)); });
    subs_.push_back(graph_.listen(
        state::select(preferences::settingsControllerProvider,
                      [](const preferences::SettingsState& s) {
                          return std::tuple(s.hydrated, s.schemeId, s.customScheme);
                      }),
        [this](const auto*, const auto&) { push(); }, true));
}

SchemeIconSync::~SchemeIconSync() {
    subs_.clear();
    if (liveSync == this) liveSync = nullptr;
}

std::optional<QString> SchemeIconSync::iconPath() {
    return publishedPath;
}

QCoro::Task<> SchemeIconSync::flushPending() {
    if (!liveSync || !liveSync->schedule_) co_return;
    co_await liveSync->schedule_->flush();
}

void SchemeIconSync::push() {
    const auto& s = graph_.read(preferences::settingsControllerProvider);
    if (!s.hydrated) return;
    schedule_->onScheme(theme::effectiveScheme(s.schemeId, s.customScheme));
}

QCoro::Task<QString> SchemeIconSync::drawn(SchemeIconTint colors) {
    QPointer<SchemeIconSync> self(this);
    const QString path = copy_->iconDir + QStringLiteral("/custom-") + colors.tag() + QStringLiteral(".ico");
    if (QFileInfo::exists(path)) co_return path;
    if (!masks_) {
        QFile asset(copy_->installDir + QStringLiteral("/assets/icon/scheme_icon_masks.bin"));
        if (!asset.open(QIODevice::ReadOnly)) throw std::runtime_error("scheme icon masks: asset missing");
        masks_ = platform::parseSchemeIconMasks(asset.readAll());
    }
    const QByteArray bytes = co_await platform::renderSchemeIconOnWorker(*masks_, colors.colors());
    if (!self) throw std::runtime_error("scheme icon: sync gone");
    QDir().mkpath(copy_->iconDir);
    // Written beside the target and renamed over it, so that a half-written icon is never used.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw std::runtime_error("scheme icon: could not write " + path.toStdString());
    }
    co_return path;
}

QCoro::Task<> SchemeIconSync::applyIcon(theme::SchemeSpec scheme) {
    QPointer<SchemeIconSync> self(this);
    QElapsedTimer took;
    took.start();
    QString path;
    if (theme::presetById(scheme.id)) {
        path = copy_->installDir + QStringLiteral("/icons/") + scheme.id + QStringLiteral(".ico");
        if (!QFileInfo::exists(path)) {
            log().warning(QStringLiteral("schemeIcon.missing ") + path);
            co_return;
        }
    } else {
        path = co_await drawn(SchemeIconTint::of(scheme));
        if (!self) co_return;
    }
    // The window icon of every window of the application; the tray follows the published path. Its pictures
    // are read on the file queue: the UI thread only hands them over.
    auto reading = platform::FileIoQueue::run([path] { return platform::readIconPictures(path); });
    QList<QImage> pictures;
    try {
        pictures = co_await std::move(reading);
    } catch (...) {
        pictures.clear();
    }
    if (!self) co_return;
    // A file without a readable picture changes nothing: the windows keep the icon they have.
    if (pictures.isEmpty()) {
        log().warning(QStringLiteral("schemeIcon.unreadable ") + path);
        log().info(QStringLiteral("schemeIcon.apply scheme=") + scheme.id + QStringLiteral(" icon=") +
                   QFileInfo(path).fileName() + QStringLiteral(" window=false took=") +
                   QString::number(took.elapsed()) + QStringLiteral("ms"));
        co_return;
    }
    QIcon icon;
    for (const QImage& one : pictures) icon.addPixmap(QPixmap::fromImage(one));
    // The base the unread badge is drawn over.
    platform::WindowIconBase::set(icon);
    publish(path);
    sweep(path);
    if (const QString kept = copy_->startIconFile; !kept.isEmpty()) {
        auto keeping = platform::FileIoQueue::run([kept, line = theme::StartIcon::encode(path)] {
            QDir().mkpath(QFileInfo(kept).absolutePath());
            QSaveFile file(kept);
            return file.open(QIODevice::WriteOnly) && file.write(line) == line.size() && file.commit();
        });
        const bool wrote = co_await std::move(keeping);
        if (!self) co_return;
        if (!wrote)
            log().warning(QStringLiteral("schemeIcon.keep ") + kept + QStringLiteral(": not written"));
    }
    log().info(QStringLiteral("schemeIcon.apply scheme=") + scheme.id + QStringLiteral(" icon=") +
               QFileInfo(path).fileName() + QStringLiteral(" window=true took=") +
               QString::number(took.elapsed()) + QStringLiteral("ms"));
}

void SchemeIconSync::sweep(const QString& kept) {
    QDir dir(copy_->iconDir);
    if (!dir.exists()) return;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files)) {
        if (!info.fileName().startsWith(u"custom-") ||
            info.absoluteFilePath() == QFileInfo(kept).absoluteFilePath()) {
            continue;
        }
        if (!QFile::remove(info.absoluteFilePath())) {
            log().fine(QStringLiteral("schemeIcon.sweep ") + info.fileName() +
                       QStringLiteral(": not removed"));
        }
    }
}

}  // namespace talemo::shell
