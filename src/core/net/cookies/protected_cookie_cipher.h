#pragma once

#include <memory>

#include "core/net/cookies/cookie_cipher.h"
#include "core/net/cookies/cookie_store.h"

namespace talemo::platform {
class DataProtection;
}

namespace talemo::net {

// The cookie jars' cipher: the text's UTF-8 bytes sealed by DataProtection, written as standard Base64 with
// padding. Decrypting text that is not Base64, damaged, or sealed under another key gives none; malformed
// UTF-8 in the opened bytes is replaced, not refused.
class ProtectedCookieCipher final : public CookieCipher {
public:
    explicit ProtectedCookieCipher(std::shared_ptr<const platform::DataProtection> protection);
    std::optional<QString> encrypt(const QString& text) const override;
    std::optional<QString> decrypt(const QString& text) const override;

private:
    std::shared_ptr<const platform::DataProtection> protection_;
};

// The cipher source the application hands to the process-wide cookie registry at start-up: the
// protected cipher over the process's data protection.
CookieJarRegistry::CipherSource protectedCookieCiphers();

}  // namespace talemo::net
