#pragma once

// What the user reads of a notification and where opening it leads: the actor's name, a title and a body
// (toasts and banners), a sentence of plain and emphasised runs with a preview line (inbox rows), a place
// line, an icon and a route. Pure: everything comes from the notification, the translator and, for
// previews, a resolver of custom emoji.

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "core/contracts/notification.gen.h"

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::notifications {

// Maps a custom emoji's media id to the emoji text it stands for, or none.
using EmojiForMedia = std::function<std::optional<QString>(const QString& mediaId)>;

struct SentenceRun {
    QString text;
    bool bold = false;  // the actor's name, a missed caller's name, the sign-in alert's title
    bool operator==(const SentenceRun&) const = default;
    // "**text**" when bold, else the text.
    QString textForm() const;
};

struct NotificationSentence {
    std::vector<SentenceRun> runs;
    QString preview;
    // The runs' texts joined.
    QString text() const;
    bool operator==(const NotificationSentence&) const = default;
};

// Where a notification, or an in-app link, leads.
struct DmRoute {
    QString conversationId;
    bool operator==(const DmRoute&) const = default;
};
struct ChannelRoute {
    QString serverId;
    QString channelId;
    bool operator==(const ChannelRoute&) const = default;
};
struct FriendsRoute {
    bool operator==(const FriendsRoute&) const = default;
};
using NotificationRoute = std::variant<DmRoute, ChannelRoute, FriendsRoute>;

QString notificationActorName(const contracts::NotificationPayload& n);
QString notificationTitle(const contracts::NotificationPayload& n, const i18n::Translator& tr);
// The body; custom emoji in a message preview go through `emojiForMedia` (without one they are removed).
QString notificationBody(const contracts::NotificationPayload& n, const i18n::Translator& tr,
                         const EmojiForMedia& emojiForMedia = {});
// The label of `count` (at least 1) attachments of the notification's kind, or none for an unknown kind.
std::optional<QString> attachmentKindLabel(const contracts::NotificationPayload& n,
                                           const i18n::Translator& tr, long long count);
// A sign-in's device and city joined by " · " (either may be missing).
QString loginAlertWhere(const contracts::NotificationPayload& n);
// With `pictures`, a reaction's custom emoji stays a token, for rows that draw it as a picture (a token that
// fails isCustomEmojiReaction reads as the reaction's emoji instead).
NotificationSentence notificationSentence(const contracts::NotificationPayload& n, const i18n::Translator& tr,
                                          const EmojiForMedia& emojiForMedia, bool pictures = false);
// Whether a reaction's "customEmoji" is one well-formed custom emoji token ("<:" digits ":" format ">").
bool isCustomEmojiReaction(const QString& token);
// The server's name, "direct message" for a direct chat, or none.
std::optional<QString> notificationPlace(const contracts::NotificationPayload& n, const i18n::Translator& tr);
// The media id of the notification's picture: the actor's avatar, or a server's icon for notifications
// without any actor.
std::optional<QString> notificationIconId(const contracts::NotificationPayload& n,
                                          const std::map<QString, std::optional<QString>>& serverIcons);
std::optional<NotificationRoute> notificationRoute(const contracts::NotificationPayload& n);

// A number of `data` read as an integer: integers as they are, other numbers truncated, texts parsed as
// decimal integers (0 when they do not parse), anything else 0.
long long notificationDataInt(const contracts::NotificationPayload& n, const char* key);

}  // namespace talemo::notifications
