// Message buckets: the conversion of wire messages into rows, insertion by numeric id with grouping, page
// merging and its flags, change sets, and that a change to one message reaches the store's subscribers as
// that one key.
#include "features/conversations/data/message_bucket.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/state/microtask.h"

using namespace talemo;
using namespace talemo::conversations;
using contracts::MessagePayload;
using talemo::Json;

namespace {

MessagePayload msg(const QString& id, const QString& author = QStringLiteral("a"),
                   Json extra = Json::object()) {
    Json j{{"id", id.toStdString()},
           {"conversationId", "c1"},
           {"authorId", author.toStdString()},
           {"content", "text " + id.toStdString()},
           {"createdAt", "2026-01-01T00:00:00.000Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = it.value();
    return MessagePayload::fromJson(j);
}

std::vector<MessagePayload> page(int from, int count, const QString& author = QStringLiteral("a")) {
    std::vector<MessagePayload> out;
    for (int i = 0; i < count; ++i) out.push_back(msg(QString::number(from + i), author));
    return out;
}

QStringList ids(const MessageBucket& b) {
    QStringList out;
    for (const auto& row : b.rows()) out << row.id;
    return out;
}

// Collects the next change set of a store.
struct Changes {
    explicit Changes(MessageBucket& b) {
        sub = b.store().subscribe([this](const state::KeyedChanges<QString>& c) { last = c; });
    }
    state::KeyedChanges<QString> last;
    state::KeyedSubscription sub;
};

}  // namespace

TEST(MessageIds, CompareAsNumbersNeverAsTexts) {
    EXPECT_TRUE(compareIds(QStringLiteral("9"), QStringLiteral("10")) < 0);
    EXPECT_TRUE(compareIds(QStringLiteral("0010"), QStringLiteral("10")) == 0);
    EXPECT_TRUE(compareIds(QStringLiteral("123456789012345678901234567890"), QStringLiteral("99")) > 0);
    EXPECT_EQ(idAfter(QStringLiteral("199")), QStringLiteral("200"));
    EXPECT_EQ(idAfter(QStringLiteral("999")), QStringLiteral("1000"));
    EXPECT_THROW((void)compareIds(QStringLiteral("c:x"), QStringLiteral("1")), std::invalid_argument);
}

TEST(MessageIds, CreationOrderComparesInstantsThenIds) {
    UiMessage a;
    UiMessage b;
    a.id = QStringLiteral("9");
    b.id = QStringLiteral("10");
    // The same instant written two ways: the ids decide, numerically.
    a.createdAt = QStringLiteral("2026-01-01T01:00:00.000+01:00");
    b.createdAt = QStringLiteral("2026-01-01T00:00:00.000Z");
    EXPECT_TRUE(createdBefore(a, b));
    EXPECT_FALSE(createdBefore(b, a));
    // An earlier instant whose text sorts later.
    a.createdAt = QStringLiteral("2026-01-02T00:00:00.000Z");
    b.createdAt = QStringLiteral("2026-01-01T23:00:00.000-02:00");
    EXPECT_TRUE(createdBefore(a, b));
}

TEST(MessageRows, ConversionDefaultsAndGrouping) {
    const auto noAuthor = uiMessageFromPayload(msg(QStringLiteral("1")), QStringLiteral("conv"));
    EXPECT_EQ(noAuthor.authorDisplayName, QStringLiteral("User"));
    EXPECT_EQ(noAuthor.authorUsername, QStringLiteral("user"));
    EXPECT_EQ(noAuthor.authorDiscriminator, QStringLiteral("0000"));
    EXPECT_EQ(noAuthor.conversationId, QStringLiteral("conv"));
    EXPECT_TRUE(noAuthor.isFirst);
    EXPECT_FALSE(
        uiMessageFromPayload(msg(QStringLiteral("2")), QStringLiteral("c1"), QStringLiteral("a")).isFirst);
    const auto control =
        msg(QStringLiteral("3"), QStringLiteral("a"), Json{{"control", {{"id", "k"}, {"name", "K"}}}});
    EXPECT_TRUE(uiMessageFromPayload(control, QStringLiteral("c1"), QStringLiteral("a")).isFirst);
}

TEST(MessageRows, ReplyPreviewTextIsCutAt120Units) {
    const QString exact(120, u'x');
    EXPECT_EQ(replyPreviewText(exact), exact);
    EXPECT_EQ(replyPreviewText(exact + u'y'), exact);
}

TEST(MessageRows, MentionsFromContent) {
    const auto m = mentionsForContent(QStringLiteral("<@1> hi <@&7> <@1> <@2> <#5>"));
    ASSERT_TRUE(m);
    EXPECT_EQ(std::vector<QString>(m->users.begin(), m->users.end()), (std::vector<QString>{"1", "2"}));
    EXPECT_EQ(std::vector<QString>(m->roles.begin(), m->roles.end()), (std::vector<QString>{"7"}));
    EXPECT_FALSE(mentionsForContent(QStringLiteral("no mentions <#5>")));
}

TEST(MessageRows, ArrivalListenMark) {
    const Json voice{
        {"attachments",
         Json::array(
             {{{"url", "u"}, {"filename", "f"}, {"type", "audio/ogg"}, {"size", 1}, {"voice", true}}})}};
    const auto other =
        withArrivalListenMark(msg(QStringLiteral("1"), QStringLiteral("b"), voice), QStringLiteral("me"));
    EXPECT_EQ(other.listened, std::optional<bool>(false));
    const auto own =
        withArrivalListenMark(msg(QStringLiteral("1"), QStringLiteral("me"), voice), QStringLiteral("me"));
    EXPECT_FALSE(own.listened);
    Json heard = voice;
    heard["listened"] = true;
    EXPECT_EQ(
        withArrivalListenMark(msg(QStringLiteral("1"), QStringLiteral("b"), heard), QStringLiteral("me"))
            .listened,
        std::optional<bool>(true));
}

TEST(MessageBucketPages, FullPagesSetTheFlags) {
    struct Case {
        int count;
        bool full;
    };
    for (const Case c : {Case{50, true}, Case{49, false}, Case{0, false}}) {
        MessageBucket b;
        EXPECT_EQ(b.prepend(page(1000, c.count), QStringLiteral("c1")), c.full) << c.count;
        EXPECT_EQ(b.size(), static_cast<std::size_t>(c.count));
    }
}

TEST(MessageBucketPages, OlderPageGoesFirstAndSkipsKnownIds) {
    MessageBucket b;
    b.replaceAll(mapPage(page(100, 3), QStringLiteral("c1")));
    // 98, 99, 100 (known), 101 (known)
    EXPECT_FALSE(b.prepend(page(98, 4), QStringLiteral("c1")));
    EXPECT_EQ(ids(b), (QStringList{"98", "99", "100", "101", "102"}));
    // A full page that is all known keeps hasMore.
    EXPECT_TRUE(b.prepend(std::vector<MessagePayload>(50, msg(QStringLiteral("100"))), QStringLiteral("c1")));
    EXPECT_EQ(b.size(), 5u);
}

// Dropping the oldest rows keeps the newest ones with their grouping, reports each dropped key, and an
// older page after it lands before the kept rows again.
TEST(MessageBucketPages, DroppingTheOldestKeepsTheNewestAndPagesBackIn) {
    MessageBucket b;
    b.replaceAll(mapPage(page(100, 6, QStringLiteral("a")), QStringLiteral("c1")));
    state::drainMicrotasks();
    Changes changes(b);
    EXPECT_FALSE(b.dropOldest(6));
    EXPECT_TRUE(b.dropOldest(2));
    state::drainMicrotasks();
    EXPECT_EQ(ids(b), (QStringList{"104", "105"}));
    EXPECT_FALSE(b.find(QStringLiteral("104"))->isFirst);
    std::vector<QString> removed = changes.last.removed;
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<QString>{"100", "101", "102", "103"}));
    b.prepend(page(100, 4, QStringLiteral("a")), QStringLiteral("c1"));
    EXPECT_EQ(ids(b), (QStringList{"100", "101", "102", "103", "104", "105"}));
}

TEST(MessageBucketPages, NewerPageGroupsAgainstTheLastRow) {
    MessageBucket b;
    b.replaceAll(mapPage(page(10, 2, QStringLiteral("a")), QStringLiteral("c1")));
    b.appendNewer(
        {msg(QStringLiteral("12"), QStringLiteral("a")), msg(QStringLiteral("13"), QStringLiteral("b"))},
        QStringLiteral("c1"));
    EXPECT_FALSE(b.find(QStringLiteral("12"))->isFirst);
    EXPECT_TRUE(b.find(QStringLiteral("13"))->isFirst);
    MessageBucket empty;
    empty.appendNewer({msg(QStringLiteral("1"))}, QStringLiteral("c1"));
    EXPECT_TRUE(empty.find(QStringLiteral("1"))->isFirst);
}

TEST(MessageBucketInsert, Table) {
    struct Case {
        const char* name;
        QString id;
        bool hasMore;
        bool changed;
        QStringList order;
    };
    const std::vector<Case> cases{
        {"known id", QStringLiteral("20"), false, false, {"10", "20", "30"}},
        {"older than first with more pages", QStringLiteral("5"), true, false, {"10", "20", "30"}},
        {"older than first without more", QStringLiteral("5"), false, true, {"5", "10", "20", "30"}},
        {"between, by number not text", QStringLiteral("9"), false, true, {"9", "10", "20", "30"}},
        {"newest", QStringLiteral("100"), false, true, {"10", "20", "30", "100"}},
        {"not a number goes last", QStringLiteral("x"), false, true, {"10", "20", "30", "x"}},
    };
    for (const auto& c : cases) {
        MessageBucket b;
        b.replaceAll(mapPage({msg("10"), msg("20"), msg("30")}, QStringLiteral("c1")));
        EXPECT_EQ(b.insertStored(msg(c.id, QStringLiteral("z")), QStringLiteral("c1"), c.hasMore), c.changed)
            << c.name;
        EXPECT_EQ(ids(b), c.order) << c.name;
    }
}

TEST(MessageBucketOrder, IdsOfEveryLengthKeepTheirNumericOrder) {
    // Around the lengths where the order key changes form: 18 and 19 digits, past 2^64, past 30 digits;
    // leading zeros; ids that are not numbers last, in the order they came.
    const QStringList sorted{"7",
                             "0099",
                             "999999999999999998",
                             "999999999999999999",
                             "1000000000000000000",
                             "9999999999999999999",
                             "18446744073709551616",
                             "123456789012345678901234567890",
                             "1234567890123456789012345678901234",
                             "1234567890123456789012345678901235",
                             "x",
                             "c:y"};
    std::vector<MessagePayload> shuffled;
    for (const int i : {8, 3, 10, 0, 6, 11, 4, 9, 1, 7, 5, 2}) shuffled.push_back(msg(sorted[i]));
    MessageBucket b;
    b.replaceAll(mapPage(shuffled, QStringLiteral("c1")));
    EXPECT_EQ(ids(b), sorted);
    MessageBucket oneByOne;
    for (const auto& m : shuffled) oneByOne.insertStored(m, QStringLiteral("c1"), false);
    EXPECT_EQ(ids(oneByOne), sorted);
}

TEST(MessageBucketInsert, RegroupsTheFollowingRowAndReportsOnlyTouchedKeys) {
    MessageBucket b;
    b.replaceAll(mapPage({msg("10", "a"), msg("30", "b")}, QStringLiteral("c1")));
    state::drainMicrotasks();
    Changes changes(b);
    // 20 by b: the row 30 by b now continues 20's run.
    b.insertStored(msg(QStringLiteral("20"), QStringLiteral("b")), QStringLiteral("c1"), false);
    b.store().flush();
    EXPECT_TRUE(b.find(QStringLiteral("20"))->isFirst);
    EXPECT_FALSE(b.find(QStringLiteral("30"))->isFirst);
    EXPECT_EQ(changes.last.inserted, (std::vector<QString>{"20"}));
    ASSERT_EQ(changes.last.updated.size(), 1u);
    EXPECT_EQ(changes.last.updated[0].first, QStringLiteral("30"));
    EXPECT_EQ(changes.last.updated[0].second, kMessageGrouping);
}

TEST(MessageBucketEdit, ReplacesContentButKeepsPinAndReply) {
    MessageBucket b;
    auto original =
        msg(QStringLiteral("1"), QStringLiteral("a"),
            Json{{"pinned", true}, {"replyTo", {{"id", "0"}, {"authorId", "b"}, {"content", "q"}}}});
    b.replaceAll(mapPage({original, msg("2")}, QStringLiteral("c1")));
    state::drainMicrotasks();
    Changes changes(b);
    EXPECT_TRUE(
        b.edit(msg(QStringLiteral("1"), QStringLiteral("a"),
                   Json{{"content", "new"}, {"editedAt", "2026-01-02T00:00:00Z"}, {"color", "red"}})));
    b.store().flush();
    const UiMessage* row = b.find(QStringLiteral("1"));
    EXPECT_EQ(row->content, QStringLiteral("new"));
    EXPECT_EQ(row->color(), QStringLiteral("red"));
    EXPECT_TRUE(row->pinned);
    ASSERT_TRUE(row->replyTo());
    EXPECT_TRUE(changes.last.inserted.empty());
    ASSERT_EQ(changes.last.updated.size(), 1u);
    EXPECT_EQ(changes.last.updated[0].first, QStringLiteral("1"));
}

// The parts few messages carry live in one block shared by a row's copies: a change to one copy leaves the
// others as they were, and a row with an empty block equals one without.
TEST(MessageRows, RarePartsAreCopiedBeforeAChange) {
    const UiMessage plain = uiMessageFromPayload(msg(QStringLiteral("1")), QStringLiteral("c1"));
    const UiMessage rich =
        uiMessageFromPayload(msg(QStringLiteral("2"), QStringLiteral("a"),
                                 Json{{"color", "red"},
                                      {"clientId", "k1"},
                                      {"listened", false},
                                      {"replyTo", {{"id", "1"}, {"authorId", "a"}, {"content", "q"}}}}),
                             QStringLiteral("c1"));
    EXPECT_FALSE(plain.color());
    EXPECT_FALSE(plain.replyTo());
    EXPECT_TRUE(plain.embeds().empty());
    ASSERT_TRUE(rich.replyTo());
    EXPECT_EQ(rich.replyTo()->content, QStringLiteral("q"));

    UiMessage copy = rich;
    EXPECT_EQ(copy, rich);
    copy.editRare().color = QStringLiteral("blue");
    copy.editRare().listened = true;
    EXPECT_EQ(rich.color(), QStringLiteral("red"));
    EXPECT_EQ(rich.listened(), std::optional<bool>(false));
    EXPECT_EQ(copy.color(), QStringLiteral("blue"));
    EXPECT_EQ(copy.clientId(), QStringLiteral("k1"));
    EXPECT_EQ(copy.replyTo(), rich.replyTo());  // the same shared preview
    EXPECT_NE(copy, rich);

    UiMessage touched = plain;
    static_cast<void>(touched.editRare());
    EXPECT_EQ(touched, plain);
    touched.editRare().aiSource = QStringLiteral("chat");
    EXPECT_NE(touched, plain);
    EXPECT_FALSE(plain.aiSource());
}

TEST(MessageBucketReactions, SummaryTable) {
    auto summary = [](const char* emoji, int count) {
        return contracts::ReactionSummaryPayload{
            .emoji = QString::fromUtf8(emoji), .count = count, .reactedByMe = false};
    };
    struct Case {
        const char* name;
        contracts::ReactionSummaryPayload summary;
        QStringList after;
    };
    const std::vector<Case> cases{
        {"zero for unlisted changes nothing", summary("x", 0), {"a:1", "b:2"}},
        {"zero for listed removes it", summary("a", 0), {"b:2"}},
        {"positive replaces in place", summary("a", 5), {"a:5", "b:2"}},
        {"positive new appends", summary("c", 1), {"a:1", "b:2", "c:1"}},
    };
    for (const auto& c : cases) {
        MessageBucket b;
        b.replaceAll(mapPage(
            {msg("1", "a",
                 Json{{"reactions", Json::array({{{"emoji", "a"}, {"count", 1}, {"reactedByMe", false}},
                                                 {{"emoji", "b"}, {"count", 2}, {"reactedByMe", true}}})}})},
            QStringLiteral("c1")));
        b.updateReaction(QStringLiteral("1"), c.summary);
        QStringList got;
        for (const auto& r : b.find(QStringLiteral("1"))->reactions)
            got << r.emoji + ":" + QString::number(r.count);
        EXPECT_EQ(got, c.after) << c.name;
    }
}

TEST(MessageBucketListened, OnlyAnExplicitFalseChanges) {
    MessageBucket b;
    b.replaceAll(mapPage({msg("1"), msg("2", "a", Json{{"listened", false}})}, QStringLiteral("c1")));
    EXPECT_FALSE(b.markListened(QStringLiteral("1")));
    EXPECT_TRUE(b.markListened(QStringLiteral("2")));
    EXPECT_EQ(b.find(QStringLiteral("2"))->listened(), std::optional<bool>(true));
}

TEST(MessageBucketChanges, ChangeSetTable) {
    MessageBucket b;
    b.replaceAll(
        mapPage({msg("10"), msg("20", "me", Json{{"clientId", "k1"}}), msg("30")}, QStringLiteral("c1")));
    // 20 comes back without its client id; 15 is older than the newest and unknown; 40 is new.
    b.applyChanges(QStringLiteral("c1"), {QStringLiteral("10")},
                   {msg("20", "me", Json{{"content", "edited"}}), msg("15"), msg("40")}, false, false);
    EXPECT_EQ(ids(b), (QStringList{"20", "30", "40"}));
    EXPECT_EQ(b.find(QStringLiteral("20"))->clientId(), QStringLiteral("k1"));
    EXPECT_EQ(b.find(QStringLiteral("20"))->content, QStringLiteral("edited"));
    // While the bucket does not reach the newest message, new messages wait for the newer page.
    b.applyChanges(QStringLiteral("c1"), {}, {msg("50")}, true, false);
    EXPECT_EQ(ids(b), (QStringList{"20", "30", "40"}));
    EXPECT_THROW(b.applyChanges(QStringLiteral("c1"), {QStringLiteral("bad")}, {}, false, false),
                 std::invalid_argument);
    EXPECT_EQ(ids(b), (QStringList{"20", "30", "40"}));
}

TEST(MessageBucketStore, OneEditIsOneKeyInALargeBucket) {
    MessageBucket b;
    std::vector<UiMessage> rows;
    for (int i = 0; i < 5000; ++i)
        rows.push_back(uiMessageFromPayload(msg(QString::number(1000 + i)), QStringLiteral("c1")));
    b.replaceAll(std::move(rows));
    state::drainMicrotasks();
    Changes changes(b);
    b.edit(msg(QStringLiteral("3000"), QStringLiteral("a"), Json{{"content", "x"}}));
    b.remove(QStringLiteral("4000"));
    b.store().flush();
    ASSERT_EQ(changes.last.updated.size(), 1u);
    EXPECT_EQ(changes.last.updated[0].first, QStringLiteral("3000"));
    EXPECT_EQ(changes.last.removed, (std::vector<QString>{"4000"}));
    EXPECT_TRUE(changes.last.inserted.empty());
}

// The newest page can be read before a message the server has already pushed: the pushed message stays
// after the page; one the page holds, or an older one, is taken from the page.
TEST(MessageBucketPages, NewestPageKeepsMessagesThatArrivedWhileItWasOnItsWay) {
    struct Case {
        QStringList held;  // what arrived live before the page
        int pageFrom;
        int pageCount;
        QStringList expected;
    };
    const Case cases[] = {
        {{"105"}, 100, 3, {"100", "101", "102", "105"}},
        {{"101"}, 100, 3, {"100", "101", "102"}},
        {{"99"}, 100, 3, {"100", "101", "102"}},
        {{"7"}, 0, 0, {"7"}},
        {{}, 100, 2, {"100", "101"}},
    };
    for (const Case& c : cases) {
        MessageBucket b;
        for (const auto& id : c.held)
            b.insertStored(msg(id, QStringLiteral("a")), QStringLiteral("c1"), false);
        b.replaceWithNewestPage(mapPage(page(c.pageFrom, c.pageCount), QStringLiteral("c1")));
        EXPECT_EQ(ids(b), c.expected) << c.held.join(',').toStdString();
    }
    // The kept message joins the group of the page's last row by the same author.
    MessageBucket b;
    b.insertStored(msg(QStringLiteral("105"), QStringLiteral("a")), QStringLiteral("c1"), false);
    b.replaceWithNewestPage(mapPage(page(100, 3, QStringLiteral("a")), QStringLiteral("c1")));
    EXPECT_FALSE(b.find(QStringLiteral("105"))->isFirst);
}
