// Text envelopes, check values and key derivation: what is an envelope, what opens and what never does.
#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <memory>
#include <vector>

#include "features/safes/safe_crypto.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::safes;

namespace {

const QByteArray kKey(32, '\x11');
const QByteArray kOtherKey(32, '\x22');

QString body(int n, char c = 'A') {
    return QString(n, QChar::fromLatin1(c));
}

// An envelope of raw plaintext bytes (not necessarily UTF-8) under kKey.
QString envelopeOfBytes(const QByteArray& plain, const QString& ad) {
    const QByteArray nonce(24, '\x05');
    QByteArray sealed(plain.size() + 16, Qt::Uninitialized);
    unsigned long long written = 0;
    const QByteArray adBytes = ad.toUtf8();
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(sealed.data()), &written,
        reinterpret_cast<const unsigned char*>(plain.constData()), plain.size(),
        reinterpret_cast<const unsigned char*>(adBytes.constData()), adBytes.size(), nullptr,
        reinterpret_cast<const unsigned char*>(nonce.constData()),
        reinterpret_cast<const unsigned char*>(kKey.constData()));
    return encodeSafeEnvelope(nonce, sealed, kSafeTextPrefix);
}

}  // namespace

TEST(SafeEnvelope, RecognisesOnlyTheExactForm) {
    struct Case {
        QString text;
        bool envelope;
    };
    const std::vector<Case> cases = {
        {"sv1." + body(54), true},        {"sv2." + body(54), true},
        {"sv1." + body(53), false},       {"sv1." + body(55) + "-_", true},
        {"SV1." + body(54), false},       {"sv3." + body(54), false},
        {"sv0." + body(54), false},       {"sv1." + body(54) + "\n", false},
        {"sv1." + body(54) + " ", false}, {"sv1." + body(54) + "=", false},
        {" sv1." + body(54), false},      {"sv1." + body(30) + "+" + body(30), false},
        {"sv1" + body(55), false},        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSafeEnvelope(c.text), c.envelope) << c.text.toStdString();
        if (!c.envelope) {
            EXPECT_FALSE(decodeSafeEnvelope(c.text)) << c.text.toStdString();
            EXPECT_FALSE(SodiumSafeSealer().open(kKey, c.text, "ad")) << c.text.toStdString();
        }
    }
    EXPECT_TRUE(isSafeFilesEnvelope("sv2." + body(54)));
    EXPECT_FALSE(isSafeFilesEnvelope("sv1." + body(54)));
}

TEST(SafeEnvelope, DecodesOnlyWhatIsBase64WithoutSpareBits) {
    // 57 characters (≡ 1 mod 4) pass the pattern and cannot be base64.
    EXPECT_TRUE(isSafeEnvelope("sv1." + body(57)));
    EXPECT_FALSE(decodeSafeEnvelope("sv1." + body(57)));
    // 54 characters decode to 40 bytes; the last character carries four unused bits, which must be zero.
    ASSERT_TRUE(decodeSafeEnvelope("sv1." + body(54)));
    EXPECT_EQ(decodeSafeEnvelope("sv1." + body(54))->nonce.size(), 24);
    EXPECT_EQ(decodeSafeEnvelope("sv1." + body(54))->sealed.size(), 16);
    EXPECT_FALSE(decodeSafeEnvelope("sv1." + body(53) + "B"));
}

TEST(SafeEnvelope, SealsAndOpensUnderTheSameKeyAndLabelOnly) {
    const SodiumSafeSealer sealer;
    const QString empty = sealer.seal(kKey, QString(), safeMessageAd("42"));
    EXPECT_EQ(empty.size(), 4 + 54);
    EXPECT_TRUE(empty.startsWith("sv1."));
    EXPECT_EQ(sealer.open(kKey, empty, safeMessageAd("42")), QString());

    const QString text = QStringLiteral("Привет, safe 🙂");
    const QString envelope = sealer.seal(kKey, text, safeMessageAd("42"), kSafeNotePrefix);
    EXPECT_TRUE(envelope.startsWith("sv2."));
    const qsizetype n = text.toUtf8().size();
    EXPECT_EQ(envelope.size(), 4 + (4 * (40 + n) + 2) / 3);
    EXPECT_EQ(sealer.open(kKey, envelope, safeMessageAd("42")), text);
    EXPECT_FALSE(sealer.open(kOtherKey, envelope, safeMessageAd("42")));
    EXPECT_FALSE(sealer.open(kKey, envelope, safeMessageAd("43")));
    EXPECT_FALSE(sealer.open(kKey, envelope, QString::fromLatin1(safeFileAd("42"))));
    EXPECT_NE(sealer.seal(kKey, text, safeMessageAd("42")), sealer.seal(kKey, text, safeMessageAd("42")));
}

TEST(SafeEnvelope, AnyChangedCharacterFailsToOpen) {
    const SodiumSafeSealer sealer;
    const QString envelope = sealer.seal(kKey, QStringLiteral("hello"), safeMessageAd("7"));
    for (qsizetype i = 4; i < envelope.size(); ++i) {
        QString changed = envelope;
        changed[i] = changed[i] == u'A' ? u'B' : u'A';
        EXPECT_FALSE(sealer.open(kKey, changed, safeMessageAd("7"))) << i;
    }
    EXPECT_FALSE(sealer.open(kKey, envelope.left(envelope.size() - 1), safeMessageAd("7")));
}

TEST(SafeEnvelope, PlaintextThatIsNotUtf8OpensToNothing) {
    const SodiumSafeSealer sealer;
    const QString ad = safeMessageAd("9");
    EXPECT_EQ(sealer.open(kKey, envelopeOfBytes("plain", ad), ad), QStringLiteral("plain"));
    for (const QByteArray& bad : {QByteArray("\xff"), QByteArray("a\xc0\xaf"), QByteArray("\xed\xa0\x80"),
                                  QByteArray("\xe2\x82"), QByteArray("\xf4\x90\x80\x80")}) {
        EXPECT_FALSE(sealer.open(kKey, envelopeOfBytes(bad, ad), ad)) << bad.toHex().toStdString();
    }
}

// The format's fixed texts: stored check values and envelopes depend on them.
TEST(SafeEnvelope, FixedLabelsKeepTheirLengthsAndPinnedCheck) {
    EXPECT_EQ(safeCheckPlaintext().size(), 17);
    EXPECT_EQ(safeCheckLabel().size(), 20);
    EXPECT_EQ(safeMessageAd(QString()).size(), 19);
    EXPECT_TRUE(safeMessageAd(QString()).endsWith(':'));
    EXPECT_EQ(safeFileAd(QString()).size(), 20);
    EXPECT_TRUE(safeFileAd(QString()).endsWith(':'));
    EXPECT_EQ(safeMessageAd("15"), safeMessageAd(QString()) + "15");
    const QStringList labels = {QString::fromLatin1(safeCheckPlaintext()), safeCheckLabel(),
                                safeMessageAd(QString()), QString::fromLatin1(safeFileAd(QString()))};
    EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), 4);
}

TEST(SafeCheck, ProvesTheKeyAndNothingElse) {
    SodiumSafeCrypto crypto;
    const QString check = safeCheckOf(*crypto.loaded(), kKey);
    EXPECT_EQ(check.size(), 80);
    EXPECT_TRUE(crypto.verify(kKey, check));
    EXPECT_FALSE(crypto.verify(kOtherKey, check));
    // Sealed under the key but with another label, or another text under the check label.
    EXPECT_FALSE(
        crypto.verify(kKey, crypto.loaded()->seal(kKey, QString::fromLatin1(safeCheckPlaintext()), "x")));
    EXPECT_FALSE(crypto.verify(kKey, crypto.loaded()->seal(kKey, QStringLiteral("other"), safeCheckLabel())));
    EXPECT_FALSE(crypto.verify(kKey, QStringLiteral("not an envelope")));
}

TEST(SafeKdf, ReadsTheWireSaltStrictly) {
    const SafeKdf kdf = SafeKdf::fromWire(67108864, 3, QStringLiteral("AAECAwQFBgcICQoLDA0ODw=="));
    EXPECT_EQ(kdf.salt, QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
    EXPECT_EQ(kdf.saltBase64(), QStringLiteral("AAECAwQFBgcICQoLDA0ODw=="));
    EXPECT_EQ(kdf.ops, 3);
    EXPECT_EQ(kdf.mem, 67108864);
    // Spare bits set, a missing "=", a character outside the alphabet.
    for (const char* bad : {"AAECAwQFBgcICQoLDA0ODx==", "AAECAwQFBgcICQoLDA0ODw",
                            "AAECAwQFBgcICQoLDA0OD*==", "AAECAwQFBgcICQoLDA0ODw==\n"}) {
        EXPECT_THROW(SafeKdf::fromWire(67108864, 3, QString::fromLatin1(bad)), std::invalid_argument) << bad;
    }
}

TEST(SafeKdf, DerivesTheSameKeyFromTheSamePasswordAndSalt) {
    SodiumSafeCrypto crypto;
    const SafeKdf kdf{1, 8192, QByteArray(16, '\x07')};
    const QByteArray a = test::runTask(crypto.derive(QStringLiteral("correct horse"), kdf));
    EXPECT_EQ(a.size(), 32);
    EXPECT_EQ(test::runTask(crypto.derive(QStringLiteral("correct horse"), kdf)), a);
    // Used exactly as typed: no trimming, no normalisation.
    EXPECT_NE(test::runTask(crypto.derive(QStringLiteral("correct horse "), kdf)), a);
    EXPECT_NE(test::runTask(
                  crypto.derive(QStringLiteral("correct horse"), SafeKdf{1, 8192, QByteArray(16, '\x08')})),
              a);
    EXPECT_NE(test::runTask(
                  crypto.derive(QStringLiteral("correct horse"), SafeKdf{2, 8192, QByteArray(16, '\x07')})),
              a);
}

TEST(SafeKdf, RefusesASaltOrCostsLibsodiumCannotUse) {
    SodiumSafeCrypto crypto;
    EXPECT_THROW(test::runTask(crypto.derive("pw", SafeKdf{1, 8192, QByteArray(15, 'x')})),
                 std::invalid_argument);
    EXPECT_THROW(test::runTask(crypto.derive("pw", SafeKdf{0, 8192, QByteArray(16, 'x')})),
                 std::invalid_argument);
    EXPECT_THROW(test::runTask(crypto.derive("pw", SafeKdf{1, 100, QByteArray(16, 'x')})),
                 std::invalid_argument);
}

// A record's costs from the server are bounded before any work: 2^32 - 1 passes (days) or more memory than
// 1 GiB is refused, and so is less than libsodium's least; the bounds themselves pass.
TEST(SafeKdf, RefusesRecordCostsOutsideTheBounds) {
    const QString salt = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");
    struct Costs {
        std::int64_t ops;
        std::int64_t mem;
    };
    for (const Costs c : {Costs{4294967295LL, kSafeKdfMem}, Costs{11, kSafeKdfMem}, Costs{0, kSafeKdfMem},
                          Costs{-1, kSafeKdfMem}, Costs{3, 1024LL * 1024 * 1024 + 1},
                          Costs{3, 4398046511104LL}, Costs{3, 4096}, Costs{3, -67108864}}) {
        EXPECT_THROW(SafeKdf::fromWire(c.mem, c.ops, salt), SafeKdfCostsRefused) << c.ops << " " << c.mem;
    }
    EXPECT_EQ(SafeKdf::fromWire(1024LL * 1024 * 1024, 10, salt).ops, 10);
    EXPECT_EQ(SafeKdf::fromWire(8192, 1, salt).mem, 8192);
    // A derivation asked for directly is bounded alike, before it runs.
    SodiumSafeCrypto crypto;
    EXPECT_THROW(test::runTask(crypto.derive("pw", SafeKdf{4294967295LL, 8192, QByteArray(16, 'x')})),
                 SafeKdfCostsRefused);
}

// A derivation that was asked much of runs beside the next one: a cheap one ends while it still runs.
TEST(SafeKdf, ALongDerivationDoesNotHoldTheNext) {
    SodiumSafeCrypto crypto;
    auto slow = crypto.derive("pw", SafeKdf{kSafeKdfOpsMax, 256LL * 1024 * 1024, QByteArray(16, 's')});
    auto cheap = crypto.derive("pw", SafeKdf{1, 8192, QByteArray(16, 'c')});
    ASSERT_TRUE(test::spinUntil([&] { return cheap.isReady(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(slow.isReady()) << "the cheap derivation waited for the long one";
    EXPECT_EQ(test::runTask(std::move(cheap)).size(), 32);
    EXPECT_EQ(test::runTask(std::move(slow), std::chrono::seconds(120)).size(), 32);
}

// A derivation given up while it waits for a thread (its unlock was closed) never runs: it ends with
// SafeKdfGivenUp, and the one asked for after it gets its key.
TEST(SafeKdf, AGivenUpDerivationThatHasNotStartedNeverRuns) {
    SodiumSafeCrypto crypto;
    std::vector<QCoro::Task<QByteArray>> busy;
    for (int i = 0; i < kSafeKdfThreads; ++i)
        busy.push_back(crypto.derive("pw", SafeKdf{4, 64LL * 1024 * 1024, QByteArray(16, char('a' + i))}));
    auto wanted = std::make_shared<std::atomic<bool>>(true);
    auto given = crypto.derive("pw", SafeKdf{1, 8192, QByteArray(16, 'g')}, wanted);
    wanted->store(false);
    auto next = crypto.derive("pw", SafeKdf{1, 8192, QByteArray(16, 'n')});
    EXPECT_THROW(test::runTask(std::move(given), std::chrono::seconds(60)), SafeKdfGivenUp);
    EXPECT_EQ(test::runTask(std::move(next), std::chrono::seconds(60)).size(), 32);
    for (auto& task : busy) EXPECT_EQ(test::runTask(std::move(task), std::chrono::seconds(60)).size(), 32);
}

TEST(SafeKdf, ANewVaultAtFullCostOpensWithItsPasswordOnly) {
    SodiumSafeCrypto crypto;  // Argon2id 1.3, 3 passes over 64 MiB
    const SafeNewVault vault = test::runTask(crypto.newVault(QStringLiteral("demo-demo")));
    EXPECT_EQ(vault.kdf.ops, 3);
    EXPECT_EQ(vault.kdf.mem, 67108864);
    EXPECT_EQ(vault.kdf.salt.size(), 16);
    EXPECT_EQ(vault.kdf.saltBase64().size(), 24);
    EXPECT_EQ(vault.key.size(), 32);
    EXPECT_TRUE(crypto.verify(vault.key, vault.check));
    const QByteArray again = test::runTask(crypto.derive(QStringLiteral("demo-demo"), vault.kdf));
    EXPECT_EQ(again, vault.key);
    const QByteArray wrong = test::runTask(crypto.derive(QStringLiteral("demo-demx"), vault.kdf));
    EXPECT_FALSE(crypto.verify(wrong, vault.check));
}

TEST(SafeGuardedBytes, HoldsACopyAndMovesWithoutOne) {
    GuardedBytes a = GuardedBytes::copyOf(kKey);
    ASSERT_EQ(a.size(), 32u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(a.data()), 32), kKey);
    GuardedBytes b = std::move(a);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(b.size(), 32u);
    b.reset();
    EXPECT_EQ(b.data(), nullptr);
}

// Fixed answers, made once outside this code with libsodium alone: a changed algorithm, a changed meaning of
// the costs, a changed label or envelope form fails here instead of leaving every stored safe unopenable.
TEST(SafeFormats, FixedAnswersStillDeriveAndOpen) {
    SodiumSafeCrypto crypto;
    const QByteArray key = test::runTask(
        crypto.derive(QStringLiteral("correct horse"), SafeKdf{1, 8192, QByteArray(16, '\x07')}));
    EXPECT_EQ(key.toHex(), QByteArray("77c7165d162cfa442dd959d139711790f84c091401080df1b8cbdb1855ccf11e"));
    // The check value a vault stores, and a message of conversation 42.
    EXPECT_TRUE(crypto.verify(
        key,
        QStringLiteral("sv1.AAECAwQFBgcICQoLDA0ODxAREhMUFRYXhOxVxczUzK86jBQLHNuYn-7YQ9Ubrtn0oTealT0iIX7O")));
    EXPECT_EQ(
        crypto.loaded()->open(
            key, QStringLiteral("sv1.QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXLcfFPxdn9u07zrHlm4BPnoP0pd5hjAQ9X9VR"),
            safeMessageAd(QStringLiteral("42"))),
        QStringLiteral("Hello, safe"));
    // A file chunk of conversation 42 under its nonce.
    QByteArray nonce(24, Qt::Uninitialized);
    for (int i = 0; i < 24; ++i) nonce[i] = static_cast<char>(0x80 + i);
    const SafeChunkCipher cipher(key);
    EXPECT_EQ(cipher.open(nonce, QByteArray::fromHex("41515398b7db49345202a8bb231a875deb2fa3e3db"),
                          safeFileAd(QStringLiteral("42"))),
              std::optional<QByteArray>(QByteArray("chunk")));
}
