#include "core/platform/audio_devices.h"

#include <QCoreApplication>
#include <QTimer>
#include <stdexcept>

#include "core/logging/app_logger.h"
#include "core/platform/channel_client.h"
#include "core/platform/native_modal.h"
#include "core/state/spawn.h"

namespace talemo::platform {
namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

constexpr int kGuardPeriodMs = 600 * 1000;

std::optional<QString> nonEmptyText(const QVariantMap& map, const char* key) {
    auto text = channelText(map.value(QLatin1String(key)));
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

std::int64_t integerOr0(const QVariantMap& map, const char* key) {
    return channelInteger(map.value(QLatin1String(key))).value_or(0);
}

bool flagOrFalse(const QVariantMap& map, const char* key) {
    return channelFlag(map.value(QLatin1String(key))).value_or(false);
}

QString orNull(const std::optional<QString>& value) {
    return value.value_or(QStringLiteral("null"));
}

// A value as the host sent it, "null" when missing.
QString asSent(const QVariantMap& map, const char* key) {
    const QVariant v = map.value(QLatin1String(key));
    if (!v.isValid() || v.isNull()) return QStringLiteral("null");
    if (auto flag = channelFlag(v)) return boolText(*flag);
    return v.toString();
}

std::optional<QString> optionalText(const QVariantMap& map, const char* key) {
    const auto it = map.find(QLatin1String(key));
    if (it == map.end() || it->isNull()) return std::nullopt;
    auto text = channelText(*it);
    if (!text) throw std::invalid_argument(std::string("audio change: \"") + key + "\" is not a text");
    return text;
}

const char* kindName(AudioDeviceChangeKind kind) {
    switch (kind) {
        case AudioDeviceChangeKind::defaultChanged:
            return "defaultChanged";
        case AudioDeviceChangeKind::stateChanged:
            return "stateChanged";
        case AudioDeviceChangeKind::added:
            return "added";
        case AudioDeviceChangeKind::removed:
            break;
    }
    return "removed";
}

// The audio change stream's link to the host, held while the stream has listeners.
struct AudioChangeFeed {
    Broadcast<AudioDeviceChange> stream;
    StreamSubscription host;
    Broadcast<int>::Subscription modalClosed;

    AudioChangeFeed() {
        stream.setActivityHooks([this] { start(); }, [this] { stop(); });
    }
    void start() {
        host = NativeChannels::instance().listen(
            QStringLiteral("talemo/audio_defaults/events"), {}, {}, [this](const ChannelEvent& event) {
                if (event.kind == ChannelEvent::Kind::Error) {
                    fail(channelErrorText(event.error));
                    return;
                }
                if (event.kind != ChannelEvent::Kind::Data) return;
                try {
                    if (auto change = AudioDefaults::parseChange(event.data)) stream.add(*change);
                } catch (const std::exception& e) {
                    fail(QString::fromUtf8(e.what()));
                }
            });
        // The host drops its notifications while a native dialog runs: make up for them at its end.
        modalClosed = NativeModal::closed().listen([this](const int&) {
            stream.add(
                AudioDeviceChange{AudioDeviceChangeKind::defaultChanged, QStringLiteral("all"), {}, {}});
        });
    }
    void stop() {
        host.reset();
        modalClosed.reset();
    }
    void fail(const QString& text) {
        log().warning(QStringLiteral("audio.defaults.events.failed: ") + text);
        stream.addError({QStringLiteral("parse"), text, {}});
    }
};

}  // namespace

QString AudioDeviceChange::toString() const {
    return QStringLiteral("AudioDeviceChange(") + QLatin1String(kindName(kind)) + QStringLiteral(" flow=") +
           orNull(flow) + QStringLiteral(" role=") + orNull(role) + QStringLiteral(" id=") +
           orNull(deviceId) + u')';
}

QCoro::Task<std::optional<AudioDefaultDevices>> AudioDefaults::query() {
    auto call = invokeChannel(QStringLiteral("talemo/audio_defaults"), QStringLiteral("query"), {},
                              QStringLiteral("audio.defaults.query.failed: "));
    const auto answer = co_await std::move(call);
    if (!answer || answer->isNull()) co_return std::nullopt;
    const QVariantMap m = answer->toMap();
    co_return AudioDefaultDevices{nonEmptyText(m, "captureId"),        nonEmptyText(m, "captureName"),
                                  nonEmptyText(m, "renderId"),         nonEmptyText(m, "renderName"),
                                  nonEmptyText(m, "consoleCaptureId"), nonEmptyText(m, "consoleCaptureName"),
                                  nonEmptyText(m, "consoleRenderId"),  nonEmptyText(m, "consoleRenderName")};
}

Broadcast<AudioDeviceChange>& AudioDefaults::changes() {
    static auto* feed = new AudioChangeFeed;
    return feed->stream;
}

std::optional<AudioDeviceChange> AudioDefaults::parseChange(const QVariant& event) {
    if (!isChannelMap(event)) return std::nullopt;
    const QVariantMap m = event.toMap();
    const auto kind = channelText(m.value(QStringLiteral("kind")));
    if (!kind) return std::nullopt;
    for (auto k : {AudioDeviceChangeKind::defaultChanged, AudioDeviceChangeKind::stateChanged,
                   AudioDeviceChangeKind::added, AudioDeviceChangeKind::removed}) {
        if (*kind == QLatin1String(kindName(k))) {
            return AudioDeviceChange{k, optionalText(m, "flow"), optionalText(m, "role"),
                                     optionalText(m, "deviceId")};
        }
    }
    return std::nullopt;
}

QString rawProcessingSupportName(RawProcessingSupport support) {
    switch (support) {
        case RawProcessingSupport::supported:
            return QStringLiteral("supported");
        case RawProcessingSupport::unsupported:
            return QStringLiteral("unsupported");
        case RawProcessingSupport::unknown:
            break;
    }
    return QStringLiteral("unknown");
}

// Always the default capture device. (Maps are built outside the coroutines: GCC 12 miscompiles braced
// initialisers with string literals inside them.)
namespace {
QVariantMap defaultDeviceArguments() {
    return QVariantMap{{QStringLiteral("deviceId"), QVariant()}};
}
QVariantMap hideArguments(bool hide) {
    return QVariantMap{{QStringLiteral("hide"), hide}};
}
}  // namespace

QCoro::Task<RawProcessingSupport> CaptureCapabilities::rawProcessing() {
    auto call = NativeChannels::instance().call(QStringLiteral("talemo/capture_caps"),
                                                QStringLiteral("query"), defaultDeviceArguments());
    const ChannelReply reply = co_await std::move(call);
    if (!reply.isValue()) {
        warnOnPlatformError(reply, QStringLiteral("voice.captureCaps.failed: "));
        co_return RawProcessingSupport::unknown;
    }
    const QVariantMap m = reply.value().toMap();
    const QString raw = channelText(m.value(QStringLiteral("rawProcessing"))).value_or(QString());
    const RawProcessingSupport result = raw == QLatin1String("yes")  ? RawProcessingSupport::supported
                                        : raw == QLatin1String("no") ? RawProcessingSupport::unsupported
                                                                     : RawProcessingSupport::unknown;
    log().info(QStringLiteral("voice.captureCaps: rawProcessing=") + rawProcessingSupportName(result) +
               QStringLiteral(" device=\"") +
               channelText(m.value(QStringLiteral("deviceName"))).value_or(QString()) + u'"');
    co_return result;
}

QCoro::Task<std::optional<RawCaptureReading>> RawCaptureStatus::read() {
    auto call = invokeChannel(QStringLiteral("talemo/raw_capture"), QStringLiteral("status"), {},
                              QStringLiteral("voice.rawCapture.readFailed: "));
    const auto answer = co_await std::move(call);
    if (!answer || answer->isNull()) co_return std::nullopt;
    const QVariantMap m = answer->toMap();
    co_return RawCaptureReading{integerOr0(m, "rawUnsupported"), integerOr0(m, "taggedCaptures")};
}

QString RawCaptureStatus::statusLine(const QString& tag, const QVariantMap& m) {
    const auto lastResult = static_cast<std::uint32_t>(integerOr0(m, "lastResult") & 0xffffffff);
    return QStringLiteral("voice.rawCapture[") + tag + QStringLiteral("]: iatHooked=") +
           asSent(m, "iatHooked") + QStringLiteral(" modulesHooked=") + asSent(m, "modulesHooked") +
           QStringLiteral(" dmoBlocked=") + asSent(m, "dmoBlocked") + QStringLiteral(" rawUnsupported=") +
           asSent(m, "rawUnsupported") + QStringLiteral(" categoryOnly=") + asSent(m, "categoryOnly") +
           QStringLiteral(" vtablesPatched=") + asSent(m, "vtablesPatched") +
           QStringLiteral(" activateCalls=") + asSent(m, "activateCalls") +
           QStringLiteral(" audioClientCalls=") + asSent(m, "audioClientCalls") +
           QStringLiteral(" captureCalls=") + asSent(m, "captureCalls") + QStringLiteral(" client2QiFails=") +
           asSent(m, "client2QiFails") + QStringLiteral(" idFallback=") + asSent(m, "idFallbackHits") +
           QStringLiteral(" knownIds=") + asSent(m, "knownCaptureIds") + QStringLiteral(" taggedCaptures=") +
           QString::number(integerOr0(m, "taggedCaptures")) + QStringLiteral(" meterCaptures=") +
           asSent(m, "meterCaptures") + QStringLiteral(" lastResult=0x") + QString::number(lastResult, 16) +
           QStringLiteral(" activations=[") + asSent(m, "activations") + QStringLiteral("] knownIdTails=[") +
           asSent(m, "knownIdTails") + u']';
}

QCoro::Task<> RawCaptureStatus::log(QString tag) {
    auto call = invokeChannel(QStringLiteral("talemo/raw_capture"), QStringLiteral("status"), {},
                              QStringLiteral("voice.rawCapture.statusFailed: "));
    const auto answer = co_await std::move(call);
    if (!answer || answer->isNull()) co_return;
    platform::log().info(statusLine(tag, answer->toMap()));
}

// --- COM guard

namespace {
struct GuardMemory {
    bool comLost = false;
    std::int64_t foreignFirst = 0;
    QTimer* comTimer = nullptr;
    QTimer* taskTimer = nullptr;
};
GuardMemory& memory() {
    static GuardMemory m;
    return m;
}

QTimer* periodic(std::function<void()> tick) {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(kGuardPeriodMs);
    QObject::connect(timer, &QTimer::timeout, timer, std::move(tick));
    timer->start();
    return timer;
}

QString comLine(const ComGuardReading& r) {
    return QStringLiteral("hooked=") + QString::number(r.hooked) + QStringLiteral(" uninitHooked=") +
           boolText(r.uninitHooked) + QStringLiteral(" kept=") + QString::number(r.kept) +
           QStringLiteral(" passed=") + QString::number(r.passed);
}
}  // namespace

QCoro::Task<std::optional<ComGuardReading>> ComGuard::read() {
    auto call = invokeChannel(QStringLiteral("talemo/com_guard"), QStringLiteral("status"), {},
                              QStringLiteral("platform.comGuard.readFailed: "));
    const auto answer = co_await std::move(call);
    if (!answer || answer->isNull()) co_return std::nullopt;
    const QVariantMap m = answer->toMap();
    co_return ComGuardReading{
        integerOr0(m, "hooked"), flagOrFalse(m, "uninitHooked"), integerOr0(m, "kept"),
        integerOr0(m, "passed"),
        channelText(m.value(QStringLiteral("apartment"))).value_or(QStringLiteral("unknown"))};
}

void ComGuard::judge(const ComGuardReading& r) {
    auto& m = memory();
    if (!r.alive() && !m.comLost) {
        m.comLost = true;
        platform::log().severe(
            QStringLiteral("platform.com.lost: apartment=") + r.apartment + u' ' + comLine(r) +
            QStringLiteral(" — the window takes no dragged files and the clipboard of pictures "
                           "and files is dead until a restart"));
    } else if (r.alive() && m.comLost) {
        m.comLost = false;
        platform::log().info(QStringLiteral("platform.com.back: apartment=") + r.apartment);
    }
}

QCoro::Task<> ComGuard::log() {
    const auto reading = co_await read();
    if (!reading) co_return;
    const QString line = QStringLiteral("platform.comGuard[startup]: ") + comLine(*reading) +
                         QStringLiteral(" apartment=") + reading->apartment;
    if (reading->uninitHooked) {
        platform::log().info(line);
    } else {
        platform::log().warning(line);
    }
    judge(*reading);
}

QCoro::Task<> ComGuard::check() {
    const auto reading = co_await read();
    if (reading) judge(*reading);
}

void ComGuard::watch() {
    auto& m = memory();
    if (m.comTimer) return;
    m.comTimer = periodic([] { state::spawn(check(), QStringLiteral("platform.comGuard")); });
}

void ComGuard::resetForTests() {
    auto& m = memory();
    m.comLost = false;
    delete std::exchange(m.comTimer, nullptr);
}

// --- Task window guard

QCoro::Task<std::optional<TaskWindowGuardReading>> TaskWindowGuard::read() {
    auto call = invokeChannel(QStringLiteral("talemo/task_window_guard"), QStringLiteral("status"), {},
                              QStringLiteral("platform.taskWindowGuard.readFailed: "));
    const auto answer = co_await std::move(call);
    if (!answer || answer->isNull()) co_return std::nullopt;
    const QVariantMap m = answer->toMap();
    co_return TaskWindowGuardReading{flagOrFalse(m, "hooked"), integerOr0(m, "asked"),
                                     integerOr0(m, "foreignFirst")};
}

QCoro::Task<> TaskWindowGuard::log() {
    const auto reading = co_await read();
    if (!reading) co_return;
    const QString line = QStringLiteral("platform.taskWindowGuard[startup]: hooked=") +
                         boolText(reading->hooked) + QStringLiteral(" asked=") +
                         QString::number(reading->asked) + QStringLiteral(" foreignFirst=") +
                         QString::number(reading->foreignFirst);
    if (reading->hooked) {
        platform::log().info(line);
    } else {
        platform::log().warning(line);
    }
    memory().foreignFirst = reading->foreignFirst;
}

QCoro::Task<> TaskWindowGuard::check() {
    const auto reading = co_await read();
    if (!reading) co_return;
    auto& m = memory();
    if (reading->foreignFirst <= m.foreignFirst) co_return;
    const std::int64_t more = reading->foreignFirst - m.foreignFirst;
    m.foreignFirst = reading->foreignFirst;
    platform::log().info(QStringLiteral("platform.taskWindowGuard.steppedIn: ") + QString::number(more) +
                         QStringLiteral(" more (foreignFirst=") + QString::number(reading->foreignFirst) +
                         QStringLiteral(" asked=") + QString::number(reading->asked) +
                         QStringLiteral(") — another application built on the same UI toolkit is running; "
                                        "without the guard these drops would have hung the window"));
}

void TaskWindowGuard::watch() {
    auto& m = memory();
    if (m.taskTimer) return;
    m.taskTimer = periodic([] { state::spawn(check(), QStringLiteral("platform.taskWindowGuard")); });
}

void TaskWindowGuard::resetForTests() {
    auto& m = memory();
    m.foreignFirst = 0;
    delete std::exchange(m.taskTimer, nullptr);
}

// --- Capture cursor, microphone gate

QCoro::Task<bool> CaptureCursor::set(bool hide) {
    auto call = invokeChannel(QStringLiteral("talemo/capture_cursor"), QStringLiteral("set"),
                              hideArguments(hide), QStringLiteral("voice.screenShare.cursorHook.error: "),
                              /*messageOnly=*/true);
    const auto answer = co_await std::move(call);
    if (!answer) co_return false;
    const bool hooked = flagOrFalse(answer->toMap(), "hooked");
    platform::log().info(QStringLiteral("voice.screenShare.cursorHook hide=") + boolText(hide) +
                         QStringLiteral(" hooked=") + boolText(hooked));
    co_return hooked;
}

MicCaptureGate& MicCaptureGate::instance() {
    static MicCaptureGate gate;
    return gate;
}

QCoro::Task<> MicCaptureGate::prepare() {
    co_return;
}

QCoro::Task<> SilentMicMute::ensure() {
    co_return;
}

}  // namespace talemo::platform
