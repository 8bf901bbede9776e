#pragma once

#include <QString>
#include <optional>

namespace talemo::net {

// Protects the text of the cookie jar files. Implementations are stateless after construction and may be
// used from the disk worker thread.
class CookieCipher {
public:
    virtual ~CookieCipher() = default;
    // The protected form of `text`, or none when this cipher cannot protect it.
    virtual std::optional<QString> encrypt(const QString& text) const = 0;
    // The text, or none when the protected form is damaged or was made for someone else.
    virtual std::optional<QString> decrypt(const QString& text) const = 0;
};

}  // namespace talemo::net
