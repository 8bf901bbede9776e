// The direct-chat profile data on the fake gateway: the media paging loop, the newest refresh winning, and
// failures keeping what was shown.
#include "features/friends/dm_profile_controller.h"

#include <gtest/gtest.h>

#include "features/view/view_controller.h"
#include "friends_test_support.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::friends;
using talemo::Json;

namespace {

Json mediaPage(int from, int count, int total) {
    Json items = Json::array();
    for (int i = from; i < from + count; ++i) {
        const std::string id = "m" + std::to_string(i);
        items.push_back(
            {{"messageId", id},
             {"createdAt", "2026-01-01T00:00:00Z"},
             {"authorId", "u1"},
             {"attachment", {{"url", "/f/" + id}, {"filename", id}, {"type", "image/png"}, {"size", 1}}}});
    }
    return {{"items", items}, {"total", total}};
}

class DmProfileTest : public ::testing::Test, public test::ContainerFixture {
protected:
    const DmProfileKey key{QStringLiteral("c1"), QStringLiteral("u1")};
    void SetUp() override {
        subscriptions.push_back(container->listen(dmProfileProvider(key), [](auto*, auto&) {}));
    }
    DmProfileController& profile() { return container->read(dmProfileProvider(key).notifier()); }
    DmProfileData now() { return container->read(dmProfileProvider(key)); }
    QStringList shownIds() {
        QStringList out;
        for (const auto& item : now().media.value_or(std::vector<contracts::ConversationMediaItemPayload>{}))
            out << item.messageId;
        return out;
    }
};

struct PagingCase {
    const char* name;
    std::vector<std::pair<int, int>> pages;  // (count, total) of each answer, in order
    std::size_t requests;                    // how many pages the loop asks for
    int shown;
    int total;
};

class DmProfilePaging : public DmProfileTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(DmProfilePaging, GathersUpToSixItemsInAtMostSixRequests) {
    const auto& c = GetParam();
    int from = 0;
    for (const auto& [count, total] : c.pages) {
        fake->reply(QStringLiteral("conversation:media"), mediaPage(from, count, total));
        from += count;
    }
    test::runTask(profile().refreshMedia());
    const auto sent = fake->payloads(QStringLiteral("conversation:media"));
    ASSERT_EQ(sent.size(), c.requests);
    EXPECT_FALSE(sent.front().contains("before") && !sent.front()["before"].is_null());
    if (sent.size() > 1) {
        EXPECT_EQ(sent[1]["before"], "m" + std::to_string(c.pages[0].first - 1));
    }
    for (const auto& payload : sent) EXPECT_EQ(payload["limit"], 6);
    ASSERT_TRUE(now().media.has_value());
    EXPECT_EQ(now().media->size(), static_cast<std::size_t>(c.shown));
    EXPECT_EQ(now().mediaTotal, c.total);
}

INSTANTIATE_TEST_SUITE_P(Cases, DmProfilePaging,
                         ::testing::Values(PagingCase{"threeInTotal", {{2, 3}, {1, 3}}, 2, 3, 3},
                                           PagingCase{"none", {{0, 0}}, 1, 0, 0},
                                           PagingCase{"fullFirstPage", {{6, 40}}, 1, 6, 40},
                                           PagingCase{"overfullPageIsCut", {{4, 40}, {5, 40}}, 2, 6, 40},
                                           PagingCase{"emptyPageStops", {{1, 40}, {0, 40}}, 2, 1, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DmProfileTest, OneItemPagesStopAfterSixRequests) {
    for (int i = 0; i < 8; ++i) fake->reply(QStringLiteral("conversation:media"), mediaPage(i, 1, 100));
    test::runTask(profile().refreshMedia());
    EXPECT_EQ(fake->payloads(QStringLiteral("conversation:media")).size(), 6u);
    EXPECT_EQ(shownIds(), (QStringList{"m0", "m1", "m2", "m3", "m4", "m5"}));
}

TEST_F(DmProfileTest, OnlyTheNewestRefreshWritesAndFailuresKeepTheState) {
    fake->reply(QStringLiteral("conversation:media"), mediaPage(0, 6, 9), {.delay = 50ms});
    fake->reply(QStringLiteral("conversation:media"), mediaPage(10, 6, 16), {.delay = 10ms});
    auto older = profile().refreshMedia();
    auto newer = profile().refreshMedia();
    clock.advance(10ms);
    test::runTask(std::move(newer));
    clock.advance(40ms);
    test::runTask(std::move(older));
    EXPECT_EQ(fake->payloads(QStringLiteral("conversation:media")).size(), 2u);
    EXPECT_EQ(shownIds().front(), QStringLiteral("m10"));
    EXPECT_EQ(now().mediaTotal, 16);

    fake->reply(QStringLiteral("users:mutual-servers"), Json::array({{{"id", "s1"}, {"name", "One"}}}),
                {.delay = 30ms});
    fake->reply(QStringLiteral("users:mutual-servers"), Json::array(), {.delay = 10ms});
    auto olderServers = profile().refreshServers();
    auto newerServers = profile().refreshServers();
    clock.advance(30ms);
    test::runTask(std::move(newerServers));
    test::runTask(std::move(olderServers));
    ASSERT_TRUE(now().servers.has_value());
    EXPECT_TRUE(now().servers->empty());
    EXPECT_EQ(fake->payloads(QStringLiteral("users:mutual-servers")).back()["userId"], "u1");

    const auto before = now();
    fake->refuse(QStringLiteral("users:mutual-servers"), QStringLiteral("boom"));
    fake->refuse(QStringLiteral("conversation:media"), QStringLiteral("boom"));
    test::runTask(profile().refreshServers());
    test::runTask(profile().refreshMedia());
    EXPECT_EQ(now(), before);
    EXPECT_TRUE(log.contains(QStringLiteral("dmProfile.mutual.miss: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("dmProfile.media.miss: ")));
}

TEST_F(DmProfileTest, OpeningAgainAsksForMediaOnlyWhenNeverLoadedOrStale) {
    fake->reply(QStringLiteral("users:mutual-servers"), Json::array(), {.times = 0});
    fake->reply(QStringLiteral("conversation:media"), mediaPage(0, 2, 2), {.times = 0});
    profile().opened();
    ASSERT_TRUE(test::spinUntil([&] { return now().media.has_value() && now().servers.has_value(); }));
    profile().opened();
    ASSERT_TRUE(test::spinUntil([&] { return calls("users:mutual-servers") == 2 && fake->pending() == 0; }));
    EXPECT_EQ(calls("conversation:media"), 1u);
    profile().markMediaStale();
    profile().opened();
    ASSERT_TRUE(test::spinUntil([&] { return calls("conversation:media") == 2 && fake->pending() == 0; }));
    test::spinFor(std::chrono::milliseconds(5));  // the answers reach their callers
}

TEST_F(DmProfileTest, MediaMessagesRefreshTheOpenChatAtMostOnceASecondAndMarkOthersStale) {
    fake->reply(QStringLiteral("conversation:media"), mediaPage(0, 2, 2), {.times = 0});
    fake->reply(QStringLiteral("users:mutual-servers"), Json::array(), {.times = 0});
    const auto photo = [](const char* id) {
        return Json{
            {"id", id},
            {"conversationId", "c1"},
            {"attachments",
             Json::array({{{"url", "/f"}, {"filename", "a.png"}, {"type", "image/png"}, {"size", 1}}})}};
    };
    // Not the open chat: only marked stale, and the next opening fetches.
    test::runTask(profile().refreshMedia());
    fake->push(QStringLiteral("message:new"), photo("m7"));
    test::spinFor(std::chrono::milliseconds(2));
    EXPECT_EQ(calls("conversation:media"), 1u);
    profile().opened();
    ASSERT_TRUE(test::spinUntil([&] { return calls("conversation:media") == 2 && fake->pending() == 0; }));

    container->read(view::viewControllerProvider.notifier())
        .setState({.view = view::AppView::homeDm, .dmId = QStringLiteral("c1")});
    clock.advance(1000ms);
    fake->push(QStringLiteral("message:new"), photo("m8"));
    ASSERT_TRUE(test::spinUntil([&] { return calls("conversation:media") == 3 && fake->pending() == 0; }));
    // Within the second: one refresh when it is over, however many messages came.
    fake->push(QStringLiteral("message:edited"), photo("m8"));
    fake->push(QStringLiteral("message:deleted"), {{"id", "m0"}, {"conversationId", "c1"}});
    Json voice = photo("m9");
    voice["attachments"][0]["voice"] = true;
    fake->push(QStringLiteral("message:new"), voice);
    fake->push(QStringLiteral("message:new"), Json{{"id", "x"}, {"conversationId", "other"}});
    test::spinFor(std::chrono::milliseconds(2));
    EXPECT_EQ(calls("conversation:media"), 3u);
    clock.advance(1000ms);
    ASSERT_TRUE(test::spinUntil([&] { return calls("conversation:media") == 4 && fake->pending() == 0; }));
    clock.advance(1000ms);
    fake->push(QStringLiteral("message:new"), voice);
    fake->push(QStringLiteral("message:deleted"), {{"id", "unknown"}, {"conversationId", "c1"}});
    test::spinFor(std::chrono::milliseconds(5));
    EXPECT_EQ(calls("conversation:media"), 4u);
}

}  // namespace
