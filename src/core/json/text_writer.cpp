#include "core/json/text_writer.h"

#include <cstring>
#include <nlohmann/json.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/json/instant_text.h"
#include "core/json/utf8.h"

namespace talemo::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// What each ASCII byte is written as inside a quoted text: 0 as itself, 'u' as a \u00XX escape, any other
// value as a backslash and that letter (the short escapes of the JSON writer).
constexpr auto kEscapes = [] {
    struct Table {
        char of[128] = {};
    } t;
    for (int c = 0; c < 0x20; ++c) t.of[c] = 'u';
    t.of[static_cast<unsigned char>('\b')] = 'b';
    t.of[static_cast<unsigned char>('\t')] = 't';
    t.of[static_cast<unsigned char>('\n')] = 'n';
    t.of[static_cast<unsigned char>('\f')] = 'f';
    t.of[static_cast<unsigned char>('\r')] = 'r';
    t.of[static_cast<unsigned char>('"')] = '"';
    t.of[static_cast<unsigned char>('\\')] = '\\';
    return t;
}();

// Writes one ASCII byte at `at` (at most 6 bytes) and returns the end.
char* ascii(char* at, unsigned char c) {
    const char e = kEscapes.of[c];
    if (e == 0) {
        *at++ = static_cast<char>(c);
    } else if (e == 'u') {
        *at++ = '\\';
        *at++ = 'u';
        *at++ = '0';
        *at++ = '0';
        *at++ = kHex[c >> 4];
        *at++ = kHex[c & 0xF];
    } else {
        *at++ = '\\';
        *at++ = e;
    }
    return at;
}

}  // namespace

TextWriter::TextWriter(std::size_t reserve) {
    out_.resize(static_cast<qsizetype>(std::max<std::size_t>(reserve, 64)));
}

void TextWriter::grow(std::size_t n) {
    const std::size_t want = std::max(size_ + n, static_cast<std::size_t>(out_.size()) * 2);
    out_.resize(static_cast<qsizetype>(want));
}

void TextWriter::put(const char* bytes, std::size_t n) {
    std::memcpy(room(n), bytes, n);
    size_ += n;
}

QByteArray TextWriter::take() {
    out_.truncate(static_cast<qsizetype>(size_));
    size_ = 0;
    comma_ = false;
    return std::move(out_);
}

TextWriter& TextWriter::beginObject() {
    separate();
    put('{');
    comma_ = false;
    return *this;
}

TextWriter& TextWriter::endObject() {
    put('}');
    comma_ = true;
    return *this;
}

TextWriter& TextWriter::beginArray() {
    separate();
    put('[');
    comma_ = false;
    return *this;
}

TextWriter& TextWriter::endArray() {
    put(']');
    comma_ = true;
    return *this;
}

TextWriter& TextWriter::key(std::string_view key) {
    char* at = room(key.size() + 4);
    if (comma_) *at++ = ',';
    *at++ = '"';
    std::memcpy(at, key.data(), key.size());
    at += key.size();
    *at++ = '"';
    *at++ = ':';
    size_ = static_cast<std::size_t>(at - out_.data());
    comma_ = false;
    return *this;
}

void TextWriter::quoted(QStringView text) {
    const auto n = static_cast<std::size_t>(text.size());
    // At most six bytes for one unit (an escape), two quotes.
    char* at = room(n * 6 + 2);
    *at++ = '"';
    const char16_t* p = text.utf16();
    const char16_t* const end = p + n;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(0x20), high = _mm_set1_epi16(0x7f);
    const __m128i quote = _mm_set1_epi16('"'), backslash = _mm_set1_epi16('\\');
#endif
    while (p < end) {
#if defined(__SSE2__)
        // Eight units at a time while they are plain ASCII (0x20 to 0x7f, no quote, no backslash): the
        // bulk of ids, names and words.
        while (end - p >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // Units from 0x8000 up are negative here, so below 0x20 too.
            const __m128i special =
                _mm_or_si128(_mm_or_si128(_mm_cmplt_epi16(v, low), _mm_cmpgt_epi16(v, high)),
                             _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)));
            if (_mm_movemask_epi8(special) != 0) break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(v, v));
            at += 8;
            p += 8;
        }
        if (p == end) break;
#endif
        const char16_t u = *p++;
        if (u < 0x80 && kEscapes.of[u] == 0) {
            *at++ = static_cast<char>(u);
        } else if (u < 0x80) {
            at = ascii(at, static_cast<unsigned char>(u));
        } else if (u < 0x800) {
            *at++ = static_cast<char>(0xC0 | (u >> 6));
            *at++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u > 0xDFFF) {
            *at++ = static_cast<char>(0xE0 | (u >> 12));
            *at++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *at++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0xDC00 && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (*p++ - 0xDC00);
            *at++ = static_cast<char>(0xF0 | (cp >> 18));
            *at++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *at++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *at++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *at++ = '?';  // an unpaired surrogate
        }
    }
    *at++ = '"';
    size_ = static_cast<std::size_t>(at - out_.data());
}

TextWriter& TextWriter::value(QStringView text) {
    separate();
    quoted(text);
    return *this;
}

TextWriter& TextWriter::utf8(std::string_view text) {
    if (!isValidUtf8(text)) return json(Json(std::string(text)));
    separate();
    char* at = room(text.size() * 6 + 2);
    *at++ = '"';
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            at = ascii(at, b);
        else
            *at++ = c;
    }
    *at++ = '"';
    size_ = static_cast<std::size_t>(at - out_.data());
    return *this;
}

TextWriter& TextWriter::value(std::int64_t number) {
    separate();
    char digits[24];
    char* at = digits + sizeof digits;
    // Through the unsigned magnitude, so the smallest number has one too.
    std::uint64_t n =
        number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
    do {
        *--at = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    if (number < 0) *--at = '-';
    put(at, static_cast<std::size_t>(digits + sizeof digits - at));
    return *this;
}

TextWriter& TextWriter::value(bool flag) {
    separate();
    if (flag)
        put("true", 4);
    else
        put("false", 5);
    return *this;
}

TextWriter& TextWriter::value(const Instant& time) {
    separate();
    char* at = room(kIso8601MaxLength + 2);
    *at++ = '"';
    at += writeIso8601(time, at);
    *at++ = '"';
    size_ = static_cast<std::size_t>(at - out_.data());
    return *this;
}

TextWriter& TextWriter::null() {
    separate();
    put("null", 4);
    return *this;
}

TextWriter& TextWriter::json(const Json& value) {
    separate();
    const std::string text = value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    put(text.data(), text.size());
    return *this;
}

}  // namespace talemo::json
