#pragma once

// The audio device service: the one place that knows which microphones, speakers and cameras exist and
// which input and output to use now (the user's choice, else the system default, else the engine's
// default). It follows device events with a short debounce, offers to switch to a device just plugged in
// that became a system default, switches back when a device it switched to goes away, routes playback to
// the effective output and logs a readable trail of all of it. Also the audio stack boot, which takes one
// look at the devices before the first screen, and the audio engine hold started early at start-up.

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/state/notifier.h"
#include "core/state/plug.h"
#include "core/state/provider.h"
#include "features/voice/devices/audio_devices_state.h"

namespace talemo::preferences {
struct SettingsState;
}  // namespace talemo::preferences

namespace talemo::state {
class ClockTimer;
}
namespace talemo::voice {

// Starts the media framework once for the process, or waits for a start another thread has begun; the
// first start scans the plugins (a third of a second, more on a fresh profile): call it on a worker.
void startMediaFramework();
// The start-up keeps the media framework's first start (the engine hold, the device list) until its first
// frame is painted, so the scan never competes with the first paint: `holdMediaFrameworkStart` at the
// start, `releaseMediaFrameworkStart` at the first frame (and on its own after a few seconds, for a start
// whose window is not shown). Without a hold nothing waits.
void holdMediaFrameworkStart();
void releaseMediaFrameworkStart();
bool mediaFrameworkStartHeld();
// Completes once the media framework may start (at once when it is not held); never blocks the thread.
QCoro::Task<> mediaFrameworkStartAllowed();
// The number of capture sources the process's device monitor lists (an output's monitor included); none
// when the monitor cannot start. Read on a worker.
QCoro::Task<std::optional<int>> audioSourceCount();
// The microphones the process's device monitor lists, with their labels; none when the monitor cannot start.
// Read on a worker.
QCoro::Task<std::optional<std::vector<MediaDeviceInfo>>> audioInputList();
// The device lists include the cameras from now on (their monitor starts at the next list, on a worker, and
// the device service lists again); until then the cameras are not looked for. Any thread; once is enough.
void listCameras();
// A stand-in in the place of the monitor's device list (tests: a slow monitor); none: the monitor's. The
// function registered when a list starts is the one that runs, on the list's worker.
extern state::Plug<std::vector<MediaDeviceInfo>()> deviceLister;

// The hooks through which the boot and the service reach the media layer and the host's default-device
// channel.
struct AudioDeviceDeps {
    using Unsubscribe = std::function<void()>;
    std::vector<std::chrono::milliseconds> retryDelays = {std::chrono::seconds(1), std::chrono::seconds(2),
                                                          std::chrono::seconds(4)};
    std::function<QCoro::Task<std::vector<MediaDeviceInfo>>()> enumerate;
    std::function<QCoro::Task<std::optional<AudioDefaultDevices>>()> queryDefaults;
    // Each time the set of system devices changes.
    std::function<Unsubscribe(std::function<void()>)> deviceChanges;
    // Each default-device event of the host, with its kind's name ("defaultChanged", "stateChanged",
    // "added", "removed").
    std::function<Unsubscribe(std::function<void(const QString& kind)>)> defaultChanges;
    std::function<QCoro::Task<>(MediaDeviceInfo)> selectOutput;
    std::chrono::milliseconds debounce{250};

    // The desktop set: GStreamer's device monitor over PulseAudio, the host's default-device channel.
    static std::shared_ptr<const AudioDeviceDeps> real();
};

extern const state::Provider<std::shared_ptr<const AudioDeviceDeps>> audioDeviceDepsProvider;

struct AudioStackBoot {
    std::vector<MediaDeviceInfo> devices = {};
    std::optional<AudioDefaultDevices> defaults = std::nullopt;
    bool ok = false;
    bool operator==(const AudioStackBoot&) const = default;
};

// The boot's result, given by the entry point; the failure value when nobody gave one.
extern const state::Provider<AudioStackBoot> audioStackBootProvider;

// Keeps one idle WebRTC element alive for the process, so the media layer's audio engine is brought up once
// at start-up and stays up between calls.
class AudioEngineHold {
public:
    // Creates the held element (tests replace it before the first start); throws on failure.
    static std::function<std::shared_ptr<void>()> createPeerConnection;
    // Completes when the hold is in place or its attempt failed; never fails. Calls while a start is in
    // flight share it; after a failure the next call tries again.
    static QCoro::Task<> start();
    static bool inFlight();
    static bool held();
    // Whether a start has ended (in place or failed) in this process.
    static bool tried();
    // The shared objects the hold's start loaded (the media framework's plugins, the WebRTC element's
    // libraries): their load addresses, sorted; none before the hold is in place.
    static std::vector<std::uintptr_t> startObjects();
    static void resetForTests();
};

class AudioStack {
public:
    // Waits for a hold start in flight, then asks for the defaults and enumerates. Never fails: any error
    // gives the failure value.
    static QCoro::Task<AudioStackBoot> boot(std::shared_ptr<const AudioDeviceDeps> deps = nullptr);
};

class AudioDeviceService : public state::Notifier<AudioDevicesState> {
public:
    AudioDeviceService();
    ~AudioDeviceService() override;
    AudioDevicesState build() override;

    // Enumerates again; a caller gets the refresh in flight if there is one.
    QCoro::Task<> refresh();
    // Completes once per build, when the first roster is in place or the first enumeration has ended.
    QCoro::Task<> ready();
    void acceptOffer();
    void declineOffer();

    // The chosen id when present in the list, else the default id when present, else none (the engine's
    // default device).
    static std::optional<QString> resolve(const std::optional<QString>& chosen,
                                          const std::optional<QString>& systemDefault,
                                          const std::vector<MediaDeviceInfo>& devices);

private:
    struct Shared;
    void scheduleRefresh(const QString& key);
    QCoro::Task<> runRefresh(std::shared_ptr<Shared> shared);
    void resolveAndApply();
    void updateOffer(const preferences::SettingsState& settings);
    void applyOutput();
    void logDefaults(const AudioDefaultDevices& d) const;
    void logStayed(const QString& flow, const std::vector<MediaDeviceInfo>& arrived) const;
    void forgetNewcomers();
    AudioDevicesState rosterFrom(const std::vector<MediaDeviceInfo>& devices,
                                 const std::optional<AudioDefaultDevices>& defaults,
                                 const AudioDevicesState* previous) const;

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<const AudioDeviceDeps> deps_;
    std::vector<std::function<void()>> subscriptions_;
    std::unique_ptr<state::ClockTimer> debounceTimer_;
    std::unique_ptr<state::ClockTimer> retryTimer_;
    std::optional<QString> appliedOutputKey_;
    bool primed_ = false;
    std::map<QString, int> eventCounts_;
    std::map<QString, std::unique_ptr<state::ClockTimer>> newcomers_;
    std::set<QString> offered_, declined_, accepted_;
    int retryAttempt_ = 0;
};

extern const state::NotifierProvider<AudioDeviceService> audioDeviceServiceProvider;

}  // namespace talemo::voice
