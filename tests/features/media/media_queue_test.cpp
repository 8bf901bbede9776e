// The media queue: seeding from held messages, the anchor kept at its distance from the current item
// through prepends, inserts and removals, older pages without repeats, albums.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/chat/media/media_queue.h"
#include "run_task.h"

namespace talemo::chat {
namespace {

contracts::AttachmentPayload pic(const QString& id, const QString& type = QStringLiteral("image/png")) {
    return contracts::AttachmentPayload::fromJson(Json{{"id", id.toStdString()},
                                                       {"url", ("/m/" + id).toStdString()},
                                                       {"filename", "f.png"},
                                                       {"type", type.toStdString()},
                                                       {"size", 1}});
}

conversations::UiMessage msg(const QString& id, std::vector<contracts::AttachmentPayload> attachments) {
    conversations::UiMessage m;
    m.id = id;
    m.conversationId = QStringLiteral("c1");
    m.attachments = json::List<contracts::AttachmentPayload>(std::move(attachments));
    return m;
}

QStringList ids(const MediaQueue& q) {
    QStringList out;
    for (const auto& item : q.items()) out << *item.attachment.id;
    return out;
}

contracts::ConversationMediaPagePayload page(std::vector<std::pair<QString, QString>> messageAndAttachment) {
    Json items = Json::array();
    for (const auto& [m, a] : messageAndAttachment)
        items.push_back({{"messageId", m.toStdString()},
                         {"createdAt", "2026-01-01T00:00:00Z"},
                         {"authorId", "u1"},
                         {"attachment", pic(a).toJson()}});
    return contracts::ConversationMediaPagePayload::fromJson(Json{{"items", items}, {"total", 0}});
}

std::vector<conversations::UiMessage> held() {
    return {msg(QStringLiteral("30"), {pic(QStringLiteral("c")), pic(QStringLiteral("d"))}),
            msg(QStringLiteral("10"), {pic(QStringLiteral("a"))}),
            msg(QStringLiteral("20"),
                {pic(QStringLiteral("b")), pic(QStringLiteral("x"), QStringLiteral("text/plain"))}),
            msg(QStringLiteral("40"), {pic(QStringLiteral("e"))})};
}

TEST(MediaQueue, SeedsFromHeldMessagesInIdOrder) {
    const auto messages = held();
    const auto opened = mediaViewerItemsOf(messages[0]);
    MediaQueue q(messages, opened, 1, {}, {});
    EXPECT_EQ(ids(q), (QStringList{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(q.index(), 3);
    EXPECT_EQ(q.anchor(), 3);
    EXPECT_EQ(q.albumStart(3), 2);
    EXPECT_EQ(q.albumLength(3), 2);
    EXPECT_EQ(q.albumLength(0), 1);
    EXPECT_FALSE(q.exhausted());
    // Not among the held messages: the opened items as given.
    const std::vector<MediaViewerItem> avatar{
        {pic(QStringLiteral("z")), std::nullopt, std::nullopt, std::nullopt, std::nullopt, QString()}};
    MediaQueue lone(messages, avatar, 0, {}, {});
    EXPECT_EQ(ids(lone), QStringList{"z"});
    EXPECT_TRUE(lone.exhausted()) << "no conversation: nothing older to page";
    EXPECT_EQ(lone.albumLength(0), 1);
}

TEST(MediaQueue, TheAnchorKeepsItsDistanceThroughChanges) {
    struct Case {
        const char* what;
        std::function<void(MediaQueue&)> change;
        QStringList after;
        int index, anchor, notified;
    };
    const Case cases[] = {
        {"a new message at the end",
         [](MediaQueue& q) { q.applyMessage(msg("50", {pic("f")})); },
         {"a", "b", "c", "d", "e", "f"},
         4,
         3,
         1},
        {"an older message is not inserted",
         [](MediaQueue& q) { q.applyMessage(msg("15", {pic("g")})); },
         {"a", "b", "c", "d", "e"},
         4,
         3,
         0},
        {"an edit grows an album in place",
         [](MediaQueue& q) {
             q.applyMessage(msg("20", {pic("b"), pic("b2"), pic("b3")}));
         },
         {"a", "b", "b2", "b3", "c", "d", "e"},
         6,
         5,
         1},
        {"an edit that drops the media",
         [](MediaQueue& q) { q.applyMessage(msg("10", {})); },
         {"b", "c", "d", "e"},
         3,
         2,
         1},
        {"a deleted message before the current one",
         [](MediaQueue& q) { q.removeMessage("20"); },
         {"a", "c", "d", "e"},
         3,
         2,
         1},
        {"the current message deleted",
         [](MediaQueue& q) { q.removeMessage("40"); },
         {"a", "b", "c", "d"},
         3,
         2,
         1},
        {"an unknown deletion",
         [](MediaQueue& q) { q.removeMessage("99"); },
         {"a", "b", "c", "d", "e"},
         4,
         3,
         0},
    };
    for (const Case& c : cases) {
        const auto messages = held();
        MediaQueue q(messages, mediaViewerItemsOf(messages[0]), 1, {}, {});
        ASSERT_EQ(q.anchor(), 3);
        q.select(4);  // the current item one page after the pager's anchor
        ASSERT_EQ(q.anchor(), 3);
        int notified = 0;
        q.onChanged = [&] { ++notified; };
        c.change(q);
        EXPECT_EQ(ids(q), c.after) << c.what;
        EXPECT_EQ(q.index(), c.index) << c.what;
        EXPECT_EQ(q.anchor(), c.anchor) << c.what;
        EXPECT_EQ(notified, c.notified) << c.what;
    }
}

TEST(MediaQueue, OlderPagesArePrependedWithoutMovingThePager) {
    const auto messages = held();
    QStringList asked;
    std::vector<contracts::ConversationMediaPagePayload> pages = {
        // Only known or non-media items first: the cursor moves on.
        page({{"10", "a"}}),
        page({{"9", "p2"}, {"9", "p3"}, {"8", "a"}, {"7", "p1"}}),
    };
    auto fetch = [&asked, &pages](QString conversation, QString before,
                                  int limit) -> QCoro::Task<contracts::ConversationMediaPagePayload> {
        asked << conversation + "<" + before + "/" + QString::number(limit);
        auto next = pages.front();
        pages.erase(pages.begin());
        co_return next;
    };
    auto q = std::make_shared<MediaQueue>(messages, mediaViewerItemsOf(messages[1]), 0, fetch,
                                          [](const QString&) { return std::nullopt; });
    ASSERT_EQ(q->index(), 0);
    test::runTask(MediaQueue::loadOlder(q));
    EXPECT_EQ(asked, (QStringList{"c1<10/50", "c1<10/50"}));
    EXPECT_EQ(ids(*q), (QStringList{"p1", "p2", "p3", "a", "b", "c", "d", "e"}))
        << "oldest message first, an album in its order, no repeats";
    EXPECT_EQ(q->index(), 3) << "the current item stays current";
    EXPECT_EQ(q->anchor(), 3) << "and the anchor moves with it";
    EXPECT_EQ(q->albumStart(2), 1);
    EXPECT_EQ(q->albumLength(1), 2);
}

// Opened on media the held messages do not contain: one picture, or one message's album, may still page
// older; a list from two messages may not.
TEST(MediaQueue, AnOpenerOutsideTheHeldMessagesPagesOnlyFromOneMessage) {
    const auto messages = held();
    auto item = [](const QString& a, const QString& m) {
        return MediaViewerItem{pic(a), std::nullopt, m, QStringLiteral("c1"), std::nullopt, QString()};
    };
    QStringList asked;
    auto fetch = [&asked](QString, QString before,
                          int) -> QCoro::Task<contracts::ConversationMediaPagePayload> {
        asked << before;
        co_return page({});
    };
    auto single = std::make_shared<MediaQueue>(messages, std::vector{item("q", "90")}, 0, fetch, nullptr);
    EXPECT_FALSE(single->exhausted());
    test::runTask(MediaQueue::loadOlder(single));
    EXPECT_EQ(asked, QStringList{"90"}) << "media before the opened item's message";
    EXPECT_TRUE(single->exhausted()) << "an empty page ends the paging for good";
    test::runTask(MediaQueue::loadOlder(single));
    EXPECT_EQ(asked.size(), 1);
    MediaQueue album(messages, {item("q", "90"), item("r", "90")}, 1, fetch, nullptr);
    EXPECT_FALSE(album.exhausted());
    MediaQueue mixed(messages, {item("q", "90"), item("r", "91")}, 0, fetch, nullptr);
    EXPECT_TRUE(mixed.exhausted());
}

// A run asks at most four pages of known media; a failing page is swallowed and asked again next time; a
// queue disposed while its page is on the way drops the page and tells nobody.
TEST(MediaQueue, LoadOlderGivesUpQuietlyAndDropsPagesAfterDisposal) {
    const auto messages = held();
    int asked = 0;
    bool fail = false;
    std::shared_ptr<MediaQueue> q;
    bool disposeMeanwhile = false;
    auto fetch = [&](QString, QString, int) -> QCoro::Task<contracts::ConversationMediaPagePayload> {
        ++asked;
        if (fail) throw std::runtime_error("no connection");
        if (disposeMeanwhile) q->dispose();
        co_return page({{"5", "a"}, {"4", disposeMeanwhile ? "fresh" : "b"}});
    };
    q = std::make_shared<MediaQueue>(messages, mediaViewerItemsOf(messages[1]), 0, fetch, nullptr);
    int notified = 0;
    q->onChanged = [&] { ++notified; };
    test::runTask(MediaQueue::loadOlder(q));
    EXPECT_EQ(asked, 4) << "four pages of known items, then the run ends";
    EXPECT_FALSE(q->exhausted());
    EXPECT_EQ(notified, 0);
    fail = true;
    test::runTask(MediaQueue::loadOlder(q));
    EXPECT_EQ(asked, 5);
    EXPECT_EQ(ids(*q).size(), 5);
    fail = false;
    disposeMeanwhile = true;
    test::runTask(MediaQueue::loadOlder(q));
    EXPECT_EQ(asked, 6) << "a later run asks again";
    EXPECT_EQ(ids(*q).size(), 5) << "the page of a disposed queue is dropped";
    EXPECT_EQ(notified, 0);
}

}  // namespace
}  // namespace talemo::chat
