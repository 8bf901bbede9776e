#pragma once

// How the composer paints the raw markdown it holds: code in the monospaced face, emphasis where its
// markers pair up, the markers muted, quote signs strong, labels and wire tokens in the accent, the "/pim"
// command at the start in the accent, misspelled words with a wavy line and the input method's composing
// text underlined. The text is never changed; styleComposerText only cuts it into styled stretches.

#include <QString>
#include <cstdint>
#include <vector>

#include "features/composer/mention_draft.h"

namespace talemo::composer {

// What a stretch of text is (a set of these applies to each stretch).
enum StylePart : std::uint16_t {
    partAccent = 1 << 0,
    partBold = 1 << 1,
    partCode = 1 << 2,
    partCodeBlock = 1 << 3,
    partComposing = 1 << 4,
    partItalic = 1 << 5,
    partMarker = 1 << 6,
    partMisspelled = 1 << 7,
    partQuoteMark = 1 << 8,
    partStrike = 1 << 9,
    partUnderline = 1 << 10,
};

// One stretch [start, end) and its parts (0: the base style).
struct StyledRun {
    int start = 0;
    int end = 0;
    std::uint16_t parts = 0;
    bool operator==(const StyledRun&) const = default;
};

struct ComposerStyleInput {
    QString text;
    int accentEnd = 0;                 // the "/pim" command at the start; 0 for none
    std::vector<TextRange> highlight;  // labels and tokens painted in the accent
    std::vector<TextRange> misspelled;
    TextRange composing{};  // empty: none
};

// Stretches covering the whole text in order; plain text is one stretch with no parts.
std::vector<StyledRun> styleComposerText(const ComposerStyleInput& input);

// The end of "/pim" at the very start of the text (followed by a space or the end), or 0.
int pimCommandEnd(const QString& text);

// What the field paints in the accent: the draft's label matches and every wire token ("<@1>", "<@&2>",
// "<#3>", "<:4:png>"), outside links and code.
std::vector<TextRange> accentRanges(const MentionDraft& draft, const QString& text);

}  // namespace talemo::composer
