#include "shared/markdown/message_markdown_parse.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <list>
#include <map>
#include <unordered_map>

namespace talemo::markdown {
namespace {

// ---------------------------------------------------------------------------------------------------------
// Characters

bool isSpaceOrTab(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isBlankLine(const QString& line) {
    for (QChar c : line) {
        if (!isSpaceOrTab(c)) return false;
    }
    return true;
}

bool isAsciiPunct(QChar c) {
    const ushort u = c.unicode();
    return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 126);
}

bool isPunctuation(QChar c) {
    // Every ASCII character of a punctuation category is one of the ASCII punctuation signs.
    return isAsciiPunct(c) || (c.unicode() > 127 && c.isPunct());
}
bool isWhite(QChar c) {
    return c.isSpace();
}
bool isAsciiDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}
bool isAsciiAlpha(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}
bool isAsciiAlnum(QChar c) {
    return isAsciiAlpha(c) || isAsciiDigit(c);
}

int leadingSpaces(const QString& line) {
    int i = 0;
    while (i < line.size() && line[i] == QLatin1Char(' ')) ++i;
    return i;
}

// Tabs in the leading run of a line (indentation, quote and list markers) become spaces to the next stop of
// four, so indentation can be counted in columns; tabs inside content stay. `column`: where the line starts
// (inside a container, past its markers).
QString expandLeadingTabs(const QString& line, int column) {
    if (!line.contains(QLatin1Char('\t'))) return line;
    QString out;
    int i = 0;
    const auto blankAt = [&](int k) {
        return k >= line.size() || line[k] == QLatin1Char(' ') || line[k] == QLatin1Char('\t');
    };
    while (i < line.size()) {
        const QChar c = line[i];
        if (c == QLatin1Char('\t')) {
            const int spaces = 4 - column % 4;
            out += QString(spaces, QLatin1Char(' '));
            column += spaces;
            ++i;
            continue;
        }
        // The leading run: blanks, quote markers, bullets and ordered markers followed by a blank.
        int end = i;
        if (c == QLatin1Char(' ') || c == QLatin1Char('>')) {
            end = i + 1;
        } else if ((c == QLatin1Char('-') || c == QLatin1Char('*') || c == QLatin1Char('+')) &&
                   blankAt(i + 1)) {
            end = i + 1;
        } else if (isAsciiDigit(c)) {
            int k = i;
            while (k < line.size() && k - i < 9 && isAsciiDigit(line[k])) ++k;
            if (k < line.size() && (line[k] == QLatin1Char('.') || line[k] == QLatin1Char(')')) &&
                blankAt(k + 1))
                end = k + 1;
        }
        if (end == i) break;
        out += line.mid(i, end - i);
        column += end - i;
        i = end;
    }
    return out + line.mid(i);
}

// The line, starting at `column`, without its first `columns` columns (tabs to stops of four; a tab that
// reaches past them leaves the rest of it as spaces); later tabs stay. `blanksOnly`: stop at the first
// character that is not a blank (indentation), else any characters are taken (container markers).
QString dropColumns(const QString& line, int columns, int column, bool blanksOnly) {
    const int end = column + columns;
    int i = 0;
    while (i < line.size() && column < end) {
        if (line[i] == QLatin1Char('\t')) {
            column += 4 - column % 4;
        } else if (line[i] == QLatin1Char(' ') || !blanksOnly) {
            ++column;
        } else {
            break;
        }
        ++i;
    }
    return QString(std::max(0, column - end), QLatin1Char(' ')) + line.mid(i);
}

QString withoutLeadingBlanks(const QString& line) {
    int i = 0;
    while (i < line.size() && isSpaceOrTab(line[i])) ++i;
    return line.mid(i);
}

// A line of a block container's content: its text past the container's markers as written (a tab the
// markers reach into leaves the rest of it as spaces), the column it starts at, and whether it continues
// a paragraph lazily (its leading blanks then stay in the paragraph's text, as written).
struct ContentLine {
    QString text;
    int column = 0;
    bool lazy = false;
};
using ContentLines = std::vector<ContentLine>;

// The content of `line` past the first `columns` columns of its markers and indentation.
// A lazy line stays whole: no container's markers stand on it.
ContentLine contentPast(const ContentLine& line, int columns) {
    if (line.lazy) return line;
    return {dropColumns(line.text, columns, line.column, false), line.column + columns, false};
}

// ---------------------------------------------------------------------------------------------------------
// Character references

struct NamedEntity {
    const char* name;
    int length;
    char16_t units[4];
};

// The HTML5 named character references (names without their ";"), sorted by name.
constexpr NamedEntity kNamedEntities[] = {
#include "shared/markdown/html_entities.inc"
};

// The replacement of a named reference, or nullptr. Names are ASCII letters and digits, compared as bytes.
const NamedEntity* namedEntity(QStringView name) {
    const auto less = [](const NamedEntity& entity, QStringView key) {
        const char* a = entity.name;
        qsizetype i = 0;
        for (; a[i] && i < key.size(); ++i) {
            const char16_t b = key[i].unicode();
            if (char16_t(uchar(a[i])) != b) return char16_t(uchar(a[i])) < b;
        }
        return a[i] == 0 && i < key.size();
    };
    const auto* end = std::end(kNamedEntities);
    const auto* found = std::lower_bound(std::begin(kNamedEntities), end, name, less);
    if (found == end || QLatin1StringView(found->name) != name) return nullptr;
    return found;
}

// A character reference at `pos` ("&"): its length and decoded text, or 0.
int entityAt(const QString& s, int pos, QString* decoded) {
    const int n = s.size();
    int i = pos + 1;
    if (i < n && s[i] == QLatin1Char('#')) {
        ++i;
        bool hex = false;
        if (i < n && (s[i] == QLatin1Char('x') || s[i] == QLatin1Char('X'))) {
            hex = true;
            ++i;
        }
        const int start = i;
        uint value = 0;
        while (i < n && i - start < (hex ? 6 : 7)) {
            const QChar c = s[i];
            int digit = -1;
            if (isAsciiDigit(c))
                digit = c.unicode() - '0';
            else if (hex && c.unicode() >= 'a' && c.unicode() <= 'f')
                digit = c.unicode() - 'a' + 10;
            else if (hex && c.unicode() >= 'A' && c.unicode() <= 'F')
                digit = c.unicode() - 'A' + 10;
            if (digit < 0) break;
            value = value * (hex ? 16 : 10) + uint(digit);
            ++i;
        }
        if (i == start || i >= n || s[i] != QLatin1Char(';')) return 0;
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
        const char32_t code = value;
        *decoded = QString::fromUcs4(&code, 1);
        return i + 1 - pos;
    }
    const int start = i;
    while (i < n && i - start < 32 && isAsciiAlnum(s[i])) ++i;
    if (i == start || i >= n || s[i] != QLatin1Char(';')) return 0;
    const NamedEntity* found = namedEntity(QStringView(s).mid(start, i - start));
    if (!found) return 0;
    *decoded = QString(reinterpret_cast<const QChar*>(found->units), found->length);
    return i + 1 - pos;
}

// Backslash escapes and character references decoded (link targets, titles, info words).
QString decodeEscapes(const QString& s) {
    if (!s.contains(QLatin1Char('\\')) && !s.contains(QLatin1Char('&'))) return s;
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('\\') && i + 1 < s.size() && isAsciiPunct(s[i + 1])) {
            out += s[++i];
            continue;
        }
        if (c == QLatin1Char('&')) {
            QString decoded;
            if (const int len = entityAt(s, i, &decoded)) {
                out += decoded;
                i += len - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString normalizeLabel(const QString& label) {
    return label.simplified().toCaseFolded();
}

struct LinkRef {
    QString href;
    QString title;
};
using LinkRefs = std::map<QString, LinkRef>;

// Footnote definitions of one document ("[^label]: text") and the numbers their references got, in the
// order the references appear.
struct Footnotes {
    std::map<QString, MdNodes> definitions;  // by normalized label
    std::map<QString, int> numbers;
    std::vector<QString> order;  // labels by number
};

// The placeholder a block leaves for its inline content until every reference definition is known.
const QString kPendingInline = QStringLiteral("\x01");
const QString kTightItem = QStringLiteral("\x02");
// Where a reference definition stood among the blocks: it counts as a block for the looseness of a list
// and is dropped before the blocks are returned.
const QString kDefinitionMark = QStringLiteral("\x03");

MdNode pendingInline(QString raw) {
    MdNode node;
    node.tag = kPendingInline;
    node.text = std::move(raw);
    return node;
}

// ---------------------------------------------------------------------------------------------------------
// Inline parsing

class InlineParser {
public:
    InlineParser(const QString& text, const LinkRefs& refs, int depth, int* budget, Footnotes* footnotes)
        : s_(text),
          n_(int(text.size())),
          refs_(refs),
          depth_(depth),
          budget_(budget),
          footnotes_(footnotes) {}

    MdNodes run();

private:
    struct Item {
        MdNode node;
        int prev = -1;
        int next = -1;
        bool delim = false;
        QChar ch;
        int count = 0;
        int orig = 0;
        bool canOpen = false;
        bool canClose = false;
        int prevDelim = -1;
        int nextDelim = -1;
    };
    struct Bracket {
        int item;
        bool image;
        bool active;
        int delimBelow;  // the delimiter on top of the stack when the bracket was pushed
        int textStart;   // the source position after "[" or "!["
    };

    int addItem(MdNode node);
    void flushText();
    // The source's characters [from, to) added to the pending text.
    void take(int from, int to);
    // The pending text as one string, to read or change.
    QString& text();
    void unlink(int index);
    void removeDelim(int index);
    void processEmphasis(int bottom);

    bool tryDialect();
    bool tryCodeSpan();
    bool tryAutolink();
    bool tryRawHtml();
    bool tryExtendedAutolink();
    bool tryEmail();
    bool tryFootnoteRef();
    void delimiterRun();
    void closeBracket();
    bool parseInlineLink(int p, QString* href, QString* title, int* end);
    bool parseLinkLabel(int p, QString* label, int* end) const;
    MdNodes collect(int from);
    // Where the plain text from `p` ends: at the first character that may start anything else (a cheap
    // test: it may still turn out to be plain text), or at the end.
    int plainRunEnd(int p) const;

    const QString& s_;
    const int n_;
    const LinkRefs& refs_;
    const int depth_;
    int* budget_;
    Footnotes* footnotes_;
    int p_ = 0;
    // The pending text: `text_`, then the characters of the source from `sliceStart_` to `sliceEnd_`
    // (kept as positions until something else is added, so that a run of source text is copied once).
    QString text_;
    int sliceStart_ = 0;
    int sliceEnd_ = 0;
    std::vector<Item> items_;
    int head_ = -1;
    int tail_ = -1;
    int delimTop_ = -1;
    std::vector<Bracket> brackets_;
    // Backtick runs by length: their start positions in order, for a linear search of closing runs.
    std::unordered_map<int, std::vector<int>> tickRuns_;
    bool ticksIndexed_ = false;
    // Positions of "__" whose preceding character is not blank, and of the line breaks, for the underline
    // rule's shortest match.
    std::vector<int> underlineClosers_;
    std::vector<int> newlines_;
    bool underlineIndexed_ = false;
    // Where the last "]" is: a "[" after it can never open a link and is plain text.
    int lastCloseBracket_ = -2;
};

int InlineParser::addItem(MdNode node) {
    Item& item = items_.emplace_back();
    item.node = std::move(node);
    item.prev = tail_;
    const int index = int(items_.size()) - 1;
    if (tail_ >= 0)
        items_[tail_].next = index;
    else
        head_ = index;
    tail_ = index;
    return index;
}

void InlineParser::take(int from, int to) {
    if (sliceEnd_ > sliceStart_) {
        if (sliceEnd_ == from) {
            sliceEnd_ = to;
            return;
        }
        text_.append(QStringView(s_).mid(sliceStart_, sliceEnd_ - sliceStart_));
    }
    sliceStart_ = from;
    sliceEnd_ = to;
}

QString& InlineParser::text() {
    if (sliceEnd_ > sliceStart_) text_.append(QStringView(s_).mid(sliceStart_, sliceEnd_ - sliceStart_));
    sliceStart_ = sliceEnd_ = 0;
    return text_;
}

void InlineParser::flushText() {
    if (text_.isEmpty() && sliceEnd_ > sliceStart_) {
        // One stretch of the source (the whole of it shares its characters).
        addItem(MdNode::textNode(s_.mid(sliceStart_, sliceEnd_ - sliceStart_)));
        sliceStart_ = sliceEnd_ = 0;
        return;
    }
    text();
    if (text_.isEmpty()) return;
    addItem(MdNode::textNode(std::move(text_)));
    text_.clear();
}

void InlineParser::unlink(int index) {
    Item& item = items_[index];
    if (item.prev >= 0)
        items_[item.prev].next = item.next;
    else
        head_ = item.next;
    if (item.next >= 0)
        items_[item.next].prev = item.prev;
    else
        tail_ = item.prev;
    item.prev = item.next = -1;
}

void InlineParser::removeDelim(int index) {
    Item& item = items_[index];
    if (item.prevDelim >= 0) items_[item.prevDelim].nextDelim = item.nextDelim;
    if (item.nextDelim >= 0)
        items_[item.nextDelim].prevDelim = item.prevDelim;
    else
        delimTop_ = item.prevDelim;
    item.prevDelim = item.nextDelim = -1;
    item.delim = false;
}

void InlineParser::processEmphasis(int bottom) {
    int openersBottom[3][3][2];
    for (auto& a : openersBottom)
        for (auto& b : a)
            for (int& c : b) c = bottom;
    const auto kind = [](QChar c) { return c == QLatin1Char('*') ? 0 : c == QLatin1Char('_') ? 1 : 2; };

    int cur = delimTop_;
    int first = -1;
    while (cur >= 0 && cur != bottom) {
        first = cur;
        cur = items_[cur].prevDelim;
    }
    cur = first;
    while (cur >= 0) {
        if (!items_[cur].canClose) {
            cur = items_[cur].nextDelim;
            continue;
        }
        const QChar ch = items_[cur].ch;
        int& floor = openersBottom[kind(ch)][items_[cur].orig % 3][items_[cur].canOpen ? 1 : 0];
        int o = items_[cur].prevDelim;
        bool found = false;
        while (o >= 0 && o != bottom && o != floor) {
            const Item& op = items_[o];
            if (op.ch == ch && op.canOpen) {
                const Item& cl = items_[cur];
                const bool oddMatch = ch != QLatin1Char('~') && (op.canClose || cl.canOpen) &&
                                      (op.orig + cl.orig) % 3 == 0 && !(op.orig % 3 == 0 && cl.orig % 3 == 0);
                if (!oddMatch) {
                    found = true;
                    break;
                }
            }
            o = op.prevDelim;
        }
        if (!found) {
            floor = items_[cur].prevDelim;
            const int next = items_[cur].nextDelim;
            if (!items_[cur].canOpen) removeDelim(cur);
            cur = next;
            continue;
        }
        const int use = ch == QLatin1Char('~') ? 2 : (items_[o].count >= 2 && items_[cur].count >= 2 ? 2 : 1);
        // A delimiter used up leaves the list below, its text unread.
        items_[o].count -= use;
        if (items_[o].count > 0) items_[o].node.text.chop(use);
        items_[cur].count -= use;
        if (items_[cur].count > 0) items_[cur].node.text.remove(0, use);
        MdNode element = MdNode::element(ch == QLatin1Char('~') ? QStringLiteral("del")
                                         : use == 2             ? QStringLiteral("strong")
                                                                : QStringLiteral("em"));
        for (int k = items_[o].next; k >= 0 && k != cur;) {
            const int next = items_[k].next;
            element.children.push_back(std::move(items_[k].node));
            items_[k].prev = items_[k].next = -1;
            k = next;
        }
        // The new element goes between the opener and the closer.
        Item wrapped;
        wrapped.node = std::move(element);
        wrapped.prev = o;
        wrapped.next = cur;
        items_.push_back(std::move(wrapped));
        const int w = int(items_.size()) - 1;
        items_[o].next = w;
        items_[cur].prev = w;
        items_[o].nextDelim = cur;
        items_[cur].prevDelim = o;
        if (items_[o].count == 0) {
            removeDelim(o);
            unlink(o);
        }
        if (items_[cur].count == 0) {
            const int next = items_[cur].nextDelim;
            removeDelim(cur);
            unlink(cur);
            cur = next;
        }
    }
    while (delimTop_ >= 0 && delimTop_ != bottom) removeDelim(delimTop_);
}

// The items from `from` to the end, taken out of the list as nodes.
MdNodes InlineParser::collect(int from) {
    MdNodes out;
    int count = 0;
    for (int k = from; k >= 0; k = items_[k].next) ++count;
    out.reserve(std::size_t(count));
    for (int k = from; k >= 0;) {
        const int next = items_[k].next;
        out.push_back(std::move(items_[k].node));
        k = next;
    }
    return out;
}

bool InlineParser::tryDialect() {
    const QChar c = s_[p_];
    if (c == QLatin1Char('<') && p_ + 2 < n_) {
        // <@id>, <@&id>, <#id>
        int i = p_ + 1;
        QString type;
        if (s_[i] == QLatin1Char('@')) {
            ++i;
            type = QStringLiteral("user");
            if (i < n_ && s_[i] == QLatin1Char('&')) {
                ++i;
                type = QStringLiteral("role");
            }
        } else if (s_[i] == QLatin1Char('#')) {
            ++i;
        } else {
            return false;
        }
        const int start = i;
        while (i < n_ && isAsciiDigit(s_[i])) ++i;
        if (i == start || i >= n_ || s_[i] != QLatin1Char('>')) return false;
        const QString id = s_.mid(start, i - start);
        flushText();
        if (type.isEmpty()) {
            addItem(MdNode::element(QStringLiteral("tlchannel"), {}, {{QStringLiteral("id"), id}}));
        } else {
            addItem(MdNode::element(QStringLiteral("tlmention"), {},
                                    {{QStringLiteral("type"), type}, {QStringLiteral("id"), id}}));
        }
        p_ = i + 1;
        return true;
    }
    if (c == QLatin1Char('_') && p_ + 4 < n_ && s_[p_ + 1] == QLatin1Char('_') && !s_[p_ + 2].isSpace()) {
        if (!underlineIndexed_) {
            underlineIndexed_ = true;
            for (int i = 1; i + 1 < n_; ++i) {
                if (s_[i] == QLatin1Char('_') && s_[i + 1] == QLatin1Char('_') && !s_[i - 1].isSpace())
                    underlineClosers_.push_back(i);
                if (s_[i] == QLatin1Char('\n')) newlines_.push_back(i);
            }
        }
        // The shortest content that begins and ends with a non-blank character, on one line.
        const auto closer = std::lower_bound(underlineClosers_.begin(), underlineClosers_.end(), p_ + 3);
        if (closer == underlineClosers_.end()) return false;
        const auto newline = std::lower_bound(newlines_.begin(), newlines_.end(), p_ + 2);
        if (newline != newlines_.end() && *newline < *closer) return false;
        // Content of underscores only is no underline: a run of them stays one run (and its text).
        int first = p_ + 2;
        while (first < *closer && s_[first] == QLatin1Char('_')) ++first;
        if (first >= *closer) return false;
        const QString inner = s_.mid(p_ + 2, *closer - p_ - 2);
        flushText();
        MdNodes children;
        if (depth_ + 1 < kMaxInlineDepth) {
            InlineParser nested(inner, refs_, depth_ + 1, budget_, footnotes_);
            children = nested.run();
        } else {
            children.push_back(MdNode::textNode(inner));
        }
        addItem(MdNode::element(QStringLiteral("u"), std::move(children)));
        p_ = *closer + 2;
        return true;
    }
    if (c == QLatin1Char('t') && QStringView(s_).mid(p_, 13) == QLatin1String("talemo://msg/")) {
        int i = p_ + 13;
        const int a = i;
        while (i < n_ && isAsciiDigit(s_[i])) ++i;
        if (i == a || i >= n_ || s_[i] != QLatin1Char('/')) return false;
        ++i;
        const int b = i;
        while (i < n_ && isAsciiDigit(s_[i])) ++i;
        if (i == b) return false;
        const QString link = s_.mid(p_, i - p_);
        flushText();
        addItem(
            MdNode::element(QStringLiteral("a"), {MdNode::textNode(link)}, {{QStringLiteral("href"), link}}));
        p_ = i;
        return true;
    }
    return false;
}

bool InlineParser::tryCodeSpan() {
    int run = 0;
    while (p_ + run < n_ && s_[p_ + run] == QLatin1Char('`')) ++run;
    if (!ticksIndexed_) {
        ticksIndexed_ = true;
        for (int i = 0; i < n_;) {
            if (s_[i] != QLatin1Char('`')) {
                ++i;
                continue;
            }
            int j = i;
            while (j < n_ && s_[j] == QLatin1Char('`')) ++j;
            tickRuns_[j - i].push_back(i);
            i = j;
        }
    }
    const auto& starts = tickRuns_[run];
    const auto close = std::upper_bound(starts.begin(), starts.end(), p_);
    if (close == starts.end()) {
        take(p_, p_ + run);
        p_ += run;
        return true;
    }
    QString code = s_.mid(p_ + run, *close - p_ - run);
    code.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (code.size() >= 2 && code.startsWith(QLatin1Char(' ')) && code.endsWith(QLatin1Char(' ')) &&
        !isBlankLine(code)) {
        code = code.mid(1, code.size() - 2);
    }
    flushText();
    addItem(MdNode::element(QStringLiteral("code"), {MdNode::textNode(code)}));
    p_ = *close + run;
    return true;
}

bool InlineParser::tryAutolink() {
    // <scheme:rest> or <local@domain>
    int i = p_ + 1;
    int end = -1;
    for (int k = i; k < n_; ++k) {
        const QChar c = s_[k];
        if (c == QLatin1Char('>')) {
            end = k;
            break;
        }
        if (c == QLatin1Char('<') || c.isSpace() || c.unicode() < 32) break;
    }
    if (end < 0) return false;
    const QString inner = s_.mid(i, end - i);
    const int colon = int(inner.indexOf(QLatin1Char(':')));
    bool uri = colon >= 2 && colon <= 32 && isAsciiAlpha(inner[0]);
    for (int k = 1; uri && k < colon; ++k) {
        const QChar c = inner[k];
        uri = isAsciiAlnum(c) || c == QLatin1Char('+') || c == QLatin1Char('.') || c == QLatin1Char('-');
    }
    QString href;
    if (uri) {
        href = inner;
    } else {
        const int at = int(inner.indexOf(QLatin1Char('@')));
        if (at <= 0 || at == inner.size() - 1) return false;
        for (int k = 0; k < inner.size(); ++k) {
            const QChar c = inner[k];
            if (k == at) continue;
            if (!(isAsciiAlnum(c) || QStringLiteral(".!#$%&'*+/=?^_`{|}~-").contains(c))) return false;
        }
        href = QStringLiteral("mailto:") + inner;
    }
    flushText();
    addItem(
        MdNode::element(QStringLiteral("a"), {MdNode::textNode(inner)}, {{QStringLiteral("href"), href}}));
    p_ = end + 1;
    return true;
}

bool InlineParser::tryRawHtml() {
    // Raw HTML is kept as the characters written; recognising it keeps markup signs inside it literal.
    int i = p_ + 1;
    if (i >= n_) return false;
    int end = -1;
    if (QStringView(s_).mid(p_, 4) == QLatin1String("<!--")) {
        const int close = int(s_.indexOf(QLatin1String("-->"), p_ + 4));
        if (close < 0) return false;
        end = close + 3;
    } else {
        if (s_[i] == QLatin1Char('/')) ++i;
        if (i >= n_ || !isAsciiAlpha(s_[i])) return false;
        while (i < n_ && (isAsciiAlnum(s_[i]) || s_[i] == QLatin1Char('-'))) ++i;
        if (i < n_ && !(s_[i].isSpace() || s_[i] == QLatin1Char('>') || s_[i] == QLatin1Char('/')))
            return false;
        QChar quote;
        for (; i < n_; ++i) {
            const QChar c = s_[i];
            if (!quote.isNull()) {
                if (c == quote) quote = QChar();
                continue;
            }
            if (c == QLatin1Char('"') || c == QLatin1Char('\''))
                quote = c;
            else if (c == QLatin1Char('<'))
                return false;
            else if (c == QLatin1Char('>')) {
                end = i + 1;
                break;
            }
        }
        if (end < 0) return false;
    }
    take(p_, end);
    p_ = end;
    return true;
}

bool InlineParser::tryExtendedAutolink() {
    const QChar before = p_ > 0 ? s_[p_ - 1] : QLatin1Char(' ');
    if (!(before.isSpace() || before == QLatin1Char('*') || before == QLatin1Char('_') ||
          before == QLatin1Char('~') || before == QLatin1Char('('))) {
        return false;
    }
    int hostStart;
    QString prefix;
    const bool w = s_[p_] == QLatin1Char('w') || s_[p_] == QLatin1Char('W');
    if (w && QStringView(s_).mid(p_, 4).compare(QLatin1String("www."), Qt::CaseInsensitive) == 0) {
        hostStart = p_;
        prefix = QStringLiteral("http://");
    } else if (w) {
        return false;
    } else if (QStringView(s_).mid(p_, 7).compare(QLatin1String("http://"), Qt::CaseInsensitive) == 0) {
        hostStart = p_ + 7;
    } else if (QStringView(s_).mid(p_, 8).compare(QLatin1String("https://"), Qt::CaseInsensitive) == 0) {
        hostStart = p_ + 8;
    } else {
        return false;
    }
    // The domain: segments of letters, digits, "_" and "-" joined by "."; the last two without "_".
    int i = hostStart;
    int dots = 0;
    int lastDot = -1, prevDot = -1;
    bool underscoreLate = false;
    while (i < n_) {
        const QChar c = s_[i];
        if (c == QLatin1Char('.')) {
            ++dots;
            prevDot = lastDot;
            lastDot = i;
        } else if (c == QLatin1Char('_')) {
            if (i > prevDot) underscoreLate = true;
        } else if (!(isAsciiAlnum(c) || c == QLatin1Char('-') || c.unicode() > 127)) {
            break;
        }
        ++i;
    }
    const int hostEnd = i;
    if (hostEnd == hostStart || (prefix.size() && dots == 0)) return false;
    if (underscoreLate) {
        // an underscore in the last two segments makes no link
        for (int k = std::max(prevDot, hostStart); k < hostEnd; ++k)
            if (s_[k] == QLatin1Char('_')) return false;
    }
    while (i < n_ && !s_[i].isSpace() && s_[i] != QLatin1Char('<')) ++i;
    int end = i;
    // The parentheses of the link, counted once and kept as its end moves back (a run of ")" costs its
    // length, not its length times the link's).
    int open = 0, close = 0;
    for (int k = p_; k < end; ++k) {
        if (s_[k] == QLatin1Char('('))
            ++open;
        else if (s_[k] == QLatin1Char(')'))
            ++close;
    }
    const auto dropTo = [&](int newEnd) {
        for (int k = newEnd; k < end; ++k) {
            if (s_[k] == QLatin1Char('('))
                --open;
            else if (s_[k] == QLatin1Char(')'))
                --close;
        }
        end = newEnd;
    };
    // Trailing punctuation is not part of the link; nor an unmatched ")" or a trailing reference.
    for (;;) {
        if (end <= hostEnd && end <= hostStart) break;
        const QChar last = s_[end - 1];
        if (QStringLiteral("?!.,:*_~'\"").contains(last)) {
            dropTo(end - 1);
            continue;
        }
        if (last == QLatin1Char(')') && close > open) {
            dropTo(end - 1);
            continue;
        }
        if (last == QLatin1Char(';')) {
            int k = end - 2;
            while (k > p_ && isAsciiAlnum(s_[k])) --k;
            if (k > p_ && s_[k] == QLatin1Char('&') && k < end - 2) {
                dropTo(k);
                continue;
            }
        }
        break;
    }
    if (end <= hostStart) return false;
    const QString link = s_.mid(p_, end - p_);
    flushText();
    addItem(MdNode::element(QStringLiteral("a"), {MdNode::textNode(link)},
                            {{QStringLiteral("href"), prefix + link}}));
    p_ = end;
    return true;
}

bool InlineParser::tryEmail() {
    // At "@": the local part is the tail of the pending text.
    const QString& pending = text();
    int local = int(pending.size());
    while (local > 0) {
        const QChar c = pending[local - 1];
        if (!(isAsciiAlnum(c) || c == QLatin1Char('.') || c == QLatin1Char('+') || c == QLatin1Char('-') ||
              c == QLatin1Char('_')))
            break;
        --local;
    }
    if (local == pending.size()) return false;
    if (local > 0 && (isAsciiAlnum(pending[local - 1]) || pending[local - 1] == QLatin1Char('/')))
        return false;
    int i = p_ + 1;
    int dots = 0;
    while (i < n_ && (isAsciiAlnum(s_[i]) || s_[i] == QLatin1Char('-') || s_[i] == QLatin1Char('_') ||
                      (s_[i] == QLatin1Char('.') && i + 1 < n_ && isAsciiAlnum(s_[i + 1])))) {
        if (s_[i] == QLatin1Char('.')) ++dots;
        ++i;
    }
    if (dots == 0) return false;
    const QChar last = s_[i - 1];
    if (last == QLatin1Char('-') || last == QLatin1Char('_')) return false;
    const QString address = pending.mid(local) + s_.mid(p_, i - p_);
    text().truncate(local);
    flushText();
    addItem(MdNode::element(QStringLiteral("a"), {MdNode::textNode(address)},
                            {{QStringLiteral("href"), QStringLiteral("mailto:") + address}}));
    p_ = i;
    return true;
}

// "[^label]" of a defined footnote: a superscript number, counted in the order of first references.
bool InlineParser::tryFootnoteRef() {
    if (!footnotes_ || footnotes_->definitions.empty() || p_ + 2 >= n_ || s_[p_ + 1] != QLatin1Char('^'))
        return false;
    int i = p_ + 2;
    while (i < n_ && i - p_ < 1000 && s_[i] != QLatin1Char(']') && s_[i] != QLatin1Char('[') &&
           !s_[i].isSpace())
        ++i;
    if (i >= n_ || s_[i] != QLatin1Char(']') || i == p_ + 2) return false;
    const QString label = normalizeLabel(s_.mid(p_ + 2, i - p_ - 2));
    if (!footnotes_->definitions.count(label)) return false;
    auto [at, added] = footnotes_->numbers.try_emplace(label, int(footnotes_->order.size()) + 1);
    if (added) footnotes_->order.push_back(label);
    flushText();
    addItem(MdNode::element(QStringLiteral("sup"), {MdNode::textNode(QString::number(at->second))},
                            {{QStringLiteral("class"), QStringLiteral("footnote-ref")}}));
    p_ = i + 1;
    return true;
}

// A run of delimiters as text: the short runs of "*", "_" and "~" that emphasis takes are shared.
QString delimiterText(QChar ch, int count) {
    static const QString runs[3][3] = {
        {QStringLiteral("*"), QStringLiteral("**"), QStringLiteral("***")},
        {QStringLiteral("_"), QStringLiteral("__"), QStringLiteral("___")},
        {QStringLiteral("~"), QStringLiteral("~~"), QStringLiteral("~~~")},
    };
    const int kind = ch == QLatin1Char('*')   ? 0
                     : ch == QLatin1Char('_') ? 1
                     : ch == QLatin1Char('~') ? 2
                                              : -1;
    if (kind < 0 || count < 1 || count > 3) return QString(count, ch);
    return runs[kind][count - 1];
}

void InlineParser::delimiterRun() {
    const QChar ch = s_[p_];
    int end = p_;
    while (end < n_ && s_[end] == ch) ++end;
    const int count = end - p_;
    if (ch == QLatin1Char('~') && count != 2) {
        take(p_, end);
        p_ = end;
        return;
    }
    const QChar before = p_ > 0 ? s_[p_ - 1] : QLatin1Char('\n');
    const QChar after = end < n_ ? s_[end] : QLatin1Char('\n');
    const bool left = !isWhite(after) && (!isPunctuation(after) || isWhite(before) || isPunctuation(before));
    const bool right = !isWhite(before) && (!isPunctuation(before) || isWhite(after) || isPunctuation(after));
    bool canOpen = left, canClose = right;
    if (ch == QLatin1Char('_')) {
        canOpen = left && (!right || isPunctuation(before));
        canClose = right && (!left || isPunctuation(after));
    }
    flushText();
    const int index = addItem(MdNode::textNode(delimiterText(ch, count)));
    Item& item = items_[index];
    item.delim = canOpen || canClose;
    item.ch = ch;
    item.count = item.orig = count;
    item.canOpen = canOpen;
    item.canClose = canClose;
    if (item.delim) {
        item.prevDelim = delimTop_;
        if (delimTop_ >= 0) items_[delimTop_].nextDelim = index;
        delimTop_ = index;
    }
    p_ = end;
}

bool InlineParser::parseLinkLabel(int p, QString* label, int* end) const {
    if (p >= n_ || s_[p] != QLatin1Char('[')) return false;
    for (int i = p + 1; i < n_ && i - p <= 1000; ++i) {
        const QChar c = s_[i];
        if (c == QLatin1Char('\\') && i + 1 < n_) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('[')) return false;
        if (c == QLatin1Char(']')) {
            *label = s_.mid(p + 1, i - p - 1);
            *end = i + 1;
            return true;
        }
    }
    return false;
}

bool InlineParser::parseInlineLink(int p, QString* href, QString* title, int* end) {
    if (p >= n_ || s_[p] != QLatin1Char('(')) return false;
    int i = p + 1;
    // Only ASCII blanks and line ends separate the parts (a no-break space belongs to the target).
    const auto skipSpace = [&] {
        while (i < n_ &&
               (s_[i] == QLatin1Char(' ') || s_[i] == QLatin1Char('\t') || s_[i] == QLatin1Char('\n')))
            ++i;
    };
    skipSpace();
    QString dest;
    if (i < n_ && s_[i] == QLatin1Char('<')) {
        const int start = ++i;
        while (i < n_ && s_[i] != QLatin1Char('>') && s_[i] != QLatin1Char('<') &&
               s_[i] != QLatin1Char('\n')) {
            if (s_[i] == QLatin1Char('\\') && i + 1 < n_) ++i;
            ++i;
        }
        if (i >= n_ || s_[i] != QLatin1Char('>')) return false;
        dest = s_.mid(start, i - start);
        ++i;
    } else {
        const int start = i;
        int depth = 0;
        while (i < n_) {
            const QChar c = s_[i];
            if (c == QLatin1Char('\\') && i + 1 < n_ && isAsciiPunct(s_[i + 1])) {
                i += 2;
                continue;
            }
            if (c == QLatin1Char(' ') || c.unicode() < 32) break;
            if (c == QLatin1Char('(')) {
                if (++depth > 32) return false;
            } else if (c == QLatin1Char(')')) {
                if (depth == 0) break;
                --depth;
            }
            ++i;
        }
        if (depth != 0) return false;
        dest = s_.mid(start, i - start);
    }
    *budget_ -= i - p;
    const int afterDest = i;
    skipSpace();
    QString t;
    if (i < n_ && i > afterDest &&
        (s_[i] == QLatin1Char('"') || s_[i] == QLatin1Char('\'') || s_[i] == QLatin1Char('('))) {
        const QChar close = s_[i] == QLatin1Char('(') ? QLatin1Char(')') : s_[i];
        const int start = ++i;
        while (i < n_ && s_[i] != close) {
            if (s_[i] == QLatin1Char('\\') && i + 1 < n_) ++i;
            ++i;
        }
        if (i >= n_) return false;
        t = s_.mid(start, i - start);
        ++i;
        skipSpace();
    }
    if (i >= n_ || s_[i] != QLatin1Char(')')) return false;
    *href = decodeEscapes(dest);
    *title = decodeEscapes(t);
    *end = i + 1;
    return true;
}

void InlineParser::closeBracket() {
    // At "]".
    if (brackets_.empty()) {
        take(p_, p_ + 1);
        ++p_;
        return;
    }
    const Bracket opener = brackets_.back();
    if (!opener.active) {
        brackets_.pop_back();
        take(p_, p_ + 1);
        ++p_;
        return;
    }
    QString href, title;
    int end = -1;
    bool matched = false;
    if (*budget_ > 0 && parseInlineLink(p_ + 1, &href, &title, &end)) {
        matched = true;
    } else {
        QString label;
        int labelEnd = -1;
        const QString own = s_.mid(opener.textStart, p_ - opener.textStart);
        if (parseLinkLabel(p_ + 1, &label, &labelEnd)) {
            const QString key = normalizeLabel(label.isEmpty() ? own : label);
            const auto found = refs_.find(key);
            if (found != refs_.end()) {
                href = found->second.href;
                matched = true;
                end = labelEnd;
            }
        } else {
            const auto found = refs_.find(normalizeLabel(own));
            if (found != refs_.end() && !own.isEmpty()) {
                href = found->second.href;
                matched = true;
                end = p_ + 1;
            }
        }
    }
    if (!matched) {
        brackets_.pop_back();
        take(p_, p_ + 1);
        ++p_;
        return;
    }
    flushText();
    processEmphasis(opener.delimBelow);
    const int first = items_[opener.item].next;
    MdNodes children = collect(first);
    // The opener's own item ("[" or "![") goes too.
    while (tail_ >= 0 && tail_ != opener.item) unlink(tail_);
    unlink(opener.item);
    brackets_.pop_back();
    if (opener.image) {
        // The alternative text is the plain text of the description, nested images by their own.
        QString alt;
        const auto plain = [&alt](const auto& self, const MdNodes& nodes) -> void {
            for (const MdNode& node : nodes) {
                if (node.isText())
                    alt += node.text;
                else if (node.is("img"))
                    alt += node.attr("alt");
                else
                    self(self, node.children);
            }
        };
        plain(plain, children);
        addItem(MdNode::element(QStringLiteral("img"), {},
                                {{QStringLiteral("src"), href}, {QStringLiteral("alt"), alt}}));
    } else {
        addItem(MdNode::element(QStringLiteral("a"), std::move(children), {{QStringLiteral("href"), href}}));
        for (Bracket& b : brackets_) {
            if (!b.image) b.active = false;
        }
    }
    p_ = end;
}

// How an ASCII character may start markup: 0 never, 1 perhaps, 2 ("t") when "a" follows, 3 (the first letter
// of "www." and "http") after a blank, "*", "_", "~" or "(".
constexpr std::array<unsigned char, 128> kMarkupStarts = [] {
    std::array<unsigned char, 128> classes{};
    for (char c : {'<', '_', '*', '~', '`', '\\', '&', '\n', '[', '!', ']', '@'}) classes[std::size_t(c)] = 1;
    classes['t'] = 2;
    for (char c : {'w', 'W', 'h', 'H'}) classes[std::size_t(c)] = 3;
    return classes;
}();

int InlineParser::plainRunEnd(int p) const {
    const char16_t* d = reinterpret_cast<const char16_t*>(s_.constData());
    for (; p < n_; ++p) {
        const char16_t u = d[p];
        if (u >= 128) continue;
        switch (kMarkupStarts[u]) {
            case 0:
                continue;
            case 1:
                return p;
            case 2:
                if (p + 1 < n_ && d[p + 1] == u'a') return p;
                continue;
            default: {
                const QChar before(d[p - 1]);
                if (before.isSpace() || before == QLatin1Char('*') || before == QLatin1Char('_') ||
                    before == QLatin1Char('~') || before == QLatin1Char('('))
                    return p;
                continue;
            }
        }
    }
    return p;
}

MdNodes InlineParser::run() {
    // A few items to begin with (most paragraphs have no more); the list grows by doubling past them.
    items_.reserve(4);
    while (p_ < n_) {
        const QChar c = s_[p_];
        const ushort u = c.unicode();
        // Plain characters go straight into the text; only a few characters can start anything else.
        switch (u) {
            case '<':
                if (tryDialect() || tryAutolink() || tryRawHtml()) continue;
                break;
            case '_':
                if (tryDialect()) continue;
                delimiterRun();
                continue;
            case 't':
                if (tryDialect()) continue;
                break;
            case '*':
            case '~':
                delimiterRun();
                continue;
            case '`':
                tryCodeSpan();
                continue;
            case '\\':
                if (p_ + 1 < n_ && s_[p_ + 1] == QLatin1Char('\n')) {
                    flushText();
                    addItem(MdNode::element(QStringLiteral("br")));
                    p_ += 2;
                    while (p_ < n_ && isSpaceOrTab(s_[p_])) ++p_;
                    continue;
                }
                if (p_ + 1 < n_ && isAsciiPunct(s_[p_ + 1])) {
                    text() += s_[p_ + 1];
                    p_ += 2;
                    continue;
                }
                break;
            case '&': {
                QString decoded;
                if (const int len = entityAt(s_, p_, &decoded)) {
                    text() += decoded;
                    p_ += len;
                    continue;
                }
                break;
            }
            case '\n': {
                // Blanks before a line end never show (tabs too, though only spaces make a hard break).
                int spaces = 0;
                if (text_.isEmpty()) {
                    // The pending text is one stretch of the source: it stays one.
                    while (sliceEnd_ - spaces > sliceStart_ && s_[sliceEnd_ - 1 - spaces] == QLatin1Char(' '))
                        ++spaces;
                    sliceEnd_ -= spaces;
                    while (sliceEnd_ > sliceStart_ && isSpaceOrTab(s_[sliceEnd_ - 1])) --sliceEnd_;
                } else {
                    QString& pending = text();
                    while (pending.size() > spaces &&
                           pending[pending.size() - 1 - spaces] == QLatin1Char(' '))
                        ++spaces;
                    pending.chop(spaces);
                    while (!pending.isEmpty() && isSpaceOrTab(pending.back())) pending.chop(1);
                }
                if (spaces >= 2) {
                    flushText();
                    addItem(MdNode::element(QStringLiteral("br")));
                } else {
                    take(p_, p_ + 1);
                }
                ++p_;
                while (p_ < n_ && isSpaceOrTab(s_[p_])) ++p_;
                continue;
            }
            case '[':
                if (tryFootnoteRef()) continue;
                [[fallthrough]];
            case '!': {
                const bool image = u == '!';
                if (image && !(p_ + 1 < n_ && s_[p_ + 1] == QLatin1Char('['))) break;
                if (lastCloseBracket_ == -2) lastCloseBracket_ = int(s_.lastIndexOf(QLatin1Char(']')));
                if (p_ > lastCloseBracket_) break;  // nothing can close it: plain text
                flushText();
                const int index =
                    addItem(MdNode::textNode(image ? QStringLiteral("![") : QStringLiteral("[")));
                brackets_.push_back({index, image, true, delimTop_, p_ + (image ? 2 : 1)});
                p_ += image ? 2 : 1;
                continue;
            }
            case ']':
                closeBracket();
                continue;
            case '@':
                if (tryEmail()) continue;
                break;
            case 'w':
            case 'W':
            case 'h':
            case 'H':
                if (tryExtendedAutolink()) continue;
                break;
            default:
                break;
        }
        // The character as written, then every plain character after it, taken at once.
        const int end = plainRunEnd(p_ + 1);
        take(p_, end);
        p_ = end;
    }
    flushText();
    processEmphasis(-1);
    MdNodes out = collect(head_);
    // Adjacent text nodes merged, in place.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
        MdNode& node = out[k];
        if (node.isText()) {
            if (node.text.isEmpty()) continue;
            if (kept > 0 && out[kept - 1].isText()) {
                out[kept - 1].text += node.text;
                continue;
            }
        }
        if (kept != k) out[kept] = std::move(node);
        ++kept;
    }
    out.erase(out.begin() + std::ptrdiff_t(kept), out.end());
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// Block parsing

struct ListMarker {
    bool ordered = false;
    QChar ch;  // bullet character, or "." / ")" for ordered
    int start = 1;
    int content = 0;  // column where the item's content starts
    bool empty = false;
};

bool listMarkerAt(const QString& line, ListMarker* out) {
    const int indent = leadingSpaces(line);
    if (indent > 3 || indent >= line.size()) return false;
    int i = indent;
    ListMarker m;
    const QChar c = line[i];
    if (c == QLatin1Char('*') || c == QLatin1Char('+') || c == QLatin1Char('-')) {
        m.ch = c;
        ++i;
    } else if (isAsciiDigit(c)) {
        const int start = i;
        while (i < line.size() && isAsciiDigit(line[i]) && i - start < 10) ++i;
        if (i - start > 9 || i >= line.size()) return false;
        if (line[i] != QLatin1Char('.') && line[i] != QLatin1Char(')')) return false;
        m.ordered = true;
        m.start = line.mid(start, i - start).toInt();
        m.ch = line[i];
        ++i;
    } else {
        return false;
    }
    if (i < line.size() && line[i] != QLatin1Char(' ')) return false;
    int spaces = 0;
    while (i + spaces < line.size() && line[i + spaces] == QLatin1Char(' ')) ++spaces;
    m.empty = i + spaces >= line.size();
    if (m.empty || spaces > 4)
        m.content = i + 1;
    else
        m.content = i + spaces;
    *out = m;
    return true;
}

bool thematicBreakAt(const QString& line) {
    if (leadingSpaces(line) > 3) return false;
    QChar mark;
    int count = 0;
    for (QChar c : line) {
        if (isSpaceOrTab(c)) continue;
        if (mark.isNull()) {
            if (c != QLatin1Char('*') && c != QLatin1Char('-') && c != QLatin1Char('_')) return false;
            mark = c;
        }
        if (c != mark) return false;
        ++count;
    }
    return count >= 3;
}

bool atxAt(const QString& line, int* level, QString* content) {
    const int indent = leadingSpaces(line);
    if (indent > 3) return false;
    int i = indent;
    while (i < line.size() && line[i] == QLatin1Char('#')) ++i;
    const int hashes = i - indent;
    if (hashes < 1 || hashes > 6) return false;
    if (i < line.size() && !isSpaceOrTab(line[i])) return false;
    QString rest = line.mid(i).trimmed();
    // An optional closing run of "#" after a blank.
    int end = int(rest.size());
    while (end > 0 && rest[end - 1] == QLatin1Char('#')) --end;
    if (end == 0)
        rest.clear();
    else if (end < rest.size() && isSpaceOrTab(rest[end - 1]))
        rest = rest.left(end).trimmed();
    *level = hashes;
    *content = rest;
    return true;
}

struct Fence {
    QChar ch;
    int length = 0;
    int indent = 0;
    QString info;
};

bool fenceOpenAt(const QString& line, Fence* out) {
    const int indent = leadingSpaces(line);
    if (indent > 3 || indent >= line.size()) return false;
    const QChar c = line[indent];
    if (c != QLatin1Char('`') && c != QLatin1Char('~')) return false;
    int i = indent;
    while (i < line.size() && line[i] == c) ++i;
    if (i - indent < 3) return false;
    const QString rest = line.mid(i);
    if (c == QLatin1Char('`') && rest.contains(QLatin1Char('`'))) return false;
    out->ch = c;
    out->length = i - indent;
    out->indent = indent;
    out->info = rest.trimmed();
    return true;
}

bool fenceCloses(const QString& line, const Fence& fence) {
    const int indent = leadingSpaces(line);
    if (indent > 3) return false;
    int i = indent;
    while (i < line.size() && line[i] == fence.ch) ++i;
    if (i - indent < fence.length) return false;
    return isBlankLine(line.mid(i));
}

bool quoteAt(const QString& line) {
    const int indent = leadingSpaces(line);
    return indent <= 3 && indent < line.size() && line[indent] == QLatin1Char('>');
}

// The kind (1 to 6) of an HTML block that starts on this line, or 0.
int htmlBlockAt(const QString& line) {
    const int indent = leadingSpaces(line);
    if (indent > 3 || indent >= line.size() || line[indent] != QLatin1Char('<')) return 0;
    const QString rest = line.mid(indent);
    static const QStringList verbatim = {QStringLiteral("pre"), QStringLiteral("script"),
                                         QStringLiteral("style"), QStringLiteral("textarea")};
    for (const QString& tag : verbatim) {
        if (rest.mid(1, tag.size()).compare(tag, Qt::CaseInsensitive) == 0) {
            const int after = 1 + int(tag.size());
            if (after >= rest.size() || rest[after].isSpace() || rest[after] == QLatin1Char('>')) return 1;
        }
    }
    if (rest.startsWith(QLatin1String("<!--"))) return 2;
    if (rest.startsWith(QLatin1String("<?"))) return 3;
    if (rest.startsWith(QLatin1String("<![CDATA["))) return 5;
    if (rest.size() > 2 && rest[1] == QLatin1Char('!') && isAsciiAlpha(rest[2])) return 4;
    static const QStringList blockTags =
        QStringLiteral(
            "address article aside base basefont blockquote body caption center "
            "col colgroup dd details dialog dir div dl dt fieldset figcaption "
            "figure footer form frame frameset h1 h2 h3 h4 h5 h6 head header hr "
            "html iframe legend li link main menu menuitem nav noframes ol "
            "optgroup option p param section source summary table tbody td tfoot "
            "th thead title tr track ul")
            .split(QLatin1Char(' '));
    int i = 1;
    if (i < rest.size() && rest[i] == QLatin1Char('/')) ++i;
    const int start = i;
    while (i < rest.size() && isAsciiAlnum(rest[i])) ++i;
    const QString name = rest.mid(start, i - start).toLower();
    if (name.isEmpty() || !blockTags.contains(name)) return 0;
    if (i >= rest.size() || rest[i].isSpace() || rest[i] == QLatin1Char('>') ||
        rest.mid(i, 2) == QLatin1String("/>")) {
        return 6;
    }
    return 0;
}

bool htmlBlockEnds(int kind, const QString& line) {
    switch (kind) {
        case 1:
            return line.contains(QLatin1String("</pre>"), Qt::CaseInsensitive) ||
                   line.contains(QLatin1String("</script>"), Qt::CaseInsensitive) ||
                   line.contains(QLatin1String("</style>"), Qt::CaseInsensitive) ||
                   line.contains(QLatin1String("</textarea>"), Qt::CaseInsensitive);
        case 2:
            return line.contains(QLatin1String("-->"));
        case 3:
            return line.contains(QLatin1String("?>"));
        case 4:
            return line.contains(QLatin1Char('>'));
        case 5:
            return line.contains(QLatin1String("]]>"));
        default:
            return false;
    }
}

// Cells of a table row: split at "|" that no backslash escapes, outer pipes dropped.
QStringList tableCells(const QString& line) {
    QString row = line.trimmed();
    if (row.startsWith(QLatin1Char('|'))) row.remove(0, 1);
    if (row.endsWith(QLatin1Char('|')) && !row.endsWith(QLatin1String("\\|"))) row.chop(1);
    QStringList cells;
    QString cell;
    for (int i = 0; i < row.size(); ++i) {
        if (row[i] == QLatin1Char('\\') && i + 1 < row.size() && row[i + 1] == QLatin1Char('|')) {
            cell += QLatin1Char('|');
            ++i;
            continue;
        }
        if (row[i] == QLatin1Char('|')) {
            cells << cell.trimmed();
            cell.clear();
            continue;
        }
        cell += row[i];
    }
    cells << cell.trimmed();
    return cells;
}

bool delimiterRowAt(const QString& line, int* columns) {
    if (!line.contains(QLatin1Char('-'))) return false;
    const QStringList cells = tableCells(line);
    for (const QString& cell : cells) {
        QString c = cell;
        if (c.startsWith(QLatin1Char(':'))) c.remove(0, 1);
        if (c.endsWith(QLatin1Char(':'))) c.chop(1);
        if (c.isEmpty()) return false;
        for (QChar ch : c)
            if (ch != QLatin1Char('-')) return false;
    }
    if (cells.size() == 1 && !line.contains(QLatin1Char('|'))) return false;
    *columns = int(cells.size());
    return true;
}

// A table: a header row and a delimiter row of as many cells, a pipe in one of them, the delimiter row no
// list item (which would end the paragraph first).
bool tableStartsAt(const QString& header, const QString& delimiter, int* columns) {
    if (!header.contains(QLatin1Char('|')) && !delimiter.contains(QLatin1Char('|'))) return false;
    if (!delimiterRowAt(delimiter, columns)) return false;
    ListMarker marker;
    if (listMarkerAt(delimiter, &marker) && !marker.empty) return false;
    return int(tableCells(header).size()) == *columns;
}

bool linkDefinitionAt(const QString& line, QString* label, LinkRef* ref) {
    const int indent = leadingSpaces(line);
    if (indent > 3 || indent >= line.size() || line[indent] != QLatin1Char('[')) return false;
    int i = indent + 1;
    while (i < line.size() && line[i] != QLatin1Char(']')) {
        if (line[i] == QLatin1Char('\\'))
            ++i;
        else if (line[i] == QLatin1Char('['))
            return false;
        ++i;
    }
    if (i + 1 >= line.size() || line[i + 1] != QLatin1Char(':')) return false;
    const QString name = line.mid(indent + 1, i - indent - 1);
    if (name.trimmed().isEmpty()) return false;
    const QString rest = line.mid(i + 2).trimmed();
    if (rest.isEmpty()) return false;
    int split = 0;
    while (split < rest.size() && !rest[split].isSpace()) ++split;
    QString dest = rest.left(split);
    if (dest.startsWith(QLatin1Char('<')) && dest.endsWith(QLatin1Char('>'))) {
        dest = dest.mid(1, dest.size() - 2);
    } else {
        // A bare target closes no parenthesis it did not open (escaped ones do not count).
        int depth = 0;
        for (int k = 0; k < dest.size(); ++k) {
            if (dest[k] == QLatin1Char('\\')) {
                ++k;
            } else if (dest[k] == QLatin1Char('(')) {
                ++depth;
            } else if (dest[k] == QLatin1Char(')') && --depth < 0) {
                return false;
            }
        }
    }
    QString title = rest.mid(split).trimmed();
    if (!title.isEmpty()) {
        const QChar open = title[0];
        const QChar close = open == QLatin1Char('(') ? QLatin1Char(')') : open;
        if (!(open == QLatin1Char('"') || open == QLatin1Char('\'') || open == QLatin1Char('(')) ||
            title.size() < 2 || title.back() != close)
            return false;
        title = title.mid(1, title.size() - 2);
    }
    *label = normalizeLabel(name);
    ref->href = decodeEscapes(dest);
    ref->title = decodeEscapes(title);
    return true;
}

// A reference definition that goes on over more lines (its label, its target on the next line, its title),
// read from the lines starting at `first` up to the next blank line: the number of lines it takes, or 0.
int linkDefinitionOverLines(const QStringList& lines, int first, QString* label, LinkRef* ref) {
    const QString& head = lines[first];
    const int indent = leadingSpaces(head);
    if (indent > 3 || indent >= head.size() || head[indent] != QLatin1Char('[')) return 0;
    QString s;
    for (int k = first; k < lines.size() && k < first + 64 && !isBlankLine(lines[k]); ++k) {
        if (k > first) s += QLatin1Char('\n');
        s += lines[k];
    }
    const int n = int(s.size());
    const auto blank = [&](int k) {
        return k < n && (s[k] == QLatin1Char(' ') || s[k] == QLatin1Char('\t'));
    };
    const auto skipBlanksAndOneLineEnd = [&](int k) {
        while (blank(k)) ++k;
        if (k < n && s[k] == QLatin1Char('\n')) ++k;
        while (blank(k)) ++k;
        return k;
    };
    // The label: up to 999 characters, brackets inside it escaped.
    int p = indent + 1;
    while (p < n && s[p] != QLatin1Char(']')) {
        if (s[p] == QLatin1Char('[')) return 0;
        if (s[p] == QLatin1Char('\\') && p + 1 < n) ++p;
        ++p;
    }
    if (p >= n || p - indent - 1 > 999 || p + 1 >= n || s[p + 1] != QLatin1Char(':')) return 0;
    const QString name = s.mid(indent + 1, p - indent - 1);
    if (name.trimmed().isEmpty()) return 0;
    p = skipBlanksAndOneLineEnd(p + 2);
    // The target: in angle brackets, or a run without blanks that closes no parenthesis it did not open.
    QString dest;
    if (p < n && s[p] == QLatin1Char('<')) {
        const int start = ++p;
        while (p < n && s[p] != QLatin1Char('>') && s[p] != QLatin1Char('<') && s[p] != QLatin1Char('\n')) {
            if (s[p] == QLatin1Char('\\') && p + 1 < n) ++p;
            ++p;
        }
        if (p >= n || s[p] != QLatin1Char('>')) return 0;
        dest = s.mid(start, p - start);
        ++p;
    } else {
        const int start = p;
        int depth = 0;
        while (p < n && s[p] != QLatin1Char(' ') && s[p].unicode() >= 32) {
            if (s[p] == QLatin1Char('\\') && p + 1 < n && isAsciiPunct(s[p + 1])) {
                p += 2;
                continue;
            }
            if (s[p] == QLatin1Char('(')) ++depth;
            if (s[p] == QLatin1Char(')') && --depth < 0) return 0;
            ++p;
        }
        if (p == start) return 0;
        dest = s.mid(start, p - start);
    }
    const int afterDest = p;
    const auto endsLine = [&](int k) {
        while (blank(k)) ++k;
        return k >= n || s[k] == QLatin1Char('\n') ? k : -1;
    };
    // The title, after a blank or a line end, may go on over lines; only blanks may follow it.
    QString title;
    int end = -1;
    const int q = skipBlanksAndOneLineEnd(p);
    if (q > afterDest && q < n &&
        (s[q] == QLatin1Char('"') || s[q] == QLatin1Char('\'') || s[q] == QLatin1Char('('))) {
        const QChar close = s[q] == QLatin1Char('(') ? QLatin1Char(')') : s[q];
        int k = q + 1;
        while (k < n && s[k] != close) {
            if (s[k] == QLatin1Char('\\') && k + 1 < n) ++k;
            ++k;
        }
        if (k < n && (end = endsLine(k + 1)) >= 0) title = s.mid(q + 1, k - q - 1);
    }
    if (end < 0) end = endsLine(afterDest);  // without a title: the target ends its line
    if (end < 0) return 0;
    *label = normalizeLabel(name);
    ref->href = decodeEscapes(dest);
    ref->title = decodeEscapes(title);
    return int(s.left(end).count(QLatin1Char('\n'))) + 1;
}

// "[^label]: text" at up to three spaces: the label (normalized) and the text after the colon.
bool footnoteDefinitionAt(const QString& line, QString* label, QString* rest) {
    const int indent = leadingSpaces(line);
    if (indent > 3 || indent + 3 >= line.size() || line[indent] != QLatin1Char('[') ||
        line[indent + 1] != QLatin1Char('^'))
        return false;
    int i = indent + 2;
    while (i < line.size() && line[i] != QLatin1Char(']') && line[i] != QLatin1Char('[') &&
           !line[i].isSpace())
        ++i;
    if (i == indent + 2 || i + 1 >= line.size() || line[i] != QLatin1Char(']') ||
        line[i + 1] != QLatin1Char(':'))
        return false;
    *label = normalizeLabel(line.mid(indent + 2, i - indent - 2));
    *rest = line.mid(i + 2).trimmed();
    return true;
}

// Whether a line of a container's content leaves a paragraph open (so that a lazy continuation line may
// follow): past its quote and list markers it holds text that is no rule, heading, fence or bare task
// marker.
bool endsInParagraph(const QString& line, bool firstLine) {
    QString rest = line;
    bool opened = false;
    for (int guard = 0; guard < kMaxBlockDepth; ++guard) {
        const int indent = leadingSpaces(rest);
        // Indented text continues a paragraph above it, unless it opens the container: then it is code.
        if (indent >= 4) return !opened && !firstLine;
        if (indent < rest.size() && rest[indent] == QLatin1Char('>')) {
            rest = rest.mid(indent + 1);
            if (rest.startsWith(QLatin1Char(' '))) rest.remove(0, 1);
            opened = true;
            continue;
        }
        ListMarker marker;
        if (listMarkerAt(rest, &marker) && !thematicBreakAt(rest)) {
            if (marker.empty) return false;
            rest = rest.mid(marker.content);
            opened = true;
            continue;
        }
        break;
    }
    const QString trimmed = rest.trimmed();
    // A bare task marker: "[ ]", "[x]" or "[X]".
    const bool taskMarker =
        trimmed.size() == 3 && trimmed[0] == QLatin1Char('[') && trimmed[2] == QLatin1Char(']') &&
        (trimmed[1] == QLatin1Char(' ') || trimmed[1] == QLatin1Char('x') || trimmed[1] == QLatin1Char('X'));
    int level = 0;
    QString content;
    Fence fence;
    return !trimmed.isEmpty() && !thematicBreakAt(rest) && !atxAt(rest, &level, &content) &&
           !fenceOpenAt(rest, &fence) && !taskMarker;
}

// A lazy continuation line is paragraph text: a run of "=" there underlines nothing, so it is escaped
// before the container's content is parsed as a document of its own.
QString lazyLine(const QString& line) {
    const QString trimmed = line.trimmed();
    int columns = 0;
    const bool underline = !trimmed.isEmpty() && trimmed.count(QLatin1Char('=')) == trimmed.size();
    // Nor does it make the line above a table header.
    if (!underline && !delimiterRowAt(trimmed, &columns)) return line;
    return QLatin1Char('\\') + withoutLeadingBlanks(line);
}

// Whether a line alone is certainly one paragraph of its own text: it starts with a character that begins
// no other block (no indentation, heading, rule, fence, quote, list item, HTML, definition or footnote).
// Most messages are such a line, and so are most list items and quoted lines: they skip the block
// structure's work.
bool plainParagraphLine(const QString& line) {
    if (line.isEmpty()) return false;
    const char16_t c = line.front().unicode();
    if (c >= '0' && c <= '9') return false;
    switch (c) {
        case ' ':
        case '\t':
        case '#':
        case '>':
        case '-':
        case '*':
        case '+':
        case '_':
        case '`':
        case '~':
        case '<':
        case '[':
            return false;
        default:
            return true;
    }
}

// What the block structure makes of such a line: a paragraph of it without its trailing blanks.
MdNode plainParagraph(QString line) {
    while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
    return MdNode::element(QStringLiteral("p"), {pendingInline(std::move(line))});
}

class BlockParser {
public:
    BlockParser(LinkRefs& refs, Footnotes& footnotes) : refs_(refs), footnotes_(footnotes) {}
    // `blankBetween`: set to whether a blank line stands between two of the blocks.
    MdNodes blocks(const ContentLines& input, int depth, bool* blankBetween = nullptr);

private:
    bool interruptsParagraph(const QString& line) const;
    // `lines`: the lines with their leading tabs as spaces, for the structure; `input`: as written.
    MdNode list(const QStringList& lines, const ContentLines& input, int& i, int depth);
    void footnoteDefinition(const QStringList& lines, const ContentLines& input, int& i, int depth,
                            const QString& label, QString first);
    LinkRefs& refs_;
    Footnotes& footnotes_;
};

// A footnote definition: its first line's text, then lines indented by four (blank lines between them
// included) and lazy continuations of its paragraph. The first definition of a label wins.
void BlockParser::footnoteDefinition(const QStringList& lines, const ContentLines& input, int& i, int depth,
                                     const QString& label, QString first) {
    ContentLines body;
    body.push_back({first});
    ++i;
    const int n = int(lines.size());
    while (i < n) {
        const QString& line = lines[i];
        if (isBlankLine(line)) {
            body.push_back({});
            ++i;
            continue;
        }
        if (leadingSpaces(line) >= 4) {
            body.push_back(contentPast(input[i], 4));
            ++i;
            continue;
        }
        QString otherLabel, otherRest;
        if (body.back().text.isEmpty() || interruptsParagraph(line) ||
            footnoteDefinitionAt(line, &otherLabel, &otherRest))
            break;
        body.push_back({input[i].text, input[i].column, true});
        ++i;
    }
    while (body.size() > 1 && body.back().text.isEmpty()) {
        body.pop_back();
        --i;  // blank lines after the definition are parsed again as a tlblank element
    }
    QStringList text;
    if (depth + 1 >= kMaxBlockDepth)
        for (const ContentLine& line : body) text << line.text.trimmed();
    MdNodes content =
        depth + 1 >= kMaxBlockDepth
            ? MdNodes{MdNode::element(QStringLiteral("p"), {MdNode::textNode(text.join(QLatin1Char('\n')))})}
            : blocks(body, depth + 1);
    footnotes_.definitions.try_emplace(label, std::move(content));
}

bool BlockParser::interruptsParagraph(const QString& line) const {
    Fence fence;
    int level;
    QString content;
    ListMarker marker;
    if (fenceOpenAt(line, &fence) || atxAt(line, &level, &content) || thematicBreakAt(line) || quoteAt(line))
        return true;
    const int html = htmlBlockAt(line);
    if (html >= 1 && html <= 6) return true;
    if (listMarkerAt(line, &marker) && !marker.empty && (!marker.ordered || marker.start == 1)) return true;
    QString label, rest;
    return footnoteDefinitionAt(line, &label, &rest);
}

MdNode BlockParser::list(const QStringList& lines, const ContentLines& input, int& i, int depth) {
    ListMarker first;
    listMarkerAt(lines[i], &first);
    MdNode list = MdNode::element(first.ordered ? QStringLiteral("ol") : QStringLiteral("ul"));
    if (first.ordered && first.start != 1)
        list.attrs.push_back({QStringLiteral("start"), QString::number(first.start)});
    bool loose = false;
    std::vector<ContentLines> items;  // each item's lines
    const int n = int(lines.size());
    while (i < n) {
        ListMarker m;
        if (!listMarkerAt(lines[i], &m) || m.ordered != first.ordered || m.ch != first.ch ||
            thematicBreakAt(lines[i]))
            break;
        ContentLines item;
        item.push_back(m.empty ? ContentLine{} : contentPast(input[i], m.content));
        const int width = m.content;
        ++i;
        QString last = m.empty ? QString() : lines[i - 1].mid(m.content);  // the item's last line so far
        Fence fence;
        bool fenced = fenceOpenAt(last, &fence);
        while (i < n) {
            const QString& line = lines[i];
            if (isBlankLine(line)) {
                item.push_back({});
                last.clear();
                ++i;
                continue;
            }
            if (leadingSpaces(line) >= width) {
                const QString inner = line.mid(width);
                if (fenced && fenceCloses(inner, fence))
                    fenced = false;
                else if (!fenced && fenceOpenAt(inner, &fence))
                    fenced = true;
                item.push_back(contentPast(input[i], width));
                last = inner;
                ++i;
                continue;
            }
            if (last.isEmpty()) break;  // a blank line, then less indentation: the item ends
            ListMarker next;
            if (listMarkerAt(line, &next) || interruptsParagraph(line) || fenced ||
                !endsInParagraph(last, item.size() == 1))
                break;
            // A lazy continuation of the item's paragraph, as written.
            item.push_back({lazyLine(input[i].text), input[i].column, true});
            last = lazyLine(line);
            ++i;
        }
        int trailing = 0;
        while (item.size() > 1 && item.back().text.isEmpty()) {
            item.pop_back();
            ++trailing;
        }
        items.push_back(std::move(item));
        ListMarker next;
        if (trailing > 0) {
            if (i < n && listMarkerAt(lines[i], &next) && next.ordered == first.ordered &&
                next.ch == first.ch && !thematicBreakAt(lines[i])) {
                loose = true;
            } else {
                i -= trailing;  // blank lines after the list are parsed again as a tlblank element
                break;
            }
        }
    }
    // The items' content; a blank line between two of an item's own blocks makes the list loose (blank
    // lines inside a nested list or a code block do not).
    std::vector<std::pair<MdNodes, std::optional<bool>>> parsed;
    for (const ContentLines& itemLines : items) {
        bool blankBetween = false;
        MdNodes content = blocks(itemLines, depth + 1, &blankBetween);
        if (blankBetween) loose = true;
        // A task item: its first paragraph begins with "[ ]" or "[x]" and a blank (the rest of the line
        // stays paragraph text, whatever it looks like).
        std::optional<bool> task;
        if (!content.empty() && content.front().is("p") && !content.front().children.empty() &&
            content.front().children.front().tag == kPendingInline) {
            QString& raw = content.front().children.front().text;
            if (raw.size() >= 3 && raw[0] == QLatin1Char('[') && raw[2] == QLatin1Char(']') &&
                (raw.size() == 3 || (isWhite(raw[3]) && raw[3] != QChar(0x00A0)))) {
                if (raw[1] == QLatin1Char(' '))
                    task = false;
                else if (raw[1] == QLatin1Char('x') || raw[1] == QLatin1Char('X'))
                    task = true;
                if (task) {
                    int from = 4;
                    while (from < raw.size() && isSpaceOrTab(raw[from])) ++from;
                    raw = raw.mid(from);
                }
            }
        }
        parsed.emplace_back(std::move(content), task);
    }
    for (auto& [content, task] : parsed) {
        MdNode li = MdNode::element(QStringLiteral("li"));
        if (task) {
            li.attrs.push_back({QStringLiteral("class"), QStringLiteral("task-list-item")});
            MdNode box = MdNode::element(QStringLiteral("input"), {},
                                         {{QStringLiteral("type"), QStringLiteral("checkbox")}});
            if (*task) box.attrs.push_back({QStringLiteral("checked"), QStringLiteral("true")});
            li.children.push_back(std::move(box));
        }
        // A tight item's paragraphs are unwrapped once their inline content is parsed.
        if (!loose) li.attrs.push_back({kTightItem, QString()});
        for (MdNode& child : content) li.children.push_back(std::move(child));
        list.children.push_back(std::move(li));
    }
    return list;
}

MdNodes BlockParser::blocks(const ContentLines& input, int depth, bool* blankBetween) {
    MdNodes out;
    if (input.size() == 1 && plainParagraphLine(input.front().text)) {
        out.push_back(plainParagraph(input.front().text));
        if (blankBetween) *blankBetween = false;
        return out;
    }
    QStringList lines;
    lines.reserve(qsizetype(input.size()));
    for (const ContentLine& line : input) lines << expandLeadingTabs(line.text, line.column);
    // A paragraph's line as written, without the leading blanks (a lazy line keeps them).
    const auto paragraphLine = [&](int k) {
        return input[k].lazy ? input[k].text : withoutLeadingBlanks(input[k].text);
    };
    const int n = int(lines.size());
    int i = 0;
    while (i < n) {
        const QString& line = lines[i];
        if (isBlankLine(line)) {
            int count = 0;
            while (i < n && isBlankLine(lines[i])) {
                ++count;
                ++i;
            }
            out.push_back(MdNode::element(QStringLiteral("tlblank"), {},
                                          {{QStringLiteral("lines"), QString::number(count)}}));
            continue;
        }
        Fence fence;
        if (fenceOpenAt(line, &fence)) {
            QString code;
            ++i;
            while (i < n && !fenceCloses(lines[i], fence)) {
                // The code as written: its tabs stay tabs (a makefile copied out of it still works).
                code += dropColumns(input[i].text, fence.indent, input[i].column, true) + QLatin1Char('\n');
                ++i;
            }
            if (i < n) ++i;  // the closing fence
            MdNode codeNode = MdNode::element(QStringLiteral("code"), {MdNode::textNode(code)});
            const QString word = decodeEscapes(fence.info.left(int(
                std::find_if(fence.info.cbegin(), fence.info.cend(), isSpaceOrTab) - fence.info.cbegin())));
            if (!word.isEmpty())
                codeNode.attrs.push_back({QStringLiteral("class"), QStringLiteral("language-") + word});
            out.push_back(MdNode::element(QStringLiteral("pre"), {std::move(codeNode)}));
            continue;
        }
        if (leadingSpaces(line) >= 4) {
            QStringList code;
            while (i < n && (isBlankLine(lines[i]) || leadingSpaces(lines[i]) >= 4)) {
                code << dropColumns(input[i].text, 4, input[i].column, true);
                ++i;
            }
            int back = 0;
            while (!code.isEmpty() && isBlankLine(code.back())) {
                code.removeLast();
                ++back;
            }
            i -= back;
            out.push_back(MdNode::element(
                QStringLiteral("pre"),
                {MdNode::element(QStringLiteral("code"),
                                 {MdNode::textNode(code.join(QLatin1Char('\n')) + QLatin1Char('\n'))})}));
            continue;
        }
        int level = 0;
        QString content;
        if (atxAt(line, &level, &content)) {
            MdNode heading = MdNode::element(QStringLiteral("h") + QString::number(level));
            if (!content.isEmpty()) heading.children.push_back(pendingInline(content));
            out.push_back(std::move(heading));
            ++i;
            continue;
        }
        if (thematicBreakAt(line)) {
            out.push_back(MdNode::element(QStringLiteral("hr")));
            ++i;
            continue;
        }
        if (quoteAt(line)) {
            ContentLines inner;
            QStringList innerText;
            bool lastWasText = false;
            while (i < n) {
                const QString& l = lines[i];
                if (quoteAt(l)) {
                    int marker = leadingSpaces(l) + 1;
                    if (l.mid(marker).startsWith(QLatin1Char(' '))) ++marker;
                    const QString stripped = l.mid(marker);
                    lastWasText =
                        endsInParagraph(stripped, innerText.isEmpty() || isBlankLine(innerText.back()));
                    inner.push_back(contentPast(input[i], marker));
                    innerText << stripped;
                    ++i;
                    continue;
                }
                ListMarker item;
                if (isBlankLine(l) || !lastWasText || interruptsParagraph(l) || listMarkerAt(l, &item)) break;
                // A lazy continuation line of the quoted paragraph.
                inner.push_back({lazyLine(input[i].text), input[i].column, true});
                innerText << lazyLine(l);
                ++i;
            }
            if (depth + 1 >= kMaxBlockDepth) {
                out.push_back(MdNode::element(QStringLiteral("p"),
                                              {MdNode::textNode(innerText.join(QLatin1Char('\n')))}));
            } else {
                out.push_back(MdNode::element(QStringLiteral("blockquote"), blocks(inner, depth + 1)));
            }
            continue;
        }
        ListMarker marker;
        if (listMarkerAt(line, &marker)) {
            if (depth + 1 >= kMaxBlockDepth) {
                QStringList rest;
                while (i < n && !isBlankLine(lines[i])) rest << lines[i++].trimmed();
                out.push_back(
                    MdNode::element(QStringLiteral("p"), {MdNode::textNode(rest.join(QLatin1Char('\n')))}));
                continue;
            }
            out.push_back(list(lines, input, i, depth));
            continue;
        }
        if (const int html = htmlBlockAt(line)) {
            QStringList raw;
            if (html == 6) {
                while (i < n && !isBlankLine(lines[i])) raw << input[i++].text;
            } else {
                while (i < n) {
                    raw << input[i].text;
                    if (htmlBlockEnds(html, lines[i++])) break;
                }
            }
            out.push_back(MdNode::textNode(raw.join(QLatin1Char('\n'))));
            continue;
        }
        // Footnote and link reference definitions, then a paragraph, a setext heading or a table.
        QString label;
        QString footnoteText;
        if (footnoteDefinitionAt(line, &label, &footnoteText)) {
            footnoteDefinition(lines, input, i, depth, label, footnoteText);
            continue;
        }
        LinkRef ref;
        int taken = linkDefinitionOverLines(lines, i, &label, &ref);
        if (taken == 0 && linkDefinitionAt(line, &label, &ref)) taken = 1;
        if (taken > 0) {
            refs_.try_emplace(label, ref);
            i += taken;
            // A definition opens a paragraph of its own: lines that cannot interrupt one are its text
            // (an ordered item not starting at 1, an empty item, an indented line), up to the next
            // definition; a run of "=" or "-" under them makes them a heading.
            QStringList rest;
            int heading = 0;
            while (i < n && !isBlankLine(lines[i])) {
                const QString& l = lines[i];
                const QString t = l.trimmed();
                if (!rest.isEmpty() && leadingSpaces(l) <= 3 && !t.isEmpty() &&
                    (t.count(QLatin1Char('=')) == t.size() || t.count(QLatin1Char('-')) == t.size())) {
                    heading = t[0] == QLatin1Char('=') ? 1 : 2;
                    ++i;
                    break;
                }
                QString otherLabel;
                LinkRef otherRef;
                if (interruptsParagraph(l) ||
                    (rest.isEmpty() && (linkDefinitionOverLines(lines, i, &otherLabel, &otherRef) > 0 ||
                                        linkDefinitionAt(l, &otherLabel, &otherRef))))
                    break;
                rest << paragraphLine(i);
                ++i;
            }
            if (!rest.isEmpty()) {
                QString raw = rest.join(QLatin1Char('\n'));
                while (!raw.isEmpty() && raw.back().isSpace()) raw.chop(1);
                out.push_back(MdNode::element(
                    heading ? QStringLiteral("h") + QString::number(heading) : QStringLiteral("p"),
                    {pendingInline(raw)}));
            } else {
                out.push_back(MdNode::element(kDefinitionMark));
            }
            continue;
        }
        int columns = 0;
        if (i + 1 < n && tableStartsAt(line, lines[i + 1], &columns)) {
            MdNode head = MdNode::element(QStringLiteral("tr"));
            for (const QString& cell : tableCells(line))
                head.children.push_back(MdNode::element(QStringLiteral("th"), {pendingInline(cell)}));
            MdNode table = MdNode::element(QStringLiteral("table"));
            table.children.push_back(MdNode::element(QStringLiteral("thead"), {std::move(head)}));
            i += 2;
            MdNode body = MdNode::element(QStringLiteral("tbody"));
            while (i < n && !isBlankLine(lines[i]) && !interruptsParagraph(lines[i])) {
                QStringList cells = tableCells(lines[i]);
                MdNode row = MdNode::element(QStringLiteral("tr"));
                for (int c = 0; c < columns; ++c) {
                    MdNode cell = MdNode::element(QStringLiteral("td"));
                    if (c < cells.size() && !cells[c].isEmpty())
                        cell.children.push_back(pendingInline(cells[c]));
                    row.children.push_back(std::move(cell));
                }
                body.children.push_back(std::move(row));
                ++i;
            }
            if (!body.children.empty()) table.children.push_back(std::move(body));
            out.push_back(std::move(table));
            continue;
        }
        QStringList para;
        para << paragraphLine(i);
        ++i;
        int heading = 0;
        while (i < n) {
            const QString& l = lines[i];
            if (isBlankLine(l)) break;
            const QString t = l.trimmed();
            if (leadingSpaces(l) <= 3 && !t.isEmpty() &&
                (t.count(QLatin1Char('=')) == t.size() || t.count(QLatin1Char('-')) == t.size())) {
                heading = t[0] == QLatin1Char('=') ? 1 : 2;
                ++i;
                break;
            }
            if (interruptsParagraph(l)) break;
            if (i + 1 < n && tableStartsAt(l, lines[i + 1], &columns)) {
                break;  // a table starts
            }
            para << paragraphLine(i);  // trailing blanks may make a hard break
            ++i;
        }
        QString raw = para.size() == 1 ? para.front() : para.join(QLatin1Char('\n'));
        while (!raw.isEmpty() && raw.back().isSpace()) raw.chop(1);
        out.push_back(
            MdNode::element(heading ? QStringLiteral("h") + QString::number(heading) : QStringLiteral("p"),
                            {pendingInline(std::move(raw))}));
    }
    // A blank line between two blocks (definitions counted): what makes a list item's list loose.
    if (blankBetween) {
        const auto isBlank = [](const MdNode& node) { return node.is("tlblank"); };
        const auto first = std::find_if_not(out.begin(), out.end(), isBlank);
        const auto last = std::find_if_not(out.rbegin(), out.rend(), isBlank);
        *blankBetween = first != out.end() && std::any_of(first, last.base(), isBlank);
    }
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const MdNode& node) { return node.tag == kDefinitionMark; }),
              out.end());
    return out;
}

// `markup`: the characters of inline content left to parse for markup in this message; past them the
// content is plain text as written (cut after a blank where one is near).
void resolveInline(MdNodes& nodes, const LinkRefs& refs, int* budget, Footnotes* footnotes, int* markup) {
    for (MdNode& node : nodes) {
        if (node.isText()) continue;
        if (node.children.size() == 1 && node.children.front().tag == kPendingInline) {
            const QString raw = node.children.front().text;
            int cut = int(raw.size());
            if (cut > *markup) {
                cut = std::max(0, *markup);
                for (int k = cut; k > 0 && k > cut - 200; --k) {
                    if (raw[k - 1] == QLatin1Char(' ') || raw[k - 1] == QLatin1Char('\n')) {
                        cut = k;
                        break;
                    }
                }
            }
            *markup -= cut;
            if (cut == raw.size()) {
                InlineParser parser(raw, refs, 0, budget, footnotes);
                node.children = parser.run();
            } else {
                const QString head = raw.left(cut);
                InlineParser parser(head, refs, 0, budget, footnotes);
                node.children = cut > 0 ? parser.run() : MdNodes{};
                node.children.push_back(MdNode::textNode(raw.mid(cut)));
            }
            continue;
        }
        resolveInline(node.children, refs, budget, footnotes, markup);
        if (!node.attrs.empty() && node.attrs.back().first == kTightItem) {
            node.attrs.pop_back();
            MdNodes unwrapped;
            for (MdNode& child : node.children) {
                if (child.is("p")) {
                    for (MdNode& inner : child.children) unwrapped.push_back(std::move(inner));
                } else {
                    unwrapped.push_back(std::move(child));
                }
            }
            node.children = std::move(unwrapped);
        }
    }
}

MdNodes parseChunk(const QStringList& lines, int* markup) {
    LinkRefs refs;
    Footnotes footnotes;
    MdNodes nodes;
    if (lines.size() == 1 && plainParagraphLine(lines.front())) {
        nodes.push_back(plainParagraph(lines.front()));
    } else {
        BlockParser blocks(refs, footnotes);
        ContentLines input;
        input.reserve(std::size_t(lines.size()));
        for (const QString& line : lines) input.push_back({line});
        nodes = blocks.blocks(input, 0);
    }
    int length = 0;
    for (const QString& line : lines) length += int(line.size()) + 1;
    // Link targets may be scanned a few times over; past this budget brackets stay plain text.
    int budget = 8 * length + 4096;
    resolveInline(nodes, refs, &budget, &footnotes, markup);
    // The referenced footnotes, numbered in the order of their first references, close the document as
    // a numbered list; notes that nothing refers to are left out.
    if (!footnotes.order.empty()) {
        MdNode list = MdNode::element(QStringLiteral("ol"));
        for (std::size_t k = 0; k < footnotes.order.size(); ++k) {  // a note may refer to later notes
            MdNodes content = std::move(footnotes.definitions[footnotes.order[k]]);
            resolveInline(content, refs, &budget, &footnotes, markup);
            MdNode item =
                MdNode::element(QStringLiteral("li"), {},
                                {{QStringLiteral("id"), QStringLiteral("fn-") + QString::number(k + 1)}});
            for (MdNode& child : content) item.children.push_back(std::move(child));
            list.children.push_back(std::move(item));
        }
        nodes.push_back(MdNode::element(QStringLiteral("section"), {std::move(list)},
                                        {{QStringLiteral("class"), QStringLiteral("footnotes")}}));
    }
    return nodes;
}

// ---------------------------------------------------------------------------------------------------------
// Chunks

bool wholeTextAt(const QStringList& lines) {
    for (const QString& line : lines) {
        const int indent = leadingSpaces(line);
        if (indent > 3 || indent >= line.size()) continue;
        const QString rest = line.mid(indent);
        if (rest.startsWith(QLatin1Char('['))) {
            const int close = int(rest.indexOf(QLatin1Char(']')));
            if (close > 1 && close + 1 < rest.size() && rest[close + 1] == QLatin1Char(':')) return true;
            continue;
        }
        if (!rest.startsWith(QLatin1Char('<'))) continue;
        if (rest.startsWith(QLatin1String("<!--")) || rest.startsWith(QLatin1String("<?")) ||
            rest.startsWith(QLatin1String("<![CDATA[")) ||
            (rest.size() > 2 && rest[1] == QLatin1Char('!') && isAsciiAlpha(rest[2])))
            return true;
        if (htmlBlockAt(rest) == 1) return true;
    }
    return false;
}

struct OpenFence {
    QChar ch;
    int length = 0;
};

std::optional<OpenFence> fenceAfter(const QString& line, std::optional<OpenFence> open) {
    if (!open) {
        Fence f;
        if (fenceOpenAt(line, &f)) return OpenFence{f.ch, f.length};
        return std::nullopt;
    }
    Fence f{open->ch, open->length, 0, {}};
    if (fenceCloses(line, f)) return std::nullopt;
    return open;
}

struct ParseCache {
    std::list<std::pair<QString, MdTree>> order;  // most recent last
    QHash<QString, std::list<std::pair<QString, MdTree>>::iterator> index;
};

}  // namespace

namespace {

QStringList linesOf(const QString& text, std::vector<int>* starts) {
    QStringList lines;
    int start = 0;
    const int n = int(text.size());
    if (!text.contains(QLatin1Char('\r'))) {
        // Line feeds only (the usual text): found a block at a time.
        for (qsizetype end = text.indexOf(QLatin1Char('\n')); end >= 0;
             end = text.indexOf(QLatin1Char('\n'), start)) {
            lines << text.mid(start, end - start);
            if (starts) starts->push_back(start);
            start = int(end) + 1;
        }
        if (start < n) {
            lines << text.mid(start);
            if (starts) starts->push_back(start);
        }
        return lines;
    }
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            lines << text.mid(start, i - start);
            if (starts) starts->push_back(start);
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
            start = i + 1;
        }
    }
    if (start < n) {
        lines << text.mid(start);
        if (starts) starts->push_back(start);
    }
    return lines;
}

}  // namespace

bool keepsWholeText(const QString& text) {
    return wholeTextAt(linesOf(text, nullptr));
}

std::vector<MdChunk> splitAtBlankLines(const QString& text) {
    std::vector<int> starts;
    const QStringList lines = linesOf(text, &starts);
    const bool whole = wholeTextAt(lines);
    std::vector<MdChunk> chunks;
    MdChunk current;
    int pending = 0;
    std::optional<OpenFence> fence;
    for (int l = 0; l < int(lines.size()); ++l) {
        const QString& line = lines[l];
        if (!fence && isBlankLine(line)) {
            ++pending;
            continue;
        }
        if (current.lines.isEmpty()) current.start = starts[std::size_t(l)];
        if (pending > 0 && !current.lines.isEmpty()) {
            if (!whole && !isSpaceOrTab(line.isEmpty() ? QChar() : line[0])) {
                chunks.push_back(std::move(current));
                current = MdChunk{};
                current.blank = pending;
                current.start = starts[std::size_t(l)];
            } else {
                for (int k = 0; k < pending; ++k) current.lines << QString();
            }
        }
        current.lines << line;
        fence = fenceAfter(line, fence);
        pending = 0;
    }
    if (!current.lines.isEmpty()) chunks.push_back(std::move(current));
    return chunks;
}

MdNodes parseMessageChunk(const MdChunk& chunk, int* markupLeft) {
    MdNodes out;
    if (chunk.blank > 0) {
        out.push_back(MdNode::element(QStringLiteral("tlblank"), {},
                                      {{QStringLiteral("lines"), QString::number(chunk.blank)}}));
    }
    MdNodes nodes = parseChunk(chunk.lines, markupLeft);
    for (MdNode& node : nodes) out.push_back(std::move(node));
    return out;
}

MdNodes parseMessageMarkdownFresh(const QString& text) {
    MdNodes out;
    int markup = kMaxMarkedUpLength;
    if (plainParagraphLine(text) && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        // One line that is one paragraph: one chunk, without looking for blank lines.
        MdChunk chunk;
        chunk.lines << text;
        return parseMessageChunk(chunk, &markup);
    }
    for (const MdChunk& chunk : splitAtBlankLines(text)) {
        MdNodes nodes = parseMessageChunk(chunk, &markup);
        for (MdNode& node : nodes) out.push_back(std::move(node));
    }
    return out;
}

MdTree parseMessageMarkdown(const QString& text) {
    static ParseCache cache;
    if (const auto hit = cache.index.constFind(text); hit != cache.index.constEnd()) {
        auto it = *hit;
        cache.order.splice(cache.order.end(), cache.order, it);
        return it->second;
    }
    auto tree = std::make_shared<const MdNodes>(parseMessageMarkdownFresh(text));
    cache.order.emplace_back(text, tree);
    cache.index.insert(text, std::prev(cache.order.end()));
    if (cache.order.size() > 256) {
        cache.index.remove(cache.order.front().first);
        cache.order.pop_front();
    }
    return tree;
}

QString unescapeMarkdownText(const QString& text) {
    if (!text.contains(QLatin1Char('&'))) return text;
    QString out = text;
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&#39;"), QLatin1String("'"));
    return out;
}

std::optional<QString> codeLanguage(const MdNode* code) {
    if (!code) return std::nullopt;
    const QString cls = code->attr("class");
    if (!cls.startsWith(QLatin1String("language-"))) return std::nullopt;
    // The parser has decoded the info word already; decoding it again would turn "&amp;lt;" into "<".
    const QString word = cls.mid(9).trimmed();
    if (word.isEmpty()) return std::nullopt;
    return word;
}

}  // namespace talemo::markdown
