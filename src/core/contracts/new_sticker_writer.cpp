#include "core/contracts/sticker_ops.gen.h"
#include "core/json/record_impl.h"

namespace talemo::contracts {

Json NewStickerSpec::toJson() const {
    json::ObjectWriter out(5);
    out.put("mediaId", mediaId).put("emojis", emojis).put("keywords", keywords);
    if (name && !name->isEmpty()) out.put("name", *name);
    // The first emoji also goes alone under "emoji", the key of a sticker's single emoji.
    if (!emojis.empty()) out.put("emoji", emojis.front());
    return out.take();
}

}  // namespace talemo::contracts
