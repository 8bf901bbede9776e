#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "core/state/async_provider.h"
#include "core/state/provider.h"

namespace talemo::platform {

// One misspelt word: offsets in UTF-16 units of the checked text, end exclusive.
struct SpellIssue {
    int start = 0;
    int end = 0;
    QStringList suggestions;
    friend bool operator==(const SpellIssue&, const SpellIssue&) = default;
};

class SpellChecker {
public:
    virtual ~SpellChecker() = default;
    // The misspelt words of `text`, without suggestions. `field` names the caller's text: a later check or
    // a cancel of the same field drops this one, which then gives no issues.
    virtual QCoro::Task<QList<SpellIssue>> check(QString text, QString field) = 0;
    // Drops the check of `field` in flight, if any (its text changed).
    virtual void cancel(QString field) { Q_UNUSED(field); }
    // Replacements for one misspelt word, at most five, best first (asked when a menu offers them).
    virtual QCoro::Task<QStringList> suggest(QString word) = 0;
    virtual QCoro::Task<> add(QString word) = 0;
    // The language tags of the checkers; none when they cannot be told.
    virtual QCoro::Task<std::optional<QStringList>> languages() = 0;
};

// The host's spell checker ("talemo/spellcheck"), which runs off the UI thread. Degrades to no issues, no
// suggestions and no languages; never throws for a platform error (WARNING "spellcheck.<method>.error: ")
// or a missing handler. A check the host dropped ("superseded") gives no issues without a log line.
class ChannelSpellChecker final : public SpellChecker {
public:
    QCoro::Task<QList<SpellIssue>> check(QString text, QString field) override;
    void cancel(QString field) override;
    QCoro::Task<QStringList> suggest(QString word) override;
    QCoro::Task<> add(QString word) override;
    QCoro::Task<std::optional<QStringList>> languages() override;
};

// True when some tag, lower-cased, is "ru" or starts with "ru-".
bool spellHasRussian(const QStringList& tags);

// The spell checker of the application (none: no spell checking) and its languages.
extern const state::Provider<std::shared_ptr<SpellChecker>> spellCheckerProvider;
extern const state::AsyncProvider<std::optional<QStringList>> spellLanguagesProvider;

}  // namespace talemo::platform
