#pragma once

#include <memory>

#include "core/media/media_cache.h"
#include "core/state/provider.h"

namespace talemo::media {

// The container's media cache: made once with the budget of the settings record's effective limit at
// creation, and retuned (never made again) when the effective limit changes. A container made after an
// account switch makes a new one over the same folder.
extern const state::Provider<std::shared_ptr<MediaCache>> mediaCacheProvider;

}  // namespace talemo::media
