#pragma once

// Internal to EcmaRegex: the ECMAScript pattern reader and its translation to a PCRE2 pattern.
// Only ecma_regex*.cpp and their tests include this header.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

#include "shared/util/ecma_regex.h"

namespace talemo::util::ecma {

inline constexpr std::uint32_t kUnbounded = UINT32_MAX;
inline constexpr char32_t kMaxUnit = 0xFFFF;
inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

struct CodeRange {
    char32_t lo;
    char32_t hi;
};

// A set of characters (code units without the u flag, code points with it): sorted, disjoint and
// non-adjacent ranges, plus PCRE2 property items such as "\p{Lu}" (Unicode mode only). The set is the
// union of both parts.
struct CharSet {
    std::vector<CodeRange> ranges;
    std::vector<QString> properties;

    void add(char32_t lo, char32_t hi);
    void add(char32_t c) { add(c, c); }
    void add(const CharSet& other);
    bool contains(char32_t c) const;  // ranges only
    bool isEmpty() const { return ranges.empty() && properties.empty(); }
    // Every character up to `max` that the ranges leave out; the set must have no properties.
    CharSet complement(char32_t max) const;
};

// One node of a parsed pattern.
struct Node {
    enum class Kind {
        Empty,
        Chars,            // one character of `chars` (or, when `negated`, one not in it)
        Sequence,         // `items` one after the other
        Alternatives,     // one of `items`, tried in order
        Group,            // `items[0]`; capturing when `group` > 0
        Look,             // an assertion on `items[0]`: ahead or `behind`, `negative` or not
        BackReference,    // the text of capture `group` (or of the group called `name`)
        Repeat,           // `items[0]` from `min` to `max` times, `greedy` or not
        LineStart,        // ^
        LineEnd,          // $
        WordBoundary,     // \b
        NotWordBoundary,  // \B
    };
    Kind kind = Kind::Empty;
    CharSet chars;
    bool negated = false;
    std::vector<Node> items;
    int group = 0;
    QString name;
    bool behind = false;
    bool negative = false;
    std::uint32_t min = 1;
    std::uint32_t max = 1;
    bool greedy = true;
    qsizetype at = 0;  // UTF-16 offset in the pattern, for error texts
};

// A parsed pattern: the tree, the number of capturing groups and their names (index 0 unused; an
// unnamed group has an empty name).
struct Parsed {
    Node root;
    int captureCount = 0;
    std::vector<QString> names;
};

// A syntax error found while reading or translating: the message and where in the pattern.
struct SyntaxError {
    QString message;
    qsizetype at = -1;
};

// Reads `pattern` with ECMAScript's syntax: with the u flag when `options.unicode`, else with the lenient
// syntax that web browsers accept (Annex B of ECMA-262). The flags i and s shape the sets of \w, \W and
// "." already. Throws SyntaxError.
Parsed parse(QStringView pattern, const EcmaRegex::Options& options);

// The characters of \w and of word boundaries: ASCII letters, digits and "_", plus U+017F and U+212A
// with both the u and i flags (their case folding is an ASCII letter).
CharSet wordCharacters(bool unicode, bool ignoreCase);

// A check that a PCRE2 callout makes while matching, for what PCRE2 cannot say itself.
struct Callout {
    enum class Kind {
        NotEmpty,      // fails when the loop iteration that began at group `mark` has matched nothing,
                       // unless it began where the loop did (group `loopStart`, when not 0)
        GroupCurrent,  // fails unless JavaScript group `group` holds a capture of the current iterations
        GroupStale,    // fails when it does
    };
    Kind kind = Kind::NotEmpty;
    int mark = 0;
    int loopStart = 0;
    int group = 0;
};

// A pattern translated for PCRE2 (16-bit code units).
struct Translation {
    QString pattern;
    std::uint32_t compileOptions = 0;
    int captureCount = 0;
    std::vector<QString> names;  // per JavaScript group, index 0 unused
    std::vector<int> pcreGroup;  // per JavaScript group: its PCRE2 group number; [0] = 0
    // Per JavaScript group: the PCRE2 groups that mark the start of the last iteration of each loop
    // around it. JavaScript clears a loop's captures when an iteration starts, so a capture that begins
    // before any of these marks is from an earlier iteration and counts as unset.
    std::vector<std::vector<int>> iterationMarks;
    std::vector<Callout> callouts;  // callout n is callouts[n - 1]
};

// Translates a parsed pattern. Throws SyntaxError for what the translation does not support.
Translation translate(const Parsed& parsed, const EcmaRegex::Options& options);

// The case-equivalence classes of ECMAScript's "i" flag (simple case folding with the u flag, upper-case
// mapping without it), each sorted, listed by first member.
const std::vector<std::vector<char32_t>>& caseClasses(bool unicode);

}  // namespace talemo::util::ecma
