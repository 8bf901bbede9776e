#include "core/json/compact_text.h"

#include <QByteArray>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/json/hashing.h"
#include "core/json/text_form.h"

namespace talemo::json {

// Characters too many to keep in place (Latin-1 bytes or UTF-16 units), shared between copies.
struct TextStorage::Block {
    std::atomic<std::uint32_t> refs;
    std::uint32_t size;
    alignas(char16_t) char data[2];

    const char* latin1() const { return data; }
    const char16_t* utf16() const { return reinterpret_cast<const char16_t*>(data); }

    static Block* make(std::size_t size, std::size_t unitBytes) {
        void* memory = std::malloc(offsetof(Block, data) + size * unitBytes);
        if (!memory) throw std::bad_alloc();
        auto* b = static_cast<Block*>(memory);
        new (&b->refs) std::atomic<std::uint32_t>(1);
        b->size = static_cast<std::uint32_t>(size);
        return b;
    }
};

namespace {

bool fitsLatin1(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() > 0xff) return false;
    }
    return true;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Whether none of the n bytes at p has its high bit set, a word at a time (the last word overlaps the one
// before it rather than reading past the text).
bool asciiBytes(const char* p, std::size_t n) {
    if (n >= 8) {
        std::uint64_t any = 0, word;
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            std::memcpy(&word, p + i, 8);
            any |= word;
        }
        std::memcpy(&word, p + n - 8, 8);
        return ((any | word) & kHighBits) == 0;
    }
    if (n >= 4) {
        std::uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        return ((first | last) & 0x80808080U) == 0;
    }
    unsigned char any = 0;
    for (std::size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
    return (any & 0x80) == 0;
}

bool isAscii(std::string_view bytes) {
    return asciiBytes(bytes.data(), bytes.size());
}

// The 16 characters of the packed form: digits and the punctuation of ISO-8601 times.
constexpr char kPackedChars[17] = "0123456789-:T.Z+";

// The packed code of every byte; kNotPacked for the bytes that have none.
constexpr unsigned char kNotPacked = 0x10;
constexpr auto kPackedCodes = [] {
    std::array<unsigned char, 256> codes{};
    for (int c = 0; c < 256; ++c) {
        const int code = detail::packedCode(static_cast<char>(c));
        codes[static_cast<std::size_t>(c)] = code < 0 ? kNotPacked : static_cast<unsigned char>(code);
    }
    return codes;
}();

QLatin1String latinView(std::string_view l) {
    return QLatin1String(l.data(), static_cast<qsizetype>(l.size()));
}

using Word = std::uint64_t;
static_assert(std::endian::native == std::endian::little, "the in-place forms are laid out byte by byte");
// Both words of the 16 bytes, written with one store: a text is copied on (as a 16-byte load) right after
// it is made, and a load that spans several smaller stores has to wait for them to reach the cache.
using Words = Word __attribute__((vector_size(16)));

Word load8(const char* p) {
    Word w;
    std::memcpy(&w, p, 8);
    return w;
}

// The 16 bytes of the septet form of n ASCII bytes (16 <= n <= septetsMax): the low seven bits of each
// byte, one after the other from the first, the tag in the last byte; none when n is out of that range or
// a byte is not ASCII.
std::optional<Words> septetWords(const char* p, std::size_t n, std::size_t septetsMax, unsigned char tag) {
    if (n < 16 || n > septetsMax) return std::nullopt;
    const Word first = load8(p), second = load8(p + 8);
    const Word last = n > 16 ? static_cast<unsigned char>(p[16]) : 0;
    if (((first | second | last) & kHighBits) != 0) return std::nullopt;
    const Word a = detail::septetsOf(first), b = detail::septetsOf(second);
    return Words{a | (b << 56), (b >> 8) | (last << 48) | (Word{static_cast<unsigned char>(tag + n)} << 56)};
}

}  // namespace

TextStorage::Block* TextStorage::block() const {
    Block* b;
    std::memcpy(&b, bytes_, sizeof b);
    return b;
}

void TextStorage::setBlock(Block* b, unsigned char t) {
    std::memcpy(bytes_, &b, sizeof b);
    bytes_[15] = t;
}

TextStorage::TextStorage(const TextStorage& other) noexcept {
    copyBytes(other);
    if (tag() == kLatin1 || tag() == kUtf16) block()->refs.fetch_add(1, std::memory_order_relaxed);
}

void TextStorage::shareFreshInto(TextStorage& out) const noexcept {
    out.release();
    out.copyBytes(*this);
    if (tag() == kLatin1 || tag() == kUtf16) {
        auto& refs = block()->refs;
        refs.store(refs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}

void TextStorage::shareInto(TextStorage& out) const noexcept {
    out.release();
    out.copyBytes(*this);
    if (tag() == kLatin1 || tag() == kUtf16) block()->refs.fetch_add(1, std::memory_order_relaxed);
}

void TextStorage::swap(TextStorage& other) noexcept {
    // Every form is a plain bit pattern owned by whoever holds the bytes.
    alignas(8) unsigned char keep[16];
    std::memcpy(keep, bytes_, 16);
    std::memcpy(bytes_, other.bytes_, 16);
    std::memcpy(other.bytes_, keep, 16);
}

void TextStorage::releaseBlock() noexcept {
    Block* b = block();
    // The only holder frees it without a read-modify-write: no other thread holds it to copy it.
    if (b->refs.load(std::memory_order_acquire) == 1 || b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        std::free(b);
}

void TextStorage::setUtf16(const char16_t* data, std::size_t size) {
    release();
    Block* b = Block::make(size, sizeof(char16_t));
    std::memcpy(b->data, data, size * sizeof(char16_t));
    setBlock(b, kUtf16);
}

void TextStorage::setQString(const QString& text) {
    if (text.isNull()) {
        release();
        return;
    }
    if (static_cast<std::size_t>(text.size()) > UINT32_MAX)
        throw std::length_error("json::Text: text too long");
    const auto n = static_cast<std::size_t>(text.size());
    if (!fitsLatin1(text)) {
        setUtf16(reinterpret_cast<const char16_t*>(text.utf16()), n);
        return;
    }
    if (n <= kPackedMax) {
        char small[kPackedMax];
        for (std::size_t i = 0; i < n; ++i)
            small[i] = static_cast<char>(text.at(static_cast<qsizetype>(i)).unicode());
        setLatin1(small, n);
        return;
    }
    const QByteArray latin = text.toLatin1();
    setLatin1(latin.constData(), n);
}

namespace {

// The n <= 8 bytes at p as the low bytes of a word, the others zero.
Word lowBytes(const char* p, std::size_t n) {
    if (n == 8) return load8(p);
    if (n >= 4) {
        std::uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        return Word{first} | (Word{last} << (8 * (n - 4)));
    }
    Word w = 0;
    for (std::size_t i = 0; i < n; ++i) w |= Word{static_cast<unsigned char>(p[i])} << (8 * i);
    return w;
}

// The 16 bytes of the packed form of n packable bytes (16 <= n <= packedMax), or none.
std::optional<Words> packedWords(const char* p, std::size_t n, std::size_t packedMax,
                                 unsigned char packedTag) {
    if (n > packedMax) return std::nullopt;
    Word low = 0, high = 0;
    // One byte at a time, leaving at the first byte that has no code (a name or a word fails on its first
    // letter); the early exit also keeps the loop scalar, which is faster here than the vector form.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const std::size_t first = n < 16 ? n : 16;
    for (std::size_t i = 0; i < first; ++i) {
        const unsigned char code = kPackedCodes[u[i]];
        if (code == kNotPacked) return std::nullopt;
        low |= Word{code} << (4 * i);
    }
    for (std::size_t i = 16; i < n; ++i) {
        const unsigned char code = kPackedCodes[u[i]];
        if (code == kNotPacked) return std::nullopt;
        high |= Word{code} << (4 * (i - 16));
    }
    high |= Word{static_cast<unsigned char>(packedTag + n)} << 56;
    return Words{low, high};
}

// The 16 bytes of a text of these UTF-8 bytes kept in place (ASCII up to kInlineMax characters, up to
// kPackedMax packable ones, or kSeptetsMax other ASCII ones), made in two words, or none when it is not
// kept in place.
std::optional<Words> inPlaceWords(const char* p, std::size_t n, std::size_t inlineMax,
                                  unsigned char inlineTag, std::size_t packedMax, unsigned char packedTag,
                                  std::size_t septetsMax, unsigned char septetsTag) {
    Word low = 0, high = 0;
    if (n <= inlineMax) {
        if (n > 8) {
            low = load8(p);
            high = load8(p + n - 8) >> (8 * (16 - n));  // bytes 8 .. n-1
        } else {
            low = lowBytes(p, n);
        }
        if (((low | high) & kHighBits) != 0) return std::nullopt;
        high |= Word{static_cast<unsigned char>(inlineTag + n)} << 56;
        return Words{low, high};
    }
    if (const auto packed = packedWords(p, n, packedMax, packedTag)) return packed;
    return septetWords(p, n, septetsMax, septetsTag);
}

}  // namespace

bool TextStorage::keptInPlace(std::string_view utf8) {
    return inPlaceWords(utf8.data(), utf8.size(), kInlineMax, kInline, kPackedMax, kPacked, kSeptetsMax,
                        kSeptets)
        .has_value();
}

bool TextStorage::setInPlace(std::string_view utf8) {
    const auto words = inPlaceWords(utf8.data(), utf8.size(), kInlineMax, kInline, kPackedMax, kPacked,
                                    kSeptetsMax, kSeptets);
    if (!words) return false;
    release();
    std::memcpy(bytes_, &*words, sizeof *words);
    return true;
}

void TextStorage::setLatin1(const char* data, std::size_t size) {
    release();
    if (size <= kInlineMax) {
        std::memcpy(bytes_, data, size);
        bytes_[15] = static_cast<unsigned char>(kInline + size);
        return;
    }
    // Past the in-place size, the packed and septet forms take only ASCII, as from UTF-8.
    if (!setInPlace(std::string_view(data, size))) setLatin1Block(data, size);
}

void TextStorage::setLatin1Block(const char* data, std::size_t size) {
    release();
    Block* b = Block::make(size, 1);
    std::memcpy(b->data, data, size);
    setBlock(b, kLatin1);
}

void TextStorage::setUtf8(std::string_view utf8) {
    if (utf8.size() > UINT32_MAX) throw std::length_error("json::Text: text too long");
    if (setInPlace(utf8)) return;
    if (isAscii(utf8)) {
        setLatin1Block(utf8.data(), utf8.size());
        return;
    }
    setQString(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::optional<std::string_view> TextStorage::latin1(char (&scratch)[32]) const {
    const unsigned char t = tag();
    if (t >= kInline && t <= kInline + kInlineMax) {
        return std::string_view(reinterpret_cast<const char*>(bytes_), t - kInline);
    }
    if (t > kPacked + kInlineMax && t <= kPacked + kPackedMax) {
        const std::size_t n = t - kPacked;
        for (std::size_t i = 0; i < n; ++i) {
            scratch[i] = kPackedChars[i % 2 == 0 ? bytes_[i / 2] & 0x0f : bytes_[i / 2] >> 4];
        }
        return std::string_view(scratch, n);
    }
    if (t >= kSeptets + 16 && t <= kSeptets + kSeptetsMax) {
        Word low, high;
        std::memcpy(&low, bytes_, 8);
        std::memcpy(&high, bytes_ + 8, 8);
        const Word first = detail::bytesOfSeptets(low & 0x00FFFFFFFFFFFFFFULL);
        const Word second = detail::bytesOfSeptets((low >> 56) | ((high & 0x0000FFFFFFFFFFFFULL) << 8));
        std::memcpy(scratch, &first, 8);
        std::memcpy(scratch + 8, &second, 8);
        scratch[16] = static_cast<char>((high >> 48) & 0x7F);
        return std::string_view(scratch, t - kSeptets);
    }
    if (t == kLatin1) {
        const Block* b = block();
        return std::string_view(b->latin1(), b->size);
    }
    return std::nullopt;
}

std::optional<QStringView> TextStorage::utf16() const {
    if (tag() != kUtf16) return std::nullopt;
    const Block* b = block();
    return QStringView(b->utf16(), static_cast<qsizetype>(b->size));
}

QString TextStorage::toQString() const {
    if (const auto u = utf16()) return u->toString();
    char scratch[32];
    if (const auto l = latin1(scratch)) return QString(latinView(*l));
    return QString();
}

qsizetype TextStorage::textSize() const {
    const unsigned char t = tag();
    if (t >= kInline && t <= kInline + kInlineMax) return t - kInline;
    if (t > kPacked + kInlineMax && t <= kPacked + kPackedMax) return t - kPacked;
    if (t >= kSeptets + 16 && t <= kSeptets + kSeptetsMax) return t - kSeptets;
    if (t == kLatin1 || t == kUtf16) return static_cast<qsizetype>(block()->size);
    return 0;
}

std::string TextStorage::toUtf8String() const {
    char scratch[32];
    if (const auto l = latin1(scratch); l && isAscii(*l)) return std::string(*l);
    return toQString().toStdString();
}

bool TextStorage::equals(const TextStorage& other) const {
    if (tag() == other.tag() && tag() != kLatin1 && tag() != kUtf16) {
        return std::memcmp(bytes_, other.bytes_, 15) == 0 || textSize() == 0;
    }
    if (const auto u = other.utf16()) return equals(*u);
    char scratchA[32], scratchB[32];
    const auto a = latin1(scratchA);
    const auto b = other.latin1(scratchB);
    if (a && b) return *a == *b;
    // A null or absent text equals only an empty one; a UTF-16 text never equals a Latin-1 one.
    return textSize() == 0 && other.textSize() == 0;
}

bool TextStorage::equals(QStringView other) const {
    if (const auto u = utf16()) return *u == other;
    char scratch[32];
    if (const auto l = latin1(scratch)) return latinView(*l) == other;
    return other.isEmpty();
}

bool TextStorage::equals(QLatin1String other) const {
    if (const auto u = utf16()) return *u == other;
    char scratch[32];
    if (const auto l = latin1(scratch)) return latinView(*l) == other;
    return other.isEmpty();
}

int TextStorage::compare(QStringView other) const {
    if (const auto u = utf16()) return u->compare(other);
    char scratch[32];
    if (const auto l = latin1(scratch)) return latinView(*l).compare(other);
    return other.isEmpty() ? 0 : -1;
}

int TextStorage::compare(const TextStorage& other) const {
    if (const auto u = other.utf16()) return compare(*u);
    char theirs[32];
    if (const auto l = other.latin1(theirs)) {
        char ours[32];
        if (const auto mine = latin1(ours)) {
            // Latin-1 orders by code unit like UTF-16 does.
            const int c = mine->compare(*l);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        if (const auto u = utf16()) return u->compare(latinView(*l));
        return l->empty() ? 0 : -1;
    }
    return textSize() == 0 ? 0 : 1;
}

std::size_t TextStorage::textHash() const {
    // By UTF-16 code units, so that every form of one text hashes alike.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    auto mixIn = [&h](std::uint16_t unit) {
        h ^= unit;
        h *= 0x100000001b3ULL;
    };
    char scratch[32];
    if (const auto u = utf16()) {
        for (const QChar c : *u) mixIn(c.unicode());
    } else if (const auto l = latin1(scratch)) {
        for (const char c : *l) mixIn(static_cast<unsigned char>(c));
    }
    return static_cast<std::size_t>(hashMix(h));
}

QByteArray Text::toUtf8() const {
    char scratch[32];
    if (const auto l = latin1(scratch); l && isAscii(*l)) {
        return QByteArray(l->data(), static_cast<qsizetype>(l->size()));
    }
    return toQString().toUtf8();
}

std::size_t hashOf(const Text& text) {
    return text.textHash();
}

std::size_t hashOf(const OptionalText& text) {
    return text ? hashCombine(0x51ed27ULL, text.textHash()) : std::size_t{0x6e0e};
}

void appendText(QString& out, const Text& text) {
    appendText(out, text.toQString());
}

void appendText(QString& out, const OptionalText& text) {
    if (text) {
        appendText(out, text.toQString());
    } else {
        out += QLatin1String("null");
    }
}

}  // namespace talemo::json
