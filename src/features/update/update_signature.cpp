#include "features/update/update_signature.h"

#include <sodium.h>

#include <QRegularExpression>

namespace talemo::update {

namespace {

bool usable(const QString& field) {
    return !field.isEmpty() && !field.contains(u'\n') && !field.contains(u'\r');
}

std::optional<QByteArray> base64(const QString& text) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.isEmpty()) return std::nullopt;
    return *decoded;
}

}  // namespace

QString verdictName(UpdateSignatureVerdict verdict) {
    switch (verdict) {
        case UpdateSignatureVerdict::absent:
            return QStringLiteral("absent");
        case UpdateSignatureVerdict::invalid:
            return QStringLiteral("invalid");
        case UpdateSignatureVerdict::valid:
            return QStringLiteral("valid");
    }
    return QStringLiteral("invalid");
}

UpdateSignatureException::UpdateSignatureException(UpdateSignatureVerdict verdict)
    : std::runtime_error(verdict == UpdateSignatureVerdict::absent ? "update not signed"
                                                                   : "update signature invalid"),
      verdict_(verdict) {}

bool UpdateSignatureVerifier::verify(const QByteArray& message, const QByteArray& publicKey,
                                     const QByteArray& signature) {
    if (!ready_) {
        if (sodium_init() < 0) return false;
        ready_ = true;
    }
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(message.constData()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

const QStringList& statementKinds() {
    static const QStringList kinds{QStringLiteral("windows"),       QStringLiteral("android"),
                                   QStringLiteral("appimage"),      QStringLiteral("rpm"),
                                   QStringLiteral("deb"),           QStringLiteral("pacman"),
                                   QStringLiteral("admin-windows"), QStringLiteral("linux")};
    return kinds;
}

std::optional<QString> updateStatement(const QString& channel, const QString& kind, const QString& sha512,
                                       const QString& url, const QString& version) {
    for (const QString* field : {&kind, &channel, &version, &url, &sha512}) {
        if (!usable(*field)) return std::nullopt;
    }
    if (!statementKinds().contains(kind)) return std::nullopt;
    if (channel != u"stable" && channel != u"beta") return std::nullopt;
    return QStringList{QStringLiteral("talemo-update-v1"),   QStringLiteral("kind=") + kind,
                       QStringLiteral("channel=") + channel, QStringLiteral("version=") + version,
                       QStringLiteral("url=") + url,         QStringLiteral("sha512=") + sha512}
        .join(u'\n');
}

UpdateSignatureVerdict checkUpdateSignature(const SignatureInput& input, const QStringList& keys,
                                            UpdateSignatureVerifier& verifier) {
    if (!input.sig || input.sig->isEmpty()) return UpdateSignatureVerdict::absent;
    const auto statement = updateStatement(input.channel, input.kind, input.sha512.value_or(QString()),
                                           input.url, input.version);
    const auto signature = base64(*input.sig);
    if (!statement || !signature || signature->size() != 64) return UpdateSignatureVerdict::invalid;
    const QByteArray message = statement->toUtf8();
    for (const QString& key : keys) {
        const auto bytes = base64(key);
        if (!bytes || bytes->size() != 32) continue;
        if (verifier.verify(message, *bytes, *signature)) return UpdateSignatureVerdict::valid;
    }
    return UpdateSignatureVerdict::invalid;
}

QStringList updateKeysOf(const QString& setting) {
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return setting.split(separators, Qt::SkipEmptyParts);
}

}  // namespace talemo::update
