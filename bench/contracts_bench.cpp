// Decoding of wire records: JSON text to records, as a gateway acknowledgement carrying a list is read.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <simdjson.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/contracts/bootstrap.gen.h"
#include "core/contracts/message.gen.h"
#include "core/contracts/user.gen.h"
#include "core/json/codec.h"
#include "core/json/document.h"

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

// About 1 MB per `scale`: a heavy account with many servers, friends, chats, read states and notifications.
std::string snapshotText(int scale) {
    Json servers = Json::array(), friends = Json::array(), pending = Json::array(), dms = Json::array(),
         readStates = Json::array(), notifications = Json::array(), mutes = Json::array(),
         folders = Json::array(), unread = Json::array(), rail = Json::array();
    for (int i = 0; i < 200 * scale; ++i) {
        servers.push_back(Json{{"id", idOf(10'000 + i)},
                               {"name", "Server " + std::to_string(i)},
                               {"ownerId", idOf(i)},
                               {"iconId", "icon" + std::to_string(i)},
                               {"memberCount", 1000 + i},
                               {"canInvite", true}});
        rail.push_back(Json{{"serverId", idOf(10'000 + i)}});
    }
    for (int i = 0; i < 1000 * scale; ++i) friends.push_back(userJson(i));
    for (int i = 0; i < 50 * scale; ++i) {
        pending.push_back(Json{{"id", idOf(20'000 + i)},
                               {"createdAt", "2024-05-01T10:00:00.000Z"},
                               {"from", userJson(i)},
                               {"to", userJson(900 + i)}});
    }
    for (int i = 0; i < 800 * scale; ++i) {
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
    for (int i = 0; i < 800 * scale; ++i) {
        notifications.push_back(Json{{"id", idOf(50'000 + i)},
                                     {"type", "mention"},
                                     {"userId", idOf(0)},
                                     {"actorId", idOf(i)},
                                     {"conversationId", idOf(30'000 + i)},
                                     {"messageId", idOf(40'000 + i)},
                                     {"data", {{"preview", "hey @you, look at this"}}},
                                     {"createdAt", "2024-05-01T10:00:00.000Z"}});
    }
    for (int i = 0; i < 100 * scale; ++i) {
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

// A page of 100 messages, each with an author, two attachments, three reactions and mentions. Pages differ
// in their message and attachment ids and times, as the pages of one long chat do.
std::string messagesText(int page) {
    Json messages = Json::array();
    for (int i = 0; i < 100; ++i) {
        const int n = page * 100 + i;
        Json attachments = Json::array();
        for (int a = 0; a < 2; ++a) {
            attachments.push_back(
                Json{{"id", idOf(80'000'000 + n * 2 + a)},
                     {"url", "https://media.example/attachments/" + idOf(80'000'000 + n * 2 + a)},
                     {"filename", "holiday photo " + std::to_string(a) + ".jpg"},
                     {"type", "image/jpeg"},
                     {"size", 245'000 + i},
                     {"width", 1920},
                     {"height", 1080},
                     {"thumbUrl", "https://media.example/thumbs/" + idOf(80'000'000 + n * 2 + a)}});
        }
        Json reactions = Json::array();
        for (const char* emoji : {"👍", "🔥", "<:party:1200000000000042>"}) {
            reactions.push_back(Json{{"emoji", emoji}, {"count", 1 + i % 5}, {"reactedByMe", i % 2 == 0}});
        }
        char createdAt[32];
        std::snprintf(createdAt, sizeof createdAt, "2024-05-%02dT%02d:%02d:%02d.000Z", 1 + n / 86'400 % 28,
                      n / 3600 % 24, n / 60 % 60, n % 60);
        messages.push_back(
            Json{{"id", idOf(90'000'000 + n)},
                 {"conversationId", idOf(30'000)},
                 {"authorId", idOf(i % 10)},
                 {"content", "Here are the photos from the trip, **finally**! <@" + idOf(1) + ">"},
                 {"kind", 0},
                 {"attachments", attachments},
                 {"reactions", reactions},
                 {"mentions", {{"users", {idOf(1)}}, {"roles", Json::array()}}},
                 {"createdAt", createdAt},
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

std::string snapshot1() {
    return snapshotText(1);
}
std::string snapshot10() {
    return snapshotText(10);
}
std::string messagesPage() {
    return messagesText(0);
}

// ---- bytes to records, as the client reads what it receives

ReadySnapshot readSnapshotText(const std::string& text) {
    return talemo::json::readRecord<ReadySnapshot>(text);
}

Messages readMessagesText(const std::string& text) {
    const auto document = talemo::json::Document::parse(text);
    return talemo::json::fromNode<Messages>(document.root(), "messages:history");
}

template <class T>
T readText(const std::string& text) {
    if constexpr (std::is_same_v<T, Messages>) {
        return readMessagesText(text);
    } else {
        return readSnapshotText(text);
    }
}

template <class T>
T readNode(const talemo::json::Node& node) {
    if constexpr (std::is_same_v<T, Messages>) {
        return talemo::json::fromNode<Messages>(node, "messages:history");
    } else {
        return T::fromNode(node);
    }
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

// The floor: the same bytes through a plain simdjson parse (one parser reused, as a reader would).
void SimdjsonParse(benchmark::State& state, std::string (*make)()) {
    const std::string text = make();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(text).get(root) != simdjson::SUCCESS) state.SkipWithError("not JSON");
        benchmark::DoNotOptimize(root);
    }
    bytesOf(state, text);
}

// The C heap defers part of the work of freeing many small blocks (joining neighbours in its fast lists)
// to the next request of a kilobyte or more, which would then fall in the next timed read: one such
// request here does that work as part of the freeing.
void settleFreedMemory() {
    void* large = std::malloc(4096);
    benchmark::DoNotOptimize(large);
    std::free(large);
}

// Received bytes to records, end to end. Freeing the records is not part of reading them (a client keeps
// what it read): it runs outside the timing and is reported apart, as `free_ms` per read.
template <class T>
void EndToEnd(benchmark::State& state, std::string (*make)()) {
    const std::string text = make();
    double freeSeconds = 0;
    for (auto _ : state) {
        std::optional<T> record = readText<T>(text);
        benchmark::DoNotOptimize(record);
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        record.reset();
        settleFreedMemory();
        freeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
    }
    bytesOf(state, text);
    state.counters["free_ms"] = freeSeconds * 1000.0 / static_cast<double>(state.iterations());
}

// JSON parse alone (the client's JSON value), then parse and record reading, then record reading alone,
// then writing.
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

// Records read from a parsed text (the parse outside the timing): from the parsed text (`fromDocument`)
// or, to compare, from the JSON tree of the same text. What the record readers themselves cost. Each read
// takes a text parsed just before it, as a received text is read once: the document's table of shared texts
// starts empty, the tree's nodes lie where a fresh parse puts them. Freeing the records runs outside the
// timing, as in EndToEnd.
template <class T>
void ReadParsed(benchmark::State& state, std::string (*make)(), bool fromDocument) {
    const std::string text = make();
    std::optional<talemo::json::Document> document;
    Json tree;
    const auto parse = [&] {
        if (fromDocument) {
            document.reset();
            document.emplace(talemo::json::Document::parse(text));
        } else {
            tree = Json();
            tree = Json::parse(text);
        }
    };
    parse();
    for (auto _ : state) {
        std::optional<T> record = fromDocument ? readNode<T>(document->root()) : readRecord<T>(tree);
        benchmark::DoNotOptimize(record);
        state.PauseTiming();
        record.reset();
        parse();
        settleFreedMemory();
        state.ResumeTiming();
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

// ---- holding many messages

// Bytes the C heap holds now (every allocation of the process goes through it, Qt's texts included).
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// 100,000 messages read from 1,000 pages and held, as a long chat keeps them: the heap they take, per
// message, next to the JSON text they came from.
void HoldMessages(benchmark::State& state) {
    constexpr int kPages = 1000;
    std::vector<std::string> pages;
    std::size_t textBytes = 0;
    for (int p = 0; p < kPages; ++p) {
        pages.push_back(messagesText(p));
        textBytes += pages.back().size();
    }
    double perMessage = 0;
    for (auto _ : state) {
        std::vector<MessagePayload> held;
        held.reserve(kPages * 100);
        malloc_trim(0);
        const std::size_t before = heapInUse();
        for (const std::string& page : pages) {
            for (const MessagePayload& message : readMessagesText(page)) held.push_back(message);
        }
        const std::size_t after = heapInUse();
        perMessage = static_cast<double>(after - before) / static_cast<double>(held.size());
        benchmark::DoNotOptimize(held);
    }
    state.counters["bytes_per_message"] = perMessage + static_cast<double>(sizeof(MessagePayload));
    state.counters["MB_per_100k"] =
        (perMessage + static_cast<double>(sizeof(MessagePayload))) * 100'000 / 1e6;
    state.counters["sizeof"] = sizeof(MessagePayload);
    state.counters["json_bytes_per_message"] = static_cast<double>(textBytes) / (kPages * 100.0);
}

// A chat of 100,000 messages gains, changes and loses one: the new list next to the old one.
Messages longChat() {
    std::vector<MessagePayload> all;
    all.reserve(100'000);
    for (int p = 0; p < 1000; ++p) {
        for (const MessagePayload& message : readMessagesText(messagesText(p))) all.push_back(message);
    }
    return Messages(std::move(all));
}

void AppendToLongList(benchmark::State& state) {
    const Messages chat = longChat();
    const MessagePayload next = chat.back();
    for (auto _ : state) {
        Messages longer = chat.appended(next);
        benchmark::DoNotOptimize(longer);
    }
    state.counters["size"] = static_cast<double>(chat.size());
}

void ReplaceInLongList(benchmark::State& state) {
    const Messages chat = longChat();
    const MessagePayload edited = chat[50'000].copyWith({.content = QStringLiteral("edited")});
    for (auto _ : state) {
        Messages changed = chat.replacedAt(50'000, edited);
        benchmark::DoNotOptimize(changed);
    }
}

void RemoveFromLongList(benchmark::State& state) {
    const Messages chat = longChat();
    for (auto _ : state) {
        Messages shorter = chat.removedAt(50'000);
        benchmark::DoNotOptimize(shorter);
    }
}

// Reading every message of a chat in order (as a screen or a search does): the time per element of one walk.
void WalkList(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<MessagePayload> all;
    all.reserve(count);
    for (int p = 0; all.size() < count; ++p) {
        for (const MessagePayload& message : readMessagesText(messagesText(p))) {
            if (all.size() < count) all.push_back(message);
        }
    }
    const Messages chat(std::move(all));
    for (auto _ : state) {
        for (const MessagePayload& message : chat) benchmark::DoNotOptimize(&message);
    }
    state.counters["ns_per_element"] =
        benchmark::Counter(static_cast<double>(count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SimdjsonParseSnapshot1MB(benchmark::State& state) {
    SimdjsonParse(state, snapshot1);
}
void SimdjsonParseSnapshot10MB(benchmark::State& state) {
    SimdjsonParse(state, snapshot10);
}
void EndToEndSnapshot1MB(benchmark::State& state) {
    EndToEnd<ReadySnapshot>(state, snapshot1);
}
void EndToEndSnapshot10MB(benchmark::State& state) {
    EndToEnd<ReadySnapshot>(state, snapshot10);
}
// The walk alone, nothing built: every member and element visited and every text's bytes found, on the
// parsed document and on the tree. What a read costs beyond it is the records' making.
std::size_t walkParsed(const talemo::json::Node& node) {
    std::size_t sum = 0;
    if (node.isObject()) {
        talemo::json::forEachDocumentMember(node, [&](std::string_view key, std::uint32_t index) {
            talemo::json::Node value;
            value.pointAtTapeIndex(node, index);
            sum += key.size() + walkParsed(value);
        });
    } else if (node.isList()) {
        talemo::json::forEachElement(node,
                                     [&](const talemo::json::Node& element) { sum += walkParsed(element); });
    } else if (node.isText()) {
        const std::string_view text = node.documentText();
        sum += text.size() + (text.empty() ? 0 : static_cast<unsigned char>(text[0]));
    }
    return sum;
}
std::size_t walkTree(const Json& node) {
    std::size_t sum = 0;
    if (node.is_object()) {
        for (const auto& [key, value] : node.items()) sum += key.size() + walkTree(value);
    } else if (node.is_array()) {
        for (const Json& element : node) sum += walkTree(element);
    } else if (node.is_string()) {
        const std::string& text = node.get_ref<const std::string&>();
        sum += text.size() + (text.empty() ? 0 : static_cast<unsigned char>(text[0]));
    }
    return sum;
}
void WalkParsedSnapshot1MB(benchmark::State& state) {
    const std::string text = snapshot1();
    const auto document = talemo::json::Document::parse(text);
    for (auto _ : state) benchmark::DoNotOptimize(walkParsed(document.root()));
    bytesOf(state, text);
}
void WalkTreeSnapshot1MB(benchmark::State& state) {
    const std::string text = snapshot1();
    const Json tree = Json::parse(text);
    for (auto _ : state) benchmark::DoNotOptimize(walkTree(tree));
    bytesOf(state, text);
}
void ReadParsedSnapshot1MB(benchmark::State& state) {
    ReadParsed<ReadySnapshot>(state, snapshot1, true);
}
void ReadTreeSnapshot1MB(benchmark::State& state) {
    ReadParsed<ReadySnapshot>(state, snapshot1, false);
}
void ReadParsedSnapshot10MB(benchmark::State& state) {
    ReadParsed<ReadySnapshot>(state, snapshot10, true);
}
void ReadTreeSnapshot10MB(benchmark::State& state) {
    ReadParsed<ReadySnapshot>(state, snapshot10, false);
}
// The same for a page of messages, whose records keep their texts compact (json::Text).
void ReadParsedMessages(benchmark::State& state) {
    ReadParsed<Messages>(state, messagesPage, true);
}
void ReadTreeMessages(benchmark::State& state) {
    ReadParsed<Messages>(state, messagesPage, false);
}
void SimdjsonParseMessages(benchmark::State& state) {
    SimdjsonParse(state, messagesPage);
}
void EndToEndMessages(benchmark::State& state) {
    EndToEnd<Messages>(state, messagesPage);
}
void ParseSnapshot(benchmark::State& state) {
    Parse<ReadySnapshot>(state, snapshot1);
}
void ParseAndReadSnapshot(benchmark::State& state) {
    ParseAndRead<ReadySnapshot>(state, snapshot1);
}
void ReadSnapshot(benchmark::State& state) {
    Read<ReadySnapshot>(state, snapshot1);
}
void WriteSnapshot(benchmark::State& state) {
    Write<ReadySnapshot>(state, snapshot1);
}
void ParseMessages(benchmark::State& state) {
    Parse<Messages>(state, messagesPage);
}
void ParseAndReadMessages(benchmark::State& state) {
    ParseAndRead<Messages>(state, messagesPage);
}
void ReadMessages(benchmark::State& state) {
    Read<Messages>(state, messagesPage);
}
void WriteMessages(benchmark::State& state) {
    Write<Messages>(state, messagesPage);
}

}  // namespace

BENCHMARK(ParseUsers)->Arg(1000);
BENCHMARK(ReadUsers)->Arg(1000);
BENCHMARK(ParseAndReadUsers)->Arg(1000);
BENCHMARK(WriteUsers)->Arg(1000);

BENCHMARK(SimdjsonParseSnapshot1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(EndToEndSnapshot1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(SimdjsonParseSnapshot10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(EndToEndSnapshot10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadParsedSnapshot1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadTreeSnapshot1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadParsedSnapshot10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadTreeSnapshot10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(WalkParsedSnapshot1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(WalkTreeSnapshot1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(SimdjsonParseMessages);
BENCHMARK(EndToEndMessages);
BENCHMARK(ReadParsedMessages);
BENCHMARK(ReadTreeMessages);

BENCHMARK(ParseSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAndReadSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseMessages);
BENCHMARK(ParseAndReadMessages);
BENCHMARK(ReadMessages);
BENCHMARK(WriteMessages);

BENCHMARK(HoldMessages)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(AppendToLongList)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReplaceInLongList)->Unit(benchmark::kMicrosecond);
BENCHMARK(RemoveFromLongList)->Unit(benchmark::kMicrosecond);
BENCHMARK(WalkList)->Arg(5'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
