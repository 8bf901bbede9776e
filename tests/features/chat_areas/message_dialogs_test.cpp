// The dialogs that act on messages: the forward dialog (a refused forward sent again keeps its client id
// only while nothing changed; a share that fails midway does not post twice), the message search (debounce,
// pages, duplicates, jumping to a result, the marked words) and the selection bar (count, rights, copy,
// delete with a failure, forward).
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>

#include "chat_areas_fixture.h"
#include "core/state/spawn.h"
#include "features/chat/areas/selection_header.h"
#include "features/chat/dialogs/forward_dialog.h"
#include "features/chat/dialogs/message_search.h"
#include "features/chat/dialogs/selection_bar.h"
#include "features/conversations/controller/message_selection.h"
#include "features/conversations/outbox/outbox_engine.h"
#include "features/expressions/emoji/custom_emoji.h"
#include "features/friends/friends_controller.h"
#include "features/preferences/settings_controller.h"
#include "open_server.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"

using namespace talemo;
using conversations::UiMessage;

namespace {

contracts::UserPayload person(const QString& id, const QString& name) {
    contracts::UserPayload u;
    u.id = id;
    u.username = name;
    u.displayName = name;
    return u;
}

contracts::DmPayload dmWith(const QString& conversation, const contracts::UserPayload& user) {
    contracts::DmPayload dm;
    dm.conversationId = conversation;
    dm.user = user;
    return dm;
}

Json messageJson(const QString& id, const QString& content, const QString& conversation = "convA",
                 const QString& author = "u2") {
    return Json{{"id", id.toStdString()},
                {"conversationId", conversation.toStdString()},
                {"authorId", author.toStdString()},
                {"author",
                 {{"id", author.toStdString()},
                  {"username", "ann"},
                  {"displayName", "Ann"},
                  {"discriminator", "0001"}}},
                {"content", content.toStdString()},
                {"createdAt", "2026-03-02T10:15:00.000Z"}};
}

// Records what would go into the outbox; a send into `failOnce` fails the first time.
struct RecordingOutbox : conversations::MessagesOutboxPort {
    bool consumeEcho(const contracts::MessagePayload&) override { return false; }
    void dropAckedById(const QString&, const QString&) override {}
    void dropReplyTarget(const QString&, const QString&) override {}
    void dropAckedOf(const QString&) override {}
    void dropConversation(const QString&) override {}
    void deleteUnsent(const QString&) override {}
    bool mayBeStored(const QString&) override { return false; }
    std::optional<QString> storedIdOf(const QString&) override { return std::nullopt; }
    void retry(const QString&) override {}
    void cancelFile(const QString&, const QString&) override {}
    void onConnectionChanged(bool) override {}
    conversations::OutboxTicket enqueue(conversations::OutboxDraft draft) override {
        if (draft.conversationId == failOnce && !failed) {
            failed = true;
            throw std::runtime_error("network down");
        }
        posts << draft.conversationId + QStringLiteral(": ") + draft.content;
        return {};
    }
    QString failOnce;
    bool failed = false;
    QStringList posts;
};

class MessageDialogsTest : public test::ChatAreasTest {
protected:
    void SetUp() override {
        ChatAreasTest::SetUp();
        friends::FriendsState f = container->read(friends::friendsControllerProvider);
        f.dms = json::List<contracts::DmPayload>({dmWith("dm1", person("u2", "ann")),
                                                  dmWith("dm2", person("u3", "bob")),
                                                  dmWith("dm3", person("u4", "cat"))});
        container->read(friends::friendsControllerProvider.notifier()).setState(f);
        servers::ServersState s = container->read(servers::serversControllerProvider);
        contracts::ServerPayload one;
        one.id = QStringLiteral("s1");
        one.name = QStringLiteral("Demo Server");
        one.ownerId = QStringLiteral("owner");
        s.servers = json::List<contracts::ServerPayload>({one});
        container->read(servers::serversControllerProvider.notifier()).setState(s);
        settle();
    }

    QString toastText() {
        const auto shown = container->read(ui::statusToastsProvider).toast;
        return shown ? shown->message : QString();
    }
    void tapKey(const QString& key) {
        auto* button = find<ui::ChromeButton>(key);
        ASSERT_TRUE(button) << key.toStdString();
        ASSERT_TRUE(button->isVisible()) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
        settle();
    }
    void typeInto(const QString& key, const QString& text) {
        QLineEdit* edit = nullptr;
        if (auto* w = find<QWidget>(key))
            edit = qobject_cast<QLineEdit*>(w) ? qobject_cast<QLineEdit*>(w) : w->findChild<QLineEdit*>();
        ASSERT_TRUE(edit) << key.toStdString();
        edit->setText(text);
        settle();
    }
    // Opens the dialog; the result lands in `result` once it closes.
    void openForward(QStringList ids, std::optional<QString> share = std::nullopt) {
        auto run =
            [](QPointer<QWidget> w, QStringList ids, std::optional<QString> share,
               std::shared_ptr<std::optional<std::optional<chat::ForwardResult>>> out) -> QCoro::Task<> {
            auto dialog = chat::showForwardDialog(w, QStringLiteral("convA"), ids, share);
            *out = co_await dialog;
        };
        state::spawn(run(window.get(), std::move(ids), std::move(share), result),
                     QStringLiteral("test forward"));
        settle();
        ASSERT_TRUE(find(QStringLiteral("forward-dialog")));
    }
    std::shared_ptr<std::optional<std::optional<chat::ForwardResult>>> result =
        std::make_shared<std::optional<std::optional<chat::ForwardResult>>>();
};

TEST(ForwardSections, FilterByLabelAndServerName) {
    auto target = [](chat::ForwardTargetKind kind, const QString& key, const QString& label) {
        chat::ForwardTarget t;
        t.kind = kind;
        t.key = key;
        t.label = label;
        t.conversationId = key;
        return t;
    };
    const auto fav = target(chat::ForwardTargetKind::favorites, "favorites", "Favorites");
    const std::vector<chat::ForwardTarget> dms{target(chat::ForwardTargetKind::dm, "d1", "annabel"),
                                               target(chat::ForwardTargetKind::dm, "d2", "boris")};
    const std::vector<chat::ForwardTarget> self{target(chat::ForwardTargetKind::selfChat, "n1", "Notes")};
    chat::ForwardChannelGroup group;
    group.server.id = "s1";
    group.server.name = "Robots";
    group.channels = {target(chat::ForwardTargetKind::channel, "c1", "general"),
                      target(chat::ForwardTargetKind::channel, "c2", "random")};
    auto keys = [&](const QString& query) {
        QStringList out;
        for (const auto& section : chat::forwardSections(dms, fav, query, self, {group})) {
            out << (section.label ? *section.label : QStringLiteral("-"));
            for (const auto& t : section.targets) out << t.key;
        }
        return out.join(' ');
    };
    EXPECT_EQ(keys("   "), "- favorites n1 d1 d2 Robots c1 c2");
    EXPECT_EQ(keys("NAB"), "- d1");
    EXPECT_EQ(keys("robots"), "Robots c1 c2");
    EXPECT_EQ(keys("ran"), "Robots c2");
    EXPECT_EQ(keys("zzz"), "");
}

TEST_F(MessageDialogsTest, ARefusedForwardSentAgainKeepsItsClientIdUntilTheCaptionChanges) {
    openForward({QStringLiteral("m1"), QStringLiteral("m2")});
    auto* send = find<ui::ChromeButton>(QStringLiteral("forward-send"));
    ASSERT_TRUE(send);
    EXPECT_FALSE(send->isEnabled());
    tapKey(QStringLiteral("forward-target:dm1"));
    tapKey(QStringLiteral("forward-target:dm2"));
    tapKey(QStringLiteral("forward-target:convA"));  // #general of the active server
    EXPECT_TRUE(send->isEnabled());

    fake->refuse(QStringLiteral("message:forward"), QStringLiteral("boom"), {.times = 2});
    tapKey(QStringLiteral("forward-send"));
    EXPECT_EQ(toastText(), QStringLiteral("Could not forward to 3 chats"));
    ASSERT_TRUE(find(QStringLiteral("forward-dialog")));
    tapKey(QStringLiteral("forward-send"));
    typeInto(QStringLiteral("forward-caption"), QStringLiteral("look"));
    fake->reply(
        QStringLiteral("message:forward"),
        Json{{"forwarded", Json::array({Json{{"conversationId", "dm1"}}, Json{{"conversationId", "dm2"}},
                                        Json{{"conversationId", "convA"}}})},
             {"failed", Json::array()}});
    tapKey(QStringLiteral("forward-send"));

    const auto sent = fake->payloads(QStringLiteral("message:forward"));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["toConversationIds"], Json::array({"dm1", "dm2", "convA"}));
    EXPECT_EQ(sent[0]["messageIds"], Json::array({"m1", "m2"}));
    EXPECT_EQ(sent[0]["fromConversationId"], "convA");
    EXPECT_EQ(sent[1]["clientId"], sent[0]["clientId"]);
    EXPECT_NE(sent[2]["clientId"], sent[0]["clientId"]);
    EXPECT_EQ(sent[2]["comment"], "look");
    ASSERT_TRUE(result->has_value());
    ASSERT_TRUE(result->value().has_value());
    EXPECT_EQ(result->value()->forwarded, 3);
    EXPECT_FALSE(find(QStringLiteral("forward-dialog")));
    EXPECT_EQ(toastText(), QStringLiteral("Forwarded to 3 chats"));
}

TEST_F(MessageDialogsTest, AShareThatFailsMidwayPostsOnlyWhatIsMissingWhenSentAgain) {
    auto outbox = std::make_shared<RecordingOutbox>();
    outbox->failOnce = QStringLiteral("dm2");
    messagesOf().setOutbox(outbox);
    openForward({}, QStringLiteral("talemo://pack/7"));
    EXPECT_FALSE(find(QStringLiteral("forward-hide-sender")));
    tapKey(QStringLiteral("forward-target:dm1"));
    tapKey(QStringLiteral("forward-target:dm2"));
    tapKey(QStringLiteral("forward-target:dm3"));
    typeInto(QStringLiteral("forward-caption"), QStringLiteral("  see this "));
    tapKey(QStringLiteral("forward-send"));
    EXPECT_EQ(toastText(), QStringLiteral("Could not forward to 3 chats"));
    EXPECT_EQ(outbox->posts, QStringList({"dm1: see this", "dm1: talemo://pack/7"}));
    tapKey(QStringLiteral("forward-send"));
    EXPECT_EQ(outbox->posts, QStringList({"dm1: see this", "dm1: talemo://pack/7", "dm2: see this",
                                          "dm2: talemo://pack/7", "dm3: see this", "dm3: talemo://pack/7"}));
    ASSERT_TRUE(result->has_value() && result->value().has_value());
    EXPECT_EQ(result->value()->forwarded, 3);
    EXPECT_EQ(toastText(), QStringLiteral("Forwarded to 3 chats"));
}

// The targets are kept by key: one toggled target is made again with its new check, a keystroke of the
// search that keeps a target listed keeps its row, and the other rows stay the same widgets throughout.
TEST_F(MessageDialogsTest, AToggleOrAKeystrokeRemakesOnlyTheRowsThatChanged) {
    openForward({QStringLiteral("m1")});
    const auto row = [&](const char* key) {
        return QPointer<QWidget>(find<QWidget>(QString::fromUtf8(key)));
    };
    const QPointer<QWidget> ann = row("forward-target:dm1");
    const QPointer<QWidget> bob = row("forward-target:dm2");
    const QPointer<QWidget> cat = row("forward-target:dm3");
    ASSERT_TRUE(ann && bob && cat);
    ASSERT_TRUE(ann->findChild<QWidget*>(QStringLiteral("forward-check-off")));

    tapKey(QStringLiteral("forward-target:dm2"));
    const QPointer<QWidget> bobOn = row("forward-target:dm2");
    ASSERT_TRUE(bobOn);
    EXPECT_NE(bobOn, bob);
    EXPECT_TRUE(bobOn->findChild<QWidget*>(QStringLiteral("forward-check-on")));
    EXPECT_EQ(row("forward-target:dm1"), ann);
    EXPECT_EQ(row("forward-target:dm3"), cat);

    // "b" keeps bob listed (and his row), "bo" too; ann and cat go and come back as new rows.
    typeInto(QStringLiteral("forward-search"), QStringLiteral("b"));
    EXPECT_EQ(row("forward-target:dm2"), bobOn);
    EXPECT_FALSE(row("forward-target:dm1"));
    typeInto(QStringLiteral("forward-search"), QStringLiteral("bo"));
    EXPECT_EQ(row("forward-target:dm2"), bobOn);
    typeInto(QStringLiteral("forward-search"), QString());
    EXPECT_EQ(row("forward-target:dm2"), bobOn);
    ASSERT_TRUE(row("forward-target:dm1"));
    EXPECT_TRUE(row("forward-target:dm1")->isVisible());
    EXPECT_TRUE(row("forward-target:dm1")->findChild<QWidget*>(QStringLiteral("forward-check-off")));
    EXPECT_TRUE(bobOn->findChild<QWidget*>(QStringLiteral("forward-check-on")));
}

TEST_F(MessageDialogsTest, AnEleventhTargetIsRefusedAndASingleForwardOpensItsChat) {
    friends::FriendsState f = container->read(friends::friendsControllerProvider);
    std::vector<contracts::DmPayload> many;
    for (int i = 0; i < 11; ++i)
        many.push_back(dmWith(QStringLiteral("d%1").arg(i),
                              person(QStringLiteral("p%1").arg(i), QStringLiteral("p%1").arg(i))));
    f.dms = json::List<contracts::DmPayload>(many);
    container->read(friends::friendsControllerProvider.notifier()).setState(f);
    settle();
    openForward({QStringLiteral("m1")});
    for (int i = 0; i < 11; ++i) tapKey(QStringLiteral("forward-target:d%1").arg(i));
    EXPECT_EQ(toastText(), QStringLiteral("You can pick at most 10 chats"));
    EXPECT_TRUE(find(QStringLiteral("forward-target:d10"))->graphicsEffect());
    EXPECT_FALSE(find(QStringLiteral("forward-target:d9"))->graphicsEffect());
    for (int i = 1; i < 10; ++i) tapKey(QStringLiteral("forward-target:d%1").arg(i));
    fake->reply(
        QStringLiteral("message:forward"),
        Json{{"forwarded", Json::array({Json{{"conversationId", "d0"}}})}, {"failed", Json::array()}});
    tapKey(QStringLiteral("forward-send"));
    EXPECT_EQ(fake->payloads(QStringLiteral("message:forward")).at(0)["toConversationIds"],
              Json::array({"d0"}));
    const view::ViewState v = container->read(view::viewControllerProvider);
    EXPECT_EQ(v.view, view::AppView::homeDm);
    EXPECT_EQ(v.dmId, std::optional<QString>(QStringLiteral("d0")));
}

TEST(SearchMatchRanges, MarksWholeEarlierWordsAndThePrefixOfTheLast) {
    struct Case {
        QString text;
        QString query;
        std::vector<std::pair<int, int>> ranges;
    };
    const QString text = QStringLiteral("Red car, reddish cat");
    const std::vector<Case> cases{
        {text, "red ca", {{0, 3}, {4, 6}, {17, 19}}},
        {text, "ca red", {{0, 3}, {9, 12}}},
        {text, "?!...", {}},
        {text, "", {}},
        {QStringLiteral("a b c d e f g h i"),
         "a b c d e f g h i",
         {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}}},
        {QStringLiteral("Привет, ПРИВЕТ"), "прив", {{0, 4}, {8, 12}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chat::searchMatchRanges(c.text, c.query), c.ranges) << c.query.toStdString();
}

class MessageSearchTest : public MessageDialogsTest {
protected:
    chat::MessageSearch* openSearch() {
        openChannel();
        conversations::MessagesState s = messagesOf().state();
        s.channelConversationId = QStringLiteral("convA");
        messagesOf().setState(s);
        anchor = new QWidget(window.get());
        anchor->setGeometry(900, 0, 30, 32);
        anchor->show();
        chat::MessageSearch::toggle(*container, anchor);
        settle();
        return chat::MessageSearch::in(window.get());
    }
    Json page(int from, int count) {
        Json list = Json::array();
        for (int i = 0; i < count; ++i)
            list.push_back(messageJson(QString::number(9000 - from - i),
                                       QStringLiteral("red car number %1").arg(from + i)));
        return list;
    }
    QWidget* anchor = nullptr;
};

TEST_F(MessageSearchTest, TypingIsDebouncedPagesAreJoinedAndAResultJumpsToItsMessage) {
    auto* search = openSearch();
    ASSERT_TRUE(search && search->isOpen());
    EXPECT_EQ(search->objectName(), QStringLiteral("message-search-layer"));
    EXPECT_TRUE(find(QStringLiteral("search-panel"))->isVisible());
    typeInto(QStringLiteral("message-search-query"), QStringLiteral("re"));
    clock.advance(std::chrono::milliseconds(100));
    typeInto(QStringLiteral("message-search-query"), QStringLiteral("red"));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("message-search-hint"))->text(), QStringLiteral("Searching…"));
    fake->reply(QStringLiteral("messages:search"), page(0, 25));
    clock.advance(std::chrono::milliseconds(260));
    settle();
    auto sent = fake->payloads(QStringLiteral("messages:search"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["query"], "red");
    EXPECT_TRUE(sent[0]["before"].is_null());
    EXPECT_TRUE(sent[0]["limit"].is_null());
    EXPECT_EQ(search->results().size(), 25u);
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("message-search-count"))->text(), QStringLiteral("25 found+"));
    // The matched word of a result sits in its keyed mark box: "red" at the start of "red car number 0",
    // the box 2 px wider than the word on each side.
    {
        QWidget* result = find(QStringLiteral("search-result-9000"));
        ASSERT_NE(result, nullptr);
        std::vector<QWidget*> marks;
        for (QWidget* w : result->findChildren<QWidget*>(QStringLiteral("search-mark")))
            if (w->isVisible()) marks.push_back(w);
        ASSERT_EQ(marks.size(), 1u);
        const QFontMetricsF metrics(ui::fontFor(ui::TextStyle::of(13.5, 400, 1.55)));
        EXPECT_LE(marks[0]->x(), -1);
        EXPECT_NEAR(marks[0]->width(), metrics.horizontalAdvance(QStringLiteral("red")) + 4, 2);
        EXPECT_NEAR(marks[0]->height(), 13.5 * 1.21, 1.5);
    }

    // Near the end of the list the next page is asked for; an id already shown is not added again.
    Json more = page(24, 10);
    fake->reply(QStringLiteral("messages:search"), more);
    auto* scroll = find<QScrollArea>(QStringLiteral("message-search-results"));
    ASSERT_TRUE(scroll && scroll->verticalScrollBar()->maximum() > 0);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle();
    sent = fake->payloads(QStringLiteral("messages:search"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["before"], "8976");
    EXPECT_EQ(sent[1]["limit"], 25);
    EXPECT_EQ(search->results().size(), 34u);
    EXPECT_FALSE(search->hasMore());
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("message-search-count"))->text(), QStringLiteral("34 found"));

    // Closing keeps the query and results; a result closes the panel and loads around its message.
    search->toggleOpen();
    settle();
    EXPECT_FALSE(find(QStringLiteral("search-panel"))->isVisible());
    chat::MessageSearch::toggle(*container, anchor);
    settle();
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("message-search-query"))->text(), QStringLiteral("red"));
    EXPECT_EQ(search->results().size(), 34u);
    fake->reply(QStringLiteral("messages:history"), Json::array({messageJson("8990", "red car")}),
                {.times = 0});
    fake->reply(QStringLiteral("messages:sync"), Json::array(), {.times = 0});
    tapKey(QStringLiteral("search-result-8990"));
    EXPECT_FALSE(search->isOpen());
    bool around = false;
    for (const Json& p : fake->payloads(QStringLiteral("messages:history")))
        around = around || (p.contains("before") && p["before"] == "8991");
    EXPECT_TRUE(around) << "no page loaded around the result";
    EXPECT_EQ(messagesOf().state().channel.anchorId, std::optional<QString>(QStringLiteral("8990")));
}

// The results are kept by message id: searching again for the same words keeps the rows of the messages
// found again unchanged, remakes the one whose text changed (with its marks) and adds the new one on top.
TEST_F(MessageSearchTest, SearchingAgainKeepsTheRowsOfUnchangedResults) {
    auto* search = openSearch();
    ASSERT_TRUE(search);
    fake->reply(QStringLiteral("messages:search"), page(0, 3));
    typeInto(QStringLiteral("message-search-query"), QStringLiteral("red"));
    clock.advance(std::chrono::milliseconds(260));
    settle();
    ASSERT_EQ(search->results().size(), 3u);
    const auto row = [&](const char* id) {
        return QPointer<QWidget>(find(QStringLiteral("search-result-") + QString::fromLatin1(id)));
    };
    const auto marks = [](QWidget* result) {
        int shown = 0;
        for (QWidget* w : result->findChildren<QWidget*>(QStringLiteral("search-mark")))
            if (w->isVisible()) ++shown;
        return shown;
    };
    const QPointer<QWidget> first = row("9000");
    const QPointer<QWidget> second = row("8999");
    const QPointer<QWidget> third = row("8998");
    ASSERT_TRUE(first && second && third);
    ASSERT_EQ(marks(second), 1);

    Json again = Json::array({messageJson("9001", "red car new")});
    Json found = page(0, 3);
    found[1]["content"] = "red red car";
    for (const Json& m : found) again.push_back(m);
    fake->reply(QStringLiteral("messages:search"), again);
    typeInto(QStringLiteral("message-search-query"), QStringLiteral("Red!"));
    clock.advance(std::chrono::milliseconds(260));
    settle();
    ASSERT_EQ(fake->payloads(QStringLiteral("messages:search")).size(), 2u);
    ASSERT_EQ(search->results().size(), 4u);
    EXPECT_EQ(row("9000"), first);
    EXPECT_EQ(row("8998"), third);
    const QPointer<QWidget> edited = row("8999");
    ASSERT_TRUE(edited);
    EXPECT_NE(edited, second);
    EXPECT_TRUE(edited->isVisible());
    EXPECT_EQ(marks(edited), 2);
    const QPointer<QWidget> added = row("9001");
    ASSERT_TRUE(added);
    EXPECT_LT(added->y(), first->y());
    EXPECT_LT(first->y(), edited->y());
    EXPECT_LT(edited->y(), third->y());
}

// A result's author is named by the nickname given here, and a nickname set or cleared while the results
// show renames them at once.
TEST_F(MessageSearchTest, AResultsAuthorFollowsTheLocalNickname) {
    auto* search = openSearch();
    ASSERT_TRUE(search);
    fake->reply(QStringLiteral("messages:search"), page(0, 1));
    typeInto(QStringLiteral("message-search-query"), QStringLiteral("red"));
    clock.advance(std::chrono::milliseconds(260));
    settle();
    const auto author = [&] {
        QWidget* row = find(QStringLiteral("search-result-9000"));
        auto* box = row ? row->findChild<ui::TextBox*>(QStringLiteral("search-result-author")) : nullptr;
        return box ? box->text() : QString();
    };
    const QString before = author();
    ASSERT_EQ(before, QStringLiteral("ann"));  // the member's name in the open server
    auto& prefs = container->read(preferences::settingsControllerProvider.notifier());
    prefs.setLocalNickname(QStringLiteral("u2"), QStringLiteral("Annie from work"));
    settle();
    EXPECT_EQ(author(), QStringLiteral("Annie from work"));
    prefs.setLocalNickname(QStringLiteral("u2"), {});
    settle();
    EXPECT_EQ(author(), before);
}

TEST_F(MessageSearchTest, AnAnswerForAnOldQueryIsDroppedAndEscapeCloses) {
    auto* search = openSearch();
    ASSERT_TRUE(search);
    fake->reply(QStringLiteral("messages:search"), page(0, 3), {.delay = std::chrono::milliseconds(500)});
    typeInto(QStringLiteral("message-search-query"), QStringLiteral("red"));
    QTest::keyClick(find<QLineEdit>(QStringLiteral("message-search-query")), Qt::Key_Return);
    settle();
    typeInto(QStringLiteral("message-search-query"), QString());
    clock.advance(std::chrono::milliseconds(600));
    settle();
    EXPECT_TRUE(search->results().empty());
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("message-search-hint"))->text(),
              QStringLiteral("Type a word to find messages"));
    QTest::keyClick(find<QLineEdit>(QStringLiteral("message-search-query")), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(search->isOpen());
}

class SelectionBarTest : public MessageDialogsTest {
protected:
    // The channel opens with `rows` as its history.
    void loadChannel(const std::vector<UiMessage>& rows) {
        Json data = Json::array();
        for (const UiMessage& m : rows) {
            Json one = messageJson(m.id, m.content, m.conversationId, m.authorId);
            one["createdAt"] = m.createdAt.toStdString();
            Json files = Json::array();
            for (const auto& a : m.attachments)
                files.push_back(Json{{"id", "a"},
                                     {"url", "/m/a"},
                                     {"filename", a.filename.toStdString()},
                                     {"type", "text/plain"},
                                     {"size", 10}});
            one["attachments"] = files;
            data.push_back(one);
        }
        fake->replyWith(QStringLiteral("messages:history"), Json{{"ok", true}, {"data", data}, {"seq", 1}});
        openChannel();
        for (int i = 0; i < 50 && messagesOf().channelBucket().size() != rows.size(); ++i) settle();
        ASSERT_EQ(messagesOf().channelBucket().size(), rows.size());
    }
    conversations::MessageSelectionController& selection() {
        return container->read(conversations::messageSelectionProvider.notifier());
    }
    void showHeader() {
        auto* header = new chat::SelectionHeader(QStringLiteral("convA"), false, new QWidget, window.get());
        header->setGeometry(0, 0, 800, 56);
        header->show();
        settle();
    }
    void setRights(bool moderator) {
        servers::ServersState s = container->read(servers::serversControllerProvider);
        contracts::ServerDetailPayload d = *container->read(servers::activeServerDetailProvider);
        if (moderator) d.ownerId = QStringLiteral("me");
        std::vector<contracts::ServerMemberPayload> members(d.members.begin(), d.members.end());
        contracts::ServerMemberPayload zoe;
        zoe.id = QStringLiteral("42");
        zoe.username = QStringLiteral("zoe");
        zoe.displayName = QStringLiteral("Zoe");
        members.push_back(zoe);
        d.members = json::List<contracts::ServerMemberPayload>(members);
        s.openServer = test::openServerParts(*container, d);
        container->read(servers::serversControllerProvider.notifier()).setState(s);
        settle();
    }
};

TEST_F(SelectionBarTest, CountsUpToAHundredAndOffersDeleteByRights) {
    std::vector<UiMessage> rows;
    for (int i = 0; i < 101; ++i) {
        UiMessage m =
            test::uiMessage(QString::number(1000 + i), QStringLiteral("m%1").arg(i), i == 0 ? "u2" : "me");
        rows.push_back(m);
    }
    loadChannel(rows);
    showHeader();
    EXPECT_FALSE(find(QStringLiteral("selection-bar")));
    selection().start(QStringLiteral("convA"), QStringLiteral("1001"));
    settle();
    ASSERT_TRUE(find(QStringLiteral("selection-bar")));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("selection-count"))->text(),
              QStringLiteral("1 message selected"));
    EXPECT_TRUE(find(QStringLiteral("selection-delete"))->isVisible());  // own message
    selection().toggle(QStringLiteral("1000"));                          // someone else's
    settle();
    EXPECT_FALSE(find(QStringLiteral("selection-delete"))->isVisible());
    setRights(true);
    EXPECT_TRUE(find(QStringLiteral("selection-delete"))->isVisible());
    for (int i = 2; i < 101; ++i) selection().toggle(QString::number(1000 + i));
    settle();
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("selection-count"))->text(),
              QStringLiteral("100 messages selected"));
    // A selected message not loaded in the bucket counts but is not acted on.
    messagesOf().channelBucket().remove(QStringLiteral("1000"));
    EXPECT_EQ(find<chat::SelectionBar>(QStringLiteral("selection-bar"))->picked().size(), 99u);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(find(QStringLiteral("selection-bar")));
    EXPECT_FALSE(container->read(conversations::messageSelectionProvider).conversationId);
}

TEST_F(SelectionBarTest, CopiesReadableAndWireTextsAndDeletesWithAFailure) {
    UiMessage a = test::uiMessage("1001", "hi <@42> <:55:png><:56:webp>", "me");
    a.createdAt = "2026-03-02T10:20:00.000Z";
    UiMessage b = test::uiMessage("1002", "  ", "u2");
    b.createdAt = "2026-03-02T10:10:00.000Z";
    contracts::AttachmentPayload file;
    file.filename = QStringLiteral("a.txt");
    contracts::AttachmentPayload other;
    other.filename = QStringLiteral("b.png");
    b.attachments = json::List<contracts::AttachmentPayload>({file, other});
    UiMessage c = test::uiMessage("1003", "bye", "me");
    loadChannel({a, b, c});
    setRights(true);
    showHeader();
    // A custom emoji with a recorded emoji reads as that emoji; one without any disappears.
    contracts::ResolvedEmoji party;
    party.mediaId = QStringLiteral("56");
    party.emoji = QString::fromUtf8("🎉");
    container->read(expressions::customEmojiResolverProvider.notifier())
        .setState({{QStringLiteral("56"), party}});
    selection().start(QStringLiteral("convA"), QStringLiteral("1001"));
    selection().toggle(QStringLiteral("1002"));
    settle();
    tapKey(QStringLiteral("selection-copy"));
    const auto local = [](const char* iso) {
        return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs)
            .toLocalTime()
            .toString("dd.MM.yyyy hh:mm");
    };
    const QString head1 = QStringLiteral("ann, [") + local("2026-03-02T10:10:00.000Z") + "]";
    const QString head2 = QStringLiteral("me, [") + local("2026-03-02T10:20:00.000Z") + "]";
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), head1 + "\na.txt\nb.png\n\n" + head2 + QString::fromUtf8("\nhi @zoe 🎉"))
        << copied->text().toStdString();
    EXPECT_EQ(QString::fromUtf8(copied->data("application/x-talemo-message")),
              head1 + "\na.txt\nb.png\n\n" + head2 + "\nhi <@42> <:55:png><:56:webp>");
    EXPECT_EQ(toastText(), QStringLiteral("Copied"));

    selection().toggle(QStringLiteral("1003"));
    settle();
    fake->reply(QStringLiteral("message:delete"), Json{{"id", "1001"}, {"conversationId", "convA"}});
    fake->refuse(QStringLiteral("message:delete"), QStringLiteral("Cannot delete this message"));
    fake->reply(QStringLiteral("message:delete"), Json{{"id", "1003"}, {"conversationId", "convA"}});
    tapKey(QStringLiteral("selection-delete"));
    ASSERT_TRUE(find(QStringLiteral("selection-delete-confirm")));
    tapKey(QStringLiteral("selection-delete-yes"));
    settle();
    const auto sent = fake->payloads(QStringLiteral("message:delete"));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["messageId"], "1001");
    EXPECT_EQ(sent[1]["messageId"], "1002");
    EXPECT_EQ(sent[2]["messageId"], "1003");
    EXPECT_FALSE(container->read(conversations::messageSelectionProvider).conversationId);
    EXPECT_EQ(toastText(), QStringLiteral("Some messages could not be deleted"));
}

TEST_F(SelectionBarTest, ForwardsTheMessagesOldestFirstAndClearsOnSuccess) {
    UiMessage a = test::uiMessage("1001", "one", "me");
    a.createdAt = "2026-03-02T10:20:00.000Z";
    UiMessage b = test::uiMessage("1002", "two", "u2");
    b.createdAt = "2026-03-02T10:10:00.000Z";
    loadChannel({a, b});
    showHeader();
    selection().start(QStringLiteral("convA"), QStringLiteral("1001"));
    selection().toggle(QStringLiteral("1002"));
    settle();
    tapKey(QStringLiteral("selection-forward"));
    ASSERT_TRUE(find(QStringLiteral("forward-dialog")));
    tapKey(QStringLiteral("forward-target:dm1"));
    tapKey(QStringLiteral("forward-target:dm2"));
    fake->reply(QStringLiteral("message:forward"),
                Json{{"forwarded", Json::array({Json{{"conversationId", "dm1"}}})},
                     {"failed", Json::array({Json{{"conversationId", "dm2"}, {"reason", "Forbidden"}}})}});
    tapKey(QStringLiteral("forward-send"));
    EXPECT_EQ(fake->payloads(QStringLiteral("message:forward")).at(0)["messageIds"],
              Json::array({"1002", "1001"}));
    EXPECT_EQ(toastText(), QStringLiteral("Could not forward to 1 chat"));
    EXPECT_FALSE(container->read(conversations::messageSelectionProvider).conversationId);
}

}  // namespace
