#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <string>

#include "app/startup_steps.h"

namespace talemo::platform {
class ConnectivityMonitor;
}  // namespace talemo::platform

namespace talemo::app {

class RootWindow;

// The program's own start-up steps: the platform services, the stores and the main window of this build.
class DesktopStartupSteps final : public StartupSteps {
public:
    // `startWindow`: the main window the host program has shown already (see RootWindow); none: the steps
    // make their own.
    explicit DesktopStartupSteps(QWidget* startWindow = nullptr);
    ~DesktopStartupSteps() override;

    // The main window, once the window manager is up (step 9) or a failure had to be shown.
    RootWindow* window() const { return window_.get(); }

    void initToolkit() override;
    void registerFontLicences() override;
    void initMediaPlayback() override;
    void installConnectivityOverride() override;
    QCoro::Task<std::optional<QString>> useProfilePrefs() override;
    QCoro::Task<> runStreamPopout(QStringList arguments) override;
    QCoro::Task<std::optional<QString>> guardPrefsFile() override;
    QCoro::Task<bool> isFirstRun() override;
    QCoro::Task<> initWindowManager() override;
    QCoro::Task<std::optional<StoredWindowGeometry>> loadWindowGeometry() override;
    void prepareWindow(WindowOptions options, std::optional<StoredWindowGeometry> stored) override;
    QCoro::Task<> initLogging() override;
    void startNetworkWatch() override;
    void startGuardReport(GuardReport report) override;
    void startAudioEngineHold() override;
    void startCaptureCapabilities() override;
    QCoro::Task<> prepareKeyboardHook() override;
    QCoro::Task<> handleSystemBack() override;
    QCoro::Task<Translations> loadTranslations() override;
    QCoro::Task<> initIdentity() override;
    QCoro::Task<> preload(SmallRecord record) override;
    QCoro::Task<SettingsBoot> preloadSettings(bool firstRun) override;
    QCoro::Task<AccountList> loadAccountList() override;
    QCoro::Task<std::shared_ptr<net::TokenSource>> createRestClient(std::optional<QString> jar) override;
    QCoro::Task<AudioStackBootResult> bootAudioStack() override;
    std::shared_ptr<OutboxStore> createOutboxStore(QString profile) override;
    std::shared_ptr<net::GatewayClient> backgroundGateway(std::shared_ptr<net::TokenSource> rest,
                                                          QString logTag) override;
    void startUserInterface(std::shared_ptr<StartContext> context) override;
    void showStartupFailure(QString error) override;

    // How long after the sign-in screen's first frame the code the start ran through is given back.
    static constexpr std::chrono::seconds kStartCodeReleaseDelay{3};
    // The file of the application's code these steps are in, as the system names its mapping (links
    // resolved); empty when it cannot be told.
    static std::string startCodeFile();
    // The longest the desktop shell's binding waits for the client's first frame (a window the desktop
    // never exposes).
    static constexpr std::chrono::milliseconds kShellBindingLatest{2000};

private:
    // Makes the desktop shell's binding once.
    void bindDesktopShell();

    QPointer<QWidget> startWindow_;
    std::unique_ptr<RootWindow> window_;
    std::shared_ptr<platform::ConnectivityMonitor> systemConnectivity_;
    Translations translations_;  // the tables of loadTranslations
    bool shellBound_ = false;
};

}  // namespace talemo::app
