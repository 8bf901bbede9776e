#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/platform/broadcast.h"

namespace talemo::platform {

// The application's side of the host's audio and capture channels: "talemo/audio_defaults" (with its
// event channel "talemo/audio_defaults/events"), "talemo/capture_caps", "talemo/raw_capture",
// "talemo/com_guard", "talemo/task_window_guard" and "talemo/capture_cursor". None throws for a missing
// host handler (a neutral answer) or a platform error (a WARNING line with the operation's key). UI
// thread only.

// The system's default audio endpoints; each field is none when the host did not name it.
struct AudioDefaultDevices {
    std::optional<QString> captureId, captureName;  // communications capture
    std::optional<QString> renderId, renderName;    // communications render
    std::optional<QString> consoleCaptureId, consoleCaptureName;
    std::optional<QString> consoleRenderId, consoleRenderName;

    friend bool operator==(const AudioDefaultDevices&, const AudioDefaultDevices&) = default;
};

enum class AudioDeviceChangeKind { defaultChanged, stateChanged, added, removed };

struct AudioDeviceChange {
    AudioDeviceChangeKind kind = AudioDeviceChangeKind::defaultChanged;
    std::optional<QString> flow;  // "render", "capture" or "all"
    std::optional<QString> role;  // "console", "multimedia", "communications"
    std::optional<QString> deviceId;

    // "AudioDeviceChange(<kind> flow=<flow> role=<role> id=<id>)", "null" for a missing value.
    QString toString() const;
    friend bool operator==(const AudioDeviceChange&, const AudioDeviceChange&) = default;
};

class AudioDefaults {
public:
    // "query"; none without an answer.
    static QCoro::Task<std::optional<AudioDefaultDevices>> query();
    // The host's endpoint notifications; the host is listened to while this stream has listeners. Changes
    // the host held back while a native dialog was open are made up for when it closes: listeners get one
    // defaultChanged with flow "all" (and read the defaults again).
    static Broadcast<AudioDeviceChange>& changes();
    // A map with a known "kind" gives a change; another shape gives none. Throws std::invalid_argument when
    // "flow", "role" or "deviceId" is present but not a text.
    static std::optional<AudioDeviceChange> parseChange(const QVariant& event);
};

enum class RawProcessingSupport { supported, unsupported, unknown };
QString rawProcessingSupportName(RawProcessingSupport support);

class CaptureCapabilities {
public:
    // Whether the default capture device offers raw processing; logs one INFO line.
    static QCoro::Task<RawProcessingSupport> rawProcessing();
};

struct RawCaptureReading {
    std::int64_t rawUnsupported = 0;
    std::int64_t taggedCaptures = 0;
    friend bool operator==(const RawCaptureReading&, const RawCaptureReading&) = default;
};

class RawCaptureStatus {
public:
    static QCoro::Task<std::optional<RawCaptureReading>> read();
    // One INFO line "voice.rawCapture[<tag>]: ..." with the host's whole status.
    static QCoro::Task<> log(QString tag);
    // The line of `log` for one status map (exposed for tests).
    static QString statusLine(const QString& tag, const QVariantMap& status);
};

struct ComGuardReading {
    std::int64_t hooked = 0;
    bool uninitHooked = false;
    std::int64_t kept = 0;
    std::int64_t passed = 0;
    QString apartment = QStringLiteral("unknown");
    bool alive() const { return apartment == QLatin1String("sta"); }
    friend bool operator==(const ComGuardReading&, const ComGuardReading&) = default;
};

// The COM apartment guard of the host: read, logged at start-up, checked every ten minutes; a lost
// apartment is reported once (SEVERE) and its return once (INFO).
class ComGuard {
public:
    static QCoro::Task<std::optional<ComGuardReading>> read();
    static QCoro::Task<> log();
    static QCoro::Task<> check();
    static void watch();
    static void judge(const ComGuardReading& reading);
    static void resetForTests();
};

struct TaskWindowGuardReading {
    bool hooked = false;
    std::int64_t asked = 0;
    std::int64_t foreignFirst = 0;
    friend bool operator==(const TaskWindowGuardReading&, const TaskWindowGuardReading&) = default;
};

class TaskWindowGuard {
public:
    static QCoro::Task<std::optional<TaskWindowGuardReading>> read();
    static QCoro::Task<> log();
    static QCoro::Task<> check();
    static void watch();
    static void resetForTests();
};

class CaptureCursor {
public:
    // Asks the host to hide (or show) the cursor in screen captures; true when its hook is in place.
    static QCoro::Task<bool> set(bool hide);
};

// The microphone gate's platform hooks; nothing to do on this platform.
class MicCaptureGate {
public:
    static MicCaptureGate& instance();
    QCoro::Task<> prepare();
};

class SilentMicMute {
public:
    static QCoro::Task<> ensure();
};

}  // namespace talemo::platform
