#include "features/shell/frame/desktop_shell_binding.h"

#include <qcorotimer.h>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "core/config/app_identity.h"
#include "core/diagnostics/file_log.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/media/playback/app_sound_player.h"
#include "core/platform/native_toasts.h"
#include "core/platform/window_geometry.h"
#include "core/platform/window_state.h"
#include "core/state/leave_guards.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/shell/frame/frame_metrics.h"
#include "features/shell/frame/scheme_icon_sync.h"
#include "features/update/screens/update_screens.h"
#include "features/update/updater_controller.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_resume.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"

namespace talemo::shell {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

// The icon of a tray entry: the file's, else the window icon, else the logo drawn on a dark tile, so that
// the tray never shows an empty entry the user cannot find.
QIcon trayIconOf(const QString& path) {
    QIcon icon(path);
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) return icon;
    if (!QApplication::windowIcon().isNull()) return QApplication::windowIcon();
    QPixmap tile(TrayIconMetrics::tile, TrayIconMetrics::tile);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xFF17181B));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, TrayIconMetrics::tile, TrayIconMetrics::tile), TrayIconMetrics::radius,
                      TrayIconMetrics::radius);
    ui::paintAppIcon(p,
                     QRectF((TrayIconMetrics::tile - TrayIconMetrics::logo) / 2,
                            (TrayIconMetrics::tile - TrayIconMetrics::logo) / 2, TrayIconMetrics::logo,
                            TrayIconMetrics::logo),
                     ui::AppIconName::logo, TrayIconMetrics::logo, QColor(0xFFF0EAE4));
    p.end();
    return QIcon(tile);
}

QString defaultTrayIconPath() {
    const QString beside =
        QCoreApplication::applicationDirPath() + u'/' + QLatin1String(DesktopShellBinding::kDefaultTrayIcon);
    return beside;
}

}  // namespace

DesktopShellBinding::DesktopShellBinding(QWidget* window, Options options)
    : QObject(window), window_(window), options_(std::move(options)) {
    geometryTimer_ = new QTimer(this);
    geometryTimer_->setSingleShot(true);
    geometryTimer_->setInterval(kGeometryDebounceMs);
    connect(geometryTimer_, &QTimer::timeout, this, [this] { saveGeometry(); });
    try {
        window_->installEventFilter(this);
        window_->setWindowTitle(QStringLiteral("talemo v") + config::AppIdentity::version());
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("desktopShell.window.failed"), QString::fromUtf8(e.what()));
    }
    metrics_ = platform::NativeChannels::instance().setAppHandler(
        QStringLiteral("talemo/window_metrics"), {},
        [](const platform::ChannelCall& call, platform::ChannelResponder reply) {
            if (call.method == u"resync") {
                const QVariantMap size = call.argumentMap();
                log().info(QStringLiteral("window.resync shown=") +
                           size.value(QStringLiteral("width")).toString() + u'x' +
                           size.value(QStringLiteral("height")).toString());
            }
            reply.success();
        });
    try {
        setUpTray();
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("desktopShell.tray.failed"), QString::fromUtf8(e.what()));
    }
    schemeIconPathListener.set(
        [self = QPointer<DesktopShellBinding>(this)](const std::optional<QString>& path) {
            if (self) self->setSchemeIconPath(path);
        });
    // The native toasts hear the desktop's clicks and closes from the start.
    try {
        if (!platform::NativeToasts::instance().listening()) throw std::runtime_error("no session bus");
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("desktopShell.notifier.failed"), QString::fromUtf8(e.what()));
    }
    try {
        followEnv();
        playAppOpen();
        log().info(QStringLiteral("desktopShell.ready"));
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("desktopShell.setup.failed"), QString::fromUtf8(e.what()));
    }
}

void DesktopShellBinding::playAppOpen() {
    if (appOpenPlayed_) return;
    state::ProviderContainer* graph = graphNow();
    if (!graph) return;  // played once the window has its first container
    appOpenPlayed_ = true;
    if (const auto player = graph->read(media::appSoundPlayerProvider))
        player->play(media::AppSoundEvent::appOpen);
}

state::ProviderContainer* DesktopShellBinding::graphNow() const {
    if (options_.graph) return options_.graph();
    ui::Env* env = window_ ? ui::findEnv(window_) : nullptr;
    return env ? env->container() : nullptr;
}

void DesktopShellBinding::followLanguage(state::ProviderContainer* graph) {
    language_.close();
    language_ = {};
    if (!graph) return;
    language_ =
        graph->listen(i18n::translatorProvider,
                      [this](const i18n::Translator*, const i18n::Translator&) { rebuildTrayMenu(); });
}

void DesktopShellBinding::followUpdater(state::ProviderContainer* graph) {
    updater_.close();
    updater_ = {};
    if (!graph) return;
    // The updater runs whether or not a tray came up: its plaque sits in the title bar, and the tray only
    // adds its menu items. An install prepares the shutdown first and closes the window once the installer
    // has started.
    QPointer<DesktopShellBinding> self(this);
    graph->read(update::updaterControllerProvider.notifier())
        .start(
            [self]() -> QCoro::Task<> {
                if (self) co_await self->prepareShutdown();
            },
            [self] {
                if (!self) return;
                if (self->options_.destroyWindow)
                    self->options_.destroyWindow();
                else
                    QCoreApplication::quit();
            });
    updater_ = graph->listen(
        update::updaterControllerProvider,
        [this](const update::DesktopUpdateState*, const update::DesktopUpdateState&) { rebuildTrayMenu(); });
}

void DesktopShellBinding::followEnv() {
    ui::Env* env = window_ ? ui::findEnv(window_) : nullptr;
    if (!env) {
        if (options_.graph) {
            followLanguage(options_.graph());
            followUpdater(options_.graph());
        }
        return;
    }
    auto make = [this, env] {
        schemeIconSync_.reset();
        if (env->container()) {
            schemeIconSync_ =
                std::make_unique<SchemeIconSync>(*env->container(), SchemeIconCopy::resolveHere());
        }
        followLanguage(graphNow());
        followUpdater(graphNow());
        rebuildTrayMenu();
        playAppOpen();
    };
    connect(env, &ui::Env::containerChanged, this, make);
    make();
}

DesktopShellBinding::~DesktopShellBinding() {
    language_.close();
    updater_.close();
    schemeIconPathListener.reset();
    schemeIconSync_.reset();
    geometryTimer_->stop();
    if (window_) window_->removeEventFilter(this);
}

void DesktopShellBinding::setUpTray() {
    const bool available = options_.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
    if (!available) {
        log().info(QStringLiteral("desktopShell.tray.unavailable"));
        return;
    }
    tray_ = new QSystemTrayIcon(this);
    trayIcon_ = schemeIcon_.value_or(defaultTrayIconPath());
    tray_->setIcon(trayIconOf(trayIcon_));
    tray_->setToolTip(QStringLiteral("talemo"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) showWindow();
    });
    rebuildTrayMenu();
    tray_->show();
    trayReady_ = true;
}

void DesktopShellBinding::rebuildTrayMenu() {
    if (!tray_) return;
    state::ProviderContainer* graph = graphNow();
    auto text = [graph](const char* key) {
        return graph ? graph->read(i18n::translatorProvider).t(QString::fromLatin1(key))
                     : QString::fromLatin1(key);
    };
    auto* menu = new QMenu();
    auto add = [this, menu](const QString& key, const QString& label, bool enabled) {
        QAction* action = menu->addAction(label);
        action->setObjectName(QStringLiteral("tray:") + key);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [this, key] { runMenuAction(key); });
    };
    add(QStringLiteral("show"), text(i18n::trKey("tray.openApp")), true);
    add(QStringLiteral("logs"), text(i18n::trKey("tray.openLogs")), true);
    menu->addSeparator();
    // The updater's status line and its check; greyed out where the program cannot replace itself.
    const update::DesktopUpdateState updates =
        graph ? graph->read(update::updaterControllerProvider) : update::DesktopUpdateState{};
    const char* statusKey = i18n::trKey("tray.update.unsupported");
    switch (updates.status) {
        case update::DesktopUpdateStatus::unsupported:
            break;
        case update::DesktopUpdateStatus::idle:
            statusKey = i18n::trKey("tray.update.idle");
            break;
        case update::DesktopUpdateStatus::checking:
            statusKey = i18n::trKey("tray.update.checking");
            break;
        case update::DesktopUpdateStatus::available:
        case update::DesktopUpdateStatus::downloading:
            statusKey = i18n::trKey("tray.update.downloading");
            break;
        case update::DesktopUpdateStatus::ready:
            statusKey = i18n::trKey("tray.update.ready");
            break;
        case update::DesktopUpdateStatus::notAvailable:
            statusKey = i18n::trKey("tray.update.upToDate");
            break;
        case update::DesktopUpdateStatus::error:
            statusKey = i18n::trKey("tray.update.error");
            break;
    }
    QString status = text(statusKey);
    if (updates.version && (updates.status == update::DesktopUpdateStatus::ready ||
                            updates.status == update::DesktopUpdateStatus::downloading ||
                            updates.status == update::DesktopUpdateStatus::available)) {
        status += QStringLiteral(" ") + *updates.version;
    }
    add(QStringLiteral("update-status"), status, false);
    const bool canCheck = updates.supported && updates.status != update::DesktopUpdateStatus::checking &&
                          updates.status != update::DesktopUpdateStatus::downloading;
    add(QStringLiteral("update-check"), text(i18n::trKey("tray.checkUpdates")), canCheck);
    if (updates.supported && updates.status == update::DesktopUpdateStatus::ready)
        add(QStringLiteral("update-install"), text(i18n::trKey("tray.update.install")), true);
    menu->addSeparator();
    add(QStringLiteral("quit"), text(i18n::trKey("tray.quit")), true);
    tray_->setContextMenu(menu);
    delete menu_;
    menu_ = menu;
}

void DesktopShellBinding::setSchemeIconPath(const std::optional<QString>& path) {
    schemeIcon_ = path;
    if (!trayReady_ || !tray_) return;
    const QString icon = path.value_or(defaultTrayIconPath());
    if (icon == trayIcon_) return;
    if (!QFileInfo::exists(icon)) {
        log().warning(QStringLiteral("desktopShell.trayIcon.failed: ") + icon + QStringLiteral(" missing"));
        return;
    }
    trayIcon_ = icon;
    tray_->setIcon(trayIconOf(icon));
}

void DesktopShellBinding::showWindow() {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void DesktopShellBinding::runMenuAction(const QString& key) {
    if (key == u"show") {
        showWindow();
    } else if (key == u"logs") {
        // The logs view of the main window (its folder button opens the log file's folder).
        showWindow();
        if (state::ProviderContainer* graph = graphNow())
            graph->read(view::viewControllerProvider.notifier()).selectLogs();
    } else if (key == u"update-check") {
        if (state::ProviderContainer* graph = graphNow())
            graph->read(update::updaterControllerProvider.notifier()).check();
    } else if (key == u"update-install") {
        if (state::ProviderContainer* graph = graphNow()) {
            QPointer<DesktopShellBinding> self(this);
            auto& controller = graph->read(update::updaterControllerProvider.notifier());
            state::spawnFor(this)(update::installFromTray(
                                      graph->read(update::updaterControllerProvider),
                                      [self]() -> QWidget* { return self ? self->window_.data() : nullptr; },
                                      [&controller] { controller.install(); },
                                      [self] {
                                          if (self) self->showWindow();
                                      }),
                                  QStringLiteral("desktopShell.install"));
        }
    } else if (key == u"quit") {
        // The user chose to quit: nothing is offered to resume at the next start.
        state::spawnFor(this)(quit(true), QStringLiteral("desktopShell.quit"));
    }
}

bool DesktopShellBinding::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            if (state::ProviderContainer* graph = graphNow()) {
                graph->read(platform::windowFocusProvider.notifier())
                    .set(event->type() == QEvent::WindowActivate);
            }
            return false;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            scheduleGeometrySave();
            return false;
        case QEvent::Close: {
            if (shuttingDown_) return false;
            if (!trayReady_ || !tray_ || !tray_->isVisible()) {
                // Hiding a window with no tray icon to bring it back would strand it: close quits instead.
                log().info(QStringLiteral("desktopShell.closeWithoutTray quit"));
                event->ignore();
                state::spawnFor(this)(quit(false), QStringLiteral("desktopShell.quit"));
                return true;
            }
            log().info(QStringLiteral("desktopShell.closeToTray"));
            geometryTimer_->stop();
            saveGeometry();
            window_->hide();
            event->ignore();
            return true;
        }
        default:
            return false;
    }
}

void DesktopShellBinding::scheduleGeometrySave() {
    geometryTimer_->start();
}

void DesktopShellBinding::saveGeometry() {
    if (window_) platform::WindowGeometry::save(*window_);
}

QCoro::Task<> DesktopShellBinding::prepareShutdown() {
    QPointer<DesktopShellBinding> self(this);
    shuttingDown_ = true;
    QElapsedTimer total;
    total.start();
    {
        // The scheme icon's pending work, waited for at most 3 s; a time-out does not cancel it.
        auto finished = std::make_shared<bool>(false);
        auto run = [](std::shared_ptr<bool> flag) -> QCoro::Task<> {
            co_await SchemeIconSync::flushPending();
            *flag = true;
        };
        state::spawnFor(this)(run(finished), QStringLiteral("desktopShell.schemeIcon"));
        QElapsedTimer waited;
        waited.start();
        while (!*finished && waited.elapsed() < kSchemeIconFlushLimitMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        }
        if (!*finished) log().warning(QStringLiteral("desktopShell.schemeIconTimeout"));
    }
    if (!self) co_return;
    geometryTimer_->stop();
    saveGeometry();
    log().info(QStringLiteral("desktopShell.shutdown.persisted ms=") + QString::number(total.elapsed()));
    // Waits for a task at most `limitMs`; a time-out leaves it running. False on a time-out.
    const auto bounded = [](QCoro::Task<> task, int limitMs) -> QCoro::Task<bool> {
        auto done = std::make_shared<bool>(false);
        auto run = [](QCoro::Task<> inner, std::shared_ptr<bool> flag) -> QCoro::Task<> {
            co_await std::move(inner);
            *flag = true;
        };
        state::spawn(run(std::move(task), done), QStringLiteral("desktopShell.shutdownStep"));
        QElapsedTimer waited;
        waited.start();
        while (!*done && waited.elapsed() < limitMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        }
        co_return *done;
    };
    // Each step reads the account's graph when it starts: an earlier step's wait may have changed it.
    if (state::ProviderContainer* popping = graphNow();
        popping && popping->read(voice::voiceControllerProvider).poppedOutStreamUserId) {
        // A popped-out stream's window is closed before the voice channel is left.
        QElapsedTimer step;
        step.start();
        auto close = popping->read(voice::voiceControllerProvider.notifier()).closeStreamPopout();
        auto closing = bounded(std::move(close), kPopoutDrainLimitMs);
        const bool closed = co_await std::move(closing);
        if (!self) co_return;
        if (!closed) log().warning(QStringLiteral("desktopShell.popoutDrainTimeout"));
        log().info(QStringLiteral("desktopShell.popoutDrained"));
        log().info(QStringLiteral("desktopShell.shutdown.popout ms=") + QString::number(step.elapsed()));
    }
    if (state::ProviderContainer* graph = graphNow();
        graph && graph->read(voice::voiceControllerProvider).active) {
        QElapsedTimer step;
        step.start();
        // The resume record keeps the channel through the leave, so the next start can offer it again
        // (a quit has cleared it first).
        graph->read(voice::voiceResumeProvider.notifier()).freeze();
        auto leave = graph->read(voice::voiceControllerProvider.notifier()).leaveForExit();
        auto leaving = bounded(std::move(leave), kVoiceLeaveLimitMs);
        const bool left = co_await std::move(leaving);
        if (!self) co_return;
        if (!left) log().warning(QStringLiteral("desktopShell.voiceLeaveTimeout"));
        log().info(QStringLiteral("desktopShell.voiceLeft"));
        log().info(QStringLiteral("desktopShell.shutdown.voice ms=") + QString::number(step.elapsed()));
    }
    QElapsedTimer step;
    step.start();
    if (tray_) tray_->hide();
    trayReady_ = false;
    log().info(QStringLiteral("desktopShell.shutdown.tray ms=") + QString::number(step.elapsed()));
    log().info(QStringLiteral("desktopShell.shutdown.done ms=") + QString::number(total.elapsed()));
    diagnostics::FileLog::flush();
}

QCoro::Task<> DesktopShellBinding::quit(bool explicitQuit) {
    QPointer<DesktopShellBinding> self(this);
    // A page with unsaved work asks first; a refusal keeps the application running.
    if (state::hasLeaveGuards()) {
        auto asking = state::askLeaveGuards();
        const bool agreed = co_await std::move(asking);
        if (!self || !agreed) co_return;
    }
    log().info(QStringLiteral("desktopShell.quit"));
    // The user's own Quit offers no voice channel to resume at the next start (a close that quits, or an
    // update's restart, keeps it).
    if (state::ProviderContainer* graph = graphNow();
        explicitQuit && graph && graph->exists(voice::voiceResumeProvider))
        graph->read(voice::voiceResumeProvider.notifier()).clearForQuit();
    diagnostics::FileLog::flush();
    co_await prepareShutdown();
    if (!self) co_return;
    if (options_.destroyWindow) {
        options_.destroyWindow();
    } else {
        QCoreApplication::quit();
    }
}

}  // namespace talemo::shell
