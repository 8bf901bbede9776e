// The conversation data as a user meets it: #off-topic of the demo world opens with the "new messages"
// line right above the first message after the reader's stored cursor, a message written while the
// backend is down shows as not sent yet, stays in the outbox across a restart of the program and reaches the
// channel exactly once when the backend is back, a send the server refuses is explained in one toast, a
// pasted picture is kept by the outbox while its message waits and removed once it is stored, signing out
// takes the unsent messages along, a direct chat shows read ticks once the peer has read, and the chat list
// shows the last message sent after a restart.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <algorithm>
#include <optional>
#include <variant>

#include "core/platform/app_paths.h"
#include "features/chat/list/message_list_view.h"
#include "features/chat/list/render_rows.h"
#include "features/composer/composer_field.h"
#include "features/conversations/outbox/outbox_controller.h"
#include "journey_fixture.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class MessagesJourney : public JourneyTest {
protected:
    chat::MessageListView* list() const {
        return findAs<chat::MessageListView>(QStringLiteral("message-list"));
    }
    bool hasRow(const QString& key) const {
        if (!list()) return false;
        const auto keys = list()->rowKeys();
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }
    bool onScreen(const QString& key) const {
        if (!list()) return false;
        const auto keys = list()->visibleRowKeys();
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }
    // The send state the list shows for the row of this text, if it has one.
    std::optional<conversations::MessageSendState> shownState(const QString& text) const {
        if (!list()) return std::nullopt;
        for (const auto& row : list()->rows())
            if (const auto* m = std::get_if<chat::MessageRow>(&row);
                m && list()->messageOf(*m).content == text)
                return list()->messageOf(*m).sendState;
        return std::nullopt;
    }
    // A tick of that kind ("sent", "read") on a message row in view.
    bool tickShown(const char* kind) const {
        return list() && !list()->elementRect(QStringLiteral("bubble-tick:") + QLatin1String(kind)).isNull();
    }
    int rowsWithText(const QString& text) const {
        if (!list()) return 0;
        int n = 0;
        for (const auto& row : list()->rows())
            if (const auto* m = std::get_if<chat::MessageRow>(&row);
                m && list()->messageOf(*m).content == text)
                ++n;
        return n;
    }
    // Anna signed in, Workshop's #general open with its messages shown.
    void openGeneralAsAnna() {
        window()->resize(1400, 900);
        signIn(kAnna);
        openServer(kBigServer);
        ASSERT_TRUE(waitShown(QStringLiteral("channel-row:233")));
        tap(QStringLiteral("channel-row:233"));
        ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
        ASSERT_TRUE(spinUntil([&] { return list() && !list()->visibleRowKeys().empty(); }, kShowWait))
            << "the channel shows no messages";
    }
    // The stored messages of a conversation with exactly this text.
    std::vector<QString> storedWithText(const char* conversationId, const std::string& text) {
        const auto stored = backend().query(QStringLiteral("/messages/conversation?conversationId=") +
                                            QString::fromLatin1(conversationId));
        std::vector<QString> ids;
        if (!stored.is_array()) return ids;
        for (const auto& m : stored)
            if (m.value("content", std::string()) == text)
                ids.push_back(QString::fromStdString(m["id"].get<std::string>()));
        return ids;
    }
};

// The backend keeps its state (the session above all) in the journey's folder across its restart.
class OfflineSend : public MessagesJourney {
protected:
    bool backendKeepsState() const override { return true; }
};

}  // namespace

TEST_F(MessagesJourney, OpensOffTopicAtTheUnreadDividerOfTheStoredCursor) {
    window()->resize(1400, 900);
    // Where the backend says Anna has read #off-topic up to, and the first message of someone else after it.
    const auto states =
        backend().query(QStringLiteral("/read-states?userId=") + QString::fromLatin1(kAnna.userId));
    std::string cursor;
    for (const auto& e : states)
        if (e.value("conversationId", std::string()) == "conv-234" && e["lastReadId"].is_string())
            cursor = e["lastReadId"].get<std::string>();
    ASSERT_FALSE(cursor.empty()) << "the demo world has no read cursor of Anna in #off-topic";
    const auto stored = backend().query(QStringLiteral("/messages/conversation?conversationId=conv-234"));
    QString firstUnread;
    for (const auto& m : stored) {
        const std::string id = m["id"].get<std::string>();
        const bool after = id.size() != cursor.size() ? id.size() > cursor.size() : id > cursor;
        if (after && m.value("authorId", std::string()) != kAnna.userId) {
            firstUnread = QString::fromStdString(id);
            break;
        }
    }
    ASSERT_FALSE(firstUnread.isEmpty());

    signIn(kAnna);
    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:234")));
    tap(QStringLiteral("channel-row:234"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    // The line sits right above that message, and the list shows it.
    const QString divider = QStringLiteral("unread:") + firstUnread;
    ASSERT_TRUE(spinUntil([&] { return hasRow(divider); }, kShowWait))
        << "no new-messages line above " << firstUnread.toStdString();
    const auto keys = list()->rowKeys();
    const auto at = std::find(keys.begin(), keys.end(), divider);
    ASSERT_NE(at, keys.end());
    ASSERT_NE(at + 1, keys.end());
    EXPECT_EQ(*(at + 1), firstUnread);
    EXPECT_EQ(std::count_if(keys.begin(), keys.end(),
                            [](const QString& k) { return k.startsWith(QLatin1String("unread:")); }),
              1);
    EXPECT_TRUE(spinUntil([&] { return onScreen(firstUnread); }, kShowWait))
        << "the first unread message is not on screen";
}

TEST_F(OfflineSend, AMessageWrittenOfflineIsSentOnceAfterARestart) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(spinUntil([&] { return backendKeepsSessionOf(kAnna); }, kShowWait));
    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:233")));
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));

    ASSERT_TRUE(spinUntil([&] { return list() && !list()->visibleRowKeys().empty(); }, kShowWait))
        << "the channel shows no messages";
    // The backend goes away; the message is written all the same and shows as pending.
    backend().kill();
    auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field);
    field->setFocus();
    const std::string text = "written while the server was away";
    QTest::keyClicks(field, QString::fromStdString(text));
    QTest::keyClick(field, Qt::Key_Return);
    const QString shown = QString::fromStdString(text);
    ASSERT_TRUE(spinUntil([&] { return shownState(shown).has_value(); }, kShowWait))
        << "no row after the send; the last rows: " << [&] {
               std::string out;
               const auto& rows = list()->rows();
               for (std::size_t i = rows.size() > 3 ? rows.size() - 3 : 0; i < rows.size(); ++i)
                   if (const auto* m = std::get_if<chat::MessageRow>(&rows[i]))
                       out += m->key.toStdString() + "=" + list()->messageOf(*m).content.toStdString() + "; ";
               return out;
           }();
    EXPECT_NE(shownState(shown), conversations::MessageSendState::sent);

    // The program ends before the backend is back; the next start finds the message in its outbox.
    quitApp();
    ASSERT_TRUE(startBackend());
    startApp();
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    std::vector<QString> ids;
    ASSERT_TRUE(spinUntil(
        [&] {
            ids = storedWithText("conv-233", text);
            return !ids.empty();
        },
        std::chrono::seconds(40)))
        << "the message written offline never reached the channel";
    ASSERT_TRUE(
        spinUntil([&] { return shownState(shown) == conversations::MessageSendState::sent; }, kShowWait))
        << "the message is not shown as sent";
    // A while later it is still there once, on the server and in the list: no resend stored it twice.
    spinFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(storedWithText("conv-233", text).size(), 1u);
    EXPECT_EQ(rowsWithText(shown), 1);
}

TEST_F(MessagesJourney, ARefusedSendIsExplainedOnceInAToast) {
    ASSERT_NO_FATAL_FAILURE(openGeneralAsAnna());
    // The server refuses the next send for good.
    DevServer::OpScript refusal;
    refusal.handle = false;
    refusal.error = QStringLiteral("Missing permission");
    backend().scriptOperation(QStringLiteral("message:send"), refusal);

    auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field);
    field->setFocus();
    const QString text = QStringLiteral("a message the server refuses");
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(waitText(QStringLiteral("status-toast-message"),
                         QStringLiteral("You don't have permission to send messages here")));
    ASSERT_TRUE(
        spinUntil([&] { return shownState(text) == conversations::MessageSendState::failed; }, kShowWait))
        << "the refused message is not shown as failed";
    EXPECT_TRUE(storedWithText("conv-233", text.toStdString()).empty());
    // Once gone, the toast does not come back for the same refusal.
    ASSERT_TRUE(waitGone(QStringLiteral("status-toast-message"), std::chrono::seconds(15)));
    spinFor(std::chrono::milliseconds(1000));
    EXPECT_FALSE(shown(QStringLiteral("status-toast-message")));
}

namespace {

// The outbox's copies of pasted pictures under the journey's application folder.
QStringList keptPictures() {
    QStringList out;
    QDirIterator it(QDir(platform::AppPaths::applicationFolder()).filePath(QStringLiteral("voice_notes")),
                    {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    return out;
}

}  // namespace

TEST_F(MessagesJourney, APastedPictureIsKeptByTheOutboxUntilItIsStored) {
    ASSERT_NO_FATAL_FAILURE(openGeneralAsAnna());
    // The upload waits until the test lets it go, so the copy can be seen while the message is queued.
    DevServer::UploadScript held;
    held.paused = true;
    backend().scriptUpload(held);

    auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field);
    field->setFocus();
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(QColor(0, 160, 90));
    auto* data = new QMimeData;
    data->setImageData(picture);
    QApplication::clipboard()->setMimeData(data);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    const QString text = QStringLiteral("a pasted picture");
    QTest::keyClicks(field, text);
    // Staged only: nothing is on disk before the message is sent.
    EXPECT_TRUE(keptPictures().isEmpty());
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return keptPictures().size() == 1; }, kShowWait))
        << "the outbox kept no copy of the pasted picture";
    ASSERT_TRUE(spinUntil([&] { return shownState(text).has_value(); }, kShowWait))
        << "the queued message shows no row";

    // The upload has reached the backend (and waits there) before it is let go.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto uploads = backend().query(QStringLiteral("/uploads"));
            return uploads.is_array() && !uploads.empty();
        },
        kShowWait))
        << "the picture's upload never started";
    EXPECT_EQ(keptPictures().size(), 1) << "the copy went before its upload ended";
    backend().resumeUploads();
    // Stored with its picture; the outbox's copy goes once the message no longer needs it.
    std::string seen;
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto stored =
                backend().query(QStringLiteral("/messages/conversation?conversationId=conv-233"));
            if (!stored.is_array()) return false;
            for (const auto& m : stored) {
                if (m.value("content", std::string()) != text.toStdString()) continue;
                seen = m.dump();
                if (m.contains("attachments") && m["attachments"].is_array() && m["attachments"].size() == 1)
                    return m["attachments"][0].value("type", std::string()) == "image/png";
            }
            return false;
        },
        kShowWait))
        << "the message with its picture never reached the channel: " << seen;
    ASSERT_TRUE(
        spinUntil([&] { return shownState(text) == conversations::MessageSendState::sent; }, kShowWait));
    EXPECT_TRUE(spinUntil([&] { return keptPictures().isEmpty(); }, kShowWait))
        << "the outbox's copy stayed after the message was stored";
}

namespace {

// The outbox files of the user under the journey's application folder (the record and its second file).
QStringList outboxFilesOf(const char* userId) {
    QStringList out;
    QDirIterator it(QDir(platform::AppPaths::applicationFolder()).filePath(QStringLiteral("outbox")),
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().contains(QLatin1Char('_') + QString::fromLatin1(userId) +
                                                QStringLiteral(".json")))
            out << path;
    }
    return out;
}

}  // namespace

// A message that waits in the outbox when Anna signs out is not sent when she signs in again: signing out
// took it from the device.
TEST_F(MessagesJourney, SigningOutTakesTheUnsentMessagesAlong) {
    ASSERT_NO_FATAL_FAILURE(openGeneralAsAnna());
    // The backend takes the next send and never answers it: the message waits in the outbox.
    DevServer::OpScript lost;
    lost.handle = false;
    lost.noReply = true;
    backend().scriptOperation(QStringLiteral("message:send"), lost);
    auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field);
    field->setFocus();
    const QString waiting = QStringLiteral("waiting when Anna signed out");
    QTest::keyClicks(field, waiting);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return shownState(waiting).has_value(); }, kShowWait));
    ASSERT_TRUE(spinUntil([&] { return !outboxFilesOf(kAnna.userId).isEmpty(); }, kShowWait))
        << "the waiting message is not in the outbox file";

    tap(QStringLiteral("user-panel-profile"));
    const QString annaRow = QStringLiteral("accounts-row:") + QString::fromLatin1(kAnna.userId);
    ASSERT_TRUE(waitShown(annaRow));
    rightClick(annaRow);
    tapMenu(QStringLiteral("accounts-menu:logout"));
    ASSERT_TRUE(waitShown(QStringLiteral("auth-screen")));
    EXPECT_TRUE(spinUntil([&] { return outboxFilesOf(kAnna.userId).isEmpty(); }, kShowWait))
        << "the outbox file stayed: " << outboxFilesOf(kAnna.userId).join(',').toStdString();

    // Signed in again (after a restart), a new message reaches #general; the one from before (first in the
    // same queue) never does.
    quitApp();
    startApp();
    ASSERT_NO_FATAL_FAILURE(openGeneralAsAnna());
    field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field);
    field->setFocus();
    const std::string next = "written after signing in again";
    QTest::keyClicks(field, QString::fromStdString(next));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !storedWithText("conv-233", next).empty(); }, kShowWait));
    EXPECT_TRUE(storedWithText("conv-233", waiting.toStdString()).empty())
        << "the message written before signing out was sent at the next sign-in";
    EXPECT_FALSE(shownState(waiting).has_value());
}

// Enter puts the message on the device before the key's handling ends: the field is empty and the outbox's
// journal holds it at once (a program killed right then sends it at its next start). A second Enter right
// after it sends a second message: the two texts stay two messages, in the order typed.
TEST_F(MessagesJourney, EnterPutsTheMessageOnTheDeviceAtOnce) {
    ASSERT_NO_FATAL_FAILURE(openGeneralAsAnna());
    // Stored at once, acknowledged only later: the messages wait in the outbox meanwhile.
    DevServer::OpScript late;
    late.ackDelayMs = 400;
    late.times = 0;
    backend().scriptOperation(QStringLiteral("message:send"), late);
    auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field);
    field->setFocus();
    auto journalBytes = [] {
        qint64 n = 0;
        for (const QString& path : outboxFilesOf(kAnna.userId))
            if (QFileInfo(path).fileName().contains(QLatin1String(".json.j"))) n += QFileInfo(path).size();
        return n;
    };
    // The account's stored outbox is read once after the sign-in (a machine under load may show the chat
    // first); what is sent before that is written with the first save after it.
    state::ProviderContainer* graph = ui::envOf(window()).container();
    ASSERT_TRUE(graph);
    ASSERT_TRUE(spinUntil(
        [&] { return graph->read(conversations::outboxControllerProvider.notifier()).engine().hydrated(); },
        kShowWait));
    const qint64 before = journalBytes();
    const QString first = QStringLiteral("on the device as Enter is handled");
    const QString second = QStringLiteral("and a second one right after it");
    QTest::keyClicks(field, first);
    QTest::keyClick(field, Qt::Key_Return);
    // No turn of the event loop since the key: the worker has written nothing yet.
    EXPECT_TRUE(field->text().isEmpty()) << field->text().toStdString();
    EXPECT_GT(journalBytes(), before) << "the message is not in the outbox's journal";
    const qint64 afterFirst = journalBytes();
    QTest::keyClicks(field, second);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(field->text().isEmpty()) << field->text().toStdString();
    EXPECT_GT(journalBytes(), afterFirst) << "the second message is not in the outbox's journal";
    std::vector<QString> firstIds, secondIds;
    ASSERT_TRUE(spinUntil(
        [&] {
            firstIds = storedWithText("conv-233", first.toStdString());
            secondIds = storedWithText("conv-233", second.toStdString());
            return !firstIds.empty() && !secondIds.empty();
        },
        kShowWait))
        << "the two messages were not stored as two";
    EXPECT_EQ(firstIds.size(), 1u);
    EXPECT_EQ(secondIds.size(), 1u);
    EXPECT_TRUE(storedWithText("conv-233", (first + QLatin1Char(' ') + second).toStdString()).empty());
    // In the order typed: ids grow with time.
    ASSERT_FALSE(firstIds.empty());
    ASSERT_FALSE(secondIds.empty());
    EXPECT_TRUE(firstIds[0].size() != secondIds[0].size() ? firstIds[0].size() < secondIds[0].size()
                                                          : firstIds[0] < secondIds[0]);
    ASSERT_TRUE(spinUntil(
        [&] {
            return shownState(first) == conversations::MessageSendState::sent &&
                   shownState(second) == conversations::MessageSendState::sent;
        },
        kShowWait));
}

// Anna writes to Boris: her message shows one tick until Boris has read it, then the read ticks.
TEST_F(MessagesJourney, ADirectChatShowsReadTicksOnceThePeerHasRead) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-row:dm-anna-boris")));
    tap(QStringLiteral("home-row:dm-anna-boris"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
    ASSERT_TRUE(spinUntil([&] { return list() && !list()->visibleRowKeys().empty(); }, kShowWait));
    auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field);
    field->setFocus();
    const std::string text = "did you read this?";
    QTest::keyClicks(field, QString::fromStdString(text));
    QTest::keyClick(field, Qt::Key_Return);
    std::vector<QString> ids;
    ASSERT_TRUE(spinUntil(
        [&] {
            ids = storedWithText("dm-anna-boris", text);
            return !ids.empty();
        },
        kShowWait));
    ASSERT_TRUE(spinUntil(
        [&] { return shownState(QString::fromStdString(text)) == conversations::MessageSendState::sent; },
        kShowWait));
    EXPECT_TRUE(spinUntil([&] { return tickShown("sent"); }, kShowWait));
    backend().control(QStringLiteral("/read-states/ack"), {{"userId", kBoris.userId},
                                                           {"conversationId", "dm-anna-boris"},
                                                           {"lastReadId", ids.front().toStdString()}});
    EXPECT_TRUE(spinUntil([&] { return list()->feed().peerLastReadId == ids.front(); }, kShowWait));
    EXPECT_TRUE(spinUntil([&] { return tickShown("read"); }, kShowWait))
        << "Boris has read it, the ticks do not say so";
}

// After a restart, Anna's chat with Boris says what was written last, not what the demo world began with.
TEST_F(OfflineSend, TheChatListShowsTheLastMessageAfterARestart) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(spinUntil([&] { return backendKeepsSessionOf(kAnna); }, kShowWait));
    ASSERT_TRUE(waitShown(QStringLiteral("home-row:dm-anna-boris")));
    backend().control(QStringLiteral("/messages/post"), {{"conversationId", "dm-anna-boris"},
                                                         {"authorId", kBoris.userId},
                                                         {"content", "See you at the rehearsal"}});
    EXPECT_TRUE(
        waitText(QStringLiteral("home-row:dm-anna-boris"), QStringLiteral("See you at the rehearsal")));
    quitApp();
    startApp();
    ASSERT_TRUE(waitShown(QStringLiteral("home-row:dm-anna-boris")));
    EXPECT_TRUE(
        waitText(QStringLiteral("home-row:dm-anna-boris"), QStringLiteral("See you at the rehearsal")))
        << textOf(QStringLiteral("home-row:dm-anna-boris")).toStdString();
}
