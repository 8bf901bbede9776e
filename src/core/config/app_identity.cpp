#include "core/config/app_identity.h"

#include <QFileInfo>
#include <stdexcept>

#include "core/platform/app_paths.h"
#include "core/platform/atomic_file.h"
#include "core/platform/random_hex.h"

namespace talemo::config {
namespace {

std::optional<QString>& slot() {
    static std::optional<QString> id;
    return id;
}

}  // namespace

AppIdentity::DeviceIdStore AppIdentity::fileStore(const QString& path) {
    DeviceIdStore store;
    store.load = [path]() -> std::optional<QString> {
        const auto read = platform::AtomicFile::read(path);
        if (read.absent()) return std::nullopt;
        if (read.failed()) throw std::runtime_error(read.error.toStdString());
        return QString::fromUtf8(read.data).trimmed();
    };
    store.store = [path](const QString& id) {
        if (!platform::AtomicFile::makeFolder(QFileInfo(path).absolutePath())) {
            throw std::runtime_error("identity: cannot create the profile folder");
        }
        const QString error = platform::AtomicFile::write(path, id.toUtf8(), 0600);
        if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
    };
    return store;
}

AppIdentity::DeviceIdStore AppIdentity::defaultStore() {
    DeviceIdStore store;
    // The path is made when the store is used, so a bad TALEMO_PROFILE fails inside init (device id absent).
    store.load = [] { return fileStore(platform::AppPaths::profileFolder() + QStringLiteral("/device_id")).load(); };
    store.store = [](const QString& id) {
        fileStore(platform::AppPaths::profileFolder() + QStringLiteral("/device_id")).store(id);
    };
    return store;
}

void AppIdentity::init(DeviceIdStore store) {
    try {
        std::optional<QString> id = store.load();
        if (!id || id->isEmpty()) {
            id = platform::randomHex(16);
            store.store(*id);
        }
        slot() = id;
    } catch (...) {
        slot().reset();
    }
}

QString AppIdentity::version() { return QStringLiteral(TALEMO_VERSION); }

QString AppIdentity::userAgent() {
    return QStringLiteral("talemo/") + version() + QStringLiteral(" (") + QStringLiteral(TALEMO_PLATFORM_WORD) +
           QStringLiteral(")");
}

std::vector<std::pair<QByteArray, QByteArray>> AppIdentity::wireHeaders() {
    return {{QByteArrayLiteral("User-Agent"), userAgent().toUtf8()}};
}

std::optional<QString> AppIdentity::deviceId() { return slot(); }

void AppIdentity::resetForTests() { slot().reset(); }

}  // namespace talemo::config
