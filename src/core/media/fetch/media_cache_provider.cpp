#include "core/media/fetch/media_cache_provider.h"

#include "core/state/ref.h"
#include "core/state/spawn.h"

namespace talemo::media {

const state::Provider<std::int64_t> mediaCacheLimitMbProvider("mediaCacheLimitMbProvider",
                                                              [](state::Ref&) -> std::int64_t {
                                                                  return 512;
                                                              });

const state::Provider<std::shared_ptr<MediaCache>> mediaCacheProvider(
    "mediaCacheProvider", [](state::Ref& ref) -> std::shared_ptr<MediaCache> {
        auto cache = createMediaCache(mediaCacheBudgetOf(int(ref.read(mediaCacheLimitMbProvider))));
        ref.listen(mediaCacheLimitMbProvider,
                   [cache](const std::int64_t* previous, const std::int64_t& limit) {
                       if (previous && *previous == limit) return;
                       state::spawn(retuneMediaCache(cache, mediaCacheBudgetOf(int(limit))),
                                    QStringLiteral("mediaCache.retune"));
                   });
        return cache;
    });

}  // namespace talemo::media
