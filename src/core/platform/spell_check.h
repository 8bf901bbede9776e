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
    virtual QCoro::Task<QList<SpellIssue>> check(QString text) = 0;
    virtual QCoro::Task<> add(QString word) = 0;
    // The language tags of the checkers; none when they cannot be told.
    virtual QCoro::Task<std::optional<QStringList>> languages() = 0;
};

// The host's spell checker ("talemo/spellcheck"). Degrades to no issues and no languages; never throws for
// a platform error (WARNING "spellcheck.<method>.error: ") or a missing handler.
class ChannelSpellChecker final : public SpellChecker {
public:
    QCoro::Task<QList<SpellIssue>> check(QString text) override;
    QCoro::Task<> add(QString word) override;
    QCoro::Task<std::optional<QStringList>> languages() override;
};

// True when some tag, lower-cased, is "ru" or starts with "ru-".
bool spellHasRussian(const QStringList& tags);

// The spell checker of the application (none: no spell checking) and its languages.
extern const state::Provider<std::shared_ptr<SpellChecker>> spellCheckerProvider;
extern const state::AsyncProvider<std::optional<QStringList>> spellLanguagesProvider;

}  // namespace talemo::platform
