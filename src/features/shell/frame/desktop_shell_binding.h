#pragma once

// Ties the application to its main window and its tray icon for the life of the process: the window
// title, the close button hiding the window to the tray, the window's focus and debounced geometry save,
// the tray icon and menu, and the ordered shutdown that the tray's quit runs.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include <optional>
#include "core/platform/native_channels.h"
#include "core/state/provider_subscription.h"

class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::shell {

class DesktopShellBinding : public QObject {
public:
    static constexpr int kGeometryDebounceMs = 500;
    static constexpr int kSchemeIconFlushLimitMs = 3000;
    // How long quitting waits for a popped-out stream's window to close.
    static constexpr int kPopoutDrainLimitMs = 12000;
    // How long quitting waits for the voice channel or call to be left.
    static constexpr int kVoiceLeaveLimitMs = 10000;
    static constexpr const char* kDefaultTrayIcon = "assets/icon/talemo-icon.ico";

    struct Options {
        // The active account's container (for the window focus and the tray's texts); the window env's by
        // default.
        std::function<state::ProviderContainer*()> graph;
        // Whether a tray host runs; QSystemTrayIcon::isSystemTrayAvailable() by default.
        std::optional<bool> trayAvailable;
        // Destroys the window once the shutdown ran (the host then ends the process); quits the event loop
        // by default.
        std::function<void()> destroyWindow;
    };

    DesktopShellBinding(QWidget* window, Options options);
    ~DesktopShellBinding() override;

    // True while a tray icon is up: a close request then hides the window.
    bool trayReady() const { return trayReady_; }
    bool shuttingDown() const { return shuttingDown_; }
    QSystemTrayIcon* tray() const { return tray_; }
    QMenu* trayMenu() const { return menu_; }
    const QString& trayIconPath() const { return trayIcon_; }

    // The tray menu's entries by key ("show", "logs", "quit").
    void runMenuAction(const QString& key);
    void rebuildTrayMenu();
    // The scheme icon path changed (none: the default icon).
    void setSchemeIconPath(const std::optional<QString>& path);
    void showWindow();
    QCoro::Task<> prepareShutdown();
    // `explicitQuit`: the user chose Quit (the channel to resume is forgotten); else a close that quits.
    QCoro::Task<> quit(bool explicitQuit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Follows the window's env: the scheme icon of its active container (made again on an account switch).
    void followEnv();

private:
    state::ProviderContainer* graphNow() const;
    // Rebuilds the tray menu on each language change of the graph (none: follows nothing).
    void followLanguage(state::ProviderContainer* graph);
    // Starts the updater of the container (once the tray is there) and follows its status in the tray.
    void followUpdater(state::ProviderContainer* graph);
    void setUpTray();
    void scheduleGeometrySave();
    void saveGeometry();
    // The application-open sound, once in the process's life, from the first container the window has.
    void playAppOpen();

    QPointer<QWidget> window_;
    Options options_;
    bool shuttingDown_ = false;
    bool trayReady_ = false;
    bool appOpenPlayed_ = false;
    QString trayIcon_;
    std::optional<QString> schemeIcon_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    QTimer* geometryTimer_ = nullptr;
    platform::ChannelRegistration metrics_;
    std::unique_ptr<QObject> schemeIconSync_;
    state::ProviderSubscription language_;
    state::ProviderSubscription updater_;
};

}  // namespace talemo::shell
