// The message list as a user reads it: #general of the demo world opens at its newest messages, wheel
// scrolling upwards pages back through older history, and a message someone else posts arrives at the
// bottom.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <vector>

#include "features/chat/list/message_list_view.h"
#include "features/conversations/controller/message_selection.h"
#include "features/conversations/controller/messages_controller.h"
#include "journey_fixture.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class MessageListJourney : public JourneyTest {
protected:
    chat::MessageListView* list() const {
        return findAs<chat::MessageListView>(QStringLiteral("message-list"));
    }

    void wheelUp(int notches) {
        QWidget* viewport = list()->scroll()->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    // Signed in as Anna, the channel of the big server open with its message list.
    void openChannel(const QString& channelId) {
        window()->resize(1400, 900);
        signIn(kAnna);
        openServer(kBigServer);
        ASSERT_TRUE(waitShown(QStringLiteral("channel-row:") + channelId));
        tap(QStringLiteral("channel-row:") + channelId);
        ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    }
    const conversations::UiMessage* listed(const QString& id) const {
        for (const auto& m : list()->input().messages)
            if (m.id == id) return &m;
        return nullptr;
    }
    bool onScreen(const QString& key) const {
        const auto keys = list()->visibleRowKeys();
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }
    // Anna signed in with her service chat open; its conversation id, empty when it did not open.
    QString openAnnasServiceChat() {
        window()->resize(1400, 900);
        signIn(kAnna);
        const QString service = QStringLiteral("dm-service-") + QString::fromLatin1(kAnna.userId);
        if (!waitShown(QStringLiteral("home-row:") + service)) return {};
        tap(QStringLiteral("home-row:") + service);
        return waitShown(QStringLiteral("message-list")) ? service : QString();
    }
    // The message id of the demo world's sign-in notice (of Anna's browser session) in the open list; other
    // notices may have been posted since.
    QString seededNotice() {
        const QString session = QStringLiteral("seed-session-") + QString::fromLatin1(kAnna.userId);
        QString found;
        spinUntil(
            [&] {
                settle();
                if (!list()) return false;
                for (const auto& m : list()->input().messages)
                    if (const auto* notice = m.notice().get(); notice && notice->sessionId == session)
                        found = m.id;
                return !found.isEmpty();
            },
            kShowWait);
        return found;
    }
    // Someone else's message, posted through the backend; its id once the open list shows it.
    QString postAndShow(const char* conversationId, const DemoAccount& author,
                        const nlohmann::ordered_json& extra) {
        nlohmann::ordered_json body{{"conversationId", conversationId}, {"authorId", author.userId}};
        for (auto it = extra.begin(); it != extra.end(); ++it) body[it.key()] = it.value();
        const auto posted = backend().control(QStringLiteral("/messages/post"), body);
        const QString id = QString::fromStdString(posted["id"].get<std::string>());
        EXPECT_TRUE(spinUntil([&] { return list() && onScreen(id); }, kShowWait))
            << "the message did not arrive";
        return id;
    }
    // A painted piece of a row, pressed through the window where it is drawn; its global rectangle.
    QRect pressElement(const QString& elementKey, std::optional<QPoint> fromTopLeft = std::nullopt) {
        QRect r;
        EXPECT_TRUE(
            spinUntil([&] { return list() && !(r = list()->elementRect(elementKey)).isEmpty(); }, kShowWait))
            << elementKey.toStdString();
        if (r.isEmpty()) return {};
        QWidget* viewport = list()->scroll()->viewport();
        QWidget* top = viewport->window();
        const QPoint at = viewport->mapTo(
            top, viewport->mapFrom(list(), fromTopLeft ? r.topLeft() + *fromTopLeft : r.center()));
        QWidget* under = top->childAt(at);
        EXPECT_EQ(under, viewport) << "something covers " << elementKey.toStdString();
        if (under) QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(top, at));
        settle();
        return QRect(list()->mapToGlobal(r.topLeft()), r.size());
    }
    void saveReview(const QString& name) {
        if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
            settle();
            window()->grab().save(dir + QStringLiteral("/journey_") + name + QStringLiteral(".png"));
        }
    }
    // Signed in as Anna, her chat with Bob open.
    void openChatWithBob() {
        window()->resize(1400, 900);
        signIn(kAnna);
        ASSERT_TRUE(waitShown(QStringLiteral("home-row:dm-anna-bob")));
        tap(QStringLiteral("home-row:dm-anna-bob"));
        ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    }
    // #general open with its newest message on screen, then wheeled back well beyond what the client keeps
    // of a conversation; `stored` is the backend's history of it, `newest` its newest message.
    void openGeneralReadFarBack(nlohmann::ordered_json& stored, QString& newest) {
        openChannel(QStringLiteral("233"));
        ASSERT_FALSE(HasFatalFailure());
        stored = backend().query(QStringLiteral("/messages/conversation?conversationId=conv-233"));
        ASSERT_TRUE(stored.is_array() && stored.size() > 1000);
        newest = QString::fromStdString(stored.back()["id"].get<std::string>());
        ASSERT_TRUE(spinUntil([&] { return list() && onScreen(newest); }, kShowWait));
        const std::size_t far = conversations::kTrimmedAbove + 150;
        ASSERT_TRUE(spinUntil(
            [&] {
                wheelUp(8);
                return list()->input().messages.size() >= far;
            },
            std::chrono::seconds(90)))
            << "paging back stopped at " << list()->input().messages.size() << " messages";
    }
};

constexpr DemoAccount kBob{"", "", "200", "bob", "Bob"};

}  // namespace

TEST_F(MessageListJourney, OpensGeneralPagesBackAndSeesANewMessageArrive) {
    openChannel(QStringLiteral("233"));
    ASSERT_FALSE(HasFatalFailure());

    // The newest message of the conversation is shown at the bottom.
    const auto stored = backend().query(QStringLiteral("/messages/conversation?conversationId=conv-233"));
    ASSERT_TRUE(stored.is_array() && stored.size() > 1000);
    const QString newest = QString::fromStdString(stored.back()["id"].get<std::string>());
    ASSERT_TRUE(spinUntil([&] { return list() && onScreen(newest); }, kShowWait))
        << "the newest message is not shown";
    EXPECT_TRUE(list()->atNewestEnd());
    const std::size_t firstPage = list()->rowKeys().size();

    // Scrolling up pages back: older messages come in above, and the reader stays where the wheel took them.
    ASSERT_TRUE(spinUntil(
        [&] {
            wheelUp(5);
            return list()->rowKeys().size() > firstPage + 40;
        },
        kShowWait))
        << "no older page came in";
    EXPECT_TRUE(list()->jumpShown());
    EXPECT_FALSE(onScreen(newest));

    // Back at the newest end, a message Boris posts arrives at the bottom.
    tap(QStringLiteral("chat-jump-to-latest"));
    ASSERT_TRUE(spinUntil([&] { return list()->atNewestEnd(); }, kShowWait));
    const auto posted = backend().control(
        QStringLiteral("/messages/post"),
        {{"conversationId", "conv-233"}, {"authorId", kBoris.userId}, {"content", "Anyone for lunch?"}});
    const QString id = QString::fromStdString(posted["id"].get<std::string>());
    ASSERT_TRUE(spinUntil([&] { return onScreen(id); }, kShowWait)) << "the new message did not arrive";
    const QRect row = list()->rowRect(id);
    EXPECT_EQ(row.bottom() + 1, list()->height() - 12);
}

// A channel whose whole history is loaded shows its welcome above the oldest message.
TEST_F(MessageListJourney, AShortChannelShowsItsWelcomeAboveTheOldestMessage) {
    openChannel(QStringLiteral("230"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitShown(QStringLiteral("channel-welcome")));
    EXPECT_TRUE(waitText(QStringLiteral("channel-welcome-title"), QStringLiteral("Welcome to #welcome!")));
    // It stands above the oldest message.
    const auto stored = backend().query(QStringLiteral("/messages/conversation?conversationId=conv-230"));
    ASSERT_TRUE(stored.is_array() && !stored.empty());
    const QString oldest = QString::fromStdString(stored.front()["id"].get<std::string>());
    QWidget* welcome = find(QStringLiteral("channel-welcome"));
    ASSERT_TRUE(spinUntil([&] { return !list()->rowRect(oldest).isEmpty(); }, kShowWait));
    const QPoint welcomeBottom = welcome->mapTo(list(), QPoint(0, welcome->height()));
    EXPECT_LE(welcomeBottom.y(), list()->rowRect(oldest).top() + 1);
    // A picture of the window for review when asked for (TALEMO_REVIEW_DIR).
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        settle();
        window()->grab().save(dir + QStringLiteral("/journey_channel_welcome.png"));
    }
    // Opened again after another channel, the short channel stands at the bottom of the list as it did.
    const QString newest = QString::fromStdString(stored.back()["id"].get<std::string>());
    const auto bottomGap = [&] { return list()->height() - 1 - list()->rowRect(newest).bottom(); };
    ASSERT_TRUE(spinUntil([&] { return !list()->rowRect(newest).isEmpty(); }, kShowWait));
    const int gap = bottomGap();
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(spinUntil([&] { return list() && list()->rowRect(newest).isEmpty(); }, kShowWait));
    tap(QStringLiteral("channel-row:230"));
    ASSERT_TRUE(spinUntil([&] { return list() && !list()->rowRect(newest).isEmpty() && bottomGap() == gap; },
                          kShowWait))
        << "the newest message stands " << (list() ? bottomGap() : -1) << " above the bottom, not " << gap;
}

// What others do while the channel is open shows in it: Boris's message is edited and then deleted from his
// other device; a message posted while the connection was gone comes with the repair after it is back.
TEST_F(MessageListJourney, EditsAndDeletesFromElsewhereShowAndAMissedMessageComesAfterAReconnect) {
    openChannel(QStringLiteral("230"));
    ASSERT_FALSE(HasFatalFailure());
    const auto posted = backend().control(
        QStringLiteral("/messages/post"),
        {{"conversationId", "conv-230"}, {"authorId", kBoris.userId}, {"content", "Lunch at noon?"}});
    const QString id = QString::fromStdString(posted["id"].get<std::string>());
    ASSERT_TRUE(spinUntil([&] { return list() && onScreen(id); }, kShowWait)) << "the message did not arrive";

    backend().control(
        QStringLiteral("/messages/edit"),
        {{"conversationId", "conv-230"}, {"messageId", id.toStdString()}, {"content", "Lunch at one?"}});
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto* m = listed(id);
            return m && m->content == QStringLiteral("Lunch at one?") && m->editedAt;
        },
        kShowWait))
        << "the edit did not show";
    backend().control(QStringLiteral("/messages/delete"),
                      {{"conversationId", "conv-230"}, {"messageId", id.toStdString()}});
    ASSERT_TRUE(spinUntil([&] { return listed(id) == nullptr; }, kShowWait))
        << "the deleted message is still shown";

    // A message the client never heard of (stored while it was not told), then the connection drops: after
    // the reconnect the open channel is repaired and shows it at the bottom.
    const auto missed = backend().control(QStringLiteral("/messages/post"), {{"conversationId", "conv-230"},
                                                                             {"authorId", kBoris.userId},
                                                                             {"content", "Did you see this?"},
                                                                             {"silent", true}});
    const QString missedId = QString::fromStdString(missed["id"].get<std::string>());
    settle();
    EXPECT_FALSE(listed(missedId));
    backend().control(QStringLiteral("/drop"), {{"mode", "server"}});
    ASSERT_TRUE(spinUntil([&] { return onScreen(missedId); }, kShowWait))
        << "the repair did not bring the message";
}

// A tap on the author's name opens the small profile card beside the name, from the server's own record of
// the member (with his roles), not the full profile; the avatar does the same.
TEST_F(MessageListJourney, TheAuthorsNameOpensHisProfileCardBesideIt) {
    openChannel(QStringLiteral("233"));
    ASSERT_FALSE(HasFatalFailure());
    // Someone else speaks first, so that Boris's message heads a run of his and shows his name.
    ASSERT_FALSE(postAndShow("conv-233", kVera, {{"content", "Who is in?"}}).isEmpty());
    const QString id = postAndShow("conv-233", kBoris, {{"content", "Tea at four?"}});
    ASSERT_FALSE(id.isEmpty());
    const QRect name = pressElement(QStringLiteral("bubble-author:") + id);
    ASSERT_FALSE(name.isEmpty());
    ASSERT_TRUE(waitShown(QStringLiteral("profile-card")));
    EXPECT_TRUE(waitText(QStringLiteral("profile-name"), QString::fromLatin1(kBoris.username)));
    EXPECT_TRUE(waitShown(QStringLiteral("profile-role:211"))) << "the card lacks the server's roles";
    EXPECT_FALSE(shown(QStringLiteral("full-profile")));
    // Beside the name, on its right, 8 apart, level with it as far as the window lets it.
    QWidget* card = find(QStringLiteral("profile-card"));
    const QRect box(card->mapToGlobal(QPoint(0, 0)), card->size());
    EXPECT_EQ(box.left(), name.right() + 1 + 8);
    EXPECT_LE(box.top(), name.top());
    EXPECT_GE(box.bottom(), name.top());
    saveReview(QStringLiteral("author_profile_card"));
    QTest::keyClick(card, Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("profile-card")));

    pressElement(QStringLiteral("bubble-avatar:") + id);
    ASSERT_TRUE(waitShown(QStringLiteral("profile-card")));
    EXPECT_TRUE(waitShown(QStringLiteral("profile-role:211")));
    EXPECT_FALSE(shown(QStringLiteral("full-profile")));
}

// The composer of a text channel offers voice notes to a member with the attach right, beside the attach
// button.
TEST_F(MessageListJourney, AChannelsComposerOffersVoiceNotes) {
    openChannel(QStringLiteral("233"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitShown(QStringLiteral("composer-attach")));
    EXPECT_TRUE(waitShown(QStringLiteral("composer-mic")));
    saveReview(QStringLiteral("channel_composer_voice"));
}

// A missed call in the chat with Bob: its pill calls him back, and the call starts above the messages.
TEST_F(MessageListJourney, AMissedCallsPillCallsBack) {
    openChatWithBob();
    ASSERT_FALSE(HasFatalFailure());
    const QString id = postAndShow("dm-anna-bob", kBob, {{"content", "missed"}, {"kind", 1}});
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(spinUntil([&] { return !list()->elementRect(QStringLiteral("call-card-missed")).isEmpty(); },
                          kShowWait));
    saveReview(QStringLiteral("missed_call_pill"));
    EXPECT_FALSE(shown(QStringLiteral("call-stage")));
    pressElement(QStringLiteral("call-card-callback"));
    ASSERT_TRUE(waitShown(QStringLiteral("call-stage"))) << "tapping the pill started no call";
    tap(QStringLiteral("call-stage-hangup"));
    EXPECT_TRUE(waitGone(QStringLiteral("call-stage")));
}

// The service chat shows its avatar, seal and read-only line; "It was not me" of a sign-in notice opens the
// signed-in sessions with that session marked, or says that the session has ended.
TEST_F(MessageListJourney, NotMeOfASignInNoticeOpensTheSessionsAtThatSession) {
    const QString service = openAnnasServiceChat();
    ASSERT_FALSE(service.isEmpty());
    EXPECT_TRUE(waitShown(QStringLiteral("service-chat-avatar")));
    EXPECT_TRUE(waitShown(QStringLiteral("service-chat-seal")));
    EXPECT_TRUE(waitText(QStringLiteral("service-chat-readonly"), QStringLiteral("can't reply")));
    // The seeded notice names Anna's browser session: the sessions mark it.
    const QString seeded = seededNotice();
    ASSERT_FALSE(seeded.isEmpty());
    pressElement(QStringLiteral("service-notice-not-me:") + seeded);
    ASSERT_TRUE(waitShown(QStringLiteral("settings-route")));
    EXPECT_TRUE(
        waitMarked(QStringLiteral("session-highlight:seed-session-") + QString::fromLatin1(kAnna.userId)));
    // The current session's card comes first.
    QString own;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            // The current session's card is the first one, and drawn highlighted.
            const QStringList cards = shownKeys(QStringLiteral("session-card:"));
            if (!cards.isEmpty() && find(cards.front())->property("highlighted").toBool())
                own = cards.front().mid(13);
            return !own.isEmpty();
        },
        kShowWait));
    tap(QStringLiteral("settings-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("settings-route")));
    constexpr DemoAccount kService{"", "", "1", "talemo", "talemo"};
    // A notice of a session that has ended since: the sessions say so.
    const QString gone = postAndShow(service.toLatin1().constData(), kService,
                                     {{"content", ""},
                                      {"kind", 2},
                                      {"notice",
                                       {{"type", "login"},
                                        {"sessionId", "ended-long-ago"},
                                        {"userAgent", "curl/8.4.0"},
                                        {"at", "2026-12-30T10:00:00Z"}}}});
    ASSERT_FALSE(gone.isEmpty());
    pressElement(QStringLiteral("service-notice-not-me:") + gone);
    ASSERT_TRUE(waitShown(QStringLiteral("settings-route")));
    EXPECT_TRUE(waitText(QStringLiteral("status-toast-message"), QStringLiteral("already ended")));
    tap(QStringLiteral("settings-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("settings-route")));
    // A notice of the session Anna signed in with marks that session.
    const QString id = postAndShow(service.toLatin1().constData(), kService,
                                   {{"content", ""},
                                    {"kind", 2},
                                    {"notice",
                                     {{"type", "login"},
                                      {"sessionId", own.toStdString()},
                                      {"userAgent", "Talemo/1.0"},
                                      {"ip", "203.0.113.9"},
                                      {"at", "2026-12-31T10:00:00Z"}}}});
    ASSERT_FALSE(id.isEmpty());
    pressElement(QStringLiteral("service-notice-not-me:") + id);
    ASSERT_TRUE(waitMarked(QStringLiteral("session-highlight:") + own));
    // Once the sessions close, the title bar's panels open again.
    tap(QStringLiteral("settings-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("settings-route")));
    tap(QStringLiteral("notifications-bell"));
    EXPECT_TRUE(waitShown(QStringLiteral("inbox-panel")));
}

// A link to another channel of the server in a message opens that channel.
TEST_F(MessageListJourney, AChannelLinkOpensTheChannel) {
    openChannel(QStringLiteral("233"));
    ASSERT_FALSE(HasFatalFailure());
    const QString id = postAndShow("conv-233", kBoris, {{"content", "<#230> has the house rules"}});
    ASSERT_FALSE(id.isEmpty());
    EXPECT_FALSE(shown(QStringLiteral("chat-area:230")));
    pressElement(QStringLiteral("message-text:") + id, QPoint(6, 8));
    ASSERT_TRUE(waitShown(QStringLiteral("chat-area:230"))) << "the channel did not open";
    // The server remembers it, as it remembers a channel opened from the sidebar.
    tap(QStringLiteral("rail-coin"));
    ASSERT_TRUE(waitGone(QStringLiteral("chat-area:230")));
    openServer(kBigServer);
    EXPECT_TRUE(waitShown(QStringLiteral("chat-area:230"))) << "the server came back on another channel";
}

// "It was not me" of the seeded sign-in notice marks Anna's browser session; she ends it, then ends every
// other session after the confirmation that counts them, and only this device is left.
TEST_F(MessageListJourney, NotMeLeadsToEndingThatSessionAndThenTheOthers) {
    const QString service = openAnnasServiceChat();
    ASSERT_FALSE(service.isEmpty());
    const QString seeded = seededNotice();
    ASSERT_FALSE(seeded.isEmpty());
    pressElement(QStringLiteral("service-notice-not-me:") + seeded);
    const QString chrome = QStringLiteral("seed-session-") + QString::fromLatin1(kAnna.userId);
    ASSERT_TRUE(waitMarked(QStringLiteral("session-highlight:") + chrome));
    EXPECT_TRUE(waitText(QStringLiteral("session-title:") + chrome, QStringLiteral("Chrome · Windows")));
    EXPECT_TRUE(waitText(QStringLiteral("session-meta:") + chrome, QStringLiteral("Warsaw")));
    EXPECT_TRUE(waitText(QStringLiteral("session-title:") + chrome + QStringLiteral("-phone"),
                         QStringLiteral("Android · talemo 1.4.0")));
    saveReview(QStringLiteral("settings_sessions_highlight"));
    pressAt(QStringLiteral("session-revoke:") + chrome);
    EXPECT_TRUE(waitGone(QStringLiteral("session-card:") + chrome));
    EXPECT_TRUE(waitText(QStringLiteral("status-toast-message"), QStringLiteral("Session ended")));
    pressAt(QStringLiteral("sessions-revoke-others"));
    ASSERT_TRUE(waitShown(QStringLiteral("sessions-revoke-others-dialog")));
    saveReview(QStringLiteral("settings_sessions_confirm"));
    EXPECT_TRUE(shown(QStringLiteral("session-card:") + chrome + QStringLiteral("-phone")))
        << "nothing ends before the confirm";
    pressAt(QStringLiteral("sessions-revoke-others-confirm"));
    EXPECT_TRUE(waitGone(QStringLiteral("session-card:") + chrome + QStringLiteral("-phone")));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return shownKeys(QStringLiteral("session-card:")).size() == 1;
        },
        kShowWait))
        << "only this device is left";
}

// #general read far back and then at its newest end again lets go of the old pages (the client keeps the
// newest ones); scrolled up once more, the same messages page in again in the same order, with what was
// edited and deleted meanwhile shown as it is now.
TEST_F(MessageListJourney, GeneralReadFarBackDropsItsOldPagesAtTheEndAndPagesThemInAgain) {
    nlohmann::ordered_json stored;
    QString newest;
    openGeneralReadFarBack(stored, newest);
    ASSERT_FALSE(HasFatalFailure());
    const auto loadedIds = [&] {
        std::vector<QString> ids;
        for (const auto& m : list()->input().messages) ids.push_back(m.id);
        return ids;
    };
    const std::vector<QString> read = loadedIds();
    // The stored history's newest messages, in order.
    std::vector<QString> storedIds;
    for (const auto& m : stored) storedIds.push_back(QString::fromStdString(m["id"].get<std::string>()));
    ASSERT_TRUE(
        std::equal(read.begin(), read.end(), storedIds.end() - static_cast<std::ptrdiff_t>(read.size())));

    // Back at the newest end: only the newest pages are held.
    tap(QStringLiteral("chat-jump-to-latest"));
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return list()->atNewestEnd() && list()->input().messages.size() == conversations::kStashedRows;
        },
        kShowWait))
        << list()->input().messages.size() << " messages held at the newest end";
    EXPECT_TRUE(list()->input().hasMore);
    EXPECT_TRUE(onScreen(newest));
    const QString edited = read[20];
    const QString deleted = read[21];
    EXPECT_FALSE(listed(edited));
    EXPECT_FALSE(listed(deleted));

    // Meanwhile Boris edits one of the old messages and deletes the next.
    backend().control(QStringLiteral("/messages/edit"), {{"conversationId", "conv-233"},
                                                         {"messageId", edited.toStdString()},
                                                         {"content", "Edited while nobody read here"}});
    backend().control(QStringLiteral("/messages/delete"),
                      {{"conversationId", "conv-233"}, {"messageId", deleted.toStdString()}});

    // Scrolled back up, the old pages come in again: the same messages in the same order, the edit shown
    // and the deleted message gone.
    ASSERT_TRUE(spinUntil(
        [&] {
            wheelUp(8);
            return listed(read.front()) != nullptr;
        },
        std::chrono::seconds(90)))
        << "the old pages did not come in again";
    std::vector<QString> expected = read;
    expected.erase(std::find(expected.begin(), expected.end(), deleted));
    std::vector<QString> again = loadedIds();
    const auto from = std::find(again.begin(), again.end(), read.front());
    ASSERT_NE(from, again.end());
    EXPECT_EQ(std::vector<QString>(from, again.end()), expected);
    const auto* m = listed(edited);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->content, QStringLiteral("Edited while nobody read here"));
    EXPECT_TRUE(m->editedAt);
    EXPECT_FALSE(listed(deleted));
}

// Messages chosen far back stay held while the reader goes to the newest end: the selection bar's copy there
// takes every chosen message, the old one too; once the selection ends the old pages go.
TEST_F(MessageListJourney, MessagesChosenFarBackAreCopiedFromTheNewestEnd) {
    nlohmann::ordered_json stored;
    QString newest;
    openGeneralReadFarBack(stored, newest);
    ASSERT_FALSE(HasFatalFailure());
    // The oldest held message with a plain text of its own, chosen with the newest (as the row menu's choose
    // and a tap on the newest row do).
    const auto plain = [](const QString& text) {
        static const QString marks = QStringLiteral("<>@:*`#~_|[]\\");
        return !text.trimmed().isEmpty() &&
               std::none_of(text.begin(), text.end(), [](QChar c) { return marks.contains(c); });
    };
    const conversations::UiMessage* old = nullptr;
    for (const auto& m : list()->input().messages)
        if (plain(m.content)) {
            old = &m;
            break;
        }
    ASSERT_TRUE(old);
    const QString oldId = old->id;
    const QString oldText = old->content;
    auto& selection =
        ui::envOf(window()).container()->read(conversations::messageSelectionProvider.notifier());
    selection.start(QStringLiteral("conv-233"), oldId);
    selection.toggle(newest);
    settle();

    tap(QStringLiteral("chat-jump-to-latest"));
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return list()->atNewestEnd() && onScreen(newest);
        },
        kShowWait));
    EXPECT_TRUE(listed(oldId)) << "a chosen message was let go";
    tap(QStringLiteral("selection-copy"));
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->text().contains(oldText)) << copied->text().toStdString();

    // The selection ended, the reader at the newest end: the old pages go.
    tap(QStringLiteral("selection-clear"));
    ASSERT_TRUE(spinUntil(
        [&] {
            wheelUp(1);
            settle();
            wheelUp(-2);
            settle();
            return list()->input().messages.size() == conversations::kStashedRows;
        },
        kShowWait))
        << list()->input().messages.size() << " messages held at the newest end";
    EXPECT_FALSE(listed(oldId));
}
