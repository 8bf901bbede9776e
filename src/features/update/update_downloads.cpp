#include "features/update/update_downloads.h"

#include <exception>
#include <memory>
#include <vector>

#include "core/config/app_config.h"
#include "core/logging/app_logger.h"
#include "features/update/network_feed.h"
#include "features/update/update_manifest.h"
#include "features/update/updater_controller.h"

namespace talemo::update {

QString downloadPlatformName(DownloadPlatform platform) {
    switch (platform) {
        case DownloadPlatform::windows:
            return QStringLiteral("windows");
        case DownloadPlatform::android:
            return QStringLiteral("android");
        case DownloadPlatform::linux:
            break;
    }
    return QStringLiteral("linux");
}

QString downloadLinkFor(DownloadPlatform platform) {
    return config::AppConfig::current().api + QStringLiteral("/api/media/download/") +
           downloadPlatformName(platform);
}

namespace {

QCoro::Task<std::optional<QString>> latestOf(std::shared_ptr<NetworkUpdateFeed> feed, QString base,
                                             DownloadPlatform platform) {
    const QString name = downloadPlatformName(platform);
    QString failure;
    try {
        auto asking = feed->get(base + QStringLiteral("/latest-") + name + QStringLiteral(".json"));
        const UpdateFeedPort::Answer answer = co_await std::move(asking);
        if (answer.status != 200) throw std::runtime_error("HTTP " + std::to_string(answer.status));
        co_return UpdateManifest::parse(answer.body).version;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    logging::AppLogger::root().warning(QStringLiteral("download feed ") + name + QStringLiteral(": ") +
                                       failure);
    co_return std::nullopt;
}

}  // namespace

const state::AsyncProvider<LatestVersions> latestVersionsProvider(
    "latestVersionsProvider",
    [](state::Ref) -> QCoro::Task<LatestVersions> {
        // The menu's versions give up after 5 s.
        auto feed = std::make_shared<NetworkUpdateFeed>(5'000);
        const QString base = UpdaterController::feedBase();
        // All three asked at once; the answer waits for the last.
        std::vector<QCoro::Task<std::optional<QString>>> asks;
        for (DownloadPlatform p : kDownloadPlatforms) asks.push_back(latestOf(feed, base, p));
        LatestVersions out;
        for (std::size_t i = 0; i < asks.size(); ++i) {
            auto version = co_await std::move(asks[i]);
            out.versions[kDownloadPlatforms[i]] = std::move(version);
        }
        co_return out;
    },
    state::Disposal::autoDispose);

}  // namespace talemo::update
