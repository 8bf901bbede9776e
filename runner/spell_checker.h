#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace talemo::runner {

// One misspelt word: offsets and length in UTF-16 units of the checked text.
struct SpellIssue {
    int start = 0;
    int length = 0;

    bool operator==(const SpellIssue&) const = default;
};

// What the spell-check worker runs: loading, checking, suggesting and adding words may each take a while.
class SpellEngine {
public:
    virtual ~SpellEngine() = default;
    // The tags of the loaded dictionaries.
    virtual QStringList languages() const = 0;
    // The misspelt words of `text`. `stop` (when given) is asked between words: once it answers true the
    // check ends early, and what it found is not used.
    virtual std::vector<SpellIssue> check(const QString& text, const std::function<bool()>& stop) const = 0;
    // Replacements for one word, at most five, best first.
    virtual QStringList suggest(const QString& word) const = 0;
    virtual void add(const QString& word) = 0;
};

// Spell checking with Hunspell dictionaries: Russian and US English, where installed. Checkers are split into
// a Cyrillic and a non-Cyrillic group; a word is judged by the group of its own script (Cyrillic when it
// holds a unit from U+0400 to U+052F) and reported only when every checker of that group rejects it. Offsets
// and lengths count UTF-16 units of the checked text. One thread at a time (the spell-check worker's).
class SpellChecker final : public SpellEngine {
public:
    using Issue = SpellIssue;

    // Loads "<folder>/<tag with _>.aff/.dic" for each tag that is installed ("ru-RU" -> ru_RU). Words added
    // with add() are kept in `personalFile` (one a line) and loaded again at the next start; empty: not kept.
    explicit SpellChecker(const QString& dictionaryFolder = QStringLiteral("/usr/share/hunspell"),
                          const QStringList& tags = {QStringLiteral("ru-RU"), QStringLiteral("en-US")},
                          QString personalFile = {});
    ~SpellChecker() override;
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    // The tags of the loaded dictionaries, in the order given.
    QStringList languages() const override;
    // The misspelt words of `text`: the Cyrillic group's, then the others', each in text order.
    std::vector<Issue> check(const QString& text, const std::function<bool()>& stop = {}) const override;
    // At most five replacements in Hunspell's order, from the first checker of the word's script group.
    QStringList suggest(const QString& word) const override;
    // Accepts `word` from now on in every checker of its script's group.
    void add(const QString& word) override;

    static bool isCyrillicLanguage(const QString& tag);
    static bool hasCyrillic(QStringView text);

private:
    struct Entry;
    std::vector<Issue> checkGroup(const QString& text, bool cyrillic,
                                  const std::function<bool()>& stop) const;

    std::vector<std::unique_ptr<Entry>> entries_;
    QString personalFile_;
};

}  // namespace talemo::runner
