#pragma once

#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

namespace talemo::util {

// A regular expression with ECMAScript syntax in Unicode mode (named groups, Unicode property classes,
// \u escapes), case-sensitive, not multi-line ("^" and "$" only at the ends of the text), "." not matching
// line ends. Patterns come from outside (servers, users): compiling never throws, a bad pattern gives no
// regex and an error text. Offsets and lengths are in UTF-16 code units, as in QString.
class EcmaRegex {
public:
    // One match: the whole match is group 0; an unmatched group has no text.
    struct Match {
        struct Group {
            qsizetype start = -1;   // UTF-16 offset in the subject, -1 when the group did not take part
            qsizetype length = 0;
            std::optional<QString> text;
        };
        std::vector<Group> groups;

        qsizetype start() const { return groups.front().start; }
        qsizetype length() const { return groups.front().length; }
        // The text of group `index`; the empty text for an unmatched or absent group.
        QString captured(std::size_t index) const;
    };

    // The compiled pattern, or none with the engine's reason in `error` (when given).
    static std::optional<EcmaRegex> compile(QStringView pattern, QString* error = nullptr);

    // Capturing groups (named and plain) the pattern declares.
    int captureCount() const { return captureCount_; }

    // The first match at or after `from` (a UTF-16 offset), or none. A match that the engine gives up on
    // (its step limit) counts as none.
    std::optional<Match> search(QStringView subject, qsizetype from = 0) const;
    bool matches(QStringView subject) const { return search(subject).has_value(); }

private:
    struct Code;
    explicit EcmaRegex(std::shared_ptr<const Code> code, int captureCount)
        : code_(std::move(code)), captureCount_(captureCount) {}

    std::shared_ptr<const Code> code_;
    int captureCount_ = 0;
};

}  // namespace talemo::util
