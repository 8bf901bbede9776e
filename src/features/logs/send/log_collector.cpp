#include "features/logs/send/log_collector.h"

#include <QDateTime>
#include <exception>

#include "core/config/app_identity.h"
#include "core/diagnostics/file_log.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_port.h"
#include "core/net/rest/rest_uploads.h"
#include "core/state/error_text.h"
#include "core/state/provider_container.h"
#include "core/state/worker.h"
#include "features/logs/log_buffer.h"
#include "features/voice/diagnostics/voice_diag_raw.h"
#include "features/voice/diagnostics/voice_diagnostics.h"

namespace talemo::logs {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

DeviceFacts factsOrNone() {
    try {
        return deviceFacts();
    } catch (...) {
        log().warning(QStringLiteral("logs.send.device.error: ") +
                      state::errorText(std::current_exception()));
        return {};
    }
}

}  // namespace

DeviceLogCollector::DeviceLogCollector(VoiceSample voice) : voice_(std::move(voice)) {}

QCoro::Task<LogBundle> DeviceLogCollector::collect(QString language, QString shell) {
    auto reading = diagnostics::FileLog::readFileText();
    QString text = co_await std::move(reading);
    std::optional<QString> voice;
    if (voice_) {
        auto sampling = voice_();
        voice = co_await std::move(sampling);
    }
    const DeviceFacts facts = factsOrNone();
    LogSummary summary{.appVersion = config::AppIdentity::version(),
                       .platform = QStringLiteral(TALEMO_PLATFORM_WORD),
                       .system = facts.system,
                       .device = facts.device,
                       .shell = shell,
                       .language = language,
                       .time = QDateTime::currentDateTime()};
    // The buffer is copied here; rendering, cutting and scrubbing run on a worker.
    std::vector<LogLine> lines;
    if (text.trimmed().isEmpty()) {
        for (auto& entry : LogBuffer::instance().entries()) lines.push_back(std::move(entry.line));
    }
    auto making = state::runInWorker([text = std::move(text), lines = std::move(lines),
                                      summary = std::move(summary), voice = std::move(voice)] {
        const QString appLog = text.trimmed().isEmpty() ? linesAsText(lines) : text;
        return makeLogBundle(appLog, summary.text(), voice);
    });
    LogBundle bundle = co_await std::move(making);
    co_return bundle;
}

const state::Provider<std::shared_ptr<LogCollector>> logCollectorProvider(
    "logCollectorProvider", [](state::Ref& ref) -> std::shared_ptr<LogCollector> {
        state::ProviderContainer* container = &ref.container();
        const state::AliveToken alive = ref.aliveToken();
        auto voice = [container, alive]() -> QCoro::Task<std::optional<QString>> {
            if (!alive) co_return std::nullopt;
            auto sampling = container->read(voice::voiceDiagnosticsProvider.notifier()).snapshot();
            auto frame = co_await std::move(sampling);
            if (!frame) co_return std::nullopt;
            co_return voice::voiceDiagnosticsRawJson(*frame, voice::RawDumpUse::logBundle);
        };
        return std::make_shared<DeviceLogCollector>(std::move(voice));
    });

const state::AsyncProvider<bool> supportLogsAvailableProvider(
    "supportLogsAvailableProvider",
    [](state::Ref ref) -> QCoro::Task<bool> {
        const auto rest = ref.watch(net::restPortProvider);
        try {
            if (!rest) co_return false;
            auto asking = rest->supportLogPolicy();
            const auto policy = co_await std::move(asking);
            co_return policy.has_value();
        } catch (...) {
            log().warning(QStringLiteral("logs.send.policy.error: ") +
                          state::errorText(std::current_exception()));
            co_return false;
        }
    },
    state::Disposal::autoDispose);

QCoro::Task<ZippedBundle> packLogBundle(LogBundle bundle, bool includeApp, bool includeVoice) {
    auto packing = state::runInWorker([bundle = std::move(bundle), includeApp, includeVoice] {
        return zipLogBundle(bundle, includeApp, includeVoice);
    });
    ZippedBundle zipped = co_await std::move(packing);
    co_return zipped;
}

const state::Provider<LogUpload> logUploadProvider("logUploadProvider", [](state::Ref& ref) -> LogUpload {
    std::weak_ptr<net::RestPort> rest = ref.watch(net::restPortProvider);
    return [rest](QByteArray archive, QString name) -> QCoro::Task<UploadedLog> {
        const auto port = rest.lock();
        if (!port) throw std::runtime_error("logs: no REST endpoint");
        auto uploading =
            port->uploadSupportLog(config::AppIdentity::version(), std::move(archive), std::move(name));
        const net::SupportLogUpload stored = co_await std::move(uploading);
        co_return UploadedLog{stored.id, stored.fileName, stored.sizeBytes};
    };
});

}  // namespace talemo::logs
