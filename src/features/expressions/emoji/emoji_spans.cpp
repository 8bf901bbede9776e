#include "features/expressions/emoji/emoji_spans.h"

#include "features/expressions/emoji/emoji_catalog.h"

namespace talemo::expressions {

namespace {

bool isPictographic(char32_t c) {
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2190 && c <= 0x21FF) ||
           (c >= 0x2300 && c <= 0x23FF) || (c >= 0x25A0 && c <= 0x25FF) || (c >= 0x2B00 && c <= 0x2BFF) ||
           (c >= 0x2900 && c <= 0x297F) || c == 0x00A9 || c == 0x00AE || c == 0x2122 || c == 0x3030 ||
           c == 0x303D || c == 0x3297 || c == 0x3299;
    // (the regional indicators U+1F1E6..U+1F1FF lie inside U+1F000..U+1FAFF)
}

bool isEmojiStart(char32_t c) {
    return isPictographic(c) || c == 0x23 || c == 0x2A || (c >= 0x30 && c <= 0x39);
}

bool isEmojiContinuation(char32_t c) {
    return isPictographic(c) || c == 0xFE0F || c == 0x200D || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0020 && c <= 0xE007F);
}

void appendHex(QString& out, uint cp) {
    static const char digits[] = "0123456789abcdef";
    char buffer[8];
    int n = 0;
    do {
        buffer[n++] = digits[cp & 0xF];
        cp >>= 4;
    } while (cp != 0);
    while (n > 0) out += QLatin1Char(buffer[--n]);
}

QString keyOf(const QList<uint>& cps, int from, int n, bool dropVs16) {
    QString out;
    out.reserve(n * 6);
    for (int i = from; i < from + n; ++i) {
        if (dropVs16 && cps[i] == 0xFE0F) continue;
        if (!out.isEmpty()) out += QLatin1Char('-');
        appendHex(out, cps[i]);
    }
    return out;
}

QString textOf(const QList<uint>& cps, int from, int n) {
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()) + from, n);
}

int utf16Length(uint c) {
    return c >= 0x10000 ? 2 : 1;
}

}  // namespace

qreal emojiImageSize(std::optional<qreal> fontSize) {
    return (fontSize && *fontSize > 0 ? *fontSize : 14.0) * 1.25;
}

std::optional<EmojiMatch> matchEmoji(const QList<uint>& cps, int index, const EmojiCatalog& catalog) {
    if (index < 0 || index >= cps.size() || !isEmojiStart(cps[index])) return std::nullopt;
    // No key starts with this code point: nothing to try.
    const int longest = catalog.longestKeyFrom(cps[index]);
    if (longest == 0) return std::nullopt;
    int run = 1;
    int selectors = 0;  // U+FE0F in the run, which a key may leave out
    while (index + run < cps.size() && run < 12 && isEmojiContinuation(cps[index + run])) {
        if (cps[index + run] == 0xFE0F) ++selectors;
        ++run;
    }
    // Lengths past the longest key from this code point (with the selectors it may leave out) cannot match.
    run = std::min(run, longest + selectors);
    const QSet<QString>& keys = catalog.fileKeys();
    for (int n = run; n >= 1; --n) {
        if (n == 1 && !isPictographic(cps[index])) continue;
        const QString full = keyOf(cps, index, n, false);
        if (keys.contains(full)) return EmojiMatch{full, n};
        const QString bare = keyOf(cps, index, n, true);
        if (!bare.isEmpty() && keys.contains(bare)) return EmojiMatch{bare, n};
    }
    return std::nullopt;
}

QStringList emojiSequencesIn(const QString& text, const EmojiCatalog& catalog) {
    QStringList out;
    const QList<uint> cps = text.toUcs4();
    for (int i = 0; i < cps.size();) {
        if (const auto m = matchEmoji(cps, i, catalog)) {
            const QString seq = textOf(cps, i, m->length);
            if (!out.contains(seq)) out << seq;
            i += m->length;
        } else {
            ++i;
        }
    }
    return out;
}

namespace {

// Appends the spans of a text that holds no tokens, `offset` being its place in the whole text.
void appendTwemoji(std::vector<EmojiSpan>& out, const QString& text, int offset,
                   const EmojiCatalog* catalog) {
    if (text.isEmpty()) return;
    if (!catalog) {
        out.push_back({EmojiSpan::Kind::text, text, offset, int(text.size()), {}, {}, {}});
        return;
    }
    const QList<uint> cps = text.toUcs4();
    int pos = 0;        // UTF-16 position of code point i
    int textStart = 0;  // UTF-16 start of the pending text
    const auto flush = [&](int end) {
        if (end > textStart)
            out.push_back({EmojiSpan::Kind::text,
                           text.mid(textStart, end - textStart),
                           offset + textStart,
                           end - textStart,
                           {},
                           {},
                           {}});
    };
    for (int i = 0; i < cps.size();) {
        const auto m = matchEmoji(cps, i, *catalog);
        if (!m) {
            pos += utf16Length(cps[i]);
            ++i;
            continue;
        }
        flush(pos);
        int len = 0;
        for (int k = i; k < i + m->length; ++k) len += utf16Length(cps[k]);
        out.push_back({EmojiSpan::Kind::emoji, text.mid(pos, len), offset + pos, len, m->key, {}, {}});
        pos += len;
        textStart = pos;
        i += m->length;
    }
    flush(pos);
}

}  // namespace

std::vector<EmojiSpan> twemojiSpans(const QString& text, const EmojiCatalog& catalog) {
    std::vector<EmojiSpan> out;
    appendTwemoji(out, text, 0, &catalog);
    return out;
}

std::optional<int> emojiOnlyCount(const QString& text, const EmojiCatalog& catalog) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QList<uint> cps = trimmed.toUcs4();
    int count = 0;
    for (int i = 0; i < cps.size();) {
        if (cps[i] == ' ' || cps[i] == '\t' || cps[i] == '\n') {
            ++i;
            continue;
        }
        const auto m = matchEmoji(cps, i, catalog);
        if (!m) return std::nullopt;
        if (++count > 3) return std::nullopt;
        i += m->length;
    }
    return count;
}

const QRegularExpression& customEmojiRe() {
    static const QRegularExpression re(QStringLiteral("<:(\\d+):(webp|png|tgs|webm)>"));
    return re;
}

QString customEmojiToken(const QString& mediaId, const QString& format) {
    return QStringLiteral("<:") + mediaId + ':' + format + '>';
}

std::optional<int> mixedEmojiOnlyCount(const QString& text, const EmojiCatalog* catalog) {
    int tokens = 0;
    QString rest = text;
    auto it = customEmojiRe().globalMatch(text);
    while (it.hasNext()) {
        it.next();
        ++tokens;
    }
    if (tokens >= 4) return std::nullopt;
    rest.replace(customEmojiRe(), QStringLiteral(" "));
    rest = rest.trimmed();
    if (rest.isEmpty()) return tokens > 0 ? std::optional<int>(tokens) : std::nullopt;
    if (!catalog) return std::nullopt;
    const auto count = emojiOnlyCount(rest, *catalog);
    if (!count) return std::nullopt;
    if (*count + tokens <= 3) return *count + tokens;
    return std::nullopt;
}

std::vector<EmojiSpan> emojiSpans(const QString& text, const EmojiCatalog* catalog) {
    std::vector<EmojiSpan> out;
    int last = 0;
    int tokens = 0;
    auto it = customEmojiRe().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // A text from anyone may hold thousands of tokens: past the limit they stay text.
        if (++tokens > kMaxCustomEmojiPerText) break;
        appendTwemoji(out, text.mid(last, m.capturedStart() - last), last, catalog);
        out.push_back({EmojiSpan::Kind::custom,
                       m.captured(0),
                       int(m.capturedStart()),
                       int(m.capturedLength()),
                       {},
                       m.captured(1),
                       m.captured(2)});
        last = int(m.capturedEnd());
    }
    appendTwemoji(out, text.mid(last), last, catalog);
    return out;
}

QString resolveCustomEmojiPreview(const QString& text,
                                  const std::function<std::optional<QString>(const QString&)>& replacement) {
    if (!text.contains(QLatin1String("<:"))) return text;
    QString out;
    int last = 0;
    auto it = customEmojiRe().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += replacement ? replacement(m.captured(1)).value_or(QString()) : QString();
        last = int(m.capturedEnd());
    }
    out += text.mid(last);
    static const QRegularExpression blanks(QStringLiteral(" {2,}"));
    out.replace(blanks, QStringLiteral(" "));
    return out.trimmed();
}

}  // namespace talemo::expressions
