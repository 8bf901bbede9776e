// What the call screens show of a call room: the alone card, the room's rows of the header menu, and the
// texts of failed room operations.
#include <gtest/gtest.h>
#include <cstdlib>

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>

#include "call_view_fixture.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/platform/window_state.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/screens/stage/call_room_stage.h"
#include "features/calls/rooms/screens/stage/guest_marks.h"
#include "review_support.h"
#include "run_task.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"

namespace talemo::test {
namespace {

using namespace std::chrono_literals;

class CallRoomCardsTest : public CallViewTest {
protected:
    contracts::CallRoomPayload room(std::optional<QString> host) { return standupRoom(std::move(host)); }
    void learn(const contracts::CallRoomPayload& r) {
        graph.read(calls::callRoomsControllerProvider.notifier()).upsert(r);
        settle();
    }
    std::vector<QString> menuKeys() const {
        std::vector<QString> keys;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (w->isVisible() && w->objectName().startsWith(QLatin1String("call-room-menu:")) &&
                !w->objectName().endsWith(QLatin1String("-switch")))
                keys.push_back(w->objectName());
        std::sort(keys.begin(), keys.end());
        return keys;
    }
};

// Alone in the room: its card instead of the one tile, the link without its scheme, the host's switch.
// Somebody joining brings the tiles back.
TEST_F(CallRoomCardsTest, AloneInARoomTheCardOffersTheLinkAndTheHostsSwitch) {
    show();
    learn(room(QStringLiteral("me")));
    voice().setState(stateIn(QStringLiteral("c1"), {person("me")}, true));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("call-room-alone")));
    EXPECT_TRUE(tiles().empty());
    // The card stands in the middle of the stage, at most 440 wide.
    {
        QWidget* card = shown(QStringLiteral("call-room-alone"));
        QWidget* area = shown(QStringLiteral("call-room-alone-area"));
        ASSERT_TRUE(card && area);
        EXPECT_GT(area->width(), 440 + 80) << "a stage wider than the card";
        EXPECT_LE(card->width(), 440);
        const int cardMiddle = card->mapTo(window.get(), card->rect().center()).x();
        const int areaMiddle = area->mapTo(window.get(), area->rect().center()).x();
        EXPECT_LE(std::abs(cardMiddle - areaMiddle), 2) << cardMiddle << " vs " << areaMiddle;
    }
    EXPECT_EQ(shown<QLineEdit>(QStringLiteral("call-room-alone-link"))->text(),
              QStringLiteral("talemo.test/c/StandUp7"));
    shown<ui::AppButton>(QStringLiteral("call-room-alone-copy"))->activate();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://talemo.test/c/StandUp7"));

    // The switch asks the server and shows what the room record says once it comes back.
    auto updated = room(QStringLiteral("me"));
    updated.askWithLink = true;
    gateway->reply(QStringLiteral("call-room:update"), updated.toJson(), {.delay = 100ms});
    auto* ask = shown<ui::ClassicSwitch>(QStringLiteral("call-room-alone-ask"));
    ASSERT_TRUE(ask);
    ask->activate();
    settle();
    ASSERT_EQ(gateway->payloads(QStringLiteral("call-room:update")).size(), 1u);
    EXPECT_EQ(gateway->payloads(QStringLiteral("call-room:update")).front(),
              (Json{{"roomId", "cr-1"}, {"askWithLink", true}}));
    EXPECT_FALSE(ask->value());
    clock.advance(100ms);
    settle();
    EXPECT_TRUE(ask->value());

    voice().setState(stateIn(QStringLiteral("c1"), {person("me"), person("u2")}, true));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("call-room-alone")));
    EXPECT_EQ(tiles().size(), 2u);
}

// On the phone the copy control is a 48 square with its tooltip, and the share button hands the full link
// on (this desktop's share puts it on the clipboard).
TEST_F(CallRoomCardsTest, OnThePhoneTheAloneCardSharesTheFullLink) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(400, 800);
    show();
    view->setGeometry(0, 0, 400, 800);
    learn(room(QStringLiteral("me")));
    voice().setState(stateIn(QStringLiteral("c1"), {person("me")}, true));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("call-room-alone")));
    auto* copy = shown<ui::AppButton>(QStringLiteral("call-room-alone-copy"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->size(), QSize(48, 48));
    EXPECT_EQ(copy->toolTip(), translator.t("callRoom.alone.copy"));
    auto* share = shown<ui::AppButton>(QStringLiteral("call-room-alone-share"));
    ASSERT_TRUE(share);
    EXPECT_EQ(share->label(), translator.t("callRoom.alone.share"));
    if (const QString dir = openReviewDir(); !dir.isEmpty()) {
        ui::loadAppFonts();
        settle();
        writeReviewPicture(view->grab(), dir, QStringLiteral("call-room-alone-phone"));
    }
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(share, Qt::LeftButton, {}, share->rect().center());
    settle();
    EXPECT_TRUE(spinUntil(
        [] {
            return QGuiApplication::clipboard()->text() == QStringLiteral("https://talemo.test/c/StandUp7");
        },
        2s));
}

TEST_F(CallRoomCardsTest, AGuestOfTheRoomSeesTheLinkButNoSwitch) {
    show();
    learn(room(QStringLiteral("u9")));
    voice().setState(stateIn(QStringLiteral("c1"), {person("me")}, true));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("call-room-alone")));
    EXPECT_TRUE(shown(QStringLiteral("call-room-alone-link")));
    EXPECT_FALSE(shown(QStringLiteral("call-room-alone-ask")));
    // Not in the room's channel: no card.
    voice().setState(stateIn(QStringLiteral("c1"), {person("u2")}, false));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("call-room-alone")));
}

// The header's menu starts with the room's rows and, for the host, ends with closing the room, which asks
// first.
TEST_F(CallRoomCardsTest, TheHeaderMenuCarriesTheRoomsRowsByRole) {
    show();
    voice().setState(stateIn(QStringLiteral("c1"), {person("me"), person("u2")}, true));
    learn(room(QStringLiteral("u2")));
    shown<ui::ChromeButton>(QStringLiteral("voice-header-more"))->activate();
    settle();
    EXPECT_EQ(menuKeys(), std::vector<QString>{QStringLiteral("call-room-menu:copy")});
    EXPECT_TRUE(shown(QStringLiteral("voice-menu:diagnostics")));
    for (ui::Layer* layer : window->findChildren<ui::Layer*>()) layer->close();
    settle();

    learn(room(QStringLiteral("me")));
    shown<ui::ChromeButton>(QStringLiteral("voice-header-more"))->activate();
    settle();
    EXPECT_EQ(menuKeys(),
              (std::vector<QString>{
                  QStringLiteral("call-room-menu:ask"), QStringLiteral("call-room-menu:close"),
                  QStringLiteral("call-room-menu:copy"), QStringLiteral("call-room-menu:new-link"),
                  QStringLiteral("call-room-menu:rename")}));
    gateway->reply(QStringLiteral("call-room:close"), nullptr);
    shown<ui::ChromeButton>(QStringLiteral("call-room-menu:close"))->activate();
    settle();
    EXPECT_TRUE(gateway->payloads(QStringLiteral("call-room:close")).empty());
    auto* yes = shown<ui::ChromeButton>(QStringLiteral("member-confirm"));
    ASSERT_TRUE(yes);
    yes->activate();
    settle();
    ASSERT_EQ(gateway->payloads(QStringLiteral("call-room:close")).size(), 1u);
    EXPECT_EQ(gateway->payloads(QStringLiteral("call-room:close")).front(), (Json{{"roomId", "cr-1"}}));
}

// The open menu's knocking switch shows the room as the server answers, and each tap on its row asks for
// the opposite of what the room holds then.
TEST_F(CallRoomCardsTest, TheMenusKnockingSwitchFollowsTheRoomAcrossTaps) {
    show();
    voice().setState(stateIn(QStringLiteral("c1"), {person("me"), person("u2")}, true));
    learn(room(QStringLiteral("me")));
    shown<ui::ChromeButton>(QStringLiteral("voice-header-more"))->activate();
    settle();
    auto* toggle = shown<ui::ClassicSwitch>(QStringLiteral("call-room-menu:ask-switch"));
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->value());
    for (const bool ask : {true, false, true}) {
        SCOPED_TRACE(ask);
        auto updated = room(QStringLiteral("me"));
        updated.askWithLink = ask;
        gateway->reply(QStringLiteral("call-room:update"), updated.toJson());
        QWidget* row = shown(QStringLiteral("call-room-menu:ask"));
        ASSERT_TRUE(row);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
        settle();
        EXPECT_EQ(gateway->payloads(QStringLiteral("call-room:update")).back(),
                  (Json{{"roomId", "cr-1"}, {"askWithLink", ask}}));
        EXPECT_EQ(toggle->value(), ask);
    }
}

// The host renames the room from the menu: the same name with spaces around sends nothing, a new one goes
// as typed and the room the server answers is the one the call screens show; a new link is copied.
TEST_F(CallRoomCardsTest, RenamingAndANewLinkGoThroughTheRoomsAndTheirAnswer) {
    show();
    voice().setState(stateIn(QStringLiteral("c1"), {person("me"), person("u2")}, true));
    learn(room(QStringLiteral("me")));
    const auto rename = [&](const QString& typed) {
        shown<ui::ChromeButton>(QStringLiteral("voice-header-more"))->activate();
        settle();
        shown<ui::ChromeButton>(QStringLiteral("call-room-menu:rename"))->activate();
        settle();
        QWidget* group = shown(QStringLiteral("member-prompt-field"));
        auto* field = group ? group->findChild<QLineEdit*>() : nullptr;
        ASSERT_TRUE(field);
        field->setText(typed);
        shown<ui::ChromeButton>(QStringLiteral("member-prompt-submit"))->activate();
        settle();
    };
    rename(QStringLiteral("  Stand-up "));
    EXPECT_TRUE(gateway->payloads(QStringLiteral("call-room:update")).empty());

    contracts::CallRoomPayload renamed = room(QStringLiteral("me"));
    renamed.name = QStringLiteral("Planning");
    gateway->reply(QStringLiteral("call-room:update"), renamed.toJson());
    rename(QStringLiteral(" Planning "));
    ASSERT_EQ(gateway->payloads(QStringLiteral("call-room:update")).size(), 1u);
    EXPECT_EQ(gateway->payloads(QStringLiteral("call-room:update")).front()["name"], " Planning ");
    EXPECT_EQ(graph.read(calls::callRoomOfChannelProvider(QStringLiteral("c1")))->name,
              QStringLiteral("Planning"));
    EXPECT_EQ(shown<ui::TextBox>(QStringLiteral("voice-header-name"))->text(), QStringLiteral("Planning"))
        << "the header names the room as it is now";

    contracts::CallRoomPayload renewed = renamed;
    renewed.code = QStringLiteral("NewCode9");
    renewed.url = QStringLiteral("https://talemo.test/c/NewCode9");
    gateway->reply(QStringLiteral("call-room:new-link"), renewed.toJson());
    shown<ui::ChromeButton>(QStringLiteral("voice-header-more"))->activate();
    settle();
    shown<ui::ChromeButton>(QStringLiteral("call-room-menu:new-link"))->activate();
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://talemo.test/c/NewCode9"));
    EXPECT_EQ(graph.read(calls::callRoomOfChannelProvider(QStringLiteral("c1")))->code,
              QStringLiteral("NewCode9"));
}

// The host's rows for a muted person without camera or screen: the head, the host role and removal; a
// guest's head says the person has no account. Handing over the host role takes the server's answer.
TEST_F(CallRoomCardsTest, ThePersonRowsFollowThePersonAndHandTheRoomOver) {
    show();
    voice().setState(stateIn(QStringLiteral("c1"), {person("me"), person("u2")}, true));
    learn(room(QStringLiteral("me")));
    contracts::VoiceParticipant muted;
    muted.userId = QStringLiteral("u2");
    muted.username = QStringLiteral("vera");
    muted.muted = true;
    std::vector<QString> keys;
    bool ran = false;
    const auto run = [&ran](std::function<void()> step) {
        ran = true;
        step();
    };
    std::vector<QWidget*> rows = calls::callRoomPersonItems(window.get(), room(QStringLiteral("me")), muted,
                                                            QStringLiteral("Vera"), true, run);
    for (QWidget* row : rows)
        if (row->objectName().startsWith(QLatin1String("call-room-person:")))
            keys.push_back(row->objectName());
    EXPECT_EQ(keys, (std::vector<QString>{QStringLiteral("call-room-person:head"),
                                          QStringLiteral("call-room-person:host"),
                                          QStringLiteral("call-room-person:remove")}));
    EXPECT_TRUE(rows.front()->findChild<QWidget*>(QStringLiteral("call-room-person:no-account")));

    contracts::CallRoomPayload handed = room(QStringLiteral("u2"));
    gateway->reply(QStringLiteral("call-room:make-host"), handed.toJson());
    for (QWidget* row : rows)
        if (row->objectName() == QStringLiteral("call-room-person:host"))
            if (auto* button = dynamic_cast<ui::ChromeButton*>(row)) button->activate();
    settle();
    EXPECT_TRUE(ran) << "the row closes the menu first";
    ASSERT_EQ(gateway->payloads(QStringLiteral("call-room:make-host")).size(), 1u);
    EXPECT_EQ(graph.read(calls::callRoomOfChannelProvider(QStringLiteral("c1")))->hostId,
              std::optional<QString>(QStringLiteral("u2")));
    for (QWidget* row : rows) delete row;
}

// The host role goes elsewhere while the room's menu is open: its host rows and the close row go with it.
TEST_F(CallRoomCardsTest, AnOpenMenuLosesTheHostRowsWithTheHostRole) {
    show();
    voice().setState(stateIn(QStringLiteral("c1"), {person("me"), person("u2")}, true));
    learn(room(QStringLiteral("me")));
    shown<ui::ChromeButton>(QStringLiteral("voice-header-more"))->activate();
    settle();
    ASSERT_EQ(menuKeys().size(), 5u);
    QWidget* card = shown(QStringLiteral("context-menu-card"));
    ASSERT_TRUE(card);
    const int tall = card->height();
    learn(room(QStringLiteral("u2")));
    EXPECT_EQ(menuKeys(), std::vector<QString>{QStringLiteral("call-room-menu:copy")});
    EXPECT_LT(card->height(), tall) << "the card keeps no room for the rows that went";
}

TEST_F(CallRoomCardsTest, FailureCodesPickTheirSentence) {
    const auto gatewayFailure = [](const char* code) {
        return std::make_exception_ptr(net::GatewayException(QString::fromLatin1(code)));
    };
    const struct {
        std::exception_ptr failure;
        QString text;
    } cases[] = {
        {gatewayFailure("call_room_not_found"), translator.t("callRoom.error.closed")},
        {gatewayFailure("call_room_banned"), translator.t("callRoom.error.removed")},
        {gatewayFailure("call_room_knock_limit"), translator.t("callRoom.ask.noMore")},
        {gatewayFailure("call_room_too_often"), translator.plural("callRoom.error.tooOften", 20)},
        {gatewayFailure("Something else"), translator.t("callRoom.error.failed")},
        {std::make_exception_ptr(std::runtime_error("boom")), translator.t("callRoom.error.failed")},
    };
    for (const auto& c : cases) EXPECT_EQ(calls::callRoomErrorText(translator, c.failure), c.text);
    EXPECT_TRUE(translator.plural("callRoom.error.tooOften", 20).contains(QStringLiteral("20")));
}

}  // namespace
}  // namespace talemo::test

namespace talemo::test {
namespace {

Json knockOf(const char* userId, const char* name, const char* at, bool guest = false) {
    return {{"roomId", "cr-1"},
            {"user", {{"id", userId}, {"username", name}, {"displayName", name}}},
            {"guest", guest},
            {"via", "link"},
            {"at", at}};
}

// The host sees the oldest knock with let-in and decline; more knocks add the footer, which shows them all
// and stays so; a knock the server takes back leaves the card.
TEST_F(CallRoomCardsTest, TheHostAnswersKnocksFromTheCardOverTheCall) {
    show();
    learn(room(QStringLiteral("me")));
    voice().setState(stateIn(QStringLiteral("c1"), {person("me"), person("u2")}, true));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("call-room-knocks")));
    gateway->push(QStringLiteral("call-room:knock"), knockOf("k1", "kira", "2026-01-01T00:00:00Z", true));
    settle();
    auto* card = shown(QStringLiteral("call-room-knocks"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->width(), 340);
    EXPECT_EQ(card->geometry().right() + 1, view->width() - 16);
    ASSERT_TRUE(shown(QStringLiteral("call-room-knock:k1")));
    EXPECT_FALSE(shown(QStringLiteral("call-room-knocks-all")));
    // A guest's knock: the guest chip before where it came from; the knocker's name in semi-bold.
    const QString meta = shown<ui::TextBox>(QStringLiteral("call-room-knock-meta"))->text();
    EXPECT_TRUE(meta.startsWith(translator.t("callRoom.knock.viaLink"))) << meta.toStdString();
    auto* chip = shown<calls::GuestChip>(QStringLiteral("call-room-knock-guest"));
    ASSERT_TRUE(chip);
    EXPECT_FALSE(chip->onMedia());
    EXPECT_LT(chip->geometry().right(), shown(QStringLiteral("call-room-knock-meta"))->geometry().left());
    auto* title = shown<calls::CallRoomKnockTitle>(QStringLiteral("call-room-knock-title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("kira ") + translator.t("callRoom.knock.asks"));
    EXPECT_EQ(title->weightAt(0), 600);
    EXPECT_EQ(title->weightAt(3), 600);
    EXPECT_EQ(title->weightAt(5), 400);

    gateway->reply(QStringLiteral("call-room:answer"), nullptr);
    shown(QStringLiteral("call-room-knock:k1"))
        ->findChild<ui::AppButton*>(QStringLiteral("call-room-knock-admit"))
        ->activate();
    settle();
    ASSERT_EQ(gateway->payloads(QStringLiteral("call-room:answer")).size(), 1u);
    const Json answer = gateway->payloads(QStringLiteral("call-room:answer")).front();
    EXPECT_EQ(answer["roomId"], "cr-1");
    EXPECT_EQ(answer["userId"], "k1");
    EXPECT_EQ(answer["admit"], true);

    gateway->push(QStringLiteral("call-room:knock"), knockOf("k2", "lev", "2026-01-01T00:00:01Z"));
    gateway->push(QStringLiteral("call-room:knock"), knockOf("k3", "mira", "2026-01-01T00:00:02Z"));
    settle();
    EXPECT_TRUE(shown(QStringLiteral("call-room-knock:k1")));
    EXPECT_FALSE(shown(QStringLiteral("call-room-knock:k2")));
    auto* more = shown<ui::AppButton>(QStringLiteral("call-room-knocks-more"));
    ASSERT_TRUE(more);
    EXPECT_EQ(more->label(), translator.plural("callRoom.knock.more", 2));
    EXPECT_TRUE(shown(QStringLiteral("call-room-knocks-all")));
    more->activate();
    settle();
    for (const char* id : {"call-room-knock:k1", "call-room-knock:k2", "call-room-knock:k3"})
        EXPECT_TRUE(shown(QString::fromLatin1(id))) << id;
    EXPECT_FALSE(shown(QStringLiteral("call-room-knocks-more")));

    gateway->push(QStringLiteral("call-room:knock-gone"), {{"roomId", "cr-1"}, {"userId", "k1"}});
    settle();
    EXPECT_FALSE(shown(QStringLiteral("call-room-knock:k1")));
    EXPECT_TRUE(shown(QStringLiteral("call-room-knock:k3")));

    // Not the host (any more): no card.
    learn(room(QStringLiteral("u2")));
    EXPECT_FALSE(shown(QStringLiteral("call-room-knocks")));
}

// Several knocks, opened up, never cover the alone card of a narrow stage: it keeps below them.
TEST_F(CallRoomCardsTest, OpenKnocksKeepClearOfTheAloneCard) {
    show();
    view->setGeometry(0, 0, 800, 800);
    learn(room(QStringLiteral("me")));
    voice().setState(stateIn(QStringLiteral("c1"), {person("me")}, true));
    settle();
    for (const char* id : {"k1", "k2", "k3"})
        gateway->push(QStringLiteral("call-room:knock"), knockOf(id, id, "2026-01-01T00:00:00Z"));
    settle();
    auto* more = shown<ui::AppButton>(QStringLiteral("call-room-knocks-more"));
    ASSERT_TRUE(more);
    QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
    settle();
    QWidget* knocks = shown(QStringLiteral("call-room-knocks"));
    QWidget* alone = shown(QStringLiteral("call-room-alone"));
    ASSERT_TRUE(knocks && alone);
    ASSERT_TRUE(shown(QStringLiteral("call-room-knock:k3")));
    const QRect k(knocks->mapTo(window.get(), QPoint()), knocks->size());
    const QRect a(alone->mapTo(window.get(), QPoint()), alone->size());
    EXPECT_FALSE(k.intersects(a)) << "knocks " << k.top() << "-" << k.bottom() << ", card from " << a.top();
}

TEST(CallRoomKnockTimes, WaitingIsMinutesAndTwoDigitSecondsNeverNegative) {
    using std::chrono::milliseconds;
    const struct {
        milliseconds waited;
        const char* text;
    } cases[] = {{milliseconds(7'400), "0:07"},
                 {milliseconds(65'000), "1:05"},
                 {milliseconds(720'000), "12:00"},
                 {milliseconds(0), "0:00"},
                 {milliseconds(-65'000), "0:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(calls::knockWaitingText(c.waited), QString::fromLatin1(c.text)) << c.waited.count();
}

}  // namespace
}  // namespace talemo::test
