#pragma once

// Writes compact JSON text straight into a buffer, value by value, without building a JSON tree first:
// for large records written often (the outbox file). The text is the one the client's JSON writer gives for
// the same values (`Json::dump()` with no indent, non-ASCII kept, invalid UTF-8 replaced): the same
// escapes, the same number forms, keys in the order they are written. Texts given as UTF-16 are written as
// UTF-8; an unpaired surrogate becomes "?", as the toolkit's own conversion does.
//
//     json::TextWriter w;
//     w.beginObject().key("v").value(std::int64_t{1}).key("items").beginArray();
//     ...
//     w.endArray().endObject();
//     QByteArray text = w.take();
//
// Light header: no JSON library.

#include <QByteArray>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/instant.h"
#include "core/json/json_fwd.h"

namespace talemo::json {

class TextWriter {
public:
    explicit TextWriter(std::size_t reserve = 0);

    TextWriter& beginObject();
    TextWriter& endObject();
    TextWriter& beginArray();
    TextWriter& endArray();
    // The key of the next member: a plain name (ASCII letters, digits, "_"), written as it stands.
    TextWriter& key(std::string_view key);

    TextWriter& value(QStringView text);
    TextWriter& value(const QString& text) { return value(QStringView(text)); }
    // UTF-8 bytes; an invalid sequence is written as U+FFFD.
    TextWriter& utf8(std::string_view text);
    TextWriter& value(std::int64_t number);
    TextWriter& value(bool flag);
    // The text of Instant::toIso8601.
    TextWriter& value(const Instant& time);
    TextWriter& null();
    // A value of the client's JSON type, as its writer writes it (invalid UTF-8 replaced).
    TextWriter& json(const Json& value);

    // A text, or null when none.
    TextWriter& value(const std::optional<QString>& text) {
        return text ? value(QStringView(*text)) : null();
    }
    TextWriter& value(const std::optional<std::int64_t>& number) { return number ? value(*number) : null(); }
    TextWriter& value(const std::optional<Instant>& time) { return time ? value(*time) : null(); }
    // Not for other types (a literal would otherwise pick the flag).
    template <class T>
    TextWriter& value(const T*) = delete;

    // The text so far.
    std::string_view text() const { return {out_.constData(), size_}; }
    QByteArray take();

private:
    // Room for `n` more bytes at `end()`.
    char* room(std::size_t n) {
        if (size_ + n > static_cast<std::size_t>(out_.size())) grow(n);
        return out_.data() + size_;
    }
    void grow(std::size_t n);
    void put(char c) { *room(1) = c, ++size_; }
    void put(const char* bytes, std::size_t n);
    void separate() {
        if (comma_) put(',');
        comma_ = true;
    }
    void quoted(QStringView text);

    // The bytes written are the first `size_` of `out_`; the rest is room, not yet written.
    QByteArray out_;
    std::size_t size_ = 0;
    bool comma_ = false;  // a value was written at this level: the next one needs a comma first
};

}  // namespace talemo::json
