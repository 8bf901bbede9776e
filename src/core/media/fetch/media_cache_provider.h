#pragma once

#include <cstdint>
#include <memory>

#include "core/media/media_cache.h"
#include "core/state/provider.h"

namespace talemo::media {

// The cache's size limit in MB as the user chose it (512 unless the application says otherwise: it points
// this at the settings record's effective limit).
extern const state::Provider<std::int64_t> mediaCacheLimitMbProvider;

// The container's media cache: made once with the budget of the limit at creation, and retuned (never made
// again) when the limit changes. A container made after an account switch makes a new one over the same
// folder.
extern const state::Provider<std::shared_ptr<MediaCache>> mediaCacheProvider;

}  // namespace talemo::media
