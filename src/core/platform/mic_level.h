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

// The microphone level of the host's meter ("talemo/mic_level"), one capture device at a time, shared by
// every listener of that device.
//
// `levels(device)` gives the stream of one device; asking again for the same device gives the same stream.
// The host meters one device: the one most recently asked for (or listened to) whose stream has listeners.
// A consumer asking for another device does not end the streams of the others: their streams stay open
// and get no levels while the other device is metered, and the meter returns to their device when the
// other consumers leave. The host is listened to only while some stream has listeners. Channel errors
// never end a stream: they arrive as stream errors and in lastError. UI thread only.
class MicLevelSource {
public:
    static MicLevelSource& instance();

    std::shared_ptr<Broadcast<double>> levels(const std::optional<QString>& deviceId);
    // Monitor records that arrive while the meter runs.
    Broadcast<MicMonitorEvent>& monitorEvents() { return monitor_; }
    const std::optional<ChannelError>& lastError() const { return lastError_; }
    // The device the host meters now; none inside when the default device is metered; empty outside when
    // nothing is metered (tests).
    std::optional<std::optional<QString>> meteredDevice() const;

    // Always false here: this host never sends the code "breaker".
    static bool isBreaker(const ChannelError& error) { return error.code == QLatin1String("breaker"); }
    // A number clamped to 0..1 (NaN and negative values give 0); none for anything else.
    static std::optional<double> parseLevel(const QVariant& event);
    // "micLevel.<op> ms=<ms> device=\"<device>\"" for a timing record; none for anything else.
    static std::optional<QString> parseTiming(const QVariant& event);

private:
    MicLevelSource() = default;
    struct Entry {
        std::optional<QString> deviceId;
        std::shared_ptr<Broadcast<double>> stream;
    };
    void want(const std::optional<QString>& deviceId, const std::shared_ptr<Broadcast<double>>& stream);
    void reconcile();
    void deliver(const ChannelEvent& event);

    std::vector<Entry> entries_;  // oldest request first
    std::shared_ptr<Broadcast<double>> metered_;
    StreamSubscription host_;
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
