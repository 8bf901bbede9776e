// The profile-link scan that every message row runs (`profileIdsIn`): a text without "://" returns at
// once; a text with links is scanned until the third profile id. Also the account list record's read.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "core/config/app_config.h"
#include "core/json/codec.h"
#include "features/accounts/account_list.h"
#include "features/accounts/profile/profile_links.h"

namespace {

void useOwnHosts() {
    talemo::config::AppConfig c = talemo::config::AppConfig::current();
    c.site = QStringLiteral("https://talemo.example");
    talemo::config::AppConfig::setCurrent(c);
}

void BM_ProfileIdsPlainText(benchmark::State& state) {
    const QString text =
        QStringLiteral("Meet at the usual place at eight, bring the maps and the spare batteries.");
    for (auto _ : state) benchmark::DoNotOptimize(talemo::accounts::profileIdsIn(text));
}
BENCHMARK(BM_ProfileIdsPlainText);

void BM_ProfileIdsWithLinks(benchmark::State& state) {
    useOwnHosts();
    const QString text = QStringLiteral(
        "see https://example.org/page and `talemo://u/1` then talemo://u/42, https://talemo.example/u/7 and "
        "https://talemo.example/u/9 or talemo://u/11");
    for (auto _ : state) benchmark::DoNotOptimize(talemo::accounts::profileIdsIn(text));
}
BENCHMARK(BM_ProfileIdsWithLinks);

void BM_AccountListRead(benchmark::State& state) {
    const std::string text =
        R"({"v":1,"active":"32818790400013","accounts":[)"
        R"({"userId":"25955942400012","username":"anna","discriminator":"1111","avatarId":"a1","jar":"cookies"},)"
        R"({"userId":"32818790400013","username":"boris","discriminator":"2222","jar":"cookies-a0123abcd"},)"
        R"({"userId":"49723392000014","username":"vera","discriminator":"3333","jar":"cookies-a89abcdef"}]})";
    for (auto _ : state) {
        benchmark::DoNotOptimize(talemo::accounts::AccountList::fromJson(talemo::json::parseJson(text)));
    }
}
BENCHMARK(BM_AccountListRead);

}  // namespace

BENCHMARK_MAIN();
