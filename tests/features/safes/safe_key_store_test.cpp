// The safe key store: entry names per profile, what load and wipe take as theirs, bad values, and the
// sealed file used where no Secret Service runs.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/platform/data_protection.h"
#include "features/safes/safe_key_store.h"
#include "memory_safe_keys.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::safes;

namespace {

const QByteArray kKey(32, '\x41');
QString b64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

}  // namespace

TEST(SafeKeyNames, FollowTheProfile) {
    EXPECT_EQ(SafeKeyNames::forProfile(std::nullopt).of("7", "42"), QStringLiteral("talemo.safe.7.42"));
    EXPECT_EQ(SafeKeyNames::forProfile(QString()).of("7", "42"), QStringLiteral("talemo.safe.7.42"));
    EXPECT_EQ(SafeKeyNames::forProfile(QStringLiteral("work")).of("7", "42"),
              QStringLiteral("talemo.work.safe.7.42"));
    const SafeKeyNames names = SafeKeyNames::forProfile(std::nullopt);
    EXPECT_EQ(names.parse("talemo.safe.7.42"), std::make_pair(QStringLiteral("7"), QStringLiteral("42")));
    for (const char* other : {"talemo.safe.7", "talemo.safe.7.42.x", "talemo.safe..42", "talemo.safe.7.",
                              "talemo.work.safe.7.42", "other.7.42", "talemo.safe."}) {
        EXPECT_FALSE(names.parse(QString::fromLatin1(other))) << other;
    }
    // A profile whose prefix begins with the default one never parses as the default profile's entry.
    EXPECT_FALSE(names.parse(SafeKeyNames::forProfile(QStringLiteral("safe")).of("7", "42")));
}

TEST(SafeKeyNames, StoredValuesAreExactly32Bytes) {
    EXPECT_EQ(decodeStoredSafeKey(b64(kKey)), kKey);
    EXPECT_FALSE(decodeStoredSafeKey(std::nullopt));
    EXPECT_FALSE(decodeStoredSafeKey(b64(QByteArray(16, 'x'))));
    EXPECT_FALSE(decodeStoredSafeKey(b64(kKey).left(43)));
    EXPECT_FALSE(decodeStoredSafeKey(QStringLiteral("not base64!")));
}

TEST(SafeKeyStore, LoadsTheUsersGoodKeysAndWipesOnlyOthersEntries) {
    auto secrets = std::make_shared<test::MemorySecrets>();
    const std::vector<std::pair<const char*, std::optional<QString>>> entries = {
        {"talemo.safe.7.42", b64(kKey)},      {"talemo.safe.7.43", b64(QByteArray(16, 'x'))},
        {"talemo.safe.7.44", std::nullopt},   {"talemo.safe.8.50", b64(kKey)},
        {"talemo.safe.7", b64(kKey)},         {"talemo.safe.7.42.x", b64(kKey)},
        {"talemo.safe..42", b64(kKey)},       {"talemo.work.safe.8.1", b64(kKey)},
        {"someone.else", QStringLiteral("v")}};
    for (const auto& [name, value] : entries) secrets->values.insert(QString::fromLatin1(name), value);
    FlatSafeKeyStore store(secrets, SafeKeyNames::forProfile(std::nullopt));
    EXPECT_EQ(test::runTask(store.load("7")), (QMap<QString, QByteArray>{{"42", kKey}}));
    EXPECT_EQ(test::runTask(store.load("8")), (QMap<QString, QByteArray>{{"50", kKey}}));
    // A bad value is skipped, not deleted.
    EXPECT_TRUE(secrets->values.contains("talemo.safe.7.43"));

    test::runTask(store.wipeExcept({"7"}));
    EXPECT_EQ(secrets->erased, (QStringList{"talemo.safe.8.50"}));
    test::runTask(store.wipeExcept({}));
    EXPECT_EQ(secrets->values.keys(), (QStringList{"someone.else", "talemo.safe..42", "talemo.safe.7",
                                                   "talemo.safe.7.42.x", "talemo.work.safe.8.1"}));

    test::runTask(store.save("7", "42", kKey));
    EXPECT_EQ(secrets->values.value("talemo.safe.7.42"), b64(kKey));
    test::runTask(store.remove("7", "42"));
    EXPECT_FALSE(secrets->values.contains("talemo.safe.7.42"));

    test::runTask(store.save("7", "1", kKey));
    test::runTask(store.save("70", "2", kKey));
    test::runTask(store.removeUser("7"));
    EXPECT_EQ(test::runTask(store.load("70")).size(), 1);
    EXPECT_TRUE(test::runTask(store.load("7")).isEmpty());
    EXPECT_TRUE(secrets->values.contains("talemo.safe.7"));
}

TEST(SafeKeyStore, TheSealedFileKeepsKeysOnlyInSealedForm) {
    QTemporaryDir dir;
    const QString path = dir.filePath("profile/safe-keys.sealed");
    auto protection = platform::DataProtection::withKey(QByteArray(32, '\x09'));
    const SafeKeyNames names = SafeKeyNames::forProfile(std::nullopt);
    FlatSafeKeyStore store(openSealedFileSecrets(path, protection), names);
    EXPECT_TRUE(test::runTask(store.load("7")).isEmpty());
    test::runTask(store.save("7", "42", kKey));
    test::runTask(store.save("8", "43", kKey));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    EXPECT_FALSE(raw.contains(b64(kKey).toLatin1()));
    EXPECT_FALSE(raw.contains("talemo.safe"));
    EXPECT_EQ(
        file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
        QFile::Permissions());

    FlatSafeKeyStore again(openSealedFileSecrets(path, protection), names);
    EXPECT_EQ(test::runTask(again.load("7")), (QMap<QString, QByteArray>{{"42", kKey}}));
    test::runTask(again.wipeExcept({"8"}));
    EXPECT_TRUE(test::runTask(again.load("7")).isEmpty());
    EXPECT_EQ(test::runTask(again.load("8")).size(), 1);

    // Another protection key cannot read it: an error, and nothing is overwritten.
    FlatSafeKeyStore stranger(
        openSealedFileSecrets(path, platform::DataProtection::withKey(QByteArray(32, '\x0a'))), names);
    EXPECT_THROW(test::runTask(stranger.load("8")), std::runtime_error);
    EXPECT_THROW(test::runTask(stranger.save("8", "44", kKey)), std::runtime_error);
    EXPECT_EQ(test::runTask(again.load("8")).size(), 1);
}
