// Reading ECMAScript patterns: the grammar of ECMA-262's RegExp with the u flag, and without it the
// lenient grammar of its Annex B (what Node and browsers accept). The error texts are V8's.
#include <QChar>
#include <algorithm>

#include "shared/util/ecma_regex_syntax.h"

namespace talemo::util::ecma {

void CharSet::add(char32_t lo, char32_t hi) {
    if (lo > hi) return;
    // Ranges that overlap or touch [lo, hi] merge with it.
    auto first = std::lower_bound(ranges.begin(), ranges.end(), lo,
                                  [](const CodeRange& r, char32_t v) { return r.hi + 1 < v; });
    auto last = first;
    while (last != ranges.end() && last->lo <= hi + 1) {
        lo = std::min(lo, last->lo);
        hi = std::max(hi, last->hi);
        ++last;
    }
    first = ranges.erase(first, last);
    ranges.insert(first, CodeRange{lo, hi});
}

void CharSet::add(const CharSet& other) {
    for (const CodeRange& r : other.ranges) add(r.lo, r.hi);
    for (const QString& p : other.properties) {
        if (std::find(properties.begin(), properties.end(), p) == properties.end()) properties.push_back(p);
    }
}

bool CharSet::contains(char32_t c) const {
    const auto it = std::lower_bound(ranges.begin(), ranges.end(), c,
                                     [](const CodeRange& r, char32_t v) { return r.hi < v; });
    return it != ranges.end() && it->lo <= c;
}

CharSet CharSet::complement(char32_t max) const {
    CharSet out;
    char32_t next = 0;
    for (const CodeRange& r : ranges) {
        if (r.lo > next) out.ranges.push_back({next, r.lo - 1});
        next = r.hi + 1;
    }
    if (next <= max) out.ranges.push_back({next, max});
    return out;
}

namespace {

constexpr int kMaxNesting = 200;

bool isSyntaxCharacter(char32_t c) {
    switch (c) {
        case '^':
        case '$':
        case '\\':
        case '.':
        case '*':
        case '+':
        case '?':
        case '(':
        case ')':
        case '[':
        case ']':
        case '{':
        case '}':
        case '|':
            return true;
        default:
            return false;
    }
}

bool isDecimal(char32_t c) {
    return c >= '0' && c <= '9';
}
bool isClassEscape(char32_t c) {
    return c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W';
}
bool isOctal(char32_t c) {
    return c >= '0' && c <= '7';
}
bool isAsciiLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hexValue(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

bool isHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
char32_t combineSurrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Identifier characters of group names (ID_Start and ID_Continue, with "$", "_", ZWNJ and ZWJ), from
// Qt's general categories plus Unicode's short Other_ID_Start and Other_ID_Continue lists.
bool isIdStart(char32_t c) {
    if (c == '$' || c == '_') return true;
    switch (QChar::category(c)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Number_Letter:
            return true;
        default:
            return c == 0x1885 || c == 0x1886 || c == 0x2118 || c == 0x212E || c == 0x309B || c == 0x309C;
    }
}

bool isIdContinue(char32_t c) {
    if (isIdStart(c) || c == 0x200C || c == 0x200D) return true;
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Number_DecimalDigit:
        case QChar::Punctuation_Connector:
            return true;
        default:
            return c == 0x00B7 || c == 0x0387 || (c >= 0x1369 && c <= 0x1371) || c == 0x19DA;
    }
}

// The general category values of \p{…}: every name ECMAScript accepts, with PCRE2's code.
struct NamePair {
    const char* name;
    const char* pcre;
};
constexpr NamePair kGeneralCategories[] = {
    {"C", "C"},
    {"Other", "C"},
    {"Cc", "Cc"},
    {"Control", "Cc"},
    {"cntrl", "Cc"},
    {"Cf", "Cf"},
    {"Format", "Cf"},
    {"Cn", "Cn"},
    {"Unassigned", "Cn"},
    {"Co", "Co"},
    {"Private_Use", "Co"},
    {"Cs", "Cs"},
    {"Surrogate", "Cs"},
    {"L", "L"},
    {"Letter", "L"},
    {"LC", "L&"},
    {"Cased_Letter", "L&"},
    {"Ll", "Ll"},
    {"Lowercase_Letter", "Ll"},
    {"Lm", "Lm"},
    {"Modifier_Letter", "Lm"},
    {"Lo", "Lo"},
    {"Other_Letter", "Lo"},
    {"Lt", "Lt"},
    {"Titlecase_Letter", "Lt"},
    {"Lu", "Lu"},
    {"Uppercase_Letter", "Lu"},
    {"M", "M"},
    {"Mark", "M"},
    {"Combining_Mark", "M"},
    {"Mc", "Mc"},
    {"Spacing_Mark", "Mc"},
    {"Me", "Me"},
    {"Enclosing_Mark", "Me"},
    {"Mn", "Mn"},
    {"Nonspacing_Mark", "Mn"},
    {"N", "N"},
    {"Number", "N"},
    {"Nd", "Nd"},
    {"Decimal_Number", "Nd"},
    {"digit", "Nd"},
    {"Nl", "Nl"},
    {"Letter_Number", "Nl"},
    {"No", "No"},
    {"Other_Number", "No"},
    {"P", "P"},
    {"Punctuation", "P"},
    {"punct", "P"},
    {"Pc", "Pc"},
    {"Connector_Punctuation", "Pc"},
    {"Pd", "Pd"},
    {"Dash_Punctuation", "Pd"},
    {"Pe", "Pe"},
    {"Close_Punctuation", "Pe"},
    {"Pf", "Pf"},
    {"Final_Punctuation", "Pf"},
    {"Pi", "Pi"},
    {"Initial_Punctuation", "Pi"},
    {"Po", "Po"},
    {"Other_Punctuation", "Po"},
    {"Ps", "Ps"},
    {"Open_Punctuation", "Ps"},
    {"S", "S"},
    {"Symbol", "S"},
    {"Sc", "Sc"},
    {"Currency_Symbol", "Sc"},
    {"Sk", "Sk"},
    {"Modifier_Symbol", "Sk"},
    {"Sm", "Sm"},
    {"Math_Symbol", "Sm"},
    {"So", "So"},
    {"Other_Symbol", "So"},
    {"Z", "Z"},
    {"Separator", "Z"},
    {"Zl", "Zl"},
    {"Line_Separator", "Zl"},
    {"Zp", "Zp"},
    {"Paragraph_Separator", "Zp"},
    {"Zs", "Zs"},
    {"Space_Separator", "Zs"},
};

// The binary properties ECMAScript accepts, by long and short name, with the name PCRE2 knows them by
// (ASCII, Any and Assigned are made of ranges and categories instead).
constexpr NamePair kBinaryProperties[] = {
    {"ASCII_Hex_Digit", "ASCII_Hex_Digit"},
    {"AHex", "ASCII_Hex_Digit"},
    {"Alphabetic", "Alphabetic"},
    {"Alpha", "Alphabetic"},
    {"Bidi_Control", "Bidi_Control"},
    {"Bidi_C", "Bidi_Control"},
    {"Bidi_Mirrored", "Bidi_Mirrored"},
    {"Bidi_M", "Bidi_Mirrored"},
    {"Case_Ignorable", "Case_Ignorable"},
    {"CI", "Case_Ignorable"},
    {"Cased", "Cased"},
    {"Changes_When_Casefolded", "Changes_When_Casefolded"},
    {"CWCF", "Changes_When_Casefolded"},
    {"Changes_When_Casemapped", "Changes_When_Casemapped"},
    {"CWCM", "Changes_When_Casemapped"},
    {"Changes_When_Lowercased", "Changes_When_Lowercased"},
    {"CWL", "Changes_When_Lowercased"},
    {"Changes_When_NFKC_Casefolded", "Changes_When_NFKC_Casefolded"},
    {"CWKCF", "Changes_When_NFKC_Casefolded"},
    {"Changes_When_Titlecased", "Changes_When_Titlecased"},
    {"CWT", "Changes_When_Titlecased"},
    {"Changes_When_Uppercased", "Changes_When_Uppercased"},
    {"CWU", "Changes_When_Uppercased"},
    {"Dash", "Dash"},
    {"Default_Ignorable_Code_Point", "Default_Ignorable_Code_Point"},
    {"DI", "Default_Ignorable_Code_Point"},
    {"Deprecated", "Deprecated"},
    {"Dep", "Deprecated"},
    {"Diacritic", "Diacritic"},
    {"Dia", "Diacritic"},
    {"Emoji", "Emoji"},
    {"Emoji_Component", "Emoji_Component"},
    {"EComp", "Emoji_Component"},
    {"Emoji_Modifier", "Emoji_Modifier"},
    {"EMod", "Emoji_Modifier"},
    {"Emoji_Modifier_Base", "Emoji_Modifier_Base"},
    {"EBase", "Emoji_Modifier_Base"},
    {"Emoji_Presentation", "Emoji_Presentation"},
    {"EPres", "Emoji_Presentation"},
    {"Extended_Pictographic", "Extended_Pictographic"},
    {"ExtPict", "Extended_Pictographic"},
    {"Extender", "Extender"},
    {"Ext", "Extender"},
    {"Grapheme_Base", "Grapheme_Base"},
    {"Gr_Base", "Grapheme_Base"},
    {"Grapheme_Extend", "Grapheme_Extend"},
    {"Gr_Ext", "Grapheme_Extend"},
    {"Hex_Digit", "Hex_Digit"},
    {"Hex", "Hex_Digit"},
    {"IDS_Binary_Operator", "IDS_Binary_Operator"},
    {"IDSB", "IDS_Binary_Operator"},
    {"IDS_Trinary_Operator", "IDS_Trinary_Operator"},
    {"IDST", "IDS_Trinary_Operator"},
    {"ID_Continue", "ID_Continue"},
    {"IDC", "ID_Continue"},
    {"ID_Start", "ID_Start"},
    {"IDS", "ID_Start"},
    {"Ideographic", "Ideographic"},
    {"Ideo", "Ideographic"},
    {"Join_Control", "Join_Control"},
    {"Join_C", "Join_Control"},
    {"Logical_Order_Exception", "Logical_Order_Exception"},
    {"LOE", "Logical_Order_Exception"},
    {"Lowercase", "Lowercase"},
    {"Lower", "Lowercase"},
    {"Math", "Math"},
    {"Noncharacter_Code_Point", "Noncharacter_Code_Point"},
    {"NChar", "Noncharacter_Code_Point"},
    {"Pattern_Syntax", "Pattern_Syntax"},
    {"Pat_Syn", "Pattern_Syntax"},
    {"Pattern_White_Space", "Pattern_White_Space"},
    {"Pat_WS", "Pattern_White_Space"},
    {"Quotation_Mark", "Quotation_Mark"},
    {"QMark", "Quotation_Mark"},
    {"Radical", "Radical"},
    {"Regional_Indicator", "Regional_Indicator"},
    {"RI", "Regional_Indicator"},
    {"Sentence_Terminal", "Sentence_Terminal"},
    {"STerm", "Sentence_Terminal"},
    {"Soft_Dotted", "Soft_Dotted"},
    {"SD", "Soft_Dotted"},
    {"Terminal_Punctuation", "Terminal_Punctuation"},
    {"Term", "Terminal_Punctuation"},
    {"Unified_Ideograph", "Unified_Ideograph"},
    {"UIdeo", "Unified_Ideograph"},
    {"Uppercase", "Uppercase"},
    {"Upper", "Uppercase"},
    {"Variation_Selector", "Variation_Selector"},
    {"VS", "Variation_Selector"},
    {"White_Space", "White_Space"},
    {"space", "White_Space"},
    {"XID_Continue", "XID_Continue"},
    {"XIDC", "XID_Continue"},
    {"XID_Start", "XID_Start"},
    {"XIDS", "XID_Start"},
};

const char* lookUp(const auto& table, const QString& name) {
    for (const NamePair& entry : table) {
        if (name == QLatin1String(entry.name)) return entry.pcre;
    }
    return nullptr;
}

// A script name shaped as Unicode writes them: capitalized words joined by "_" ("Latin", "Old_Italic",
// "Latn"), or "SignWriting". PCRE2 decides whether the script exists; it alone would also take "latin".
bool isScriptName(const QString& name) {
    if (name == u"SignWriting") return true;
    bool wordStart = true;
    for (const QChar ch : name) {
        const char16_t c = ch.unicode();
        if (wordStart) {
            if (c < 'A' || c > 'Z') return false;
            wordStart = false;
        } else if (c == '_') {
            wordStart = true;
        } else if (c < 'a' || c > 'z') {
            return false;
        }
    }
    return !name.isEmpty() && !wordStart;
}

// A class atom: one character, or a set (a class escape such as \d).
struct ClassAtom {
    bool isSet = false;
    char32_t c = 0;
    CharSet set;
};

class Parser {
public:
    Parser(QStringView pattern, const EcmaRegex::Options& options)
        : p_(pattern),
          u_(options.unicode),
          ignoreCase_(options.ignoreCase),
          dotAll_(options.dotAll),
          max_(options.unicode ? kMaxCodePoint : kMaxUnit) {}

    Parsed run() {
        scanGroups();
        Parsed out;
        out.names.resize(std::size_t(totalGroups_) + 1);
        names_ = &out.names;
        out.root = disjunction(0);
        if (pos_ < p_.size()) fail("Unmatched ')'", pos_);
        out.captureCount = groupsSoFar_;
        resolveNamedReferences(out.root);
        return out;
    }

private:
    [[noreturn]] void fail(const char* message, qsizetype at) const {
        throw SyntaxError{QString::fromLatin1(message), at};
    }

    bool atEnd() const { return pos_ >= p_.size(); }
    char32_t unitAt(qsizetype i) const { return i < p_.size() ? char32_t(p_[i].unicode()) : char32_t(-1); }
    char32_t peek(qsizetype ahead = 0) const { return unitAt(pos_ + ahead); }

    // The next source character: a code point with the u flag (or in a group name), else a code unit.
    char32_t take(bool codePoint) {
        const char32_t c = peek();
        ++pos_;
        if (codePoint && isHighSurrogate(c) && isLowSurrogate(peek()))
            return combineSurrogates(c, unitAt(pos_++));
        return c;
    }

    // Counts the capturing groups and sees whether any is named, before parsing: a back-reference may
    // name a later group, and without the u flag both decide what "\5" and "\k" mean.
    void scanGroups() {
        bool inClass = false;
        for (qsizetype i = 0; i < p_.size(); ++i) {
            const char32_t c = unitAt(i);
            if (c == '\\') {
                ++i;
            } else if (inClass) {
                if (c == ']') inClass = false;
            } else if (c == '[') {
                inClass = true;
            } else if (c == '(') {
                if (unitAt(i + 1) != '?') {
                    ++totalGroups_;
                } else if (unitAt(i + 2) == '<' && unitAt(i + 3) != '=' && unitAt(i + 3) != '!') {
                    ++totalGroups_;
                    namedGroups_ = true;
                }
            }
        }
        if (u_) namedGroups_ = true;
    }

    Node disjunction(int depth) {
        Node first = alternative(depth);
        if (atEnd() || peek() != '|') return first;
        Node alternatives;
        alternatives.kind = Node::Kind::Alternatives;
        alternatives.items.push_back(std::move(first));
        while (!atEnd() && peek() == '|') {
            ++pos_;
            alternatives.items.push_back(alternative(depth));
        }
        return alternatives;
    }

    Node alternative(int depth) {
        Node sequence;
        sequence.kind = Node::Kind::Sequence;
        while (!atEnd() && peek() != '|' && peek() != ')') term(sequence.items, depth);
        if (sequence.items.size() == 1) return std::move(sequence.items.front());
        if (sequence.items.empty()) sequence.kind = Node::Kind::Empty;
        return sequence;
    }

    static Node assertion(Node::Kind kind, qsizetype at) {
        Node n;
        n.kind = kind;
        n.at = at;
        return n;
    }

    void term(std::vector<Node>& out, int depth) {
        const qsizetype start = pos_;
        const char32_t c = peek();
        Node atom;
        switch (c) {
            case '^':
            case '$':
                ++pos_;
                out.push_back(assertion(c == '^' ? Node::Kind::LineStart : Node::Kind::LineEnd, start));
                refuseQuantifier("Nothing to repeat");
                return;
            case '\\':
                if (peek(1) == 'b' || peek(1) == 'B') {
                    const bool negative = peek(1) == 'B';
                    pos_ += 2;
                    out.push_back(
                        assertion(negative ? Node::Kind::NotWordBoundary : Node::Kind::WordBoundary, start));
                    refuseQuantifier("Nothing to repeat");
                    return;
                }
                atom = atomEscape();
                break;
            case '(':
                if (peek(1) == '?' && peek(2) == '<' && (peek(3) == '=' || peek(3) == '!')) {
                    out.push_back(group(depth));  // a lookbehind is never quantified
                    refuseQuantifier("Invalid quantifier");
                    return;
                }
                if (peek(1) == '?' && (peek(2) == '=' || peek(2) == '!') && u_) {
                    out.push_back(group(depth));
                    refuseQuantifier("Invalid quantifier");
                    return;
                }
                atom = group(depth);
                break;
            case '*':
            case '+':
            case '?':
                fail("Nothing to repeat", start);
            case '{':
                if (bracedQuantifierAt(pos_)) fail("Nothing to repeat", start);
                if (u_) fail("Lone quantifier brackets", start);
                atom = literal(take(false), start);
                break;
            case '}':
            case ']':
                if (u_) fail("Lone quantifier brackets", start);
                atom = literal(take(false), start);
                break;
            case '[':
                atom = characterClass();
                break;
            case '.':
                ++pos_;
                atom.kind = Node::Kind::Chars;
                atom.negated = true;  // everything but the line terminators, or everything with dotAll
                if (!dotAll_) {
                    atom.chars.add('\n');
                    atom.chars.add('\r');
                    atom.chars.add(0x2028, 0x2029);
                }
                atom.at = start;
                break;
            default:
                atom = literal(take(u_), start);
                break;
        }
        quantified(std::move(atom), out);
    }

    static Node literal(char32_t c, qsizetype at) {
        Node n;
        n.kind = Node::Kind::Chars;
        n.chars.add(c);
        n.at = at;
        return n;
    }

    static Node setNode(CharSet set, qsizetype at) {
        Node n;
        n.kind = Node::Kind::Chars;
        n.chars = std::move(set);
        n.at = at;
        return n;
    }

    // A back-reference by number, or by name (`group` 0: the number is found once all groups are read).
    static Node backReference(int group, QString name, qsizetype at) {
        Node n;
        n.kind = Node::Kind::BackReference;
        n.group = group;
        n.name = std::move(name);
        n.at = at;
        return n;
    }

    // "{n}", "{n,}" or "{n,m}" at `i`.
    bool bracedQuantifierAt(qsizetype i) const {
        if (unitAt(i) != '{' || !isDecimal(unitAt(i + 1))) return false;
        ++i;
        while (isDecimal(unitAt(i))) ++i;
        if (unitAt(i) == '}') return true;
        if (unitAt(i) != ',') return false;
        ++i;
        while (isDecimal(unitAt(i))) ++i;
        return unitAt(i) == '}';
    }

    bool quantifierAhead() const {
        const char32_t c = peek();
        return c == '*' || c == '+' || c == '?' || bracedQuantifierAt(pos_);
    }

    void refuseQuantifier(const char* message) const {
        if (!atEnd() && quantifierAhead()) fail(message, pos_);
    }

    std::uint32_t number() {
        std::uint64_t value = 0;
        while (isDecimal(peek())) {
            value = std::min<std::uint64_t>(value * 10 + (peek() - '0'), kUnbounded);
            ++pos_;
        }
        return std::uint32_t(value);
    }

    void quantified(Node atom, std::vector<Node>& out) {
        if (atEnd()) {
            out.push_back(std::move(atom));
            return;
        }
        const qsizetype start = pos_;
        std::uint32_t min = 0;
        std::uint32_t max = 0;
        switch (peek()) {
            case '*':
                ++pos_;
                max = kUnbounded;
                break;
            case '+':
                ++pos_;
                min = 1;
                max = kUnbounded;
                break;
            case '?':
                ++pos_;
                max = 1;
                break;
            case '{':
                if (!bracedQuantifierAt(pos_)) {
                    if (u_) fail("Incomplete quantifier", start);
                    out.push_back(std::move(atom));  // a literal "{" follows
                    return;
                }
                ++pos_;
                min = number();
                max = min;
                if (peek() == ',') {
                    ++pos_;
                    max = isDecimal(peek()) ? number() : kUnbounded;
                }
                ++pos_;  // "}"
                if (min > max) fail("numbers out of order in {} quantifier", start);
                break;
            default:
                out.push_back(std::move(atom));
                return;
        }
        Node repeat;
        repeat.kind = Node::Kind::Repeat;
        repeat.min = min;
        repeat.max = max;
        repeat.at = start;
        if (peek() == '?') {
            ++pos_;
            repeat.greedy = false;
        }
        repeat.items.push_back(std::move(atom));
        out.push_back(std::move(repeat));
    }

    Node group(int depth) {
        const qsizetype start = pos_;
        if (depth >= kMaxNesting) fail("Pattern nested too deeply", start);
        Node n;
        n.at = start;
        ++pos_;  // "("
        if (peek() == '?') {
            const char32_t kind = peek(1);
            if (kind == ':') {
                pos_ += 2;
                n.kind = Node::Kind::Group;
            } else if (kind == '=' || kind == '!') {
                pos_ += 2;
                n.kind = Node::Kind::Look;
                n.negative = kind == '!';
            } else if (kind == '<' && (peek(2) == '=' || peek(2) == '!')) {
                n.kind = Node::Kind::Look;
                n.behind = true;
                n.negative = peek(2) == '!';
                pos_ += 3;
            } else if (kind == '<') {
                pos_ += 2;
                n.kind = Node::Kind::Group;
                n.group = ++groupsSoFar_;
                const QString name = groupName("Invalid capture group name");
                for (const QString& other : *names_) {
                    if (other == name) fail("Duplicate capture group name", start);
                }
                (*names_)[std::size_t(n.group)] = name;
                n.name = name;
            } else {
                fail("Invalid group", start);
            }
        } else {
            n.kind = Node::Kind::Group;
            n.group = ++groupsSoFar_;
        }
        n.items.push_back(disjunction(depth + 1));
        if (atEnd() || peek() != ')') fail("Unterminated group", start);
        ++pos_;
        return n;
    }

    // A group name up to and including ">", the "<" already read.
    QString groupName(const char* error) {
        const qsizetype start = pos_;
        QString name;
        for (;;) {
            if (atEnd()) fail(error, start);
            if (peek() == '>') {
                ++pos_;
                if (name.isEmpty()) fail(error, start);
                return name;
            }
            char32_t c = 0;
            if (peek() == '\\') {
                ++pos_;
                if (peek() != 'u') fail(error, start);
                ++pos_;
                const auto escaped = unicodeEscape(true);
                if (!escaped) fail(error, start);
                c = *escaped;
            } else {
                c = take(true);
            }
            if (name.isEmpty() ? !isIdStart(c) : !isIdContinue(c)) fail(error, start);
            name.append(QString::fromUcs4(&c, 1));
        }
    }

    // After "\u": "{hex}" (with the u flag, or in group names) or four hex digits, with a following
    // "\uXXXX" low surrogate joined in when the first is a high one and code points are read. None, with
    // the position unchanged, when the escape is malformed.
    std::optional<char32_t> unicodeEscape(bool codePoints) {
        const qsizetype start = pos_;
        if (codePoints && peek() == '{') {
            ++pos_;
            std::uint32_t value = 0;
            bool any = false;
            while (hexValue(peek()) >= 0) {
                value = value * 16 + std::uint32_t(hexValue(peek()));
                if (value > kMaxCodePoint) break;
                any = true;
                ++pos_;
            }
            if (!any || value > kMaxCodePoint || peek() != '}') {
                pos_ = start;
                return std::nullopt;
            }
            ++pos_;
            return char32_t(value);
        }
        const auto four = [this](qsizetype at) -> int {
            int value = 0;
            for (int k = 0; k < 4; ++k) {
                const int h = hexValue(unitAt(at + k));
                if (h < 0) return -1;
                value = value * 16 + h;
            }
            return value;
        };
        const int value = four(pos_);
        if (value < 0) return std::nullopt;
        pos_ += 4;
        if (codePoints && isHighSurrogate(char32_t(value)) && peek() == '\\' && peek(1) == 'u') {
            const int low = four(pos_ + 2);
            if (low >= 0 && isLowSurrogate(char32_t(low))) {
                pos_ += 6;
                return combineSurrogates(char32_t(value), char32_t(low));
            }
        }
        return char32_t(value);
    }

    // Up to three octal digits (at most \377), the legacy escape of the lenient syntax.
    char32_t legacyOctal() {
        const char32_t first = peek() - '0';
        ++pos_;
        char32_t value = first;
        if (isOctal(peek())) {
            value = value * 8 + (peek() - '0');
            ++pos_;
            if (first <= 3 && isOctal(peek())) {
                value = value * 8 + (peek() - '0');
                ++pos_;
            }
        }
        return value;
    }

    // The set of \d, \D, \s, \S, \w or \W. With the u and i flags, \w also holds the two characters
    // whose case folding is an ASCII word character (U+017F, U+212A), and \W leaves them out.
    CharSet classEscapeSet(char32_t c) const {
        CharSet set;
        switch (c) {
            case 'd':
            case 'D':
                set.add('0', '9');
                break;
            case 's':
            case 'S':
                set.add(0x09, 0x0D);
                set.add(0x20);
                set.add(0xA0);
                set.add(0x1680);
                set.add(0x2000, 0x200A);
                set.add(0x2028, 0x2029);
                set.add(0x202F);
                set.add(0x205F);
                set.add(0x3000);
                set.add(0xFEFF);
                break;
            default:  // w, W
                set = wordCharacters(u_, ignoreCase_);
                break;
        }
        if (c == 'D' || c == 'S' || c == 'W') set = set.complement(max_);
        return set;
    }

    // \p{…} or \P{…} (u flag), "p" or "P" at the position.
    CharSet property() {
        const qsizetype start = pos_ - 1;
        const bool negate = peek() == 'P';
        ++pos_;
        if (peek() != '{') fail("Invalid property name", start);
        const qsizetype close = p_.indexOf(u'}', pos_);
        if (close < 0) fail("Invalid property name", start);
        const QString body = p_.mid(pos_ + 1, close - pos_ - 1).toString();
        pos_ = close + 1;
        for (const QChar ch : body) {
            if (!isAsciiLetter(ch.unicode()) && !isDecimal(ch.unicode()) && ch != u'_' && ch != u'=') {
                fail("Invalid property name", start);
            }
        }
        const QString p = negate ? QStringLiteral("\\P{") : QStringLiteral("\\p{");
        CharSet set;
        const qsizetype eq = body.indexOf(u'=');
        if (eq >= 0) {
            const QString key = body.left(eq);
            const QString value = body.mid(eq + 1);
            if (key == u"General_Category" || key == u"gc") {
                const char* code = lookUp(kGeneralCategories, value);
                if (!code) fail("Invalid property name", start);
                set.properties.push_back(p + QLatin1String(code) + u'}');
            } else if (key == u"Script" || key == u"sc" || key == u"Script_Extensions" || key == u"scx") {
                if (!isScriptName(value)) fail("Invalid property name", start);
                const bool extensions = key == u"Script_Extensions" || key == u"scx";
                set.properties.push_back(p + (extensions ? QStringLiteral("scx:") : QStringLiteral("sc:")) +
                                         value + u'}');
            } else {
                fail("Invalid property name", start);
            }
            return set;
        }
        if (const char* code = lookUp(kGeneralCategories, body)) {
            set.properties.push_back(p + QLatin1String(code) + u'}');
        } else if (const char* name = lookUp(kBinaryProperties, body)) {
            set.properties.push_back(p + QLatin1String(name) + u'}');
        } else if (body == u"Any") {
            if (!negate) set.add(0, kMaxCodePoint);
        } else if (body == u"ASCII") {
            set.add(0, 0x7F);
            if (negate) set = set.complement(kMaxCodePoint);
        } else if (body == u"Assigned") {
            set.properties.push_back(negate ? QStringLiteral("\\p{Cn}") : QStringLiteral("\\P{Cn}"));
        } else {
            fail("Invalid property name", start);
        }
        return set;
    }

    // The escapes that stand for one character, in and out of classes: the position is after "\".
    // Returns "\" itself for a "\c" without a control letter in the lenient syntax, leaving the "c".
    char32_t characterEscape(bool inClass, qsizetype start) {
        const char32_t c = peek();
        switch (c) {
            case 'f':
                ++pos_;
                return 0x0C;
            case 'n':
                ++pos_;
                return 0x0A;
            case 'r':
                ++pos_;
                return 0x0D;
            case 't':
                ++pos_;
                return 0x09;
            case 'v':
                ++pos_;
                return 0x0B;
            case 'c': {
                const char32_t letter = peek(1);
                if (isAsciiLetter(letter) || (!u_ && inClass && (isDecimal(letter) || letter == '_'))) {
                    pos_ += 2;
                    return letter % 32;
                }
                if (u_) fail("Invalid Unicode escape", start);
                return '\\';
            }
            case 'x': {
                const int high = hexValue(peek(1));
                const int low = hexValue(peek(2));
                if (high >= 0 && low >= 0) {
                    pos_ += 3;
                    return char32_t(high * 16 + low);
                }
                if (u_) fail("Invalid escape", start);
                ++pos_;
                return 'x';
            }
            case 'u': {
                ++pos_;
                if (const auto value = unicodeEscape(u_)) return *value;
                if (u_) fail("Invalid Unicode escape", start);
                return 'u';
            }
            default:
                break;
        }
        if (u_) {
            if (isSyntaxCharacter(c) || c == '/' || (inClass && c == '-')) {
                ++pos_;
                return c;
            }
            fail("Invalid escape", start);
        }
        return take(false);
    }

    // "\" and what follows, outside a class (\b and \B are assertions, read by the caller).
    Node atomEscape() {
        const qsizetype start = pos_;
        ++pos_;
        if (atEnd()) fail("\\ at end of pattern", start);
        const char32_t c = peek();
        if (isClassEscape(c)) {
            ++pos_;
            return setNode(classEscapeSet(c), start);
        }
        switch (c) {
            case 'p':
            case 'P':
                if (!u_) break;
                return setNode(property(), start);
            case 'k':
                if (!namedGroups_) break;
                ++pos_;
                if (peek() != '<') fail("Invalid named reference", start);
                ++pos_;
                return backReference(0, groupName("Invalid capture group name"), start);
            case '0':
                if (isDecimal(peek(1))) {
                    if (u_) fail("Invalid decimal escape", start);
                    return literal(legacyOctal(), start);
                }
                ++pos_;
                return literal(0, start);
            default:
                break;
        }
        if (c >= '1' && c <= '9') {
            const qsizetype digits = pos_;
            const std::uint32_t n = number();
            if (n <= std::uint32_t(totalGroups_)) return backReference(int(n), QString(), start);
            if (u_) fail("Invalid escape", start);
            // Not a group: an octal escape, or "8" or "9" standing for themselves.
            pos_ = digits;
            if (c >= '8') return literal(take(false), start);
            return literal(legacyOctal(), start);
        }
        return literal(characterEscape(false, start), start);
    }

    ClassAtom classAtom(qsizetype classStart) {
        if (atEnd()) fail("Unterminated character class", classStart);
        ClassAtom atom;
        if (peek() != '\\') {
            atom.c = take(u_);
            return atom;
        }
        const qsizetype start = pos_;
        ++pos_;
        if (atEnd()) fail("Unterminated character class", classStart);
        const char32_t c = peek();
        if (isClassEscape(c)) {
            ++pos_;
            atom.isSet = true;
            atom.set = classEscapeSet(c);
            return atom;
        }
        switch (c) {
            case 'b':
                ++pos_;
                atom.c = 0x08;
                return atom;
            case 'p':
            case 'P':
                if (!u_) break;
                atom.isSet = true;
                atom.set = property();
                return atom;
            case 'B':
            case 'k':
                if (u_ || (c == 'k' && namedGroups_)) fail("Invalid escape", start);
                break;
            case '-':
                ++pos_;
                atom.c = '-';
                return atom;
            default:
                break;
        }
        if (isDecimal(c)) {
            if (c == '0' && !isDecimal(peek(1))) {
                ++pos_;
                atom.c = 0;
                return atom;
            }
            if (u_) fail("Invalid class escape", start);
            atom.c = c >= '8' ? take(false) : legacyOctal();
            return atom;
        }
        atom.c = characterEscape(true, start);
        return atom;
    }

    Node characterClass() {
        const qsizetype start = pos_;
        ++pos_;
        Node n;
        n.kind = Node::Kind::Chars;
        n.at = start;
        if (peek() == '^') {
            ++pos_;
            n.negated = true;
        }
        for (;;) {
            if (atEnd()) fail("Unterminated character class", start);
            if (peek() == ']') {
                ++pos_;
                return n;
            }
            ClassAtom first = classAtom(start);
            if (peek() == '-' && pos_ + 1 < p_.size() && peek(1) != ']') {
                ++pos_;
                ClassAtom last = classAtom(start);
                if (first.isSet || last.isSet) {
                    if (u_) fail("Invalid character class", start);
                    addAtom(n.chars, first);
                    n.chars.add('-');
                    addAtom(n.chars, last);
                } else {
                    if (first.c > last.c) fail("Range out of order in character class", start);
                    n.chars.add(first.c, last.c);
                }
            } else {
                addAtom(n.chars, first);
            }
        }
    }

    static void addAtom(CharSet& set, const ClassAtom& atom) {
        if (atom.isSet) {
            set.add(atom.set);
        } else {
            set.add(atom.c);
        }
    }

    void resolveNamedReferences(Node& n) {
        if (n.kind == Node::Kind::BackReference && n.group == 0) {
            const auto it = std::find(names_->begin(), names_->end(), n.name);
            if (it == names_->end()) fail("Invalid named capture referenced", n.at);
            n.group = int(it - names_->begin());
        }
        for (Node& child : n.items) resolveNamedReferences(child);
    }

    QStringView p_;
    bool u_;
    bool ignoreCase_;
    bool dotAll_;
    char32_t max_;
    qsizetype pos_ = 0;
    int totalGroups_ = 0;
    int groupsSoFar_ = 0;
    bool namedGroups_ = false;
    std::vector<QString>* names_ = nullptr;
};

}  // namespace

CharSet wordCharacters(bool unicode, bool ignoreCase) {
    CharSet set;
    set.add('0', '9');
    set.add('A', 'Z');
    set.add('_');
    set.add('a', 'z');
    if (unicode && ignoreCase) {
        set.add(0x017F);
        set.add(0x212A);
    }
    return set;
}

Parsed parse(QStringView pattern, const EcmaRegex::Options& options) {
    return Parser(pattern, options).run();
}

}  // namespace talemo::util::ecma
