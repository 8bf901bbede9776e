// Decoding of wire records: JSON text to records, as a gateway acknowledgement carrying a list is read.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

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
    const Users users = talemo::json::fromJson<Users>(Json::parse(usersText(static_cast<int>(state.range(0)))), "users");
    for (auto _ : state) {
        std::string text = talemo::json::toJson(users).dump();
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(ParseUsers)->Arg(1000);
BENCHMARK(ReadUsers)->Arg(1000);
BENCHMARK(ParseAndReadUsers)->Arg(1000);
BENCHMARK(WriteUsers)->Arg(1000);

BENCHMARK_MAIN();
