#include "core/contracts/sticker.gen.h"

namespace talemo::contracts {

json::List<QString> StickerPayload::emojiList() const {
    if (!emojis.empty()) {
        return emojis;
    }
    if (emoji.has_value() && !emoji->isEmpty()) {
        return json::List<QString>{*emoji};
    }
    return {};
}

bool StickerPackPayload::isEmoji() const { return kind == QLatin1String("emoji"); }

}  // namespace talemo::contracts
