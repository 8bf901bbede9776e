#include "features/expressions/emoji/emoji_catalog.h"
#include "core/state/named_pool.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPromise>
#include <QThreadPool>
#include <stdexcept>

namespace talemo::expressions {

namespace {

const QChar kVs16(0xFE0F);

[[noreturn]] void fail(const QString& what) {
    throw std::runtime_error(("emoji catalog: " + what).toStdString());
}

QJsonValue required(const QJsonObject& object, const char* key, const QString& where) {
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd()) fail(where + QStringLiteral(": no \"") + QLatin1String(key) + '"');
    return *it;
}

QString textOf(const QJsonValue& value, const QString& where) {
    if (!value.isString()) fail(where + QStringLiteral(": not a string"));
    return value.toString();
}

QString optionalText(const QJsonObject& object, const char* key, const QString& where) {
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd()) return {};
    return textOf(*it, where + '.' + QLatin1String(key));
}

QStringList optionalTexts(const QJsonObject& object, const char* key, const QString& where) {
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd()) return {};
    if (!it->isArray()) fail(where + '.' + QLatin1String(key) + QStringLiteral(": not an array"));
    QStringList out;
    for (const QJsonValue& v : it->toArray()) out << textOf(v, where + '.' + QLatin1String(key));
    return out;
}

QJsonObject objectOf(const QJsonValue& value, const QString& where) {
    if (!value.isObject()) fail(where + QStringLiteral(": not an object"));
    return value.toObject();
}

QJsonArray arrayOf(const QJsonValue& value, const QString& where) {
    if (!value.isArray()) fail(where + QStringLiteral(": not an array"));
    return value.toArray();
}

QString withoutVs16(QString text) {
    text.remove(kVs16);
    return text;
}

}  // namespace

QString EmojiEntry::nameIn(const QString& language) const {
    const bool ru = language.toLower().startsWith(QLatin1String("ru"));
    const QString& first = ru ? nameRu : nameEn;
    return first.isEmpty() ? (ru ? nameEn : nameRu) : first;
}

bool EmojiEntry::matches(const QString& lowerQuery) const {
    if (nameEn.toLower().contains(lowerQuery) || nameRu.toLower().contains(lowerQuery)) return true;
    for (const QString& k : keywordsEn)
        if (k.toLower().contains(lowerQuery)) return true;
    for (const QString& k : keywordsRu)
        if (k.toLower().contains(lowerQuery)) return true;
    return false;
}

QString EmojiCatalog::fileNameFor(const QString& emoji) {
    QString out;
    for (const uint cp : emoji.toUcs4()) {
        if (!out.isEmpty()) out += '-';
        out += QString::number(uint(cp), 16);
    }
    return out;
}

QString EmojiCatalog::applyTone(const QString& emoji, char32_t tone) {
    const QList<uint> cps = emoji.toUcs4();
    if (cps.isEmpty()) return emoji;
    std::vector<char32_t> out{char32_t(cps.first()), tone};
    for (qsizetype i = 1; i < cps.size(); ++i)
        if (cps[i] != 0xFE0F) out.push_back(char32_t(cps[i]));
    return QString::fromUcs4(out.data(), qsizetype(out.size()));
}

std::shared_ptr<const EmojiCatalog> EmojiCatalog::fromJson(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) fail(error.errorString());
    if (!doc.isObject()) fail(QStringLiteral("not an object"));
    auto catalog = std::make_shared<EmojiCatalog>();
    const QJsonArray groups = arrayOf(required(doc.object(), "groups", QStringLiteral("top")), "groups");
    int g = 0;
    for (const QJsonValue& groupValue : groups) {
        const QString where = QStringLiteral("groups[%1]").arg(g++);
        const QJsonObject group = objectOf(groupValue, where);
        EmojiGroup out;
        out.key = textOf(required(group, "key", where), where + ".key");
        const QJsonArray emoji = arrayOf(required(group, "emoji", where), where + ".emoji");
        int e = 0;
        for (const QJsonValue& entryValue : emoji) {
            const QString at = where + QStringLiteral(".emoji[%1]").arg(e++);
            const QJsonObject entry = objectOf(entryValue, at);
            auto made = std::make_unique<EmojiEntry>();
            made->emoji = textOf(required(entry, "e", at), at + ".e");
            made->file = textOf(required(entry, "f", at), at + ".f");
            const QJsonObject names = objectOf(required(entry, "n", at), at + ".n");
            made->nameEn = optionalText(names, "en", at + ".n");
            made->nameRu = optionalText(names, "ru", at + ".n");
            const QJsonObject keywords = objectOf(required(entry, "k", at), at + ".k");
            made->keywordsEn = optionalTexts(keywords, "en", at + ".k");
            made->keywordsRu = optionalTexts(keywords, "ru", at + ".k");
            const auto s = entry.constFind(QLatin1String("s"));
            if (s != entry.constEnd() && !s->isDouble()) fail(at + QStringLiteral(".s: not a number"));
            made->tones = s != entry.constEnd() && s->toDouble() == 1;

            const EmojiEntry* ptr = made.get();
            catalog->fileByEmoji_.insert(ptr->emoji, ptr->file);
            catalog->addKey(ptr->file);
            catalog->entryByEmoji_.insert(ptr->emoji, ptr);
            const QString bare = withoutVs16(ptr->emoji);
            if (!catalog->entryByEmoji_.contains(bare)) catalog->entryByEmoji_.insert(bare, ptr);
            if (ptr->tones) {
                for (const char32_t tone : kTones) {
                    const QString toned = applyTone(ptr->emoji, tone);
                    const QString key = fileNameFor(toned);
                    catalog->fileByEmoji_.insert(toned, key);
                    catalog->addKey(key);
                    catalog->entryByEmoji_.insert(toned, ptr);
                }
            }
            out.entries.push_back(ptr);
            catalog->entries_.push_back(std::move(made));
        }
        catalog->groups_.push_back(std::move(out));
    }
    // Indexed here rather than at the first lookup: the load runs on a worker, a lookup on the window's
    // thread (the first keystroke or paste would wait for some two thousand entries' keywords).
    catalog->indexKeywords();
    return catalog;
}

void EmojiCatalog::addKey(const QString& key) {
    fileKeys_.insert(key);
    const QStringList parts = key.split('-');
    const uint first = parts.first().toUInt(nullptr, 16);
    int& longest = longestKeyFrom_[first];
    longest = std::max(longest, int(parts.size()));
}

std::shared_ptr<const EmojiCatalog> EmojiCatalog::loadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail(path + QStringLiteral(": ") + file.errorString());
    return fromJson(file.readAll());
}

std::optional<QString> EmojiCatalog::fileFor(const QString& emoji) const {
    const auto it = fileByEmoji_.constFind(emoji);
    if (it == fileByEmoji_.constEnd()) return std::nullopt;
    return *it;
}

const EmojiEntry* EmojiCatalog::entryFor(const QString& emoji) const {
    if (const auto it = entryByEmoji_.constFind(emoji); it != entryByEmoji_.constEnd()) return *it;
    if (const auto it = entryByEmoji_.constFind(withoutVs16(emoji)); it != entryByEmoji_.constEnd())
        return *it;
    return nullptr;
}

std::optional<QString> EmojiCatalog::nameFor(const QString& emoji, const QString& language) const {
    const EmojiEntry* entry = entryFor(emoji);
    if (!entry) return std::nullopt;
    QString name = entry->nameIn(language);
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::vector<const EmojiEntry*> EmojiCatalog::search(const QString& query) const {
    const QString q = query.trimmed().toLower();
    std::vector<const EmojiEntry*> out;
    if (q.isEmpty()) return out;
    for (const auto& entry : entries_) {
        if (!entry->matches(q)) continue;
        out.push_back(entry.get());
        if (out.size() == 120) break;
    }
    return out;
}

void EmojiCatalog::indexKeywords() {
    for (const auto& entry : entries_) {
        QStringList seen;
        for (const QStringList* list : {&entry->keywordsRu, &entry->keywordsEn}) {
            for (const QString& k : *list) {
                const QString lower = k.toLower();
                if (seen.contains(lower)) continue;
                seen << lower;
                byKeyword_[lower].push_back(entry.get());
            }
        }
    }
}

std::vector<const EmojiEntry*> EmojiCatalog::withKeyword(const QString& word) const {
    const auto it = byKeyword_.constFind(word.trimmed().toLower());
    return it == byKeyword_.constEnd() ? std::vector<const EmojiEntry*>{} : *it;
}

std::vector<const EmojiEntry*> EmojiCatalog::withKeywordPrefix(const QString& prefix) const {
    const QString p = prefix.trimmed().toLower();
    std::vector<const EmojiEntry*> out;
    if (p.isEmpty()) return out;
    for (const EmojiEntry* e : withKeyword(p)) {
        if (out.size() == 16) break;
        out.push_back(e);
    }
    const auto startsWith = [&](const QStringList& list) {
        for (const QString& k : list)
            if (k.toLower().startsWith(p)) return true;
        return false;
    };
    for (const auto& entry : entries_) {
        if (out.size() >= 16) break;
        if (std::find(out.begin(), out.end(), entry.get()) != out.end()) continue;
        if (startsWith(entry->keywordsRu) || startsWith(entry->keywordsEn)) out.push_back(entry.get());
    }
    return out;
}

QString emojiAssetFolder() {
    const QString fromEnvironment = qEnvironmentVariable("TALEMO_ASSET_DIR");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/assets");
        if (QFileInfo::exists(beside + QStringLiteral("/emoji/catalog.json"))) return beside;
    }
    const QString source = qEnvironmentVariable("TALEMO_SOURCE_DIR");
    if (!source.isEmpty()) return source + QStringLiteral("/assets");
    return QStringLiteral(TALEMO_CHECKOUT_ASSETS);
}

namespace {

// One load per process: the catalog is the same for every account, and it never changes. The file (about
// 1 MB of JSON) is read and parsed on a worker; loads asked for meanwhile wait for the same one.
struct ProcessCatalog {
    std::shared_ptr<const EmojiCatalog> loaded;
    std::exception_ptr failed;
    std::optional<QFuture<std::shared_ptr<const EmojiCatalog>>> loading;
};

ProcessCatalog& processCatalog() {
    static ProcessCatalog catalog;
    return catalog;
}

QCoro::Task<std::shared_ptr<const EmojiCatalog>> loadCatalogTask(state::Ref) {
    ProcessCatalog& p = processCatalog();
    if (p.loaded) {
        // A copy: `co_return` of the kept pointer itself would move it out and the next load would read
        // the file again.
        std::shared_ptr<const EmojiCatalog> kept = p.loaded;
        co_return kept;
    }
    if (p.failed) std::rethrow_exception(p.failed);
    if (!p.loading) {
        auto promise = std::make_shared<QPromise<std::shared_ptr<const EmojiCatalog>>>();
        p.loading = promise->future();
        promise->start();
        const QString path = emojiAssetFolder() + QStringLiteral("/emoji/catalog.json");
        state::workerPool().start([promise, path] {
            try {
                promise->addResult(EmojiCatalog::loadFile(path));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    }
    const QFuture<std::shared_ptr<const EmojiCatalog>> loading = *p.loading;
    try {
        std::shared_ptr<const EmojiCatalog> catalog = co_await loading;
        p.loaded = catalog;
        p.loading.reset();
        co_return catalog;
    } catch (...) {
        p.failed = std::current_exception();
        p.loading.reset();
        throw;
    }
}

}  // namespace

const state::AsyncProvider<std::shared_ptr<const EmojiCatalog>> emojiCatalogProvider(
    "emojiCatalogProvider", [](state::Ref ref) { return loadCatalogTask(std::move(ref)); });

std::shared_ptr<const EmojiCatalog> loadedCatalog(
    const state::AsyncValue<std::shared_ptr<const EmojiCatalog>>& v) {
    return v.hasData() && v.value() ? *v.value() : nullptr;
}

}  // namespace talemo::expressions
