#pragma once

// What the start-up sequence asks of the world, one call per step. The sequence (startup.h) decides the
// order, what is awaited and what is logged; an implementation only does the step. The program's own
// implementation is DesktopStartupSteps; tests give a fake that records the calls.

#include <QCoroTask>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/boot/accounts_boot.h"
#include "app/boot/audio_boot.h"
#include "app/boot/outbox_boot.h"
#include "app/startup_values.h"
#include "core/platform/window_geometry.h"

namespace talemo::app {

// The stored window geometry: the rectangle (its size sizes the window) and the maximised state.
using StoredWindowGeometry = platform::WindowGeometry;

struct WindowOptions {
    QSize size;
    QSize minimumSize;
    bool titleBarHidden = true;
    bool operator==(const WindowOptions&) const = default;
};

// The small stored records preloaded one after the other (step 21), in this order.
enum class SmallRecord {
    mobileCoins,
    lastPlace,
    collapsedCategories,
    callRoomGuests,
    reconnectCurtain,
    language
};
inline constexpr SmallRecord kSmallRecords[] = {SmallRecord::mobileCoins,         SmallRecord::lastPlace,
                                                SmallRecord::collapsedCategories, SmallRecord::callRoomGuests,
                                                SmallRecord::reconnectCurtain,    SmallRecord::language};

// The native guards whose status reports start (step 15), in this order.
enum class GuardReport {
    rawCaptureStatus,
    comGuardLog,
    comGuardWatch,
    taskWindowGuardLog,
    taskWindowGuardWatch
};
inline constexpr GuardReport kGuardReports[] = {GuardReport::rawCaptureStatus, GuardReport::comGuardLog,
                                                GuardReport::comGuardWatch, GuardReport::taskWindowGuardLog,
                                                GuardReport::taskWindowGuardWatch};

struct StartContext;

class StartupSteps {
public:
    virtual ~StartupSteps() = default;

    virtual void initToolkit() = 0;                  // 1
    virtual void registerFontLicences() = 0;         // 2
    virtual void initMediaPlayback() = 0;            // 3
    virtual void installConnectivityOverride() = 0;  // 4: keeps the replaced monitor for the network watch
    virtual QCoro::Task<std::optional<QString>> useProfilePrefs() = 0;                  // 5
    virtual QCoro::Task<> runStreamPopout(QStringList arguments) = 0;                   // 6
    virtual QCoro::Task<std::optional<QString>> guardPrefsFile() = 0;                   // 7
    virtual QCoro::Task<bool> isFirstRun() = 0;                                         // 8
    virtual QCoro::Task<> initWindowManager() = 0;                                      // 9
    virtual QCoro::Task<std::optional<StoredWindowGeometry>> loadWindowGeometry() = 0;  // 9
    // 10: sizes the window and asks to be called back when it can be shown; the callback restores the
    // stored geometry, then shows and focuses the window. Returns at once.
    virtual void prepareWindow(WindowOptions options, std::optional<StoredWindowGeometry> stored) = 0;
    virtual QCoro::Task<> initLogging() = 0;  // 11: logger, file sink, log buffer, global error hooks
    virtual void startNetworkWatch() = 0;     // 14: on the monitor kept in step 4
    virtual void startGuardReport(GuardReport report) = 0;                 // 15
    virtual void startAudioEngineHold() = 0;                               // 16
    virtual void startCaptureCapabilities() = 0;                           // 16
    virtual QCoro::Task<> prepareKeyboardHook() = 0;                       // 17
    virtual QCoro::Task<> handleSystemBack() = 0;                          // 18
    virtual QCoro::Task<Translations> loadTranslations() = 0;              // 19
    virtual QCoro::Task<> initIdentity() = 0;                              // 20
    virtual QCoro::Task<> preload(SmallRecord record) = 0;                 // 21
    virtual QCoro::Task<SettingsBoot> preloadSettings(bool firstRun) = 0;  // 22 (also for later containers)
    virtual QCoro::Task<AccountList> loadAccountList() = 0;                // 23
    virtual QCoro::Task<std::shared_ptr<net::TokenSource>> createRestClient(
        std::optional<QString> jar) = 0;                                          // 25
    virtual QCoro::Task<AudioStackBootResult> bootAudioStack() = 0;               // 26
    virtual std::shared_ptr<OutboxStore> createOutboxStore(QString profile) = 0;  // 27
    // A gateway client on `rest` with `logTag`, marked not active: the hub's background gateway of an
    // account.
    virtual std::shared_ptr<net::GatewayClient> backgroundGateway(std::shared_ptr<net::TokenSource> rest,
                                                                  QString logTag) = 0;
    // 30: hands the root view, built on the start context, to the toolkit.
    virtual void startUserInterface(std::shared_ptr<StartContext> context) = 0;

    // A start-up that ended with an error: shows `error` with where the log file is (none before logging
    // started) in the window, which ends the program with a non-zero code once closed.
    virtual void showStartupFailure(QString error) = 0;
};

}  // namespace talemo::app
