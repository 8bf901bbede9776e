// Where the updater asks for its manifests: the configuration's update feed, never the raw environment.
#include <gtest/gtest.h>

#include "core/config/app_config.h"
#include "features/update/updater_controller.h"

namespace talemo::update {
namespace {

TEST(FeedBase, IsTheConfiguredFeedNotTheRawEnvironment) {
    const config::AppConfig saved = config::AppConfig::current();
    const QByteArray savedVariable = qgetenv("TALEMO_UPDATES");
    qputenv("TALEMO_UPDATES", "file:///tmp/feed");
    config::AppConfig::setCurrent(config::AppConfig::forBackend(QStringLiteral("http://127.0.0.1:8790")));
    EXPECT_EQ(UpdaterController::feedBase(), QStringLiteral("http://127.0.0.1:8790/talemo/updates"));
    // The environment is read once, with the other endpoints: a value that is no http(s) URL is ignored.
    EXPECT_EQ(config::AppConfig::builtIn().updates, QStringLiteral("http://127.0.0.1:8787/talemo/updates"));
    qputenv("TALEMO_UPDATES", "https://u.example/talemo/updates");
    EXPECT_EQ(config::AppConfig::builtIn().updates, QStringLiteral("https://u.example/talemo/updates"));
    if (savedVariable.isNull())
        qunsetenv("TALEMO_UPDATES");
    else
        qputenv("TALEMO_UPDATES", savedVariable);
    config::AppConfig::setCurrent(saved);
}

}  // namespace
}  // namespace talemo::update
