// Messages, stickers, servers, channels, roles and direct chats: reading what the writer wrote gives an
// equal record with an equal hash and text form, and writing it again gives the same JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/message.gen.h"
#include "core/contracts/server.gen.h"
#include "core/contracts/social.gen.h"
#include "core/contracts/sticker.gen.h"
#include "record_round_trip.h"

using namespace talemo::contracts;

namespace {

#define TALEMO_USER R"({"id": "1", "username": "u", "discriminator": "0042", "displayName": "U", "avatarId": "a"})"
#define TALEMO_STICKER \
    R"({"id": "s", "packId": "p", "mediaId": "m", "format": "tgs", "emoji": "👍", "emojis": ["🔥"], "keywords": ["k"], "name": "n", "pending": true, "packTitle": "P"})"
#define TALEMO_PACK \
    R"({"id": "p", "title": "P", "ownerId": "1", "ownerName": "O", "installed": true, "stickers": [)" TALEMO_STICKER \
    R"(], "kind": "emoji", "shortName": "sn", "thumb": )" TALEMO_STICKER \
    R"(, "anonymous": true, "textColor": true, "source": "telegram", "sourceUrl": "https://t", "archived": true, "lastUsedAt": "2024-03-05T06:07:08.123Z"})"
#define TALEMO_OVERWRITE \
    R"({"channelId": "c", "targetType": "role", "targetId": "r", "permissionKey": "view_channel", "effect": "deny"})"
#define TALEMO_CHANNEL \
    R"({"id": "c", "name": "general", "type": "voice", "conversationId": "k", "isPrivate": true, "position": 2, "topic": "t", "canSendMessages": false, "canManageChannel": true, "canUseAi": true, "permissionOverwrites": [)" TALEMO_OVERWRITE \
    R"(], "seatOnly": false, "categoryId": "g", "controlState": "down", "controlBlock": "b", "createsRooms": true, "room": {"entryId": "e", "ownerId": "1", "userLimit": 4}, "showToAll": true, "showMembers": false, "locked": true, "callRoomId": "cr", "reactions": {"mode": "selected", "selected": ["👍"]}})"
#define TALEMO_ROLE \
    R"({"id": "r", "name": "Mod", "color": "#ff0000", "position": 3, "isDefault": false, "hoist": true, "permissions": ["speak"]})"
#define TALEMO_MEMBER R"({"id": "1", "username": "u", "displayName": "U", "roleIds": ["r"], "voiceMuted": true})"
#define TALEMO_ATTACHMENT \
    R"({"id": "a", "url": "u", "filename": "f.ogg", "type": "audio/ogg", "size": 10, "width": 1, "height": 2, "thumbUrl": "t", "voice": true, "durationMs": 900, "waveform": "AAAA", "sealed": true, "round": true, "withheld": true, "gif": true, "videoUrl": "v"})"
#define TALEMO_EMBED \
    R"({"kind": "youtube", "url": "u", "siteName": "s", "title": "t", "description": "d", "imageUrl": "i", "imageWidth": 1, "imageHeight": 2, "videoId": "v", "startSeconds": 30, "authorName": "a", "stickerPack": {"packId": "p", "kind": "emoji", "count": 3, "author": "A", "anonymous": true}})"
#define TALEMO_CARD \
    R"({"id": "c", "controlId": "k", "controlName": "K", "values": {}, "state": "ok", "intervalS": 30, "rightsChanged": true})"
#define TALEMO_MESSAGE \
    R"({"id": "10", "conversationId": "20", "authorId": "30", "content": "hi **there**", "kind": 2, "notice": {"type": "login", "sessionId": "s", "userAgent": "ua", "ip": "10.0.0.1", "place": "Oslo", "at": "2024-01-01T00:00:00Z"}, "attachments": [)" TALEMO_ATTACHMENT \
    R"(], "sticker": )" TALEMO_STICKER R"(, "color": "red", "reactions": [{"emoji": "👍", "count": 2, "reactedByMe": true}], "mentions": {"users": ["1"], "roles": ["r"]}, "createdAt": "2024-01-01T00:00:00Z", "editedAt": "2024-01-02T00:00:00Z", "pinned": true, "replyTo": {"id": "9", "authorId": "1", "authorDisplayName": "A", "content": "c", "attachmentCount": 1, "hasSticker": true, "round": true}, "forwardedFrom": {"userId": "1", "name": "A"}, "listened": false, "embeds": [)" TALEMO_EMBED \
    R"(], "aiSource": "agent", "clientId": "cl", "author": {"id": "30", "username": "u", "discriminator": "0001", "displayName": "U", "avatarId": "a", "isBot": true, "deleted": true, "system": true, "guest": true}, "control": {"id": "k", "name": "K"}, "webhook": {"id": "w", "name": "W"}, "card": )" TALEMO_CARD "}"

template <class T>
struct Samples;

#define TALEMO_SAMPLES(Type, ...)                                          \
    template <>                                                            \
    struct Samples<Type> {                                                 \
        static std::vector<const char*> get() { return {__VA_ARGS__}; }   \
    };

TALEMO_SAMPLES(StickerPayload, TALEMO_STICKER, R"({"id": "s", "packId": "p", "mediaId": "m", "format": "png"})")
TALEMO_SAMPLES(StickerPackPayload, TALEMO_PACK, R"({"id": "p", "title": "P"})")
TALEMO_SAMPLES(StickerSetPayload, R"({"packs": [)" TALEMO_PACK R"(], "faves": [)" TALEMO_STICKER R"(], "recents": []})")
TALEMO_SAMPLES(ServerExpressionsPayload, R"({"serverId": "s", "emoji": [)" TALEMO_PACK R"(], "stickers": []})")
TALEMO_SAMPLES(StickerPackEmbed, R"({"packId": "p"})")
TALEMO_SAMPLES(ResolvedEmoji, R"({"mediaId": "m", "packId": "p", "name": "n", "emoji": "👍", "kind": "emoji", "textColor": true})")
TALEMO_SAMPLES(MessagePayload, TALEMO_MESSAGE,
               R"({"id": "10", "conversationId": "20", "authorId": "30", "content": "", "createdAt": "x"})")
TALEMO_SAMPLES(AttachmentPayload, TALEMO_ATTACHMENT)
TALEMO_SAMPLES(EmbedPayload, TALEMO_EMBED)
TALEMO_SAMPLES(MessagesChangesPayload,
               R"({"seq": 5, "full": true, "deleted": ["1"], "messages": [)" TALEMO_MESSAGE R"(], "pinsChanged": true, "cards": [{"messageId": "10", "card": )" TALEMO_CARD R"(}]})")
TALEMO_SAMPLES(ReactionUserPayload, R"({"id": "1", "username": "u", "displayName": "U", "avatarId": "a"})")
TALEMO_SAMPLES(MessageForwardResultPayload,
               R"({"forwarded": [{"conversationId": "1", "messageIds": ["2"]}], "failed": [{"conversationId": "3", "reason": "r"}]})")
TALEMO_SAMPLES(ServerPayload,
               R"({"id": "1", "name": "S", "ownerId": "2", "iconId": "i", "memberCount": 5, "invitesPausedUntil": "infinity", "vanityCode": "v", "canInvite": false, "callRoomSeat": true})")
TALEMO_SAMPLES(ServerDetailPayload,
               R"({"id": "1", "name": "S", "ownerId": "2", "iconId": "i", "channels": [)" TALEMO_CHANNEL
               R"(], "categories": [{"id": "g", "name": "G", "defaultKind": "voice", "position": 1}], "members": [)" TALEMO_MEMBER
               R"(], "roles": [)" TALEMO_ROLE
               R"(], "memberCount": 5, "onlineCount": 2, "membersNext": "n", "presenceLive": true, "invitesPausedUntil": "2025-01-01T00:00:00Z", "vanityCode": "v", "callRooms": {"showcase": true}})",
               R"({"id": "1", "name": "S", "ownerId": "2"})")
TALEMO_SAMPLES(MutualServerPayload, R"({"id": "1", "name": "S", "iconId": "i", "memberCount": 3})")
TALEMO_SAMPLES(RailLayoutPayload,
               R"({"items": [{"serverId": "1"}, {"folder": {"id": "f", "name": "F", "color": "#80ff0000", "serverIds": ["1", "2"]}}]})")
TALEMO_SAMPLES(ChannelPayload, TALEMO_CHANNEL)
TALEMO_SAMPLES(ChannelReactionsPayload, R"({"mode": "standard_and_server"})", R"({})")
TALEMO_SAMPLES(RoleDuplicatePayload,
               R"({"role": )" TALEMO_ROLE R"(, "roles": [{"id": "r", "position": 4}], "overwrites": [)" TALEMO_OVERWRITE R"(]})")
TALEMO_SAMPLES(ServerMembersPagePayload,
               R"({"members": [)" TALEMO_MEMBER R"(], "next": "n", "memberCount": 9, "onlineCount": 1})")
TALEMO_SAMPLES(BanPayload, R"({"serverId": "s", "user": )" TALEMO_USER R"(, "reason": "spam", "bannedBy": "2", "createdAt": "t"})")
TALEMO_SAMPLES(DmPayload,
               R"({"conversationId": "c", "user": )" TALEMO_USER
               R"(, "lastMessage": "hi", "lastMessageHasSticker": true, "lastMessageAt": "t", "callActive": true, "lastMessageId": "m", "lastMessageAuthorId": "1", "lastMessageKind": "call", "lastMessageRound": true, "lastMessageAttachmentCount": 2, "lastMessageFileName": "f", "lastMessageCall": {"outcome": "ended", "durationMs": 5000}, "peerLastReadId": "m", "pinPosition": 0, "archived": true, "manualUnread": true, "title": "T", "createdAt": "t", "kind": "safe", "safe": {"alg": "argon2id", "ops": 3, "mem": 1024, "salt": "c2FsdA==", "check": "x"}})")
TALEMO_SAMPLES(DmSettingsPayload, R"({"conversationId": "c", "archived": true, "manualUnread": true, "hiddenBeforeMessageId": "m"})")
TALEMO_SAMPLES(DmFolderPayload,
               R"({"id": "f", "title": "T", "emoji": "💼", "includeFriends": true, "includeOthers": true, "excludeMuted": true, "excludeRead": true, "excludeArchived": true, "includeIds": ["1"], "excludeIds": ["2"], "pinnedIds": ["3", "1"]})")
TALEMO_SAMPLES(PendingRequestPayload, R"({"id": "r", "createdAt": "t", "from": )" TALEMO_USER R"(, "to": )" TALEMO_USER R"(})")

}  // namespace

template <class T>
class MessageFamilyRoundTrip : public testing::Test {};

using RecordTypes =
    testing::Types<StickerPayload, StickerPackPayload, StickerSetPayload, ServerExpressionsPayload, StickerPackEmbed,
                   ResolvedEmoji, MessagePayload, AttachmentPayload, EmbedPayload, MessagesChangesPayload,
                   ReactionUserPayload, MessageForwardResultPayload, ServerPayload, ServerDetailPayload,
                   MutualServerPayload, RailLayoutPayload, ChannelPayload, ChannelReactionsPayload,
                   RoleDuplicatePayload, ServerMembersPagePayload, BanPayload, DmPayload, DmSettingsPayload,
                   DmFolderPayload, PendingRequestPayload>;
TYPED_TEST_SUITE(MessageFamilyRoundTrip, RecordTypes);

TYPED_TEST(MessageFamilyRoundTrip, ReadingWhatWasWrittenGivesAnEqualRecord) {
    for (const char* text : Samples<TypeParam>::get()) {
        talemo::test::expectRoundTrip<TypeParam>(text);
    }
}
