// Decoding of wire records: JSON text to records, as a gateway acknowledgement carrying a list is read.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "core/contracts/bootstrap.gen.h"
#include "core/contracts/message.gen.h"
#include "core/contracts/user.gen.h"
#include "core/json/codec.h"

namespace {

using talemo::Json;
using talemo::contracts::UserPayload;
using Users = talemo::json::List<UserPayload>;

// A list of users as the server sends it ("friends:list"), every field present.
std::string usersText(int count) {
    Json users = Json::array();
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        users.push_back(Json{{"id", std::to_string(1'200'000'000'000'000 + i)},
                             {"username", "user" + n},
                             {"discriminator", "0042"},
                             {"displayName", "Display Name " + n},
                             {"avatarId", i % 3 == 0 ? Json() : Json("avatar" + n)},
                             {"status", i % 2 == 0 ? "online" : "offline"},
                             {"lastSeenAt", "2024-05-01T10:00:00.000Z"},
                             {"deleted", false},
                             {"system", false}});
    }
    return users.dump();
}

void ParseUsers(benchmark::State& state) {
    const std::string text = usersText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Json parsed = Json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ReadUsers(benchmark::State& state) {
    const Json parsed = Json::parse(usersText(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        Users users = talemo::json::fromJson<Users>(parsed, "friends:list");
        benchmark::DoNotOptimize(users);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ParseAndReadUsers(benchmark::State& state) {
    const std::string text = usersText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Users users = talemo::json::fromJson<Users>(Json::parse(text), "friends:list");
        benchmark::DoNotOptimize(users);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void WriteUsers(benchmark::State& state) {
    const Users users =
        talemo::json::fromJson<Users>(Json::parse(usersText(static_cast<int>(state.range(0)))), "users");
    for (auto _ : state) {
        std::string text = talemo::json::toJson(users).dump();
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- the ready snapshot ("bootstrap:ready") and a page of messages ("messages:history")

using talemo::contracts::MessagePayload;
using talemo::contracts::ReadySnapshot;
using Messages = talemo::json::List<MessagePayload>;

std::string idOf(int i) {
    return std::to_string(1'200'000'000'000'000 + i);
}

Json userJson(int i) {
    const std::string n = std::to_string(i);
    return Json{{"id", idOf(i)},
                {"username", "user" + n},
                {"discriminator", "0042"},
                {"displayName", "Display Name " + n},
                {"avatarId", "avatar" + n},
                {"status", i % 2 == 0 ? "online" : "offline"},
                {"lastSeenAt", "2024-05-01T10:00:00.000Z"}};
}

// About 1 MB: a heavy account with many servers, friends, chats, read states and notifications.
std::string snapshotText() {
    Json servers = Json::array(), friends = Json::array(), pending = Json::array(), dms = Json::array(),
         readStates = Json::array(), notifications = Json::array(), mutes = Json::array(),
         folders = Json::array(), unread = Json::array(), rail = Json::array();
    for (int i = 0; i < 200; ++i) {
        servers.push_back(Json{{"id", idOf(10'000 + i)},
                               {"name", "Server " + std::to_string(i)},
                               {"ownerId", idOf(i)},
                               {"iconId", "icon" + std::to_string(i)},
                               {"memberCount", 1000 + i},
                               {"canInvite", true}});
        rail.push_back(Json{{"serverId", idOf(10'000 + i)}});
    }
    for (int i = 0; i < 1000; ++i) friends.push_back(userJson(i));
    for (int i = 0; i < 50; ++i) {
        pending.push_back(Json{{"id", idOf(20'000 + i)},
                               {"createdAt", "2024-05-01T10:00:00.000Z"},
                               {"from", userJson(i)},
                               {"to", userJson(900 + i)}});
    }
    for (int i = 0; i < 800; ++i) {
        dms.push_back(Json{{"conversationId", idOf(30'000 + i)},
                           {"user", userJson(i)},
                           {"lastMessage", "See you tomorrow at the usual place, bring the notes"},
                           {"lastMessageAt", "2024-05-01T10:00:00.000Z"},
                           {"lastMessageId", idOf(40'000 + i)},
                           {"lastMessageAuthorId", idOf(i)},
                           {"lastMessageKind", "text"},
                           {"peerLastReadId", idOf(40'000 + i)},
                           {"archived", i % 10 == 0}});
        readStates.push_back(Json{{"conversationId", idOf(30'000 + i)},
                                  {"lastReadId", idOf(40'000 + i)},
                                  {"unreadCount", i % 7},
                                  {"mentionCount", i % 3}});
        unread.push_back(Json{{"conversationId", idOf(30'000 + i)}, {"count", i % 4}});
    }
    for (int i = 0; i < 800; ++i) {
        notifications.push_back(Json{{"id", idOf(50'000 + i)},
                                     {"type", "mention"},
                                     {"userId", idOf(0)},
                                     {"actorId", idOf(i)},
                                     {"conversationId", idOf(30'000 + i)},
                                     {"messageId", idOf(40'000 + i)},
                                     {"data", {{"preview", "hey @you, look at this"}}},
                                     {"createdAt", "2024-05-01T10:00:00.000Z"}});
    }
    for (int i = 0; i < 100; ++i) {
        mutes.push_back(Json{{"sourceType", "channel"},
                             {"sourceId", idOf(60'000 + i)},
                             {"createdAt", "2024-05-01T10:00:00.000Z"}});
    }
    for (int i = 0; i < 10; ++i) {
        folders.push_back(Json{{"id", idOf(70'000 + i)},
                               {"title", "Folder"},
                               {"includeFriends", true},
                               {"includeIds", {idOf(30'000 + i), idOf(30'001 + i)}}});
    }
    return Json{{"me", userJson(0)},
                {"servers", servers},
                {"friends", friends},
                {"pending", pending},
                {"dms", dms},
                {"readStates", readStates},
                {"notifications", notifications},
                {"mutes", mutes},
                {"privacy", {{"dms", "friends"}, {"calls", "friends"}}},
                {"blocks", Json::array({userJson(999)})},
                {"serverTs", 1'714'557'600'000},
                {"notificationPrefs", {{"dms", true}, {"mentions", true}}},
                {"dmFolders", folders},
                {"railLayout", {{"items", rail}}},
                {"defaultReaction", "🔥"},
                {"unreadReactions", unread},
                {"locale", "en"}}
        .dump();
}

// A page of 100 messages, each with an author, two attachments, three reactions and mentions.
std::string messagesText() {
    Json messages = Json::array();
    for (int i = 0; i < 100; ++i) {
        Json attachments = Json::array();
        for (int a = 0; a < 2; ++a) {
            attachments.push_back(
                Json{{"id", idOf(80'000 + i * 2 + a)},
                     {"url", "https://media.example/attachments/" + idOf(80'000 + i * 2 + a)},
                     {"filename", "holiday photo " + std::to_string(a) + ".jpg"},
                     {"type", "image/jpeg"},
                     {"size", 245'000 + i},
                     {"width", 1920},
                     {"height", 1080},
                     {"thumbUrl", "https://media.example/thumbs/" + idOf(80'000 + i * 2 + a)}});
        }
        Json reactions = Json::array();
        for (const char* emoji : {"👍", "🔥", "<:party:1200000000000042>"}) {
            reactions.push_back(Json{{"emoji", emoji}, {"count", 1 + i % 5}, {"reactedByMe", i % 2 == 0}});
        }
        messages.push_back(
            Json{{"id", idOf(90'000 + i)},
                 {"conversationId", idOf(30'000)},
                 {"authorId", idOf(i % 10)},
                 {"content", "Here are the photos from the trip, **finally**! <@" + idOf(1) + ">"},
                 {"kind", 0},
                 {"attachments", attachments},
                 {"reactions", reactions},
                 {"mentions", {{"users", {idOf(1)}}, {"roles", Json::array()}}},
                 {"createdAt", "2024-05-01T10:00:00.000Z"},
                 {"pinned", false},
                 {"author",
                  {{"id", idOf(i % 10)},
                   {"username", "user"},
                   {"discriminator", "0042"},
                   {"displayName", "Display Name"},
                   {"avatarId", "avatar"}}}});
    }
    return messages.dump();
}

template <class T>
T readRecord(const Json& json) {
    if constexpr (std::is_same_v<T, Messages>) {
        return talemo::json::fromJson<Messages>(json, "messages:history");
    } else {
        return T::fromJson(json);
    }
}

template <class T>
Json writeRecord(const T& record) {
    if constexpr (std::is_same_v<T, Messages>) {
        return talemo::json::toJson(record);
    } else {
        return record.toJson();
    }
}

void bytesOf(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["kB"] = static_cast<double>(text.size()) / 1000.0;
}

// JSON parse alone, then parse and record reading, then record reading alone, then writing.
template <class T>
void Parse(benchmark::State& state, std::string (*make)()) {
    const std::string text = make();
    for (auto _ : state) {
        Json parsed = Json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    bytesOf(state, text);
}

template <class T>
void ParseAndRead(benchmark::State& state, std::string (*make)()) {
    const std::string text = make();
    for (auto _ : state) {
        T record = readRecord<T>(Json::parse(text));
        benchmark::DoNotOptimize(record);
    }
    bytesOf(state, text);
}

template <class T>
void Read(benchmark::State& state, std::string (*make)()) {
    const std::string text = make();
    const Json parsed = Json::parse(text);
    for (auto _ : state) {
        T record = readRecord<T>(parsed);
        benchmark::DoNotOptimize(record);
    }
    bytesOf(state, text);
}

template <class T>
void Write(benchmark::State& state, std::string (*make)()) {
    const std::string text = make();
    const T record = readRecord<T>(Json::parse(text));
    for (auto _ : state) {
        std::string written = writeRecord(record).dump();
        benchmark::DoNotOptimize(written);
    }
    bytesOf(state, text);
}

void ParseSnapshot(benchmark::State& state) {
    Parse<ReadySnapshot>(state, snapshotText);
}
void ParseAndReadSnapshot(benchmark::State& state) {
    ParseAndRead<ReadySnapshot>(state, snapshotText);
}
void ReadSnapshot(benchmark::State& state) {
    Read<ReadySnapshot>(state, snapshotText);
}
void WriteSnapshot(benchmark::State& state) {
    Write<ReadySnapshot>(state, snapshotText);
}
void ParseMessages(benchmark::State& state) {
    Parse<Messages>(state, messagesText);
}
void ParseAndReadMessages(benchmark::State& state) {
    ParseAndRead<Messages>(state, messagesText);
}
void ReadMessages(benchmark::State& state) {
    Read<Messages>(state, messagesText);
}
void WriteMessages(benchmark::State& state) {
    Write<Messages>(state, messagesText);
}

}  // namespace

BENCHMARK(ParseUsers)->Arg(1000);
BENCHMARK(ReadUsers)->Arg(1000);
BENCHMARK(ParseAndReadUsers)->Arg(1000);
BENCHMARK(WriteUsers)->Arg(1000);

BENCHMARK(ParseSnapshot);
BENCHMARK(ParseAndReadSnapshot);
BENCHMARK(ReadSnapshot);
BENCHMARK(WriteSnapshot);
BENCHMARK(ParseMessages);
BENCHMARK(ParseAndReadMessages);
BENCHMARK(ReadMessages);
BENCHMARK(WriteMessages);

BENCHMARK_MAIN();
