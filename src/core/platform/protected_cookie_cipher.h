#pragma once

#include <memory>

#include "core/net/cookie_cipher.h"

namespace talemo::platform {

class DataProtection;

// The cookie jars' cipher: the text's UTF-8 bytes sealed by DataProtection, written as standard Base64 with
// padding. Decrypting text that is not Base64, damaged, or sealed under another key gives none; malformed
// UTF-8 in the opened bytes is replaced, not refused.
class ProtectedCookieCipher final : public net::CookieCipher {
public:
    explicit ProtectedCookieCipher(std::shared_ptr<const DataProtection> protection);
    std::optional<QString> encrypt(const QString& text) const override;
    std::optional<QString> decrypt(const QString& text) const override;

private:
    std::shared_ptr<const DataProtection> protection_;
};

}  // namespace talemo::platform
