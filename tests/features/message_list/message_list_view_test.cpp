// The message list over a scripted conversation, driven offscreen through its test interface: where it
// opens, what stays still while pages and messages arrive, the jump button and its count, jumps to an old
// message, opening at the unread divider, paging near the ends, the unsent announcement and middle-button
// auto-scroll.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "../../shared/widgets/kit_fixture.h"
#include "features/chat/list/message_list_view.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::chat;
using namespace talemo::conversations;

namespace {

// 2024-03-12 15:00 local time.
const QDateTime kNow(QDate(2024, 3, 12), QTime(15, 0));
const QString kMe = QStringLiteral("me");

// Message `id` of author `author`, `id` minutes before now (so larger ids are newer when counted down).
UiMessage message(qint64 id, const QString& author, qint64 minutesAgo) {
    UiMessage m;
    m.id = QString::number(id);
    m.conversationId = QStringLiteral("conv");
    m.authorId = author;
    m.authorDisplayName = author;
    m.content = QStringLiteral("message ") + m.id;
    m.createdAt =
        kNow.addSecs(-60 * minutesAgo).toOffsetFromUtc(kNow.offsetFromUtc()).toString(Qt::ISODateWithMs);
    return m;
}

// Messages first..last (ids), each ten minutes apart (no two in one run), alternating two authors.
std::vector<UiMessage> range(qint64 first, qint64 last) {
    std::vector<UiMessage> out;
    for (qint64 id = first; id <= last; ++id)
        out.push_back(
            message(id, id % 2 ? QStringLiteral("anna") : QStringLiteral("boris"), (2000 - id) * 10));
    return out;
}

class MessageListTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        clock.setWallMs(kNow.toMSecsSinceEpoch());
    }

    MessageListView& open(MessageListInput input, BubbleFeed feed = BubbleFeed::serverChannel()) {
        MessageListActions actions;
        actions.loadOlder = [this] { ++olderAsked; };
        actions.loadNewer = [this] { ++newerAsked; };
        actions.dividerSeen = [this] { ++dividerSeen; };
        actions.returnToLatest = [this] { ++returned; };
        actions.jumpToMessage = [this](const QString&, const QString& id) { jumpedTo = id; };
        actions.nextUnreadReaction = [this] { ++reactionWalks; };
        actions.reactionsSeen = [this](const QString& id) { seenReactions.push_back(id); };
        view = new MessageListView(feed, std::move(actions), window.get());
        view->setGeometry(0, 0, 600, 400);
        view->show();
        input.myUserId = kMe;
        view->setInput(std::move(input));
        settle();
        return *view;
    }
    void update(const std::function<void(MessageListInput&)>& change) {
        MessageListInput next = view->input();
        change(next);
        view->setInput(std::move(next));
        settle();
    }
    QString lastKey() const { return view->rowKeys().back(); }

    MessageListView* view = nullptr;
    int olderAsked = 0;
    int newerAsked = 0;
    int dividerSeen = 0;
    int returned = 0;
    int reactionWalks = 0;
    std::vector<QString> seenReactions;
    QString jumpedTo;
};

MessageListInput conversation(std::vector<UiMessage> messages, bool hasMore = true) {
    MessageListInput input;
    input.messages = std::move(messages);
    input.hasMore = hasMore;
    return input;
}

}  // namespace

TEST_F(MessageListTest, OpensAtTheNewestMessageAboveTheTail) {
    open(conversation(range(1901, 1950)));
    const QRect last = view->rowRect(QStringLiteral("1950"));
    ASSERT_FALSE(last.isNull());
    EXPECT_EQ(last.bottom() + 1, view->height() - 12);
    EXPECT_TRUE(view->atNewestEnd());
    EXPECT_FALSE(view->jumpShown());
    EXPECT_EQ(olderAsked, 0);

    // A conversation shorter than the viewport stands at the bottom too, and grows upwards.
    delete view;
    open(conversation(range(1948, 1950), false));
    EXPECT_EQ(view->rowRect(QStringLiteral("1950")).bottom() + 1, view->height() - 12);
    const int top = view->rowRect(QStringLiteral("1948")).top();
    update([](MessageListInput& in) { in.messages.push_back(message(1951, QStringLiteral("boris"), 0)); });
    EXPECT_EQ(view->rowRect(QStringLiteral("1951")).bottom() + 1, view->height() - 12);
    EXPECT_LT(view->rowRect(QStringLiteral("1948")).top(), top);
}

// A conversation already loaded when the list is made (a chat opened again) gets its rows before the list
// has its size: once laid out at its size it stands at the bottom as a freshly loaded one does, and a
// list that grows taller keeps it there.
TEST_F(MessageListTest, AShortConversationGivenBeforeTheListHasItsSizeStandsAtTheBottom) {
    MessageListActions actions;
    view = new MessageListView(BubbleFeed::serverChannel(), std::move(actions), window.get());
    MessageListInput input = conversation(range(1946, 1950), false);
    input.myUserId = kMe;
    view->setInput(std::move(input));
    settle();
    view->setGeometry(0, 0, 600, 400);
    view->show();
    settle();
    EXPECT_EQ(view->rowRect(QStringLiteral("1950")).bottom() + 1, view->height() - 12);
    view->setGeometry(0, 0, 600, 700);
    settle();
    EXPECT_EQ(view->rowRect(QStringLiteral("1950")).bottom() + 1, view->height() - 12);
}

// What the reader sees stays where it is while the conversation changes around it.
TEST_F(MessageListTest, TheReadingPositionStaysStillAsATable) {
    struct Case {
        const char* name;
        std::function<void(MessageListInput&)> change;
        int arrivals;  // the jump button's count afterwards
    };
    const std::vector<Case> cases = {
        {"an older page inserted above (its rows not measured yet)",
         [](MessageListInput& in) {
             auto older = range(1851, 1900);
             in.messages.insert(in.messages.begin(), older.begin(), older.end());
         },
         0},
        {"a message of another person arrives while the reader is far up",
         [](MessageListInput& in) { in.messages.push_back(message(1951, QStringLiteral("boris"), 1)); }, 1},
        {"three arrive, one of them the reader's own",
         [](MessageListInput& in) {
             in.messages.push_back(message(1951, QStringLiteral("boris"), 2));
             in.messages.push_back(message(1952, kMe, 1));
             in.messages.push_back(message(1953, QStringLiteral("anna"), 0));
         },
         2},
        {"a message above the viewport is deleted",
         [](MessageListInput& in) { in.messages.erase(in.messages.begin() + 2); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete view;
        open(conversation(range(1901, 1950)));
        view->scrollBy(-1200);
        settle();
        ASSERT_TRUE(view->jumpShown());
        const auto visible = view->visibleRowKeys();
        ASSERT_GE(visible.size(), 3u);
        const QString watched = visible[visible.size() / 2];
        const QRect before = view->rowRect(watched);
        update(c.change);
        EXPECT_EQ(view->rowRect(watched), before);
        EXPECT_EQ(view->arrivals(), c.arrivals);
        EXPECT_TRUE(view->jumpShown());
    }
}

// At the oldest end an older page lands above what the reader sees, also when it ends on the day of the
// first shown message (whose date row then goes above the page) and when a shown message changes with it.
TEST_F(MessageListTest, AnOlderPageLandsAboveTheReaderAtTheOldestEndAsATable) {
    struct Case {
        const char* name;
        std::function<void(MessageListInput&)> change;
    };
    const auto older = [](MessageListInput& in) {
        auto page = range(1851, 1900);  // the last ones on the day of 1901
        in.messages.insert(in.messages.begin(), page.begin(), page.end());
    };
    const std::vector<Case> cases = {
        {"an older page", older},
        {"an older page with a shown message edited",
         [older](MessageListInput& in) {
             in.messages.back().content = QStringLiteral("edited");
             older(in);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete view;
        open(conversation(range(1901, 1950)));
        view->scrollBy(-100000);
        settle();
        const QRect before = view->rowRect(QStringLiteral("1901"));
        ASSERT_FALSE(before.isNull());
        update(c.change);
        EXPECT_EQ(view->rowRect(QStringLiteral("1901")).top(), before.top());
        EXPECT_TRUE(view->rowRect(QStringLiteral("1851")).isNull()) << "the list went to the oldest message";
    }
}

TEST_F(MessageListTest, AtTheBottomArrivalsAreFollowedAndTheJumpClearsTheCount) {
    open(conversation(range(1901, 1950)));
    update([](MessageListInput& in) { in.messages.push_back(message(1951, QStringLiteral("boris"), 0)); });
    EXPECT_EQ(view->rowRect(QStringLiteral("1951")).bottom() + 1, view->height() - 12);
    EXPECT_EQ(view->arrivals(), 0);

    view->scrollBy(-1500);
    settle();
    update([](MessageListInput& in) { in.messages.push_back(message(1952, QStringLiteral("anna"), 0)); });
    EXPECT_EQ(view->arrivals(), 1);
    QTest::mouseClick(view->findChild<QWidget*>(QStringLiteral("chat-jump-to-latest")), Qt::LeftButton);
    clock.advance(std::chrono::milliseconds(400));
    settle();
    EXPECT_TRUE(view->atNewestEnd());
    EXPECT_EQ(view->arrivals(), 0);
    EXPECT_FALSE(view->jumpShown());
}

TEST_F(MessageListTest, PagingNearTheEnds) {
    open(conversation(range(1945, 1950)));  // short: the top is within reach at once
    EXPECT_GE(olderAsked, 1);
    olderAsked = 0;
    // While a load is in flight nothing more is asked.
    update([](MessageListInput& in) { in.loading = true; });
    view->scrollBy(-10);
    EXPECT_EQ(olderAsked, 0);
    // Far from the top, nothing is asked; near the top it is.
    delete view;
    open(conversation(range(1801, 1950)));
    olderAsked = 0;
    view->scrollBy(-300);
    EXPECT_EQ(olderAsked, 0);
    view->scrollBy(-100000);
    EXPECT_GE(olderAsked, 1);
}

TEST_F(MessageListTest, AJumpToAnOldMessagePutsItAboveTheBottomAndReturnsToTheLatest) {
    open(conversation(range(1901, 1950)));
    update([](MessageListInput& in) {
        in.messages = range(1500, 1560);
        in.anchorId = QStringLiteral("1525");
        in.highlightId = QStringLiteral("1525");
        in.hasMoreNewer = true;
    });
    const QRect anchored = view->rowRect(QStringLiteral("1525"));
    ASSERT_FALSE(anchored.isNull());
    EXPECT_NEAR(anchored.bottom() + 1, qRound(0.7 * view->height()), 1);
    // Return mode: the button shows without a count and reloads the newest page.
    ASSERT_TRUE(view->jumpShown());
    QTest::mouseClick(view->findChild<QWidget*>(QStringLiteral("chat-jump-to-latest")), Qt::LeftButton);
    EXPECT_EQ(returned, 1);
    // The newest end is within reach: the next page is asked for.
    view->scrollBy(100000);
    EXPECT_GE(newerAsked, 1);
}

TEST_F(MessageListTest, OpensAtTheUnreadDivider) {
    auto input = conversation(range(1801, 1950));
    input.showDivider = true;
    input.dividerAfterId = QStringLiteral("1900");
    open(std::move(input));
    clock.advance(std::chrono::milliseconds(50));
    settle();
    const QRect line = view->elementRect(QStringLiteral("new-messages-line"));
    ASSERT_FALSE(line.isNull());
    EXPECT_EQ(line.top(), 8);
    EXPECT_EQ(view->arrivals(), 50);  // every message after the divider is another person's
    EXPECT_GE(dividerSeen, 1);
}

TEST_F(MessageListTest, OpeningWithEveryLoadedMessageUnreadReloadsAroundTheLastRead) {
    auto input = conversation(range(1901, 1950));
    input.showDivider = true;
    input.dividerAfterId = QStringLiteral("1500");
    open(std::move(input));
    settle();
    EXPECT_EQ(jumpedTo, QStringLiteral("1500"));
}

TEST_F(MessageListTest, AnUnsentRowIsAnnouncedOncePerFailure) {
    open(conversation(range(1901, 1950), false));
    auto pending = message(0, kMe, 0);
    pending.id = QStringLiteral("c:k1");
    pending.editRare().clientId = QStringLiteral("k1");
    pending.sendState = MessageSendState::sending;
    update([&](MessageListInput& in) { in.messages.push_back(pending); });
    EXPECT_EQ(view->announcements(), 0);
    EXPECT_EQ(lastKey(), QStringLiteral("c:k1"));
    pending.sendState = MessageSendState::failed;
    update([&](MessageListInput& in) { in.messages.back() = pending; });
    EXPECT_EQ(view->announcements(), 1);
    update([&](MessageListInput& in) { in.messages.back().content = QStringLiteral("still failed"); });
    EXPECT_EQ(view->announcements(), 1);
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("message-not-sent-announcer"))->text(),
              QStringLiteral("Not sent"));
}

TEST_F(MessageListTest, MiddleButtonAutoScroll) {
    open(conversation(range(1801, 1950), false));
    view->scrollBy(-3000);
    settle();
    QWidget* viewport = view->scroll()->viewport();
    const QPoint origin(300, 200);
    QTest::mousePress(viewport, Qt::MiddleButton, {}, origin);
    QTest::mouseRelease(viewport, Qt::MiddleButton, {}, origin);
    ASSERT_TRUE(view->autoScrollActive());
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("chat-autoscroll-anchor"))->isVisible());
    // Within the dead zone nothing moves; 40 px below the mark it moves towards the newest at 192 px/s.
    QTest::mouseMove(viewport, origin + QPoint(0, 6));
    const auto still = view->scroll()->position();
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(view->scroll()->position(), still);
    // A row in the lower part of the viewport, still on screen after moving up by 192 px.
    QString watched;
    for (const QString& key : view->visibleRowKeys()) {
        const QRect r = view->rowRect(key);
        if (r.top() > 230 && r.bottom() < 390) watched = key;
    }
    ASSERT_FALSE(watched.isEmpty());
    const int before = view->rowRect(watched).top();
    QTest::mouseMove(viewport, origin + QPoint(0, 40));
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_NEAR(before - view->rowRect(watched).top(), 192, 8);
    // Escape stops it.
    QTest::keyClick(viewport, Qt::Key_Escape);
    EXPECT_FALSE(view->autoScrollActive());
    EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("chat-autoscroll-anchor"))->isVisible());
    const auto after = view->scroll()->position();
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(view->scroll()->position(), after);
}

TEST_F(MessageListTest, RowsAreReadWithAuthorTimeAndText) {
    open(conversation(range(1901, 1950), false));
    const auto visible = view->visibleRowKeys();
    ASSERT_FALSE(visible.empty());
    ui::ListItem* item = view->scroll()->visibleItem(QStringLiteral("1950"));
    ASSERT_NE(item, nullptr);
    const QString expectedTime = kNow.addSecs(-60 * 500).toString(QStringLiteral("HH:mm"));
    EXPECT_EQ(item->accessibleName(),
              QStringLiteral("boris, ") + expectedTime + QStringLiteral(", message 1950"));
    // The middle of the bubble (the row is wider than its bubble).
    const QRect bubble = view->elementRect(QStringLiteral("bubble:1950"));
    ASSERT_FALSE(bubble.isEmpty());
    EXPECT_TRUE(view->rowRect(QStringLiteral("1950")).contains(bubble));
    EXPECT_EQ(view->elementAt(bubble.center()), QStringLiteral("bubble:1950"));
}

TEST_F(MessageListTest, TheUnreadReactionsButtonShowsWithACountAndWalksToTheNext) {
    open(conversation(range(1901, 1950), false));
    EXPECT_FALSE(view->unreadReactionsShown());
    view->setUnreadReactions(3, QStringLiteral("Unread reactions"), QStringLiteral("Mark all as read"));
    ASSERT_TRUE(view->unreadReactionsShown());
    auto* button = view->findChild<QWidget*>(QStringLiteral("chat-unread-reactions"));
    // 14 px from the right edge, 60 px from the bottom.
    EXPECT_EQ(button->geometry().right() + 1, view->width() - 14);
    EXPECT_EQ(button->geometry().bottom() + 1, view->height() - 60);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(reactionWalks, 1);
    view->setUnreadReactions(0, QStringLiteral("Unread reactions"), QStringLiteral("Mark all as read"));
    EXPECT_FALSE(view->unreadReactionsShown());
}

// The fade state of a bubble lives as long as its row: conversations opened one after another in the same
// list leave none of theirs behind.
TEST_F(MessageListTest, RowsThatLeaveTakeTheirFadeStateWithThem) {
    open(conversation(range(1901, 1920), false));
    ASSERT_GT(view->fadeStates(), 0u);
    for (qint64 first = 1000; first < 1600; first += 100) {
        update([first](MessageListInput& in) { in.messages = range(first, first + 19); });
        ASSERT_FALSE(view->visibleRowKeys().empty());
        EXPECT_LE(view->fadeStates(), view->rows().size()) << first;
    }
}

// A message with unseen reactions is reported once it is at least half on screen, once; one far above is
// reported when the reader scrolls to it; a hidden list reports nothing.
TEST_F(MessageListTest, RowsWithUnseenReactionsAreReportedOnceWhenHalfShown) {
    open(conversation(range(1901, 1950), false));
    const auto frame = [&] {
        view->scroll()->viewport()->repaint();
        settle();
    };
    view->setUnseenReactions({QStringLiteral("1950"), QStringLiteral("1901")});
    frame();
    EXPECT_EQ(seenReactions, std::vector<QString>{QStringLiteral("1950")});
    view->scrollBy(-20);
    frame();
    EXPECT_EQ(seenReactions.size(), 1u);  // not again while it stays unseen
    // Hidden, the oldest row on screen is not a sighting; shown again it is.
    view->hide();
    for (int i = 0; i < 200 && view->distanceFromTop(1) > 0; ++i) view->scrollBy(-400);
    view->setUnseenReactions({QStringLiteral("1950"), QStringLiteral("1901")});
    settle();
    EXPECT_EQ(seenReactions.size(), 1u);
    view->show();
    frame();
    for (int i = 0; i < 200 && view->distanceFromTop(1) > 0; ++i) {
        view->scrollBy(-400);
        frame();
    }
    EXPECT_EQ(seenReactions, (std::vector<QString>{QStringLiteral("1950"), QStringLiteral("1901")}));
}

TEST_F(MessageListTest, DayLabelsTurnOverAtLocalMidnightWithoutANewMessage) {
    open(conversation(range(1949, 1950), false));
    const auto dateRow = [&] {
        for (const auto& row : view->rows())
            if (const auto* date = std::get_if<DateRow>(&row)) return date->label;
        return QString();
    };
    EXPECT_EQ(dateRow(), QStringLiteral("Today"));
    EXPECT_FALSE(view->elementRect(QStringLiteral("date-chip:Today")).isNull());
    // From 15:00 to a minute past midnight.
    clock.advance(std::chrono::minutes(9 * 60 + 1));
    settle();
    EXPECT_EQ(dateRow(), QStringLiteral("Yesterday"));
    EXPECT_FALSE(view->elementRect(QStringLiteral("date-chip:Yesterday")).isNull());
}

// A jump to a message of the loaded page anchors the list there; the user's own send brings it down to the
// newest end all the same (and the jump button is no longer the way back to the newest page).
TEST_F(MessageListTest, AnOwnSendWhileAJumpedToMessageIsShownBringsTheListToTheNewest) {
    open(conversation(range(1801, 1950), false));
    update([](MessageListInput& in) {
        in.anchorId = QStringLiteral("1820");
        in.highlightId = QStringLiteral("1820");
    });
    clock.advance(std::chrono::milliseconds(400));
    settle();
    ASSERT_FALSE(view->rowRect(QStringLiteral("1820")).isNull());
    ASSERT_FALSE(view->atNewestEnd());
    UiMessage pending = message(0, kMe, 0);
    pending.id = QStringLiteral("c:send2");
    pending.editRare().clientId = QStringLiteral("send2");
    pending.sendState = MessageSendState::sending;
    pending.createdAt = kNow.toUTC().toString(Qt::ISODateWithMs);
    update([&](MessageListInput& in) { in.messages.push_back(pending); });
    for (int i = 0; i < 40; ++i) {
        clock.advance(std::chrono::milliseconds(16));
        settle();
    }
    EXPECT_TRUE(view->atNewestEnd());
    EXPECT_FALSE(view->rowRect(QStringLiteral("c:send2")).isNull());
}

TEST_F(MessageListTest, AnOwnSendWhileScrolledUpIsFollowedOnlyWhileFresh) {
    struct Case {
        const char* name;
        qint64 secondsOld;  // how long ago the pending row was made
        bool followed;
    };
    for (const Case& c : {Case{"a send made just now", 0, true}, Case{"a row made 10 s ago", 10, false}}) {
        SCOPED_TRACE(c.name);
        delete view;
        open(conversation(range(1801, 1950), false));
        view->scrollBy(-2000);
        settle();
        ASSERT_FALSE(view->atNewestEnd());
        UiMessage pending = message(0, kMe, 0);
        pending.id = QStringLiteral("c:send1");
        pending.editRare().clientId = QStringLiteral("send1");
        pending.sendState = MessageSendState::sending;
        pending.createdAt = kNow.addSecs(-c.secondsOld).toUTC().toString(Qt::ISODateWithMs);
        update([&](MessageListInput& in) { in.messages.push_back(pending); });
        clock.advance(std::chrono::milliseconds(400));
        settle();
        EXPECT_EQ(view->atNewestEnd(), c.followed);
    }
}

// Following the newest message and scrolling move the rows already painted and paint only what came into
// view or changed: after each step the window shows what a full repaint of the list paints.
TEST_F(MessageListTest, FollowingAndScrollingLeaveNoStalePixels) {
    open(conversation(range(1801, 1950)));
    QWidget* port = view->scroll()->viewport();
    auto arrive = [&](qint64 id, const QString& author, const QString& text) {
        UiMessage m = message(id, author, 0);
        m.content = text;
        MessageListInput next = view->input();
        next.messages.clear();
        MessageListDelta delta;
        delta.appended.push_back(std::move(m));
        view->updateInput(std::move(next), std::move(delta));
        settle();
    };
    auto rest = [&] {
        // The day pill a scroll shows fades, so the next moves scroll the painted rows.
        clock.advance(std::chrono::milliseconds(1500));
        settle();
    };
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<Step> steps = {
        {"a message of another author arrives", [&] { arrive(1951, QStringLiteral("anna"), "Hello there"); }},
        // The same author a moment later: the bubble above joins its run (its corners and time change).
        {"the same author continues",
         [&] { arrive(1952, QStringLiteral("anna"), "A second line of the run"); }},
        {"a long message arrives",
         [&] {
             arrive(1953, QStringLiteral("anna"),
                    "A much longer message that wraps over several lines of the list so that the rows above "
                    "move by more than one line at once, with **bold** text and a https://example.org link");
         }},
        {"scrolled up a little",
         [&] {
             view->scrollBy(-45);
             rest();
         }},
        {"scrolled up further",
         [&] {
             view->scrollBy(-260);
             rest();
         }},
        {"a message arrives while reading further up",
         [&] { arrive(1954, QStringLiteral("boris"), "Not followed"); }},
        {"scrolled down",
         [&] {
             view->scrollBy(130);
             rest();
         }},
        {"back at the newest end",
         [&] {
             view->scrollBy(5000);
             rest();
         }},
        {"another arrival is followed", [&] { arrive(1955, QStringLiteral("boris"), "Followed again"); }},
    };
    rest();
    ASSERT_EQ(test::shownOnScreen(port), test::repaintedWhole(port));
    for (const Step& step : steps) {
        step.act();
        const QImage shown = test::shownOnScreen(port);
        EXPECT_EQ(shown, test::repaintedWhole(port)) << step.name;
    }
    EXPECT_TRUE(view->atNewestEnd());
    EXPECT_FALSE(view->rowRect(QStringLiteral("1955")).isNull());
}

// A list that stays at its newest end while messages arrive below has not scrolled: the day pill stays
// away; scrolling shows it again.
TEST_F(MessageListTest, ArrivalsAtTheNewestEndDoNotShowTheDayPill) {
    open(conversation(range(1801, 1950)));
    view->scrollBy(-200);
    clock.advance(std::chrono::milliseconds(50));
    settle();
    view->scrollBy(200);
    clock.advance(std::chrono::milliseconds(1500));
    settle();
    ASSERT_TRUE(view->atNewestEnd());
    ASSERT_TRUE(view->pillLabel().has_value());
    ASSERT_FALSE(view->pillVisible());
    for (qint64 id = 1951; id <= 1953; ++id) {
        update([&](MessageListInput& in) { in.messages.push_back(message(id, QStringLiteral("anna"), 0)); });
        clock.advance(std::chrono::milliseconds(50));
        settle();
        EXPECT_TRUE(view->atNewestEnd());
        EXPECT_FALSE(view->pillVisible()) << id;
    }
    view->scrollBy(-150);
    clock.advance(std::chrono::milliseconds(50));
    settle();
    EXPECT_TRUE(view->pillVisible());
}

namespace {

// On the phone a recording held down eases in 90 px of room under the newest message and keeps the jump
// button away; letting go gives both back. The desktop list is not moved.
TEST_F(MessageListTest, AHeldRecordingMakesRoomUnderTheRowsOnThePhone) {
    open(conversation(range(1901, 1950)));
    view->setPhone(true);
    settle();
    const int bottom = view->rowRect(QStringLiteral("1950")).bottom();
    view->setVoiceHolding(true);
    settle();
    // The room eases in over 200 ms.
    clock.advance(std::chrono::milliseconds(250));
    settle();
    EXPECT_EQ(view->rowRect(QStringLiteral("1950")).bottom(), bottom - 90);
    view->setVoiceHolding(false);
    settle();
    clock.advance(std::chrono::milliseconds(250));
    settle();
    EXPECT_EQ(view->rowRect(QStringLiteral("1950")).bottom(), bottom);
    view->scrollBy(-1500);
    settle();
    ASSERT_TRUE(view->jumpShown());
    view->setVoiceHolding(true);
    settle();
    EXPECT_FALSE(view->jumpShown()) << "the jump button stays over a held recording";
    view->setVoiceHolding(false);
    settle();
    EXPECT_TRUE(view->jumpShown());
}

}  // namespace
