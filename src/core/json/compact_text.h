#pragma once

// Texts of records held many times over (a chat's messages and their attachments) in less memory than a
// QString: 16 bytes in the record; a text whose characters all fit in Latin-1 is kept one byte per
// character, up to 15 of them inside the field itself (a short name; 17 when they are ASCII), longer ones
// in one block shared between copies; ids and times (digits and time punctuation, up to 30) are packed in
// place; other texts are a shared block of UTF-16. Reading one as a QString makes a new QString. Each reads
// like the QString it holds: it converts to one, compares with texts of any kind, and offers the QString
// reading calls, so code written against a QString field compiles against it. OptionalText is the same
// for a text that may be absent, and reads like std::optional<QString> without the flag word.

#include <QHashFunctions>
#include <QLatin1String>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace talemo::json {

class OptionalText;
class Node;

namespace detail {

// Where an ISO-8601 time as the server writes it ("2024-05-01T10:00:00.000Z") has its punctuation, per
// word of eight bytes: a mask of those bytes, the bytes, and their packed codes.
struct TimeForm {
    std::size_t size;
    std::uint64_t punct[4];
    std::uint64_t bytes[4];
    std::uint64_t codes[4];
};
// The code of a character in the packed form ("0123456789-:T.Z+": digits and the punctuation of ISO-8601
// times), or -1.
constexpr int packedCode(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    switch (c) {
        case '-':
            return 10;
        case ':':
            return 11;
        case 'T':
            return 12;
        case '.':
            return 13;
        case 'Z':
            return 14;
        case '+':
            return 15;
        default:
            return -1;
    }
}

inline constexpr TimeForm kTimeForm = [] {
    constexpr char form[] = "0000-00-00T00:00:00.000Z";
    TimeForm t{sizeof form - 1, {}, {}, {}};
    for (std::size_t i = 0; i < t.size; ++i) {
        const char c = form[i];
        if (c == '0') continue;
        const unsigned shift = 8 * (i % 8);
        t.punct[i / 8] |= std::uint64_t{0xFF} << shift;
        t.bytes[i / 8] |= std::uint64_t{static_cast<unsigned char>(c)} << shift;
        t.codes[i / 8] |= static_cast<std::uint64_t>(packedCode(c)) << shift;
    }
    return t;
}();

// The low seven bits of each byte of a word, packed into its low 56 bits, and back.
constexpr std::uint64_t septetsOf(std::uint64_t w) {
    w = (w & 0x007F007F007F007FULL) | ((w & 0x7F007F007F007F00ULL) >> 1);
    w = (w & 0x00003FFF00003FFFULL) | ((w & 0x3FFF00003FFF0000ULL) >> 2);
    return (w & 0x000000000FFFFFFFULL) | ((w & 0x0FFFFFFF00000000ULL) >> 4);
}
constexpr std::uint64_t bytesOfSeptets(std::uint64_t x) {
    x = (x & 0x000000000FFFFFFFULL) | ((x & 0x00FFFFFFF0000000ULL) << 4);
    x = (x & 0x00003FFF00003FFFULL) | ((x & 0x0FFFC0000FFFC000ULL) << 2);
    return (x & 0x007F007F007F007FULL) | ((x & 0x3F803F803F803F80ULL) << 1);
}
static_assert(bytesOfSeptets(septetsOf(0x7F00412A7F01205AULL)) == 0x7F00412A7F01205AULL);

}  // namespace detail

// The shared storage of Text and OptionalText: 16 bytes, of which the last tells what the others hold:
// 0 the null text, 0x80 + n n Latin-1 characters in place (n <= 15), 0x40 + n n characters of digits and
// time punctuation packed two to a byte in place (16 <= n <= 30: an ISO-8601 time, a long id), 0x20 + n n
// other ASCII characters packed seven bits each in place (16 <= n <= 17: a longer name), kLatin1 or
// kUtf16 a pointer to a block of characters shared between copies, kAbsent nothing (an absent
// OptionalText). Every text is kept in its one canonical form (in place when it fits, Latin-1 whenever it
// can), so equal texts have equal forms.
class TextStorage {
public:
    TextStorage() noexcept { clearBytes(); }
    TextStorage(const TextStorage& other) noexcept;
    TextStorage(TextStorage&& other) noexcept {
        copyBytes(other);
        other.clearBytes();
    }
    TextStorage& operator=(const TextStorage& other) noexcept {
        if (this != &other) {
            TextStorage copy(other);
            swap(copy);
        }
        return *this;
    }
    TextStorage& operator=(TextStorage&& other) noexcept {
        if (this != &other) {
            release();
            copyBytes(other);
            other.clearBytes();
        }
        return *this;
    }
    ~TextStorage() { release(); }

    void swap(TextStorage& other) noexcept;

    // The text as a new QString.
    QString toQString() const;
    // The Latin-1 characters, when the text is kept that way; a packed text is unpacked into `scratch`.
    std::optional<std::string_view> latin1(char (&scratch)[32]) const;
    // The UTF-16 characters, when the text is kept that way.
    std::optional<QStringView> utf16() const;

    qsizetype textSize() const;
    bool textIsNull() const { return tag() == kNull; }
    // Whether these UTF-8 bytes take one of the in-place forms as they are (ASCII up to 17 characters, or
    // up to 30 packable ones). A short Latin-1 text that is not ASCII is kept in place too, once made
    // through a QString.
    static bool keptInPlace(std::string_view utf8);
    // The UTF-8 form (what the wire carries).
    std::string toUtf8String() const;
    // Sets `out` to the text of these UTF-8 bytes when it is kept in place, for bytes from whose start at
    // least 32 bytes are readable (a parsed document's string buffer: read in whole words); false (and
    // `out` unchanged) otherwise.
    static bool inPlaceFromPadded(std::string_view utf8, TextStorage& out) {
        return out.setInPlaceFromPadded(utf8);
    }
    // Sets `out` to the text of these UTF-8 bytes.
    static void utf8Into(std::string_view utf8, TextStorage& out) { out.setUtf8(utf8); }

    // Calls `f` with a view of the characters where they are kept: a QStringView of UTF-16 ones, else a
    // QLatin1String (a packed text is unpacked on the stack for the call). Both views read alike.
    template <class F>
    decltype(auto) visitView(F&& f) const {
        if (const auto u = utf16()) return f(*u);
        char scratch[32];
        const auto l = latin1(scratch);
        return f(l ? QLatin1String(l->data(), static_cast<qsizetype>(l->size())) : QLatin1String());
    }

    // Makes `out` a second holder of this text, for a text made on this thread that no other thread can
    // see yet: its block's count is raised without an atomic read-modify-write.
    void shareFreshInto(TextStorage& out) const noexcept;
    // Makes `out` a second holder of this text.
    void shareInto(TextStorage& out) const noexcept;

    bool equals(const TextStorage& other) const;
    bool equals(QStringView other) const;
    bool equals(QLatin1String other) const;
    int compare(const TextStorage& other) const;
    int compare(QStringView other) const;
    std::size_t textHash() const;

protected:
    static constexpr unsigned char kNull = 0x00;
    static constexpr unsigned char kInline = 0x80;
    static constexpr std::size_t kInlineMax = 15;
    static constexpr unsigned char kPacked = 0x40;
    static constexpr std::size_t kPackedMax = 30;
    static constexpr unsigned char kSeptets = 0x20;
    static constexpr std::size_t kSeptetsMax = 17;
    static constexpr unsigned char kLatin1 = 0xC0;
    static constexpr unsigned char kUtf16 = 0xC1;
    static constexpr unsigned char kAbsent = 0xFF;

    unsigned char tag() const { return bytes_[15]; }
    void setQString(const QString& text);
    void setUtf8(std::string_view utf8);
    // Sets the text of these UTF-8 bytes when it is kept in place; false (and nothing changed) otherwise.
    bool setInPlace(std::string_view utf8);
    // The same for bytes followed by at least 32 readable bytes (a parsed document's string buffer).
    bool setInPlaceFromPadded(std::string_view utf8);
    void setLatin1(const char* data, std::size_t size);
    // Sets a block of these Latin-1 characters, for a text that is not kept in place.
    void setLatin1Block(const char* data, std::size_t size);
    void setUtf16(const char16_t* data, std::size_t size);
    // An absent OptionalText, written in one store (a text read into it next reads its bytes back whole).
    struct AbsentForm {};
    explicit TextStorage(AbsentForm) noexcept { setBytes(0, std::uint64_t{kAbsent} << 56); }
    void setAbsent() {
        release();
        bytes_[15] = kAbsent;
    }
    [[gnu::always_inline]] void release() noexcept {
        if (tag() == kLatin1 || tag() == kUtf16) releaseBlock();
        clearBytes();
    }

private:
    struct Block;
    void releaseBlock() noexcept;
    void clearBytes() noexcept { setBytes(0, 0); }
    void setBytes(std::uint64_t low, std::uint64_t high) noexcept {
        using Words = std::uint64_t __attribute__((vector_size(16)));
        const Words words{low, high};
        std::memcpy(bytes_, &words, sizeof words);
    }
    void copyBytes(const TextStorage& other) noexcept {
        for (std::size_t i = 0; i < sizeof bytes_; ++i) bytes_[i] = other.bytes_[i];
    }
    Block* block() const;
    void setBlock(Block* b, unsigned char tag);

    alignas(8) unsigned char bytes_[16];
};

inline bool TextStorage::setInPlaceFromPadded(std::string_view utf8) {
    using Word = std::uint64_t;
    using Words = Word __attribute__((vector_size(16)));
    constexpr Word kHighBits = 0x8080808080808080ULL;
    const auto load8 = [](const char* at) {
        Word w;
        std::memcpy(&w, at, 8);
        return w;
    };
    constexpr const detail::TimeForm& kTimeForm = detail::kTimeForm;
    const char* p = utf8.data();
    const std::size_t n = utf8.size();
    Word low = 0, high = 0;
    if (n <= kInlineMax) {
        // Whole words, the bytes past the text masked off.
        low = load8(p);
        high = load8(p + 8);
        if (n < 8) {
            low &= (Word{1} << (8 * n)) - 1;
            high = 0;
        } else {
            high &= (Word{1} << (8 * (n - 8))) - 1;
        }
        if (((low | high) & kHighBits) != 0) return false;
        high |= Word{static_cast<unsigned char>(kInline + n)} << 56;
    } else if (n <= kPackedMax) {
        // Digits only (a long id) or a time as the server writes it, eight bytes at a time; any other text
        // the byte by byte way.
        constexpr Word kZeros = 0x3030303030303030ULL, kHighNibbles = 0xF0F0F0F0F0F0F0F0ULL,
                       kLowNibbles = 0x0F0F0F0F0F0F0F0FULL;
        const bool time = n == kTimeForm.size;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t start = 8 * k;
            if (start >= n) break;
            Word w = load8(p + start);
            if (n - start < 8) {
                const Word kept = (Word{1} << (8 * (n - start))) - 1;
                w = (w & kept) | (kZeros & ~kept);  // the bytes past the text count as '0' (code 0)
            }
            // The punctuation of a time stands where the form has it; every other byte is a digit.
            const Word punct = time ? kTimeForm.punct[k] : 0;
            if ((w & punct) != (time ? kTimeForm.bytes[k] : 0)) return setInPlace(utf8);
            w = (w & ~punct) | (kZeros & punct);
            if ((w & kHighNibbles) != kZeros || ((w + 0x0606060606060606ULL) & kHighNibbles) != kZeros)
                return setInPlace(utf8);
            // Each character's code, one to a byte; then two to a byte.
            Word x = (w & kLowNibbles) | (time ? kTimeForm.codes[k] : 0);
            x = (x | (x >> 4)) & 0x00FF00FF00FF00FFULL;
            x = (x | (x >> 8)) & 0x0000FFFF0000FFFFULL;
            x = (x | (x >> 16)) & 0x00000000FFFFFFFFULL;
            (k < 2 ? low : high) |= x << (32 * (k % 2));
        }
        high |= Word{static_cast<unsigned char>(kPacked + n)} << 56;
    } else {
        return false;
    }
    if (tag() == kLatin1 || tag() == kUtf16) releaseBlock();
    const Words words{low, high};
    std::memcpy(bytes_, &words, sizeof words);
    return true;
}

// A text that is always there (a QString field kept compact).
class Text : public TextStorage {
public:
    Text() = default;
    Text(const QString& text) { setQString(text); }
    Text(const char* utf8) { setUtf8(utf8 ? std::string_view(utf8) : std::string_view()); }
    Text(QLatin1String text) { setQString(QString(text)); }
    Text(QStringView text) { setQString(text.toString()); }
    Text(const char16_t* text) { setQString(QString::fromUtf16(text)); }
    // From UTF-8 bytes, as they come from the wire.
    static Text fromUtf8(std::string_view utf8) {
        Text t;
        t.setUtf8(utf8);
        return t;
    }

    Text& operator=(const QString& text) {
        setQString(text);
        return *this;
    }
    Text& operator=(const char* utf8) {
        setUtf8(utf8 ? std::string_view(utf8) : std::string_view());
        return *this;
    }

    operator QString() const { return toQString(); }

    void clear() { setQString(QString()); }

    // The reading calls of QString.
    bool isEmpty() const { return textSize() == 0; }
    bool isNull() const { return textIsNull(); }
    qsizetype size() const { return textSize(); }
    qsizetype length() const { return textSize(); }
    QByteArray toUtf8() const;
    std::string toStdString() const { return toUtf8String(); }
    QByteArray toLatin1() const { return toQString().toLatin1(); }
    std::u16string toStdU16String() const { return toQString().toStdU16String(); }

#define TALEMO_TEXT_FORWARD(name)                          \
    template <class... A>                                  \
    auto name(A&&... args) const {                         \
        return toQString().name(std::forward<A>(args)...); \
    }
    TALEMO_TEXT_FORWARD(left)
    TALEMO_TEXT_FORWARD(right)
    TALEMO_TEXT_FORWARD(mid)
    TALEMO_TEXT_FORWARD(sliced)
    TALEMO_TEXT_FORWARD(first)
    TALEMO_TEXT_FORWARD(last)
    TALEMO_TEXT_FORWARD(chopped)
    TALEMO_TEXT_FORWARD(section)
    TALEMO_TEXT_FORWARD(split)
    TALEMO_TEXT_FORWARD(trimmed)
    TALEMO_TEXT_FORWARD(simplified)
    TALEMO_TEXT_FORWARD(toLower)
    TALEMO_TEXT_FORWARD(toUpper)
    TALEMO_TEXT_FORWARD(toCaseFolded)
    TALEMO_TEXT_FORWARD(toInt)
    TALEMO_TEXT_FORWARD(toLongLong)
    TALEMO_TEXT_FORWARD(toULongLong)
    TALEMO_TEXT_FORWARD(toDouble)
    TALEMO_TEXT_FORWARD(arg)
    TALEMO_TEXT_FORWARD(repeated)
    TALEMO_TEXT_FORWARD(isRightToLeft)
    TALEMO_TEXT_FORWARD(normalized)
    TALEMO_TEXT_FORWARD(toUcs4)
    TALEMO_TEXT_FORWARD(localeAwareCompare)
#undef TALEMO_TEXT_FORWARD
    // Searches and comparisons read the characters where they are kept (no QString is made: paint paths
    // ask `url.startsWith(...)` on every frame); arguments only a QString takes go through one.
#define TALEMO_TEXT_VIEW_READ(name)                                          \
    template <class... A>                                                    \
    auto name(A&&... args) const {                                           \
        if constexpr (requires(QStringView u, QLatin1String l) {             \
                          u.name(args...);                                   \
                          l.name(args...);                                   \
                      }) {                                                   \
            return visitView([&](auto view) { return view.name(args...); }); \
        } else {                                                             \
            return toQString().name(std::forward<A>(args)...);               \
        }                                                                    \
    }
    TALEMO_TEXT_VIEW_READ(startsWith)
    TALEMO_TEXT_VIEW_READ(endsWith)
    TALEMO_TEXT_VIEW_READ(contains)
    TALEMO_TEXT_VIEW_READ(indexOf)
    TALEMO_TEXT_VIEW_READ(count)
    TALEMO_TEXT_VIEW_READ(compare)
#undef TALEMO_TEXT_VIEW_READ
    // Through the QString: Qt 6.4's Latin-1 lastIndexOf looks at the character past the view's end, so a
    // text kept in place would find a needle that is not in it.
    template <class... A>
    auto lastIndexOf(A&&... args) const {
        return toQString().lastIndexOf(std::forward<A>(args)...);
    }
    QChar at(qsizetype i) const {
        return visitView([i](auto view) { return QChar(view.at(i)); });
    }
    QChar front() const {
        return at(0);
    }
    QChar back() const {
        return at(size() - 1);
    }
    // Mutating calls work on a copy, as they would on a copy of a const QString.
    template <class... A>
    QString replaced(A&&... args) const {
        QString copy = toQString();
        copy.replace(std::forward<A>(args)...);
        return copy;
    }

    friend bool operator==(const Text& a, const Text& b) {
        return a.equals(b);
    }
    friend bool operator==(const Text& a, const QString& b) {
        return a.equals(QStringView(b));
    }
    friend bool operator==(const Text& a, QStringView b) {
        return a.equals(b);
    }
    friend bool operator==(const Text& a, QLatin1String b) {
        return a.equals(b);
    }
    friend bool operator==(const Text& a, const char16_t* b) {
        return a.equals(QStringView(b));
    }
    friend bool operator==(const Text& a, const char* b) {
        return a.equals(QString::fromUtf8(b));
    }
    friend bool operator<(const Text& a, const Text& b) {
        return a.TextStorage::compare(b) < 0;
    }
    friend bool operator<(const Text& a, const QString& b) {
        return a.TextStorage::compare(QStringView(b)) < 0;
    }
    friend bool operator<(const QString& a, const Text& b) {
        return b.TextStorage::compare(QStringView(a)) > 0;
    }

    friend QString operator+(const Text& a, const QString& b) {
        return a.toQString() + b;
    }
    friend QString operator+(const QString& a, const Text& b) {
        return a + b.toQString();
    }
    friend QString operator+(const Text& a, const Text& b) {
        return a.toQString() + b.toQString();
    }
    friend QString operator+(const Text& a, QChar b) {
        return a.toQString() + b;
    }
    friend QString operator+(QChar a, const Text& b) {
        return a + b.toQString();
    }
    friend QString operator+(const Text& a, const char* b) {
        return a.toQString() + QString::fromUtf8(b);
    }
    friend QString operator+(const char* a, const Text& b) {
        return QString::fromUtf8(a) + b.toQString();
    }
    friend QString operator+(const Text& a, QLatin1String b) {
        return a.toQString() + b;
    }
    friend QString operator+(QLatin1String a, const Text& b) {
        return a + b.toQString();
    }
};

// A text that may be absent, held without a flag word; reads like std::optional<QString>.
class OptionalText : public TextStorage {
public:
    using value_type = QString;

    OptionalText() noexcept : TextStorage(AbsentForm{}) {}
    OptionalText(std::nullopt_t) noexcept : TextStorage(AbsentForm{}) {}
    OptionalText(const QString& text) { setQString(text); }
    OptionalText(const char* utf8) { setUtf8(utf8 ? std::string_view(utf8) : std::string_view()); }
    OptionalText(QLatin1String text) { setQString(QString(text)); }
    OptionalText(const Text& text) : TextStorage(text) {}
    OptionalText(Text&& text) : TextStorage(std::move(text)) {}
    OptionalText(const std::optional<QString>& text) {
        if (text)
            setQString(*text);
        else
            setAbsent();
    }
    OptionalText(std::optional<Text>&& text) {
        if (text)
            static_cast<TextStorage&>(*this) = std::move(static_cast<TextStorage&>(*text));
        else
            setAbsent();
    }

    OptionalText& operator=(std::nullopt_t) noexcept {
        setAbsent();
        return *this;
    }
    OptionalText& operator=(const QString& text) {
        setQString(text);
        return *this;
    }
    OptionalText& operator=(const Text& text) {
        static_cast<TextStorage&>(*this) = text;
        return *this;
    }
    OptionalText& operator=(const char* utf8) {
        setUtf8(utf8 ? std::string_view(utf8) : std::string_view());
        return *this;
    }
    OptionalText& operator=(const std::optional<QString>& text) {
        if (text)
            setQString(*text);
        else
            setAbsent();
        return *this;
    }

    bool has_value() const noexcept { return tag() != kAbsent; }
    explicit operator bool() const noexcept { return has_value(); }

    // The value, as a new QString.
    QString operator*() const { return toQString(); }
    // `text->isEmpty()`: the value lives until the end of the full expression.
    struct Arrow {
        QString value;
        const QString* operator->() const { return &value; }
    };
    Arrow operator->() const { return Arrow{toQString()}; }
    QString value() const {
        if (!has_value()) throw std::bad_optional_access();
        return toQString();
    }
    template <class U>
    QString value_or(U&& fallback) const {
        return has_value() ? toQString() : QString(std::forward<U>(fallback));
    }
    void reset() noexcept { setAbsent(); }
    template <class... A>
    QString emplace(A&&... args) {
        setQString(QString(std::forward<A>(args)...));
        return toQString();
    }

    operator std::optional<QString>() const {
        return has_value() ? std::optional<QString>(toQString()) : std::nullopt;
    }

    friend bool operator==(const OptionalText& a, const OptionalText& b) {
        if (!a.has_value() || !b.has_value()) return a.has_value() == b.has_value();
        return a.equals(b);
    }
    friend bool operator==(const OptionalText& a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend bool operator==(const OptionalText& a, const QString& b) {
        return a.has_value() && a.equals(QStringView(b));
    }
    friend bool operator==(const OptionalText& a, QLatin1String b) { return a.has_value() && a.equals(b); }
    friend bool operator==(const OptionalText& a, const char16_t* b) {
        return a.has_value() && a.equals(QStringView(b));
    }
    friend bool operator==(const OptionalText& a, const std::optional<QString>& b) {
        if (!a.has_value() || !b) return a.has_value() == b.has_value();
        return a.equals(QStringView(*b));
    }
};

std::size_t hashOf(const Text& text);
std::size_t hashOf(const OptionalText& text);
void appendText(QString& out, const Text& text);
void appendText(QString& out, const OptionalText& text);

// A text as a key of Qt's hashes: hashes like the QString it holds.
inline std::size_t qHash(const Text& text, std::size_t seed = 0) noexcept {
    return qHash(text.toQString(), seed);
}

}  // namespace talemo::json
