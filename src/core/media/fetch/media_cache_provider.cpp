#include "core/media/fetch/media_cache_provider.h"

#include "core/state/ref.h"
#include "core/state/spawn.h"
#include "features/settings/settings_controller.h"

namespace talemo::media {

const state::Provider<std::shared_ptr<MediaCache>> mediaCacheProvider(
    "mediaCacheProvider", [](state::Ref& ref) -> std::shared_ptr<MediaCache> {
        const settings::SettingsState current = ref.read(settings::settingsControllerProvider);
        auto cache = createMediaCache(mediaCacheBudgetOf(int(current.effectiveMediaCacheLimitMb())));
        ref.listen(settings::settingsControllerProvider,
                   [cache](const settings::SettingsState* previous, const settings::SettingsState& next) {
                       const std::int64_t limit = next.effectiveMediaCacheLimitMb();
                       if (previous && previous->effectiveMediaCacheLimitMb() == limit) return;
                       state::spawn(retuneMediaCache(cache, mediaCacheBudgetOf(int(limit))),
                                    QStringLiteral("mediaCache.retune"));
                   });
        return cache;
    });

}  // namespace talemo::media
