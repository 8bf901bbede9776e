#include "spell_checker.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <hunspell/hunspell.hxx>

namespace talemo::runner {
namespace {

constexpr qsizetype kMaxSuggestions = 5;

// Letters and marks make words; an apostrophe or a hyphen joins two letters of one word ("don't").
bool isWordChar(char32_t c) {
    return QChar::isLetter(c) || QChar::isMark(c);
}
bool isJoiner(char32_t c) {
    return c == U'\'' || c == U'\u2019' || c == U'-';
}

char32_t codePointAt(const QString& text, qsizetype i, qsizetype& width) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        width = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    width = 1;
    return c.unicode();
}

// The words of `text` as (start, length) in UTF-16 units.
std::vector<std::pair<qsizetype, qsizetype>> words(const QString& text) {
    std::vector<std::pair<qsizetype, qsizetype>> out;
    qsizetype i = 0;
    qsizetype start = -1;
    while (i < text.size()) {
        qsizetype width = 1;
        const char32_t c = codePointAt(text, i, width);
        if (isWordChar(c)) {
            if (start < 0) start = i;
        } else if (start >= 0) {
            qsizetype nextWidth = 1;
            const bool joins =
                isJoiner(c) && i + width < text.size() && isWordChar(codePointAt(text, i + width, nextWidth));
            if (!joins) {
                out.emplace_back(start, i - start);
                start = -1;
            }
        }
        i += width;
    }
    if (start >= 0) out.emplace_back(start, text.size() - start);
    return out;
}

}  // namespace

struct SpellChecker::Entry {
    QString tag;
    bool cyrillic = false;
    std::unique_ptr<Hunspell> hunspell;
    QByteArray encoding;

    std::string encode(const QString& word) const {
        QStringEncoder encoder(encoding.constData());
        if (!encoder.isValid()) return word.toStdString();
        const QByteArray bytes = encoder.encode(word);
        return encoder.hasError() ? std::string() : bytes.toStdString();
    }
    QString decode(const std::string& word) const {
        QStringDecoder decoder(encoding.constData());
        if (!decoder.isValid()) return QString::fromStdString(word);
        return decoder.decode(QByteArray::fromStdString(word));
    }
    bool spell(const QString& word) const {
        const std::string bytes = encode(word);
        // A word the dictionary's encoding cannot hold is not this dictionary's to judge wrong.
        return bytes.empty() || hunspell->spell(bytes);
    }
};

SpellChecker::SpellChecker(const QString& dictionaryFolder, const QStringList& tags, QString personalFile)
    : personalFile_(std::move(personalFile)) {
    for (const QString& tag : tags) {
        const QString base =
            dictionaryFolder + QLatin1Char('/') + QString(tag).replace(QLatin1Char('-'), QLatin1Char('_'));
        const QString aff = base + QStringLiteral(".aff");
        const QString dic = base + QStringLiteral(".dic");
        if (!QFileInfo::exists(aff) || !QFileInfo::exists(dic)) continue;
        auto entry = std::make_unique<Entry>();
        entry->tag = tag;
        entry->cyrillic = isCyrillicLanguage(tag);
        entry->hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(),
                                                     QFile::encodeName(dic).constData());
        entry->encoding = QByteArray::fromStdString(entry->hunspell->get_dict_encoding());
        entries_.push_back(std::move(entry));
    }
    if (personalFile_.isEmpty()) return;
    QFile personal(personalFile_);
    if (!personal.open(QIODevice::ReadOnly)) return;
    for (const QByteArray& line : personal.readAll().split('\n')) {
        const QString word = QString::fromUtf8(line).trimmed();
        const bool cyrillic = hasCyrillic(word);
        for (const auto& entry : entries_) {
            if (!word.isEmpty() && entry->cyrillic == cyrillic) entry->hunspell->add(entry->encode(word));
        }
    }
}

SpellChecker::~SpellChecker() = default;

QStringList SpellChecker::languages() const {
    QStringList out;
    for (const auto& entry : entries_) out << entry->tag;
    return out;
}

bool SpellChecker::isCyrillicLanguage(const QString& tag) {
    static const QStringList cyrillic{"ru", "uk", "be", "bg", "mk", "kk", "ky", "tg"};
    return cyrillic.contains(tag.section(QLatin1Char('-'), 0, 0)) || tag.contains(QLatin1String("Cyrl"));
}

bool SpellChecker::hasCyrillic(QStringView text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x052F) return true;
    }
    return false;
}

std::vector<SpellChecker::Issue> SpellChecker::checkGroup(const QString& text, bool cyrillic,
                                                          const std::function<bool()>& stop) const {
    std::vector<const Entry*> group;
    for (const auto& entry : entries_) {
        if (entry->cyrillic == cyrillic) group.push_back(entry.get());
    }
    std::vector<Issue> out;
    if (group.empty()) return out;
    for (const auto& [start, length] : words(text)) {
        if (stop && stop()) return {};
        const QString word = text.mid(start, length);
        if (hasCyrillic(word) != cyrillic) continue;
        bool rejected = true;
        for (const Entry* entry : group) rejected = rejected && !entry->spell(word);
        if (rejected) out.push_back({static_cast<int>(start), static_cast<int>(length)});
    }
    return out;
}

std::vector<SpellChecker::Issue> SpellChecker::check(const QString& text,
                                                     const std::function<bool()>& stop) const {
    std::vector<Issue> out = checkGroup(text, true, stop);
    for (Issue& issue : checkGroup(text, false, stop)) out.push_back(issue);
    return out;
}

QStringList SpellChecker::suggest(const QString& word) const {
    const bool cyrillic = hasCyrillic(word);
    QStringList out;
    for (const auto& entry : entries_) {
        if (entry->cyrillic != cyrillic) continue;
        const std::string bytes = entry->encode(word);
        if (bytes.empty()) return out;
        for (const std::string& suggestion : entry->hunspell->suggest(bytes)) {
            if (out.size() == kMaxSuggestions) break;
            out << entry->decode(suggestion);
        }
        return out;
    }
    return out;
}

void SpellChecker::add(const QString& word) {
    const QString trimmed = word.trimmed();
    // One word a line in the personal file: a text holding a line break or a space is no word.
    if (trimmed.isEmpty() || std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); }))
        return;
    const bool cyrillic = hasCyrillic(trimmed);
    for (const auto& entry : entries_) {
        if (entry->cyrillic == cyrillic) entry->hunspell->add(entry->encode(trimmed));
    }
    if (personalFile_.isEmpty()) return;
    QFile personal(personalFile_);
    if (personal.open(QIODevice::WriteOnly | QIODevice::Append)) personal.write(trimmed.toUtf8() + '\n');
}

}  // namespace talemo::runner
