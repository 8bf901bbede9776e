#include "core/platform/prefs_store.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/json/json_fwd.h"
#include "core/platform/atomic_file.h"

namespace talemo::platform {
namespace {

enum class FileState { ok, unreadable, damaged };

struct FileContent {
    FileState state = FileState::ok;
    Json entries = Json::object();
    QString problem;
};

// The members as the stores keep them: nulls dropped, arrays reduced to their texts, all else unchanged.
Json keptMembers(const Json& object) {
    Json out = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const Json& value = it.value();
        if (value.is_null()) continue;
        if (value.is_array()) {
            Json texts = Json::array();
            for (const Json& element : value) {
                if (element.is_string()) texts.push_back(element);
            }
            out[it.key()] = std::move(texts);
        } else {
            out[it.key()] = value;
        }
    }
    return out;
}

FileContent readPrefsFile(const QString& path) {
    FileContent content;
    const auto read = AtomicFile::read(path);
    if (read.absent()) return content;
    if (read.failed()) {
        content.state = FileState::unreadable;
        content.problem = read.error;
        return content;
    }
    if (read.data.contains('\0')) {
        // The decoder would stop at the first NUL byte; JSON has no place for one.
        content.state = FileState::damaged;
        content.problem = QStringLiteral("NUL bytes in the file");
        return content;
    }
    try {
        const Json decoded = Json::parse(read.data.constData(), read.data.constData() + read.data.size());
        if (decoded.is_object()) {
            content.entries = keptMembers(decoded);
        } else {
            content.state = FileState::damaged;
            content.problem = QStringLiteral("not a JSON object");
        }
    } catch (const Json::exception& e) {
        content.state = FileState::damaged;
        content.problem = QString::fromUtf8(e.what());
    }
    return content;
}

std::optional<PrefValue> prefValueOf(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return PrefValue(QString::fromStdString(value.get<std::string>()));
        case Json::value_t::boolean:
            return PrefValue(value.get<bool>());
        case Json::value_t::number_integer:
            return PrefValue(value.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            const auto n = value.get<std::uint64_t>();
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return PrefValue(static_cast<std::int64_t>(n));
            }
            return PrefValue(static_cast<double>(n));
        }
        case Json::value_t::number_float:
            return PrefValue(value.get<double>());
        case Json::value_t::array: {
            QStringList texts;
            for (const Json& element : value) {
                if (element.is_string()) texts.push_back(QString::fromStdString(element.get<std::string>()));
            }
            return PrefValue(std::move(texts));
        }
        default:
            return std::nullopt;  // objects are no preference value
    }
}

Json jsonOf(const PrefValue& value) {
    struct Visitor {
        Json operator()(const QString& text) const { return Json(text.toStdString()); }
        Json operator()(bool flag) const { return Json(flag); }
        Json operator()(std::int64_t n) const { return Json(n); }
        Json operator()(double x) const { return Json(x); }
        Json operator()(const QStringList& texts) const {
            Json out = Json::array();
            for (const QString& text : texts) out.push_back(text.toStdString());
            return out;
        }
    };
    return std::visit(Visitor{}, value);
}

}  // namespace

bool PrefsStore::apply(const std::vector<PrefChange>& changes) {
    bool written = true;
    for (const PrefChange& change : changes) {
        const bool ok = change.value ? set(change.key, *change.value) : remove(change.key);
        written = written && ok;
    }
    return written;
}

bool PrefsStore::drain(std::chrono::milliseconds) {
    return true;
}

void PrefsStore::setWriteFailureListener(std::function<void(const QStringList&)>) {}

QString livePrefsFilePath(const QString& folder) {
    return folder + QLatin1Char('/') + QLatin1String(prefsBaseName) + QStringLiteral(".json");
}

void printPrefsConsoleLine(const QString& line) {
    qDebug().noquote() << line;
}

struct PrefsFileStore::Cache {
    FileState state = FileState::ok;
    Json entries = Json::object();
    // While the file is unreadable: the changes made since, to apply on top of the file once it reads
    // (null marks a removal).
    Json pending = Json::object();
};

PrefsFileStore::PrefsFileStore(QString file) : file_(std::move(file)) {}

PrefsFileStore::~PrefsFileStore() = default;

QString PrefsFileStore::consoleArea() const {
    return QStringLiteral("prefs.live");
}

QString PrefsFileStore::writeFile(const QByteArray& bytes) {
    const QString folder = QFileInfo(file_).absolutePath();
    if (!AtomicFile::makeFolder(folder)) return QStringLiteral("cannot create the folder ") + folder;
    return AtomicFile::write(file_, bytes, 0600);
}

PrefsFileStore::Cache& PrefsFileStore::cache() const {
    if (!cache_) {
        FileContent content = readPrefsFile(file_);
        if (content.state != FileState::ok)
            printPrefsConsoleLine(consoleArea() + QStringLiteral(" unreadable: ") + content.problem);
        cache_ = std::make_unique<Cache>();
        cache_->state = content.state;
        cache_->entries = std::move(content.entries);
    }
    return *cache_;
}

bool PrefsFileStore::unreadable() const {
    return cache().state == FileState::unreadable;
}

PrefEntries PrefsFileStore::readAll() {
    const Json& entries = cache().entries;
    const std::string prefix = prefsKeyPrefix;
    PrefEntries out;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it.key().compare(0, prefix.size(), prefix) != 0) continue;
        if (auto value = prefValueOf(it.value()))
            out.emplace_back(QString::fromStdString(it.key()), std::move(*value));
    }
    return out;
}

bool PrefsFileStore::set(const QString& key, const PrefValue& value) {
    change({key, value});
    return persist();
}

bool PrefsFileStore::remove(const QString& key) {
    change({key, std::nullopt});
    return persist();
}

bool PrefsFileStore::apply(const std::vector<PrefChange>& changes) {
    for (const PrefChange& c : changes) change(c);
    return persist();
}

void PrefsFileStore::change(const PrefChange& change) {
    Cache& c = cache();
    const std::string name = change.key.toStdString();
    if (change.value) {
        c.entries[name] = jsonOf(*change.value);
        if (c.state == FileState::unreadable) c.pending[name] = c.entries[name];
    } else {
        c.entries.erase(name);
        if (c.state == FileState::unreadable) c.pending[name] = nullptr;
    }
}

bool PrefsFileStore::persist() {
    Cache& c = cache();
    const QString area = consoleArea();
    if (c.state == FileState::unreadable) {
        // The file may hold the user's preferences: it is only replaced once it has been read.
        FileContent again = readPrefsFile(file_);
        if (again.state == FileState::unreadable) {
            printPrefsConsoleLine(area +
                                  QStringLiteral(" write failed: the file could not be read and is kept: ") +
                                  again.problem);
            return false;
        }
        Json merged = std::move(again.entries);
        for (auto it = c.pending.begin(); it != c.pending.end(); ++it) {
            if (it.value().is_null()) {
                merged.erase(it.key());
            } else {
                merged[it.key()] = it.value();
            }
        }
        c.entries = std::move(merged);
        c.pending = Json::object();
        c.state = again.state;
    }
    if (c.state == FileState::damaged) {
        try {
            const QString aside = setAsideDamagedPrefs(file_);
            if (!aside.isEmpty()) {
                printPrefsConsoleLine(area + QStringLiteral(" damaged file set aside as ") +
                                      QFileInfo(aside).fileName());
            }
        } catch (const std::exception& e) {
            printPrefsConsoleLine(area + QStringLiteral(" write failed: ") + QString::fromUtf8(e.what()));
            return false;
        }
        c.state = FileState::ok;
        try {
            pruneSetAsidePrefs(file_);
        } catch (const std::exception& e) {
            printPrefsConsoleLine(area + QStringLiteral(" prune failed: ") + QString::fromUtf8(e.what()));
        }
    }
    QByteArray bytes;
    try {
        bytes = QByteArray::fromStdString(c.entries.dump());
    } catch (const Json::exception& e) {
        printPrefsConsoleLine(area + QStringLiteral(" write failed: ") + QString::fromUtf8(e.what()));
        return false;
    }
    const QString error = writeFile(bytes);
    if (!error.isEmpty()) {
        printPrefsConsoleLine(area + QStringLiteral(" write failed: ") + error);
        return false;
    }
    return true;
}

QString setAsideDamagedPrefs(const QString& path) {
    if (!QFileInfo::exists(path)) return {};
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = path + QStringLiteral(".corrupt-") + stamp;
    QString target = base;
    for (int n = 1; QFileInfo::exists(target); ++n) target = base + QLatin1Char('.') + QString::number(n);
    // QFile::rename never replaces an existing file.
    QFile file(path);
    if (!file.rename(target)) {
        throw std::runtime_error(("cannot set " + path + " aside: " + file.errorString()).toStdString());
    }
    return target;
}

void pruneSetAsidePrefs(const QString& path) {
    const QFileInfo live(path);
    const QString prefix = live.fileName() + QStringLiteral(".corrupt-");
    QStringList copies;
    const auto entries =
        QDir(live.absolutePath()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(prefix)) copies.push_back(entry.absoluteFilePath());
    }
    std::sort(copies.begin(), copies.end());
    for (qsizetype i = 0; i + 3 < copies.size(); ++i) {
        QFile copy(copies[i]);
        if (!copy.remove()) {
            throw std::runtime_error(
                ("cannot delete " + copies[i] + ": " + copy.errorString()).toStdString());
        }
    }
}

}  // namespace talemo::platform
