// Version order, the offer and channel rules, the manifest and the signed statement.
#include <gtest/gtest.h>
#include <sodium.h>

#include "core/json/failures.h"
#include "core/update/version_order.h"
#include "features/update/update_channel.h"
#include "features/update/update_manifest.h"
#include "features/update/update_signature.h"
#include "update_key_pair.h"

using namespace talemo::update;

TEST(VersionOrder, Table) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const std::vector<Case> cases{
        {"v1.3.0", "1.3.0", 0},
        {"1.3.0+325", "1.3.0", 0},
        {"1.3", "1.3.0.0", 0},
        {"1.3.0-beta.2", "1.3.0-beta.10", -1},
        {"1.3.0-beta", "1.3.0-beta.1", -1},
        {"1.3.0-7", "1.3.0-alpha", -1},
        {"1.3.0-rc.1", "1.3.0", -1},
        {"1.x.2", "1.0.2", 0},
        {" 0.1.1 ", "0.1.0", 1},
        {"2.0.0", "10.0.0", -1},
    };
    for (const auto& c : cases) {
        const QString a = QString::fromLatin1(c.a);
        const QString b = QString::fromLatin1(c.b);
        EXPECT_EQ(compareVersions(a, b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(compareVersions(b, a), -c.order) << c.b << " vs " << c.a;
    }
    EXPECT_TRUE(isPrerelease(QStringLiteral("1.4.0-beta.1")));
    EXPECT_FALSE(isPrerelease(QStringLiteral("1.4.0+build-7")));
    EXPECT_TRUE(isDowngrade(QStringLiteral("1.3.9"), QStringLiteral("1.4.0-beta.1")));
    EXPECT_FALSE(isDowngrade(QStringLiteral("1.3.9"), QString()));
}

TEST(UpdateChannel, Offers) {
    struct Case {
        const char* candidate;
        UpdateChannel channel;
        const char* current;
        bool offered;
    };
    const std::vector<Case> cases{
        {"1.3.9", UpdateChannel::stable, "1.4.0-beta.1", true},
        {"1.4.0-beta.2", UpdateChannel::stable, "1.4.0-beta.1", false},
        {"1.4.0", UpdateChannel::stable, "1.4.0-beta.1", true},
        {"1.3.0", UpdateChannel::stable, "1.3.0", false},
        {"1.3.1-beta.1", UpdateChannel::stable, "1.3.0", false},
        {"1.3.1-beta.1", UpdateChannel::beta, "1.3.0", true},
        {"1.2.9", UpdateChannel::beta, "1.3.0", false},
        {"0.1.1", UpdateChannel::stable, "0.1.0", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            shouldOfferVersion(QString::fromLatin1(c.candidate), c.channel, QString::fromLatin1(c.current)),
            c.offered)
            << c.candidate << " on " << wireName(c.channel).toStdString() << " running " << c.current;
    }
}

TEST(UpdateChannel, StoredChoiceAndTheBetaSwitch) {
    EXPECT_EQ(resolveUpdateChannel(std::nullopt, QStringLiteral("1.0.0")), UpdateChannel::stable);
    EXPECT_EQ(resolveUpdateChannel(std::nullopt, QStringLiteral("1.0.0-rc.1")), UpdateChannel::beta);
    EXPECT_EQ(resolveUpdateChannel(UpdateChannel::stable, QStringLiteral("1.0.0-rc.1")),
              UpdateChannel::stable);
    EXPECT_FALSE(showsBetaToggle(std::nullopt, QStringLiteral("1.0.0")));
    EXPECT_TRUE(showsBetaToggle(UpdateChannel::beta, QStringLiteral("1.0.0")));
    EXPECT_EQ(channelForBetaToggle(QStringLiteral("1.0.0"), true), UpdateChannel::beta);
    EXPECT_EQ(channelForBetaToggle(QStringLiteral("1.0.0"), false), std::nullopt);
    EXPECT_EQ(channelForBetaToggle(QStringLiteral("1.0.0-rc.1"), false), UpdateChannel::stable);
    EXPECT_EQ(channelFromWire(QStringLiteral("nightly")), std::nullopt);
}

TEST(UpdateManifest, ReadingRules) {
    const auto failure = [](const char* text) -> std::string {
        try {
            UpdateManifest::parse(QByteArray(text));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "read";
    };
    EXPECT_EQ(failure(R"({"url":"a.run"})"), "manifest: missing \"version\"");
    EXPECT_EQ(failure(R"({"version":"","url":"a.run"})"), "manifest: missing \"version\"");
    EXPECT_EQ(failure(R"({"version":"1","url":7})"), "manifest: missing \"url\"");
    EXPECT_EQ(failure(R"({"version":"1","url":"a","artifacts":[{"url":"x"}]})"),
              "manifest artifact: missing \"kind\"");
    EXPECT_EQ(failure(R"({"version":"1","url":"a","artifacts":[1,{"kind":"deb"}]})"),
              "manifest artifact: missing \"url\"");
    EXPECT_THROW(UpdateManifest::parse(R"({"version":"1","url":"a","sha512":5})"), talemo::json::TypeFailure);
    EXPECT_THROW(UpdateManifest::parse(QByteArray(70 * 1024, ' ') + "{}"), talemo::json::FormatFailure);
    EXPECT_ANY_THROW(UpdateManifest::parse(QByteArray(300, '[') + QByteArray(300, ']')));
    const UpdateManifest m = UpdateManifest::parse(
        R"({"version":"0.1.1","url":"talemo-0.1.1-linux.run","releaseDate":null,"sig":3})");
    EXPECT_EQ(m.version, QStringLiteral("0.1.1"));
    EXPECT_EQ(m.releaseDate, std::nullopt);
    EXPECT_EQ(m.sig, std::nullopt);
    EXPECT_EQ(topLevelArtifact(m).kind, QStringLiteral("linux"));
}

namespace {

using KeyPair = talemo::test::UpdateKeyPair;

SignatureInput input(const QString& channel = QStringLiteral("stable")) {
    return SignatureInput{channel,
                          QStringLiteral("linux"),
                          QStringLiteral("c2hh"),
                          std::nullopt,
                          QStringLiteral("talemo-0.1.1-linux.run"),
                          QStringLiteral("0.1.1")};
}

}  // namespace

TEST(UpdateSignature, StatementLines) {
    EXPECT_EQ(
        updateStatement(QStringLiteral("beta"), QStringLiteral("linux"), QStringLiteral("c2hh"),
                        QStringLiteral("a.run"), QStringLiteral("0.1.1")),
        QStringLiteral("talemo-update-v1\nkind=linux\nchannel=beta\nversion=0.1.1\nurl=a.run\nsha512=c2hh"));
    EXPECT_EQ(updateStatement(QStringLiteral("beta"), QStringLiteral("exe"), QStringLiteral("c2hh"),
                              QStringLiteral("a.run"), QStringLiteral("0.1.1")),
              std::nullopt);
    EXPECT_EQ(updateStatement(QStringLiteral("nightly"), QStringLiteral("linux"), QStringLiteral("c2hh"),
                              QStringLiteral("a.run"), QStringLiteral("0.1.1")),
              std::nullopt);
}

TEST(UpdateSignature, Verdicts) {
    const KeyPair pair;
    const KeyPair other;
    UpdateSignatureVerifier verifier;
    SignatureInput signedInput = input();
    signedInput.sig = pair.sign(*updateStatement(signedInput.channel, signedInput.kind, *signedInput.sha512,
                                                 signedInput.url, signedInput.version));
    const QStringList keys{QStringLiteral("not base64!"), QStringLiteral("c2hvcnQ="), pair.key()};
    EXPECT_EQ(checkUpdateSignature(signedInput, keys, verifier), UpdateSignatureVerdict::valid);
    EXPECT_EQ(checkUpdateSignature(signedInput, {other.key()}, verifier), UpdateSignatureVerdict::invalid);
    EXPECT_EQ(checkUpdateSignature(signedInput, {}, verifier), UpdateSignatureVerdict::invalid);

    SignatureInput unsignedInput = input();
    EXPECT_EQ(checkUpdateSignature(unsignedInput, keys, verifier), UpdateSignatureVerdict::absent);
    EXPECT_STREQ(UpdateSignatureException(UpdateSignatureVerdict::absent).what(), "update not signed");
    EXPECT_STREQ(UpdateSignatureException(UpdateSignatureVerdict::invalid).what(),
                 "update signature invalid");

    SignatureInput beta = signedInput;
    beta.channel = QStringLiteral("beta");  // signed for the stable line
    EXPECT_EQ(checkUpdateSignature(beta, keys, verifier), UpdateSignatureVerdict::invalid);
    SignatureInput short63 = signedInput;
    short63.sig = QString::fromLatin1(QByteArray(63, 'x').toBase64());
    EXPECT_EQ(checkUpdateSignature(short63, keys, verifier), UpdateSignatureVerdict::invalid);
    SignatureInput lineFeed = signedInput;
    lineFeed.version = QStringLiteral("0.1.1\nkind=linux");
    EXPECT_EQ(checkUpdateSignature(lineFeed, keys, verifier), UpdateSignatureVerdict::invalid);
    SignatureInput noDigest = signedInput;
    noDigest.sha512 = QString();
    EXPECT_EQ(checkUpdateSignature(noDigest, keys, verifier), UpdateSignatureVerdict::invalid);
}

TEST(UpdateSignature, KeysOfASetting) {
    EXPECT_TRUE(updateKeysOf(QString()).isEmpty());
    EXPECT_EQ(updateKeysOf(QStringLiteral(" a=, b=\nc= ")),
              (QStringList{QStringLiteral("a="), QStringLiteral("b="), QStringLiteral("c=")}));
}

#include <QDir>
#include <QTemporaryDir>

#include "features/update/update_verdict.h"

TEST(UpdateVerdict, AcceptsOnlyThisBuildsKindAndRecordsTheFirstValidVerdict) {
    const KeyPair pair;
    QTemporaryDir dir;
    UpdateVerdict step({pair.key()}, dir.path());
    UpdateManifest manifest;
    manifest.version = QStringLiteral("0.1.1");
    manifest.url = QStringLiteral("talemo-0.1.1-linux.run");
    manifest.sha512 = QStringLiteral("c2hh");
    manifest.sig = pair.sign(*updateStatement(QStringLiteral("beta"), QStringLiteral("linux"),
                                              *manifest.sha512, manifest.url, manifest.version));
    const QString latch = QDir(dir.path()).filePath(QStringLiteral("signed-feed"));
    // Signed for the beta file: read from the stable one it does not verify.
    EXPECT_EQ(step.verdictOf(manifest, topLevelArtifact(manifest), UpdateChannel::stable),
              UpdateSignatureVerdict::invalid);
    EXPECT_FALSE(QFileInfo::exists(latch));
    EXPECT_EQ(step.verdictOf(manifest, topLevelArtifact(manifest), UpdateChannel::beta),
              UpdateSignatureVerdict::valid);
    EXPECT_TRUE(QFileInfo::exists(latch));
    UpdateArtifact windows = topLevelArtifact(manifest);
    windows.kind = QStringLiteral("windows");
    EXPECT_EQ(step.verdictOf(manifest, windows, UpdateChannel::beta), UpdateSignatureVerdict::invalid);
    UpdateManifest bare = manifest;
    bare.sig.reset();
    EXPECT_EQ(step.verdictOf(bare, topLevelArtifact(bare), UpdateChannel::beta),
              UpdateSignatureVerdict::absent);
}
