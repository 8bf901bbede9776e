#include "pending_update.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <nlohmann/json.hpp>

#include "core/update/verified_start.h"
#include "core/update/version_order.h"

extern char** environ;

namespace talemo::runner {
namespace {

using nlohmann::json;

// The marker is a few lines; the preferences file holds every stored preference of the application. A file
// above its limit is not read at all, so neither can take the memory of the start.
constexpr qint64 kMaxMarkerBytes = 1024 * 1024;
constexpr qint64 kMaxPreferencesBytes = 16 * 1024 * 1024;

// The whole file, or none when it cannot be opened, is not a regular file or is longer than `limit`.
std::optional<QByteArray> readSmallFile(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    struct stat st {};
    if (::fstat(file.handle(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) return std::nullopt;
    QByteArray bytes = file.read(limit + 1);  // the file may have grown since
    if (bytes.size() > limit) return std::nullopt;
    return bytes;
}

struct Marker {
    QString version;
    QString file;
    qint64 size = -1;
    QString sha512;
};

// A marker the installer may be started from: an object with a version, a plain file name of the updates
// folder, the installer's size and its digest. Anything else is none.
std::optional<Marker> readMarker(const QString& path) {
    const std::optional<QByteArray> bytes = readSmallFile(path, kMaxMarkerBytes);
    if (!bytes) return std::nullopt;
    const json value = json::parse(bytes->toStdString(), nullptr, false);
    if (!value.is_object()) return std::nullopt;
    const auto text = [&](const char* key) -> QString {
        const auto it = value.find(key);
        return it != value.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                    : QString();
    };
    Marker marker{text("version"), text("file"), -1, text("sha512")};
    if (const auto it = value.find("size"); it != value.end() && it->is_number_integer()) {
        marker.size = it->get<qint64>();
    }
    const bool plainName = !marker.file.isEmpty() && !marker.file.contains(QLatin1Char('/')) &&
                           !marker.file.contains(QLatin1Char('\\')) && marker.file != QLatin1String(".") &&
                           marker.file != QLatin1String("..");
    if (marker.version.isEmpty() || !plainName || marker.size < 0 || marker.sha512.isEmpty())
        return std::nullopt;
    return marker;
}

struct UpdateSettings {
    bool autoInstall = true;
    QString channel;  // "stable", "beta", or empty: no explicit choice
};

// The update members of the settings record stored in the preferences file. An absent file, or one without
// the record, gives the defaults; a file that exists but cannot be read or decoded gives none.
std::optional<UpdateSettings> readUpdateSettings(const QString& path) {
    UpdateSettings settings;
    if (!QFile::exists(path)) return settings;
    const std::optional<QByteArray> bytes = readSmallFile(path, kMaxPreferencesBytes);
    if (!bytes) return std::nullopt;
    const json prefs = json::parse(bytes->toStdString(), nullptr, false);
    if (!prefs.is_object()) return std::nullopt;
    const auto stored = prefs.find("talemo.talemo_settings");
    if (stored == prefs.end()) return settings;
    if (!stored->is_string()) return std::nullopt;
    const json record = json::parse(stored->get<std::string>(), nullptr, false);
    if (!record.is_object()) return std::nullopt;
    if (const auto it = record.find("updateAutoInstall"); it != record.end() && it->is_boolean()) {
        settings.autoInstall = it->get<bool>();
    }
    if (const auto it = record.find("updateChannel"); it != record.end() && it->is_string()) {
        const std::string channel = it->get<std::string>();
        if (channel == "stable" || channel == "beta") settings.channel = QString::fromStdString(channel);
    }
    return settings;
}

QString core(const QString& version) {
    return version.section(QLatin1Char('+'), 0, 0);
}

}  // namespace

bool PendingUpdate::isPreRelease(const QString& version) {
    return update::isPrerelease(version);
}

int PendingUpdate::compareVersions(const QString& a, const QString& b) {
    return update::compareVersions(a, b);
}

std::optional<QString> PendingUpdate::fileSha512Base64(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha512);
    if (!hash.addData(&file)) return std::nullopt;
    return QString::fromLatin1(hash.result().toBase64());
}

void PendingUpdate::appendLog(const QString& dataFolder, const QString& message) {
    const QString folder = dataFolder + QStringLiteral("/logs");
    QDir().mkpath(folder);
    QFile log(folder + QStringLiteral("/talemo.log"));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    log.write((stamp + QStringLiteral("000 [INFO] runner: ") + message + QLatin1Char('\n')).toUtf8());
}

bool PendingUpdate::launch(const Options& options) {
    if (options.profileSet || options.dataFolder.isEmpty()) return false;
    const QString updates = options.dataFolder + QStringLiteral("/updates");
    const QString markerPath = updates + QStringLiteral("/pending.json");
    if (!QFileInfo::exists(markerPath)) return false;
    const auto log = [&](const QString& message) { appendLog(options.dataFolder, message); };
    const auto skip = [&](const char* reason, const QString& tail) {
        log(QStringLiteral("updater.launchInstall.skip reason=") + QLatin1String(reason) + tail);
        return false;
    };
    const std::optional<Marker> marker = readMarker(markerPath);
    if (!marker) return skip("badMarker", {});
    const QString pending = QStringLiteral(" pending=") + marker->version;
    const QString current = QStringLiteral(" current=") + core(options.builtInVersion);

    const std::optional<UpdateSettings> settings =
        readUpdateSettings(options.dataFolder + QStringLiteral("/preferences.json"));
    if (!settings) return skip("prefsUnreadable", pending);
    if (!settings->autoInstall) return skip("disabled", pending);
    if (isPreRelease(marker->version)) {
        const bool allowed = settings->channel == QLatin1String("beta") ||
                             (settings->channel.isEmpty() && isPreRelease(options.builtInVersion));
        if (!allowed) return skip("channel", pending + current + QStringLiteral(" channel=stable"));
    }
    if (compareVersions(marker->version, options.builtInVersion) <= 0)
        return skip("notNewer", pending + current);

    // The installer is checked and started through one open descriptor: a file put in its place after the
    // check is never run.
    const QString installer = updates + QLatin1Char('/') + marker->file;
    QStringList arguments{QStringLiteral("--very-silent"),
                          QStringLiteral("--wait-pid=") + QString::number(::getpid())};
    if (!options.installDir.isEmpty()) {
        arguments << QStringLiteral("--install-dir=") + options.installDir
                  << QStringLiteral("--log=") + updates + QStringLiteral("/install.log");
    }
    const update::VerifiedStart start =
        update::startVerified(installer, marker->size, marker->sha512, arguments, options.beforeStart);
    switch (start.outcome) {
        case update::VerifiedStart::Outcome::started:
            break;
        case update::VerifiedStart::Outcome::fileMissing:
            return skip("fileMissing", pending);
        case update::VerifiedStart::Outcome::sizeMismatch:
            return skip("sizeMismatch", pending);
        case update::VerifiedStart::Outcome::hashMismatch:
            return skip("hashMismatch", pending);
        case update::VerifiedStart::Outcome::startFailed:
            log(QStringLiteral("updater.launchInstall.failed error=") + QString::number(start.error) +
                pending);
            return false;
    }
    // The version handed over: a start that finds itself still older knows the install did not take and is
    // not offered that version again.
    {
        QSaveFile launched(updates + QStringLiteral("/launched.json"));
        const QByteArray text =
            QByteArray(R"({"version":)") +
            QByteArray::fromStdString(nlohmann::json(marker->version.toStdString()).dump()) + "}";
        if (launched.open(QIODevice::WriteOnly) && launched.write(text) == text.size()) launched.commit();
    }
    QFile::remove(markerPath);
    log(QStringLiteral("updater.launchInstall version=") + marker->version + current +
        QStringLiteral(" file=") + installer);
    return true;
}

}  // namespace talemo::runner
