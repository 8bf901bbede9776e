// A call room of one's own on the development backend: Anna starts one from Workshop's sidebar, shares its
// 8-character link, hears Boris knock through the link and lets him in, renames the room and renews the
// link, removes Vera, and closes the room for everybody without being told it closed; in another room she
// hands the host role to Boris and her host rows go. With a second client without an account: a guest
// knocks, is let in, removed, opens a room of their own and comes back to it as its host, and is told when
// Anna closes her room.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVariantList>
#include <algorithm>
#include <functional>
#include <optional>

#include "features/accounts/profile/launch_links.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/chat/list/message_list_view.h"
#include "features/composer/composer_field.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "journey_fixture.h"
#include "journey_peer.h"
#include "review_support.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"

namespace talemo::test {
namespace {

class CallRoomsJourney : public JourneyTest {
protected:
    QString shownLink() {
        auto* box = qobject_cast<QLineEdit*>(find(QStringLiteral("call-room-alone-link")));
        return box ? box->text() : QString();
    }
    // The voice channel Anna sits in (her room's), from the backend's seats.
    QString annasChannel() {
        const auto rooms = backend().query(QStringLiteral("/voice/rooms"));
        for (const auto& room : rooms.value("rooms", nlohmann::ordered_json::array()))
            for (const auto& seat : room["seats"])
                if (seat.value("userId", std::string()) == kAnna.userId)
                    return QString::fromStdString(room.value("id", std::string()));
        return {};
    }
    // `who` knocks by the link, Anna lets them in from the card over the call, and they sit in the room.
    void letInAndSeat(const QString& code, const DemoAccount& who) {
        const auto knocked = backend().control(QStringLiteral("/call-rooms/knock"),
                                               {{"code", code.toStdString()}, {"userId", who.userId}});
        EXPECT_EQ(knocked.value("waiting", false), true) << knocked.dump();
        const QString card = QStringLiteral("call-room-knock:") + QString::fromLatin1(who.userId);
        ASSERT_TRUE(waitShown(card));
        tap(QStringLiteral("call-room-knock-admit"));
        ASSERT_TRUE(waitGone(card));
        const QString channel = annasChannel();
        ASSERT_FALSE(channel.isEmpty());
        const auto seated = backend().control(QStringLiteral("/voice/seat"),
                                              {{"channelId", channel.toStdString()}, {"userId", who.userId}});
        EXPECT_EQ(seated.value("ok", false), true) << seated.dump();
    }
    // A fresh client without an account (`visitor`) gets `link` handed over, takes the sign-in screen's offer
    // as the guest "Visitor" and waits; Anna hears the knock and lets Visitor in, and both stages show
    // Visitor. Gives Visitor's user id (empty: a step failed).
    QString letInAGuest(JourneyPeer& visitor, const QString& link) {
        QString visitorId;
        [&] {
            ASSERT_TRUE(visitor.start(journeyFolder() + QStringLiteral("/guest.sock"), backend().baseUrl()))
                << visitor.why();
            ASSERT_TRUE(visitor.deliverLink(link)) << visitor.why();
            ASSERT_TRUE(visitor.tap(QStringLiteral("auth-call-room-join"))) << visitor.why();
            ASSERT_TRUE(visitor.type(QStringLiteral("call-room-create-name"), QStringLiteral("  Visitor ")))
                << visitor.why();
            ASSERT_TRUE(visitor.tap(QStringLiteral("call-room-create-submit"))) << visitor.why();
            ASSERT_TRUE(visitor.waitShown(QStringLiteral("call-room-wait:waiting")))
                << visitor.why() << "; shown: " << visitor.keys(QStringLiteral("call-room")).toStdString();
            EXPECT_TRUE(visitor.waitText(QStringLiteral("guest-strip-text"), QStringLiteral("call")))
                << visitor.why();
            const QString card = keyShowing(QStringLiteral("call-room-knock:"), QStringLiteral("Visitor"));
            ASSERT_FALSE(card.isEmpty())
                << shownKeys(QStringLiteral("call-room-knock")).join(u',').toStdString();
            const QString id = card.mid(QStringLiteral("call-room-knock:").size());
            // The knock wears the guest chip before where it came from.
            EXPECT_TRUE(waitShown(QStringLiteral("call-room-knock-guest")));
            tap(QStringLiteral("call-room-knock-admit"));
            EXPECT_TRUE(waitGone(card));
            ASSERT_TRUE(visitor.waitShown(QStringLiteral("voice-tile:") + QString::fromLatin1(kAnna.userId) +
                                          QStringLiteral(":avatar")))
                << visitor.why() << "; shown: " << visitor.keys(QStringLiteral("voice-tile")).toStdString();
            ASSERT_TRUE(waitShown(QStringLiteral("voice-tile:") + id + QStringLiteral(":avatar")))
                << shownKeys(QStringLiteral("voice-tile")).join(u',').toStdString();
            visitorId = id;
        }();
        return visitorId;
    }
    // Anna opens #general and presses into its composer, where `write` puts the message, and sends it. False:
    // a step failed.
    bool sendInGeneral(const std::function<void(composer::ComposerField*)>& write) {
        bool sent = false;
        [&] {
            openServer(kBigServer);
            scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:233"));
            tap(QStringLiteral("channel-row:233"));
            ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
            auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
            ASSERT_TRUE(field);
            tap(QStringLiteral("composer-input"));
            write(field);
            QTest::keyClick(field, Qt::Key_Return);
            sent = true;
        }();
        return sent;
    }
    // Anna leaves the room she sits in and sends a message in #general (`write` puts it in the composer);
    // sent, it shows the card of the room of `code` with Join. False: a step failed.
    bool postLinkInGeneral(const QString& code, const std::function<void(composer::ComposerField*)>& write) {
        bool posted = false;
        [&] {
            tap(QStringLiteral("voice-panel-leave"));
            ASSERT_TRUE(waitGone(QStringLiteral("call-room-alone")));
            ASSERT_TRUE(sendInGeneral(write));
            ASSERT_TRUE(waitText(QStringLiteral("call-room-card-join:") + code, QStringLiteral("Join")));
            posted = true;
        }();
        return posted;
    }
    // Where the backend seats `userId` in voice: the channel and whether the microphone is closed there.
    struct Seat {
        QString channel;
        bool muted = false;
    };
    std::optional<Seat> seatOf(const std::string& userId) {
        const auto rooms = backend().query(QStringLiteral("/voice/rooms"));
        for (const auto& room : rooms.value("rooms", nlohmann::ordered_json::array()))
            for (const auto& seat : room["seats"])
                if (seat.value("userId", std::string()) == userId)
                    return Seat{QString::fromStdString(room.value("id", std::string())),
                                seat.value("muted", false)};
        return std::nullopt;
    }
    bool seatedIn(const std::string& userId, const QString& channel, bool muted) {
        return spinUntil(
            [&] {
                const auto seat = seatOf(userId);
                return seat && seat->channel == channel && seat->muted == muted;
            },
            kShowWait);
    }
    static QString codeOf(const QString& link) {
        const auto m = QRegularExpression(QStringLiteral("/c/([A-Za-z0-9]{8})$")).match(link);
        return m.hasMatch() ? m.captured(1) : QString();
    }
    // Anna starts a room of her own from Workshop's sidebar; its code once its link shows (empty: never).
    QString startRoom() {
        window()->resize(1400, 900);
        signIn(kAnna);
        openServer(kBigServer);
        scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("call-room-entry"));
        tap(QStringLiteral("call-room-entry"));
        // A room of hers left open by an earlier journey of this backend is replaced by the new one.
        if (spinUntil(
                [&] {
                    return shown(QStringLiteral("call-room-alone")) ||
                           shown(QStringLiteral("call-room-exists-replace"));
                },
                kShowWait) &&
            shown(QStringLiteral("call-room-exists-replace")))
            tap(QStringLiteral("call-room-exists-replace"));
        if (!waitShown(QStringLiteral("call-room-alone"))) return {};
        spinUntil([&] { return !codeOf(shownLink()).isEmpty(); }, kShowWait);
        return codeOf(shownLink());
    }
};

TEST_F(CallRoomsJourney, AnnaStartsARoomLetsAKnockerInAndClosesIt) {
    // Her room opens with her in its voice, alone: its link to share, and people knock first.
    const QString code = startRoom();
    ASSERT_FALSE(code.isEmpty()) << shownLink().toStdString();
    EXPECT_TRUE(waitShown(QStringLiteral("call-room-alone-ask")));
    // Her room has its tile under the home coin, with the voice badge while she sits in it; from another
    // server the tile brings her back to the room without joining again.
    EXPECT_TRUE(waitShown(QStringLiteral("rail-call-room")));
    EXPECT_TRUE(waitShown(QStringLiteral("rail-call-room-voice")));
    openServer(kBigServer);
    EXPECT_TRUE(waitGone(QStringLiteral("call-room-alone")));
    tap(QStringLiteral("rail-call-room"));
    ASSERT_TRUE(waitShown(QStringLiteral("call-room-alone")));
    EXPECT_FALSE(shown(QStringLiteral("voice-switch-confirm")));
    // Beside the room its own column, with the room's place as its title, instead of the server's channels.
    EXPECT_TRUE(waitShown(QStringLiteral("call-room-sidebar")));
    EXPECT_FALSE(shown(QStringLiteral("server-sidebar")));

    // Boris comes by the link: his knock floats over the call, waiting from when it came.
    const auto knocked = backend().control(QStringLiteral("/call-rooms/knock"),
                                           {{"code", code.toStdString()}, {"userId", kBoris.userId}});
    EXPECT_EQ(knocked.value("waiting", false), true) << knocked.dump();
    const QString card = QStringLiteral("call-room-knock:") + QString::fromLatin1(kBoris.userId);
    ASSERT_TRUE(waitShown(card));
    EXPECT_TRUE(waitText(QStringLiteral("call-room-knock-meta"), QStringLiteral("waiting 0:0")));
    tap(QStringLiteral("call-room-knock-admit"));
    EXPECT_TRUE(waitGone(card));

    // Renamed from the room's menu: the voice panel names the room so.
    tap(QStringLiteral("voice-header-more"));
    tapMenu(QStringLiteral("call-room-menu:rename"));
    ASSERT_TRUE(waitShown(QStringLiteral("member-prompt-field")));
    auto* nameGroup = findAs<ui::InputGroup>(QStringLiteral("member-prompt-field"));
    ASSERT_TRUE(nameGroup);
    auto* nameLine = qobject_cast<QLineEdit*>(nameGroup->field());
    ASSERT_TRUE(nameLine);
    nameLine->selectAll();
    QTest::keyClick(nameLine, Qt::Key_Backspace);
    QTest::keyClicks(nameLine, QStringLiteral("Planning"));
    settle();
    tap(QStringLiteral("member-prompt-submit"));
    EXPECT_TRUE(waitText(QStringLiteral("voice-panel-headline"), QStringLiteral("Planning")));

    // A new link: the old code no longer opens the room.
    tap(QStringLiteral("voice-header-more"));
    tap(QStringLiteral("call-room-menu:new-link"));
    ASSERT_TRUE(
        spinUntil([&] { return !codeOf(shownLink()).isEmpty() && codeOf(shownLink()) != code; }, kShowWait));
    const auto stale = backend().control(QStringLiteral("/call-rooms/knock"),
                                         {{"code", code.toStdString()}, {"userId", kVera.userId}});
    EXPECT_EQ(stale.value("error", std::string()), "call_room_link_dead") << stale.dump();

    // Vera comes in and Anna removes her from the sidebar's row of her: asked first, then she goes.
    letInAndSeat(codeOf(shownLink()), kVera);
    const QString vera = QStringLiteral("voice-row:") + QString::fromLatin1(kVera.userId);
    scrollTo(QStringLiteral("server-channel-list"), vera);
    rightClick(vera);
    ASSERT_TRUE(waitShown(QStringLiteral("call-room-person:head")));
    EXPECT_TRUE(shown(QStringLiteral("call-room-person:host")));
    tapMenu(QStringLiteral("call-room-person:remove"));
    tap(QStringLiteral("member-confirm"));
    EXPECT_TRUE(waitGone(vera));

    // Closed for everybody: the room and its channel go; the host is not told it closed.
    tap(QStringLiteral("voice-header-more"));
    tap(QStringLiteral("call-room-menu:close"));
    tap(QStringLiteral("member-confirm"));
    EXPECT_TRUE(waitGone(QStringLiteral("call-room-alone")));
    EXPECT_TRUE(waitGone(QStringLiteral("rail-call-room")));
    EXPECT_FALSE(spinUntil(
        [&] {
            return shown(QStringLiteral("status-toast-message")) &&
                   textOf(QStringLiteral("status-toast-message")).contains(QStringLiteral("was closed"));
        },
        std::chrono::milliseconds(1500)));
}

// The room's chat is a chat of its own: its note on top, its composer under the feed; a line Anna writes
// there is stored in the room's conversation, and Boris's answer shows in her feed.
TEST_F(CallRoomsJourney, TheRoomsChatCarriesLinesBothWays) {
    ASSERT_FALSE(startRoom().isEmpty()) << shownLink().toStdString();
    letInAndSeat(codeOf(shownLink()), kBoris);
    const QString channel = annasChannel();
    ASSERT_FALSE(channel.isEmpty());
    const QString composerKey = QStringLiteral("voice-chat-composer:") + channel;
    ASSERT_TRUE(waitShown(QStringLiteral("voice-header-chat")));
    if (!waitShown(composerKey, std::chrono::milliseconds(3000))) tap(QStringLiteral("voice-header-chat"));
    ASSERT_TRUE(waitShown(composerKey));
    EXPECT_TRUE(shown(QStringLiteral("call-room-chat-note")));
    QWidget* chat = find(composerKey);
    auto* field = chat->findChild<composer::ComposerField*>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field && field->isVisible());
    field->setFocus();
    QTest::keyClicks(field, "agenda in the doc");
    QTest::keyClick(field, Qt::Key_Return);
    const std::string conversation = "conv-" + channel.toStdString();
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            const auto all = backend().query(QStringLiteral("/messages/conversation?conversationId=") +
                                             QString::fromStdString(conversation));
            return all.is_array() && !all.empty() &&
                   all.back().value("content", std::string()) == "agenda in the doc";
        },
        kShowWait))
        << "the line was not stored in the room's conversation";
    const auto posted = backend().control(
        QStringLiteral("/messages/post"),
        {{"conversationId", conversation}, {"authorId", kBoris.userId}, {"content", "got it"}});
    ASSERT_TRUE(posted.contains("id")) << posted.dump();
    const QString id = QString::fromStdString(posted["id"].get<std::string>());
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            QWidget* feed = find(QStringLiteral("voice-chat-feed:") + channel);
            auto* list = feed ? feed->findChild<chat::MessageListView*>() : nullptr;
            if (!list) return false;
            const auto rows = list->visibleRowKeys();
            return std::find(rows.begin(), rows.end(), id) != rows.end();
        },
        kShowWait))
        << "Boris's answer did not show in the room's chat";
}

// Anna hands her room to Boris from his row's menu: the backend makes him its host, and her host rows go.
TEST_F(CallRoomsJourney, AnnaHandsTheHostRoleToBoris) {
    window()->resize(1400, 900);
    ASSERT_FALSE(startRoom().isEmpty()) << shownLink().toStdString();
    letInAndSeat(codeOf(shownLink()), kBoris);
    const QString boris = QStringLiteral("voice-row:") + QString::fromLatin1(kBoris.userId);
    scrollTo(QStringLiteral("server-channel-list"), boris);
    rightClick(boris);
    ASSERT_TRUE(waitShown(QStringLiteral("call-room-person:head")));
    tapMenu(QStringLiteral("call-room-person:host"));
    // Boris hosts now: the crown moves to his row, and Anna's menu of the room keeps only the link.
    EXPECT_TRUE(waitShown(QStringLiteral("voice-crown:") + QString::fromLatin1(kBoris.userId)));
    EXPECT_TRUE(waitGone(QStringLiteral("voice-crown:") + QString::fromLatin1(kAnna.userId)));
    tap(QStringLiteral("voice-header-more"));
    ASSERT_TRUE(waitShown(QStringLiteral("call-room-menu:copy")));
    EXPECT_FALSE(shown(QStringLiteral("call-room-menu:rename")));
    EXPECT_FALSE(shown(QStringLiteral("call-room-menu:close")));
}

// Two clients: Anna starts a room that asks first; a person without an account gets its link handed over,
// takes the sign-in screen's offer to join that call as the guest "Visitor" and waits; Anna lets the knock
// in, then removes Visitor, who is told so on the left card; Visitor opens a room of their own, which Anna
// joins from its link in a chat, and registers.
TEST_F(CallRoomsJourney, AGuestKnocksIsLetInAndIsRemoved) {
    const QString code = startRoom();
    ASSERT_FALSE(code.isEmpty()) << shownLink().toStdString();

    JourneyPeer visitor;
    const QString visitorId = letInAGuest(visitor, QStringLiteral("talemo://c/") + code);
    ASSERT_FALSE(visitorId.isEmpty());
    const QString visitorTile = QStringLiteral("voice-tile:") + visitorId + QStringLiteral(":avatar");
    // Both stages mark Visitor as a guest on the tile's name plate.
    EXPECT_TRUE(waitShown(QStringLiteral("plate-guest:") + visitorId));
    EXPECT_TRUE(visitor.waitShown(QStringLiteral("plate-guest:") + visitorId)) << visitor.why();
    if (const QString dir = openReviewDir(); !dir.isEmpty()) {
        EXPECT_TRUE(writeReviewPicture(window()->grab(), dir, QStringLiteral("call-rooms-guest-admitted")));
    }

    // Removed by the host: Visitor's page says so and offers a room of their own.
    rightClick(visitorTile);
    tapMenu(QStringLiteral("call-room-person:remove"));
    tap(QStringLiteral("member-confirm"));
    EXPECT_TRUE(visitor.waitShown(QStringLiteral("call-room-left:removed")))
        << visitor.why() << "; shown: " << visitor.keys(QStringLiteral("call-room")).toStdString();
    EXPECT_TRUE(visitor.waitShown(QStringLiteral("call-room-left-create"))) << visitor.why();
    EXPECT_TRUE(waitGone(visitorTile));

    // Visitor opens a room of their own, then claims a full account; once confirmed, the normal shell shows.
    ASSERT_TRUE(visitor.tap(QStringLiteral("call-room-left-create"))) << visitor.why();
    ASSERT_TRUE(visitor.type(QStringLiteral("call-room-create-name"), QStringLiteral("Visitor")))
        << visitor.why();
    ASSERT_TRUE(visitor.tap(QStringLiteral("call-room-create-submit"))) << visitor.why();
    ASSERT_TRUE(visitor.waitShown(QStringLiteral("call-room-alone"))) << visitor.why();

    // Visitor leaves that room and starts again: the room is still open, and "Go to the room" takes them
    // back in as its host (no knock at their own earlier account, which nobody would answer).
    ASSERT_TRUE(visitor.tap(QStringLiteral("voice-panel-leave"))) << visitor.why();
    ASSERT_TRUE(visitor.waitShown(QStringLiteral("call-room-left:left"))) << visitor.why();
    ASSERT_TRUE(visitor.tap(QStringLiteral("call-room-left-or-create"))) << visitor.why();
    ASSERT_TRUE(visitor.type(QStringLiteral("call-room-create-name"), QStringLiteral("Visitor")))
        << visitor.why();
    ASSERT_TRUE(visitor.tap(QStringLiteral("call-room-create-submit"))) << visitor.why();
    ASSERT_TRUE(visitor.waitShown(QStringLiteral("call-room-exists"))) << visitor.why();
    ASSERT_TRUE(visitor.tap(QStringLiteral("call-room-exists-go"))) << visitor.why();
    ASSERT_TRUE(visitor.waitShown(QStringLiteral("call-room-alone")))
        << visitor.why() << "; shown: " << visitor.keys(QStringLiteral("call-room")).toStdString();
    EXPECT_TRUE(spinUntil([&] { return !visitor.keys(QStringLiteral("voice-crown:")).isEmpty(); }))
        << "the returning guest hosts the room";
    EXPECT_TRUE(visitor.keys(QStringLiteral("call-room-wait")).isEmpty())
        << visitor.keys(QStringLiteral("call-room-wait")).toStdString();

    // Anna leaves her room and joins Visitor's from its link in #general: she knocks, and Visitor lets her
    // in.
    const QString visitorCode = codeOf(visitor.textOf(QStringLiteral("call-room-alone-link")));
    ASSERT_FALSE(visitorCode.isEmpty()) << visitor.why();
    ASSERT_TRUE(postLinkInGeneral(visitorCode, [&](composer::ComposerField* field) {
        QTest::keyClicks(field, QStringLiteral("Visitor's room: ") + backend().baseUrl() +
                                    QStringLiteral("/c/") + visitorCode);
    }));
    const QString join = QStringLiteral("call-room-card-join:") + visitorCode;
    tap(join);
    const QString annasKnock = QStringLiteral("call-room-knock:") + QString::fromLatin1(kAnna.userId);
    ASSERT_TRUE(visitor.waitShown(annasKnock)) << visitor.why();
    ASSERT_TRUE(visitor.tap(QStringLiteral("call-room-knock-admit"))) << visitor.why();
    EXPECT_TRUE(waitText(QStringLiteral("voice-panel-headline"), QStringLiteral("Visitor")));
    EXPECT_TRUE(visitor.waitShown(QStringLiteral("voice-tile:") + QString::fromLatin1(kAnna.userId) +
                                  QStringLiteral(":avatar")))
        << visitor.why() << "; shown: " << visitor.keys(QStringLiteral("voice-tile")).toStdString();

    ASSERT_TRUE(visitor.tap(QStringLiteral("guest-strip-register"))) << visitor.why();
    ASSERT_TRUE(visitor.type(QStringLiteral("auth-email"), QStringLiteral("visitor@example.test")))
        << visitor.why();
    ASSERT_TRUE(visitor.type(QStringLiteral("auth-password"), QStringLiteral("visitor-pass-2027")))
        << visitor.why();
    ASSERT_TRUE(visitor.tap(QStringLiteral("auth-submit"))) << visitor.why();
    ASSERT_TRUE(visitor.waitShown(QStringLiteral("auth-pending"))) << visitor.why();
    const auto verified =
        backend().control(QStringLiteral("/accounts/verify-guest"), {{"email", "visitor@example.test"}});
    EXPECT_EQ(verified.value("ok", false), true) << verified.dump();
    EXPECT_TRUE(visitor.waitShown(QStringLiteral("server-rail"))) << visitor.why();
    visitor.stop();
}

// Anna closes her room with the guest Visitor in it: Visitor is told "Anna's call was closed" and gets the
// page of a closed call; Anna, who closed it, is told nothing.
TEST_F(CallRoomsJourney, AnnaClosesHerRoomAndOnlyTheGuestIsTold) {
    const QString code = startRoom();
    ASSERT_FALSE(code.isEmpty()) << shownLink().toStdString();
    JourneyPeer visitor;
    ASSERT_FALSE(letInAGuest(visitor, QStringLiteral("talemo://c/") + code).isEmpty());

    tap(QStringLiteral("voice-header-more"));
    tap(QStringLiteral("call-room-menu:close"));
    tap(QStringLiteral("member-confirm"));
    EXPECT_TRUE(visitor.waitText(QStringLiteral("status-toast-message"), QStringLiteral("call was closed")))
        << visitor.why();
    EXPECT_TRUE(visitor.waitShown(QStringLiteral("call-room-left:host")))
        << visitor.why() << "; shown: " << visitor.keys(QStringLiteral("call-room")).toStdString();
    EXPECT_FALSE(spinUntil(
        [&] {
            return shown(QStringLiteral("status-toast-message")) &&
                   textOf(QStringLiteral("status-toast-message")).contains(QStringLiteral("was closed"));
        },
        std::chrono::milliseconds(1500)));
    visitor.stop();
}

// Anna shares her room the ordinary way: the card's Copy puts the backend's link on the clipboard, pasted
// into #general it shows the room's live card, whose Join takes her back into the room she left; handed over
// to a client without an account, the same link brings Visitor to her knock card.
TEST_F(CallRoomsJourney, TheCopiedLinkShowsALiveCardInAChatAndBringsAGuest) {
    const QString code = startRoom();
    ASSERT_FALSE(code.isEmpty()) << shownLink().toStdString();
    QGuiApplication::clipboard()->clear();
    pressAt(QStringLiteral("call-room-alone-copy"));
    const QString link = QGuiApplication::clipboard()->text();
    EXPECT_EQ(link, backend().baseUrl() + QStringLiteral("/c/") + code);

    // She leaves the room and pastes the link into #general: the message shows the room, open, with Join.
    ASSERT_TRUE(postLinkInGeneral(code, [](composer::ComposerField* field) {
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    }));
    const QString join = QStringLiteral("call-room-card-join:") + code;
    if (const QString dir = openReviewDir(); !dir.isEmpty()) {
        EXPECT_TRUE(writeReviewPicture(window()->grab(), dir, QStringLiteral("call-rooms-copied-link-card")));
    }
    tap(join);
    ASSERT_TRUE(waitShown(QStringLiteral("call-room-alone")));
    EXPECT_FALSE(annasChannel().isEmpty()) << "she sits in her room again";

    JourneyPeer visitor;
    EXPECT_FALSE(letInAGuest(visitor, link).isEmpty());
    visitor.stop();
}

// In Workshop's sidebar the new-room row stands right under the caption, above the call rooms; a press on
// Boris's stand-up, where people knock, opens the knock card beside that row, not at the top of the sidebar.
TEST_F(CallRoomsJourney, TheAskCardOpensBesideThePressedRoomOverWhichTheNewRoomRowStands) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:244"));
    const auto entry = painted(QStringLiteral("call-room-entry"));
    const auto room = painted(QStringLiteral("ch:244"));
    ASSERT_TRUE(entry && room);
    EXPECT_LT(entry->rect.top(), room->rect.top()) << "the new-room row is above the rooms";
    EXPECT_TRUE(textOf(QStringLiteral("call-room-new")).contains(QStringLiteral("Start a call room")));
    const QRect row(room->surface->mapToGlobal(room->rect.topLeft()), room->rect.size());
    tap(QStringLiteral("ch:244"));
    const QString key = QStringLiteral("call-room-ask-card:244");
    ASSERT_TRUE(waitShown(key));
    QWidget* card = find(key);
    const QRect cardRect(card->mapToGlobal(QPoint(0, 0)), card->size());
    EXPECT_GE(cardRect.left(), row.right()) << "beside the row";
    // At the row's height: the row is the sidebar's last, so a card that does not fit under the row's top
    // opens just over it; either way it touches the row, far from the sidebar's top.
    const int gap = std::max(row.top() - cardRect.bottom(), cardRect.top() - row.bottom());
    EXPECT_LE(gap, 40) << "card " << cardRect.top() << "-" << cardRect.bottom() << " row " << row.top() << "-"
                       << row.bottom();
}

}  // namespace
}  // namespace talemo::test

namespace talemo::test {
namespace {

// Boris's stand-up ("StandUp7", seated in channel 244) asks who comes by its link; the backend answers for
// Boris.
constexpr char kStandUpLink[] = "talemo://c/StandUp7";
const QString kStandUpChannel = QStringLiteral("244");

// A link handed to Anna's running client from outside (another program ran `talemo <link>`): the room's card
// asks first; Join knocks, and once Boris lets her in she sits in the room with the microphone closed, which
// she opens herself.
TEST_F(CallRoomsJourney, AnOutsideLinkAsksAFullAccountFirstAndJoinsWithTheMicrophoneClosed) {
    window()->resize(1400, 900);
    signIn(kAnna);
    const auto voice = [&] { return ui::envOf(window()).container()->read(voice::voiceControllerProvider); };
    ASSERT_FALSE(voice().muted) << "the microphone is open before the link";
    accounts::LaunchLinkSource::instance().deliverHandOver(QVariantList{QString::fromLatin1(kStandUpLink)});
    ASSERT_TRUE(waitShown(QStringLiteral("call-room-link-confirm")));
    EXPECT_TRUE(waitText(QStringLiteral("call-room-link-confirm-body"), QStringLiteral("2")));
    EXPECT_FALSE(voice().active) << "nothing is joined before the question is answered";
    if (const QString dir = openReviewDir(); !dir.isEmpty()) {
        EXPECT_TRUE(
            writeReviewPicture(window()->grab(), dir, QStringLiteral("call-rooms-outside-link-confirm")));
    }
    tap(QStringLiteral("call-room-link-join"));
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto& request =
                ui::envOf(window()).container()->read(calls::callRoomsControllerProvider).request;
            return request && request->status == calls::CallRoomRequestStatus::waiting;
        },
        kShowWait));
    backend().control(QStringLiteral("/call-rooms/answer"), {{"roomId", "cr-1"}, {"userId", kAnna.userId}});
    ASSERT_TRUE(
        spinUntil([&] { return voice().active && voice().active->id == kStandUpChannel; }, kShowWait));
    EXPECT_TRUE(voice().muted);
    EXPECT_TRUE(seatedIn(kAnna.userId, kStandUpChannel, true)) << "the backend hears a closed microphone";

    tap(QStringLiteral("user-panel-mute"));
    EXPECT_TRUE(spinUntil([&] { return !voice().muted; }, kShowWait));
    EXPECT_TRUE(seatedIn(kAnna.userId, kStandUpChannel, false));
    tap(QStringLiteral("voice-panel-leave"));
    EXPECT_TRUE(spinUntil([&] { return !voice().active; }, kShowWait));
}

// The closed microphone belongs to the join the outside link asked for: once Anna takes that request back
// from the stand-up's card in #general, the card's own Join lets her in with the microphone open.
TEST_F(CallRoomsJourney, AnOutsideLinkTakenBackLeavesTheChatCardsJoinWithTheMicrophoneOpen) {
    window()->resize(1400, 900);
    signIn(kAnna);
    const auto voice = [&] { return ui::envOf(window()).container()->read(voice::voiceControllerProvider); };
    const auto request = [&] {
        return ui::envOf(window()).container()->read(calls::callRoomsControllerProvider).request;
    };
    accounts::LaunchLinkSource::instance().deliverHandOver(QVariantList{QString::fromLatin1(kStandUpLink)});
    ASSERT_TRUE(waitShown(QStringLiteral("call-room-link-confirm")));
    tap(QStringLiteral("call-room-link-join"));
    ASSERT_TRUE(spinUntil(
        [&] { return request() && request()->status == calls::CallRoomRequestStatus::waiting; }, kShowWait));

    const QString code = codeOf(QString::fromLatin1(kStandUpLink));
    const QString link = backend().baseUrl() + QStringLiteral("/c/") + code;
    ASSERT_TRUE(sendInGeneral([&](composer::ComposerField* field) { QTest::keyClicks(field, link); }));
    ASSERT_TRUE(waitShown(QStringLiteral("call-room-card-withdraw:") + code))
        << shownKeys(QStringLiteral("call-room-card")).join(u',').toStdString();
    tap(QStringLiteral("call-room-card-withdraw:") + code);
    ASSERT_TRUE(spinUntil([&] { return !request(); }, kShowWait));

    ASSERT_TRUE(waitText(QStringLiteral("call-room-card-join:") + code, QStringLiteral("Join")));
    tap(QStringLiteral("call-room-card-join:") + code);
    ASSERT_TRUE(spinUntil(
        [&] { return request() && request()->status == calls::CallRoomRequestStatus::waiting; }, kShowWait));
    backend().control(QStringLiteral("/call-rooms/answer"), {{"roomId", "cr-1"}, {"userId", kAnna.userId}});
    ASSERT_TRUE(
        spinUntil([&] { return voice().active && voice().active->id == kStandUpChannel; }, kShowWait));
    EXPECT_FALSE(voice().muted);
    EXPECT_TRUE(seatedIn(kAnna.userId, kStandUpChannel, false)) << "the backend hears an open microphone";
    tap(QStringLiteral("voice-panel-leave"));
    EXPECT_TRUE(spinUntil([&] { return !voice().active; }, kShowWait));
}

// A guest sits in Anna's room when a link to Boris's stand-up comes from outside: the guest is asked too
// and stays in Anna's room meanwhile; Join knocks, and once let in the guest sits there with the microphone
// closed.
TEST_F(CallRoomsJourney, AnOutsideLinkAsksAGuestFirstAndJoinsWithTheMicrophoneClosed) {
    const QString code = startRoom();
    ASSERT_FALSE(code.isEmpty()) << shownLink().toStdString();
    const QString annas = annasChannel();
    ASSERT_FALSE(annas.isEmpty());
    JourneyPeer visitor;
    const QString visitorId = letInAGuest(visitor, QStringLiteral("talemo://c/") + code);
    ASSERT_FALSE(visitorId.isEmpty());
    const std::string guest = visitorId.toStdString();
    // The link that brought Visitor came from outside too: Visitor sits in Anna's room with the microphone
    // closed, and opens it.
    ASSERT_TRUE(seatedIn(guest, annas, true));
    ASSERT_TRUE(visitor.tap(QStringLiteral("call-controls-mute"))) << visitor.why();
    ASSERT_TRUE(seatedIn(guest, annas, false));

    ASSERT_TRUE(visitor.deliverLink(QString::fromLatin1(kStandUpLink))) << visitor.why();
    ASSERT_TRUE(visitor.waitShown(QStringLiteral("call-room-link-confirm")))
        << visitor.why() << "; shown: " << visitor.keys(QStringLiteral("call-room")).toStdString();
    EXPECT_TRUE(seatedIn(guest, annas, false)) << "still in Anna's room while asked";
    EXPECT_TRUE(visitor.keys(QStringLiteral("call-room-wait")).isEmpty())
        << visitor.keys(QStringLiteral("call-room-wait")).toStdString();
    ASSERT_TRUE(visitor.tap(QStringLiteral("call-room-link-join"))) << visitor.why();
    ASSERT_TRUE(visitor.waitShown(QStringLiteral("call-room-wait:waiting")))
        << visitor.why() << "; shown: " << visitor.keys(QStringLiteral("call-room")).toStdString();
    backend().control(QStringLiteral("/call-rooms/answer"), {{"roomId", "cr-1"}, {"userId", guest}});
    // Leaving Anna's room for the stand-up is asked as every switch is.
    ASSERT_TRUE(visitor.waitShown(QStringLiteral("voice-switch-go"))) << visitor.why();
    ASSERT_TRUE(visitor.tap(QStringLiteral("voice-switch-go"))) << visitor.why();
    EXPECT_TRUE(seatedIn(guest, kStandUpChannel, true)) << "let in with the microphone closed";
    visitor.stop();
}

}  // namespace
}  // namespace talemo::test
