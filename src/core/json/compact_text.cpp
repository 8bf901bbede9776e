#include "core/json/compact_text.h"

#include <QByteArray>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/json/hashing.h"
#include "core/json/text_form.h"

namespace talemo::json {

// Latin-1 characters too many to keep in place, shared between copies.
struct TextStorage::Block {
    std::atomic<std::uint32_t> refs;
    std::uint32_t size;
    char data[1];
};

namespace {

bool fitsLatin1(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() > 0xff) return false;
    }
    return true;
}

bool isAscii(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

TextStorage::Block* TextStorage::block() const {
    Block* b;
    std::memcpy(&b, bytes_, sizeof b);
    return b;
}

TextStorage::TextStorage(const TextStorage& other) noexcept {
    copyBytes(other);
    if (tag() == kQString) {
        new (bytes_) QString(*other.qstring());
    } else if (tag() == kHeap) {
        block()->refs.fetch_add(1, std::memory_order_relaxed);
    }
}

void TextStorage::swap(TextStorage& other) noexcept {
    // Every form is a plain bit pattern whose owner is whoever holds the bytes (a QString is relocatable).
    alignas(8) unsigned char keep[24];
    std::memcpy(keep, bytes_, 24);
    std::memcpy(bytes_, other.bytes_, 24);
    std::memcpy(other.bytes_, keep, 24);
}

void TextStorage::release() noexcept {
    if (tag() == kQString) {
        reinterpret_cast<QString*>(bytes_)->~QString();
    } else if (tag() == kHeap) {
        Block* b = block();
        if (b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) std::free(b);
    }
    clearBytes();
}

void TextStorage::setLatin1(const char* data, std::size_t size) {
    release();
    if (size <= kInlineMax) {
        std::memcpy(bytes_, data, size);
        bytes_[23] = static_cast<unsigned char>(kInline + size);
        return;
    }
    auto* b = static_cast<Block*>(std::malloc(offsetof(Block, data) + size));
    if (!b) throw std::bad_alloc();
    new (&b->refs) std::atomic<std::uint32_t>(1);
    b->size = static_cast<std::uint32_t>(size);
    std::memcpy(b->data, data, size);
    std::memcpy(bytes_, &b, sizeof b);
    bytes_[23] = kHeap;
}

void TextStorage::setQString(QString text) {
    if (!text.isNull() && text.size() <= static_cast<qsizetype>(UINT32_MAX) && fitsLatin1(text)) {
        const qsizetype n = text.size();
        char small[kInlineMax];
        if (n <= static_cast<qsizetype>(kInlineMax)) {
            for (qsizetype i = 0; i < n; ++i) small[i] = static_cast<char>(text.at(i).unicode());
            setLatin1(small, static_cast<std::size_t>(n));
        } else {
            const QByteArray latin = text.toLatin1();
            setLatin1(latin.constData(), static_cast<std::size_t>(latin.size()));
        }
        return;
    }
    release();
    new (bytes_) QString(std::move(text));
}

void TextStorage::setUtf8(std::string_view utf8) {
    if (utf8.size() <= UINT32_MAX && isAscii(utf8)) {
        setLatin1(utf8.data(), utf8.size());
        return;
    }
    setQString(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::optional<std::string_view> TextStorage::latin1() const {
    const unsigned char t = tag();
    if (t >= kInline && t <= kInline + kInlineMax) {
        return std::string_view(reinterpret_cast<const char*>(bytes_), t - kInline);
    }
    if (t == kHeap) {
        const Block* b = block();
        return std::string_view(b->data, b->size);
    }
    return std::nullopt;
}

QString TextStorage::toQString() const {
    if (const QString* s = qstring()) return *s;
    if (const auto l = latin1()) return QString::fromLatin1(l->data(), static_cast<qsizetype>(l->size()));
    return QString();
}

qsizetype TextStorage::textSize() const {
    if (const QString* s = qstring()) return s->size();
    if (const auto l = latin1()) return static_cast<qsizetype>(l->size());
    return 0;
}

std::string TextStorage::toUtf8String() const {
    if (const auto l = latin1(); l && isAscii(*l)) return std::string(*l);
    return toQString().toStdString();
}

bool TextStorage::equals(const TextStorage& other) const {
    const auto a = latin1();
    const auto b = other.latin1();
    if (a && b) return *a == *b;
    if (!a && !b) {
        const QString* x = qstring();
        const QString* y = other.qstring();
        if (x && y) return *x == *y;
        return x == y;
    }
    // One is kept as Latin-1, so the other (a QString) can equal it only when both are empty.
    return textSize() == 0 && other.textSize() == 0;
}

bool TextStorage::equals(QStringView other) const {
    if (const QString* s = qstring()) return QStringView(*s) == other;
    if (const auto l = latin1()) {
        return QLatin1String(l->data(), static_cast<qsizetype>(l->size())) == other;
    }
    return other.isEmpty();
}

bool TextStorage::equals(QLatin1String other) const {
    if (const QString* s = qstring()) return *s == other;
    if (const auto l = latin1()) return QLatin1String(l->data(), static_cast<qsizetype>(l->size())) == other;
    return other.isEmpty();
}

int TextStorage::compare(QStringView other) const {
    if (const QString* s = qstring()) return QStringView(*s).compare(other);
    if (const auto l = latin1()) {
        return QLatin1String(l->data(), static_cast<qsizetype>(l->size())).compare(other);
    }
    return other.isEmpty() ? 0 : -1;
}

int TextStorage::compare(const TextStorage& other) const {
    if (const QString* s = other.qstring()) return compare(QStringView(*s));
    if (const auto l = other.latin1()) {
        if (const auto mine = latin1()) {
            // Latin-1 orders by code unit like UTF-16 does.
            const int c = mine->compare(*l);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        return -QLatin1String(l->data(), static_cast<qsizetype>(l->size())).compare(*qstring());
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
    if (const QString* s = qstring()) {
        for (const QChar c : *s) mixIn(c.unicode());
    } else if (const auto l = latin1()) {
        for (const char c : *l) mixIn(static_cast<unsigned char>(c));
    }
    return static_cast<std::size_t>(hashMix(h));
}

QByteArray Text::toUtf8() const {
    if (const auto l = latin1(); l && isAscii(*l)) {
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
        out += QStringLiteral("null");
    }
}

}  // namespace talemo::json
