// Translating a parsed ECMAScript pattern into a PCRE2 pattern with the same matches: every set is
// written out as explicit ranges (so \s, \w, "." and case folding follow ECMAScript, not PCRE2), "^" and
// "$" become assertions on ECMAScript's line terminators, and loops get the extra groups and callouts
// that give ECMAScript's captures.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QChar>
#include <algorithm>
#include <memory>
#include <unordered_map>

#include "shared/util/ecma_regex_syntax.h"

namespace talemo::util::ecma {

namespace {

constexpr std::uint32_t kMaxCount = 65535;  // PCRE2's largest repeat count
// A bound this large cannot be reached in a string (V8 caps strings near 2^29 code units).
constexpr std::uint32_t kEffectivelyUnbounded = 1u << 30;
constexpr std::size_t kMaxCallouts = 255;  // PCRE2's callout numbers
// Back-references are written as one placeholder character each, from the private use area (the rest
// of the translation is ASCII), and replaced once every group has its PCRE2 number.
constexpr char16_t kFirstPlaceholder = 0xE000;
constexpr char16_t kLastPlaceholder = 0xF8FF;
// Loops whose minimum is written out before the rest nest at most this deep (the body is written twice).
constexpr int kMaxDuplication = 4;

bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// ECMAScript's Canonicalize without the u flag: the upper-case form when it is one code unit and does
// not turn a non-ASCII character into an ASCII one.
char32_t canonicalizeLegacy(char32_t c) {
    const QString upper = QString(QChar(char16_t(c))).toUpper();
    if (upper.size() != 1) return c;
    const char32_t u = upper.front().unicode();
    if (c >= 128 && u < 128) return c;
    return u;
}

struct CaseIndex {
    std::vector<std::vector<char32_t>> classes;
    std::vector<std::pair<char32_t, std::uint32_t>> members;  // (character, class), sorted

    const std::vector<char32_t>* classOf(char32_t c) const {
        const auto it = std::lower_bound(members.begin(), members.end(), c,
                                         [](const auto& m, char32_t v) { return m.first < v; });
        return it != members.end() && it->first == c ? &classes[it->second] : nullptr;
    }
};

CaseIndex buildCaseIndex(bool unicode) {
    std::unordered_map<char32_t, std::vector<char32_t>> byKey;
    const char32_t max = unicode ? kMaxCodePoint : kMaxUnit;
    for (char32_t c = 0; c <= max; ++c) {
        if (isSurrogate(c)) continue;
        const char32_t key = unicode ? QChar::toCaseFolded(c) : canonicalizeLegacy(c);
        if (key != c) byKey[key].push_back(c);
    }
    CaseIndex index;
    for (auto& [key, members] : byKey) {
        members.push_back(key);  // the canonical form is its own canonical form
        std::sort(members.begin(), members.end());
        index.classes.push_back(std::move(members));
    }
    std::sort(index.classes.begin(), index.classes.end());
    for (std::uint32_t i = 0; i < index.classes.size(); ++i) {
        for (const char32_t c : index.classes[i]) index.members.emplace_back(c, i);
    }
    std::sort(index.members.begin(), index.members.end());
    return index;
}

const CaseIndex& caseIndex(bool unicode) {
    static const CaseIndex withUnicode = buildCaseIndex(true);
    static const CaseIndex legacy = buildCaseIndex(false);
    return unicode ? withUnicode : legacy;
}

QString hex(char32_t c) {
    return QStringLiteral("\\x{%1}").arg(std::uint32_t(c), 0, 16);
}

void appendCharacter(QString& out, char32_t c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        out += QChar(char16_t(c));
    } else {
        out += hex(c);
    }
}

// A compiled class of PCRE2 property items, to ask which characters they hold (for case folding) and
// whether PCRE2 knows them at all.
class PropertyProbe {
public:
    explicit PropertyProbe(const std::vector<QString>& properties) {
        QString pattern = QStringLiteral("[");
        for (const QString& p : properties) pattern += p;
        pattern += u']';
        int code = 0;
        PCRE2_SIZE offset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()),
                              PCRE2_UTF, &code, &offset, nullptr);
        if (code_) data_ = pcre2_match_data_create(1, nullptr);
    }
    ~PropertyProbe() {
        pcre2_match_data_free(data_);
        pcre2_code_free(code_);
    }
    PropertyProbe(const PropertyProbe&) = delete;
    PropertyProbe& operator=(const PropertyProbe&) = delete;

    bool valid() const { return code_ != nullptr && data_ != nullptr; }

    bool holds(char32_t c) const {
        const QString text = QString::fromUcs4(&c, 1);
        return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.utf16()), PCRE2_SIZE(text.size()), 0,
                           PCRE2_ANCHORED, data_, nullptr) >= 0;
    }

private:
    pcre2_code* code_ = nullptr;
    pcre2_match_data* data_ = nullptr;
};

// `set` together with every character that is case-equivalent to one of its characters.
CharSet caseClosure(const CharSet& set, bool unicode, const PropertyProbe* probe) {
    const CaseIndex& index = caseIndex(unicode);
    CharSet out = set;
    std::uint64_t size = 0;
    for (const CodeRange& r : set.ranges) size += r.hi - r.lo + 1;
    if (!probe && size <= 256) {
        for (const CodeRange& r : set.ranges) {
            for (char32_t c = r.lo; c <= r.hi; ++c) {
                if (const auto* members = index.classOf(c)) {
                    for (const char32_t m : *members) out.add(m);
                }
            }
        }
        return out;
    }
    for (const auto& members : index.classes) {
        const bool touches = std::any_of(members.begin(), members.end(), [&](char32_t m) {
            return set.contains(m) || (probe && probe->holds(m));
        });
        if (touches) {
            for (const char32_t m : members) out.add(m);
        }
    }
    return out;
}

bool hasCapture(const Node& n) {
    if (n.kind == Node::Kind::Group && n.group > 0) return true;
    return std::any_of(n.items.begin(), n.items.end(), hasCapture);
}

bool hasBackReference(const Node& n) {
    if (n.kind == Node::Kind::BackReference) return true;
    return std::any_of(n.items.begin(), n.items.end(), hasBackReference);
}

bool canBeEmpty(const Node& n) {
    switch (n.kind) {
        case Node::Kind::Chars:
            return false;
        case Node::Kind::Sequence:
            return std::all_of(n.items.begin(), n.items.end(), canBeEmpty);
        case Node::Kind::Alternatives:
            return std::any_of(n.items.begin(), n.items.end(), canBeEmpty);
        case Node::Kind::Group:
            return canBeEmpty(n.items.front());
        case Node::Kind::Repeat:
            return n.min == 0 || canBeEmpty(n.items.front());
        default:
            return true;  // assertions, back-references, the empty pattern
    }
}

class Translator {
public:
    Translator(const Parsed& parsed, const EcmaRegex::Options& options)
        : parsed_(parsed),
          options_(options),
          // Case-insensitive back-references without the u flag compare code units with Unicode's case
          // rules only when PCRE2 is told to use them (UCP), which also widens its own \b.
          ucp_(!options.unicode && options.ignoreCase && hasBackReference(parsed.root)),
          nativeBoundary_(!ucp_ && !(options.unicode && options.ignoreCase)),
          universe_(options.unicode ? kMaxCodePoint : kMaxUnit) {
        out_.pcreGroup.assign(std::size_t(parsed.captureCount) + 1, 0);
        out_.iterationMarks.resize(std::size_t(parsed.captureCount) + 1);
    }

    Translation run() {
        write(parsed_.root);
        // A group's PCRE2 number and its loops are known once it is written: now the back-references.
        for (const QChar ch : std::as_const(text_)) {
            if (ch.unicode() >= kFirstPlaceholder && ch.unicode() <= kLastPlaceholder) {
                out_.pattern += reference(references_[ch.unicode() - kFirstPlaceholder]);
            } else {
                out_.pattern += ch;
            }
        }
        out_.compileOptions = (options_.unicode ? PCRE2_UTF : 0u) | (ucp_ ? PCRE2_UCP : 0u) |
                              PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
        out_.captureCount = parsed_.captureCount;
        out_.names = parsed_.names;
        return std::move(out_);
    }

private:
    void write(const Node& n) {
        switch (n.kind) {
            case Node::Kind::Empty:
                break;
            case Node::Kind::Chars:
                text_ += chars(n);
                break;
            case Node::Kind::Sequence:
                for (const Node& item : n.items) write(item);
                break;
            case Node::Kind::Alternatives:
                for (std::size_t i = 0; i < n.items.size(); ++i) {
                    if (i > 0) text_ += u'|';
                    write(n.items[i]);
                }
                break;
            case Node::Kind::Group:
                if (n.group > 0 && !copy_) {
                    const int number = nextGroup_++;
                    out_.pcreGroup[std::size_t(n.group)] = number;
                    // Captures inside a lookbehind keep their last value: such a capture may begin before
                    // the iteration that set it, so its position tells nothing.
                    if (behind_ == 0) out_.iterationMarks[std::size_t(n.group)] = marks_;
                    text_ += u'(';
                } else {
                    text_ += QStringLiteral("(?:");
                }
                write(n.items.front());
                text_ += u')';
                break;
            case Node::Kind::Look:
                text_ += n.behind ? (n.negative ? QStringLiteral("(?<!") : QStringLiteral("(?<="))
                                  : (n.negative ? QStringLiteral("(?!") : QStringLiteral("(?="));
                if (n.behind) ++behind_;
                write(n.items.front());
                if (n.behind) --behind_;
                text_ += u')';
                break;
            case Node::Kind::BackReference:
                if (references_.size() > std::size_t(kLastPlaceholder - kFirstPlaceholder)) {
                    throw SyntaxError{QStringLiteral("Too many back-references"), n.at};
                }
                text_ += QChar(char16_t(kFirstPlaceholder + references_.size()));
                references_.push_back(n.group);
                break;
            case Node::Kind::Repeat:
                repeat(n);
                break;
            case Node::Kind::LineStart:
                text_ += options_.multiline ? QStringLiteral("(?<![^\\x{a}\\x{d}\\x{2028}\\x{2029}])")
                                            : QStringLiteral("\\A");
                break;
            case Node::Kind::LineEnd:
                text_ += options_.multiline ? QStringLiteral("(?![^\\x{a}\\x{d}\\x{2028}\\x{2029}])")
                                            : QStringLiteral("\\z");
                break;
            case Node::Kind::WordBoundary:
            case Node::Kind::NotWordBoundary:
                text_ += boundary(n.kind == Node::Kind::NotWordBoundary);
                break;
        }
    }

    // A back-reference to JavaScript group `group`. When the group sits in a loop, JavaScript has cleared
    // it at the start of the loop's current iteration: a capture from an earlier iteration is then no
    // capture, and the reference matches the empty text.
    QString reference(int group) {
        const QString number = QString::number(out_.pcreGroup[std::size_t(group)]);
        const QString ref = options_.ignoreCase ? QStringLiteral("(?i:\\g{%1})").arg(number)
                                                : QStringLiteral("\\g{%1}").arg(number);
        if (out_.iterationMarks[std::size_t(group)].empty() || out_.callouts.size() + 2 > kMaxCallouts)
            return ref;
        out_.callouts.push_back(Callout{Callout::Kind::GroupCurrent, 0, 0, group});
        const std::size_t current = out_.callouts.size();
        out_.callouts.push_back(Callout{Callout::Kind::GroupStale, 0, 0, group});
        return QStringLiteral("(?:(?C%1)%2|(?C%3))").arg(current).arg(ref).arg(current + 1);
    }

    // PCRE2's own \b and \B are ASCII-only without UCP, as ECMAScript's are; with the u and i flags
    // (and with UCP) the boundary is spelled out with ECMAScript's word characters.
    QString boundary(bool negative) const {
        if (nativeBoundary_) return negative ? QStringLiteral("\\B") : QStringLiteral("\\b");
        const QString w = setText(wordCharacters(options_.unicode, options_.ignoreCase), false);
        return negative ? QStringLiteral("(?:(?<=%1)(?=%1)|(?<!%1)(?!%1))").arg(w)
                        : QStringLiteral("(?:(?<=%1)(?!%1)|(?<!%1)(?=%1))").arg(w);
    }

    QString chars(const Node& n) const {
        CharSet set = n.chars;
        std::unique_ptr<PropertyProbe> probe;
        if (!set.properties.empty()) {
            probe = std::make_unique<PropertyProbe>(set.properties);
            if (!probe->valid()) throw SyntaxError{QStringLiteral("Unsupported Unicode property"), n.at};
        }
        if (options_.ignoreCase) set = caseClosure(set, options_.unicode, probe.get());
        return setText(set, n.negated);
    }

    // The PCRE2 text of one character of `set` (or, when `negated`, of one not in it).
    QString setText(const CharSet& input, bool negated) const {
        CharSet set;
        set.properties = input.properties;
        for (const CodeRange& r : input.ranges) {
            // PCRE2 takes no surrogate code points in UTF mode; a valid subject holds none either.
            if (options_.unicode && r.lo <= 0xDFFF && r.hi >= 0xD800) {
                if (r.lo < 0xD800) set.ranges.push_back({r.lo, 0xD7FF});
                if (r.hi > 0xDFFF) set.ranges.push_back({0xE000, r.hi});
            } else {
                set.ranges.push_back(r);
            }
        }
        const bool nothing = set.isEmpty();
        bool everything = false;
        if (set.properties.empty()) {
            CharSet missing = set.complement(universe_);
            if (options_.unicode)
                missing.ranges.erase(
                    std::remove_if(missing.ranges.begin(), missing.ranges.end(),
                                   [](const CodeRange& r) { return r.lo >= 0xD800 && r.hi <= 0xDFFF; }),
                    missing.ranges.end());
            everything = missing.ranges.empty();
        }
        if (nothing || everything) {
            return nothing != negated ? QStringLiteral("(?!)") : QStringLiteral("(?s:.)");
        }
        if (!negated && set.properties.empty() && set.ranges.size() == 1 &&
            set.ranges[0].lo == set.ranges[0].hi) {
            QString single;
            appendCharacter(single, set.ranges[0].lo);
            return single;
        }
        QString text = negated ? QStringLiteral("[^") : QStringLiteral("[");
        for (const CodeRange& r : set.ranges) {
            text += hex(r.lo);
            if (r.hi != r.lo) text += u'-' + hex(r.hi);
        }
        for (const QString& p : set.properties) text += p;
        text += u']';
        return text;
    }

    static QString quantifier(std::uint32_t min, std::uint32_t max, bool greedy) {
        QString q;
        if (min == 0 && max == kUnbounded) {
            q = QStringLiteral("*");
        } else if (min == 1 && max == kUnbounded) {
            q = QStringLiteral("+");
        } else if (min == 0 && max == 1) {
            q = QStringLiteral("?");
        } else if (max == kUnbounded) {
            q = QStringLiteral("{%1,}").arg(min);
        } else if (min == max) {
            q = QStringLiteral("{%1}").arg(min);
        } else {
            q = QStringLiteral("{%1,%2}").arg(min).arg(max);
        }
        if (!greedy) q += u'?';
        return q;
    }

    // The body of a loop as one PCRE2 item.
    void atom(const Node& body) {
        if (body.kind == Node::Kind::Chars) {
            const QString text = chars(body);
            text_ += text.startsWith(u'(') ? QStringLiteral("(?:") + text + u')' : text;
            return;
        }
        text_ += QStringLiteral("(?:");
        write(body);
        text_ += u')';
    }

    void repeat(const Node& n) {
        const Node& body = n.items.front();
        if (body.kind == Node::Kind::Look) {
            // A quantified lookahead (lenient syntax): ECMAScript refuses its empty iterations beyond the
            // minimum, so it is tested once when the minimum is at least one and skipped otherwise.
            if (n.min == 0) text_ += QStringLiteral("(?:");
            write(body);
            if (n.min == 0) text_ += QStringLiteral("){0}");
            return;
        }
        const std::uint32_t max = n.max >= kEffectivelyUnbounded ? kUnbounded : n.max;
        if (n.min > kMaxCount || (max != kUnbounded && max > kMaxCount)) {
            throw SyntaxError{QStringLiteral("Repeat counts above %1 are not supported").arg(kMaxCount),
                              n.at};
        }
        const bool captures = !copy_ && hasCapture(body);
        if (captures && behind_ > 0 && n.min == max && n.min > 0) {
            // Inside a lookbehind ECMAScript matches from right to left, so the captures of a loop are
            // those of its leftmost iteration: the first iteration captures, the others do not.
            write(body);
            if (n.min > 1) {
                const bool wasCopy = copy_;
                copy_ = true;
                atom(body);
                copy_ = wasCopy;
                text_ += quantifier(n.min - 1, n.min - 1, true);
            }
            return;
        }
        const bool forget = captures && behind_ == 0 && max > 1;
        // JavaScript fails an iteration that matches nothing once the minimum is reached (PCRE2 would
        // take it and leave the loop): a callout at the end of such iterations refuses them.
        const bool checkEmpty =
            max > n.min && behind_ == 0 && canBeEmpty(body) && out_.callouts.size() < kMaxCallouts;
        if (checkEmpty && n.min == 0) {
            loop(body, forget, true, 0, max, n.greedy);
        } else if (checkEmpty && captures && n.min == 1) {
            // Writing the body twice (below) would number its groups twice. Instead only an iteration
            // that begins where the loop does may be empty: right for all but a first iteration that is
            // empty, after which PCRE2 leaves the loop where JavaScript tries further, non-empty ones.
            const int loopStart = nextGroup_++;
            text_ += QStringLiteral("()");
            loop(body, forget, true, 1, max, n.greedy, loopStart);
        } else if (checkEmpty && !captures && duplication_ < kMaxDuplication) {
            // The minimum first, where empty iterations are fine, then the others. Writing the body twice
            // is sound only without captures, which would get two numbers.
            ++duplication_;
            atom(body);
            if (n.min > 1) text_ += quantifier(n.min, n.min, true);
            loop(body, false, true, 0, max == kUnbounded ? kUnbounded : max - n.min, n.greedy);
            --duplication_;
        } else if (forget) {
            loop(body, true, false, n.min, max, n.greedy);
        } else {
            atom(body);
            text_ += quantifier(n.min, max, n.greedy);
        }
    }

    // A loop whose iterations start with an empty group (the mark of the last iteration's start): for
    // telling which captures are from the last iteration (`forget`), and for refusing empty iterations.
    void loop(const Node& body, bool forget, bool checkEmpty, std::uint32_t min, std::uint32_t max,
              bool greedy, int loopStart = 0) {
        const int mark = nextGroup_++;
        text_ += QStringLiteral("(?:()");
        if (forget) marks_.push_back(mark);
        write(body);
        if (forget) marks_.pop_back();
        if (checkEmpty && out_.callouts.size() < kMaxCallouts) {
            out_.callouts.push_back(Callout{Callout::Kind::NotEmpty, mark, loopStart, 0});
            text_ += QStringLiteral("(?C%1)").arg(out_.callouts.size());
        }
        text_ += u')' + quantifier(min, max, greedy);
    }

    const Parsed& parsed_;
    const EcmaRegex::Options& options_;
    const bool ucp_;
    const bool nativeBoundary_;
    const char32_t universe_;
    Translation out_;
    QString text_;
    int nextGroup_ = 1;
    std::vector<int> marks_;       // iteration marks of the loops being written
    std::vector<int> references_;  // the JavaScript group of each placeholder
    int behind_ = 0;               // lookbehinds being written
    bool copy_ = false;            // writing a copy whose groups do not capture
    int duplication_ = 0;          // loops being written twice
};

}  // namespace

Translation translate(const Parsed& parsed, const EcmaRegex::Options& options) {
    return Translator(parsed, options).run();
}

const std::vector<std::vector<char32_t>>& caseClasses(bool unicode) {
    return caseIndex(unicode).classes;
}

}  // namespace talemo::util::ecma
