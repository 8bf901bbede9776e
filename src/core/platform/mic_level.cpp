#include "core/platform/mic_level.h"

#include <algorithm>
#include <cmath>

#include "core/logging/app_logger.h"

namespace talemo::platform {
namespace {

const QString kLevelChannel = QStringLiteral("talemo/mic_level");
const QString kMonitorChannel = QStringLiteral("talemo/mic_monitor");

QString stateName(MicMonitorState state) {
    switch (state) {
        case MicMonitorState::started:
            return QStringLiteral("started");
        case MicMonitorState::stopped:
            return QStringLiteral("stopped");
        case MicMonitorState::failed:
            break;
    }
    return QStringLiteral("failed");
}

}  // namespace

QString MicMonitorEvent::logLine() const {
    QString line = QStringLiteral("micMonitor.") + stateName(state) + QStringLiteral(" ms=") +
                   QString::number(ms) + QStringLiteral(" device=\"") + device + u'"';
    if (state == MicMonitorState::started)
        line += denoise ? QStringLiteral(" denoise=on") : QStringLiteral(" denoise=off");
    if (code) line += QStringLiteral(" code=") + *code;
    return line;
}

MicLevelSource& MicLevelSource::instance() {
    static auto* source = new MicLevelSource;
    return *source;
}

std::shared_ptr<Broadcast<double>> MicLevelSource::levels(const std::optional<QString>& deviceId) {
    std::shared_ptr<Broadcast<double>> stream;
    for (const auto& e : entries_) {
        if (e.deviceId == deviceId) stream = e.stream;
    }
    if (!stream) {
        stream = std::make_shared<Broadcast<double>>();
        lastError_.reset();
        std::weak_ptr<Broadcast<double>> weak = stream;
        stream->setActivityHooks(
            [this, deviceId, weak] {
                if (auto s = weak.lock()) want(deviceId, s);
            },
            [this] { reconcile(); });
    }
    want(deviceId, stream);
    return stream;
}

void MicLevelSource::want(const std::optional<QString>& deviceId,
                          const std::shared_ptr<Broadcast<double>>& stream) {
    std::erase_if(entries_, [&](const Entry& e) { return e.stream == stream; });
    // Streams nobody listens to and nobody asked for last are forgotten; asking again makes a new one.
    std::erase_if(entries_, [](const Entry& e) { return e.stream->listenerCount() == 0; });
    entries_.push_back(Entry{deviceId, stream});
    reconcile();
}

void MicLevelSource::reconcile() {
    std::vector<Entry> metered;
    QVariantList devices;
    for (const auto& e : entries_) {
        if (e.stream->listenerCount() == 0) continue;
        metered.push_back(e);
        const QVariant device = e.deviceId ? QVariant(*e.deviceId) : QVariant();
        devices.removeAll(device);
        devices.push_back(device);
    }
    metered_ = std::move(metered);
    if (metered_.empty()) {
        host_.reset();
        listenArguments_ = QVariant();
        return;
    }
    QVariantMap arguments{{QStringLiteral("deviceId"), devices.back()}};
    if (devices.size() > 1) arguments.insert(QStringLiteral("deviceIds"), devices);
    if (QVariant(arguments) == listenArguments_) return;
    // The new listen replaces the current one, so the host keeps the meters of the devices both name.
    lastError_.reset();
    listenArguments_ = arguments;
    host_ = NativeChannels::instance().listen(kLevelChannel, arguments, {},
                                              [this](const ChannelEvent& event) { deliver(event); });
}

std::vector<std::shared_ptr<Broadcast<double>>> MicLevelSource::meteredStreams(
    const std::optional<std::optional<QString>>& deviceId) const {
    std::vector<std::shared_ptr<Broadcast<double>>> out;
    for (const auto& e : metered_) {
        if (!deviceId || e.deviceId == *deviceId) out.push_back(e.stream);
    }
    return out;
}

void MicLevelSource::deliver(const ChannelEvent& event) {
    if (metered_.empty()) return;
    const std::optional<std::optional<QString>> primary(std::in_place, metered_.back().deviceId);
    if (event.kind == ChannelEvent::Kind::Error) {
        lastError_ = event.error;
        // An error that names its device belongs to that device's consumers, any other to every consumer.
        std::optional<std::optional<QString>> device;
        const QVariantMap details = event.error.details.toMap();
        if (isChannelMap(event.error.details) && details.contains(QStringLiteral("deviceId"))) {
            device.emplace(channelText(details.value(QStringLiteral("deviceId"))));
        }
        for (const auto& stream : meteredStreams(device)) stream->addError(event.error);
        return;
    }
    if (event.kind != ChannelEvent::Kind::Data) return;
    lastError_.reset();
    if (auto level = parseLevel(event.data)) {
        for (const auto& stream : meteredStreams(primary)) stream->add(*level);
    } else if (auto tagged = parseDeviceLevel(event.data)) {
        for (const auto& stream :
             meteredStreams(std::optional<std::optional<QString>>(std::in_place, tagged->deviceId))) {
            stream->add(tagged->level);
        }
    } else if (auto timing = parseTiming(event.data)) {
        logging::AppLogger::root().info(*timing);
    } else if (auto monitor = MicMonitor::parse(event.data)) {
        logging::AppLogger::root().info(monitor->logLine());
        monitor_.add(*monitor);
    }
}

std::optional<std::optional<QString>> MicLevelSource::meteredDevice() const {
    if (metered_.empty()) return std::nullopt;
    return metered_.back().deviceId;
}

std::optional<MicLevelSource::DeviceLevel> MicLevelSource::parseDeviceLevel(const QVariant& event) {
    if (!isChannelMap(event)) return std::nullopt;
    const QVariantMap m = event.toMap();
    if (channelText(m.value(QStringLiteral("type"))) != QStringLiteral("level")) return std::nullopt;
    const QVariant device = m.value(QStringLiteral("deviceId"));
    if (!m.contains(QStringLiteral("deviceId")) || (!device.isNull() && !channelText(device))) {
        return std::nullopt;
    }
    const auto level = parseLevel(m.value(QStringLiteral("level")));
    if (!level) return std::nullopt;
    return DeviceLevel{channelText(device), *level};
}

std::optional<double> MicLevelSource::parseLevel(const QVariant& event) {
    const auto number = channelNumber(event);
    if (!number) return std::nullopt;
    if (std::isnan(*number) || *number < 0) return 0.0;
    return std::min(*number, 1.0);
}

std::optional<QString> MicLevelSource::parseTiming(const QVariant& event) {
    if (!isChannelMap(event)) return std::nullopt;
    const QVariantMap m = event.toMap();
    if (channelText(m.value(QStringLiteral("type"))) != QStringLiteral("timing")) return std::nullopt;
    const auto op = channelText(m.value(QStringLiteral("op")));
    const auto ms = channelNumber(m.value(QStringLiteral("ms")));
    if (!op || !ms || !std::isfinite(*ms)) return std::nullopt;
    return QStringLiteral("micLevel.") + *op + QStringLiteral(" ms=") +
           QString::number(static_cast<long long>(std::trunc(*ms))) + QStringLiteral(" device=\"") +
           channelText(m.value(QStringLiteral("device"))).value_or(QString()) + u'"';
}

MicMonitorException::MicMonitorException(QString code, std::optional<QString> message)
    : std::runtime_error(QStringLiteral("MicMonitorException(%1%2)")
                             .arg(code, message ? QStringLiteral(": ") + *message : QString())
                             .toStdString()),
      code_(std::move(code)),
      message_(std::move(message)) {}

QString MicMonitorException::toString() const {
    return QString::fromStdString(what());
}

namespace {
QCoro::Task<> callMonitor(QString method, QVariant arguments) {
    auto call = NativeChannels::instance().call(kMonitorChannel, method, arguments);
    const ChannelReply reply = co_await std::move(call);
    if (reply.isValue()) co_return;
    if (reply.isError()) throw MicMonitorException(reply.error().code, reply.error().message);
    throw MicMonitorException(QStringLiteral("unsupported"), std::nullopt);
}
}  // namespace

QCoro::Task<> MicMonitor::start(std::optional<QString> outputDeviceId, bool denoise) {
    const QVariant output = outputDeviceId ? QVariant(*outputDeviceId) : QVariant();
    return callMonitor(QStringLiteral("start"), QVariantMap{{QStringLiteral("outputDeviceId"), output},
                                                            {QStringLiteral("denoise"), denoise}});
}

QCoro::Task<> MicMonitor::stop() {
    return callMonitor(QStringLiteral("stop"), {});
}

std::optional<MicMonitorEvent> MicMonitor::parse(const QVariant& event) {
    if (!isChannelMap(event)) return std::nullopt;
    const QVariantMap m = event.toMap();
    if (channelText(m.value(QStringLiteral("type"))) != QStringLiteral("monitor")) return std::nullopt;
    const auto state = channelText(m.value(QStringLiteral("state")));
    if (!state) return std::nullopt;
    MicMonitorEvent out;
    if (*state == QLatin1String("started")) {
        out.state = MicMonitorState::started;
    } else if (*state == QLatin1String("stopped")) {
        out.state = MicMonitorState::stopped;
    } else if (*state == QLatin1String("failed")) {
        out.state = MicMonitorState::failed;
    } else {
        return std::nullopt;
    }
    const auto ms = channelNumber(m.value(QStringLiteral("ms")));
    out.ms = ms && std::isfinite(*ms) ? static_cast<std::int64_t>(std::trunc(*ms)) : 0;
    out.device = channelText(m.value(QStringLiteral("device"))).value_or(QString());
    out.code = channelText(m.value(QStringLiteral("code")));
    out.denoise = channelFlag(m.value(QStringLiteral("denoise"))).value_or(false);
    return out;
}

}  // namespace talemo::platform
