// Writing in #general of the demo world as a user does: a mention picked from the suggestions and a file
// from the attach button's dialog go out as one message, which the backend stores with the mention's token
// and the file under its own name, and which the list then shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <functional>

#include "core/platform/file_picker.h"
#include "features/chat/actions/message_hover_bar.h"
#include "features/chat/list/message_list_view.h"
#include "features/composer/composer_field.h"
#include "features/expressions/panel/painted_grid.h"
#include "journey_fixture.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class ComposerJourney : public JourneyTest {
protected:
    void TearDown() override {
        platform::FilePicker::setFallback(std::nullopt);
        JourneyTest::TearDown();
    }
};

}  // namespace

TEST_F(ComposerJourney, AMessageWithAMentionAndAFileReachesTheChannel) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/minutes.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("minutes of the meeting\n");
    }
    platform::FilePicker::Fallback dialog;
    dialog.openFiles = [path](const QList<platform::FileTypeGroup>&) { return QStringList{path}; };
    platform::FilePicker::setFallback(dialog);

    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:233")));
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
    auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, "notes for @demo.bor");
    const QString boris = QStringLiteral("mention-row:user:") + QString::fromLatin1(kBoris.userId);
    ASSERT_TRUE(waitShown(boris)) << "no suggestion for Boris";
    QTest::keyClick(field, Qt::Key_Return);  // takes the highlighted suggestion
    QTest::keyClicks(field, "attached");
    tap(QStringLiteral("composer-attach"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-tile:0")));
    if (const QString review = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !review.isEmpty()) {
        settle();
        window()->grab().save(review + QStringLiteral("/journey_composer_before_send.png"));
    }
    QTest::keyClick(field, Qt::Key_Return);

    // The backend stores the mention as its token and the file under its own name.
    const std::string token = std::string("<@") + kBoris.userId + ">";
    Json stored;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            const auto all =
                backend().query(QStringLiteral("/messages/conversation?conversationId=conv-233"));
            if (!all.is_array() || all.empty()) return false;
            const Json& last = all.back();
            if (!last.contains("content") ||
                last["content"].get<std::string>().find(token) == std::string::npos)
                return false;
            stored = last;
            return true;
        },
        kShowWait))
        << "the message was not stored";
    EXPECT_EQ(stored["content"].get<std::string>(), "notes for " + token + " attached");
    ASSERT_TRUE(stored["attachments"].is_array() && stored["attachments"].size() == 1);
    EXPECT_EQ(stored["attachments"][0]["filename"].get<std::string>(), "minutes.txt");
    // The row of one's own message keeps the key it had while it was being sent.
    QStringList keys{QString::fromStdString(stored["id"].get<std::string>())};
    if (stored.contains("clientId") && stored["clientId"].is_string())
        keys << QStringLiteral("c:") + QString::fromStdString(stored["clientId"].get<std::string>());
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            auto* list = findAs<chat::MessageListView>(QStringLiteral("message-list"));
            if (!list) return false;
            const auto shownRows = list->visibleRowKeys();
            return std::any_of(shownRows.begin(), shownRows.end(),
                               [&](const QString& k) { return keys.contains(k); });
        },
        kShowWait))
        << "the list does not show the sent message " << keys.join(u',').toStdString() << " rows: " << [&] {
               auto* list = findAs<chat::MessageListView>(QStringLiteral("message-list"));
               QStringList last;
               if (list)
                   for (const QString& k : list->visibleRowKeys()) last << k;
               return last.mid(std::max<qsizetype>(0, last.size() - 4)).join(u',').toStdString();
           }();
    EXPECT_TRUE(field->text().isEmpty());
    if (const QString review = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !review.isEmpty()) {
        settle();
        window()->grab().save(review + QStringLiteral("/journey_composer_sent.png"));
    }
    // Up in the empty field edits that message: its banner names the mention instead of showing the token.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Up);
    ASSERT_TRUE(waitShown(QStringLiteral("composer-edit-row")));
    auto* banner = findAs<ui::TextBox>(QStringLiteral("composer-banner-text"));
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->text(), QStringLiteral("Editing: notes for @demo.boris attached"));
    QTest::keyClick(field, Qt::Key_Escape);
    settle();
}

// The chat beside a voice channel has the compact row: everything inside one capsule, the send button in
// the emoji button's place once something is typed. A message written there reaches the voice channel's
// chat and shows in it.
TEST_F(ComposerJourney, TheVoiceChannelsChatWritesFromItsCompactRow) {
    const QString hangout = QStringLiteral("236");
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    ASSERT_TRUE(waitText(QStringLiteral("channel-row:") + hangout, QStringLiteral("Hangout")));
    tap(QStringLiteral("channel-row:") + hangout);
    ASSERT_TRUE(waitShown(QStringLiteral("voice-header-chat")));
    if (!waitShown(QStringLiteral("voice-chat-composer:") + hangout, std::chrono::milliseconds(3000)))
        tap(QStringLiteral("voice-header-chat"));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-chat-composer:") + hangout));
    QWidget* chat = find(QStringLiteral("voice-chat-composer:") + hangout);
    auto* field = chat->findChild<composer::ComposerField*>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field && field->isVisible());
    QWidget* capsule = chat->findChild<QWidget*>(QStringLiteral("composer-capsule"));
    QWidget* send = chat->findChild<QWidget*>(QStringLiteral("composer-send"));
    QWidget* emoji = chat->findChild<QWidget*>(QStringLiteral("composer-emoji"));
    ASSERT_TRUE(capsule && send && emoji);
    // 40 high: one line of the 14 px field.
    EXPECT_EQ(capsule->height(), 40);
    EXPECT_TRUE(capsule->isAncestorOf(chat->findChild<QWidget*>(QStringLiteral("composer-attach"))));
    EXPECT_FALSE(chat->findChild<QWidget*>(QStringLiteral("composer-color")));
    EXPECT_FALSE(chat->findChild<QWidget*>(QStringLiteral("composer-gif")));
    EXPECT_TRUE(emoji->isVisible());
    EXPECT_FALSE(send->isVisible());
    field->setFocus();
    QTest::keyClicks(field, "on my way to the call");
    settle();
    EXPECT_TRUE(send->isVisible());
    EXPECT_FALSE(emoji->isVisible());
    if (const QString review = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !review.isEmpty())
        window()->grab().save(review + QStringLiteral("/journey_composer_voice_chat.png"));
    QTest::mouseClick(send, Qt::LeftButton);
    QStringList keys;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            const auto all =
                backend().query(QStringLiteral("/messages/conversation?conversationId=conv-236"));
            if (!all.is_array() || all.empty() || !all.back().contains("content") ||
                all.back()["content"].get<std::string>() != "on my way to the call")
                return false;
            const Json& last = all.back();
            keys = QStringList{QString::fromStdString(last["id"].get<std::string>())};
            if (last.contains("clientId") && last["clientId"].is_string())
                keys << QStringLiteral("c:") + QString::fromStdString(last["clientId"].get<std::string>());
            return true;
        },
        kShowWait))
        << "the message was not stored in the voice channel's chat";
    // The chat's list shows it.
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            QWidget* feed = find(QStringLiteral("voice-chat-feed:") + hangout);
            auto* list = feed ? feed->findChild<chat::MessageListView*>() : nullptr;
            if (!list) return false;
            const auto rows = list->visibleRowKeys();
            return std::any_of(rows.begin(), rows.end(), [&](const QString& k) { return keys.contains(k); });
        },
        kShowWait))
        << "the voice chat does not show the message";
    settle();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(emoji->isVisible());
    EXPECT_FALSE(send->isVisible());
}

// The colour panel of #general's composer: its own button closes it again, a press anywhere else closes
// it too, and the emoji button while it is open turns to the expression panel (one panel at a time).
TEST_F(ComposerJourney, TheColourPanelGivesWayToClicksOutsideAndToTheOtherPanels) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-color")));
    tap(QStringLiteral("composer-color"));
    ASSERT_TRUE(waitShown(QStringLiteral("color-panel")));
    tap(QStringLiteral("composer-color"));
    EXPECT_TRUE(waitGone(QStringLiteral("color-panel")));
    tap(QStringLiteral("composer-color"));
    ASSERT_TRUE(waitShown(QStringLiteral("color-panel")));
    tap(QStringLiteral("message-list"));
    EXPECT_TRUE(waitGone(QStringLiteral("color-panel")));
    tap(QStringLiteral("composer-color"));
    ASSERT_TRUE(waitShown(QStringLiteral("color-panel")));
    tap(QStringLiteral("composer-emoji"));
    EXPECT_TRUE(waitGone(QStringLiteral("color-panel")));
    EXPECT_TRUE(waitShown(QStringLiteral("expression-card")));
    // Its own button closes it again.
    tap(QStringLiteral("composer-emoji"));
    EXPECT_TRUE(waitGone(QStringLiteral("expression-card")));
}

// In a direct chat the composer stands in a row of its own under the messages: "@" opens the peer's
// suggestion above the field, whole inside the window, and a file dragged onto the messages (not only
// onto the composer's row) becomes an attachment of the chat's composer.
TEST_F(ComposerJourney, ADirectChatsSuggestionsOpenAboveTheFieldAndFilesDropOntoItsMessages) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    const QString row = QStringLiteral("home-row:dm-anna-boris");
    ASSERT_TRUE(waitShown(row)) << "no direct chat with Boris in the home list";
    tap(row);
    ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
    auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field);
    tap(QStringLiteral("composer-input"));
    QTest::keyClicks(field, "thanks @");
    const QString boris = QStringLiteral("mention-row:user:") + QString::fromLatin1(kBoris.userId);
    ASSERT_TRUE(waitShown(boris)) << "no suggestion for Boris";
    QWidget* list = find(QStringLiteral("composer-suggestions"));
    QWidget* capsule = find(QStringLiteral("composer-capsule"));
    ASSERT_TRUE(list && capsule);
    const QRect shownAt(list->mapTo(window(), QPoint()), list->size());
    const int capsuleTop = capsule->mapTo(window(), QPoint()).y();
    EXPECT_TRUE(window()->rect().contains(shownAt)) << "the list is cut by the window's edge";
    EXPECT_LE(shownAt.bottom(), capsuleTop) << "the list does not stand above the field";
    if (const QString review = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !review.isEmpty()) {
        settle();
        window()->grab().save(review + QStringLiteral("/journey_composer_dm_mention.png"));
    }
    // Picked with a press on its row: a direct chat offers the peer by user name.
    tap(boris);
    EXPECT_EQ(field->text(), QStringLiteral("thanks @demo.boris "));

    // A file dragged onto the middle of the messages.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/plan.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the plan\n");
    }
    QWidget* messages = find(QStringLiteral("message-list"));
    ASSERT_TRUE(messages);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint middle = messages->mapTo(window(), messages->rect().center());
    EXPECT_TRUE(dropOnWindow(window(), data, middle, [&] {
        // The overlay names the peer by user name.
        QWidget* overlay = find(QStringLiteral("chat-drop-overlay"));
        ASSERT_TRUE(overlay && overlay->isVisible());
        EXPECT_EQ(overlay->accessibleName(), QStringLiteral("Drop files to send them to demo.boris"));
        EXPECT_EQ(overlay->size(), find(QStringLiteral("dm-chat:dm-anna-boris"))->size())
            << "the overlay does not cover the chat";
    })) << "the messages refuse the file";
    EXPECT_TRUE(waitShown(QStringLiteral("composer-tile:0"))) << "the drop did not reach the composer";
}

// A custom emoji of the server's pack picked in the expression panel shows in the field as its name, and
// the message goes out with the emoji's token.
TEST_F(ComposerJourney, ACustomEmojiFromThePanelShowsAsItsNameAndGoesOutAsItsToken) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
    auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field);
    tap(QStringLiteral("composer-input"));
    QTest::keyClicks(field, "good ");
    tap(QStringLiteral("composer-emoji"));
    ASSERT_TRUE(waitShown(QStringLiteral("emoji-grid")));
    auto* grid = findAs<expressions::PaintedGrid>(QStringLiteral("emoji-grid"));
    ASSERT_TRUE(grid);
    const QString cell = QStringLiteral("customEmoji:ce-1");
    std::optional<QRectF> at;
    ASSERT_TRUE(spinUntil(
        [&] {
            at = grid->cellContentRect(cell);
            return at.has_value();
        },
        kShowWait))
        << "the panel has no Face Emoji";
    grid->scrollToOffset(static_cast<int>(at->top()));
    std::optional<QRect> shownAt;
    ASSERT_TRUE(spinUntil(
        [&] {
            shownAt = grid->cellRect(cell);
            return shownAt.has_value();
        },
        kShowWait));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, shownAt->center());
    settle();
    EXPECT_EQ(field->text(), QStringLiteral("good :beam:"));
    if (shown(QStringLiteral("expression-panel"))) tap(QStringLiteral("composer-emoji"));
    ASSERT_TRUE(waitGone(QStringLiteral("expression-panel")));
    if (const QString review = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !review.isEmpty()) {
        settle();
        window()->grab().save(review + QStringLiteral("/journey_composer_custom_emoji.png"));
    }
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            const auto all =
                backend().query(QStringLiteral("/messages/conversation?conversationId=conv-233"));
            return all.is_array() && !all.empty() && all.back().contains("content") &&
                   all.back()["content"].get<std::string>() == "good <:910001:png>";
        },
        kShowWait))
        << "the message was not stored with the emoji's token";
}

// In a direct chat, Escape pressed while the messages have the focus first undoes the composer's reply, and
// only the next one closes the chat.
TEST_F(ComposerJourney, EscapeInADirectChatClearsTheReplyBeforeItClosesTheChat) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    tap(QStringLiteral("home-row:dm-anna-boris"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
    const auto posted = backend().control(
        QStringLiteral("/messages/post"),
        {{"conversationId", "dm-anna-boris"}, {"authorId", kBoris.userId}, {"content", "Tea at five?"}});
    const QString id = QString::fromStdString(posted["id"].get<std::string>());
    auto* list = findAs<chat::MessageListView>(QStringLiteral("message-list"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            if (list->elementRect(QStringLiteral("bubble:") + id).isEmpty()) return false;
            list->hoverAt(list->elementRect(QStringLiteral("bubble:") + id).center());
            return list->hoverBarOf(id) != nullptr;
        },
        kShowWait))
        << "no hover bar on the new message";
    QWidget* reply = list->hoverBarOf(id)->findChild<QWidget*>(QStringLiteral("hover-reply"));
    ASSERT_TRUE(reply);
    QTest::mouseClick(reply, Qt::LeftButton, {}, reply->rect().center());
    ASSERT_TRUE(waitShown(QStringLiteral("composer-reply-row")));
    // The focus goes to the messages.
    list->setFocus(Qt::MouseFocusReason);
    settle();
    ASSERT_FALSE(find(QStringLiteral("composer-input"))->hasFocus());
    // Each press its own moment, as the window system stamps them.
    ulong stamp = 1000;
    const auto escape = [&] {
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : window();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        press.setTimestamp(stamp += 100);
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        release.setTimestamp(stamp += 50);
        QApplication::sendEvent(to, &release);
        settle();
    };
    escape();
    EXPECT_TRUE(waitGone(QStringLiteral("composer-reply-row")));
    EXPECT_TRUE(shown(QStringLiteral("dm-chat:dm-anna-boris"))) << "the chat closed over the reply";
    escape();
    EXPECT_TRUE(waitGone(QStringLiteral("dm-chat:dm-anna-boris")))
        << "the second Escape did not close the chat";
}

// The reaction picker of #general is the emoji panel: it offers the server's custom emoji (the channel
// allows custom reactions) and the catalog in the skin tone the user chose; a custom emoji picked there
// becomes the message's reaction.
TEST_F(ComposerJourney, TheReactionPickerOffersCustomEmojiAndTheUsersSkinTone) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    const auto posted = backend().control(
        QStringLiteral("/messages/post"),
        {{"conversationId", "conv-233"}, {"authorId", kBoris.userId}, {"content", "Picnic on Sunday"}});
    const QString id = QString::fromStdString(posted["id"].get<std::string>());
    auto* list = findAs<chat::MessageListView>(QStringLiteral("message-list"));
    ASSERT_TRUE(list);
    const auto openPicker = [&]() -> expressions::PaintedGrid* {
        EXPECT_TRUE(spinUntil(
            [&] {
                settle();
                if (list->elementRect(QStringLiteral("bubble:") + id).isEmpty()) return false;
                list->hoverAt(list->elementRect(QStringLiteral("bubble:") + id).center());
                return list->hoverBarOf(id) != nullptr;
            },
            kShowWait))
            << "no hover bar on the new message";
        if (!list->hoverBarOf(id)) return nullptr;
        QWidget* react = list->hoverBarOf(id)->findChild<QWidget*>(QStringLiteral("hover-react"));
        if (!react) return nullptr;
        QTest::mouseClick(react, Qt::LeftButton, {}, react->rect().center());
        if (!waitShown(QStringLiteral("reaction-panel-emoji"))) return nullptr;
        return find(QStringLiteral("reaction-panel-emoji"))
            ->findChild<expressions::PaintedGrid*>(QStringLiteral("emoji-grid"));
    };
    const auto tapCell = [&](expressions::PaintedGrid* grid, const QString& cell) {
        std::optional<QRectF> at;
        ASSERT_TRUE(spinUntil(
            [&] {
                at = grid->cellContentRect(cell);
                return at.has_value();
            },
            kShowWait))
            << cell.toStdString() << " is not offered";
        grid->scrollToOffset(static_cast<int>(at->top()));
        std::optional<QRect> shownAt;
        ASSERT_TRUE(spinUntil(
            [&] {
                shownAt = grid->cellRect(cell);
                return shownAt.has_value();
            },
            kShowWait));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, shownAt->center());
        settle();
    };

    expressions::PaintedGrid* grid = openPicker();
    ASSERT_TRUE(grid);
    // The tone swatch: the catalog turns to the first skin tone.
    tap(QStringLiteral("emoji-tone"));
    const QString tonedThumb = QStringLiteral("emoji:") + QString::fromUcs4(U"\U0001F44D\U0001F3FB");
    EXPECT_TRUE(spinUntil([&] { return grid->cellContentRect(tonedThumb).has_value(); }, kShowWait))
        << "the thumbs-up is not offered in the chosen tone";
    if (const QString review = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !review.isEmpty()) {
        settle();
        window()->grab().save(review + QStringLiteral("/journey_reaction_picker.png"));
    }
    tapCell(grid, QStringLiteral("customEmoji:ce-1"));
    EXPECT_TRUE(waitGone(QStringLiteral("reaction-panel-emoji")));
    // The list shows it as the message's reaction chip.
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return !list->elementRect(QStringLiteral("reaction-chip:") + id +
                                      QStringLiteral(":<:910001:png>"))
                        .isEmpty();
        },
        kShowWait))
        << "the custom emoji did not become the message's reaction";
}

// The tab chosen in the expression panel takes the typing: after a switch to GIFs the letters go into the
// GIF search, not into the field of the tab left.
TEST_F(ComposerJourney, TheGifTabsSearchTakesTheTypingWhenItsTabOpens) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-emoji")));
    tap(QStringLiteral("composer-emoji"));
    ASSERT_TRUE(waitShown(QStringLiteral("emoji-grid")));
    ASSERT_TRUE(waitShown(QStringLiteral("expressionTabGif")));
    tap(QStringLiteral("expressionTabGif"));
    ASSERT_TRUE(waitShown(QStringLiteral("gifSearch")));
    auto* search = findAs<QLineEdit>(QStringLiteral("gifSearch"));
    ASSERT_TRUE(search);
    ASSERT_TRUE(spinUntil([&] { return search->hasFocus(); }, kShowWait)) << "the GIF search has no focus";
    QTest::keyClicks(QApplication::focusWidget(), "cat");
    settle();
    EXPECT_EQ(search->text(), QStringLiteral("cat"));
}

// With the focus in the empty field, Page Up and Page Down page the messages of #general.
TEST_F(ComposerJourney, PageKeysInTheEmptyFieldPageTheMessages) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
    auto* list = findAs<chat::MessageListView>(QStringLiteral("message-list"));
    ASSERT_TRUE(list);
    ui::VirtualList* scroll = list->scroll();
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return scroll->atBottom() && list->rowKeys().size() > 20;
        },
        kShowWait))
        << "the channel's history does not fill the list";
    tap(QStringLiteral("composer-input"));
    auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field && field->hasFocus());
    const auto bottom = scroll->position();
    QTest::keyClick(field, Qt::Key_PageUp);
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return !scroll->atBottom() && scroll->position() != bottom;
        },
        kShowWait))
        << "Page Up did not page";
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_PageDown);
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return scroll->atBottom();
        },
        kShowWait))
        << "Page Down did not page back";
    // With text in the field the keys stay the field's.
    QTest::keyClicks(field, "x");
    settle();
    const auto now = scroll->position();
    QTest::keyClick(field, Qt::Key_PageUp);
    settle();
    EXPECT_EQ(scroll->position(), now);
}

// A picture pasted while one's own message is edited is uploaded at once: the saved message holds the
// server's attachment, which every reader can load, never a local one.
TEST_F(ComposerJourney, APicturePastedIntoAnEditIsUploadedWithTheEdit) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
    auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field);
    tap(QStringLiteral("composer-input"));
    QTest::keyClicks(field, "the plan, with a picture");
    QTest::keyClick(field, Qt::Key_Return);
    std::string id;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            const auto all =
                backend().query(QStringLiteral("/messages/conversation?conversationId=conv-233"));
            if (!all.is_array() || all.empty() || all.back()["content"] != "the plan, with a picture")
                return false;
            id = all.back()["id"].get<std::string>();
            return true;
        },
        kShowWait))
        << "the message was not stored";
    // Up in the empty field edits it; a picture is pasted and the edit saved.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Up);
    ASSERT_TRUE(waitShown(QStringLiteral("composer-edit-row")));
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(QColor(200, 80, 40));
    auto* data = new QMimeData;
    data->setImageData(picture);
    QApplication::clipboard()->setMimeData(data);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitShown(QStringLiteral("composer-tile:0"))) << "the pasted picture shows no tile";
    QTest::keyClick(field, Qt::Key_Return);
    Json stored;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            const auto all =
                backend().query(QStringLiteral("/messages/conversation?conversationId=conv-233"));
            if (!all.is_array()) return false;
            for (const auto& m : all)
                if (m["id"] == id && m["attachments"].is_array() && !m["attachments"].empty()) {
                    stored = m;
                    return true;
                }
            return false;
        },
        kShowWait))
        << "the edit was not saved with the picture";
    const std::string url = stored["attachments"][0]["url"].get<std::string>();
    EXPECT_EQ(url.rfind("local:", 0), std::string::npos) << url;
    EXPECT_EQ(stored["attachments"][0]["filename"].get<std::string>().rfind("pasted_", 0), 0u);
}
