#pragma once

#include <variant>

#include "core/contracts/gif.gen.h"

namespace talemo::contracts {

// The argument of "gifs:save": a GIF shown in a message is saved by its message, a GIF of the GIF tab by
// its catalog item. Only written.
struct GifSaveRef {
    std::variant<GifSaveFromMessage, GifSaveFromCatalog> kind;

    // Exactly the keys of the chosen kind.
    Json toJson() const;
};

}  // namespace talemo::contracts
