#include "core/platform/protected_cookie_cipher.h"

#include <QByteArray>

#include "core/platform/data_protection.h"

namespace talemo::platform {

ProtectedCookieCipher::ProtectedCookieCipher(std::shared_ptr<const DataProtection> protection)
    : protection_(std::move(protection)) {}

std::optional<QString> ProtectedCookieCipher::encrypt(const QString& text) const {
    return QString::fromLatin1(protection_->protect(text.toUtf8()).toBase64());
}

std::optional<QString> ProtectedCookieCipher::decrypt(const QString& text) const {
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // Non-Latin-1 characters are not Base64 either; toLatin1 turned them into '?', which fails above.
    const auto plain = protection_->unprotect(*decoded);
    if (!plain) return std::nullopt;
    return QString::fromUtf8(*plain);
}

}  // namespace talemo::platform
