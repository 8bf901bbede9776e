#pragma once

// The composer's spell-check helpers: the stretches never reported as misspelled (code, links, wire
// tokens, mention labels) and moving the marks along with an edit until the next check.

#include <QString>
#include <vector>

#include "features/composer/mention_draft.h"

namespace talemo::composer {

// Code blocks (fences paired in order, an unpaired last one running to the end), inline code, links, wire
// tokens, then the draft's labels and mention tokens; each group in text order.
std::vector<TextRange> spellUncheckedRanges(const QString& text, const MentionDraft& draft);

// The ranges after an edit from `before` to `after`: those wholly before the changed part stay, those
// wholly after it move by the change in length, those touching it are dropped.
std::vector<TextRange> shiftSpellRanges(const std::vector<TextRange>& ranges, const QString& before,
                                        const QString& after);

}  // namespace talemo::composer
