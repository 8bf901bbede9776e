#include "shared/util/ecma_regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QByteArray>

namespace talemo::util {

struct EcmaRegex::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

namespace {

// UTF-16 code units taken by the UTF-8 sequences of `bytes` between `from` and `to` (byte offsets at
// sequence starts). A four-byte sequence is a surrogate pair; every other sequence is one unit.
qsizetype utf16Units(const QByteArray& bytes, qsizetype from, qsizetype to) {
    qsizetype units = 0;
    for (qsizetype i = from; i < to; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if ((b & 0xC0) == 0x80) continue;  // continuation byte
        units += (b >= 0xF0) ? 2 : 1;
    }
    return units;
}

// The byte offset in `bytes` of the UTF-16 offset `units`.
qsizetype byteOffsetOf(const QByteArray& bytes, qsizetype units) {
    qsizetype i = 0;
    while (i < bytes.size() && units > 0) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const qsizetype step = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        units -= step == 4 ? 2 : 1;
        i = std::min(bytes.size(), i + step);
    }
    return i;
}

QString pcreError(int code) {
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    return n < 0 ? QStringLiteral("error %1").arg(code)
                 : QString::fromUtf8(reinterpret_cast<const char*>(buffer), n);
}

}  // namespace

QString EcmaRegex::Match::captured(std::size_t index) const {
    if (index >= groups.size() || !groups[index].text) return {};
    return *groups[index].text;
}

std::optional<EcmaRegex> EcmaRegex::compile(QStringView pattern, QString* error) {
    const QByteArray utf8 = pattern.toUtf8();
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (context == nullptr) {
        if (error) *error = QStringLiteral("out of memory");
        return std::nullopt;
    }
    // \u{...} as in ECMAScript's Unicode mode, beside \uhhhh of PCRE2_ALT_BSUX.
    pcre2_set_compile_extra_options(context, PCRE2_EXTRA_ALT_BSUX);
    pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.constData()), utf8.size(),
                                         PCRE2_UTF | PCRE2_UCP | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF |
                                             PCRE2_DOLLAR_ENDONLY,
                                         &code, &offset, context);
    pcre2_compile_context_free(context);
    if (compiled == nullptr) {
        if (error) *error = pcreError(code);
        return std::nullopt;
    }
    auto holder = std::make_shared<Code>();
    holder->code = compiled;
    uint32_t groups = 0;
    pcre2_pattern_info(compiled, PCRE2_INFO_CAPTURECOUNT, &groups);
    return EcmaRegex(std::move(holder), static_cast<int>(groups));
}

std::optional<EcmaRegex::Match> EcmaRegex::search(QStringView subject, qsizetype from) const {
    const QByteArray utf8 = subject.toUtf8();
    const qsizetype start = byteOffsetOf(utf8, std::max<qsizetype>(0, from));
    if (from > subject.size()) return std::nullopt;
    const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_->code, nullptr), &pcre2_match_data_free);
    if (!data) return std::nullopt;
    const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(utf8.constData()), utf8.size(),
                               static_cast<PCRE2_SIZE>(start), 0, data.get(), nullptr);
    if (rc <= 0) return std::nullopt;  // no match, or an error such as the match limit
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    Match match;
    match.groups.resize(static_cast<std::size_t>(captureCount_) + 1);
    for (int i = 0; i < rc && i <= captureCount_; ++i) {
        const PCRE2_SIZE begin = ovector[2 * i];
        const PCRE2_SIZE end = ovector[2 * i + 1];
        if (begin == PCRE2_UNSET || end < begin) continue;
        auto& group = match.groups[static_cast<std::size_t>(i)];
        const auto b = static_cast<qsizetype>(begin);
        const auto e = static_cast<qsizetype>(end);
        group.start = utf16Units(utf8, 0, b);
        group.length = utf16Units(utf8, b, e);
        group.text = QString::fromUtf8(utf8.constData() + b, e - b);
    }
    return match;
}

}  // namespace talemo::util
