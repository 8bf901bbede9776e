// Searching and forwarding as a user does it over the development backend: in #general the title bar's
// search finds a message far above the loaded page and a tap on the result shows it in the list; the
// forward dialog sends that message to the direct chat with Boris, which then opens with it.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <algorithm>

#include "features/chat/list/message_list_view.h"
#include "journey_fixture.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/kit/env.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class MessageDialogsJourney : public JourneyTest {
protected:
    chat::MessageListView* list() const {
        return findAs<chat::MessageListView>(QStringLiteral("message-list"));
    }
    bool onScreen(const QString& key) const {
        if (!list()) return false;
        const auto keys = list()->visibleRowKeys();
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }
    void review(const QString& name) {
        if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
            settle();
            window()->grab().save(dir + QLatin1Char('/') + name);
        }
    }
    QString post(const QString& content) {
        const auto posted =
            backend().control(QStringLiteral("/messages/post"), {{"conversationId", "conv-233"},
                                                                 {"authorId", kBoris.userId},
                                                                 {"content", content.toStdString()}});
        return QString::fromStdString(posted["id"].get<std::string>());
    }
};

}  // namespace

TEST_F(MessageDialogsJourney, SearchesGeneralJumpsToAResultAndForwardsItToADirectChat) {
    window()->resize(1400, 900);
    // The message to find, then enough newer ones that it is not on the first loaded page.
    const QString wanted = post(QStringLiteral("the zebra crossing at noon"));
    for (int i = 0; i < 60; ++i) post(QStringLiteral("filler %1").arg(i));
    signIn(kAnna);
    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:233")));
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    ASSERT_TRUE(spinUntil([&] { return list() && !list()->rowKeys().empty(); }, kShowWait));
    EXPECT_FALSE(onScreen(wanted));

    tap(QStringLiteral("titlebar:search"));
    ASSERT_TRUE(waitShown(QStringLiteral("search-panel")));
    type(QStringLiteral("message-search-query"), QStringLiteral("zebra cross"));
    ASSERT_TRUE(waitShown(QStringLiteral("search-result-") + wanted));
    EXPECT_TRUE(waitText(QStringLiteral("message-search-count"), QStringLiteral("1 found")));
    // The matched words sit on their marks.
    EXPECT_TRUE(waitShown(QStringLiteral("search-mark")));
    review(QStringLiteral("journey_message_search.png"));
    tap(QStringLiteral("search-result-") + wanted);
    EXPECT_TRUE(waitGone(QStringLiteral("search-panel")));
    ASSERT_TRUE(spinUntil([&] { return onScreen(wanted); }, kShowWait)) << "the found message is not shown";

    // Forward it to Boris.
    shell_slots::ShellSlotArgs args;
    args.conversationId = QStringLiteral("conv-233");
    args.id = wanted;
    shell_slots::openShell(shell_slots::ShellOpener::forwardDialog, *ui::envOf(window()).container(),
                           window(), args);
    ASSERT_TRUE(waitShown(QStringLiteral("forward-dialog")));
    QString target;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            target = keyShowing(QStringLiteral("forward-target:"), QString::fromLatin1(kBoris.username));
            return !target.isEmpty();
        },
        kShowWait));
    tap(target);
    review(QStringLiteral("journey_forward_dialog.png"));
    // A keystroke of the search that keeps Boris listed keeps his row as it is, still picked.
    {
        const QPointer<QWidget> picked = find(target);
        QWidget* search = find(QStringLiteral("forward-search"));
        ASSERT_TRUE(picked && search);
        auto* edit = qobject_cast<QLineEdit*>(search) ? qobject_cast<QLineEdit*>(search)
                                                      : search->findChild<QLineEdit*>();
        ASSERT_TRUE(edit);
        QTest::keyClicks(edit, QString::fromLatin1(kBoris.username).left(3));
        settle();
        EXPECT_EQ(find(target), picked.data());
        EXPECT_TRUE(picked->isVisible());
        EXPECT_TRUE(picked->findChild<QWidget*>(QStringLiteral("forward-check-on")));
    }
    tap(QStringLiteral("forward-send"));
    const QString conversation = target.mid(QStringLiteral("forward-target:").size());
    ASSERT_TRUE(waitShown(QStringLiteral("dm-chat:") + conversation));
    QString copy;
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto stored =
                backend().query(QStringLiteral("/messages/conversation?conversationId=") + conversation);
            if (!stored.is_array() || stored.empty()) return false;
            const auto& last = stored.back();
            if (last.value("content", std::string()) != "the zebra crossing at noon") return false;
            copy = QString::fromStdString(last["id"].get<std::string>());
            return true;
        },
        kShowWait))
        << "the forwarded copy is not stored in the direct chat";
    EXPECT_TRUE(spinUntil([&] { return onScreen(copy); }, kShowWait)) << "the forwarded copy is not shown";
}
