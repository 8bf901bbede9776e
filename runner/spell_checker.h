#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace talemo::runner {

// Spell checking with Hunspell dictionaries: Russian and US English, where installed. Checkers are split into
// a Cyrillic and a non-Cyrillic group; a word is judged by the group of its own script (Cyrillic when it
// holds a unit from U+0400 to U+052F) and reported only when every checker of that group rejects it. Offsets
// and lengths count UTF-16 units of the checked text. UI thread only.
class SpellChecker {
public:
    struct Issue {
        int start = 0;
        int length = 0;
        QStringList suggestions;  // at most 5, in Hunspell's order

        bool operator==(const Issue&) const = default;
    };

    // Loads "<folder>/<tag with _>.aff/.dic" for each tag that is installed ("ru-RU" -> ru_RU). Words added
    // with add() are kept in `personalFile` (one a line) and loaded again at the next start; empty: not kept.
    explicit SpellChecker(const QString& dictionaryFolder = QStringLiteral("/usr/share/hunspell"),
                          const QStringList& tags = {QStringLiteral("ru-RU"), QStringLiteral("en-US")},
                          QString personalFile = {});
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    // The tags of the loaded dictionaries, in the order given.
    QStringList languages() const;
    // The misspelt words of `text`: the Cyrillic group's, then the others', each in text order.
    std::vector<Issue> check(const QString& text) const;
    // Accepts `word` from now on in every checker of its script's group.
    void add(const QString& word);

    static bool isCyrillicLanguage(const QString& tag);
    static bool hasCyrillic(QStringView text);

private:
    struct Entry;
    std::vector<Issue> checkGroup(const QString& text, bool cyrillic) const;

    std::vector<std::unique_ptr<Entry>> entries_;
    QString personalFile_;
};

}  // namespace talemo::runner
