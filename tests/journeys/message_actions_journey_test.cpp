// Acting on a message as a user does against the development backend: Anna reacts to her own message from
// the hover bar, edits it from the row menu, pins it, and deletes it after confirming; each effect shows in
// the list.
#include <gtest/gtest.h>

#include <map>

#include <QContextMenuEvent>
#include <QTextEdit>
#include <algorithm>
#include <map>

#include "features/chat/actions/message_hover_bar.h"
#include "features/chat/list/message_list_view.h"
#include "journey_fixture.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class MessageActionsJourney : public JourneyTest {
protected:
    chat::MessageListView* list() const {
        return findAs<chat::MessageListView>(QStringLiteral("message-list"));
    }
    const conversations::UiMessage* shown(const QString& id) const {
        for (const auto& m : list()->input().messages)
            if (m.id == id) return &m;
        return nullptr;
    }
    QPoint bubbleCentre(const QString& id) const {
        QWidget* viewport = list()->scroll()->viewport();
        return viewport->mapFrom(list(), list()->elementRect(QStringLiteral("bubble:") + id).center());
    }
    void openMenuOf(const QString& id) {
        QWidget* viewport = list()->scroll()->viewport();
        const QPoint at = bubbleCentre(id);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        settle();
    }
};

}  // namespace

TEST_F(MessageActionsJourney, ReactEditPinAndDeleteFromTheBarAndTheMenu) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    const auto posted = backend().control(
        QStringLiteral("/messages/post"),
        {{"conversationId", "conv-233"}, {"authorId", kAnna.userId}, {"content", "Lunch at noon?"}});
    const QString id = QString::fromStdString(posted["id"].get<std::string>());
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto keys = list()->visibleRowKeys();
            return std::find(keys.begin(), keys.end(), id) != keys.end() &&
                   !list()->elementRect(QStringLiteral("bubble:") + id).isEmpty();
        },
        kShowWait))
        << "the message did not arrive (held: " << (shown(id) != nullptr)
        << ", rows: " << list()->rowKeys().size() << ", visible: " << list()->visibleRowKeys().size()
        << ", at the newest end: " << list()->atNewestEnd() << ")";

    // React from the hover bar's first quick cell.
    // The pointer on the message (once the list has come to rest after the arrival).
    ASSERT_TRUE(spinUntil(
        [&] {
            list()->hoverAt(list()->elementRect(QStringLiteral("bubble:") + id).center());
            return list()->hoverBarOf(id) != nullptr;
        },
        kShowWait))
        << "no hover bar";
    chat::MessageHoverBar* bar = list()->hoverBarOf(id);
    QWidget* cell = nullptr;
    for (QWidget* w : bar->findChildren<QWidget*>())
        if (w->objectName().startsWith(QStringLiteral("hover-quick:")) && w->isVisible()) cell = w;
    ASSERT_NE(cell, nullptr) << "no quick reaction offered";
    const QString emoji = cell->objectName().mid(QStringLiteral("hover-quick:").size());
    QTest::mouseClick(cell, Qt::LeftButton);
    ASSERT_TRUE(spinUntil(
        [&] {
            return !list()
                        ->elementRect(QStringLiteral("reaction-chip:") + id + QLatin1Char(':') + emoji)
                        .isEmpty();
        },
        kShowWait))
        << "the reaction did not show";

    // Who reacted, from the menu: the dialog lists anna with her avatar, its Close whole inside the card.
    openMenuOf(id);
    tapMenu(QStringLiteral("message-cm-view-reactions"));
    ASSERT_TRUE(waitShown(QStringLiteral("reactions-user:") + kAnna.userId)) << "the reactor is not listed";
    EXPECT_TRUE(waitShown(QStringLiteral("reactions-user-avatar:") + kAnna.userId));
    QWidget* close = find(QStringLiteral("reactions-close"));
    QWidget* content = find(QStringLiteral("reactions-modal"));
    ASSERT_TRUE(close && content && content->parentWidget());
    const QRect card(content->parentWidget()->mapToGlobal(QPoint()), content->parentWidget()->size());
    EXPECT_TRUE(card.contains(QRect(close->mapToGlobal(QPoint()), close->size())));
    tap(QStringLiteral("reactions-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("reactions-modal")));

    // Edit from the menu: the composer takes the text; a new text replaces it.
    openMenuOf(id);
    tapMenu(QStringLiteral("message-cm-edit"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
    auto* field = findAs<QTextEdit>(QStringLiteral("composer-input"));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(
        spinUntil([&] { return field->toPlainText() == QStringLiteral("Lunch at noon?"); }, kShowWait));
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Lunch at one?"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto* m = shown(id);
            return m && m->content == QStringLiteral("Lunch at one?") && m->editedAt;
        },
        kShowWait))
        << "the edit did not show";

    // Pin from the menu.
    openMenuOf(id);
    tapMenu(QStringLiteral("message-cm-pin"));
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto* m = shown(id);
            return m && m->pinned;
        },
        kShowWait))
        << "the pin did not show";

    // The pinned panel lists it first; unpinned there, its row goes and the other rows stay as they were.
    tap(QStringLiteral("titlebar:pin"));
    ASSERT_TRUE(waitShown(QStringLiteral("pins-row:") + id)) << "the pin is not in the panel";
    std::map<QString, QPointer<QWidget>> others;
    for (const QString& key : shownKeys(QStringLiteral("pins-row:")))
        if (key != QStringLiteral("pins-row:") + id) others[key] = find(key);
    ASSERT_FALSE(others.empty());
    {
        QWidget* row = find(QStringLiteral("pins-row:") + id);
        QEnterEvent enter(QPointF(40, 10), row->mapTo(window(), QPointF(40, 10)),
                          row->mapToGlobal(QPointF(40, 10)));
        QApplication::sendEvent(row, &enter);
        settle();
        QWidget* unpin = row->findChild<QWidget*>(QStringLiteral("pins-unpin"));
        ASSERT_TRUE(unpin && unpin->isVisible()) << "no unpin button on the hovered row";
        QTest::mouseClick(unpin, Qt::LeftButton);
    }
    ASSERT_TRUE(waitGone(QStringLiteral("pins-row:") + id)) << "the unpinned row is still shown";
    for (const auto& [key, row] : others) EXPECT_TRUE(row && row == find(key)) << key.toStdString();
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto* m = shown(id);
            return m && !m->pinned;
        },
        kShowWait));
    tap(QStringLiteral("pins-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("pins-panel")));

    // Delete from the menu, after the confirmation.
    openMenuOf(id);
    tapMenu(QStringLiteral("message-cm-delete"));
    tap(QStringLiteral("message-delete-confirm"));
    ASSERT_TRUE(spinUntil([&] { return shown(id) == nullptr; }, kShowWait)) << "the message is still shown";
}

// Reporting someone else's message: the menu's report opens the form, a reason is chosen and the report is
// filed; reporting it again is told as already done.
TEST_F(MessageActionsJourney, ReportsSomeoneElsesMessageOnceAndIsToldOfTheDuplicate) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    const auto posted = backend().control(
        QStringLiteral("/messages/post"),
        {{"conversationId", "conv-233"}, {"authorId", kBoris.userId}, {"content", "Cheap watches here"}});
    const QString id = QString::fromStdString(posted["id"].get<std::string>());
    ASSERT_TRUE(
        spinUntil([&] { return !list()->elementRect(QStringLiteral("bubble:") + id).isEmpty(); }, kShowWait))
        << "the message did not arrive";

    for (const char* expected : {"Report sent. Thank you", "You have already reported this"}) {
        SCOPED_TRACE(expected);
        openMenuOf(id);
        tapMenu(QStringLiteral("message-cm-report"));
        ASSERT_TRUE(waitShown(QStringLiteral("report-form")));
        tap(QStringLiteral("report-reason-spam"));
        // A picture of the form for review when asked for (TALEMO_REVIEW_DIR).
        if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
            settle();
            window()->grab().save(dir + QStringLiteral("/journey_report_form.png"));
        }
        tap(QStringLiteral("report-send"));
        ASSERT_TRUE(waitGone(QStringLiteral("report-form")));
        EXPECT_TRUE(waitText(QStringLiteral("status-toast-message"), QString::fromUtf8(expected)));
    }
    const auto reports = backend().query(QStringLiteral("/reports"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["messageId"], id.toStdString());
    EXPECT_EQ(reports[0]["reason"], "spam");
    EXPECT_EQ(reports[0]["kind"], "message");
}

// Boris reacts to Anna's message while she is on her friends page: her chat with him shows the heart of
// unseen reactions; opening the chat shows the message, which counts as seen, and the heart goes.
TEST_F(MessageActionsJourney, AReactionToAnOwnMessageMarksTheChatUntilItIsSeen) {
    window()->resize(1400, 900);
    signIn(kAnna);
    const auto posted =
        backend().control(QStringLiteral("/messages/post"), {{"conversationId", "dm-anna-boris"},
                                                             {"authorId", kAnna.userId},
                                                             {"content", "Who is in for Friday?"}});
    const std::string id = posted["id"].get<std::string>();
    ASSERT_TRUE(waitShown(QStringLiteral("home-row:dm-anna-boris")));
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("reaction-mark:dm-anna-boris")));
    backend().control(QStringLiteral("/messages/react"), {{"userId", kBoris.userId},
                                                          {"conversationId", "dm-anna-boris"},
                                                          {"messageId", id},
                                                          {"emoji", "\xF0\x9F\x91\x8D"}});
    ASSERT_TRUE(waitShown(QStringLiteral("reaction-mark:dm-anna-boris"))) << "no heart on the chat";
    tap(QStringLiteral("home-row:dm-anna-boris"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    EXPECT_TRUE(waitGone(QStringLiteral("reaction-mark:dm-anna-boris")))
        << "the seen reaction kept its heart";
}
