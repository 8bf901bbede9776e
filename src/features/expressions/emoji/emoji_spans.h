#pragma once

// Unicode emoji and custom emoji inside text: which runs of code points are emoji (those the picture set
// has), the text cut into text and picture spans that keep every character as written, and the count of
// emoji-only texts (shown large by the message renderer).

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace talemo::expressions {

class EmojiCatalog;

// One match at a position: the picture key found in the catalog's keys and the code points it consumes
// (including any U+FE0F the key lacks).
struct EmojiMatch {
    QString key;
    int length = 0;
};

// One piece of a text: plain text, a Unicode emoji drawn from its picture, or a custom emoji token.
// `start`/`length` are its UTF-16 place in the source text; `text` is the source text of the piece.
struct EmojiSpan {
    enum class Kind { text, emoji, custom };
    Kind kind = Kind::text;
    QString text;
    int start = 0;
    int length = 0;
    QString key;      // emoji: the picture key
    QString mediaId;  // custom: the media id
    QString format;   // custom: "webp", "png", "tgs" or "webm"
    bool operator==(const EmojiSpan&) const = default;
};

// The edge of a picture inside text: 1.25 times the font size (14 when none).
qreal emojiImageSize(std::optional<qreal> fontSize);

// The emoji sequence that starts at code point `index`, or none.
std::optional<EmojiMatch> matchEmoji(const QList<uint>& codePoints, int index, const EmojiCatalog& catalog);
// The distinct emoji sequences of a text as written, in order of first occurrence.
QStringList emojiSequencesIn(const QString& text, const EmojiCatalog& catalog);
// The text as text spans and emoji spans; joining the spans' texts gives the input back.
std::vector<EmojiSpan> twemojiSpans(const QString& text, const EmojiCatalog& catalog);
// 1 to 3 when the text is made only of that many emoji (blanks, tabs and line feeds between), else none.
std::optional<int> emojiOnlyCount(const QString& text, const EmojiCatalog& catalog);
// The same with custom emoji tokens counted too; without a catalog only a text of tokens counts.
std::optional<int> mixedEmojiOnlyCount(const QString& text, const EmojiCatalog* catalog);

// The custom emoji token "<:" + media id + ":" + format + ">".
const QRegularExpression& customEmojiRe();
QString customEmojiToken(const QString& mediaId, const QString& format);
// At most this many tokens of one text are drawn as pictures; the rest stay text.
inline constexpr int kMaxCustomEmojiPerText = 200;
// The text as spans with tokens as custom spans and, with a catalog, Unicode emoji as emoji spans.
std::vector<EmojiSpan> emojiSpans(const QString& text, const EmojiCatalog* catalog);
// A text for previews: each token replaced by `replacement` of its media id (empty for none), runs of
// blanks made one, trimmed; a text without "<:" comes back unchanged.
QString resolveCustomEmojiPreview(const QString& text,
                                  const std::function<std::optional<QString>(const QString&)>& replacement);

}  // namespace talemo::expressions
