#include "core/platform/prefs_guard.h"

#include <QFileInfo>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/json/json_fwd.h"
#include "core/platform/app_paths.h"
#include "core/platform/atomic_file.h"
#include "core/platform/prefs_store.h"

namespace talemo::platform {
namespace {

// Not empty, strict UTF-8 and a JSON object (the decoder refuses malformed UTF-8 anywhere in the text; it
// would take a NUL byte for the end of the text, but JSON has no place for one).
bool isGood(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.contains('\0')) return false;
    try {
        return Json::parse(bytes.constData(), bytes.constData() + bytes.size()).is_object();
    } catch (const Json::exception&) {
        // Malformed, or a number beyond the range of a double (out_of_range).
        return false;
    }
}

QByteArray readOrThrow(const QString& path) {
    const auto read = AtomicFile::read(path);
    if (read.failed()) throw std::runtime_error(read.error.toStdString());
    return read.data;
}

void throwIfFailed(const QString& error) {
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
}

QString damageOf(const QByteArray& bytes) {
    if (bytes.isEmpty()) return QStringLiteral("empty");
    if (bytes.count('\0') == bytes.size()) return QStringLiteral("zeros");
    return QStringLiteral("not a JSON object");
}

}  // namespace

std::optional<QString> guardPrefsFileIn(const QString& folder) {
    const QString live = livePrefsFilePath(folder);
    const QString backup = live + QStringLiteral(".bak");
    const auto read = AtomicFile::read(live);
    if (read.absent()) return std::nullopt;
    if (read.failed()) throw std::runtime_error(read.error.toStdString());
    const QByteArray& bytes = read.data;

    if (isGood(bytes)) {
        const auto current = AtomicFile::read(backup);
        if (current.failed()) throw std::runtime_error(current.error.toStdString());
        if (current.ok() && current.data == bytes) return std::nullopt;
        const QString temp = backup + QStringLiteral(".tmp");
        throwIfFailed(AtomicFile::writeFlushed(temp, bytes, 0600));
        throwIfFailed(AtomicFile::rename(temp, backup));
        return std::nullopt;
    }

    const QString aside = setAsideDamagedPrefs(live);
    pruneSetAsidePrefs(live);
    const QString report = QStringLiteral("prefs.guard damaged file (") + QString::number(bytes.size()) +
                           QStringLiteral(" bytes, ") + damageOf(bytes) + QStringLiteral(") set aside as ") +
                           QFileInfo(aside).fileName();
    if (QFileInfo::exists(backup)) {
        const QByteArray good = readOrThrow(backup);
        if (isGood(good)) {
            throwIfFailed(AtomicFile::write(live, good, 0600));
            return report + QStringLiteral("; restored from the copy of the last good start");
        }
    }
    return report + QStringLiteral("; no good copy — starting clean");
}

QCoro::Task<std::optional<QString>> guardPrefsFile() {
    if (!qEnvironmentVariableIsEmpty("TALEMO_PROFILE")) co_return std::nullopt;
    try {
        const QString folder = AppPaths::applicationFolder();
        if (folder.isEmpty()) throw std::runtime_error("no application folder");
        co_return guardPrefsFileIn(folder);
    } catch (const std::exception& e) {
        co_return QStringLiteral("prefs.guard failed: ") + QString::fromUtf8(e.what());
    }
}

}  // namespace talemo::platform
