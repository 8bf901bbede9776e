// Acting on messages in the channel's list over an account's container on the fake gateway: the hover bar
// appears, holds and hands over between rows; the row menu follows the member's rights; chips and quick
// reactions add and remove (and are refused where the conversation forbids them); selected text is copied.
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include <QWheelEvent>

#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QScopeGuard>
#include <QStyleHints>
#include <QTest>

#include "../chat_areas/chat_areas_fixture.h"
#include "core/platform/window_state.h"
#include "features/chat/actions/message_clipboard.h"
#include "features/chat/actions/message_hover_bar.h"
#include "features/chat/actions/reaction_picker.h"
#include "features/chat/actions/reactions_dialog.h"
#include "features/chat/actions/report_dialog.h"
#include "features/chat/list/list_items.h"
#include "features/chat/list/message_list_screens.h"
#include "features/chat/list/message_list_view.h"
#include "features/conversations/controller/message_selection.h"
#include "features/conversations/controller/reactions.h"
#include "features/expressions/pack_opener.h"
#include "features/expressions/panel/emoji_panel.h"
#include "features/expressions/panel/panel_search_field.h"
#include "features/friends/direct_chats_controller.h"
#include "features/preferences/local_nicknames.h"
#include "open_server.h"
#include "run_task.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/inline_selection.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/phone_menu.h"
#include "shared/widgets/selectable_text.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::chat;
using namespace talemo::conversations;
using talemo::test::uiMessage;

namespace {

// Reactions as the server sends them, one JSON object each.
json::List<contracts::ReactionSummaryPayload> reactionsOf(std::initializer_list<const char*> objects) {
    std::vector<contracts::ReactionSummaryPayload> out;
    for (const char* object : objects)
        out.push_back(contracts::ReactionSummaryPayload::fromJson(Json::parse(object)));
    return json::List<contracts::ReactionSummaryPayload>(std::move(out));
}

class MessageActionsTest : public talemo::test::ChatAreasTest {
protected:
    void TearDown() override {
        ui::closeCurrentMenu();
        settle();
        ChatAreasTest::TearDown();
    }

    MessageListView& open(std::vector<UiMessage> messages) {
        MessagesState s = messagesOf().state();
        s.channelConversationId = QStringLiteral("convA");
        messagesOf().setState(s);
        messagesOf().channelBucket().replaceAll(std::move(messages));
        shell_slots::ShellSlotArgs args;
        args.section = QStringLiteral("channel");
        args.serverId = QStringLiteral("s1");
        args.channelId = QStringLiteral("chA");
        args.conversationId = QStringLiteral("convA");
        screen = makeMessageListScreen(*container, args, window.get());
        screen->setGeometry(0, 0, 900, 650);
        screen->show();
        settle();
        // The list's scrolling flag settles 120 ms after the opening moves.
        clock.advance(std::chrono::milliseconds(200));
        settle();
        view = screen->findChild<MessageListView*>(QStringLiteral("message-list"));
        EXPECT_NE(view, nullptr);
        return *view;
    }

    QWidget* viewport() const { return view->scroll()->viewport(); }
    // A press and release of the primary button through the window at a viewport point, `after` ms after the
    // previous press. The window system's own rule makes the second of two quick presses its double click.
    void clickAt(QPoint at, int after) {
        // The test library moves its clock on after each release, so that its clicks never pair; the pace of
        // the user's clicks is set here instead.
        QTest::lastMouseTimestamp = lastPress_ + after - 1;
        const QPoint inWindow = viewport()->mapTo(window.get(), at);
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, inWindow, 1);
        lastPress_ = QTest::lastMouseTimestamp;
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, inWindow, 1);
        settle();
    }
    // A user's double click at a viewport point: two clicks 80 ms apart.
    void doubleClickAt(QPoint at) {
        clickAt(at, 1000);
        clickAt(at, 80);
    }
    int lastPress_ = 50000;
    // Opens the reactions dialog of `m` (shown first) with Vera and Ann as those who reacted first.
    void openReactions(const UiMessage& m) {
        open({m});
        fake->reply(
            QStringLiteral("message:reaction-users"),
            Json::parse(
                R"([{"id":"u7","username":"vera","displayName":"Vera"},{"id":"u2","username":"ann","displayName":"Ann"}])"));
        showReactionsDialog(view, QStringLiteral("convA"), QStringLiteral("100"), m.reactions.toVector());
        settle();
    }
    QPoint inViewport(const QRect& viewRect) const { return viewport()->mapFrom(view, viewRect.center()); }
    void moveTo(const QString& elementKey) {
        const QRect r = view->elementRect(elementKey);
        ASSERT_FALSE(r.isEmpty()) << elementKey.toStdString();
        QTest::mouseMove(viewport(), inViewport(r));
        settle();
    }
    void rightClick(const QString& elementKey) {
        const QRect r = view->elementRect(elementKey);
        ASSERT_FALSE(r.isEmpty()) << elementKey.toStdString();
        const QPoint at = inViewport(r);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport(), &event);
        settle();
    }
    // The keys of the open menu's rows, in order.
    std::vector<QString> menuKeys() const {
        std::vector<QString> keys;
        ui::MenuHost* host = ui::currentMenu();
        if (!host) return keys;
        for (ui::MenuRow* row : host->rootCard()->findChildren<ui::MenuRow*>())
            if (row->isVisible()) keys.push_back(row->objectName());
        return keys;
    }
    void useOwner(const QString& owner) {
        contracts::ServerDetailPayload d = detail();
        d.ownerId = owner;
        auto& servers = container->read(servers::serversControllerProvider.notifier());
        servers::ServersState s = container->read(servers::serversControllerProvider);
        s.openServer = test::openServerParts(*container, d);
        servers.setState(s);
    }
    // The server keeps the sticker lists (favourites and recents) when it names "serverPacks".
    void keepStickerLists() {
        auto& connection = container->read(net::gatewayConnectionProvider.notifier());
        net::GatewayConnectionState c = connection.state();
        c.features = {QStringLiteral("serverPacks")};
        connection.setState(c);
    }
    QString toast() const {
        const auto state = container->read(ui::statusToastsProvider);
        return state.toast ? state.toast->message : QString();
    }

    QWidget* screen = nullptr;
    MessageListView* view = nullptr;
};

}  // namespace

TEST_F(MessageActionsTest, HoverBarAppearsHoldsOnTheBarAndHandsOverBetweenRows) {
    UiMessage a = uiMessage(QStringLiteral("100"), QStringLiteral("first message"));
    UiMessage b = uiMessage(QStringLiteral("101"), QStringLiteral("second message"), QStringLiteral("u5"));
    a.pinned = b.pinned = false;
    open({a, b});
    EXPECT_TRUE(view->rowsWithBar().empty());

    moveTo(QStringLiteral("bubble:100"));
    MessageHoverBar* bar = view->hoverBarOf(QStringLiteral("100"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_NE(bar->findChild<QWidget*>(QStringLiteral("hover-reply")), nullptr);
    EXPECT_TRUE(bar->findChild<QWidget*>(QStringLiteral("hover-react"))->isVisible());
    // Someone else's message: no edit button.
    EXPECT_FALSE(bar->findChild<QWidget*>(QStringLiteral("hover-edit"))->isVisible());

    // Onto the bar: it stays.
    QTest::mouseMove(view, bar->geometry().center());
    settle();
    EXPECT_EQ(view->hoverBarOf(QStringLiteral("100")), bar);
    EXPECT_TRUE(bar->isVisible());

    // To the next message: its bar, and only its.
    moveTo(QStringLiteral("bubble:101"));
    EXPECT_EQ(view->rowsWithBar(), std::vector<QString>{QStringLiteral("101")});
    EXPECT_NE(view->hoverBarOf(QStringLiteral("101")), nullptr);

    // Away from the list: none.
    clock.advance(std::chrono::milliseconds(200));
    settle();
    QTest::mouseMove(window.get(), QPoint(995, 695));
    settle();
    EXPECT_TRUE(view->rowsWithBar().empty());
}

TEST_F(MessageActionsTest, BarOfAnOwnMessageEditsAndRepliesAndUnsentMessagesHaveNone) {
    UiMessage own = uiMessage(QStringLiteral("100"), QStringLiteral("mine"), QStringLiteral("me"));
    UiMessage pending = uiMessage(QStringLiteral("c:x1"), QStringLiteral("pending"), QStringLiteral("me"));
    pending.editRare().clientId = QStringLiteral("x1");
    pending.sendState = MessageSendState::failed;
    own.pinned = pending.pinned = false;
    open({own, pending});
    moveTo(QStringLiteral("bubble:100"));
    MessageHoverBar* bar = view->hoverBarOf(QStringLiteral("100"));
    ASSERT_NE(bar, nullptr);
    auto* edit = bar->findChild<QWidget*>(QStringLiteral("hover-edit"));
    ASSERT_TRUE(edit && edit->isVisible());
    QTest::mouseClick(edit, Qt::LeftButton);
    settle();
    ASSERT_TRUE(messagesOf().state().editing.has_value());
    EXPECT_EQ(messagesOf().state().editing->id, QStringLiteral("100"));
    // The message being edited shows no bar.
    EXPECT_EQ(view->hoverBarOf(QStringLiteral("100")), nullptr);
    messagesOf().clearEdit();
    settle();
    moveTo(QStringLiteral("bubble:100"));
    bar = view->hoverBarOf(QStringLiteral("100"));
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar->findChild<QWidget*>(QStringLiteral("hover-reply")), Qt::LeftButton);
    settle();
    ASSERT_TRUE(messagesOf().state().replyingTo.has_value());
    EXPECT_EQ(messagesOf().state().replyingTo->id, QStringLiteral("100"));

    const QString pendingKey = view->rowKeys().back();
    const QRect r = view->rowRect(pendingKey);
    ASSERT_FALSE(r.isEmpty());
    QTest::mouseMove(viewport(), inViewport(r));
    settle();
    EXPECT_EQ(view->hoverBarOf(pendingKey), nullptr);
}

// The row menu by the member's rights, opened by a secondary click on the message.
TEST_F(MessageActionsTest, RowMenuEntriesFollowTheMembersRights) {
    UiMessage own = uiMessage(QStringLiteral("100"), QStringLiteral("mine"), QStringLiteral("me"));
    UiMessage other = uiMessage(QStringLiteral("101"), QStringLiteral("theirs"), QStringLiteral("u5"));
    own.pinned = other.pinned = false;
    open({own, other});
    struct Case {
        const char* name;
        QString owner;
        QString element;
        std::vector<QString> expected;
    };
    const std::vector<Case> cases = {
        {"own message",
         QStringLiteral("owner"),
         QStringLiteral("bubble:100"),
         {"message-cm-reply", "message-cm-forward", "message-cm-choose", "message-cm-copy-text",
          "message-cm-copy-link", "message-cm-pin", "message-cm-edit", "message-cm-delete"}},
        {"someone else's message",
         QStringLiteral("owner"),
         QStringLiteral("bubble:101"),
         {"message-cm-reply", "message-cm-forward", "message-cm-choose", "message-cm-copy-text",
          "message-cm-copy-link", "message-cm-report"}},
        {"someone else's message for the server's owner",
         QStringLiteral("me"),
         QStringLiteral("bubble:101"),
         {"message-cm-reply", "message-cm-forward", "message-cm-choose", "message-cm-copy-text",
          "message-cm-copy-link", "message-cm-pin", "message-cm-report", "message-cm-delete"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useOwner(c.owner);
        settle();
        rightClick(c.element);
        std::vector<QString> expected(c.expected.begin(), c.expected.end());
        EXPECT_EQ(menuKeys(), expected);
        ui::closeCurrentMenu();
        settle();
    }
}

TEST_F(MessageActionsTest, MenuPinsCopiesAndChoosesTheMessage) {
    UiMessage own =
        uiMessage(QStringLiteral("100"), QStringLiteral("hi <:123:png> there"), QStringLiteral("me"));
    own.pinned = false;
    open({own});
    fake->reply(QStringLiteral("message:pin"), Json::object());
    rightClick(QStringLiteral("bubble:100"));
    auto* pin = find<QWidget>(QStringLiteral("message-cm-pin"));
    ASSERT_NE(pin, nullptr);
    QTest::mouseClick(pin, Qt::LeftButton);
    settle();
    EXPECT_EQ(ui::currentMenu(), nullptr);
    EXPECT_FALSE(fake->payloads(QStringLiteral("message:pin")).empty());

    rightClick(QStringLiteral("bubble:100"));
    QTest::mouseClick(find<QWidget>(QStringLiteral("message-cm-copy-text")), Qt::LeftButton);
    settle();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The custom emoji nobody resolves leaves the readable text; the wire text keeps it.
    EXPECT_EQ(data->text(), QStringLiteral("hi  there"));
    EXPECT_EQ(readMessageWire(data), QStringLiteral("hi <:123:png> there"));

    rightClick(QStringLiteral("bubble:100"));
    QTest::mouseClick(find<QWidget>(QStringLiteral("message-cm-copy-link")), Qt::LeftButton);
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("talemo://msg/convA/100"));

    rightClick(QStringLiteral("bubble:100"));
    QTest::mouseClick(find<QWidget>(QStringLiteral("message-cm-choose")), Qt::LeftButton);
    settle();
    const MessageSelection sel = container->read(messageSelectionProvider);
    EXPECT_TRUE(sel.activeIn(QStringLiteral("convA")));
    EXPECT_EQ(sel.ids, std::vector<QString>{QStringLiteral("100")});
}

TEST_F(MessageActionsTest, ReportFormFilesTheReportKeepsItOnARefusalAndTellsADuplicate) {
    UiMessage other = uiMessage(QStringLiteral("101"), QStringLiteral("buy cheap"), QStringLiteral("u5"));
    other.authorDisplayName = QStringLiteral("Vera");
    open({other});
    rightClick(QStringLiteral("bubble:101"));
    QTest::mouseClick(find<QWidget>(QStringLiteral("message-cm-report")), Qt::LeftButton);
    settle();
    auto* form = find<QWidget>(QStringLiteral("report-form"));
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());

    // No reason yet: sending does nothing.
    QTest::mouseClick(find<QWidget>(QStringLiteral("report-send")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(fake->payloads(QStringLiteral("report:create")).empty());

    QTest::mouseClick(find<QWidget>(QStringLiteral("report-reason-spam")), Qt::LeftButton);
    settle();
    // A paste of 600 characters keeps 500, and the counter says so.
    auto* comment = find<ui::InputGroup>(QStringLiteral("report-comment"));
    ASSERT_NE(comment, nullptr);
    comment->setText(QString(600, QLatin1Char('x')));
    settle();
    EXPECT_EQ(comment->text().size(), 500);
    // The caret stands at the end of what was kept.
    auto* area = qobject_cast<QPlainTextEdit*>(comment->field());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->textCursor().position(), 500);
    auto* counter = find<ui::TextBox>(QStringLiteral("report-counter"));
    ASSERT_NE(counter, nullptr);
    EXPECT_TRUE(counter->isVisible());
    EXPECT_EQ(counter->text(), QStringLiteral("500 / 500"));
    // The same through the clipboard, over a selection of everything.
    QClipboard* clipboard = QGuiApplication::clipboard();
    const auto clearClipboard = qScopeGuard([clipboard] { clipboard->clear(); });
    comment->setText(QStringLiteral("before"));
    settle();
    area->selectAll();
    clipboard->setText(QString(600, QLatin1Char('y')));
    QTest::keyClick(area, Qt::Key_V, Qt::ControlModifier);
    settle();
    EXPECT_EQ(comment->text(), QString(500, QLatin1Char('y')));
    EXPECT_EQ(area->textCursor().position(), 500);
    EXPECT_EQ(counter->text(), QStringLiteral("500 / 500"));
    // A clipboard that offers nothing (no owner on the display) pastes nothing.
    clipboard->setMimeData(new QMimeData);
    QTest::keyClick(area, Qt::Key_V, Qt::ControlModifier);
    settle();
    EXPECT_EQ(comment->text(), QString(500, QLatin1Char('y')));
    comment->setText(QStringLiteral("  sells fakes  "));
    settle();
    EXPECT_FALSE(counter->isVisible());

    const i18n::Translator tr = container->read(i18n::translatorProvider);
    fake->refuse(QStringLiteral("report:create"), QStringLiteral("Report limit reached"));
    QTest::mouseClick(find<QWidget>(QStringLiteral("report-send")), Qt::LeftButton);
    settle();
    auto* error = find<ui::TextBox>(QStringLiteral("report-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), tr.t("report.limit"));
    ASSERT_NE(find<QWidget>(QStringLiteral("report-form")), nullptr);
    const auto sent = fake->payloads(QStringLiteral("report:create"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("kind"), "message");
    EXPECT_EQ(sent[0].at("reason"), "spam");
    EXPECT_EQ(sent[0].at("messageId"), "101");
    EXPECT_EQ(sent[0].at("conversationId"), "convA");
    EXPECT_EQ(sent[0].at("comment"), "sells fakes");
    EXPECT_FALSE(sent[0].contains("userId"));

    // The reason and the comment stayed; a duplicate is told as done and closes the form.
    fake->reply(QStringLiteral("report:create"), Json{{"id", "r1"}, {"duplicate", true}});
    QTest::mouseClick(find<QWidget>(QStringLiteral("report-send")), Qt::LeftButton);
    settle();
    EXPECT_EQ(fake->payloads(QStringLiteral("report:create")).size(), 2u);
    EXPECT_EQ(find<QWidget>(QStringLiteral("report-form")), nullptr);
    EXPECT_EQ(toast(), tr.t("report.duplicate"));
}

// The reason cards are kept by reason: typing the comment keeps all five, a choice remakes only the cards
// whose choice changed, and the chosen card shows the chosen ground.
TEST_F(MessageActionsTest, ReportReasonCardsAreRemadeOnlyWhenTheirChoiceChanges) {
    UiMessage other = uiMessage(QStringLiteral("101"), QStringLiteral("buy cheap"), QStringLiteral("u5"));
    open({other});
    rightClick(QStringLiteral("bubble:101"));
    QTest::mouseClick(find<QWidget>(QStringLiteral("message-cm-report")), Qt::LeftButton);
    settle();
    const auto card = [&](const QString& reason) {
        return QPointer<ui::ChromeButton>(find<ui::ChromeButton>(QStringLiteral("report-reason-") + reason));
    };
    std::map<QString, QPointer<ui::ChromeButton>> before;
    for (const QString& reason : reportReasons()) {
        before[reason] = card(reason);
        ASSERT_TRUE(before[reason]) << reason.toStdString();
    }
    const auto plain = before.at(QStringLiteral("scam"))->background();

    auto* comment = find<ui::InputGroup>(QStringLiteral("report-comment"));
    ASSERT_NE(comment, nullptr);
    comment->setText(QStringLiteral("sells fakes"));
    settle();
    for (const QString& reason : reportReasons())
        EXPECT_EQ(card(reason), before[reason]) << reason.toStdString();

    QTest::mouseClick(before.at(QStringLiteral("spam")), Qt::LeftButton);
    settle();
    const auto spam = card(QStringLiteral("spam"));
    ASSERT_TRUE(spam);
    EXPECT_NE(spam, before.at(QStringLiteral("spam")));
    EXPECT_NE(spam->background(), plain);
    for (const QString& reason : reportReasons()) {
        if (reason != QLatin1String("spam")) {
            EXPECT_EQ(card(reason), before[reason]) << reason.toStdString();
        }
    }
    EXPECT_EQ(comment->text(), QStringLiteral("sells fakes"));
}

TEST_F(MessageActionsTest, AStickerMessageOffersItsFavouriteAndItsPack) {
    UiMessage sticker = uiMessage(QStringLiteral("102"), QString(), QStringLiteral("u5"));
    sticker.editRare()
        .sticker = std::make_shared<const contracts::StickerPayload>(contracts::StickerPayload::fromJson(Json{
        {"id", "st1"}, {"packId", "pack9"}, {"mediaId", "m1"}, {"format", "png"}, {"packTitle", "Doodles"}}));
    sticker.pinned = false;
    keepStickerLists();
    open({sticker});
    std::optional<QString> opened;
    expressions::packWindowOpener.set(
        [&](QWidget*, const expressions::PackOpenRequest& request) { opened = request.packId; });
    // The sticker's box lights while its menu is open.
    const QRect stickerBox = view->elementRect(QStringLiteral("bubble-sticker:102"));
    ASSERT_FALSE(stickerBox.isEmpty());
    const auto boxInk = [&] {
        settle();
        const QImage shot = viewport()->grab().toImage();
        const QPoint at =
            viewport()->mapFrom(view, stickerBox.topLeft() + QPoint(3, stickerBox.height() / 2));
        return shot.pixelColor(at * shot.devicePixelRatio());
    };
    const QColor plain = boxInk();
    rightClick(QStringLiteral("bubble-sticker:102"));
    EXPECT_NE(boxInk(), plain) << "the sticker's box is not lit under its menu";
    const std::vector<QString> keys = menuKeys();
    EXPECT_NE(std::find(keys.begin(), keys.end(), QStringLiteral("message-cm-fave")), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), QStringLiteral("message-cm-open-pack")), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), QStringLiteral("message-cm-copy-sticker")), keys.end());
    // The row names the pack.
    auto* openRow = find<ui::MenuRow>(QStringLiteral("message-cm-open-pack"));
    ASSERT_NE(openRow, nullptr);
    EXPECT_EQ(openRow->item().label, QString::fromUtf8("Open “Doodles”"));
    QTest::mouseClick(openRow, Qt::LeftButton);
    settle();
    EXPECT_EQ(opened, QStringLiteral("pack9"));
    EXPECT_EQ(boxInk(), plain) << "the box stays lit after the menu";
    expressions::packWindowOpener.reset();
}

// Reactions to the user's message on screen arrive: the list learns which messages carry them and reports
// the one on screen as seen, which the server is told (after its short batching).
TEST_F(MessageActionsTest, ReactionsToAMessageOnScreenAreReportedSeen) {
    fake->setFeatures({QStringLiteral("customReactions")});
    fake->reply(QStringLiteral("reactions:unread"), Json{{"count", 1}, {"messageIds", Json::array({"101"})}});
    fake->reply(QStringLiteral("reactions:read"), Json{{"count", 0}});
    open({uiMessage(QStringLiteral("101"), QStringLiteral("mine"), QStringLiteral("me"))});
    ASSERT_FALSE(view->rowRect(QStringLiteral("101")).isEmpty());
    fake->push(QStringLiteral("reactions:unread-changed"), Json{{"conversationId", "convA"}, {"count", 1}});
    for (int i = 0; i < 4; ++i) {
        settle();
        view->scroll()->viewport()->repaint();
    }
    clock.advance(std::chrono::milliseconds(300));
    settle();
    const auto sent = fake->payloads(QStringLiteral("reactions:read"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["messageIds"], Json::array({"101"}));
}

// The favourite is offered only where it is kept: not to a guest account, and not while the server keeps no
// sticker lists; the pack stays offered either way.
TEST_F(MessageActionsTest, AStickersFavouriteIsOfferedOnlyWhereItIsKept) {
    struct Case {
        bool guest;
        bool kept;
        bool offered;
    };
    // The lists, once kept, stay kept for the rest of the test.
    for (const Case c : {Case{false, false, false}, Case{true, true, false}, Case{false, true, true}}) {
        SCOPED_TRACE(testing::Message() << "guest " << c.guest << " kept " << c.kept);
        accounts::AuthUser me{QStringLiteral("me"), QStringLiteral("me"), QStringLiteral("0001")};
        me.guestAccount = c.guest;
        container->read(accounts::authControllerProvider.notifier()).setState({.user = me});
        if (c.kept) keepStickerLists();
        UiMessage sticker = uiMessage(QStringLiteral("102"), QString(), QStringLiteral("u5"));
        sticker.editRare().sticker =
            std::make_shared<const contracts::StickerPayload>(contracts::StickerPayload::fromJson(
                Json{{"id", "st1"}, {"packId", "pack9"}, {"mediaId", "m1"}, {"format", "png"}}));
        open({sticker});
        rightClick(QStringLiteral("bubble-sticker:102"));
        const std::vector<QString> keys = menuKeys();
        EXPECT_EQ(std::find(keys.begin(), keys.end(), QStringLiteral("message-cm-fave")) != keys.end(),
                  c.offered);
        EXPECT_NE(std::find(keys.begin(), keys.end(), QStringLiteral("message-cm-open-pack")), keys.end());
        ui::closeCurrentMenu();
        settle();
        delete screen;
        screen = nullptr;
        settle();
    }
}

// The sticker's favourite from its menu: a failure is told as an error (the favourite is taken back), a
// favourite that pushed the oldest one out says so.
TEST_F(MessageActionsTest, AStickersFavouriteFromItsMenuTellsAFailureAndAnEviction) {
    UiMessage sticker = uiMessage(QStringLiteral("102"), QString(), QStringLiteral("u5"));
    sticker.editRare()
        .sticker = std::make_shared<const contracts::StickerPayload>(contracts::StickerPayload::fromJson(Json{
        {"id", "st1"}, {"packId", "pack9"}, {"mediaId", "m1"}, {"format", "png"}, {"packTitle", "Doodles"}}));
    sticker.pinned = false;
    keepStickerLists();
    open({sticker});
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    const auto fave = [&] {
        rightClick(QStringLiteral("bubble-sticker:102"));
        ASSERT_TRUE(
            test::spinUntil([&] { return find<QWidget>(QStringLiteral("message-cm-fave")) != nullptr; }));
        QTest::mouseClick(find<QWidget>(QStringLiteral("message-cm-fave")), Qt::LeftButton);
        settle();
    };
    fake->refuse(QStringLiteral("stickers:fave"), QStringLiteral("boom"));
    fave();
    EXPECT_TRUE(test::spinUntil([&] { return toast() == tr.t("stickers.installFailed"); }))
        << toast().toStdString();
    fake->reply(
        QStringLiteral("stickers:fave"),
        Json{{"evicted", "st0"},
             {"faves", Json::array({Json{
                           {"id", "st1"}, {"packId", "pack9"}, {"mediaId", "m1"}, {"format", "png"}}})}});
    fave();
    EXPECT_TRUE(test::spinUntil([&] { return toast() == tr.t("stickers.faves.evicted"); }))
        << toast().toStdString();
}

// A message with a GIF: the menu learns whether the GIF is saved and in the catalog before it opens, offers
// saving (or unsaving), copy and download, the catalog only for a GIF the user posted; saving is sent.
TEST_F(MessageActionsTest, AGifMessageOffersSavingCopyDownloadAndTheCatalogForOnesOwn) {
    net::GatewayConnectionState online = container->read(net::gatewayConnectionProvider);
    online.features = {QStringLiteral("gifs")};
    container->read(net::gatewayConnectionProvider.notifier()).setState(online);
    const auto gifMessage = [](const char* id, const char* author) {
        UiMessage m = uiMessage(QString::fromLatin1(id), QString(), QString::fromLatin1(author));
        m.pinned = false;
        m.attachments = json::List<contracts::AttachmentPayload>(
            {contracts::AttachmentPayload::fromJson(Json{{"id", std::string("g") + id},
                                                         {"url", "/m/g.mp4"},
                                                         {"filename", "g.mp4"},
                                                         {"type", "video/mp4"},
                                                         {"size", 10},
                                                         {"gif", true},
                                                         {"width", 200},
                                                         {"height", 120},
                                                         {"thumbUrl", "/m/g.jpg"}})});
        return m;
    };
    struct Case {
        const char* name;
        const char* author;
        Json state;
        std::vector<QString> offered, notOffered;
    };
    const Case cases[] = {
        {"someone else's, not saved",
         "u5",
         Json::object(),
         {"message-cm-save-gif", "message-cm-copy-gif", "message-cm-download-gif"},
         {"message-cm-gif-catalog"}},
        {"one's own, saved and in the catalog",
         "me",
         Json{{"savedId", "sv1"}, {"gifItemId", "it1"}, {"mine", true}},
         {"message-cm-save-gif", "message-cm-copy-gif", "message-cm-download-gif", "message-cm-gif-catalog"},
         {}},
    };
    int n = 110;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->reply(QStringLiteral("gifs:of-message"), c.state);
        const UiMessage m = gifMessage(std::to_string(n++).c_str(), c.author);
        delete screen;
        open({m});
        const QRect tile = view->elementRect(QStringLiteral("bubble:") + m.id);
        ASSERT_FALSE(tile.isEmpty());
        rightClick(QStringLiteral("bubble:") + m.id);
        ASSERT_TRUE(test::spinUntil([&] { return !menuKeys().empty(); }));
        const std::vector<QString> keys = menuKeys();
        for (const QString& key : c.offered)
            EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key.toStdString();
        for (const QString& key : c.notOffered)
            EXPECT_EQ(std::find(keys.begin(), keys.end(), key), keys.end()) << key.toStdString();
        ASSERT_FALSE(fake->payloads(QStringLiteral("gifs:of-message")).empty());
        // The download row says what the download gives, in a muted line under its label.
        auto* note = find<ui::TextBox>(QStringLiteral("message-cm-download-gif-note"));
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->text(), container->read(i18n::translatorProvider).t("gifs.downloadNote"));
        EXPECT_NE(note->text(), QStringLiteral("gifs.downloadNote"));
        auto* download = find<QWidget>(QStringLiteral("message-cm-download-gif"));
        auto* copy = find<QWidget>(QStringLiteral("message-cm-copy-gif"));
        ASSERT_TRUE(download && copy);
        EXPECT_TRUE(download->isAncestorOf(note));
        EXPECT_GT(download->height(), copy->height()) << "the row grows to hold its note";
        ui::closeCurrentMenu();
        settle();
    }
    // The phone's menu card carries the same note under its download row.
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    fake->reply(QStringLiteral("gifs:of-message"), Json::object());
    const UiMessage held = gifMessage("119", "u5");
    delete screen;
    open({held});
    const QPoint at = inViewport(view->elementRect(QStringLiteral("bubble:119")));
    QTest::mousePress(viewport(), Qt::LeftButton, {}, at);
    clock.advance(std::chrono::milliseconds(400));
    settle();
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(test::spinUntil(
        [&] { return find<ui::TextBox>(QStringLiteral("message-cm-download-gif-note")) != nullptr; }));
    auto* phoneNote = find<ui::TextBox>(QStringLiteral("message-cm-download-gif-note"));
    EXPECT_EQ(phoneNote->text(), container->read(i18n::translatorProvider).t("gifs.downloadNote"));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("message-cm-download-gif"))->isAncestorOf(phoneNote));
    QTest::mouseClick(window->childAt(QPoint(5, 5)), Qt::LeftButton, {},
                      window->childAt(QPoint(5, 5))->mapFrom(window.get(), QPoint(5, 5)));
    settle();
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
    // Saving someone else's GIF sends it by its message.
    fake->reply(QStringLiteral("gifs:of-message"), Json::object());
    fake->reply(QStringLiteral("gifs:save"),
                Json{{"saved", {{"id", "sv9"}, {"url", "/m/g.mp4"}, {"width", 200}, {"height", 120}}}});
    const UiMessage other = gifMessage("120", "u5");
    delete screen;
    open({other});
    rightClick(QStringLiteral("bubble:120"));
    ASSERT_TRUE(
        test::spinUntil([&] { return find<QWidget>(QStringLiteral("message-cm-save-gif")) != nullptr; }));
    QTest::mouseClick(find<QWidget>(QStringLiteral("message-cm-save-gif")), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return !fake->payloads(QStringLiteral("gifs:save")).empty(); }));
    EXPECT_EQ(fake->payloads(QStringLiteral("gifs:save"))[0]["messageId"], Json("120"));
    EXPECT_EQ(fake->payloads(QStringLiteral("gifs:save"))[0]["attachmentId"], Json("g120"));
}

// In a direct chat the peer is named by the nickname given on this machine (else the display name) and the
// user by the own display name, in rows and in the text a copy takes.
TEST_F(MessageActionsTest, ADirectChatNamesThePeerByTheLocalNickname) {
    container->read(friends::directChatsProvider.notifier())
        .replace(
            json::List<contracts::DmPayload>({contracts::DmPayload::fromJson(Json::parse(
                R"({"conversationId":"dmV","user":{"id":"5005","username":"vera","displayName":"Vera"}})"))}),
            true);
    preferences::LocalNicknames::setCurrent(
        preferences::NicknameMap({{QStringLiteral("5005"), QStringLiteral("Vee")}}));
    MessagesState s = messagesOf().state();
    s.dmConversationId = QStringLiteral("dmV");
    messagesOf().setState(s);
    UiMessage m = uiMessage(QStringLiteral("150"), QStringLiteral("see you <@5005>"), QStringLiteral("5005"));
    m.conversationId = QStringLiteral("dmV");
    m.authorDisplayName = QStringLiteral("vera");
    messagesOf().dmBucket().replaceAll({m});
    shell_slots::ShellSlotArgs args;
    args.section = QStringLiteral("dm");
    args.conversationId = QStringLiteral("dmV");
    screen = makeMessageListScreen(*container, args, window.get());
    screen->setGeometry(0, 0, 900, 650);
    screen->show();
    settle();
    view = screen->findChild<MessageListView*>(QStringLiteral("message-list"));
    ASSERT_TRUE(view);
    rightClick(QStringLiteral("bubble:150"));
    ASSERT_TRUE(
        test::spinUntil([&] { return find<QWidget>(QStringLiteral("message-cm-copy-text")) != nullptr; }));
    QTest::mouseClick(find<QWidget>(QStringLiteral("message-cm-copy-text")), Qt::LeftButton);
    settle();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("see you @Vee"));
    preferences::LocalNicknames::setCurrent({});
    QApplication::clipboard()->clear();
}

// On the phone a double tap on a message puts the quick reaction.
TEST_F(MessageActionsTest, OnThePhoneADoubleTapPutsTheQuickReaction) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    UiMessage m = uiMessage(QStringLiteral("140"), QStringLiteral("tap tap"), QStringLiteral("u5"));
    open({m});
    fake->reply(QStringLiteral("message:react"), Json{{"reaction", {{"emoji", "👍"}, {"count", 1}}}});
    const QPoint at = inViewport(view->elementRect(QStringLiteral("bubble:140")));
    doubleClickAt(at);
    ASSERT_TRUE(test::spinUntil([&] { return !fake->payloads(QStringLiteral("message:react")).empty(); }))
        << "the double tap put no reaction";
    EXPECT_EQ(fake->payloads(QStringLiteral("message:react"))[0]["messageId"], Json("140"));
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
}

// On the phone a message swiped to the left past the mark is replied to; a short swipe springs back
// without replying.
TEST_F(MessageActionsTest, OnThePhoneASwipeToTheLeftRepliesToTheMessage) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    UiMessage m = uiMessage(QStringLiteral("142"), QStringLiteral("swipe me"), QStringLiteral("u5"));
    open({m});
    const auto replying = [&] {
        const auto& s = container->read(conversations::messagesControllerProvider);
        return s.replyingTo ? s.replyingTo->id : QString();
    };
    const auto swipe = [&](int by) {
        const QPoint at = inViewport(view->elementRect(QStringLiteral("bubble:142")));
        QTest::mousePress(viewport(), Qt::LeftButton, {}, at);
        for (int dx = 0; dx >= by; dx -= 6) QTest::mouseMove(viewport(), at + QPoint(dx, 0));
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at + QPoint(by, 0));
        settle();
    };
    swipe(-30);
    EXPECT_TRUE(replying().isEmpty()) << "a short swipe replied";
    swipe(-72);
    EXPECT_EQ(replying(), QStringLiteral("142"));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("message-cm-reply"))) << "the swipe opened the menu";
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
}

// On the phone a long press lifts the message: the screen dims around the bubble, the strip floats 8 above
// it and the card 8 below; the bubble's text stays selectable through the barrier and the card follows the
// selection (copy selection, select all); a strip pick reacts; a press on the dimmed screen dismisses.
TEST_F(MessageActionsTest, OnThePhoneALongPressLiftsTheMessageAboveItsMenu) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    UiMessage m = uiMessage(QStringLiteral("130"), QStringLiteral("press and hold me"), QStringLiteral("u5"));
    UiMessage e1 = uiMessage(QStringLiteral("128"), QStringLiteral("earlier"), QStringLiteral("u5"));
    UiMessage e2 = uiMessage(QStringLiteral("129"), QStringLiteral("earlier still"), QStringLiteral("u5"));
    m.pinned = e1.pinned = e2.pinned = false;
    // A short conversation stands at the bottom of the list: later messages leave room for the card under
    // the pressed one.
    std::vector<UiMessage> shown{e1, e2, m};
    for (int i = 131; i <= 138; ++i) {
        UiMessage later = uiMessage(QString::number(i), QStringLiteral("later"), QStringLiteral("u5"));
        later.pinned = false;
        shown.push_back(later);
    }
    open(shown);
    const QPoint at = inViewport(view->elementRect(QStringLiteral("bubble:130")));
    const auto hold = [&](std::chrono::milliseconds length) {
        QTest::mousePress(viewport(), Qt::LeftButton, {}, at);
        clock.advance(length);
        settle();
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at);
        settle();
    };
    // The route and its card share the key "message-menu": the card is the one that is not a layer.
    const auto card = [&]() -> QWidget* {
        for (QWidget* w : window->findChildren<QWidget*>(QStringLiteral("message-menu")))
            if (!qobject_cast<ui::Layer*>(w)) return w;
        return nullptr;
    };
    hold(std::chrono::milliseconds(100));
    EXPECT_EQ(card(), nullptr) << "a tap opens no menu";
    hold(std::chrono::milliseconds(400));
    ASSERT_TRUE(test::spinUntil([&] { return card() != nullptr && card()->isVisible(); }));
    EXPECT_EQ(view->liftedRow(), QStringLiteral("130"));
    EXPECT_EQ(ui::phoneMenusOpen(), 1);

    // The card 240 wide, 8 under the bubble; the strip 8 above it; the dim's hole is the bubble.
    const QRect bubble = view->elementRect(QStringLiteral("bubble:130"));
    const QRect bubbleGlobal(view->mapToGlobal(bubble.topLeft()), bubble.size());
    const QRect cardGlobal(card()->mapToGlobal(QPoint()), card()->size());
    EXPECT_EQ(cardGlobal.width(), 240);
    EXPECT_EQ(cardGlobal.top(), bubbleGlobal.bottom() + 1 + 8);
    auto* strip = find<QWidget>(QStringLiteral("reaction-strip"));
    ASSERT_NE(strip, nullptr);
    const QRect stripGlobal(strip->mapToGlobal(QPoint()), strip->size());
    EXPECT_EQ(stripGlobal.height(), 44);
    EXPECT_EQ(stripGlobal.bottom() + 1 + 8, bubbleGlobal.top());
    auto* dim = find<ui::PhoneHoleDim>(QStringLiteral("phone-hole-dim"));
    ASSERT_NE(dim, nullptr);
    EXPECT_EQ(QRect(dim->mapToGlobal(dim->hole().topLeft().toPoint()), dim->hole().size().toSize()),
              bubbleGlobal);
    EXPECT_EQ(find<QWidget>(QStringLiteral("message-cm-select")), nullptr) << "the phone selects in place";
    EXPECT_NE(find<QWidget>(QStringLiteral("message-cm-reply")), nullptr);
    EXPECT_EQ(find<QWidget>(QStringLiteral("message-cm-copy-selection")), nullptr);

    // A drag over the lifted text goes through the barrier and selects; the card offers the selection.
    ui::LiftedSelection* lifted = view->liftedSelection();
    ASSERT_NE(lifted, nullptr);
    QWidget* top = window.get();
    const QPoint from = top->mapFromGlobal(QPoint(bubbleGlobal.left() + 16, bubbleGlobal.center().y()));
    const QPoint to = from + QPoint(30, 0);
    QWidget* barrier = top->childAt(from);
    ASSERT_NE(barrier, nullptr);
    QTest::mousePress(barrier, Qt::LeftButton, {}, barrier->mapFrom(top, from));
    QTest::mouseMove(barrier, barrier->mapFrom(top, to));
    QTest::mouseRelease(barrier, Qt::LeftButton, {}, barrier->mapFrom(top, to));
    settle();
    EXPECT_FALSE(lifted->text().isEmpty());
    EXPECT_TRUE(QStringLiteral("press and hold me").contains(lifted->text()));
    EXPECT_FALSE(lifted->coversAll());
    ASSERT_TRUE(
        test::spinUntil([&] { return find<QWidget>(QStringLiteral("message-cm-select-all")) != nullptr; }));
    EXPECT_NE(find<QWidget>(QStringLiteral("message-cm-copy-selection")), nullptr);

    // Select all keeps the menu open and goes away once everything is selected.
    QTest::mouseClick(find<QWidget>(QStringLiteral("message-cm-select-all")), Qt::LeftButton);
    settle();
    EXPECT_EQ(lifted->text(), QStringLiteral("press and hold me"));
    EXPECT_TRUE(lifted->coversAll());
    ASSERT_NE(card(), nullptr);
    EXPECT_TRUE(
        test::spinUntil([&] { return find<QWidget>(QStringLiteral("message-cm-select-all")) == nullptr; }));

    // Copy selection copies and closes; the row is lowered and its selection cleared.
    QTest::mouseClick(find<QWidget>(QStringLiteral("message-cm-copy-selection")), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return card() == nullptr || !card()->isVisible(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("press and hold me"));
    EXPECT_TRUE(view->liftedRow().isEmpty());
    EXPECT_TRUE(view->liftedSelection()->text().isEmpty());
    EXPECT_FALSE(view->liftedSelection()->coversAll());
    EXPECT_EQ(ui::phoneMenusOpen(), 0);

    // A strip pick reacts and closes.
    hold(std::chrono::milliseconds(400));
    ASSERT_TRUE(test::spinUntil([&] { return find<QWidget>(QStringLiteral("reaction-strip")) != nullptr; }));
    QWidget* first = nullptr;
    for (QWidget* cell : find<QWidget>(QStringLiteral("reaction-strip"))->findChildren<QWidget*>())
        if (cell->objectName().startsWith(QStringLiteral("reaction-strip:"))) {
            first = cell;
            break;
        }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), QSize(36, 36));
    const QString emoji = first->objectName().mid(QStringLiteral("reaction-strip:").size());
    fake->reply(QStringLiteral("message:react"),
                Json{{"reaction", {{"emoji", emoji.toStdString()}, {"count", 1}}}});
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return !fake->payloads(QStringLiteral("message:react")).empty(); }));
    EXPECT_EQ(fake->payloads(QStringLiteral("message:react"))[0]["emoji"], Json(emoji.toStdString()));
    EXPECT_TRUE(test::spinUntil([&] { return card() == nullptr || !card()->isVisible(); }))
        << "a pick closes the menu";

    // A press on the dimmed screen away from the bubble dismisses, and taps the message below nothing;
    // assistive tools announce the barrier by the dismiss label.
    hold(std::chrono::milliseconds(400));
    ASSERT_TRUE(test::spinUntil([&] { return card() != nullptr; }));
    auto* barrierPage = find<QWidget>(QStringLiteral("message-menu-barrier"));
    ASSERT_NE(barrierPage, nullptr);
    EXPECT_EQ(barrierPage->accessibleName(), container->read(i18n::translatorProvider).t("common.dismiss"));
    EXPECT_NE(barrierPage->accessibleName(), QStringLiteral("common.dismiss"));
    QWidget* dimmed = top->childAt(QPoint(5, 5));
    ASSERT_NE(dimmed, nullptr);
    QTest::mouseClick(dimmed, Qt::LeftButton, {}, dimmed->mapFrom(top, QPoint(5, 5)));
    EXPECT_TRUE(test::spinUntil([&] { return card() == nullptr || !card()->isVisible(); }));
    EXPECT_TRUE(view->liftedRow().isEmpty());
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
}

// A bubble without text is not lifted: the phone menu opens without a lifted selection or a pointer hole.
TEST_F(MessageActionsTest, OnThePhoneABubbleWithoutTextOpensTheMenuUnlifted) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    UiMessage m = uiMessage(QStringLiteral("140"), QString(), QStringLiteral("u5"));
    m.pinned = false;
    m.attachments = json::List<contracts::AttachmentPayload>(
        {contracts::AttachmentPayload::fromJson(Json{{"id", "f140"},
                                                     {"url", "/m/f.txt"},
                                                     {"filename", "notes.txt"},
                                                     {"type", "text/plain"},
                                                     {"size", 10}})});
    open({m});
    const QPoint at = inViewport(view->elementRect(QStringLiteral("bubble:140")));
    QTest::mousePress(viewport(), Qt::LeftButton, {}, at);
    clock.advance(std::chrono::milliseconds(400));
    settle();
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at);
    settle();
    ASSERT_TRUE(
        test::spinUntil([&] { return find<QWidget>(QStringLiteral("message-cm-reply")) != nullptr; }));
    EXPECT_NE(find<ui::PhoneHoleDim>(QStringLiteral("phone-hole-dim")), nullptr);
    EXPECT_TRUE(view->liftedRow().isEmpty());
    EXPECT_EQ(view->liftedSelection(), nullptr);
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
}

TEST_F(MessageActionsTest, ASecondaryClickOnTheAuthorOpensTheAuthorsMemberMenuNotTheRowMenu) {
    UiMessage other = uiMessage(QStringLiteral("101"), QStringLiteral("theirs"), QStringLiteral("u5"));
    other.pinned = false;
    open({other});
    rightClick(QStringLiteral("bubble-author:101"));
    const std::vector<QString> keys = menuKeys();
    EXPECT_NE(std::find(keys.begin(), keys.end(), QStringLiteral("member-menu:profile")), keys.end());
    EXPECT_EQ(std::find(keys.begin(), keys.end(), QStringLiteral("message-cm-reply")), keys.end());
    ui::closeCurrentMenu();
    settle();
    // Elsewhere on the bubble the row menu opens.
    rightClick(QStringLiteral("bubble:101"));
    const std::vector<QString> row = menuKeys();
    EXPECT_NE(std::find(row.begin(), row.end(), QStringLiteral("message-cm-reply")), row.end());
}

TEST(ReportForm, ErrorKeysByTheServersText) {
    EXPECT_STREQ(reportErrorKey(QStringLiteral("Report limit reached")), "report.limit");
    EXPECT_STREQ(reportErrorKey(QStringLiteral("GatewayException: Support limit reached today")),
                 "report.limit");
    EXPECT_STREQ(reportErrorKey(QStringLiteral("timeout")), "report.failed");
}

TEST_F(MessageActionsTest, QuickCellsAndChipsAddAndRemoveAndAForbiddenOneIsRefused) {
    UiMessage m = uiMessage(QStringLiteral("100"), QStringLiteral("react to me"));
    m.pinned = false;
    m.reactions = reactionsOf({R"({"emoji":"👍","count":2,"reactedByMe":true})",
                               R"({"emoji":"<:555:png>","count":1,"reactedByMe":false})"});
    open({m});
    fake->reply(QStringLiteral("message:unreact"), Json{{"reaction", {{"emoji", "👍"}, {"count", 1}}}});
    fake->reply(QStringLiteral("message:react"), Json{{"reaction", {{"emoji", "👎"}, {"count", 1}}}});

    // Tapping one's own chip takes the reaction away.
    QTest::mouseClick(viewport(), Qt::LeftButton, {},
                      inViewport(view->elementRect(QString::fromUtf8("reaction-chip:100:👍"))));
    settle();
    ASSERT_EQ(fake->payloads(QStringLiteral("message:unreact")).size(), 1u);
    // A custom emoji the conversation does not allow is refused with a toast, and nothing is sent.
    QTest::mouseClick(viewport(), Qt::LeftButton, {},
                      inViewport(view->elementRect(QStringLiteral("reaction-chip:100:<:555:png>"))));
    settle();
    EXPECT_TRUE(fake->payloads(QStringLiteral("message:react")).empty());
    EXPECT_EQ(toast(), QStringLiteral("This reaction is not allowed here"));

    // Resting on a chip shows who reacted; leaving it hides the card 160 ms later.
    fake->reply(
        QStringLiteral("message:reaction-users"),
        Json::parse(
            R"([{"id":"u7","username":"vera","displayName":"Vera"},{"id":"u2","username":"ann","displayName":"Ann"}])"));
    moveTo(QString::fromUtf8("reaction-chip:100:👍"));
    auto* card = find<QWidget>(QStringLiteral("reaction-users-card"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    // Above everything the hovered message shows, its hover bar too: the window finds the card where it is.
    for (const QPoint at : {card->rect().topLeft() + QPoint(4, 4), card->rect().center(),
                            card->rect().topRight() + QPoint(-4, 4)}) {
        QWidget* top = window->childAt(card->mapTo(window.get(), at));
        EXPECT_TRUE(top == card || card->isAncestorOf(top))
            << (top ? top->objectName().toStdString() : "none");
    }
    // Ann by the name the server shows for her, Vera (no member) by her user name.
    EXPECT_EQ(card->accessibleName(), QStringLiteral("vera, ann"));
    QTest::mouseMove(window.get(), QPoint(995, 695));
    settle();
    EXPECT_TRUE(card->isVisible());
    clock.advance(std::chrono::milliseconds(200));
    settle();
    EXPECT_FALSE(card->isVisible());

    // From the chip onto a row block's live widget (a call-room card, a player) is leaving the chip too.
    {
        const QRect chip = view->elementRect(QString::fromUtf8("reaction-chip:100:👍"));
        auto* block = new QWidget(viewport());
        block->setObjectName(QStringLiteral("test-live-block"));
        block->setGeometry(QRect(inViewport(chip) + QPoint(chip.width(), -10), QSize(120, 40)));
        block->show();
        settle();
        moveTo(QString::fromUtf8("reaction-chip:100:👍"));
        ASSERT_TRUE(card->isVisible());
        QTest::mouseMove(window.get(), block->mapTo(window.get(), QPoint(100, 30)));
        settle();
        clock.advance(std::chrono::milliseconds(200));
        settle();
        EXPECT_FALSE(card->isVisible()) << "the card stayed open over the block";
        delete block;
        settle();
    }

    // Many who reacted: the card keeps its height and scrolls to the last of them; the pointer moved from
    // the chip onto the card keeps it open, and leaving the card closes it.
    Json many = Json::array();
    for (int i = 0; i < 20; ++i) {
        const std::string name = "p" + std::to_string(i);
        many.push_back(
            Json{{"id", "u" + std::to_string(100 + i)}, {"username", name}, {"displayName", name}});
    }
    fake->reply(QStringLiteral("message:reaction-users"), many);
    moveTo(QString::fromUtf8("reaction-chip:100:👍"));
    ASSERT_TRUE(card->isVisible());
    EXPECT_LE(card->height(), 320);
    EXPECT_FALSE(view->reactionCardNames().contains(QStringLiteral("p19")));
    const QPoint onCard = card->mapTo(window.get(), card->rect().center());
    QTest::mouseMove(window.get(), onCard);
    settle();
    clock.advance(std::chrono::milliseconds(200));
    settle();
    ASSERT_TRUE(card->isVisible()) << "the card closed under the pointer";
    for (int i = 0; i < 20; ++i) {
        QWheelEvent wheel(QPointF(card->rect().center()), QPointF(card->mapToGlobal(card->rect().center())),
                          QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(card, &wheel);
    }
    settle();
    EXPECT_TRUE(view->reactionCardNames().contains(QStringLiteral("p19")));
    EXPECT_FALSE(view->reactionCardNames().contains(QStringLiteral("p0")));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty())
        window->grab().save(dir + QStringLiteral("/reaction_users_card.png"));
    QTest::mouseMove(window.get(), QPoint(995, 695));
    settle();
    clock.advance(std::chrono::milliseconds(200));
    settle();
    EXPECT_FALSE(card->isVisible());

    // A quick cell of the bar puts its reaction; a second tap before the echo sends nothing more.
    moveTo(QStringLiteral("bubble:100"));
    MessageHoverBar* bar = view->hoverBarOf(QStringLiteral("100"));
    ASSERT_NE(bar, nullptr);
    // The first three of the default quick reactions.
    auto* fire = bar->findChild<QWidget*>(QString::fromUtf8("hover-quick:👎"));
    ASSERT_NE(fire, nullptr) << "the default quick reactions are offered";
    ASSERT_TRUE(fire->isVisible());
    QTest::mouseClick(fire, Qt::LeftButton);
    settle();
    QTest::mouseClick(fire, Qt::LeftButton);
    settle();
    EXPECT_EQ(fake->payloads(QStringLiteral("message:react")).size(), 1u);
    // The bar is held after the tap although the pointer rests where it was.
    EXPECT_NE(view->hoverBarOf(QStringLiteral("100")), nullptr);
    // The answer came but no echo: a second later the cell asks again.
    clock.advance(std::chrono::milliseconds(1100));
    settle();
    fire = view->hoverBarOf(QStringLiteral("100"))->findChild<QWidget*>(QString::fromUtf8("hover-quick:👎"));
    ASSERT_NE(fire, nullptr);
    QTest::mouseClick(fire, Qt::LeftButton);
    settle();
    EXPECT_EQ(fake->payloads(QStringLiteral("message:react")).size(), 2u);
}

// The reactions dialog's content is built before its modal sits in the window: it finds the account's
// container through the window it opens from, and lists who reacted with the first emoji.
TEST_F(MessageActionsTest, TheReactionsDialogOpensWithWhoReacted) {
    UiMessage m = uiMessage(QStringLiteral("100"), QStringLiteral("react to me"));
    m.reactions = reactionsOf({R"({"emoji":"👍","count":2,"reactedByMe":false})"});
    openReactions(m);
    auto* dialog = find<QWidget>(QStringLiteral("reactions-dialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(fake->payloads(QStringLiteral("message:reaction-users")).size(), 1u);
    EXPECT_EQ(fake->payloads(QStringLiteral("message:reaction-users"))[0]["messageId"], "100");
    QTest::keyClick(dialog, Qt::Key_Escape);
    settle();
}

// The dialog's body fits its modal (the close button is whole inside the card), the users lie on the
// dialog's ground like the tabs beside them, and each user shows an avatar.
TEST_F(MessageActionsTest, TheReactionsDialogFitsItsModalAndShowsItsUsersOnItsGround) {
    UiMessage m = uiMessage(QStringLiteral("100"), QStringLiteral("react to me"));
    m.reactions = reactionsOf({R"({"emoji":"👍","count":2,"reactedByMe":false})"});
    openReactions(m);
    auto* dialog = find<QWidget>(QStringLiteral("reactions-dialog"));
    auto* content = find<QWidget>(QStringLiteral("reactions-modal"));
    auto* close = find<QWidget>(QStringLiteral("reactions-close"));
    ASSERT_TRUE(dialog && content && close);
    QWidget* card = content->parentWidget();
    ASSERT_TRUE(card);
    const QRect cardBox(card->mapToGlobal(QPoint()), card->size());
    EXPECT_TRUE(cardBox.contains(QRect(close->mapToGlobal(QPoint()), close->size())));
    EXPECT_TRUE(cardBox.contains(QRect(dialog->mapToGlobal(QPoint()), dialog->size())));
    EXPECT_EQ(dialog->width(), 460);
    ASSERT_TRUE(find<QWidget>(QStringLiteral("reactions-user-avatar:u7")));
    // Below the last user, the pane shows the same ground as the tab column below its last tab.
    const QImage shot = card->grab().toImage();
    const QPoint origin = dialog->mapTo(card, QPoint());
    const QColor tabsGround = shot.pixelColor(origin + QPoint(60, dialog->height() - 10));
    const QColor usersGround = shot.pixelColor(origin + QPoint(300, dialog->height() - 10));
    EXPECT_EQ(usersGround, tabsGround)
        << usersGround.name().toStdString() << " " << tabsGround.name().toStdString();
    QTest::keyClick(dialog, Qt::Key_Escape);
    settle();
}

// The dialog keeps its tabs and users by key: a live change of another reaction remakes only that tab
// (with its new count) and leaves the users alone; a new reactor on the chosen one fetches the users again
// and adds a row for the newcomer while the others keep theirs.
TEST_F(MessageActionsTest, ALiveReactionRemakesOnlyWhatItChanged) {
    UiMessage m = uiMessage(QStringLiteral("100"), QStringLiteral("react to me"));
    m.reactions = reactionsOf(
        {R"({"emoji":"👍","count":2,"reactedByMe":false})", R"({"emoji":"🎉","count":1,"reactedByMe":false})"});
    openReactions(m);
    const auto at = [&](const QString& key) { return QPointer<QWidget>(find<QWidget>(key)); };
    const QString thumbs = QString::fromUtf8("reactions-tab:👍");
    const QString party = QString::fromUtf8("reactions-tab:🎉");
    const QPointer<QWidget> thumbsTab = at(thumbs);
    const QPointer<QWidget> partyTab = at(party);
    const QPointer<QWidget> vera = at(QStringLiteral("reactions-user:u7"));
    const QPointer<QWidget> ann = at(QStringLiteral("reactions-user:u2"));
    ASSERT_TRUE(thumbsTab && partyTab && vera && ann);
    EXPECT_TRUE(vera->isVisible());
    const auto texts = [](QWidget* w) {
        QStringList out;
        // TextBox has no meta object of its own: the search finds every widget, so each is checked.
        for (auto* child : w->findChildren<QWidget*>())
            if (auto* box = dynamic_cast<ui::TextBox*>(child)) out << box->text();
        return out;
    };

    // A live change lands in the open conversation's bucket (as "message:reaction:updated" puts it there).
    const auto live = [&](const char* reaction) {
        messagesOf().channelBucket().updateReaction(
            QStringLiteral("100"), contracts::ReactionSummaryPayload::fromJson(Json::parse(reaction)));
        settle();
    };
    live(R"({"emoji":"🎉","count":2,"reactedByMe":false})");
    settle();
    EXPECT_EQ(at(thumbs), thumbsTab);
    ASSERT_TRUE(at(party));
    EXPECT_NE(at(party), partyTab);
    EXPECT_TRUE(texts(at(party)).contains(QStringLiteral("2")));
    EXPECT_EQ(at(QStringLiteral("reactions-user:u7")), vera);
    EXPECT_EQ(fake->payloads(QStringLiteral("message:reaction-users")).size(), 1u);

    fake->reply(
        QStringLiteral("message:reaction-users"),
        Json::parse(
            R"([{"id":"u9","username":"zed","displayName":"Zed"},{"id":"u7","username":"vera","displayName":"Vera"},{"id":"u2","username":"ann","displayName":"Ann"}])"));
    live(R"({"emoji":"👍","count":3,"reactedByMe":false})");
    settle();
    EXPECT_EQ(fake->payloads(QStringLiteral("message:reaction-users")).size(), 2u);
    EXPECT_TRUE(texts(at(thumbs)).contains(QStringLiteral("3")));
    EXPECT_EQ(at(QStringLiteral("reactions-user:u7")), vera);
    EXPECT_EQ(at(QStringLiteral("reactions-user:u2")), ann);
    const QPointer<QWidget> zed = at(QStringLiteral("reactions-user:u9"));
    ASSERT_TRUE(zed);
    EXPECT_TRUE(zed->isVisible());
    EXPECT_TRUE(texts(zed).contains(QStringLiteral("Zed")));
    EXPECT_LT(zed->y(), vera->y());
    QTest::keyClick(find<QWidget>(QStringLiteral("reactions-dialog")), Qt::Key_Escape);
    settle();
}

// The glyph of a quick cell grows while the pointer rests on it (over 120 ms), and not without animations.
TEST_F(MessageActionsTest, AQuickCellsGlyphGrowsWhileHovered) {
    UiMessage m = uiMessage(QStringLiteral("100"), QStringLiteral("react to me"));
    m.pinned = false;
    open({m});
    moveTo(QStringLiteral("bubble:100"));
    MessageHoverBar* bar = view->hoverBarOf(QStringLiteral("100"));
    ASSERT_NE(bar, nullptr);
    auto* cell = bar->findChild<QWidget*>(QString::fromUtf8("hover-quick:👎"));
    ASSERT_NE(cell, nullptr);
    // The width of what the glyph paints: the columns holding pixels unlike the ground above it.
    const auto glyphWidth = [&] {
        const QImage shot = cell->grab().toImage();
        const QColor ground = shot.pixelColor(shot.width() / 2, 1);
        int left = shot.width(), right = -1;
        for (int y = 2; y < shot.height() - 2; ++y)
            for (int x = 2; x < shot.width() - 2; ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                        std::abs(c.blue() - ground.blue()) >
                    60) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        return right - left + 1;
    };
    const auto hover = [&](bool on) {
        // Off it: onto the next cell of the bar, so the bar itself stays.
        QTest::mouseMove(cell,
                         on ? cell->rect().center() : cell->rect().center() + QPoint(cell->width() + 2, 0));
        settle();
    };
    struct Case {
        const char* name;
        bool reduced;
        bool grows;
    };
    const Case cases[] = {{"with animations", false, true}, {"without animations", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::setReducedMotion(c.reduced);
        const int rest = glyphWidth();
        ASSERT_GT(rest, 10);
        hover(true);
        clock.advance(std::chrono::milliseconds(200));
        settle();
        const int hovered = glyphWidth();
        if (c.grows)
            EXPECT_GE(hovered, rest + 2) << rest;  // 18 px to about 20
        else
            EXPECT_EQ(hovered, rest);
        hover(false);
        clock.advance(std::chrono::milliseconds(200));
        settle();
        EXPECT_EQ(glyphWidth(), rest) << "back to its size once the pointer leaves";
    }
    ui::setReducedMotion(true);
}

TEST_F(MessageActionsTest, TheLimitLineShowsUnderThePanelFromThreeOwnReactionsWithTheFirstOne) {
    const auto summary = [](const char* emoji, bool mine) {
        return contracts::ReactionSummaryPayload::fromJson(
            Json{{"emoji", emoji}, {"count", 1}, {"reactedByMe", mine}});
    };
    struct Case {
        const char* name;
        std::vector<contracts::ReactionSummaryPayload> reactions;
        bool line;
    };
    const std::vector<Case> cases = {
        {"two of mine", {summary("👍", true), summary("🎉", true), summary("😀", false)}, false},
        {"three of mine", {summary("👍", true), summary("🎉", true), summary("😀", true)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiMessage m = uiMessage(QStringLiteral("100"), QStringLiteral("many"));
        m.pinned = false;
        m.reactions = json::List<contracts::ReactionSummaryPayload>(c.reactions);
        open({m});
        fake->reply(QStringLiteral("reactions:mine"), Json{{"emojis", {"🎉", "👍", "😀"}}});
        moveTo(QStringLiteral("bubble:100"));
        MessageHoverBar* bar = view->hoverBarOf(QStringLiteral("100"));
        ASSERT_NE(bar, nullptr);
        QTest::mouseClick(bar->findChild<QWidget*>(QStringLiteral("hover-react")), Qt::LeftButton);
        settle();
        ASSERT_NE(find<ReactionPickerGrid>(QStringLiteral("reaction-panel")), nullptr);
        auto* line = find<ReactionLimitLine>(QStringLiteral("reaction-limit-line"));
        EXPECT_EQ(line != nullptr, c.line);
        if (line) {
            EXPECT_EQ(line->first(), QString::fromUtf8("🎉"));
            const auto asked = fake->payloads(QStringLiteral("reactions:mine"));
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].at("messageId"), "100");
        }
        auto* barrier = find<QWidget>(QStringLiteral("hover-popup-barrier"));
        ASSERT_NE(barrier, nullptr);
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(2, 2));
        settle();
        delete screen;
        screen = nullptr;
        settle();
    }
}

TEST_F(MessageActionsTest, ReactionPanelOpensFromTheBarPicksAndClosesOnThePress) {
    UiMessage m = uiMessage(QStringLiteral("100"), QStringLiteral("pick one"));
    m.pinned = false;
    open({m});
    fake->reply(QStringLiteral("message:react"), Json{{"reaction", {{"emoji", "😀"}, {"count", 1}}}});
    moveTo(QStringLiteral("bubble:100"));
    MessageHoverBar* bar = view->hoverBarOf(QStringLiteral("100"));
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar->findChild<QWidget*>(QStringLiteral("hover-react")), Qt::LeftButton);
    settle();
    auto* panel = find<ReactionPickerGrid>(QStringLiteral("reaction-panel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(find<QWidget>(QStringLiteral("hover-popup-barrier")), nullptr);
    // The bar stays while the panel is open, with its react button lit.
    EXPECT_TRUE(bar->spec().reactActive);
    // A text that is no reaction is ignored; an emoji is put and closes the panel.
    EXPECT_FALSE(panel->pick(QStringLiteral("abc")));
    EXPECT_TRUE(panel->pick(QString::fromUtf8("😀")));
    settle();
    EXPECT_EQ(find<QWidget>(QStringLiteral("reaction-panel")), nullptr);
    ASSERT_EQ(fake->payloads(QStringLiteral("message:react")).size(), 1u);
    // Opened again, a press on the barrier closes it and sends nothing.
    QTest::mouseMove(window.get(), QPoint(995, 695));
    settle();
    moveTo(QStringLiteral("bubble:100"));
    bar = view->hoverBarOf(QStringLiteral("100"));
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar->findChild<QWidget*>(QStringLiteral("hover-react")), Qt::LeftButton);
    settle();
    auto* barrier = find<QWidget>(QStringLiteral("hover-popup-barrier"));
    ASSERT_NE(barrier, nullptr);
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(2, 2));
    settle();
    EXPECT_EQ(find<QWidget>(QStringLiteral("reaction-panel")), nullptr);
    EXPECT_EQ(fake->payloads(QStringLiteral("message:react")).size(), 1u);
}

// The menu of an unsent message can outlive its screen (the chat was left while it stood): its delete still
// goes to the account, pressed through the window where the row stands.
TEST_F(MessageActionsTest, DeletingAnUnsentMessageWorksAfterItsScreenIsGone) {
    UiMessage m = uiMessage(QStringLiteral("100"), QStringLiteral("never went"), QStringLiteral("me"));
    m.pinned = false;
    m.editRare().clientId = QStringLiteral("k1");
    m.sendState = MessageSendState::failed;
    open({m});
    fake->reply(QStringLiteral("message:delete"), Json::object());
    rightClick(QStringLiteral("bubble:c:k1"));
    QPointer<QWidget> remove = find<QWidget>(QStringLiteral("message-cm-delete-unsent"));
    ASSERT_NE(remove, nullptr);
    delete screen;
    screen = nullptr;
    view = nullptr;
    settle();
    ASSERT_TRUE(remove) << "the menu stays over the window";
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      remove->mapTo(window.get(), remove->rect().center()));
    settle();
    const auto sent = fake->payloads(QStringLiteral("message:delete"));
    ASSERT_EQ(sent.size(), 1u) << "the delete went nowhere";
    EXPECT_EQ(sent[0]["messageId"], "100");
}

// The open panel follows the channel's reaction rules: an owner choosing a few reactions while a member's
// panel is open turns it into those reactions at once, and a press on one of them (through the window, where
// the panel stands) puts it.
TEST_F(MessageActionsTest, TheOpenReactionPanelFollowsTheChannelsRules) {
    auto& connection = container->read(net::gatewayConnectionProvider.notifier());
    net::GatewayConnectionState ready = connection.state();
    ready.features = {QStringLiteral("customReactions")};
    connection.setState(ready);
    const auto useReactions = [&](const Json& reactions) {
        contracts::ServerDetailPayload d = detail();
        std::vector<contracts::ChannelPayload> channels = d.channels.toVector();
        channels[0].reactions = contracts::ChannelReactionsPayload::fromJson(reactions);
        d.channels = json::List<contracts::ChannelPayload>(std::move(channels));
        auto& servers = container->read(servers::serversControllerProvider.notifier());
        servers::ServersState s = container->read(servers::serversControllerProvider);
        s.openServer = test::openServerParts(*container, d);
        servers.setState(s);
        settle();
    };
    useReactions(Json{{"mode", "all"}, {"selected", Json::array()}});
    UiMessage m = uiMessage(QStringLiteral("100"), QStringLiteral("rules change"));
    m.pinned = false;
    open({m});
    fake->reply(QStringLiteral("message:react"), Json{{"reaction", {{"emoji", "🎉"}, {"count", 1}}}});
    moveTo(QStringLiteral("bubble:100"));
    MessageHoverBar* bar = view->hoverBarOf(QStringLiteral("100"));
    ASSERT_NE(bar, nullptr);
    QWidget* react = bar->findChild<QWidget*>(QStringLiteral("hover-react"));
    ASSERT_NE(react, nullptr);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      react->mapTo(window.get(), react->rect().center()));
    settle();
    QPointer<ReactionPickerGrid> panel = find<ReactionPickerGrid>(QStringLiteral("reaction-panel"));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->emojiPanel(), nullptr) << "every emoji is offered at first";
    EXPECT_NE(panel->emojiPanel()->findChild<QWidget*>(QStringLiteral("emoji-panel-header")), nullptr)
        << "the desktop panel heads itself";

    useReactions(Json{{"mode", "selected"}, {"selected", Json::array({"👍", "🎉"})}});
    ASSERT_TRUE(panel) << "the panel stays open";
    ASSERT_NE(panel->emojiPanel(), nullptr);
    EXPECT_NE(panel->emojiPanel()->findChild<QWidget*>(QStringLiteral("emoji-panel-header")), nullptr)
        << "the panel of the channel's reactions heads itself as well";
    EXPECT_FALSE(panel->emojiPanel()->search()->isVisible()) << "a search field over the channel's reactions";
    ASSERT_TRUE(test::spinUntil([&] { return panel && !panel->shown().isEmpty(); }));
    EXPECT_EQ(panel->shown(), (QStringList{QString::fromUtf8("👍"), QString::fromUtf8("🎉")}));
    EXPECT_FALSE(panel->pick(QString::fromUtf8("😀"))) << "no longer among the channel's reactions";
    const QRect cell = panel->cellRect(QString::fromUtf8("🎉"));
    ASSERT_FALSE(cell.isEmpty());
    EXPECT_TRUE(window->rect().contains(panel->mapTo(window.get(), cell.center())))
        << "the smaller panel is placed again inside the window";
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, panel->mapTo(window.get(), cell.center()));
    settle();
    const auto sent = fake->payloads(QStringLiteral("message:react"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["emoji"], "🎉");
    EXPECT_EQ(find<QWidget>(QStringLiteral("reaction-panel")), nullptr);
}

// A channel that stops taking reactions while the panel is open closes the panel: nothing is left to pick.
TEST_F(MessageActionsTest, TheOpenReactionPanelClosesWhenTheChannelStopsTakingReactions) {
    auto& connection = container->read(net::gatewayConnectionProvider.notifier());
    net::GatewayConnectionState ready = connection.state();
    ready.features = {QStringLiteral("customReactions")};
    connection.setState(ready);
    const auto useReactions = [&](const Json& reactions) {
        contracts::ServerDetailPayload d = detail();
        std::vector<contracts::ChannelPayload> channels = d.channels.toVector();
        channels[0].reactions = contracts::ChannelReactionsPayload::fromJson(reactions);
        d.channels = json::List<contracts::ChannelPayload>(std::move(channels));
        auto& servers = container->read(servers::serversControllerProvider.notifier());
        servers::ServersState s = container->read(servers::serversControllerProvider);
        s.openServer = test::openServerParts(*container, d);
        servers.setState(s);
        settle();
    };
    UiMessage m = uiMessage(QStringLiteral("100"), QStringLiteral("rules change"));
    m.pinned = false;
    for (const Json& before : {Json{{"mode", "all"}, {"selected", Json::array()}},
                               Json{{"mode", "selected"}, {"selected", Json::array({"👍"})}}}) {
        useReactions(before);
        open({m});
        moveTo(QStringLiteral("bubble:100"));
        MessageHoverBar* bar = view->hoverBarOf(QStringLiteral("100"));
        ASSERT_NE(bar, nullptr);
        QWidget* react = bar->findChild<QWidget*>(QStringLiteral("hover-react"));
        ASSERT_NE(react, nullptr);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          react->mapTo(window.get(), react->rect().center()));
        settle();
        ASSERT_NE(find<ReactionPickerGrid>(QStringLiteral("reaction-panel")), nullptr) << before.dump();
        useReactions(Json{{"mode", "off"}, {"selected", Json::array()}});
        EXPECT_EQ(find<QWidget>(QStringLiteral("reaction-panel")), nullptr)
            << "an empty panel stays open after " << before.dump();
    }
}

// On the desktop a double click is two presses of the primary button within 300 ms and 100 px, whatever the
// platform's own interval and distance: presses 250 ms and 60 px apart on the time line put the quick
// reaction; presses 350 ms apart do not, though the window system passes the second on as its double click.
TEST_F(MessageActionsTest, ADoubleClickIsTwoPressesWithin300MsAnd100Px) {
    UiMessage m = uiMessage(QStringLiteral("100"), QStringLiteral("alpha beta gamma"));
    m.pinned = false;
    open({m});
    fake->reply(QStringLiteral("message:react"), Json{{"reaction", {{"emoji", "👍"}, {"count", 1}}}},
                {.times = 0});
    const QRect meta = view->elementRect(QStringLiteral("bubble-meta:100"));
    ASSERT_FALSE(meta.isEmpty());
    // The window system pairs clicks up to 500 ms apart and 5 px: its double click after 350 ms is a press.
    QStyleHints* hints = QGuiApplication::styleHints();
    const int platformInterval = hints->mouseDoubleClickInterval();
    hints->setMouseDoubleClickInterval(500);
    const auto restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(platformInterval); });
    const QPoint at = inViewport(meta);
    clickAt(at - QPoint(30, 0), 1000);
    clickAt(at + QPoint(30, 0), 250);
    ASSERT_EQ(fake->payloads(QStringLiteral("message:react")).size(), 1u) << "no double click";
    clickAt(at, 1000);
    clickAt(at, 350);
    EXPECT_EQ(fake->payloads(QStringLiteral("message:react")).size(), 1u) << "too slow for a double click";
}

TEST_F(MessageActionsTest, DoubleClickSelectsAWordOrPutsTheQuickReaction) {
    UiMessage m = uiMessage(QStringLiteral("100"), QStringLiteral("alpha beta gamma"));
    m.pinned = false;
    open({m});
    fake->reply(QStringLiteral("message:react"), Json{{"reaction", {{"emoji", "👍"}, {"count", 1}}}});
    const QRect bubble = view->elementRect(QStringLiteral("bubble:100"));
    // The first word of the text: 20 px in from the bubble's left, on its first text line.
    const QRect meta = view->elementRect(QStringLiteral("bubble-meta:100"));
    ASSERT_FALSE(meta.isEmpty());
    // Double click on the time line: the quick reaction (the user's default one).
    doubleClickAt(inViewport(meta));
    settle();
    ASSERT_EQ(fake->payloads(QStringLiteral("message:react")).size(), 1u);
    EXPECT_EQ(QString::fromStdString(
                  fake->payloads(QStringLiteral("message:react"))[0]["emoji"].get<std::string>()),
              container->read(defaultReactionProvider));

    // A point over the text: the first one down the bubble's left edge that the text takes.
    const QRect row = view->rowRect(QStringLiteral("100"));
    auto* holder = dynamic_cast<MessageHolderItem*>(view->scroll()->visibleItem(QStringLiteral("100")));
    ASSERT_NE(holder, nullptr);
    std::optional<QPoint> textPoint;
    for (int y = bubble.top(); y < bubble.bottom() && !textPoint; ++y) {
        const QPoint p(bubble.left() + 16, y);
        if (holder->inner().textAt(p - row.topLeft())) textPoint = p;
    }
    ASSERT_TRUE(textPoint.has_value());
    const int textY = textPoint->y() + 4;
    // Press-drag across the text selects it; Ctrl+C copies it.
    const QPoint from = viewport()->mapFrom(view, QPoint(bubble.left() + 12, textY));
    const QPoint to = viewport()->mapFrom(view, QPoint(meta.left() - 2, textY));
    QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport(), &move);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, to);
    settle();
    EXPECT_EQ(view->selectedRow(), QStringLiteral("100"));
    EXPECT_TRUE(view->selectedText().startsWith(QStringLiteral("alpha")))
        << view->selectedText().toStdString();
    QTest::keyClick(view->scroll(), Qt::Key_C, Qt::ControlModifier);
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), view->selectedText());

    // A double click on a word selects that word and puts no reaction.
    const QPoint word = viewport()->mapFrom(view, QPoint(bubble.left() + 18, textY));
    doubleClickAt(word);
    settle();
    EXPECT_EQ(view->selectedText(), QStringLiteral("alpha"));
    EXPECT_EQ(fake->payloads(QStringLiteral("message:react")).size(), 1u);
}

// Review pictures (PNG under TALEMO_REVIEW_DIR, run under Xvfb by the message_actions.review entry): the
// hover bar over a message and the row menu of the user's own message.
class MessageActionsReview : public MessageActionsTest {};

TEST_F(MessageActionsReview, HoverBarAndRowMenu) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    UiMessage a = uiMessage(QStringLiteral("100"), QStringLiteral("Has anyone tried the new build?"));
    UiMessage b = uiMessage(QStringLiteral("101"), QStringLiteral("Yes, it starts twice as fast here."),
                            QStringLiteral("me"));
    a.pinned = b.pinned = false;
    a.reactions = reactionsOf({R"({"emoji":"👍","count":3,"reactedByMe":true})"});
    open({a, b});
    window->activateWindow();
    // Offscreen windows may never report active; the hover below does not need it.
    (void)QTest::qWaitForWindowActive(window.get(), 2000);
    view->hoverAt(view->elementRect(QStringLiteral("bubble:100")).center());
    settle();
    ASSERT_NE(view->hoverBarOf(QStringLiteral("100")), nullptr) << int(QGuiApplication::applicationState());
    QDir().mkpath(dir);
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/message-hover-bar.png")));
    view->hoverAt(view->elementRect(QStringLiteral("bubble:101")).center());
    rightClick(QStringLiteral("bubble:101"));
    ASSERT_NE(ui::currentMenu(), nullptr);
    settle();
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/message-context-menu.png")));
}

TEST_F(MessageActionsReview, ReactionsDialog) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    UiMessage m = uiMessage(QStringLiteral("100"), QStringLiteral("react to me"));
    m.reactions = reactionsOf({R"({"emoji":"👍","count":2,"reactedByMe":true})",
                               R"({"emoji":"❤️","count":1,"reactedByMe":false})"});
    openReactions(m);
    ASSERT_TRUE(find<QWidget>(QStringLiteral("reactions-dialog")));
    QDir().mkpath(dir);
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/message-reactions-dialog.png")));
}

TEST_F(MessageActionsReview, PhoneLiftedMenu) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(400, 760);
    UiMessage a = uiMessage(QStringLiteral("100"), QStringLiteral("Has anyone tried the new build?"));
    UiMessage b = uiMessage(QStringLiteral("101"), QStringLiteral("Yes, it starts twice as fast here."),
                            QStringLiteral("me"));
    UiMessage c = uiMessage(QStringLiteral("102"), QStringLiteral("Nice, I will try it tonight."));
    a.pinned = b.pinned = c.pinned = false;
    open({a, b, c});
    screen->setGeometry(0, 0, 400, 760);
    settle();
    const QPoint at = inViewport(view->elementRect(QStringLiteral("bubble:101")));
    QTest::mousePress(viewport(), Qt::LeftButton, {}, at);
    clock.advance(std::chrono::milliseconds(400));
    settle();
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(test::spinUntil([&] { return find<QWidget>(QStringLiteral("message-menu")) != nullptr; }));
    view->liftedSelection()->selectAll();
    for (int i = 0; i < 4; ++i) {
        settle();
        QTest::qWait(50);
    }
    QDir().mkpath(dir);
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/message-phone-menu.png")));
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
}
