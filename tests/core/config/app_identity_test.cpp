// The client's identity: user agent, wire headers and the device id.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <stdexcept>

#include "core/config/app_identity.h"

using talemo::config::AppIdentity;

TEST(AppIdentity, UserAgentAndWireHeaders) {
    EXPECT_EQ(AppIdentity::userAgent(), QStringLiteral("talemo/") + AppIdentity::version() + QStringLiteral(" (linux)"));
    auto headers = AppIdentity::wireHeaders();
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].first, QByteArray("User-Agent"));
    EXPECT_EQ(headers[0].second, AppIdentity::userAgent().toUtf8());
    headers.emplace_back("X", "y");
    EXPECT_EQ(AppIdentity::wireHeaders().size(), 1u) << "each call gives a new list";
}

TEST(AppIdentity, DeviceIdIsMadeOnceKeptAndAbsentWhenTheStoreFails) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/profile/device_id");
    const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));

    AppIdentity::resetForTests();
    EXPECT_FALSE(AppIdentity::deviceId().has_value()) << "none before init";
    AppIdentity::init(AppIdentity::fileStore(path));
    const auto made = AppIdentity::deviceId();
    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(hex32.match(*made).hasMatch()) << made->toStdString();
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

    AppIdentity::init(AppIdentity::fileStore(path));
    EXPECT_EQ(AppIdentity::deviceId(), made) << "kept across starts";

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    AppIdentity::init(AppIdentity::fileStore(path));
    ASSERT_TRUE(AppIdentity::deviceId().has_value());
    EXPECT_NE(AppIdentity::deviceId(), made) << "an empty stored id is replaced";
    EXPECT_TRUE(hex32.match(*AppIdentity::deviceId()).hasMatch());

    bool stored = false;
    AppIdentity::DeviceIdStore failing{[]() -> std::optional<QString> { throw std::runtime_error("unreadable"); },
                                       [&stored](const QString&) { stored = true; }};
    AppIdentity::init(failing);
    EXPECT_FALSE(AppIdentity::deviceId().has_value());
    EXPECT_FALSE(stored) << "a store that cannot be read is not overwritten";
    AppIdentity::resetForTests();
}
