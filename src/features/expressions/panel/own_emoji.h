#pragma once

// The custom emoji a user may use in one conversation: the emoji packs of its server, then the user's own
// emoji packs, with their search by typed name.

#include <QHash>
#include <QString>
#include <optional>
#include <vector>

#include "core/contracts/sticker.gen.h"

namespace talemo::expressions {
struct StickersState;
}

namespace talemo::expressions {

struct OwnEmoji {
    std::vector<contracts::StickerPackPayload> serverPacks;
    std::vector<contracts::StickerPackPayload> ownPacks;
    QHash<QString, contracts::StickerPayload> byToken;  // "<:media:format>" -> sticker
    bool empty() const { return serverPacks.empty() && ownPacks.empty(); }
};

// The server's emoji packs (none without a server or before they are loaded) and the user's emoji packs
// that are not archived and not among the server's.
OwnEmoji ownEmojiOf(const StickersState& state, const std::optional<QString>& serverId);
// The same without the user's own packs.
OwnEmoji serverEmojiOnly(const OwnEmoji& own);
// The stickers whose name (or a part of it split at "_", "-" and blanks) or a keyword matches the trimmed,
// lower-cased text: starts with it in prefix mode, equals it otherwise. Server emoji first, each media id
// once, no limit.
std::vector<contracts::StickerPayload> ownEmojiFor(const OwnEmoji& own, const QString& text, bool prefix);

}  // namespace talemo::expressions
