#pragma once

// The parse dialog without widgets: the user marks parts of a text answer, names and types them, and the
// pattern is written from the marks (literal text between them, one group per mark); or the user writes the
// pattern by hand. Offsets are UTF-16 positions in the subject (the answer without its trailing line ends),
// as the server's RegExp counts them; the shown text (the subject with each mark replaced by its name in
// braces) is mapped back to the subject through the segment table alone.

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "core/contracts/control/control_card.gen.h"
#include "core/i18n/translator.h"
#include "features/control/cards/card_drafts.h"

namespace talemo::control {

// One marked part: [start, end) of the subject and the type of its value.
struct CardParseMark {
    qsizetype start = 0;
    qsizetype end = 0;
    QString type;
};

// "^", the escaped literal text between the marks (sorted by start), one group per mark, "$".
QString cardBuildPattern(const QString& text, std::vector<CardParseMark> marks);
// The text with \ ^ $ . | ? * + ( ) [ ] { } escaped.
QString cardEscapeRegex(const QString& text);
// "number", "list" (holds ", ") or "text" for a trimmed part.
QString cardGuessParseType(const QString& part);

// Subjects and hand-written samples are shown up to this many characters; longer ones are hand-written.
inline constexpr qsizetype kParseMarkLimit = 4000;
inline constexpr int kParseMaxNames = 12;
inline constexpr int kParsePatternMax = 500;

struct ParseEntry {
    TextRef name = makeText();
    QString type = QStringLiteral("text");
    QString sep = QStringLiteral(", ");
    qsizetype start = -1;  // -1: a name of a hand-written pattern, not on the text
    qsizetype end = -1;
    bool placed() const { return start >= 0; }
};

// A part of the shown text: plain subject text, or a mark's "{name}" (`entry` >= 0).
struct ParseSegment {
    qsizetype shownStart = 0;
    qsizetype shownEnd = 0;
    qsizetype subjectStart = 0;
    int entry = -1;
    QString text;
};

class ParseDialogModel {
public:
    ParseDialogModel(QString sample, std::optional<contracts::ControlCardParse> rule, bool json);

    const QString& sample() const { return sample_; }
    const QString& subject() const { return subject_; }
    bool json() const { return json_; }
    bool openedWithRule() const { return openedWithRule_; }

    std::vector<ParseEntry> entries;
    QString pattern;
    TextRef pickName = makeText();
    QString pickType = QStringLiteral("text");
    bool handWritten = false;
    bool patternOpen = false;
    bool tried = false;
    // In shown positions, [from, to).
    std::optional<std::pair<qsizetype, qsizetype>> selection;
    int generation = 0;

    // The entries of a stored rule placed on the subject again, or none when they cannot be (risky, no
    // compile, no match, too few groups, or not what the builder writes for the marks found).
    static std::optional<std::vector<ParseEntry>> placed(const QString& subject,
                                                         const contracts::ControlCardParse& rule);
    // Writes the pattern from the marks (not in hand-written mode).
    void build();
    std::vector<ParseSegment> segments() const;
    // The selected part in subject offsets: inside one plain segment, not hand-written.
    std::optional<std::pair<qsizetype, qsizetype>> picked() const;
    void onSelection(std::optional<std::pair<qsizetype, qsizetype>> shown);
    bool free(const QString& name) const;
    static std::vector<std::pair<QString, QString>> choices(const i18n::Translator& tr,
                                                            const std::optional<QString>& current);
    static std::pair<QString, QString> typeOf(const QString& value);
    // "list:" + separator for a list entry, else its type.
    static QString typeValue(const ParseEntry& entry);
    // Marks the picked part under the pick name; false when nothing was taken.
    bool take();
    void drop(int index);
    void setType(int index, const QString& value);
    // An edit of the pattern editor: the pattern is the user's from now on.
    void editPattern(const QString& text);
    bool mayRebuild() const;
    void rebuild();
    void addName();

    // The problem word ("empty", "names", "name", "syntax", "long", "lookaround", "backreference",
    // "groups"), or none.
    std::optional<QString> problem() const;
    // The engine's own words when the pattern does not compile ("Nothing to repeat at position 2").
    QString syntaxError() const;
    // The problem as it shows: "empty" only once Done was tried.
    std::optional<QString> shownProblem() const;
    std::optional<contracts::ControlCardParse> reading() const;

    struct Live {
        std::optional<contracts::ControlCardParse> rule;
        bool risky = false;
        // The engine's step limit stopped the search on this sample.
        bool tooManySteps = false;
        std::optional<Json> values;
    };
    Live live() const;
    // Sets the tried flag; true when the dialog may close with reading().
    bool done();

private:
    QString sample_;
    QString subject_;
    bool json_ = false;
    bool openedWithRule_ = false;
};

}  // namespace talemo::control
