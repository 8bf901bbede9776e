#include "core/contracts/gif.gen.h"

namespace talemo::contracts {

std::optional<QString> GifPayload::gifItemId() const {
    if (id.startsWith(QLatin1String("saved:"))) return std::nullopt;
    return id;
}

}  // namespace talemo::contracts
