#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/platform/broadcast.h"

namespace talemo::platform {

enum class MicMonitorState { started, stopped, failed };

// One monitor record of the level channel.
struct MicMonitorEvent {
    MicMonitorState state = MicMonitorState::stopped;
    std::optional<QString> code;
    QString device;
    std::int64_t ms = 0;
    bool denoise = false;

    // "micMonitor.<state> ms=<ms> device=\"<device>\"" [+ " denoise=on|off" for started] [+ " code=<code>"].
    QString logLine() const;
    friend bool operator==(const MicMonitorEvent&, const MicMonitorEvent&) = default;
};

// The microphone levels of the host's meters ("talemo/mic_level"), one meter per capture device, shared by
// every listener of that device.
//
// `levels(device)` gives the stream of one device; asking again for the same device gives the same stream.
// Every device whose stream has listeners is metered at the same time, and each level reaches the stream of
// its own device; a device's meter stops when the last listener of its stream leaves. The host is listened
// to once, with the device asked for most recently (the one the monitor plays back) as "deviceId"; while
// several devices are metered the listen names them all in "deviceIds" and the host tags each level with
// its device ({"type": "level", "deviceId", "level"}); a bare number belongs to the "deviceId" device.
// The host is listened to only while some stream has listeners. Channel errors never end a stream: they
// arrive as stream errors (of the device the host names in the error's details, else of every metered
// device) and in lastError. UI thread only.
class MicLevelSource {
public:
    static MicLevelSource& instance();

    std::shared_ptr<Broadcast<double>> levels(const std::optional<QString>& deviceId);
    // Monitor records that arrive while the meter runs.
    Broadcast<MicMonitorEvent>& monitorEvents() { return monitor_; }
    const std::optional<ChannelError>& lastError() const { return lastError_; }
    // The device of the listen's "deviceId" (the one asked for most recently among those metered); none
    // inside for the default device; empty outside when nothing is metered (tests).
    std::optional<std::optional<QString>> meteredDevice() const;

    // Always false here: this host never sends the code "breaker".
    static bool isBreaker(const ChannelError& error) { return error.code == QLatin1String("breaker"); }
    // A number clamped to 0..1 (NaN and negative values give 0); none for anything else.
    static std::optional<double> parseLevel(const QVariant& event);
    // "micLevel.<op> ms=<ms> device=\"<device>\"" for a timing record; none for anything else.
    static std::optional<QString> parseTiming(const QVariant& event);
    // A level of a listen of several devices: {"type": "level", "deviceId": text or null, "level": number}
    // gives its device (none inside for the default device) and the level read as parseLevel does.
    struct DeviceLevel {
        std::optional<QString> deviceId;
        double level = 0;
    };
    static std::optional<DeviceLevel> parseDeviceLevel(const QVariant& event);

private:
    MicLevelSource() = default;
    struct Entry {
        std::optional<QString> deviceId;
        std::shared_ptr<Broadcast<double>> stream;
    };
    void want(const std::optional<QString>& deviceId, const std::shared_ptr<Broadcast<double>>& stream);
    void reconcile();
    void deliver(const ChannelEvent& event);
    // The metered streams of one device (none inside: the default device), or of all when none outside.
    std::vector<std::shared_ptr<Broadcast<double>>> meteredStreams(
        const std::optional<std::optional<QString>>& deviceId) const;

    std::vector<Entry> entries_;  // oldest request first
    std::vector<Entry> metered_;  // what the current listen meters; its "deviceId" device last
    StreamSubscription host_;
    QVariant listenArguments_;  // of host_; null while nothing is metered
    std::optional<ChannelError> lastError_;
    Broadcast<MicMonitorEvent> monitor_;
};

// A failure of the microphone monitor: the host's error code ("no-meter"), or "unsupported" when the host
// has no monitor.
class MicMonitorException : public std::runtime_error {
public:
    MicMonitorException(QString code, std::optional<QString> message);
    const QString& code() const { return code_; }
    const std::optional<QString>& message() const { return message_; }
    // "MicMonitorException(<code>[: <message>])".
    QString toString() const;

private:
    QString code_;
    std::optional<QString> message_;
};

// Plays the microphone back to an output device while the level meter runs ("talemo/mic_monitor"); the
// exception to the channel conventions: failures throw MicMonitorException.
class MicMonitor {
public:
    static QCoro::Task<> start(std::optional<QString> outputDeviceId, bool denoise = false);
    static QCoro::Task<> stop();
    // A monitor record of the level channel; none for another shape or state.
    static std::optional<MicMonitorEvent> parse(const QVariant& event);
};

}  // namespace talemo::platform
