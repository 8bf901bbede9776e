// Profile names are checked before any path is made from them.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/net/cookies/cookie_store.h"
#include "core/platform/app_paths.h"
#include "platform_test_util.h"

using talemo::platform::AppPaths;
using talemo::platform::ProfileNameError;

using talemo::test::ProfileEnv;

TEST(AppPaths, ProfileNamesAreLettersDigitsDotsUnderscoresAndDashes) {
    for (const char* good : {"work", "Work-2", "a.b_c", "x",
                             "0123456789012345678901234567890123456789012345678901234567890123"}) {
        EXPECT_TRUE(AppPaths::isValidProfileName(QString::fromLatin1(good))) << good;
    }
    for (const char* bad : {"", ".", "..", "a..b", "../x", "a/b", "a\\b", "with space", "ключ", "a\nb",
                            "01234567890123456789012345678901234567890123456789012345678901234"}) {
        EXPECT_FALSE(AppPaths::isValidProfileName(QString::fromUtf8(bad))) << bad;
    }
}

TEST(AppPaths, ABadProfileIsRefusedBeforeAnyPathIsMade) {
    QTemporaryDir dir;
    AppPaths::setApplicationFolderOverride(dir.path());
    {
        ProfileEnv env{QByteArray()};
        EXPECT_FALSE(AppPaths::profile().has_value());
        EXPECT_EQ(AppPaths::profileFolder(), dir.path());
        EXPECT_EQ(talemo::net::platformBaseJar(), QStringLiteral("cookies"));
    }
    {
        ProfileEnv env("work");
        EXPECT_EQ(AppPaths::profileFolder(), dir.path() + QStringLiteral("/profiles/work"));
        EXPECT_EQ(talemo::net::platformBaseJar(), QStringLiteral("cookies-work"));
    }
    {
        ProfileEnv env("../../etc");
        EXPECT_THROW(AppPaths::profile(), ProfileNameError);
        EXPECT_THROW(AppPaths::profileFolder(), ProfileNameError);
        EXPECT_THROW(talemo::net::platformBaseJar(), ProfileNameError);
        try {
            AppPaths::profile();
        } catch (const ProfileNameError& e) {
            EXPECT_NE(std::string(e.what()).find("TALEMO_PROFILE"), std::string::npos);
        }
    }
    AppPaths::setApplicationFolderOverride({});
}
