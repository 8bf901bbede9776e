#pragma once

// The client for other platforms: the download link of each platform on the API, and the latest version the
// update feed names for each (read when a download menu is shown).

#include <QString>
#include <array>
#include <map>
#include <optional>

#include "core/state/async_provider.h"

namespace talemo::update {

enum class DownloadPlatform { windows, android, linux };
inline constexpr std::array<DownloadPlatform, 3> kDownloadPlatforms{
    DownloadPlatform::windows, DownloadPlatform::android, DownloadPlatform::linux};
// "windows", "android", "linux".
QString downloadPlatformName(DownloadPlatform platform);
// The API's "/api/media/download/<platform>".
QString downloadLinkFor(DownloadPlatform platform);

struct LatestVersions {
    std::map<DownloadPlatform, std::optional<QString>> versions;
    bool operator==(const LatestVersions&) const = default;
};
// The three "latest-<platform>.json" of the feed, asked at once; a platform whose manifest does not read has
// none (logged "download feed <platform>: <failure>"). Disposed when no menu watches it.
extern const state::AsyncProvider<LatestVersions> latestVersionsProvider;

}  // namespace talemo::update
