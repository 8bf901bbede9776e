#pragma once

#include <functional>
#include <memory>

#include "core/state/notifier.h"
#include "features/update/updater_service.h"

namespace talemo::state {
class ClockTimer;
}

namespace talemo::update {

class NetworkUpdateFeed;

// The application's handle on the updater: made with the window and tray, it resumes a verified update of
// an earlier run, checks at once and every 60 s, and publishes the service's state.
class UpdaterController : public state::Notifier<DesktopUpdateState> {
public:
    UpdaterController();
    ~UpdaterController() override;
    DesktopUpdateState build() override;

    // Creates and starts the service once; later calls do nothing. `beforeInstall` prepares the shutdown,
    // `afterInstall` closes the main window once an installer started.
    void start(std::function<QCoro::Task<>()> beforeInstall = {}, std::function<void()> afterInstall = {});
    virtual void check();
    // A check like `check()`; `ended` runs once it has returned (also when none ran).
    virtual void checkThen(std::function<void()> ended);
    // Starts the ready update now (nothing before start or without one).
    virtual void install();

    // The update feed of the configuration (TALEMO_UPDATES when it is an http(s) URL, else the API's
    // "/talemo/updates").
    static QString feedBase();

    // The updates folder: "updates" (or "updates-<profile>") in the application folder.
    static QString updatesDir();
    // The keys of the TALEMO_UPDATE_KEYS build setting (never the environment); an empty setting trusts
    // nothing.
    static QStringList configuredKeys();
    // Whether the program in `programDir` can replace itself: the program and its library share that folder,
    // the user owns it and can write it, and it lies outside /usr.
    static bool selfUpdateSupported(const QString& programDir);

    // The stored channel, else the one of the running build.
    UpdateChannel channel() const;

private:
    std::unique_ptr<NetworkUpdateFeed> feed_;
    std::unique_ptr<UpdaterService> service_;
    std::unique_ptr<state::ClockTimer> timer_;
};

extern const state::NotifierProvider<UpdaterController> updaterControllerProvider;

}  // namespace talemo::update
