#pragma once

#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

namespace talemo::util {

// A regular expression with the syntax and matches of JavaScript's RegExp (ECMA-262, as Node 20 runs
// it), so that a pattern the server evaluates gives the same result here. The flags are options: the u
// flag (on by default) and without it the lenient syntax of web browsers, i, m and s; the g flag is
// searchAll. Patterns come from outside (servers, users): compiling never throws, a pattern that
// JavaScript refuses (or that this engine cannot run, see ecma_regex.md) gives no regex and an error
// text to show. Offsets and lengths are in UTF-16 code units, as in QString and in JavaScript.
class EcmaRegex {
public:
    struct Options {
        // The u flag: the pattern and the text are read as code points, the syntax is strict and \p{…}
        // is available. Without it they are UTF-16 code units and the syntax is the lenient one.
        bool unicode = true;
        bool ignoreCase = false;  // the i flag
        bool multiline = false;   // the m flag: "^" and "$" also at line terminators
        bool dotAll = false;      // the s flag: "." also matches line terminators
    };

    // One match: the whole match is group 0; an unmatched group has no text.
    struct Match {
        struct Group {
            qsizetype start = -1;  // UTF-16 offset in the subject, -1 when the group did not take part
            qsizetype length = 0;
            std::optional<QString> text;
        };
        std::vector<Group> groups;

        qsizetype start() const { return groups.front().start; }
        qsizetype length() const { return groups.front().length; }
        // The text of group `index`; the empty text for an unmatched or absent group.
        QString captured(std::size_t index) const;
    };

    // The compiled pattern with the u flag and no other, or none with the reason in `error` (when given).
    static std::optional<EcmaRegex> compile(QStringView pattern, QString* error = nullptr);
    static std::optional<EcmaRegex> compile(QStringView pattern, const Options& options,
                                            QString* error = nullptr);

    const Options& options() const;

    // Capturing groups (named and plain) the pattern declares.
    int captureCount() const { return captureCount_; }
    // The number of the group called `name`, or -1; the name of group `number`, empty when it has none.
    int groupNumber(QStringView name) const;
    QString groupName(int number) const;

    // The first match at or after `from` (a UTF-16 offset), or none. Matching has a step and a memory
    // limit: when a pattern needs more on this text (catastrophic backtracking), the search gives none
    // and says so in `error`; `error` is cleared otherwise.
    std::optional<Match> search(QStringView subject, qsizetype from = 0, QString* error = nullptr) const;
    bool matches(QStringView subject, QString* error = nullptr) const {
        return search(subject, 0, error).has_value();
    }

    // Every match from the start of the subject, as JavaScript's matchAll and replace with the g flag
    // find them: each search starts where the last match ended, one character further after an empty
    // match. When the limit stops a search, the matches before it and the reason in `error`.
    std::vector<Match> searchAll(QStringView subject, QString* error = nullptr) const;

private:
    struct Code;
    explicit EcmaRegex(std::shared_ptr<const Code> code, int captureCount)
        : code_(std::move(code)), captureCount_(captureCount) {}

    std::shared_ptr<const Code> code_;
    int captureCount_ = 0;
};

}  // namespace talemo::util
