// Direct chats, chat settings, chat folders and friend requests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/social.gen.h"
#include "core/json/codec.h"

using talemo::Json;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

namespace {

const char* const user = R"({"id": "1", "username": "u", "displayName": "U"})";

Json chatWith(const char* key, const Json& value) {
    Json json{{"conversationId", "c"}, {"user", parseJson(user)}};
    json[key] = value;
    return json;
}

}  // namespace

TEST(DmPayload, NeedsAUserAndReadsNestedRecordsWhole) {
    const DmPayload chat = DmPayload::fromJson(chatWith("kind", nullptr));
    EXPECT_FALSE(chat.lastMessageCall.has_value());
    EXPECT_FALSE(chat.safe.has_value());
    EXPECT_FALSE(chat.archived);
    EXPECT_FALSE(chat.lastMessageAttachmentCount.has_value());

    EXPECT_THROW(DmPayload::fromJson(chatWith("user", nullptr)), TypeFailure);
    EXPECT_THROW(DmPayload::fromJson(parseJson(R"({"conversationId": "c"})")), TypeFailure);
    EXPECT_THROW(DmPayload::fromJson(chatWith("lastMessageCall", parseJson(R"({"durationMs": 5})"))), TypeFailure);
    EXPECT_EQ(DmPayload::fromJson(chatWith("lastMessageCall", parseJson(R"({"outcome": "missed"})"))).lastMessageCall->outcome,
              QStringLiteral("missed"));

    const Json safe = parseJson(R"({"alg": "argon2id", "ops": 3, "mem": 67108864, "salt": "c2FsdA==", "check": "x"})");
    for (const char* key : {"alg", "ops", "mem", "salt", "check"}) {
        SCOPED_TRACE(key);
        Json partial = safe;
        partial.erase(key);
        EXPECT_THROW(DmPayload::fromJson(chatWith("safe", partial)), TypeFailure);
    }
    const DmPayload vault = DmPayload::fromJson(chatWith("safe", safe));
    EXPECT_EQ(vault.safe->mem, 67108864);
    // The key-derivation salt and check never show in text forms (logs).
    EXPECT_EQ(vault.safe->toString(), QStringLiteral("SafeVaultMeta(alg: argon2id, ops: 3, mem: 67108864, salt: ***, check: ***)"));
    EXPECT_EQ(vault.toJson().at("safe").at("salt"), "c2FsdA==");
}

TEST(DirectChatRecords, SettingsFoldersAndRequests) {
    const auto settings = DmSettingsPayload::fromJson(parseJson(R"({"conversationId": "c"})"));
    EXPECT_FALSE(settings.hiddenBeforeMessageId.has_value());
    EXPECT_FALSE(settings.archived);
    EXPECT_FALSE(settings.manualUnread);

    const auto folder = DmFolderPayload::fromJson(parseJson(R"({"id": "f", "title": "Work"})"));
    EXPECT_FALSE(folder.includeFriends || folder.includeOthers || folder.excludeMuted || folder.excludeRead ||
                 folder.excludeArchived);
    EXPECT_TRUE(folder.includeIds.empty() && folder.excludeIds.empty() && folder.pinnedIds.empty());
    EXPECT_THROW(DmFolderPayload::fromJson(parseJson(R"({"id": "f"})")), TypeFailure);

    Json request{{"id", "r"}, {"createdAt", "2024-01-01T00:00:00Z"}, {"from", parseJson(user)}, {"to", parseJson(user)}};
    EXPECT_EQ(PendingRequestPayload::fromJson(request).from.username, QStringLiteral("u"));
    request.erase("createdAt");
    EXPECT_THROW(PendingRequestPayload::fromJson(request), TypeFailure);
}
