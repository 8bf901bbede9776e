#include "features/expressions/panel/own_emoji.h"

#include <QRegularExpression>
#include <QSet>

#include "features/expressions/emoji/custom_emoji.h"
#include "features/expressions/stickers/stickers_controller.h"

namespace talemo::expressions {

OwnEmoji ownEmojiOf(const StickersState& state, const std::optional<QString>& serverId) {
    OwnEmoji out;
    if (serverId) {
        const auto it = state.serverPacks.constFind(*serverId);
        if (it != state.serverPacks.constEnd())
            for (const auto& pack : it->emoji) out.serverPacks.push_back(pack);
    }
    QSet<QString> serverIds;
    for (const auto& pack : out.serverPacks) serverIds.insert(pack.id);
    for (const auto& pack : state.packs)
        if (pack.kind == QLatin1String("emoji") && !pack.archived && !serverIds.contains(pack.id))
            out.ownPacks.push_back(pack);
    for (const auto* list : {&out.serverPacks, &out.ownPacks})
        for (const auto& pack : *list)
            for (const auto& sticker : pack.stickers) out.byToken.insert(customEmojiMarkup(sticker), sticker);
    return out;
}

OwnEmoji serverEmojiOnly(const OwnEmoji& own) {
    OwnEmoji out;
    out.serverPacks = own.serverPacks;
    for (const auto& pack : out.serverPacks)
        for (const auto& sticker : pack.stickers) out.byToken.insert(customEmojiMarkup(sticker), sticker);
    return out;
}

std::vector<contracts::StickerPayload> ownEmojiFor(const OwnEmoji& own, const QString& text, bool prefix) {
    const QString query = text.trimmed().toLower();
    std::vector<contracts::StickerPayload> out;
    if (query.isEmpty()) return out;
    static const QRegularExpression splitter(QStringLiteral("[_\\-\\s]+"));
    const auto matches = [&](const QString& word) { return prefix ? word.startsWith(query) : word == query; };
    const auto stickerMatches = [&](const contracts::StickerPayload& s) {
        const QString name = s.name.value_or(QString()).toLower();
        if (!name.isEmpty()) {
            if (matches(name)) return true;
            for (const QString& part : name.split(splitter, Qt::SkipEmptyParts))
                if (matches(part)) return true;
        }
        for (const QString& keyword : s.keywords)
            if (matches(keyword.toLower())) return true;
        return false;
    };
    QSet<QString> kept;
    for (const auto* list : {&own.serverPacks, &own.ownPacks})
        for (const auto& pack : *list)
            for (const auto& sticker : pack.stickers)
                if (!kept.contains(sticker.mediaId) && stickerMatches(sticker)) {
                    kept.insert(sticker.mediaId);
                    out.push_back(sticker);
                }
    return out;
}

}  // namespace talemo::expressions
