#include "core/net/cookies/protected_cookie_cipher.h"

#include <QByteArray>
#include <QCoroTask>

#include "core/platform/data_protection.h"

namespace talemo::net {

ProtectedCookieCipher::ProtectedCookieCipher(std::shared_ptr<const platform::DataProtection> protection)
    : protection_(std::move(protection)) {}

std::optional<QString> ProtectedCookieCipher::encrypt(const QString& text) const {
    return QString::fromLatin1(protection_->protect(text.toUtf8()).toBase64());
}

std::optional<QString> ProtectedCookieCipher::decrypt(const QString& text) const {
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // Non-Latin-1 characters are not Base64 either; toLatin1 turned them into '?', which fails above.
    const auto plain = protection_->unprotect(*decoded);
    if (!plain) return std::nullopt;
    return QString::fromUtf8(*plain);
}

CookieJarRegistry::CipherSource protectedCookieCiphers() {
    // One cipher for the process, made on first use: opening the data protection may ask the keyring.
    auto cipher = std::make_shared<std::shared_ptr<const CookieCipher>>();
    return [cipher]() -> QCoro::Task<std::shared_ptr<const CookieCipher>> {
        // Copies: QCoro's co_return moves from a non-const lvalue, which would empty the kept cipher.
        if (*cipher) co_return std::shared_ptr<const CookieCipher>(*cipher);
        auto protection = co_await platform::DataProtection::shared();
        if (!*cipher) *cipher = std::make_shared<ProtectedCookieCipher>(std::move(protection));
        co_return std::shared_ptr<const CookieCipher>(*cipher);
    };
}

}  // namespace talemo::net
