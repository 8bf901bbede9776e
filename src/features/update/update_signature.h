#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace talemo::update {

enum class UpdateSignatureVerdict { absent, invalid, valid };

QString verdictName(UpdateSignatureVerdict verdict);

// An offered update refused for its signature: "update not signed" or "update signature invalid".
class UpdateSignatureException : public std::runtime_error {
public:
    explicit UpdateSignatureException(UpdateSignatureVerdict verdict);
    UpdateSignatureVerdict verdict() const { return verdict_; }

private:
    UpdateSignatureVerdict verdict_;
};

// Ed25519 detached verification (libsodium, initialised on the first call).
class UpdateSignatureVerifier {
public:
    virtual ~UpdateSignatureVerifier() = default;
    virtual bool verify(const QByteArray& message, const QByteArray& publicKey, const QByteArray& signature);

private:
    bool ready_ = false;
};

// The artifact kinds a statement may name.
const QStringList& statementKinds();

// The six lines that bind one installer to one version and channel; none when a field is empty, holds a line
// break, or the kind or channel is not known.
std::optional<QString> updateStatement(const QString& channel, const QString& kind, const QString& sha512,
                                       const QString& url, const QString& version);

struct SignatureInput {
    QString channel;  // the wire name of the manifest file's channel
    QString kind;
    std::optional<QString> sha512;
    std::optional<QString> sig;
    QString url;
    QString version;
};

// Absent without a signature; valid when a key of the list (standard base64 of 32 bytes; others skipped)
// verifies the 64-byte signature over the statement; invalid otherwise.
UpdateSignatureVerdict checkUpdateSignature(const SignatureInput& input, const QStringList& keys,
                                            UpdateSignatureVerifier& verifier);

// The keys of a setting: base64 texts separated by commas, blanks or line breaks. An empty setting trusts
// nothing.
QStringList updateKeysOf(const QString& setting);

}  // namespace talemo::update
