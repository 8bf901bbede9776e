#include "shared/util/ecma_regex.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include "shared/util/ecma_regex_syntax.h"

namespace talemo::util {

namespace {

// Bounds of one search (per start position), far above what a sound pattern needs on a log or a card
// answer, low enough that a catastrophic pattern gives up within a fraction of a second.
constexpr std::uint32_t kMatchLimit = 5'000'000;
constexpr std::uint32_t kDepthLimit = 1'000'000;
constexpr std::uint32_t kHeapLimitKib = 128 * 1024;
constexpr std::uint32_t kParensNestLimit = 1000;

QString pcreError(int code) {
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
    return n < 0 ? QStringLiteral("error %1").arg(code)
                 : QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), n);
}

PCRE2_SPTR unitsOf(QStringView text) {
    static const char16_t empty[1] = {0};
    return reinterpret_cast<PCRE2_SPTR>(text.isNull() ? empty : text.utf16());
}

}  // namespace

struct EcmaRegex::Code {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    Options options;
    ecma::Translation translation;

    Code() = default;
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;
    ~Code() {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

namespace {

// Whether JavaScript group `group` holds a capture of the current iterations of the loops around it,
// from `startOf` (the start offset of a PCRE2 group, PCRE2_UNSET when it has none).
bool isCurrent(const ecma::Translation& t, int group, const auto& startOf) {
    const PCRE2_SIZE start = startOf(t.pcreGroup[std::size_t(group)]);
    if (start == PCRE2_UNSET) return false;
    for (const int mark : t.iterationMarks[std::size_t(group)]) {
        const PCRE2_SIZE iterationStart = startOf(mark);
        if (iterationStart == PCRE2_UNSET || start < iterationStart) return false;
    }
    return true;
}

// The checks of the translation's callouts; returning 1 fails the match at this point (PCRE2 then
// backtracks), 0 lets it go on.
int onCallout(pcre2_callout_block* block, void* data) {
    const auto& t = *static_cast<const ecma::Translation*>(data);
    if (block->callout_number == 0 || block->callout_number > t.callouts.size()) return 0;
    const ecma::Callout& check = t.callouts[block->callout_number - 1];
    const auto startOf = [block](int group) -> PCRE2_SIZE {
        return std::uint32_t(group) < block->capture_top ? block->offset_vector[2 * group] : PCRE2_UNSET;
    };
    switch (check.kind) {
        case ecma::Callout::Kind::NotEmpty: {
            const PCRE2_SIZE iterationStart = startOf(check.mark);
            if (iterationStart != block->current_position) return 0;
            return check.loopStart != 0 && startOf(check.loopStart) == iterationStart ? 0 : 1;
        }
        case ecma::Callout::Kind::GroupCurrent:
            return isCurrent(t, check.group, startOf) ? 0 : 1;
        case ecma::Callout::Kind::GroupStale:
            return isCurrent(t, check.group, startOf) ? 1 : 0;
    }
    return 0;
}

}  // namespace

QString EcmaRegex::Match::captured(std::size_t index) const {
    if (index >= groups.size() || !groups[index].text) return {};
    return *groups[index].text;
}

std::optional<EcmaRegex> EcmaRegex::compile(QStringView pattern, QString* error) {
    return compile(pattern, Options{}, error);
}

std::optional<EcmaRegex> EcmaRegex::compile(QStringView pattern, const Options& options, QString* error) {
    auto holder = std::make_shared<Code>();
    holder->options = options;
    try {
        holder->translation = ecma::translate(ecma::parse(pattern, options), options);
    } catch (const ecma::SyntaxError& e) {
        if (error) *error = QStringLiteral("%1 at position %2").arg(e.message).arg(e.at);
        return std::nullopt;
    }
    const ecma::Translation& t = holder->translation;
    const std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    if (!context) {
        if (error) *error = QStringLiteral("out of memory");
        return std::nullopt;
    }
    pcre2_set_parens_nest_limit(context.get(), kParensNestLimit);
    int code = 0;
    PCRE2_SIZE offset = 0;
    holder->code = pcre2_compile(unitsOf(t.pattern), PCRE2_SIZE(t.pattern.size()), t.compileOptions, &code,
                                 &offset, context.get());
    if (!holder->code) {
        if (error) {
            *error = code == PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH
                         ? QStringLiteral("Lookbehind of variable length is not supported")
                         : QStringLiteral("Pattern not supported: %1").arg(pcreError(code));
        }
        return std::nullopt;
    }
    holder->context = pcre2_match_context_create(nullptr);
    if (!holder->context) {
        if (error) *error = QStringLiteral("out of memory");
        return std::nullopt;
    }
    pcre2_set_match_limit(holder->context, kMatchLimit);
    pcre2_set_depth_limit(holder->context, kDepthLimit);
    pcre2_set_heap_limit(holder->context, kHeapLimitKib);
    if (!t.callouts.empty())
        pcre2_set_callout(holder->context, &onCallout, const_cast<ecma::Translation*>(&t));
    const int groups = t.captureCount;
    if (error) error->clear();
    return EcmaRegex(std::move(holder), groups);
}

const EcmaRegex::Options& EcmaRegex::options() const {
    return code_->options;
}

int EcmaRegex::groupNumber(QStringView name) const {
    const auto& names = code_->translation.names;
    for (std::size_t i = 1; i < names.size(); ++i) {
        if (!names[i].isEmpty() && names[i] == name) return int(i);
    }
    return -1;
}

QString EcmaRegex::groupName(int number) const {
    const auto& names = code_->translation.names;
    return number > 0 && std::size_t(number) < names.size() ? names[std::size_t(number)] : QString();
}

namespace {

// The text as PCRE2 gets it. With the u flag PCRE2 wants valid UTF-16, and it is told not to check it
// (its check of only the part before the start offset that lookbehinds need misjudges assertions at
// the start of a lookbehind): lone surrogates become U+FFFD, which keeps every offset.
struct Subject {
    QStringView text;
    QString repaired;
    QStringView units;

    Subject(QStringView subject, bool unicode) : text(subject), units(subject) {
        if (!unicode) return;
        for (qsizetype i = 0; i < subject.size(); ++i) {
            const QChar c = subject[i];
            if (c.isHighSurrogate() && i + 1 < subject.size() && subject[i + 1].isLowSurrogate()) {
                ++i;
            } else if (c.isSurrogate()) {
                if (repaired.isNull()) repaired = subject.toString();
                repaired[i] = QChar::ReplacementCharacter;
            }
        }
        if (!repaired.isNull()) units = repaired;
    }
};

// One search with prepared match data; none with `error` set when the engine gave up.
std::optional<EcmaRegex::Match> searchWith(const pcre2_code* code, pcre2_match_context* context,
                                           const ecma::Translation& t, bool unicode, pcre2_match_data* data,
                                           const Subject& subject, qsizetype from, QString* error) {
    if (error) error->clear();
    if (from < 0) from = 0;
    if (from > subject.units.size()) return std::nullopt;
    // A start between the halves of a pair is the start of the pair, as in JavaScript.
    if (unicode && from > 0 && from < subject.units.size() && subject.units[from].isLowSurrogate() &&
        subject.units[from - 1].isHighSurrogate()) {
        --from;
    }
    const int rc = pcre2_match(code, unitsOf(subject.units), PCRE2_SIZE(subject.units.size()),
                               PCRE2_SIZE(from), unicode ? PCRE2_NO_UTF_CHECK : 0u, data, context);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) {
        if (error) {
            *error =
                rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT
                    ? QStringLiteral("The pattern needs too many steps on this text (it backtracks too much)")
                    : QStringLiteral("Matching failed: %1").arg(pcreError(rc));
        }
        return std::nullopt;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    const auto startOf = [&](int group) -> PCRE2_SIZE {
        return group < rc ? ovector[2 * group] : PCRE2_UNSET;
    };
    EcmaRegex::Match match;
    match.groups.resize(std::size_t(t.captureCount) + 1);
    for (int i = 0; i <= t.captureCount; ++i) {
        const int p = t.pcreGroup[std::size_t(i)];
        const PCRE2_SIZE end = p < rc ? ovector[2 * p + 1] : PCRE2_UNSET;
        // A capture from an earlier iteration of a loop around the group: JavaScript has cleared it.
        if (!isCurrent(t, i, startOf) || end == PCRE2_UNSET) continue;
        auto& group = match.groups[std::size_t(i)];
        group.start = qsizetype(startOf(p));
        group.length = qsizetype(end) - group.start;
        group.text = subject.text.mid(group.start, group.length).toString();
    }
    return match;
}

using MatchData = std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)>;

}  // namespace

std::optional<EcmaRegex::Match> EcmaRegex::search(QStringView subject, qsizetype from, QString* error) const {
    const MatchData data(pcre2_match_data_create_from_pattern(code_->code, nullptr), &pcre2_match_data_free);
    if (!data) {
        if (error) *error = QStringLiteral("out of memory");
        return std::nullopt;
    }
    return searchWith(code_->code, code_->context, code_->translation, code_->options.unicode, data.get(),
                      Subject(subject, code_->options.unicode), from, error);
}

std::vector<EcmaRegex::Match> EcmaRegex::searchAll(QStringView subject, QString* error) const {
    std::vector<Match> out;
    const MatchData data(pcre2_match_data_create_from_pattern(code_->code, nullptr), &pcre2_match_data_free);
    if (!data) {
        if (error) *error = QStringLiteral("out of memory");
        return out;
    }
    const bool unicode = code_->options.unicode;
    const Subject text(subject, unicode);
    qsizetype from = 0;
    while (from <= subject.size()) {
        auto match = searchWith(code_->code, code_->context, code_->translation, unicode, data.get(), text,
                                from, error);
        if (!match) break;
        qsizetype next = match->start() + match->length();
        if (match->length() == 0) {
            // An empty match: go on one character further (a whole surrogate pair with the u flag).
            const bool pair = unicode && next + 1 < subject.size() && subject[next].isHighSurrogate() &&
                              subject[next + 1].isLowSurrogate();
            next += pair ? 2 : 1;
        }
        out.push_back(std::move(*match));
        from = next;
    }
    return out;
}

}  // namespace talemo::util
