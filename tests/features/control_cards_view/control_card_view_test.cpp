// The card view by key, offscreen on the manual clock: the lamp and strip of each state, the buttons each
// level is offered, the press flow with its confirmation, replies, tooltips, the watch, and typed text
// across a push of the card.
#include "features/control/cards/view/control_card_view.h"

#include <gtest/gtest.h>

#include <map>

#include <QClipboard>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>
#include <nlohmann/json.hpp>

#include "card_test_world.h"
#include "core/contracts/server.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/list/rows/row_blocks.h"
#include "features/control/cards/cards_controller.h"
#include "features/control/cards/view/card_press.h"
#include "features/servers/servers_controller.h"
#include "manual_clock.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using talemo::Json;

namespace {

Json baseCard() {
    return Json{{"id", "c1"},
                {"controlId", "k1"},
                {"controlName", "Press line"},
                {"name", "Players"},
                {"state", "ok"},
                {"valuesAt", "2027-01-01T00:00:00Z"},
                {"fields",
                 {{{"id", "online"}, {"path", "p"}, {"label", "Online"}, {"kind", "bar"}},
                  {{"id", "say"}, {"path", ""}, {"label", "Say"}, {"kind", "input"}, {"width", "full"}}}},
                {"values", {{"online", {{"v", 5}, {"max", 24}}}}},
                {"buttons",
                 {{{"id", "kick"}, {"scenarioId", "s-kick"}, {"label", "Kick"}, {"dangerous", true}},
                  {{"id", "greet"}, {"scenarioId", "s-greet"}, {"label", "Greet"}, {"audience", "channel"}},
                  {{"id", "send"}, {"scenarioId", "s-say"}, {"label", "Send"}, {"element", "say"}}}}};
}

// The base card with one full-width table of players (name and ping) holding `rows`.
Json tableCard(const Json& rows) {
    Json card = baseCard();
    card["fields"] = {
        {{"id", "t"},
         {"path", "p"},
         {"label", "Players"},
         {"kind", "table"},
         {"width", "full"},
         {"columns", {{{"path", "name"}, {"label", "Name"}}, {{"path", "ping"}, {"label", "Ping"}}}}}};
    card["values"] = {{"t", {{"v", rows.size()}, {"rows", rows}, {"total", rows.size()}}}};
    return card;
}

// A card with a select and an input, each with its go control labelled `pick` and `send`.
Json elementsCard(const char* pick, const char* send) {
    return {{"id", "c2"},
            {"controlId", "k1"},
            {"controlName", "Press line"},
            {"name", "Controls"},
            {"state", "ok"},
            {"valuesAt", "2027-01-01T00:00:00Z"},
            {"fields",
             {{{"id", "level"},
               {"path", "p"},
               {"label", "Map"},
               {"kind", "select"},
               {"width", "half"},
               {"choices", {"de_press", "de_dust"}}},
              {{"id", "say"},
               {"path", ""},
               {"label", "Say"},
               {"kind", "input"},
               {"width", "full"},
               {"placeholder", "A line for everyone"}}}},
            {"values", {{"level", {{"v", "de_press"}}}}},
            {"buttons",
             {{{"id", "b2"}, {"scenarioId", "s"}, {"label", pick}, {"element", "level"}},
              {{"id", "b3"}, {"scenarioId", "s"}, {"label", send}, {"element", "say"}}}}};
}

// "Kick" on each row of the table "t", asking for the row's "name".
Json kickOnEachRow() {
    return {{"id", "kick"},
            {"scenarioId", "s"},
            {"label", "Kick"},
            {"row", "t"},
            {"inputs", {{{"name", "name"}, {"type", "string"}}}}};
}

class CardViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.setWallMs(1'798'761'600'000);  // 2027-01-01T00:00:00Z
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        fake->setConnected(true);
        fake->setFeatures({"controlScenarioRights"});
        container = test::cardsContainer(fake, &clock, test::serverWithControls({"k1"}));
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        view = nullptr;
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        container.reset();
        state::drainMicrotasks();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
    }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }
    void show(Json card, std::optional<QString> level = QStringLiteral("buttons")) {
        if (level) {
            // The level as the server gave it.
            fake->reply("control:get",
                        Json{{"channelId", "k1"}, {"serverId", "s"}, {"level", level->toStdString()}},
                        {.times = 0});
        }
        auto payload = std::make_shared<const contracts::ControlCardPayload>(
            contracts::ControlCardPayload::fromJson(card));
        if (!view) {
            view = new ControlCardView(container.get(), "m1", "conv", payload, phone, false, window.get());
            view->setGeometry(10, 10, 640, 600);
            view->show();
        } else {
            view->setCard(payload);
        }
        if (level) runCards([&] { return cards().level("k1"); });
        settle();
    }
    template <class F>
    void runCards(F f) {
        auto task = f();
        for (int i = 0; i < 20 && !task.isReady(); ++i) settle();
    }
    ControlCardsController& cards() { return container->read(controlCardsControllerProvider.notifier()); }
    std::optional<ui::RowBlock::Piece> part(const QString& key) {
        for (const auto& p : view->parts())
            if (p.key == key) return p;
        return std::nullopt;
    }
    QWidget* find(const QString& key) { return window->findChild<QWidget*>(key); }
    // A press at the widget's place, sent to the window.
    void tap(const QString& key) {
        QWidget* w = find(key);
        ASSERT_NE(w, nullptr) << key.toStdString();
        const QPoint at = w->mapTo(window.get(), w->rect().center());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
        settle();
    }

    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    ControlCardView* view = nullptr;
    bool phone = false;
};

}  // namespace

TEST_F(CardViewTest, LampAndStripFollowTheCardState) {
    const auto tr = container->read(i18n::translatorProvider);
    struct Row {
        Json change;
        QString lamp;
        std::optional<QString> strip;
    };
    const Row rows[] = {
        {Json::object(), tr.t("controlCard.lamp.online"), std::nullopt},
        {{{"controlState", "off"}}, tr.t("controlCard.lamp.off"), QStringLiteral("off")},
        {{{"controlState", "held"}}, tr.t("controlCard.lamp.held"), QStringLiteral("held")},
        {{{"enabled", false}}, tr.t("controlCard.lamp.disabled"), QStringLiteral("disabled")},
        {{{"state", "down"}}, tr.t("controlCard.lamp.offlineNever"), QStringLiteral("down")},
        {{{"state", "first"}}, tr.t("controlCard.lamp.first"), std::nullopt},
    };
    for (const Row& r : rows) {
        Json card = baseCard();
        card.update(r.change);
        show(card);
        const auto lamp = part("control-card-lamp:c1");
        ASSERT_TRUE(lamp);
        EXPECT_EQ(lamp->text, r.lamp) << r.change.dump();
        if (r.strip)
            EXPECT_TRUE(part("control-card-strip:c1:" + *r.strip)) << r.change.dump();
        else
            EXPECT_FALSE(part("strip")) << r.change.dump();
    }
}

TEST_F(CardViewTest, EachLevelIsOfferedItsButtons) {
    show(baseCard(), QStringLiteral("buttons"));
    EXPECT_TRUE(find("control-card-button:c1:kick"));
    EXPECT_TRUE(find("control-card-button:c1:greet"));
    EXPECT_TRUE(find("control-card-input:c1:say"));
    view->deleteLater();
    view = nullptr;
    settle();
    container->read(controlCardsControllerProvider.notifier());
    fake->reply("control:get", Json{{"channelId", "k1"}, {"serverId", "s"}, {"level", "none"}},
                {.times = 0, .first = true});
    fake->push("control:updated", Json{{"channelId", "k1"}});
    show(baseCard(), QStringLiteral("none"));
    EXPECT_FALSE(find("control-card-button:c1:kick"));
    EXPECT_TRUE(find("control-card-button:c1:greet"));
    EXPECT_FALSE(find("control-card-input:c1:say"));
}

TEST_F(CardViewTest, ADangerousButtonWithoutConfirmIsConfirmedThenRunsAndShowsItsReply) {
    show(baseCard());
    fake->reply("control:card:press", Json{{"runId", "r1"}});
    tap("control-card-button:c1:kick");
    ASSERT_TRUE(find("control-card-confirm"));
    EXPECT_TRUE(fake->payloads("control:card:press").empty());
    tap("control-card-confirm-go");
    ASSERT_EQ(fake->payloads("control:card:press").size(), 1u);
    EXPECT_EQ(fake->payloads("control:card:press")[0]["buttonId"], "kick");
    fake->push("control:card:reply",
               Json{{"cardId", "c1"}, {"conversationId", "conv"}, {"runId", "r1"}, {"text", "kicked Zed"}});
    settle();
    const auto reply = part("control-card-reply:r1");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, "kicked Zed");
    tap("control-card-reply-hide:r1");
    EXPECT_FALSE(part("control-card-reply:r1"));
}

TEST_F(CardViewTest, AFailedRunShowsItsErrorAsTheTooltip) {
    show(baseCard());
    fake->reply("control:card:press", Json{{"runId", "r2"}});
    tap("control-card-button:c1:greet");
    fake->push("control:card:pressed", Json{{"cardId", "c1"},
                                            {"buttonId", "greet"},
                                            {"runId", "r2"},
                                            {"status", "failed"},
                                            {"error", "no player"}});
    settle();
    QWidget* pill = find("control-card-button:c1:greet");
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(pill->toolTip().contains("no player")) << pill->toolTip().toStdString();
    EXPECT_TRUE(part("control-card-button-outcome:failed"));
    clock.advance(4s);
    settle();
    EXPECT_FALSE(part("control-card-button-outcome:failed"));
}

TEST_F(CardViewTest, PressWaitCodesReadWholeSecondsAndZeroReadsOne) {
    const auto tr = container->read(i18n::translatorProvider);
    struct Row {
        const char* code;
        qint64 n;
    };
    for (const Row& r : {Row{"card_press_wait:0", 1}, Row{"card_press_wait:2500", 3},
                         Row{"card_press_wait:1", 1}, Row{"card_press_wait:abc", 1}})
        EXPECT_EQ(cardPressRefusalText(tr, r.code), tr.t("controlCard.button.wait", {{"n", r.n}})) << r.code;
}

TEST_F(CardViewTest, TheWatchGoesOutAfterTheFirstFrameAndEvery30Seconds) {
    show(baseCard());
    settle();
    EXPECT_EQ(fake->payloads("control:card:watch").size(), 1u);
    clock.advance(30s);
    settle();
    EXPECT_EQ(fake->payloads("control:card:watch").size(), 2u);
}

TEST_F(CardViewTest, TheWatchStopsWhileTheWindowIsAwayAndGoesOutAgainWhenItComesBack) {
    show(baseCard());
    settle();
    const auto watches = [&] { return fake->payloads("control:card:watch").size(); };
    ASSERT_EQ(watches(), 1u);
    auto& visibility = container->read(platform::windowVisibilityProvider.notifier());
    clock.advance(10s);
    visibility.apply(QStringLiteral("minimize"));
    settle();
    clock.advance(90s);
    settle();
    EXPECT_EQ(watches(), 1u);
    visibility.apply(QStringLiteral("restore"));
    settle();
    EXPECT_EQ(watches(), 2u);
    // The 30 s count starts over from the return.
    clock.advance(29s);
    settle();
    EXPECT_EQ(watches(), 2u);
    clock.advance(1s);
    settle();
    EXPECT_EQ(watches(), 3u);
    // Focus alone changes nothing.
    visibility.apply(QStringLiteral("focus"));
    settle();
    EXPECT_EQ(watches(), 3u);
}

TEST_F(CardViewTest, TypedTextSurvivesAPushOfTheCard) {
    show(baseCard());
    auto* edit = dynamic_cast<QLineEdit*>(find("control-card-input:c1:say"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("hello\tthere\n"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    settle();
    EXPECT_EQ(edit->text(), "hellothere");
    Json pushed = baseCard();
    pushed["values"]["online"]["v"] = 6;
    show(pushed);
    edit = dynamic_cast<QLineEdit*>(find("control-card-input:c1:say"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "hellothere");
    EXPECT_EQ(part("control-card-field:c1:online")->text, "6");
}

// Pictures of the card in its main states for a person to look at (saved when TALEMO_REVIEW_DIR is set).
TEST_F(CardViewTest, CardViewReview) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR not set";
    const Json players = {
        {"id", "c1"},
        {"controlId", "k1"},
        {"controlName", "Press line"},
        {"name", "Players"},
        {"state", "ok"},
        {"valuesAt", "2027-01-01T00:00:00Z"},
        {"fields",
         {{{"id", "online"}, {"path", "p"}, {"label", "Online"}, {"kind", "bar"}, {"header", true}},
          {{"id", "map"}, {"path", "p"}, {"label", "Map"}, {"kind", "text"}},
          {{"id", "up"}, {"path", "p"}, {"label", "Up since"}, {"kind", "time"}},
          {{"id", "players"},
           {"path", "p"},
           {"label", "Players"},
           {"kind", "table"},
           {"width", "full"},
           {"columns",
            {{{"path", "name"}, {"label", "Name"}},
             {{"path", "ping"}, {"label", "Ping"}},
             {{"path", "team"}, {"label", "Team"}}}},
           {"reduce", {{"first", 5}}}},
          {{"id", "teams"}, {"path", "p"}, {"label", "Teams"}, {"kind", "balance"}, {"width", "half"}},
          {{"id", "names"}, {"path", "p"}, {"label", "On the server"}, {"kind", "list"}, {"width", "half"}}}},
        {"values",
         {{"online", {{"v", 21}, {"max", 24}, {"level", "warn"}}},
          {"map", {{"v", "de_press"}}},
          {"up", {{"v", 1}, {"at", "2026-12-31T23:12:00Z"}}},
          {"players",
           {{"v", 6},
            {"total", 6},
            {"rows",
             {{"Mira", "24", "Red"},
              {"Oskar", "30", "Blue"},
              {"İlker", "38", "Blue"},
              {"Zed", "44", "Blue"},
              {"Nadia", "48", "Blue"},
              {"Rolf", "58", "Red"}}}}},
          {"teams", {{"v", 6}, {"groups", {{{"name", "Blue"}, {"v", 4}}, {{"name", "Red"}, {"v", 2}}}}}},
          {"names", {{"v", 6}, {"items", {"Mira", "Oskar", "İlker", "Zed", "Nadia", "Rolf"}}}}}},
        {"buttons",
         {{{"id", "kick"}, {"scenarioId", "s"}, {"label", "Kick"}, {"dangerous", true}, {"row", "players"}},
          {{"id", "greet"}, {"scenarioId", "s2"}, {"label", "Greet"}, {"audience", "channel"}},
          {{"id", "status"}, {"scenarioId", "s3"}, {"label", "Status"}}}}};
    Json controls = {
        {"id", "c2"},
        {"controlId", "k1"},
        {"controlName", "Press line"},
        {"name", "Controls"},
        {"state", "ok"},
        {"valuesAt", "2027-01-01T00:00:00Z"},
        {"note", {{"text", "Maintenance tonight at 22:00"}, {"by", "Anna"}, {"at", "2027-01-01T00:00:00Z"}}},
        {"fields",
         {{{"id", "pvp"}, {"path", "p"}, {"label", "PvP"}, {"kind", "switch"}, {"on", "On"}, {"off", "Off"}},
          {{"id", "level"},
           {"path", "p"},
           {"label", "Map"},
           {"kind", "select"},
           {"width", "half"},
           {"choices", {"de_press", "de_dust"}}},
          {{"id", "say"},
           {"path", ""},
           {"label", "Say"},
           {"kind", "input"},
           {"width", "full"},
           {"placeholder", "A line for everyone"}}}},
        {"values", {{"pvp", {{"v", true}}}, {"level", {{"v", "de_press"}}}}},
        {"buttons",
         {{{"id", "b1"}, {"scenarioId", "s"}, {"label", "Set"}, {"element", "pvp"}},
          {{"id", "b2"}, {"scenarioId", "s"}, {"label", "Change"}, {"element", "level"}},
          {{"id", "b3"}, {"scenarioId", "s"}, {"label", "Send"}, {"element", "say"}}}}};
    Json held = baseCard();
    held["controlState"] = "held";
    held["name"] = "Frozen";
    Json down = baseCard();
    down["state"] = "down";
    down["downSince"] = "2026-12-31T23:40:00Z";
    down["name"] = "Lab relay";
    const std::pair<const char*, Json> cards[] = {
        {"players", players}, {"controls", controls}, {"held", held}, {"down", down}};
    for (const auto& [name, card] : cards) {
        show(card, QStringLiteral("edit"));
        if (QString::fromLatin1(name) == QStringLiteral("players")) {
            // A reply under the card, and the first row's actions shown.
            fake->reply("control:card:press", Json{{"runId", "rv"}});
            tap("control-card-button:c1:status");
            fake->push("control:card:reply", Json{{"cardId", "c1"},
                                                  {"conversationId", "conv"},
                                                  {"runId", "rv"},
                                                  {"controlName", "Press line"},
                                                  {"text", "map de_press · 6 players · tick 64"},
                                                  {"at", "2027-01-01T00:00:00Z"}});
            tap("control-card-row:players:0");
        }
        view->resize(640, view->heightForWidth(640));
        settle();
        window->grab(QRect(view->pos(), view->size()))
            .save(dir + QStringLiteral("/control-card-") + QString::fromLatin1(name) +
                  QStringLiteral(".png"));
    }
    // The select and the input with Russian go labels, in a wide card and a narrow one.
    show(elementsCard("Сменить карту", "Отправить всем"), QStringLiteral("edit"));
    for (const int width : {640, 340}) {
        view->resize(width, view->heightForWidth(width));
        settle();
        window->grab(QRect(view->pos(), view->size()))
            .save(dir + QStringLiteral("/control-card-controls-ru-%1.png").arg(width));
    }
}

// A select's and an input's go controls show their whole labels, English or Russian, in a wide card and a
// narrow one (where they go under their boxes): beside or under, they never cover the box, and stay inside
// the card.
TEST_F(CardViewTest, AnElementsGoControlShowsItsWholeLabel) {
    const std::pair<const char*, const char*> labels[] = {{"Change map", "Send"},
                                                          {"Сменить карту", "Отправить всем"}};
    for (const auto& [pick, send] : labels) {
        show(elementsCard(pick, send), QStringLiteral("edit"));
        for (const int width : {640, 340}) {
            view->resize(width, view->heightForWidth(width));
            settle();
            for (const auto& [field, label] : {std::pair{"level", pick}, std::pair{"say", send}}) {
                const QString name = QString::fromUtf8(field);
                const auto go = part("control-card-element-go:c2:" + name);
                const auto box =
                    part((name == "level" ? "control-card-select:c2:" : "control-card-input:c2:") + name);
                ASSERT_TRUE(go && box) << field << " at " << width;
                const qreal labelWidth =
                    ui::measureText(QString::fromUtf8(label), ui::TextStyle::of(12.5).lines(1), 0).width();
                EXPECT_GE(go->rect.width(), labelWidth + 22) << label << " at " << width;
                EXPECT_FALSE(go->rect.intersects(box->rect)) << label << " at " << width;
                EXPECT_LE(go->rect.right(), view->width()) << label << " at " << width;
            }
        }
    }
}

// A go label too long to sit beside its box in a narrow card puts the go control on a line of its own,
// under the box and at its start; the box keeps the whole width, and the plate grows by that line.
TEST_F(CardViewTest, AGoLabelThatDoesNotFitBesideTheBoxGoesUnderIt) {
    const int width = 340;
    const auto placed = [&](const char* pick, const char* send) {
        show(elementsCard(pick, send), QStringLiteral("edit"));
        view->resize(width, view->heightForWidth(width));
        settle();
    };
    placed("Change map", "Send");
    std::map<QString, QRect> beside;
    for (const char* field : {"level", "say"}) {
        const QString name = QString::fromUtf8(field);
        const auto go = part("control-card-element-go:c2:" + name);
        const auto plate = part("control-card-field:c2:" + name);
        ASSERT_TRUE(go && plate) << field;
        EXPECT_GT(go->rect.x(), plate->rect.x() + plate->rect.width() / 2)
            << field << " is not beside its box";
        beside[name] = plate->rect;
    }
    const int besideHeight = view->heightForWidth(width);
    placed("Change the map for everyone", "Send this line to everyone now");
    int grown = 0;
    for (const char* field : {"level", "say"}) {
        const QString name = QString::fromUtf8(field);
        const auto go = part("control-card-element-go:c2:" + name);
        const auto box =
            part((name == "level" ? "control-card-select:c2:" : "control-card-input:c2:") + name);
        const auto plate = part("control-card-field:c2:" + name);
        ASSERT_TRUE(go && box && plate) << field;
        // Under the box, 8 below it, at its start; the box as wide as the plate's value.
        EXPECT_NEAR(go->rect.y(), box->rect.y() + box->rect.height() + 8, 1) << field;
        EXPECT_EQ(go->rect.x(), box->rect.x()) << field;
        EXPECT_NEAR(go->rect.height(), 28, 1) << field;
        EXPECT_GT(box->rect.right(), go->rect.right()) << field;
        EXPECT_LE(go->rect.right(), plate->rect.right()) << field;
        EXPECT_LE(go->rect.bottom(), plate->rect.bottom()) << field;
        // The plate grew by the go control's line.
        EXPECT_NEAR(plate->rect.height(), beside[name].height() + 8 + 28, 1) << field;
        grown += 8 + 28;
    }
    EXPECT_GE(view->heightForWidth(width), besideHeight + grown);
}

TEST_F(CardViewTest, ADoneSendClearsTheInputAndAFailureKeepsIt) {
    show(baseCard());
    auto* edit = dynamic_cast<QLineEdit*>(find("control-card-input:c1:say"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, "hi all");
    fake->reply("control:card:press", Json{{"runId", "r5"}});
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    ASSERT_EQ(fake->payloads("control:card:press").size(), 1u);
    EXPECT_EQ(fake->payloads("control:card:press")[0]["inputs"], (Json{{"text", "hi all"}}));
    fake->push("control:card:pressed",
               Json{{"cardId", "c1"}, {"buttonId", "send"}, {"runId", "r5"}, {"status", "failed"}});
    settle();
    edit = dynamic_cast<QLineEdit*>(find("control-card-input:c1:say"));
    EXPECT_EQ(edit->text(), "hi all");
    clock.advance(4s);
    settle();
    fake->reply("control:card:press", Json{{"runId", "r6"}});
    tap("control-card-element-go:c1:say");
    fake->push("control:card:pressed",
               Json{{"cardId", "c1"}, {"buttonId", "send"}, {"runId", "r6"}, {"status", "done"}});
    settle();
    edit = dynamic_cast<QLineEdit*>(find("control-card-input:c1:say"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "");
}

TEST_F(CardViewTest, PointingAtATableCellNamesItsColumn) {
    show(tableCard(Json::array({Json::array({"Mira", "24"})})));
    QWidget* row = find("control-card-row:t:0");
    ASSERT_NE(row, nullptr);
    // The first column takes two thirds of the row, the second the last third.
    for (const auto& [x, label] :
         {std::pair{row->width() / 4, "Name"}, std::pair{row->width() * 5 / 6, "Ping"}}) {
        const QPoint at(x, row->height() / 2);
        QHelpEvent help(QEvent::ToolTip, at, row->mapToGlobal(at));
        QCoreApplication::sendEvent(row, &help);
        EXPECT_TRUE(QToolTip::text().contains(QString::fromLatin1(label))) << QToolTip::text().toStdString();
    }
}

// The row's actions show while the pointer is over it; the first press on one presses it (the pointer
// leaving the row for its own action must not take the actions away under the press).
TEST_F(CardViewTest, TheFirstPressOnAHoveredRowsActionPressesIt) {
    Json card = tableCard(Json::array({Json::array({"Mira", "24"}), Json::array({"Ilya", "40"})}));
    card["buttons"] = Json::array({kickOnEachRow()});
    show(card);
    QWidget* row = find("control-card-row:t:0");
    ASSERT_NE(row, nullptr);
    ASSERT_FALSE(find("control-card-row-action:t:0:kick"));
    // The pointer comes in over the row's left, then moves right to where its action shows.
    QTest::mouseMove(window->windowHandle(), row->mapTo(window.get(), QPoint(20, row->height() / 2)));
    settle();
    QWidget* kick = find("control-card-row-action:t:0:kick");
    ASSERT_NE(kick, nullptr);
    const QPoint at = kick->mapTo(window.get(), kick->rect().center());
    QTest::mouseMove(window->windowHandle(), at);
    settle();
    ASSERT_TRUE(find("control-card-row-action:t:0:kick"));
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
    settle();
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
    settle();
    ASSERT_TRUE(find("control-card-confirm"));
    EXPECT_TRUE(find("control-card-confirm")->isVisible());
}

TEST_F(CardViewTest, TheRowSheetNamesTheCellsAndPressesThroughTheRunForm) {
    Json card = baseCard();
    card["fields"] = {
        {{"id", "t"},
         {"path", "p"},
         {"label", "Players"},
         {"kind", "table"},
         {"width", "full"},
         {"columns", {{{"path", "name"}, {"label", "Name"}}, {{"path", "ping"}, {"label", ""}}}}}};
    card["buttons"] = Json::array({kickOnEachRow()});
    show(card);
    const auto payload = contracts::ControlCardPayload::fromJson(card);
    auto sheet = showCardRowActions(view, container.get(), payload.buttons.toVector(), payload, {"Mira", ""},
                                    payload.fields[0]);
    settle();
    ASSERT_TRUE(find("control-card-row-sheet"));
    EXPECT_TRUE(find("control-card-row-sheet-cell:0"));
    EXPECT_TRUE(find("control-card-row-sheet-cell:1"));
    fake->reply("control:card:press", Json{{"runId", "r7"}});
    tap("control-card-row-sheet:kick");
    ASSERT_TRUE(find("control-card-confirm"));
    tap("control-card-confirm-go");
    ASSERT_EQ(fake->payloads("control:card:press").size(), 1u);
    EXPECT_EQ(fake->payloads("control:card:press")[0]["inputs"], (Json{{"name", "Mira"}}));
}

TEST_F(CardViewTest, TheMenuOffersEditOnTheDesktopAndTheSheetSaysWhereOnThePhone) {
    show(baseCard(), QStringLiteral("edit"));
    tap("control-card-menu:c1");
    EXPECT_TRUE(find("control-card-menu:edit"));
    EXPECT_FALSE(find("control-card-sheet-head"));
    EXPECT_FALSE(find("control-card-menu:phone-edit"));
    QTest::keyClick(window->focusWidget() ? window->focusWidget() : window.get(), Qt::Key_Escape);
    settle();
    ASSERT_FALSE(find("control-card-menu:edit"));
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    tap("control-card-menu:c1");
    EXPECT_TRUE(find("control-card-sheet-head"));
    // The head's tile: a 36 px square of the darker step, its corners rounded off.
    QWidget* tile = find("control-card-sheet-tile");
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->size(), QSize(36, 36));
    const QImage picture = tile->grab().toImage();
    const QColor fill = ui::envOf(tile).tokens().step(800);
    EXPECT_EQ(picture.pixelColor(4, 18).rgb(), fill.rgb());
    EXPECT_NE(picture.pixelColor(0, 0).rgb(), fill.rgb());
    EXPECT_TRUE(find("control-card-menu:phone-edit"));
    EXPECT_TRUE(find("control-card-menu:delete"));
    EXPECT_FALSE(find("control-card-menu:edit"));
}

// On the desktop a reply's text is selected by a drag and copied through the usual Copy and Select all
// menu of a secondary click, which never opens the message's own menu.
TEST_F(CardViewTest, OnTheDesktopAReplyIsSelectedByDraggingAndCopiedFromItsMenu) {
    show(baseCard());
    fake->reply("control:card:press", Json{{"runId", "r1"}});
    tap("control-card-button:c1:greet");
    fake->push(
        "control:card:reply",
        Json{{"cardId", "c1"}, {"conversationId", "conv"}, {"runId", "r1"}, {"text", "Hello from the card"}});
    settle();
    QWidget* text = find("control-card-reply-select:r1");
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->isVisible());
    const auto painted = part("control-card-reply-text:r1");
    ASSERT_TRUE(painted);
    EXPECT_LE((text->geometry().topLeft() - painted->rect.topLeft()).manhattanLength(), 2);
    const auto at = [&](qreal x) { return text->mapTo(window.get(), QPoint(int(x), text->height() / 2)); };
    const auto rightClick = [&](QPoint p) {
        QTest::mousePress(window->windowHandle(), Qt::RightButton, {}, p);
        QTest::mouseRelease(window->windowHandle(), Qt::RightButton, {}, p);
        settle();
    };
    // With nothing selected the menu offers Copy disabled.
    rightClick(at(4));
    auto* copy = dynamic_cast<ui::MenuRow*>(find("control-card-reply-menu:copy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->item().enabled);
    EXPECT_FALSE(find("control-card-menu:edit"));
    QTest::keyClick(window->focusWidget() ? window->focusWidget() : window.get(), Qt::Key_Escape);
    settle();
    ASSERT_FALSE(find("control-card-reply-menu:copy"));
    // A drag from the left edge over the first word selects "Hello".
    const qreal wordEnd =
        QFontMetricsF(ui::fontFor(ui::TextStyle::of(13.5, 400, 1.45))).horizontalAdvance("Hello");
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at(0));
    QTest::mouseMove(window->windowHandle(), at(wordEnd / 2));
    QTest::mouseMove(window->windowHandle(), at(wordEnd - 0.5));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at(wordEnd - 0.5));
    settle();
    QGuiApplication::clipboard()->clear();
    rightClick(at(wordEnd / 2));
    tap("control-card-reply-menu:copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Hello");
    // Select all, then Copy: the whole reply.
    rightClick(at(4));
    tap("control-card-reply-menu:select-all");
    rightClick(at(4));
    tap("control-card-reply-menu:copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Hello from the card");
    EXPECT_FALSE(find("control-card-reply-menu:copy"));
    // The phone form keeps its long press instead.
    EXPECT_FALSE(find("control-card-reply-copy:r1"));
}

// The phone form: a long press on a reply copies the whole reply, folded or not, and says so; swiping the
// reply sideways hides it (the phone has no hide button).
TEST_F(CardViewTest, OnThePhoneALongPressCopiesAReplyAndASwipeHidesIt) {
    phone = true;
    show(baseCard());
    QString text;
    for (int i = 0; i < 14; ++i) text += QStringLiteral("line %1\n").arg(i);
    text += QStringLiteral("the end");
    // Two runs of "Greet", each answering the one who pressed.
    for (const auto& [run, said] : {std::pair{"r1", text}, std::pair{"r2", QStringLiteral("second")}}) {
        fake->reply("control:card:press", Json{{"runId", run}});
        tap("control-card-button:c1:greet");
        fake->push(
            "control:card:reply",
            Json{{"cardId", "c1"}, {"conversationId", "conv"}, {"runId", run}, {"text", said.toStdString()}});
        fake->push("control:card:pressed",
                   Json{{"cardId", "c1"}, {"buttonId", "greet"}, {"runId", run}, {"status", "done"}});
        settle();
        clock.advance(5s);
        settle();
    }
    EXPECT_FALSE(find("control-card-reply-hide:r1"));
    ASSERT_TRUE(part("control-card-reply-more:r1"));  // folded: 15 lines
    QWidget* copy = find("control-card-reply-copy:r1");
    ASSERT_NE(copy, nullptr);
    QGuiApplication::clipboard()->clear();
    const QPoint at = copy->mapTo(window.get(), copy->rect().center());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
    clock.advance(400ms);
    settle();
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    const auto toast = container->read(ui::statusToastsProvider).toast;
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->message, container->read(i18n::translatorProvider).t("controlCard.reply.copied"));
    // A short tap copies nothing.
    QGuiApplication::clipboard()->clear();
    tap("control-card-reply-copy:r2");
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    // A short sideways drag leaves the reply; a long one hides it, the other reply stays.
    QWidget* swipe = find("control-card-reply-swipe:r1");
    ASSERT_NE(swipe, nullptr);
    const auto drag = [&](QWidget* w, int dx) {
        const QPoint from = w->mapTo(window.get(), QPoint(20, w->height() / 2));
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(window->windowHandle(), from + QPoint(dx * step / 5, 2));
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, from + QPoint(dx, 2));
        settle();
    };
    // The reply follows the finger while it moves and goes back when let go short.
    {
        const qreal left = part("control-card-reply:r1")->rect.x();
        const qreal otherLeft = part("control-card-reply:r2")->rect.x();
        const QPoint from = swipe->mapTo(window.get(), QPoint(20, swipe->height() / 2));
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(window->windowHandle(), from + QPoint(10 * step, 1));
        settle();
        EXPECT_NEAR(part("control-card-reply:r1")->rect.x(), left + 50, 1);
        EXPECT_NEAR(part("control-card-reply-text:r1")->rect.x() - left, 50 + 12, 1);
        EXPECT_EQ(part("control-card-reply:r2")->rect.x(), otherLeft);
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, from + QPoint(50, 1));
        settle();
        EXPECT_EQ(part("control-card-reply:r1")->rect.x(), left);
    }
    drag(find("control-card-reply-swipe:r1"), 40);
    EXPECT_TRUE(part("control-card-reply:r1"));
    drag(find("control-card-reply-swipe:r1"), 140);
    EXPECT_FALSE(part("control-card-reply:r1"));
    EXPECT_TRUE(part("control-card-reply:r2"));
}

// The view state of a card (here its table shown whole) is kept by the list that shows it: a row made again
// from the list's store shows it as left, a row of another list starts afresh.
TEST_F(CardViewTest, ViewStateLivesWithTheListAcrossRowsMadeAgain) {
    state::Lifetime life;
    installControlCardViews(CardViewEnv{container.get(), life.token()});
    Json rows = Json::array();
    for (int i = 0; i < 9; ++i) rows.push_back(Json::array({"p" + std::to_string(i), "1"}));
    const Json card = tableCard(rows);
    fake->reply("control:get", Json{{"channelId", "k1"}, {"serverId", "s"}, {"level", "buttons"}},
                {.times = 0});
    runCards([&] { return cards().level("k1"); });
    const auto payload =
        std::make_shared<const contracts::ControlCardPayload>(contracts::ControlCardPayload::fromJson(card));
    const auto listStates = std::make_shared<ui::RowBlockStates>();
    const auto blockOf = [&](std::shared_ptr<ui::RowBlockStates> states) {
        return chat::makeRowBlock({.kind = chat::PlaceholderBlock::Kind::controlCard,
                                   .key = "bubble-card:m1",
                                   .messageId = "m1",
                                   .conversationId = "conv",
                                   .card = payload,
                                   .states = std::move(states)});
    };
    const auto heightOf = [](const std::shared_ptr<chat::PlaceholderBlock>& b) {
        return b->view()->sizeFor(640).height();
    };
    auto first = blockOf(listStates);
    ASSERT_NE(first->view(), nullptr);
    const int folded = heightOf(first);
    {
        QWidget* live = first->view()->createLive(window.get());
        live->setGeometry(10, 10, 640, folded);
        live->show();
        first->view()->bindLive(live);
        settle();
        tap("control-card-more:t");
        first->view()->unbindLive(live);
        delete live;
    }
    EXPECT_GT(heightOf(first), folded);
    // Scrolled away: the row is dropped and made again later from the message.
    first.reset();
    EXPECT_GT(heightOf(blockOf(listStates)), folded);
    EXPECT_EQ(heightOf(blockOf(std::make_shared<ui::RowBlockStates>())), folded);
    chat::rowBlockMakers.reset(chat::PlaceholderBlock::Kind::controlCard);
}

// A card row off screen whose replies change is measured again by the list right away (so it does not jump
// as it scrolls in); a change that leaves its height alone, and a row on screen, ask for nothing.
TEST_F(CardViewTest, AnOffScreenCardRowIsMeasuredAgainWhenItsRepliesChange) {
    state::Lifetime life;
    installControlCardViews(CardViewEnv{container.get(), life.token()});
    fake->reply("control:get", Json{{"channelId", "k1"}, {"serverId", "s"}, {"level", "buttons"}},
                {.times = 0});
    runCards([&] { return cards().level("k1"); });
    const auto payload = std::make_shared<const contracts::ControlCardPayload>(
        contracts::ControlCardPayload::fromJson(baseCard()));
    const auto listStates = std::make_shared<ui::RowBlockStates>();
    std::vector<QString> remeasured;
    listStates->remeasureMessage = [&](const QString& messageId) { remeasured.push_back(messageId); };
    const auto makeRow = [&] {
        return chat::makeRowBlock({.kind = chat::PlaceholderBlock::Kind::controlCard,
                                   .key = "bubble-card:m1",
                                   .messageId = "m1",
                                   .conversationId = "conv",
                                   .card = payload,
                                   .states = listStates});
    };
    const auto row = makeRow();
    ASSERT_NE(row->view(), nullptr);
    const int before = row->view()->sizeFor(640).height();
    const auto answer = [&](const char* run, const char* said) {
        fake->reply("control:card:press", Json{{"runId", run}});
        runCards([&] { return cards().press("c1", "greet", Json::object()); });
        fake->push("control:card:reply",
                   Json{{"cardId", "c1"}, {"conversationId", "conv"}, {"runId", run}, {"text", said}});
        fake->push("control:card:pressed",
                   Json{{"cardId", "c1"}, {"buttonId", "greet"}, {"runId", run}, {"status", "done"}});
        settle();
    };
    answer("r1", "[server] Hello from the card");
    EXPECT_EQ(remeasured, std::vector<QString>{"m1"});
    EXPECT_GT(row->view()->sizeFor(640).height(), before);
    // The watch of the conversation changes nothing the height hangs on.
    remeasured.clear();
    cards().watch("conv");
    settle();
    EXPECT_TRUE(remeasured.empty());
    // On screen the card follows the change itself.
    QWidget* live = row->view()->createLive(window.get());
    live->setGeometry(10, 10, 640, row->view()->sizeFor(640).height());
    live->show();
    row->view()->bindLive(live);
    settle();
    answer("r2", "second");
    EXPECT_TRUE(remeasured.empty());
    // The row made again (a pushed card) while its widget shows it: the new block takes the widget over
    // before the old one lets it go, and the row still counts as shown.
    const auto again = makeRow();
    ASSERT_NE(again->view(), nullptr);
    again->view()->bindLive(live);
    settle();
    answer("r3", "third");
    EXPECT_TRUE(remeasured.empty());
    again->view()->unbindLive(live);
    delete live;
    cards().hideReply("c1", "r2");
    settle();
    EXPECT_EQ(remeasured, std::vector<QString>{"m1"});
    chat::rowBlockMakers.reset(chat::PlaceholderBlock::Kind::controlCard);
}

// The phone form: the foot's pills run under the freshness row, a long press on the card's still parts
// opens the card menu, and a refused refresh flashes its wait over the pill, counting down, for 2 s.
TEST_F(CardViewTest, OnThePhoneThePillsRunBelowALongPressOpensTheMenuAndARefreshWaitFlashes) {
    show(baseCard(), QStringLiteral("edit"));
    EXPECT_FALSE(part("control-card-buttons:c1"));
    EXPECT_FALSE(part("control-card-hold:c1"));
    view->deleteLater();
    view = nullptr;
    settle();
    phone = true;
    show(baseCard(), QStringLiteral("edit"));
    const auto run = part("control-card-buttons:c1");
    const auto fresh = part("control-card-fresh:c1");
    const auto kick = part("control-card-button:c1:kick");
    const auto refresh = part("control-card-refresh:c1");
    ASSERT_TRUE(run && fresh && kick && refresh);
    EXPECT_GE(kick->rect.top(), fresh->rect.y() + fresh->rect.height());
    EXPECT_GE(kick->rect.top(), refresh->rect.y() + refresh->rect.height());
    EXPECT_TRUE(run->rect.contains(kick->rect));
    EXPECT_TRUE(part("control-card-hold:c1"));

    // A long press on the lamp (no spot of its own) opens the menu; the lamp's neighbours still press.
    const auto lamp = part("control-card-lamp:c1");
    ASSERT_TRUE(lamp);
    const QPoint at = view->mapTo(window.get(), lamp->rect.center());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
    clock.advance(400ms);
    settle();
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
    settle();
    ASSERT_TRUE(find("control-card-menu:delete"));
    QTest::keyClick(window->focusWidget() ? window->focusWidget() : window.get(), Qt::Key_Escape);
    settle();
    ASSERT_FALSE(find("control-card-menu:delete"));

    const auto tr = container->read(i18n::translatorProvider);
    fake->refuse("control:card:refresh", "control:card:refresh: card_refresh_wait:3000");
    tap("control-card-refresh:c1");
    auto tip = part("control-card-refresh-tip:c1");
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->text, tr.t("controlCard.refreshWait", {{QStringLiteral("n"), 3}}));
    EXPECT_NEAR(tip->rect.y() + tip->rect.height(), refresh->rect.y() - 6, 1);
    EXPECT_NEAR(tip->rect.x() + tip->rect.width(), refresh->rect.x() + refresh->rect.width(), 1);
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        view->resize(400, view->heightForWidth(400));
        settle();
        window->grab(QRect(view->pos(), view->size()))
            .save(dir + QStringLiteral("/control-card-phone-tip.png"));
    }
    clock.advance(1250ms);
    settle();
    tip = part("control-card-refresh-tip:c1");
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->text, tr.t("controlCard.refreshWait", {{QStringLiteral("n"), 2}}));
    clock.advance(1000ms);
    settle();
    EXPECT_FALSE(part("control-card-refresh-tip:c1"));
}
