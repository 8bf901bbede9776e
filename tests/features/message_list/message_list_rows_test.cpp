// The message list and its painted rows together, offscreen: a press on a row's control is carried out by
// the list (once, and the retried row is followed), and the rows of a conversation changed by a delta (a
// message added or changed) are those a full rebuild gives, laid out alike.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QContextMenuEvent>
#include <QTest>

#include "../../shared/widgets/kit_fixture.h"
#include "core/json/codec.h"
#include "features/chat/list/message_list_view.h"
#include "features/chat/list/rows/row_blocks.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::chat;
using namespace talemo::conversations;

namespace {

// 2024-03-12 15:00 local time.
const QDateTime kNow(QDate(2024, 3, 12), QTime(15, 0));
const QString kMe = QStringLiteral("me");

QString localTime(qint64 minutesAgo) {
    return kNow.addSecs(-60 * minutesAgo).toOffsetFromUtc(kNow.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

UiMessage message(const QString& id, const QString& author, qint64 minutesAgo, const QString& text = {}) {
    UiMessage m;
    m.id = id;
    m.conversationId = QStringLiteral("conv");
    m.authorId = author;
    m.authorDisplayName = author;
    m.content = text.isEmpty() ? QStringLiteral("message ") + id : text;
    m.createdAt = localTime(minutesAgo);
    return m;
}

UiMessage unsent(const QString& clientId, qint64 minutesAgo, MessageSendState state) {
    UiMessage m = message(QStringLiteral("c:") + clientId, kMe, minutesAgo, QStringLiteral("lost words"));
    m.editRare().clientId = clientId;
    m.sendState = state;
    return m;
}

std::string joined(const std::vector<QString>& keys) {
    QStringList out(keys.begin(), keys.end());
    return out.join(QLatin1Char(' ')).toStdString();
}

contracts::AttachmentPayload attachment(const char* text) {
    return contracts::AttachmentPayload::fromJson(Json::parse(text));
}

class MessageListRowsTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        clock.setWallMs(kNow.toMSecsSinceEpoch());
    }

    MessageListView* make(QSize size) {
        MessageListActions actions;
        actions.openUrl = [this](const QString& url) { calls.push_back("open " + url); };
        actions.retryUnsent = [this](const QString& id) { calls.push_back("retry " + id); };
        actions.unsentMenu = [this](const QString& id, QRect anchor, bool) {
            calls.push_back(anchor.isEmpty() ? "menu without anchor" : "menu " + id);
        };
        actions.cancelUpload = [this](const QString& id, const QString& file) {
            calls.push_back("cancel " + id + " " + file);
        };
        actions.toggleReaction = [this](const QString& id, const QString& emoji, bool own) {
            calls.push_back("react " + id + " " + emoji + (own ? " own" : ""));
        };
        actions.requestJump = [this](const QString& conversation, const QString& id) {
            calls.push_back("jump " + conversation + " " + id);
        };
        actions.openProfile = [this](const UiMessage&, const QString& user, QPoint, QRect element) {
            // The card is anchored at the pressed piece, in global coordinates.
            lastAnchor = element;
            calls.push_back("profile " + user + (element == pressedGlobal ? " beside it" : " elsewhere"));
        };
        actions.callBack = [this](const UiMessage& m) { calls.push_back("call back " + m.conversationId); };
        actions.notMe = [this](const QString& session) { calls.push_back("sessions at " + session); };
        actions.openChannel = [this](const QString& channel) { calls.push_back("channel " + channel); };
        actions.toggleSelected = [this](const QString& id) { calls.push_back("pick " + id); };
        auto* view = new MessageListView(BubbleFeed::serverChannel(), std::move(actions), window.get());
        view->setGeometry(QRect(QPoint(0, 0), size));
        view->show();
        return view;
    }
    static void show(MessageListView& view, std::vector<UiMessage> messages, bool hasMore = false) {
        MessageListInput input;
        input.messages = std::move(messages);
        input.hasMore = hasMore;
        input.myUserId = kMe;
        view.setInput(std::move(input));
        settle();
    }
    // A primary click in the middle of a painted element.
    void press(MessageListView& view, const QString& elementKey) {
        const QRect r = view.elementRect(elementKey);
        ASSERT_FALSE(r.isEmpty()) << elementKey.toStdString();
        QWidget* viewport = view.scroll()->viewport();
        pressedGlobal = QRect(view.mapToGlobal(r.topLeft()), r.size());
        QTest::mouseClick(viewport, Qt::LeftButton, {}, viewport->mapFrom(&view, r.center()));
        settle();
    }

    std::vector<QString> calls;
    QRect pressedGlobal;
    QRect lastAnchor;
};

}  // namespace

TEST_F(MessageListRowsTest, PressesOnRowsAreCarriedOutAsATable) {
    UiMessage first = message(QStringLiteral("10"), QStringLiteral("u2"), 40, QStringLiteral("files"));
    first.attachments = json::List<contracts::AttachmentPayload>({attachment(
        R"({"id":"f9","url":"https://files.example.org/a.pdf","filename":"a.pdf","type":"application/pdf","size":100})")});
    first.reactions =
        json::List<contracts::ReactionSummaryPayload>({contracts::ReactionSummaryPayload::fromJson(
            Json::parse(R"({"emoji":"👍","count":2,"reactedByMe":true})"))});
    UiMessage reply = message(QStringLiteral("11"), QStringLiteral("u3"), 30, QStringLiteral("an answer"));
    reply.editRare().replyTo =
        std::make_shared<const contracts::ReplyPreviewPayload>(contracts::ReplyPreviewPayload::fromJson(
            Json::parse(R"({"id":"10","authorId":"u2","content":"files"})")));
    UiMessage missed = message(QStringLiteral("12"), QStringLiteral("u3"), 50, QStringLiteral("missed"));
    missed.kind = 1;
    UiMessage ended = message(QStringLiteral("13"), kMe, 49, QStringLiteral("duration:65"));
    ended.kind = 1;
    UiMessage notice = message(QStringLiteral("14"), QStringLiteral("system"), 48, QStringLiteral(" "));
    notice.kind = 2;
    notice.editRare().notice =
        std::make_shared<const contracts::ServiceNotice>(contracts::ServiceNotice::fromJson(Json::parse(
            R"({"type":"login","sessionId":"s7","userAgent":"Talemo/1.0","at":"2024-03-12T14:00:00Z"})")));
    UiMessage mention =
        message(QStringLiteral("15"), QStringLiteral("u2"), 45, QStringLiteral("<@300> over here"));
    UiMessage link =
        message(QStringLiteral("16"), QStringLiteral("u2"), 44, QStringLiteral("<#500> is open"));
    UiMessage failed = unsent(QStringLiteral("k1"), 20, MessageSendState::failed);
    failed.attachments = json::List<contracts::AttachmentPayload>({attachment(
        R"({"id":"f1","url":"local:f1","filename":"notes.pdf","type":"application/pdf","size":1536})")});
    MessageListView* view = make(QSize(900, 900));
    MessageRowEnv named;
    named.userNames.insert(QStringLiteral("300"), QStringLiteral("Vera"));
    named.channelNames.insert(QStringLiteral("500"), QStringLiteral("general"));
    view->setRowEnv(named);
    show(*view, {missed, ended, notice, mention, link, first, reply, failed});

    struct Case {
        const char* element;
        const char* call;
    };
    const std::vector<Case> cases = {
        {"unsent-retry:c:k1", "retry k1"},
        {"bubble-unsent:c:k1", "menu k1"},
        {"upload-cancel:f1", "cancel k1 f1"},
        {"reaction-chip:10:👍", "react 10 👍 own"},
        {"bubble-quote", "jump conv 10"},
        {"bubble-avatar:11", "profile u3 beside it"},
        {"call-card-callback", "call back conv"},
        {"call-card-ended", "call back conv"},
        {"service-notice-not-me:14", "sessions at s7"},
        {"bubble-file:f9", "open https://files.example.org/a.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        calls.clear();
        press(*view, QString::fromUtf8(c.element));
        EXPECT_EQ(calls, std::vector<QString>{QString::fromUtf8(c.call)});
    }

    // A mention opens the card of the person it names, beside the mention itself.
    {
        const QRect text = view->elementRect(QStringLiteral("message-text:15"));
        ASSERT_FALSE(text.isEmpty());
        QWidget* viewport = view->scroll()->viewport();
        calls.clear();
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          viewport->mapFrom(view, text.topLeft() + QPoint(6, 8)));
        settle();
        EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("profile 300 elsewhere")});
        const QRect textGlobal(view->mapToGlobal(text.topLeft()), text.size());
        EXPECT_FALSE(lastAnchor.isEmpty());
        EXPECT_TRUE(textGlobal.contains(lastAnchor)) << "the anchor is the mention's own box";
        EXPECT_LT(lastAnchor.width(), textGlobal.width() / 2);
    }

    // A link to a channel opens that channel.
    {
        const QRect text = view->elementRect(QStringLiteral("message-text:16"));
        ASSERT_FALSE(text.isEmpty());
        QWidget* viewport = view->scroll()->viewport();
        calls.clear();
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          viewport->mapFrom(view, text.topLeft() + QPoint(6, 8)));
        settle();
        EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("channel 500")});
    }

    // While messages are picked a press anywhere on a sent message picks it, and nothing else happens; an
    // unsent one is not picked.
    MessageRowEnv env;
    env.selecting = true;
    view->setRowEnv(env);
    view->setSelectedIds({QStringLiteral("10")});
    settle();
    EXPECT_EQ(view->scroll()->selectedKeys().count(QStringLiteral("10")), 1u);
    calls.clear();
    press(*view, QStringLiteral("bubble-quote"));
    press(*view, QStringLiteral("bubble:c:k1"));
    EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("pick 11")});
}

// A video note's time stands beside its disc, 8 apart and lifted by 4 from its bottom: on the right of
// another person's note, on the left of the user's own.
TEST_F(MessageListRowsTest, AVideoNotesTimeStandsBesideItsDisc) {
    const char* note =
        R"({"id":"n%1","url":"https://media.example.org/n.mp4","filename":"n.mp4","type":"video/mp4","size":9,"round":true,"durationMs":4000})";
    UiMessage theirs = message(QStringLiteral("20"), QStringLiteral("u2"), 30);
    theirs.content.clear();
    theirs.attachments = json::List<contracts::AttachmentPayload>(
        {attachment(QString::fromUtf8(note).arg(1).toUtf8().constData())});
    UiMessage mine = message(QStringLiteral("21"), kMe, 20);
    mine.content.clear();
    mine.attachments = json::List<contracts::AttachmentPayload>(
        {attachment(QString::fromUtf8(note).arg(2).toUtf8().constData())});
    MessageListView* view = make(QSize(900, 900));
    show(*view, {theirs, mine});
    struct Case {
        QString id;
        bool own;
    };
    for (const Case& c : {Case{QStringLiteral("20"), false}, Case{QStringLiteral("21"), true}}) {
        SCOPED_TRACE(c.id.toStdString());
        const QRect disc = view->elementRect(QStringLiteral("video-note:") + c.id);
        const QRect time = view->elementRect(QStringLiteral("bubble-note-time:") + c.id);
        ASSERT_FALSE(disc.isEmpty());
        ASSERT_FALSE(time.isEmpty());
        EXPECT_EQ(disc.width(), disc.height());
        if (c.own) {
            EXPECT_EQ(time.right() + 1 + 8, disc.left());
        } else {
            EXPECT_EQ(time.left(), disc.right() + 1 + 8);
        }
        EXPECT_EQ(time.bottom() + 4, disc.bottom());
    }
}

// A right click on a file of a sent message opens that attachment's own menu, not the message's.
TEST_F(MessageListRowsTest, ARightClickOnAFileOpensItsAttachmentMenu) {
    UiMessage files = message(QStringLiteral("10"), QStringLiteral("u2"), 40, QStringLiteral("files"));
    files.attachments = json::List<contracts::AttachmentPayload>({attachment(
        R"({"id":"f9","url":"https://files.example.org/a.pdf","filename":"a.pdf","type":"application/pdf","size":100})")});
    MessageListView* view = make(QSize(900, 900));
    show(*view, {files});
    std::vector<QString> menus;
    const AttachmentDeeds before = attachmentDeeds();
    AttachmentDeeds deeds = before;
    deeds.menu = [&menus](QWidget*, contracts::AttachmentPayload a, QPoint, std::function<void()> onOpen) {
        menus.push_back(a.filename + (onOpen ? " with the viewer" : ""));
    };
    setAttachmentDeeds(deeds);
    const QRect r = view->elementRect(QStringLiteral("bubble-file:f9"));
    ASSERT_FALSE(r.isEmpty());
    QWidget* viewport = view->scroll()->viewport();
    const QPoint at = viewport->mapFrom(view, r.center());
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &menu);
    settle();
    setAttachmentDeeds(before);
    EXPECT_EQ(menus, std::vector<QString>{QStringLiteral("a.pdf")});
}

// The user's retry of an unsent row is carried out once and, when the row goes out again, the list follows
// it to the newest end; a row that goes out again by itself, or one that stays after the message it was
// written after, leaves the reader where they are.
TEST_F(MessageListRowsTest, ARetriedRowIsFollowedOthersAreNot) {
    struct Case {
        bool pressed;
        bool anchored;
        const char* name;
    };
    for (const Case& c :
         {Case{true, false, "retried by the user"}, Case{false, false, "retried by the outbox"},
          Case{true, true, "retried by the user, anchored"}}) {
        const bool pressed = c.pressed;
        SCOPED_TRACE(c.name);
        calls.clear();
        std::vector<UiMessage> messages;
        for (int i = 0; i < 40; ++i) {
            messages.push_back(message(QString::number(100 + i),
                                       i % 2 ? QStringLiteral("u2") : QStringLiteral("u3"), (40 - i) * 10));
            if (i == 20)
                messages.push_back(unsent(QStringLiteral("k1"), (40 - i) * 10 - 1, MessageSendState::failed));
        }
        MessageListView* view = make(QSize(600, 400));
        show(*view, messages, true);
        if (c.anchored) {
            MessageListInput anchored = view->input();
            anchored.anchoredClientIds = {QStringLiteral("k1")};
            view->setInput(std::move(anchored));
            settle();
        }
        view->scroll()->scrollTo(QStringLiteral("c:k1"), -120);
        settle();
        ASSERT_FALSE(view->atNewestEnd());
        const QRect before = view->rowRect(QStringLiteral("c:k1"));
        if (pressed) {
            press(*view, QStringLiteral("unsent-retry:c:k1"));
            EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("retry k1")});
        }
        // The outbox sends it again.
        MessageListInput next = view->input();
        for (UiMessage& m : next.messages)
            if (m.clientId() == QStringLiteral("k1")) m.sendState = MessageSendState::sending;
        view->setInput(std::move(next));
        settle();
        clock.advance(std::chrono::milliseconds(400));
        settle();
        if (pressed && !c.anchored) {
            EXPECT_TRUE(view->atNewestEnd());
        } else {
            EXPECT_FALSE(view->atNewestEnd());
            EXPECT_EQ(view->rowRect(QStringLiteral("c:k1")).top(), before.top());
        }
        delete view;
    }
}

// A conversation changed by a delta shows what the whole input would: the same rows (keys, grouping, day
// and unread rows) and the same layout on screen.
TEST_F(MessageListRowsTest, ADeltaGivesTheRowsOfAFullRebuildAsATable) {
    const auto base = [] {
        std::vector<UiMessage> out;
        for (int i = 0; i < 30; ++i)
            out.push_back(message(QString::number(200 + i),
                                  i % 3 ? QStringLiteral("u2") : QStringLiteral("u3"), (30 - i) * 2 + 60));
        return out;
    };
    struct Case {
        const char* name;
        bool divider;
        std::function<MessageListDelta(const std::vector<UiMessage>&)> change;
    };
    const auto appended = [](std::vector<UiMessage> added) {
        MessageListDelta d;
        d.appended = std::move(added);
        return d;
    };
    const auto edited = [](std::size_t at, std::function<void(UiMessage&)> edit) {
        return [at, edit](const std::vector<UiMessage>& shown) {
            MessageListDelta d;
            UiMessage m = shown[at];
            edit(m);
            d.replaced.emplace_back(at, std::move(m));
            return d;
        };
    };
    const std::vector<Case> cases = {
        {"the same author continues the last run", false,
         [&](const auto&) { return appended({message("300", "u2", 59)}); }},
        {"another author", false, [&](const auto&) { return appended({message("300", "u9", 59)}); }},
        {"after a gap of more than five minutes", false,
         [&](const auto&) { return appended({message("300", "u2", 10)}); }},
        {"on the next day", false,
         [&](const auto&) {
             UiMessage m = message("300", "u2", 0);
             m.createdAt = kNow.addDays(1).toOffsetFromUtc(kNow.offsetFromUtc()).toString(Qt::ISODateWithMs);
             return appended({m});
         }},
        {"the first unread message", true, [&](const auto&) { return appended({message("300", "u2", 59)}); }},
        {"a sticker after a bubble", false,
         [&](const auto&) {
             UiMessage m = message("300", "u2", 59, " ");
             m.editRare().sticker =
                 std::make_shared<const contracts::StickerPayload>(contracts::StickerPayload::fromJson(
                     Json::parse(R"({"id":"s1","packId":"p1","mediaId":"m1","format":"webp"})")));
             return appended({m});
         }},
        {"two own messages with one client id", false,
         [&](const auto&) {
             UiMessage a = message("300", kMe, 59);
             a.editRare().clientId = QStringLiteral("x");
             UiMessage b = message("301", kMe, 58);
             b.editRare().clientId = QStringLiteral("x");
             return appended({a, b});
         }},
        {"a middle message edited", false,
         edited(12,
                [](UiMessage& m) {
                    m.content = QStringLiteral(
                        "a much longer text than before, so that the bubble wraps onto more lines "
                        "than it did and the rows below move down");
                    m.editedAt = m.createdAt;
                })},
        {"the last message gets reactions", false,
         edited(29,
                [](UiMessage& m) {
                    m.reactions = json::List<contracts::ReactionSummaryPayload>(
                        {contracts::ReactionSummaryPayload::fromJson(
                            Json::parse(R"({"emoji":"🔥","count":1,"reactedByMe":false})"))});
                })},
        {"a message that changes its author run", false,
         edited(13, [](UiMessage& m) { m.authorId = QStringLiteral("u7"); })},
        {"an edit and an arrival at once", false,
         [&](const std::vector<UiMessage>& shown) {
             MessageListDelta d =
                 edited(28, [](UiMessage& m) { m.content = QStringLiteral("changed"); })(shown);
             d.appended.push_back(message("300", "u2", 59));
             return d;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageListInput input;
        input.messages = base();
        input.myUserId = kMe;
        input.showDivider = c.divider;
        input.dividerAfterId = QStringLiteral("229");
        MessageListView* live = make(QSize(600, 500));
        live->setInput(input);
        settle();
        MessageListInput flags = input;
        flags.messages.clear();
        live->updateInput(std::move(flags), c.change(live->input().messages));
        settle();

        MessageListView* whole = make(QSize(600, 500));
        MessageListInput full = input;
        full.messages = live->input().messages;
        whole->setInput(std::move(full));
        settle();

        EXPECT_EQ(live->rows(), buildMessageRenderRows(live->input().messages, QStringLiteral("en"),
                                                       QDateTime::fromMSecsSinceEpoch(clock.wallNowMs()), kMe,
                                                       c.divider, QStringLiteral("229")));
        EXPECT_EQ(live->rowKeys(), whole->rowKeys());
        EXPECT_EQ(live->visibleRowKeys(), whole->visibleRowKeys());
        // Every row on screen painted alike: the same elements (avatars, author names, corners of the
        // runs) in the same places.
        for (const QString& key : whole->visibleRowKeys()) {
            SCOPED_TRACE(key.toStdString());
            EXPECT_EQ(live->rowRect(key), whole->rowRect(key));
            auto* a = dynamic_cast<MessageHolderItem*>(live->scroll()->visibleItem(key));
            auto* b = dynamic_cast<MessageHolderItem*>(whole->scroll()->visibleItem(key));
            ASSERT_EQ(a == nullptr, b == nullptr);
            if (!a) continue;
            const std::vector<QString> elements = b->inner().elementKeys();
            EXPECT_EQ(joined(a->inner().elementKeys()), joined(elements));
            for (const QString& element : elements)
                EXPECT_EQ(a->inner().elementRect(element), b->inner().elementRect(element))
                    << element.toStdString();
        }
        delete live;
        delete whole;
    }
}

// An older page placed before the shown messages gives the rows and the layout of the whole input, whether
// it leaves the shown rows as they are or reaches into them (the first shown message joins the page's day or
// run, the unread row moves into the page, a key of the page is one a shown row has).
TEST_F(MessageListRowsTest, AnOlderPageGivesTheRowsOfAFullRebuildAsATable) {
    const auto shownMessages = [](int count) {
        std::vector<UiMessage> out;
        for (int i = 0; i < count; ++i)
            out.push_back(message(QString::number(200 + i),
                                  i % 3 ? QStringLiteral("u2") : QStringLiteral("u3"), (count - i) * 2 + 60));
        return out;
    };
    // `count` messages of `author` from `minutesAgo` on, a minute apart, ids from `firstId` on.
    const auto page = [](int firstId, int count, const QString& author, qint64 minutesAgo) {
        std::vector<UiMessage> out;
        for (int i = 0; i < count; ++i)
            out.push_back(message(QString::number(firstId + i), author, minutesAgo - i));
        return out;
    };
    const qint64 twoDays = 2 * 24 * 60;
    struct Case {
        const char* name;
        int shown;
        std::vector<UiMessage> older;
        std::optional<QString> dividerAfter;  // none: no divider
        bool ownClientIds = false;            // the page's first and the last shown message share one
    };
    const std::vector<Case> cases = {
        {"a page of another day", 30, page(100, 10, QStringLiteral("u5"), twoDays), std::nullopt},
        {"a page the first shown run continues", 30, page(100, 10, QStringLiteral("u3"), 135), std::nullopt},
        {"a page of another author on the same day", 30, page(100, 10, QStringLiteral("u5"), 135),
         std::nullopt},
        {"the unread row stays above the shown messages", 30, page(100, 10, QStringLiteral("u5"), 135),
         QStringLiteral("150")},
        {"the unread row moves into the page", 30, page(100, 10, QStringLiteral("u5"), 135),
         QStringLiteral("104")},
        {"one message shown", 1, page(100, 3, QStringLiteral("u2"), 70), std::nullopt},
        {"a key of the page is one a shown row has", 30, page(100, 4, kMe, 135), std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageListInput input;
        input.messages = shownMessages(c.shown);
        input.myUserId = kMe;
        input.hasMore = true;
        input.showDivider = c.dividerAfter.has_value();
        input.dividerAfterId = c.dividerAfter;
        std::vector<UiMessage> older = c.older;
        if (c.ownClientIds) {
            older.front().editRare().clientId = QStringLiteral("x");
            UiMessage& last = input.messages.back();
            last.authorId = kMe;
            last.editRare().clientId = QStringLiteral("x");
        }
        MessageListView* live = make(QSize(600, 500));
        live->setInput(input);
        settle();
        MessageListInput next = input;
        next.messages = older;
        next.messages.insert(next.messages.end(), input.messages.begin(), input.messages.end());
        live->setInput(next);
        settle();

        MessageListView* whole = make(QSize(600, 500));
        whole->setInput(next);
        settle();

        EXPECT_EQ(live->rows(), buildMessageRenderRows(next.messages, QStringLiteral("en"),
                                                       QDateTime::fromMSecsSinceEpoch(clock.wallNowMs()), kMe,
                                                       input.showDivider, input.dividerAfterId));
        EXPECT_EQ(live->rowKeys(), whole->rowKeys());
        // A list opened with unread messages opens at its divider; one at its newest end stays there.
        if (!input.showDivider) {
            EXPECT_EQ(live->visibleRowKeys(), whole->visibleRowKeys());
            for (const QString& key : whole->visibleRowKeys())
                EXPECT_EQ(live->rowRect(key), whole->rowRect(key));
        }
        // A second page goes before the first one the same way.
        MessageListInput third = next;
        third.messages = page(50, 5, QStringLiteral("u6"), twoDays + 60);
        third.messages.insert(third.messages.end(), next.messages.begin(), next.messages.end());
        live->setInput(third);
        settle();
        EXPECT_EQ(live->rows(), buildMessageRenderRows(third.messages, QStringLiteral("en"),
                                                       QDateTime::fromMSecsSinceEpoch(clock.wallNowMs()), kMe,
                                                       input.showDivider, input.dividerAfterId));
        delete live;
        delete whole;
    }
}

// The message being edited wears the ring around its bubble while the edit lasts.
TEST_F(MessageListRowsTest, TheMessageBeingEditedWearsTheRing) {
    MessageListView* view = make(QSize(700, 400));
    const std::vector<UiMessage> messages = {
        message(QStringLiteral("30"), kMe, 5, QStringLiteral("my words")),
        message(QStringLiteral("31"), QStringLiteral("u2"), 4)};
    const auto showEditing = [&](std::optional<QString> editing) {
        MessageListInput input;
        input.messages = messages;
        input.myUserId = kMe;
        input.editingId = std::move(editing);
        view->setInput(std::move(input));
        settle();
    };
    // The colour just outside the bubble's left edge, half way down (where the ring hugs it).
    const auto edge = [&] {
        const QRect r = view->elementRect(QStringLiteral("bubble:30"));
        EXPECT_FALSE(r.isEmpty());
        const QImage shot = view->grab().toImage();
        return shot.pixelColor(QPoint(r.left() - 1, r.center().y()) * shot.devicePixelRatio());
    };
    // The colour just below the bubble's flat bottom edge, in the list as painted (the row's own clip
    // included).
    const auto below = [&] {
        const QRect r = view->elementRect(QStringLiteral("bubble:30"));
        EXPECT_FALSE(r.isEmpty());
        const QImage shot = view->grab().toImage();
        return std::pair{shot.pixelColor(QPoint(r.center().x(), r.bottom() + 1) * shot.devicePixelRatio()),
                         shot.pixelColor(QPoint(r.center().x(), r.bottom() + 2) * shot.devicePixelRatio())};
    };
    showEditing(std::nullopt);
    const QColor plain = edge();
    const auto plainBelow = below();
    showEditing(QStringLiteral("30"));
    const QColor editing = edge();
    EXPECT_NE(editing, plain) << "no ring while editing";
    const auto editingBelow = below();
    EXPECT_EQ(editingBelow.first, editing) << "the ring is cut off below the bubble";
    EXPECT_EQ(editingBelow.second, editing) << "the ring is cut off below the bubble";
    showEditing(std::nullopt);
    EXPECT_EQ(edge(), plain) << "the ring stays after the edit";
    EXPECT_EQ(below(), plainBelow) << "the ring stays below the bubble after the edit";
}

// The heights of rows that leave the list are forgotten also when every row is made again (the language
// changed at the same time).
TEST_F(MessageListRowsTest, HeightsOfRowsThatLeaveAreForgotten) {
    MessageListView* view = make(QSize(700, 500));
    show(*view,
         {message(QStringLiteral("40"), QStringLiteral("u2"), 5), message(QStringLiteral("41"), kMe, 4)});
    ASSERT_TRUE(view->heightKnown(QStringLiteral("40")));
    // The message goes while the language changes.
    MessageListInput input;
    input.messages = {message(QStringLiteral("41"), kMe, 4)};
    input.myUserId = kMe;
    input.language = QStringLiteral("ru");
    view->setInput(std::move(input));
    settle();
    EXPECT_FALSE(view->heightKnown(QStringLiteral("40")));
    EXPECT_TRUE(view->heightKnown(QStringLiteral("41")));
}
