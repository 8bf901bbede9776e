#include "core/contracts/gif_save_ref.h"

#include <nlohmann/json.hpp>

namespace talemo::contracts {

Json GifSaveRef::toJson() const {
    return std::visit([](const auto& ref) { return ref.toJson(); }, kind);
}

}  // namespace talemo::contracts
