// The desktop hooks of the audio device service: device lists from GStreamer's device monitor (over
// PulseAudio: an audio device's id is its PulseAudio name, and the monitor sources of outputs are not
// microphones), their changes from the monitor's bus, and the system defaults and their changes from the
// host's default-device channel (libpulse in the host).
#include <gst/gst.h>
#include <algorithm>
#include <atomic>
#include <initializer_list>

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <chrono>
#include <map>
#include <mutex>

#include "core/logging/app_logger.h"
#include "core/state/spawn.h"
#include "core/state/worker.h"
#include "features/voice/devices/audio_device_service.h"

namespace talemo::voice {

namespace {

QString gstText(const gchar* text) {
    return text ? QString::fromUtf8(text) : QString();
}

QString deviceProperty(GstDevice* device, const char* key) {
    GstStructure* props = gst_device_get_properties(device);
    if (!props) return {};
    const QString value = gstText(gst_structure_get_string(props, key));
    gst_structure_free(props);
    return value;
}

// The PulseAudio name of an audio device: the pulse provider's "internal-name", else the node name the
// properties carry.
QString pulseName(GstDevice* device) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
        gchar* name = nullptr;
        g_object_get(device, "internal-name", &name, nullptr);
        const QString out = gstText(name);
        g_free(name);
        if (!out.isEmpty()) return out;
    }
    for (const char* key : {"node.name", "device.name", "api.alsa.path"}) {
        const QString value = deviceProperty(device, key);
        if (!value.isEmpty()) return value;
    }
    gchar* display = gst_device_get_display_name(device);
    const QString out = gstText(display);
    g_free(display);
    return out;
}

std::optional<MediaDeviceInfo> describe(GstDevice* device) {
    MediaDeviceInfo info;
    gchar* display = gst_device_get_display_name(device);
    info.label = gstText(display);
    g_free(display);
    if (gst_device_has_classes(device, "Audio/Source")) {
        // An output's monitor is listed as a source too; it is not a microphone.
        if (deviceProperty(device, "device.class") == QLatin1String("monitor")) return std::nullopt;
        info.kind = QStringLiteral("audioinput");
        info.id = pulseName(device);
    } else if (gst_device_has_classes(device, "Audio/Sink")) {
        info.kind = QStringLiteral("audiooutput");
        info.id = pulseName(device);
    } else if (gst_device_has_classes(device, "Video/Source")) {
        info.kind = QStringLiteral("videoinput");
        info.id = deviceProperty(device, "device.path");
        if (info.id.isEmpty()) info.id = deviceProperty(device, "api.v4l2.path");
        if (info.id.isEmpty()) info.id = info.label;
    } else {
        return std::nullopt;
    }
    const QString card = deviceProperty(device, "device.bus_path");
    if (!card.isEmpty()) info.groupId = card;
    if (info.id.isEmpty()) return std::nullopt;
    return info;
}

void notifyDeviceChange();
GstBusSyncReply onMonitorMessage(GstBus*, GstMessage* message, gpointer);

// A started monitor of the given device classes whose bus reports its changes, or none.
GstDeviceMonitor* startMonitor(std::initializer_list<const char*> classes) {
    startMediaFramework();
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    for (const char* c : classes) gst_device_monitor_add_filter(monitor, c, nullptr);
    GstBus* bus = gst_device_monitor_get_bus(monitor);
    gst_bus_set_sync_handler(bus, onMonitorMessage, nullptr, nullptr);
    gst_object_unref(bus);
    if (gst_device_monitor_start(monitor)) return monitor;
    gst_object_unref(monitor);
    return nullptr;
}

// One device monitor for the process, started on a worker at the first need and kept running until the
// process ends: a device list is read from it (and kept until its bus says a device came, went or changed),
// and its changes are passed on to the listeners. No publish, device change or recording press starts or
// stops one, and its start (which waits for the sound server) never runs on the UI thread. The cameras
// have a monitor of their own, started at the first list after listCameras(): until then the camera
// providers (and the libraries they bring) stay unloaded.
struct ProcessMonitor {
    std::mutex lock;
    GstDeviceMonitor* monitor = nullptr;  // started; the audio classes
    bool failed = false;
    GstDeviceMonitor* cameraMonitor = nullptr;  // started; the cameras
    bool camerasFailed = false;
    std::atomic<bool> camerasWanted{false};
    // The sound server the monitor was started for (PULSE_SERVER): another one named since (a sound server
    // of a session started later) starts the monitor again.
    QByteArray server;
    // Set by the bus's handler, which may run inside the monitor's own start: not under the lock.
    std::atomic<bool> stale{true};
    std::vector<MediaDeviceInfo> devices;
    int audioSources = 0;
    std::map<int, std::function<void()>> listeners;  // UI thread
    int next = 0;
};

ProcessMonitor& processMonitor() {
    static ProcessMonitor* monitor = new ProcessMonitor;  // lives for the process
    return *monitor;
}

GstBusSyncReply onMonitorMessage(GstBus*, GstMessage* message, gpointer) {
    const auto type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_DEVICE_ADDED || type == GST_MESSAGE_DEVICE_REMOVED ||
        type == GST_MESSAGE_DEVICE_CHANGED) {
        processMonitor().stale = true;
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] { notifyDeviceChange(); }, Qt::QueuedConnection);
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// Worker thread: starts the monitor once (false when it cannot start) and lists its devices again when a
// change made the kept list stale. Called with the lock held.
bool refreshLocked(ProcessMonitor& m) {
    const QByteArray server = qgetenv("PULSE_SERVER");
    if ((m.monitor || m.failed) && server != m.server) {
        if (m.monitor) {
            gst_device_monitor_stop(m.monitor);
            gst_object_unref(m.monitor);
            m.monitor = nullptr;
        }
        m.failed = false;
        m.stale = true;
    }
    m.server = server;
    if (!m.monitor && !m.failed) {
        m.monitor = startMonitor({"Audio/Source", "Audio/Sink"});
        m.failed = !m.monitor;
    }
    if (!m.monitor) return false;
    if (m.camerasWanted && !m.cameraMonitor && !m.camerasFailed) {
        m.cameraMonitor = startMonitor({"Video/Source"});
        m.camerasFailed = !m.cameraMonitor;
        if (m.camerasFailed)
            logging::AppLogger::root().warning(
                QStringLiteral("audio.devices.cameras.failed: no camera monitor"));
        m.stale = true;
    }
    if (!m.stale.exchange(false)) return true;
    m.devices.clear();
    m.audioSources = 0;
    for (GstDeviceMonitor* monitor : {m.monitor, m.cameraMonitor}) {
        if (!monitor) continue;
        GList* devices = gst_device_monitor_get_devices(monitor);
        for (GList* it = devices; it; it = it->next) {
            GstDevice* device = GST_DEVICE(it->data);
            if (gst_device_has_classes(device, "Audio/Source")) ++m.audioSources;
            if (auto info = describe(device)) m.devices.push_back(std::move(*info));
        }
        g_list_free_full(devices, gst_object_unref);
    }
    return true;
}

std::vector<MediaDeviceInfo> listDevices() {
    ProcessMonitor& m = processMonitor();
    std::vector<MediaDeviceInfo> out;
    {
        std::lock_guard hold(m.lock);
        if (!refreshLocked(m)) throw std::runtime_error("the device monitor did not start");
        out = m.devices;
    }
    // With the test picture in place of the camera (TALEMO_VIDEO_TEST_SOURCE=1, machines without one), the
    // picture is listed as a camera so that the camera controls offer it.
    const bool cameraListed = std::any_of(out.begin(), out.end(), [](const MediaDeviceInfo& d) {
        return d.kind == QLatin1String("videoinput");
    });
    if (!cameraListed && qEnvironmentVariableIntValue("TALEMO_VIDEO_TEST_SOURCE") == 1) {
        MediaDeviceInfo test;
        test.kind = QStringLiteral("videoinput");
        test.id = QStringLiteral("videotestsrc");
        test.label = QStringLiteral("Test picture");
        out.push_back(std::move(test));
    }
    return out;
}

void notifyDeviceChange() {
    std::vector<std::function<void()>> copy;
    for (const auto& [id, l] : processMonitor().listeners) copy.push_back(l);
    for (const auto& l : copy) l();
}

std::function<void()> watchDevices(std::function<void()> onChange) {
    ProcessMonitor& m = processMonitor();
    const int id = m.next++;
    m.listeners.emplace(id, std::move(onChange));
    // The monitor's start waits for the sound server (and the media framework's own start, which may still
    // run on the engine hold's worker): a worker starts it, and says so when it cannot.
    state::spawn(
        []() -> QCoro::Task<> {
            auto allowed = mediaFrameworkStartAllowed();
            co_await std::move(allowed);
            auto starting = state::runInWorker([] {
                std::lock_guard hold(processMonitor().lock);
                return refreshLocked(processMonitor());
            });
            if (!co_await std::move(starting))
                logging::AppLogger::root().warning(
                    QStringLiteral("audio.devices.watch.failed: no device monitor"));
        }(),
        QStringLiteral("audio.devices.watch"));
    // The monitor keeps running for the process: a later listener needs no new start.
    return [id] { processMonitor().listeners.erase(id); };
}

QString changeKindName(platform::AudioDeviceChangeKind kind) {
    switch (kind) {
        case platform::AudioDeviceChangeKind::defaultChanged:
            return QStringLiteral("defaultChanged");
        case platform::AudioDeviceChangeKind::stateChanged:
            return QStringLiteral("stateChanged");
        case platform::AudioDeviceChangeKind::added:
            return QStringLiteral("added");
        case platform::AudioDeviceChangeKind::removed:
            return QStringLiteral("removed");
    }
    return QStringLiteral("platform");
}

}  // namespace

// GStreamer counts as started (gst_is_initialized) before its registry is read, so a caller that tests that
// first and goes on may find half the plugins (a recorder's probe of its elements beside the engine hold's
// first start). Its own start holds a lock until the registry is read: every start in the client calls it,
// and a second caller waits for the first start to end. A worker's work, never the UI thread's: the first
// start takes a third of a second.
void startMediaFramework() {
    gst_init(nullptr, nullptr);
}

namespace {

// UI thread.
struct StartGate {
    bool held = false;
    std::vector<std::shared_ptr<QPromise<void>>> waiters;
};

StartGate& startGate() {
    static StartGate* gate = new StartGate;  // lives for the process
    return *gate;
}

}  // namespace

void holdMediaFrameworkStart() {
    startGate().held = true;
    // A start whose window is not painted (started to the tray) lets the framework start all the same.
    if (QCoreApplication* app = QCoreApplication::instance())
        QTimer::singleShot(std::chrono::seconds(5), app, [] { releaseMediaFrameworkStart(); });
}

void releaseMediaFrameworkStart() {
    StartGate& gate = startGate();
    if (!gate.held) return;
    gate.held = false;
    logging::AppLogger::root().fine(QStringLiteral("voice.mediaFramework.released"));
    for (auto& waiter : std::exchange(gate.waiters, {})) {
        waiter->finish();
    }
}

bool mediaFrameworkStartHeld() {
    return startGate().held;
}

QCoro::Task<> mediaFrameworkStartAllowed() {
    if (!startGate().held) co_return;
    auto waiter = std::make_shared<QPromise<void>>();
    waiter->start();
    QFuture<void> released = waiter->future();
    startGate().waiters.push_back(std::move(waiter));
    co_await released;
}

void listCameras() {
    ProcessMonitor& m = processMonitor();
    if (m.camerasWanted.exchange(true)) return;
    m.stale = true;
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { notifyDeviceChange(); }, Qt::QueuedConnection);
}

state::Plug<std::vector<MediaDeviceInfo>()> deviceLister;

QCoro::Task<std::optional<int>> audioSourceCount() {
    auto counting = state::runInWorker([]() -> std::optional<int> {
        std::lock_guard hold(processMonitor().lock);
        if (!refreshLocked(processMonitor())) return std::nullopt;
        return processMonitor().audioSources;
    });
    co_return co_await std::move(counting);
}

QCoro::Task<std::optional<std::vector<MediaDeviceInfo>>> audioInputList() {
    auto lister = deviceLister.registered();
    auto listing = state::runInWorker([lister]() -> std::optional<std::vector<MediaDeviceInfo>> {
        startMediaFramework();
        std::vector<MediaDeviceInfo> all;
        try {
            all = lister ? lister() : listDevices();
        } catch (...) {
            return std::nullopt;
        }
        std::vector<MediaDeviceInfo> inputs;
        for (MediaDeviceInfo& d : all)
            if (d.kind == QLatin1String("audioinput")) inputs.push_back(std::move(d));
        return inputs;
    });
    co_return co_await std::move(listing);
}

std::function<std::shared_ptr<void>()> AudioEngineHold::createPeerConnection = [] {
    startMediaFramework();
    GstElement* element = gst_element_factory_make("webrtcbin", "engine-hold");
    if (!element) throw std::runtime_error("webrtcbin is not available");
    g_object_ref_sink(element);
    return std::shared_ptr<void>(element, [](void* e) { gst_object_unref(GST_ELEMENT(e)); });
};

std::shared_ptr<const AudioDeviceDeps> AudioDeviceDeps::real() {
    static const auto desktop = [] {
        auto deps = std::make_shared<AudioDeviceDeps>();
        deps->enumerate = []() -> QCoro::Task<std::vector<MediaDeviceInfo>> {
            auto allowed = mediaFrameworkStartAllowed();
            co_await std::move(allowed);
            auto lister = deviceLister.registered();
            auto listing = state::runInWorker([lister] { return lister ? lister() : listDevices(); });
            co_return co_await std::move(listing);
        };
        deps->queryDefaults = []() -> QCoro::Task<std::optional<AudioDefaultDevices>> {
            auto query = platform::AudioDefaults::query();
            co_return co_await std::move(query);
        };
        deps->deviceChanges = [](std::function<void()> onChange) {
            return watchDevices(std::move(onChange));
        };
        deps->defaultChanges = [](std::function<void(const QString&)> onChange) -> std::function<void()> {
            auto sub = std::make_shared<platform::Broadcast<platform::AudioDeviceChange>::Subscription>(
                platform::AudioDefaults::changes().listen(
                    [onChange](const platform::AudioDeviceChange& change) {
                        onChange(changeKindName(change.kind));
                    }));
            return [sub] { sub->reset(); };
        };
        // Playback follows the effective output: the voice controller moves the room's playout to it.
        deps->selectOutput = [](MediaDeviceInfo) -> QCoro::Task<> { co_return; };
        return std::shared_ptr<const AudioDeviceDeps>(deps);
    }();
    return desktop;
}

}  // namespace talemo::voice
