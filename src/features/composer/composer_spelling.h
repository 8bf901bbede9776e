#pragma once

// The composer's spell check: the field's text is checked a moment after it changes (prose only: the
// stretches never reported as misspelled are code, links, wire tokens and mention labels), the marks move
// along with an edit until the next check, and the field's menu asks it for a word's suggestions.

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "core/platform/spell_check.h"
#include "features/composer/mention_draft.h"

namespace talemo::state {
class ClockTimer;
}  // namespace talemo::state

namespace talemo::composer {

class Composer;

// Code blocks (fences paired in order, an unpaired last one running to the end), inline code, links, wire
// tokens, then the draft's labels and mention tokens; each group in text order.
std::vector<TextRange> spellUncheckedRanges(const QString& text, const MentionDraft& draft);

// The ranges after an edit from `before` to `after`: those wholly before the changed part stay, those
// wholly after it move by the change in length, those touching it are dropped.
std::vector<TextRange> shiftSpellRanges(const std::vector<TextRange>& ranges, const QString& before,
                                        const QString& after);

// The spell check of one composer's field; lives as long as the composer, its tasks hold it by QPointer.
class ComposerSpellCheck : public QObject {
public:
    explicit ComposerSpellCheck(Composer& composer);
    ~ComposerSpellCheck() override;

    // Checks the field's text a moment after it changed (`force`: also when it did not), or clears the marks
    // while checking is off.
    void sync(bool force = false);
    // The spell-check setting as the composer reads it now: turning it on or off checks the text again (or
    // clears the marks).
    void followSetting(bool on);
    // The misspelled words of the last check that still holds.
    const std::vector<platform::SpellIssue>& issues() const { return issues_; }
    // The issue the range lies within (none: no word of the last check).
    std::optional<platform::SpellIssue> issueAt(int start, int end) const;
    // Replaces a misspelled word by a suggestion.
    void replace(const platform::SpellIssue& issue, const QString& suggestion);
    // Adds the issue's word to the dictionary; its mark goes once the checker took it.
    void addToDictionary(platform::SpellIssue issue);
    // The suggestions asked so far for a word (none: not asked yet), and remembering an answer.
    std::optional<QStringList> knownSuggestions(const QString& word) const;
    void rememberSuggestions(const QString& word, const QStringList& suggestions);

private:
    static QCoro::Task<> runCheck(QPointer<ComposerSpellCheck> self, QString text);
    static QCoro::Task<> runAdd(QPointer<ComposerSpellCheck> self, platform::SpellIssue issue);

    Composer& c_;
    std::vector<platform::SpellIssue> issues_;
    // The spell-check setting last seen: turning it on or off checks the text again (or clears the marks).
    std::optional<bool> setting_;
    QString text_;
    std::unique_ptr<state::ClockTimer> timer_;
    QString pending_;
    // This composer's key in its spell checks, and whether one is in flight.
    QString field_;
    bool checking_ = false;
    // The suggestions asked so far, by word (a menu asks them; a word added to the dictionary drops its own).
    QHash<QString, QStringList> suggestions_;
    int round_ = 0;
    int count_ = 0;
};

}  // namespace talemo::composer
