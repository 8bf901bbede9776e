// Pending and confirmed own messages merged into a page of stored messages: where each row shows, or that
// it does not show, at the live end and on older pages; and the row key a pending row shares with the
// stored message that replaces it.
#include "features/conversations/data/outbox_rows.h"

#include <gtest/gtest.h>

#include <string>

#include "features/conversations/outbox/outbox_surfaces.h"
#include "features/friends/dm_preview.h"

using namespace talemo;
using namespace talemo::conversations;

namespace {

UiMessage stored(const QString& id, const QString& author = QStringLiteral("peer"),
                 std::optional<QString> clientId = std::nullopt) {
    UiMessage m;
    m.id = id;
    m.conversationId = QStringLiteral("c1");
    m.authorId = author;
    m.editRare().clientId = std::move(clientId);
    return m;
}

std::vector<UiMessage> page(std::initializer_list<const char*> ids) {
    std::vector<UiMessage> out;
    for (const char* id : ids) out.push_back(stored(QString::fromLatin1(id)));
    return out;
}

std::vector<UiMessage> fiveFrom100ByTens() {
    return page({"100", "110", "120", "130", "140"});
}

OutboxRow pending(const char* clientId, std::int64_t seq, std::optional<QString> afterId = std::nullopt,
                  bool anchored = false, MessageSendState state = MessageSendState::sending) {
    OutboxRow row;
    row.message.id = QStringLiteral("c:") + QString::fromLatin1(clientId);
    row.message.authorId = QStringLiteral("me");
    row.message.editRare().clientId = QString::fromLatin1(clientId);
    row.message.sendState = state;
    row.seq = seq;
    row.afterId = std::move(afterId);
    row.anchored = anchored;
    return row;
}

OutboxRow confirmed(const char* clientId, const char* id, std::int64_t seq) {
    OutboxRow row = pending(clientId, seq);
    row.message.id = QString::fromLatin1(id);
    row.message.sendState = MessageSendState::sent;
    return row;
}

// The merged list as ids: "c:x" for pending rows.
std::string idsOf(const std::vector<UiMessage>& list) {
    std::string out;
    for (const auto& m : list) out += (out.empty() ? "" : " ") + m.id.toStdString();
    return out;
}

BucketFlags liveEnd() {
    return {};
}
BucketFlags liveEndWithHistory() {
    return {.hasMore = true};
}
BucketFlags olderPage() {
    return {.hasMore = true, .hasMoreNewer = true};
}

struct MergeCase {
    const char* name;
    std::vector<UiMessage> page;
    BucketFlags flags;
    std::vector<OutboxRow> rows;
    std::string expected;
};

}  // namespace

TEST(OutboxRows, MergeTable) {
    auto duplicatePage = fiveFrom100ByTens();
    duplicatePage.push_back(stored(QStringLiteral("150"), QStringLiteral("me"), QStringLiteral("x")));
    auto badFirst = fiveFrom100ByTens();
    badFirst.front().id = QStringLiteral("weird");
    const std::vector<MergeCase> cases = {
        {"no rows: the page as it is", fiveFrom100ByTens(), liveEnd(), {}, "100 110 120 130 140"},
        {"a loading bucket with an empty page stays empty", {}, {.loading = true}, {pending("a", 1)}, ""},
        {"a loading bucket with messages merges",
         fiveFrom100ByTens(),
         {.loading = true},
         {pending("a", 1)},
         "100 110 120 130 140 c:a"},
        {"an unanchored pending row goes after the last message",
         fiveFrom100ByTens(),
         liveEnd(),
         {pending("a", 1)},
         "100 110 120 130 140 c:a"},
        {"two rows in seq order though given the other way",
         fiveFrom100ByTens(),
         liveEnd(),
         {pending("b", 2), pending("a", 1)},
         "100 110 120 130 140 c:a c:b"},
        {"equal seq keeps the input order",
         fiveFrom100ByTens(),
         liveEnd(),
         {pending("b", 1), pending("a", 1)},
         "100 110 120 130 140 c:b c:a"},
        {"anchored after the third of five",
         fiveFrom100ByTens(),
         liveEnd(),
         {pending("a", 1, QStringLiteral("120"), true)},
         "100 110 120 c:a 130 140"},
        {"an after-id without the anchor flag goes to the end",
         fiveFrom100ByTens(),
         liveEnd(),
         {pending("a", 1, QStringLiteral("120"), false)},
         "100 110 120 130 140 c:a"},
        {"anchored older than the page, with history beyond: at the end",
         fiveFrom100ByTens(),
         liveEndWithHistory(),
         {pending("a", 1, QStringLiteral("50"), true)},
         "100 110 120 130 140 c:a"},
        {"confirmed older than the page, with history beyond: hidden",
         fiveFrom100ByTens(),
         liveEndWithHistory(),
         {confirmed("a", "50", 1)},
         "100 110 120 130 140"},
        {"confirmed older than the page, no history beyond: at its place",
         fiveFrom100ByTens(),
         liveEnd(),
         {confirmed("a", "50", 1)},
         "50 100 110 120 130 140"},
        {"confirmed inside the live page goes where its id belongs",
         fiveFrom100ByTens(),
         liveEnd(),
         {confirmed("a", "1025", 1)},
         "100 110 120 130 140 1025"},
        {"older page: an unanchored pending row is not shown",
         fiveFrom100ByTens(),
         olderPage(),
         {pending("a", 1)},
         "100 110 120 130 140"},
        {"older page: an anchor inside the page shows",
         fiveFrom100ByTens(),
         olderPage(),
         {pending("a", 1, QStringLiteral("110"), true)},
         "100 110 c:a 120 130 140"},
        {"older page: a confirmed row inside the page shows",
         fiveFrom100ByTens(),
         olderPage(),
         {confirmed("a", "115", 1)},
         "100 110 115 120 130 140"},
        {"older page: a confirmed row beyond the page does not",
         fiveFrom100ByTens(),
         olderPage(),
         {confirmed("a", "900", 1)},
         "100 110 120 130 140"},
        {"the stored copy (same author and client id) is in the page",
         duplicatePage,
         liveEnd(),
         {pending("x", 1)},
         "100 110 120 130 140 150"},
        {"a row whose id is in the page",
         fiveFrom100ByTens(),
         liveEnd(),
         {confirmed("z", "130", 1)},
         "100 110 120 130 140"},
        {"another author's message with the same client id does not hide the row",
         [] {
             auto p = fiveFrom100ByTens();
             p.back().editRare().clientId = QStringLiteral("x");
             return p;
         }(),
         liveEnd(),
         {pending("x", 1)},
         "100 110 120 130 140 c:x"},
        {"a first id that does not parse: rows go by their after-id or to the end",
         badFirst,
         liveEndWithHistory(),
         {pending("a", 1, QStringLiteral("50"), true), pending("b", 2, QStringLiteral("120"), true)},
         "weird c:a 110 120 c:b 130 140"},
        {"a failed row is placed like a pending one",
         fiveFrom100ByTens(),
         liveEnd(),
         {pending("a", 1, QStringLiteral("100"), true, MessageSendState::failed)},
         "100 c:a 110 120 130 140"},
    };
    for (const MergeCase& c : cases) {
        EXPECT_EQ(idsOf(mergeOutboxRows(c.page, c.flags, c.rows)), c.expected) << c.name;
    }
}

TEST(OutboxRows, IndexAfterAMessageId) {
    const auto p = fiveFrom100ByTens();
    EXPECT_EQ(indexAfterMessageId(p, QStringLiteral("125")), 3u);
    EXPECT_EQ(indexAfterMessageId(p, QStringLiteral("99")), 0u);
    EXPECT_EQ(indexAfterMessageId(p, QStringLiteral("1000")), 5u);
    // Compared as numbers, not as texts ("99" > "100" as text).
    EXPECT_EQ(indexAfterMessageId(page({"99", "100"}), QStringLiteral("99")), 1u);
    // An id that does not parse stops the scan after it.
    EXPECT_EQ(indexAfterMessageId(page({"100", "x", "300"}), QStringLiteral("50")), 2u);
}

TEST(OutboxRows, RenderKeys) {
    const auto own = stored(QStringLiteral("200"), QStringLiteral("me"), QStringLiteral("k1"));
    EXPECT_EQ(renderKeyOf(own, QStringLiteral("me")), QStringLiteral("c:k1"));
    EXPECT_EQ(renderKeyOf(own, std::nullopt), QStringLiteral("200"));
    const auto other = stored(QStringLiteral("201"), QStringLiteral("peer"), QStringLiteral("k2"));
    EXPECT_EQ(renderKeyOf(other, QStringLiteral("me")), QStringLiteral("201"));
    // The pending row and its stored copy share the key.
    const OutboxRow row = pending("k1", 1);
    EXPECT_EQ(renderKeyOf(row.message, QStringLiteral("me")), renderKeyOf(own, QStringLiteral("me")));
}

TEST(OutboxRows, ARowOfAnItemShowsItsFilesAsLocalAttachments) {
    conversations::OutboxItem item;
    item.clientId = QStringLiteral("abc");
    item.ownerId = QStringLiteral("me");
    item.conversationId = QStringLiteral("c1");
    item.content = QStringLiteral("look");
    item.author = {.id = QStringLiteral("me"),
                   .username = QStringLiteral("anna"),
                   .displayName = QStringLiteral("Anna")};
    item.files = {{.key = QStringLiteral("f00d"),
                   .path = QStringLiteral("/tmp/a.png"),
                   .name = QStringLiteral("a.png"),
                   .size = 3,
                   .type = QStringLiteral("image/png")}};
    item.phase = conversations::OutboxPhase::failed;
    item.seq = 4;
    const OutboxRow row = outboxRowOf(item);
    EXPECT_EQ(row.message.id, QStringLiteral("c:abc"));
    EXPECT_EQ(row.message.sendState, MessageSendState::failed);
    EXPECT_EQ(row.message.authorDisplayName, QStringLiteral("Anna"));
    ASSERT_EQ(row.message.attachments.size(), 1u);
    EXPECT_EQ(row.message.attachments[0].url, QStringLiteral("local:f00d"));
    EXPECT_EQ(row.seq, 4);

    // Confirmed: the stored message, keeping the client id and so the row key.
    item.phase = conversations::OutboxPhase::acked;
    item.stored = contracts::MessagePayload{.id = QStringLiteral("900"),
                                            .conversationId = QStringLiteral("c1"),
                                            .authorId = QStringLiteral("me"),
                                            .content = QStringLiteral("look"),
                                            .createdAt = QStringLiteral("2026-01-01T00:00:00.000Z")};
    const OutboxRow done = outboxRowOf(item);
    EXPECT_EQ(done.message.id, QStringLiteral("900"));
    EXPECT_EQ(done.message.sendState, MessageSendState::sent);
    EXPECT_EQ(renderKeyOf(done.message, QStringLiteral("me")), QStringLiteral("c:abc"));
}

// What the direct-chat list shows of a chat's outbox: the newest unconfirmed message and whether one failed,
// the chat's send mark, and the message being sent standing as the chat's last message.
TEST(OutboxSurfaces, NewestUnconfirmedRowFailedMarkAndThePendingPreview) {
    using conversations::DmSendState;
    const auto item = [](const char* clientId, std::int64_t seq, conversations::OutboxPhase phase,
                         std::optional<QString> afterId = std::nullopt) {
        conversations::OutboxItem i;
        i.clientId = QString::fromLatin1(clientId);
        i.seq = seq;
        i.phase = phase;
        i.afterId = std::move(afterId);
        i.author.id = QStringLiteral("me");
        i.content = QStringLiteral("text of ") + QString::fromLatin1(clientId);
        return i;
    };
    using P = conversations::OutboxPhase;
    // Only a confirmed row: no surface.
    EXPECT_FALSE(conversations::outboxSurfaceOf({item("a", 1, P::acked)}));
    // A failed row under a sending one: the sending row is kept, and the chat is marked failed.
    const auto mixed = conversations::outboxSurfaceOf({item("f", 3, P::failed), item("s", 5, P::queued)});
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->clientId, QStringLiteral("s"));
    EXPECT_TRUE(mixed->failed);
    const std::optional<QString> me = QStringLiteral("me");
    EXPECT_EQ(conversations::dmSendState(QStringLiteral("90"), QStringLiteral("peer"), &*mixed, me),
              DmSendState::failed);

    const auto sending = *conversations::outboxSurfaceOf({item("s", 5, P::queued, QStringLiteral("90"))});
    struct Case {
        std::optional<QString> lastId;
        std::optional<QString> lastAuthor;
        DmSendState expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, DmSendState::sending},                    // no last message
        {QStringLiteral("95"), QStringLiteral("me"), DmSendState::sending},    // written by the user
        {QStringLiteral("100"), QStringLiteral("peer"), DmSendState::none},    // the peer wrote after
        {QStringLiteral("90"), QStringLiteral("peer"), DmSendState::sending},  // the message it follows
    };
    for (const Case& c : cases) {
        EXPECT_EQ(conversations::dmSendState(c.lastId, c.lastAuthor, &sending, me), c.expected)
            << c.lastId.value_or(QStringLiteral("-")).toStdString();
    }
    EXPECT_EQ(conversations::dmSendState(QStringLiteral("90"), QStringLiteral("peer"), nullptr, me),
              DmSendState::none);

    // While it is sent, the chat's last message is the pending one, with its text and a file as a file.
    auto withFile = item("p", 7, P::queued);
    conversations::OutboxFile file;
    file.key = QStringLiteral("k1");
    file.name = QStringLiteral("notes.pdf");
    file.type = QStringLiteral("application/pdf");
    file.size = 10;
    withFile.files.push_back(file);
    const auto surface = *conversations::outboxSurfaceOf({withFile});
    contracts::DmPayload chat;
    chat.conversationId = QStringLiteral("dm1");
    chat.lastMessage = QStringLiteral("older text");
    chat.lastMessageId = QStringLiteral("90");
    const auto shown = friends::dmWithPendingRow(chat, surface);
    EXPECT_EQ(shown.lastMessage, QStringLiteral("text of p"));
    EXPECT_EQ(shown.lastMessageId, QStringLiteral("c:p"));
    EXPECT_EQ(shown.lastMessageAuthorId, QStringLiteral("me"));
    EXPECT_EQ(shown.lastMessageKind, QStringLiteral("file"));
    EXPECT_EQ(shown.lastMessageFileName, QStringLiteral("notes.pdf"));
}
