#pragma once

// Notes-to-self chats: the direct chats whose peer is the user. The default one has no title; named ones
// carry a title of at most 100 characters, and a user holds at most 50 of them.

#include <QString>
#include <optional>

#include "core/contracts/social.gen.h"
#include "core/json/list.h"
#include "features/friends/dm_order.h"

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::friends {

inline constexpr int kSelfChatTitleMax = 100;
inline constexpr int kNamedSelfChatsMax = 50;

enum class SelfChatTitleIssue { empty, tooLong };

bool isSelfChat(const contracts::DmPayload& dm, const std::optional<QString>& selfId);
// The title, or the translation of "favorites.default" for the default chat.
QString selfChatName(const contracts::DmPayload& dm, const i18n::Translator& tr);
// Runs of carriage returns, line feeds and tabs become one space; the ends are trimmed.
QString normalizeSelfChatTitle(const QString& title);
// Empty after normalising, or longer than 100 characters (grapheme clusters) or 100 code points.
std::optional<SelfChatTitleIssue> selfChatTitleIssue(const QString& title);
// The default chat first, then pins, freshness (last message, creation or a queued message), the title
// ignoring case and the conversation id.
json::List<contracts::DmPayload> orderFavorites(const json::List<contracts::DmPayload>& chats,
                                                const PendingLookup& pending = nullptr);

}  // namespace talemo::friends
