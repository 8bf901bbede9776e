#pragma once

// The limit of the profile's "about" text: at most 190 code points and 4 line feeds (5 lines). An edit over
// the limit keeps what still fits of the inserted part, never splitting a user-perceived character; the
// rest of the text stays as it was.

#include <QString>

#include "shared/widgets/form_controls.h"

namespace talemo::accounts {

inline constexpr int kAboutMaxCodePoints = 190;
inline constexpr int kAboutMaxLineFeeds = 4;

// Code points of a text (a surrogate pair counts once).
int codePointCount(const QString& text);

// What an edit of the about field leaves: `next` when it fits, else the old text with as much of the
// inserted part as fits (a collapsed caret after it), or `old` unchanged when nothing of it fits.
ui::TextEditValue limitAbout(const ui::TextEditValue& old, const ui::TextEditValue& next);

}  // namespace talemo::accounts
