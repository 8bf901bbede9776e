#include "features/composer/tile_picture.h"

#include <QPointer>
#include <QWidget>

#include "core/logging/app_logger.h"
#include "core/media/fetch/cached_media_image.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/fetch/media_fetch.h"
#include "core/record_helpers/links.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "shared/widgets/kit/env.h"

namespace talemo::composer {

namespace {

QCoro::Task<> resolveTilePicture(media::CachedMediaImage image, QPointer<QWidget> tile,
                                 std::function<void(QImage)> done) {
    std::shared_ptr<const media::DecodedMedia> decoded;
    try {
        auto resolving = image.resolve();
        decoded = co_await std::move(resolving);
    } catch (const std::exception& e) {
        logging::AppLogger::root().fine(QStringLiteral("composer preview.skipped: ") +
                                        QString::fromUtf8(e.what()));
        co_return;
    }
    if (!tile || !decoded || decoded->frames.empty()) co_return;
    done(decoded->frames.front());
}

}  // namespace

void loadTilePicture(QWidget* tile, const QString& url, std::function<void(QImage)> done) {
    state::ProviderContainer* graph = ui::envOf(tile).container();
    if (!graph || url.isEmpty()) return;
    std::shared_ptr<media::MediaCache> cache;
    media::MediaFetch fetch;
    try {
        cache = graph->read(media::mediaCacheProvider);
        fetch = graph->read(media::mediaFetchProvider);
    } catch (const std::exception&) {
        return;  // a graph without the media layer keeps the plain tile
    }
    if (!cache || !fetch) return;
    media::CachedMediaImage image(std::move(cache), std::move(fetch), media::resolveApiUrl(url), std::nullopt,
                                  false);
    state::spawnFor(tile)(resolveTilePicture(std::move(image), QPointer<QWidget>(tile), std::move(done)),
                          QStringLiteral("composer tile picture"));
}

}  // namespace talemo::composer
