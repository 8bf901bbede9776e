#pragma once

// What the send-log form needs from outside the logs: the bundle of this machine (the log file of the last
// launches, or the buffer when the file is empty, a voice statistics sample and the device facts, all
// scrubbed), whether the server takes support logs, and the upload of a packed bundle. Scrubbing and packing
// run on a worker, never on the UI thread.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/async_provider.h"
#include "core/state/provider.h"
#include "features/logs/log_bundle.h"

namespace talemo::logs {

class LogCollector {
public:
    virtual ~LogCollector() = default;
    // `language`: the code of the active translations; `shell`: "desktop" or "phone".
    virtual QCoro::Task<LogBundle> collect(QString language, QString shell) = 0;
};

// The collector of this machine: the log file (or the buffer), the voice sample `voice` gives (a raw
// statistics JSON with masked addresses, or none) and the device facts.
class DeviceLogCollector : public LogCollector {
public:
    using VoiceSample = std::function<QCoro::Task<std::optional<QString>>()>;
    explicit DeviceLogCollector(VoiceSample voice);
    QCoro::Task<LogBundle> collect(QString language, QString shell) override;

private:
    VoiceSample voice_;
};

// Bound to the container it lives in (the voice sample is that account's).
extern const state::Provider<std::shared_ptr<LogCollector>> logCollectorProvider;

// True when the server accepts support logs (it answers a policy); false when it has none or the question
// failed (logged). Disposed when unwatched, so each view that shows asks again.
extern const state::AsyncProvider<bool> supportLogsAvailableProvider;

// The bundle packed with the chosen parts on a worker; the archive and whether the log was cut to fit.
QCoro::Task<ZippedBundle> packLogBundle(LogBundle bundle, bool includeApp, bool includeVoice);

struct UploadedLog {
    QString id;
    QString fileName;
    qint64 sizeBytes = 0;
};
// Uploads an archive to the support logs under `name` with the running version (the container's REST
// endpoint); failures reach the caller.
using LogUpload = std::function<QCoro::Task<UploadedLog>(QByteArray archive, QString name)>;
extern const state::Provider<LogUpload> logUploadProvider;

}  // namespace talemo::logs
