#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace talemo::contracts {

// `text` without skin-tone modifiers (U+1F3FB..U+1F3FF) and VARIATION SELECTOR-16 (U+FE0F), to compare emoji
// regardless of tone and presentation. Code points are matched whole (a surrogate pair is one).
QString bareEmoji(const QString& text);

// The texts under which stickers for `emojis` are stored, without repeats, in order of first appearance:
// each emoji's bare form, then its catalog form without skin tones, or, when the catalog has no other form
// and the bare form is one code point, that code point followed by U+FE0F. `catalogForm` gives the emoji
// catalog's text for a bare emoji, or none.
QStringList stickerSearchForms(const QStringList& emojis,
                               const std::function<std::optional<QString>(const QString&)>& catalogForm);

// One chip of the sticker and GIF tabs: the emoji shown (which names it), the emoji whose stickers it
// shows, and the words added to a GIF search.
struct StickerCategory {
    QString symbol;
    QStringList categoryEmojis;
    QStringList words;
};

// The eleven categories, in order.
const std::vector<StickerCategory>& stickerCategories();

}  // namespace talemo::contracts
