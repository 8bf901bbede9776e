#pragma once

// The references written into message text as short tokens: "<@id>" a user, "<@&id>" a role, "<#id>" a
// channel, "<:id:format>" a custom emoji, and "talemo://msg/<conversation>/<message>" a link to a message;
// reading them, naming them, and which links the client opens.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace talemo::markdown {

struct ParsedMentionIds {
    QStringList users;  // in order of first occurrence, each once
    QStringList roles;
    bool operator==(const ParsedMentionIds&) const = default;
};

struct MessageLinkTarget {
    QString conversationId;
    QString messageId;
    bool operator==(const MessageLinkTarget&) const = default;
};

using NameLookup = std::function<std::optional<QString>(const QString& id)>;

ParsedMentionIds parseMentionIds(const QString& text);
QString mentionLabel(const QString& name);  // "@" + name, unless it starts with "@"
QString channelLabel(const QString& name);  // "#" + name
// Tokens replaced by readable names; unknown users and roles become "@unknown", unknown channels
// "#" + `unknownChannel`. Texts without "<@" or "<#" come back unchanged.
QString resolveMentionText(const QString& text, const NameLookup& channelName, const NameLookup& roleName,
                           const QString& unknownChannel, const NameLookup& userName);
// The one-line plain preview of a message: flattened, names resolved, custom emoji replaced by
// `emojiFor`'s text (or removed without it).
QString resolvePreviewText(const QString& text, const NameLookup& roleName, const QString& unknownChannel,
                           const NameLookup& userName, const NameLookup& channelName = {},
                           const NameLookup& emojiFor = {});

QString buildMessageLink(const QString& conversationId, const QString& messageId);
std::optional<MessageLinkTarget> parseMessageLink(const QString& text);

// A link on one of the client's own endpoints (http or https on the REST, gateway or media host), or a
// path on the REST endpoint ("/...").
bool isTrustedAppLink(const QString& link);

// What may be handed to the system's URL launcher: only "http", "https" and "mailto" links. Message links
// ("talemo://") are opened inside the client; everything else (file:, smb:, handler schemes) is refused.
enum class ExternalLink { open, inside, refused };
ExternalLink classifyExternalLink(const QString& link);
// Opens an allowed link with the system launcher; a refused one is logged ("link open.refused: ") and
// false is returned. Message links are not opened here (false).
bool openExternalUrl(const QString& link);

}  // namespace talemo::markdown
