#pragma once

// A signing key pair made for one test: the public half as the updater's key text, and signatures of a text
// or of the statement of one build.
#include <gtest/gtest.h>
#include <sodium.h>

#include <QByteArray>
#include <QString>

#include "features/update/update_signature.h"

namespace talemo::test {

struct UpdateKeyPair {
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, 0);
    QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, 0);
    UpdateKeyPair() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }
    QString key() const { return QString::fromLatin1(publicKey.toBase64()); }
    QString sign(const QString& text) const {
        QByteArray signature(crypto_sign_BYTES, 0);
        const QByteArray message = text.toUtf8();
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.constData()),
                             static_cast<unsigned long long>(message.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return QString::fromLatin1(signature.toBase64());
    }
    // The signature of a linux build's statement.
    QString sign(const QString& channel, const QString& version, const QString& url,
                 const QString& sha) const {
        return sign(*update::updateStatement(channel, QStringLiteral("linux"), sha, url, version));
    }
};

}  // namespace talemo::test
