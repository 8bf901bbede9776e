// The client's identity: user agent, wire headers and the device id.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <stdexcept>

#include "core/config/app_identity.h"
#include "core/platform/app_paths.h"
#include "core/platform/preferences.h"

using talemo::config::AppIdentity;
using talemo::platform::AppPaths;
using talemo::platform::Preferences;

TEST(AppIdentity, UserAgentAndWireHeaders) {
    EXPECT_EQ(AppIdentity::userAgent(),
              QStringLiteral("talemo/") + AppIdentity::version() + QStringLiteral(" (linux)"));
    auto headers = AppIdentity::wireHeaders();
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].first, QByteArray("User-Agent"));
    EXPECT_EQ(headers[0].second, AppIdentity::userAgent().toUtf8());
    headers.emplace_back("X", "y");
    EXPECT_EQ(AppIdentity::wireHeaders().size(), 1u) << "each call gives a new list";
}

TEST(AppIdentity, DeviceIdIsMadeOnceKeptInThePreferencesAndAbsentWhenTheStoreFails) {
    QTemporaryDir dir;
    AppPaths::setApplicationFolderOverride(dir.path());
    const QString file = talemo::platform::livePrefsFilePath(dir.path());
    const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    auto restart = [] { Preferences::instance().useStore(nullptr); };

    restart();
    AppIdentity::resetForTests();
    EXPECT_FALSE(AppIdentity::deviceId().has_value()) << "none before init";
    AppIdentity::init();
    const auto made = AppIdentity::deviceId();
    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(hex32.match(*made).hasMatch()) << made->toStdString();
    ASSERT_TRUE(Preferences::instance().drainWrites(std::chrono::seconds(10))) << "written on a worker";
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    restart();
    AppIdentity::init();
    EXPECT_EQ(AppIdentity::deviceId(), made) << "kept across starts";
    EXPECT_EQ(Preferences::instance().text(QStringLiteral("device_id")), made);

    ASSERT_TRUE(Preferences::instance().setText(QStringLiteral("device_id"), QString()));
    restart();
    AppIdentity::init();
    ASSERT_TRUE(AppIdentity::deviceId().has_value());
    EXPECT_NE(AppIdentity::deviceId(), made) << "an empty stored id is replaced";
    EXPECT_TRUE(hex32.match(*AppIdentity::deviceId()).hasMatch());

    // A preferences file that exists but cannot be read (here: a folder in its place) is not overwritten.
    ASSERT_TRUE(Preferences::instance().drainWrites(std::chrono::seconds(10))) << "the new id is written";
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkdir(file));
    restart();
    AppIdentity::init();
    EXPECT_FALSE(AppIdentity::deviceId().has_value());
    EXPECT_TRUE(QFileInfo(file).isDir());

    bool stored = false;
    AppIdentity::DeviceIdStore failing{
        []() -> std::optional<QString> { throw std::runtime_error("unreadable"); },
        [&stored](const QString&) { stored = true; }};
    AppIdentity::init(failing);
    EXPECT_FALSE(AppIdentity::deviceId().has_value());
    EXPECT_FALSE(stored) << "a store that cannot be read is not overwritten";

    AppIdentity::resetForTests();
    AppPaths::setApplicationFolderOverride({});
    restart();
}
