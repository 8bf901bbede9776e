// The card editor and the cards pane by key, offscreen on the manual clock and the fake gateway: when the
// save button is offered, picks from the answer tree, path errors, the privacy strip, the question before
// unsaved edits are dropped, and the pane's list, switch and delete.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <nlohmann/json.hpp>

#include "card_test_world.h"
#include "core/i18n/i18n_providers.h"
#include "core/state/microtask.h"
#include "features/control/cards/card_button_form_model.h"
#include "features/control/cards/cards_controller.h"
#include "features/control/cards/editor/card_editor_view.h"
#include "features/control/cards/editor/cards_pane.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/check_row.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/reorderable_list.h"
#include "shared/widgets/selectable_text.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/virtual_list.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;

namespace {

servers::DetailPtr world() {
    return std::make_shared<const contracts::ServerDetailPayload>(
        contracts::ServerDetailPayload::fromJson(Json::parse(R"({
      "id":"s1","name":"S","ownerId":"o",
      "roles":[{"id":"r0","name":"everyone","isDefault":true,"hoist":false,"position":0,"color":null,"permissions":[]}],
      "channels":[
        {"id":"k1","name":"Press line","type":"control","position":0,"isPrivate":false},
        {"id":"pub","name":"server-status","type":"text","position":1,"isPrivate":false,"conversationId":"conv-pub"}]})")));
}

contracts::ControlPayload controlOf() {
    return contracts::ControlPayload::fromJson(Json::parse(
        R"({"channelId":"k1","serverId":"s1","level":"edit","connections":[{"kind":"rcon"}],"access":[]})"));
}

Json players() {
    Json list = Json::array();
    for (int i = 0; i < 25; ++i)
        list.push_back(
            {{"name", "p" + std::to_string(i)}, {"ip", "10.0.0." + std::to_string(i)}, {"score", i}});
    return Json{{"players", list}, {"map", "de_press"}};
}

class CardEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.setWallMs(1'798'761'600'000);
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        fake->setConnected(true);
        fake->reply("control:scenario:list", Json{{"scenarios", Json::array()}}, {.times = 0});
        fake->replyBy("control:card:preview",
                      [](const Json& p) {
                          Json values = Json::object();
                          for (const Json& f : p["fields"])
                              values[f["id"].get<std::string>()] = Json{{"v", "10.0.0.7"}};
                          return Json{{"values", values}};
                      },
                      {.times = 0});
        container = test::cardsContainer(fake, &clock, world());
        window = std::make_unique<QWidget>();
        window->resize(1400, 1000);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        container.reset();
        state::drainMicrotasks();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
    }
    void settle() {
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        settle();
    }
    ControlCardEditor* openEditor(CardEditTarget target) {
        closed = false;
        delete editor;
        editor = new ControlCardEditor(
            window.get(), "k1", controlOf(), std::move(target), [this] { closed = true; }, window.get());
        editor->setGeometry(0, 0, 1380, 980);
        editor->show();
        settle();
        settle();
        return editor;
    }
    QWidget* find(const QString& key) { return window->findChild<QWidget*>(key); }
    bool shown(const QString& key) {
        QWidget* w = find(key);
        return w && w->isVisibleTo(window.get());
    }
    void tapAt(QWidget* w, QPoint local) {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, w->mapTo(window.get(), local));
        settle();
    }
    void tap(const QString& key) {
        QWidget* w = find(key);
        ASSERT_NE(w, nullptr) << key.toStdString();
        tapAt(w, w->rect().center());
    }
    void type(const QString& key, const QString& text) {
        QWidget* box = find(key);
        ASSERT_NE(box, nullptr) << key.toStdString();
        auto* line = box->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        tapAt(line, line->rect().center());
        line->selectAll();
        QTest::keyClicks(line, text);
        settle();
    }
    // A row of the answer tree, pressed where the list paints it.
    void tapTree(const QString& path) {
        auto* tree = window->findChild<ui::VirtualList*>(QStringLiteral("card-editor-tree"));
        ASSERT_NE(tree, nullptr);
        const QString key = QStringLiteral("card-editor-tree:") + path;
        tree->ensureVisible(key);
        settle();
        const QRect r = tree->itemRect(key);
        ASSERT_FALSE(r.isEmpty()) << key.toStdString();
        tapAt(tree->viewport(), QPoint(r.left() + 120, r.center().y()));
    }
    // `n` buttons of scenarios s1, s2, ... (ids b1, b2, ..., labels B1, B2, ...) in the open editor.
    void addScenarioButtons(int n) {
        for (int i = 0; i < n; ++i) {
            CardButtonDraft d;
            d.id = QStringLiteral("b%1").arg(i + 1);
            d.label = QStringLiteral("B%1").arg(i + 1);
            d.scenarioId = QStringLiteral("s%1").arg(i + 1);
            editor->model().buttons.push_back(d);
        }
        editor->model().edited();
        settle();
    }
    // Save pressed, the backend taking the card: what was sent.
    std::vector<Json> save() {
        fake->replyBy("control:card:save", [](const Json& p) {
            Json card = p["card"];
            card["id"] = "c9";
            card["controlId"] = "k1";
            return card;
        });
        fake->reply("control:card:list", Json{{"cards", Json::array()}}, {.times = 0});
        tap("card-editor-save");
        advance(100ms);
        return fake->payloads("control:card:save");
    }
    bool saveEnabled() {
        auto* save = window->findChild<ui::AppButton*>(QStringLiteral("card-editor-save"));
        return save && save->enabledForTap();
    }
    // "#server-status" chosen in the channel select: pressed where the window shows it, then its option.
    void pickChannel() {
        auto* select = dynamic_cast<ui::AppSelectField*>(find("card-editor-channel"));
        ASSERT_NE(select, nullptr);
        for (QWidget* p = select->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(select);
        settle();
        tapAt(select->button(), select->button()->rect().center());
        QWidget* option = nullptr;
        for (auto* row : window->findChildren<ui::MenuRow*>())
            if (row->objectName().startsWith(QStringLiteral("select-option:")) && row->isVisible() &&
                row->item().label.contains(QStringLiteral("server-status")))
                option = row;
        ASSERT_NE(option, nullptr);
        tapAt(option, option->rect().center());
        ASSERT_EQ(editor->model().channelId, QStringLiteral("pub"));
    }

    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    ControlCardEditor* editor = nullptr;
    bool closed = false;
};

}  // namespace

TEST_F(CardEditorTest, SaveIsOfferedOnlyWhenTheCardIsComplete) {
    openEditor({.command = QStringLiteral("players"), .sample = QString::fromStdString(players().dump())});
    ASSERT_TRUE(shown("card-editor"));
    EXPECT_FALSE(saveEnabled());
    type("card-editor-name", "Press");
    EXPECT_FALSE(saveEnabled());
    tapTree("map");
    ASSERT_TRUE(shown("card-editor-field:0:f1"));
    EXPECT_FALSE(saveEnabled());
    pickChannel();
    EXPECT_TRUE(saveEnabled());
    type("card-editor-field-path:0", "map..x");
    EXPECT_FALSE(saveEnabled());
    EXPECT_TRUE(shown("card-editor-field-error:0"));
    type("card-editor-field-path:0", "map");
    EXPECT_FALSE(shown("card-editor-field-error:0"));
    const std::vector<Json> saves = save();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0]["card"]["name"], "Press");
    EXPECT_EQ(saves[0]["card"]["fields"][0]["path"], "map");
    EXPECT_TRUE(closed);
}

TEST_F(CardEditorTest, TheTreeOpensPlayersAndPicksAList) {
    openEditor({.command = QStringLiteral("players"), .sample = QString::fromStdString(players().dump())});
    auto* tree = window->findChild<ui::VirtualList*>(QStringLiteral("card-editor-tree"));
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->source()->indexOf(QStringLiteral("card-editor-tree:players[9]")).has_value());
    EXPECT_FALSE(tree->source()->indexOf(QStringLiteral("card-editor-tree:players[10]")).has_value());
    tapTree("players");
    ASSERT_TRUE(shown("card-editor-field:0:f1"));
    auto* path = find("card-editor-field-path:0")->findChild<QLineEdit*>();
    EXPECT_EQ(path->text(), QStringLiteral("players"));
}

TEST_F(CardEditorTest, APrivateLookingValueAsksAndCanBeShownOrDropped) {
    openEditor({.command = QStringLiteral("players"), .sample = QString::fromStdString(players().dump())});
    tapTree("map");
    tapTree("players");
    pickChannel();
    advance(300ms);
    ASSERT_TRUE(shown("card-editor-reveal:0"));
    ASSERT_TRUE(shown("card-editor-reveal:1"));
    tap("card-editor-reveal-show:0");
    EXPECT_FALSE(shown("card-editor-reveal:0"));
    EXPECT_TRUE(editor->model().fields[0]->reveal);
    tap("card-editor-reveal-drop:1");
    EXPECT_EQ(editor->model().fields.size(), 1u);
}

TEST_F(CardEditorTest, LeavingWithUnsavedEditsAsksFirst) {
    openEditor({});
    tap("card-editor-cancel");
    EXPECT_TRUE(closed);
    openEditor({});
    type("card-editor-name", "Half done");
    tap("card-editor-cancel");
    EXPECT_FALSE(closed);
    ASSERT_TRUE(shown("control-confirm-cancel") || shown("control-confirm-go"));
    if (find("control-confirm-cancel")) {
        tap("control-confirm-cancel");
        EXPECT_FALSE(closed);
        tap("card-editor-back");
    }
    tap("control-confirm-go");
    EXPECT_TRUE(closed);
}

TEST_F(CardEditorTest, ThePaneListsSwitchesAndDeletesWithTheOwnScenariosNamed) {
    fake->reply("control:card:list",
                Json{{"cards", Json::array({Json::parse(R"({"id":"c1","controlId":"k1","name":"Players",
        "channelId":"pub","state":"down","enabled":true,"fields":[],"source":{"kind":"command","connection":"rcon","command":"players"},
        "buttons":[{"id":"b1","label":"Kick","own":true,"scenarioName":"Kick them"}]})")})}});
    std::optional<CardEditTarget> edited;
    auto* pane = new ControlCardsPane(
        window.get(), "k1", controlOf(), [&](CardEditTarget t) { edited = t; }, window.get());
    pane->setGeometry(0, 0, 1000, 600);
    pane->show();
    settle();
    settle();
    ASSERT_TRUE(shown("control-cards-row:c1"))
        << fake->payloads("control:card:list").size() << " "
        << static_cast<ui::TextBox*>(find("control-cards-count"))->text().toStdString() << " "
        << (find("control-cards-row:c1") != nullptr);
    EXPECT_FALSE(shown("control-cards-empty"));
    fake->reply("control:card:enable",
                Json::parse(R"({"id":"c1","controlId":"k1","name":"Players","enabled":false,
        "buttons":[{"id":"b1","label":"Kick","own":true,"scenarioName":"Kick them"}]})"));
    tap("control-cards-toggle:c1");
    advance(100ms);
    ASSERT_EQ(fake->payloads("control:card:enable").size(), 1u);
    EXPECT_EQ(fake->payloads("control:card:enable")[0]["enabled"], false);
    tap("control-cards-add");
    ASSERT_TRUE(edited);
    EXPECT_FALSE(edited->cardId);
    tap("control-cards-menu:c1");
    ASSERT_TRUE(shown("control-cards-menu:delete"));
    tap("control-cards-menu:delete");
    ASSERT_TRUE(shown("card-delete-scenarios"));
    // The kit's check row, ticked; a press unticks it and the card goes without its scenarios.
    auto* row = dynamic_cast<ui::CheckRow*>(find("card-delete-scenarios"));
    ASSERT_TRUE(row) << "the deletion dialog's check is not the kit's check row";
    EXPECT_TRUE(row->value());
    tap("card-delete-scenarios");
    EXPECT_FALSE(row->value());
    fake->reply("control:card:delete", Json::object());
    tap("control-confirm-go");
    advance(100ms);
    ASSERT_EQ(fake->payloads("control:card:delete").size(), 1u);
    EXPECT_EQ(fake->payloads("control:card:delete")[0]["scenarios"], false);
}

// The account goes (switched away, signed out) while a card's switch waits for the server: the answer
// after it is no failure of the pane, which neither tells it nor reads the gone account again.
TEST_F(CardEditorTest, ASwitchAnsweredAfterTheAccountWentIsNoFailure) {
    fake->reply("control:card:list",
                Json{{"cards", Json::array({Json::parse(R"({"id":"c1","controlId":"k1","name":"Players",
        "channelId":"pub","state":"down","enabled":true,"fields":[],"source":{"kind":"command","connection":"rcon","command":"players"},
        "buttons":[]})")})}});
    auto* pane = new ControlCardsPane(window.get(), "k1", controlOf(), {}, window.get());
    pane->setGeometry(0, 0, 1000, 600);
    pane->show();
    settle();
    settle();
    ASSERT_TRUE(shown("control-cards-toggle:c1"));
    fake->reply("control:card:enable",
                Json::parse(R"({"id":"c1","controlId":"k1","name":"Players","enabled":false})"),
                {.delay = 300ms});
    tap("control-cards-toggle:c1");
    ASSERT_EQ(fake->payloads("control:card:enable").size(), 1u);
    const test::LogCapture log;
    container->dispose();
    advance(300ms);
    EXPECT_FALSE(log.contains(QStringLiteral("Uncaught async error")))
        << log.matching({}).join('\n').toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("container used after dispose")));
}

TEST_F(CardEditorTest, AnEmptyControlShowsTheEmptyBox) {
    fake->reply("control:card:list", Json{{"cards", Json::array()}});
    auto* pane = new ControlCardsPane(window.get(), "k1", controlOf(), {}, window.get());
    pane->setGeometry(0, 0, 1000, 600);
    pane->show();
    settle();
    settle();
    EXPECT_TRUE(shown("control-cards-empty"));
    EXPECT_FALSE(find("control-cards-add"));
}

// Review pictures of the editor and the pane (saved when TALEMO_REVIEW_DIR names a folder).
TEST_F(CardEditorTest, ReviewPictures) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    openEditor({.command = QStringLiteral("players"), .sample = QString::fromStdString(players().dump())});
    type("card-editor-name", "Roster");
    tapTree("map");
    tapTree("players");
    pickChannel();
    advance(300ms);
    EXPECT_TRUE(editor->grab().save(dir + QStringLiteral("/card-editor.png")));
    delete editor;
    editor = nullptr;
    fake->reply("control:card:list",
                Json{{"cards", Json::array({Json::parse(R"({"id":"c1","controlId":"k1","name":"Players",
        "channelId":"pub","state":"ok","valuesAt":"2027-01-01T00:00:00Z","intervalS":30,"fields":[{"id":"a","path":"a","label":"A","kind":"text"}],
        "source":{"kind":"command","connection":"rcon","command":"#tl roster"}})"),
                                            Json::parse(R"({"id":"c2","controlId":"k1","name":"Server",
        "channelId":"gone","state":"down","enabled":false,"fields":[],"source":{"kind":"command","connection":"rcon","command":"who"}})")})}});
    auto* pane = new ControlCardsPane(
        window.get(), "k1", controlOf(), [](CardEditTarget) {}, window.get());
    pane->setGeometry(0, 0, 1000, 400);
    pane->show();
    settle();
    settle();
    EXPECT_TRUE(pane->grab().save(dir + QStringLiteral("/cards-pane.png")));
}

TEST_F(CardEditorTest, ThePaneLampAndChannelFollowEachCardsState) {
    const auto card = [](const char* id, const char* extra) {
        Json c = Json::parse(extra);
        c["id"] = id;
        c["controlId"] = "k1";
        c["name"] = id;
        c["fields"] = Json::array();
        return c;
    };
    fake->reply(
        "control:card:list",
        Json{{"cards", Json::array({card("off", R"({"enabled":false,"state":"ok","channelId":"pub"})"),
                                    card("never", R"({"state":"down","channelId":"gone"})"),
                                    card("down", R"({"state":"down","downSince":"2027-01-01T00:00:00Z"})"),
                                    card("ok", R"({"state":"ok","valuesAt":"2027-01-01T00:00:00Z"})"),
                                    card("first", R"({"state":"first"})")})}});
    auto* pane = new ControlCardsPane(window.get(), "k1", controlOf(), {}, window.get());
    pane->setGeometry(0, 0, 1000, 600);
    pane->show();
    settle();
    settle();
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    const auto lamp = [&](const char* id) {
        auto* box =
            dynamic_cast<ui::TextBox*>(find(QStringLiteral("control-cards-lamp:") + QLatin1String(id)));
        return box ? box->text() : QString();
    };
    EXPECT_EQ(lamp("off"), tr.t("controlCard.list.stateOff"));
    EXPECT_EQ(lamp("never"), tr.t("controlCard.lamp.offlineNever"));
    EXPECT_TRUE(lamp("down").startsWith(tr.t("controlCard.lamp.offline", {{"time", ""}}).left(5)));
    EXPECT_TRUE(lamp("ok").startsWith(tr.t("controlCard.lamp.online") + QStringLiteral(" · ")));
    EXPECT_EQ(lamp("first"), tr.t("controlCard.lamp.first"));
    // A channel the open server does not hold reads as a dash; no editing here: no add button, no edit item.
    QStringList texts;
    for (QWidget* w : find("control-cards-row:never")->findChildren<QWidget*>())
        if (auto* box = dynamic_cast<ui::TextBox*>(w)) texts << box->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("—")));
    EXPECT_FALSE(find("control-cards-add"));
    tap("control-cards-menu:never");
    EXPECT_FALSE(shown("control-cards-menu:edit"));
    EXPECT_FALSE(shown("control-cards-menu:open"));
    EXPECT_TRUE(shown("control-cards-menu:delete"));
}

TEST_F(CardEditorTest, AScenarioSourceOffersItsRunAndSaysWhenThereAreNoScenarios) {
    openEditor({.command = QStringLiteral("players")});
    ASSERT_TRUE(shown("card-editor-sample"));
    EXPECT_FALSE(shown("card-editor-scenario-run"));
    tap("card-editor-source:scenario");
    EXPECT_EQ(editor->model().sourceKind, QStringLiteral("scenario"));
    EXPECT_FALSE(shown("card-editor-sample"));
    ASSERT_TRUE(shown("card-editor-scenario-run"));
    EXPECT_FALSE(
        window->findChild<ui::AppButton*>(QStringLiteral("card-editor-scenario-run"))->enabledForTap());
    EXPECT_TRUE(shown("card-editor-scenario-hint"));
    EXPECT_TRUE(shown("card-editor-schedule"));
    tap("card-editor-source:command");
    // The command stays across the switch.
    EXPECT_EQ(editor->model().command->text(), QStringLiteral("players"));
    EXPECT_TRUE(window->findChild<ui::AppButton*>(QStringLiteral("card-editor-sample"))->enabledForTap());
}

namespace {

const char* kPlayersText = "Players: 3/20. Map: forest (day 2.5)\r\n";

// Drags across characters [from, to) of a part of the parse dialog's shown text, as a mouse does.
void dragOver(QWidget* window, ui::SelectableText* text, int part, int from, int to) {
    const ui::SelectablePiece& p = text->selection().pieces().at(std::size_t(part));
    const qreal y = p.box.center().y();
    const QPoint a = text->mapTo(window, QPointF(p.edges[std::size_t(from)] + 0.5, y).toPoint());
    const QPoint b = text->mapTo(window, QPointF(p.edges[std::size_t(to)] - 0.5, y).toPoint());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, a);
    QTest::mouseMove(window->windowHandle(), b);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, b);
}

// The editor on the players text with its parse dialog open and the online count marked.
class CardParseTest : public CardEditorTest {
protected:
    void markOnline() {
        openEditor({.command = QStringLiteral("#tl players"), .sample = QString::fromLatin1(kPlayersText)});
        tap("card-editor-parse");
        auto* text = window->findChild<ui::SelectableText*>(QStringLiteral("card-parse-shown:0"));
        ASSERT_NE(text, nullptr);
        dragOver(window.get(), text, 1, 0, 1);
        settle();
        type("card-parse-name", "online");
        tap("card-parse-take");
    }
};

}  // namespace

// A text answer becomes named values by marking it; the rule goes back to the editor, which reads the
// sample with it.
TEST_F(CardEditorTest, TheParseDialogTakesAMarkedValueAndHandsTheRuleBack) {
    openEditor({.command = QStringLiteral("#tl players"), .sample = QString::fromLatin1(kPlayersText)});
    ASSERT_TRUE(shown("card-editor-not-json"));
    ASSERT_TRUE(shown("card-editor-parse"));
    tap("card-editor-parse");
    ASSERT_TRUE(shown("card-parse"));
    auto* text = window->findChild<ui::SelectableText*>(QStringLiteral("card-parse-shown:0"));
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->selection().pieces().at(1).text, QStringLiteral("3/20. "));
    dragOver(window.get(), text, 1, 0, 1);
    settle();
    ASSERT_TRUE(shown("card-parse-take"));
    auto* take = window->findChild<ui::AppButton*>(QStringLiteral("card-parse-take"));
    EXPECT_FALSE(take->enabledForTap());  // no name yet
    type("card-parse-name", "online");
    EXPECT_TRUE(take->enabledForTap());
    tap("card-parse-take");
    ASSERT_TRUE(shown("card-parse-value:online"));
    EXPECT_TRUE(shown("card-parse-shown:1"));
    EXPECT_FALSE(shown("card-parse-error"));
    tap("card-parse-done");
    EXPECT_FALSE(shown("card-parse"));
    ASSERT_TRUE(editor->model().parse);
    EXPECT_EQ(editor->model().parse->regex,
              QStringLiteral(R"(^Players: (-?\d+(?:[.,]\d+)?)/20\. Map: forest \(day 2\.5\)$)"));
    EXPECT_TRUE(shown("card-editor-parsed"));
    EXPECT_FALSE(shown("card-editor-not-json"));
}

// A line separator in the answer breaks the shown line, and a piece marked after it still lands on its
// own characters; the mark then shows its name on a highlight.
TEST_F(CardEditorTest, ALineSeparatorBreaksTheShownLineAndMarksAfterItLandRight) {
    openEditor({.command = QStringLiteral("#tl players"),
                .sample = QStringLiteral("Players: 3") + QChar(0x2028) + QStringLiteral("Map: forest")});
    tap("card-editor-parse");
    auto* text = window->findChild<ui::SelectableText*>(QStringLiteral("card-parse-shown:0"));
    ASSERT_NE(text, nullptr);
    const auto& pieces = text->selection().pieces();
    ASSERT_EQ(pieces.size(), 5u);
    ASSERT_EQ(pieces[4].text, QStringLiteral("forest"));
    EXPECT_GT(pieces[3].box.top(), pieces[0].box.top());
    EXPECT_EQ(pieces[3].box.left(), 0);
    dragOver(window.get(), text, 4, 0, 6);
    settle();
    type("card-parse-name", "map");
    tap("card-parse-take");
    auto* marked = window->findChild<ui::SelectableText*>(QStringLiteral("card-parse-shown:1"));
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(marked->selection().pieces().back().text, QStringLiteral("{map}"));
    tap("card-parse-done");
    ASSERT_TRUE(editor->model().parse);
    EXPECT_EQ(editor->model().parse->regex,
              QStringLiteral("^Players: 3") + QChar(0x2028) + QStringLiteral("Map: (.*)$"));
}

// A hand-written pattern that does not compile says so in the engine's words; Done stays refused.
TEST_F(CardParseTest, AHandWrittenPatternShowsTheEnginesError) {
    markOnline();
    tap("card-parse-advanced");
    auto* regex = window->findChild<QPlainTextEdit*>(QStringLiteral("card-parse-regex"));
    ASSERT_NE(regex, nullptr);
    ASSERT_TRUE(regex->isVisibleTo(window.get()));
    tapAt(regex, regex->rect().center());
    regex->selectAll();
    QTest::keyClicks(regex, "(a**");
    settle();
    EXPECT_TRUE(shown("card-parse-hand"));
    ASSERT_TRUE(shown("card-parse-error"));
    const QString said = dynamic_cast<ui::TextBox*>(find("card-parse-error"))->text();
    EXPECT_TRUE(said.contains(QStringLiteral(" · "))) << said.toStdString();
    tap("card-parse-done");
    EXPECT_TRUE(shown("card-parse"));
    EXPECT_FALSE(editor->model().parse);
}

// A quick button: the command with a field, the answer to the presser; Done makes its graph.
TEST_F(CardEditorTest, AQuickButtonIsMadeInTheButtonForm) {
    openEditor(
        {.command = QStringLiteral("#tl players"), .sample = QString::fromStdString(players().dump())});
    ASSERT_TRUE(shown("card-editor-buttons"));
    tap("card-editor-button-add");
    ASSERT_TRUE(shown("card-button-form"));
    auto* done = window->findChild<ui::AppButton*>(QStringLiteral("card-button-done"));
    ASSERT_NE(done, nullptr);
    EXPECT_FALSE(done->enabledForTap());
    // The label has the focus on open: keys typed at once, to the window, land in it.
    for (const char c : std::string("Kick")) QTest::keyClick(window->windowHandle(), c);
    settle();
    auto* label = find("card-button-label")->findChild<QLineEdit*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Kick");
    type("card-button-command", "kick {name}");
    EXPECT_TRUE(shown("card-button-dangerous"));
    // No channel chosen yet: the answer to the channel cannot be confirmed, to the presser it can.
    EXPECT_FALSE(done->enabledForTap());
    tap("card-button-answer:presser");
    EXPECT_TRUE(done->enabledForTap());
    tap("card-button-done");
    EXPECT_FALSE(shown("card-button-form"));
    ASSERT_EQ(editor->model().buttons.size(), 1u);
    const CardButtonDraft& b = editor->model().buttons[0];
    EXPECT_EQ(b.id, "b1");
    EXPECT_TRUE(b.dangerous);
    EXPECT_EQ(b.audience, "buttons");
    ASSERT_TRUE(b.graph);
    EXPECT_TRUE(shown("card-editor-button:0"));
}

// Without RCON quick buttons cannot be added (scenarios still can be picked); six buttons fill the box.
TEST_F(CardEditorTest, TheAddActionsFollowRconAndTheSixButtonBound) {
    const auto addable = [&](const char* key) {
        auto* b = window->findChild<ui::AppButton*>(QString::fromLatin1(key));
        return b && b->enabledForTap();
    };
    delete editor;
    editor = new ControlCardEditor(
        window.get(), "k1",
        contracts::ControlPayload::fromJson(Json::parse(
            R"({"channelId":"k1","serverId":"s1","level":"edit","connections":[{"kind":"http"}],"access":[]})")),
        CardEditTarget{}, [] {}, window.get());
    editor->setGeometry(0, 0, 1380, 980);
    editor->show();
    settle();
    settle();
    EXPECT_FALSE(addable("card-editor-button-add"));
    EXPECT_TRUE(addable("card-editor-button-pick"));
    openEditor(
        {.command = QStringLiteral("#tl players"), .sample = QString::fromStdString(players().dump())});
    EXPECT_TRUE(addable("card-editor-button-add"));
    addScenarioButtons(6);
    EXPECT_FALSE(addable("card-editor-button-add"));
    EXPECT_FALSE(addable("card-editor-button-pick"));
    EXPECT_TRUE(shown("card-editor-button:5"));
    tap("card-editor-button-remove:5");
    EXPECT_EQ(editor->model().buttons.size(), 5u);
    EXPECT_TRUE(addable("card-editor-button-add"));
}

// The picker offers only the control's button scenarios this card does not use and no card owns; one whose
// graph cannot be read comes in dangerous (confirmation forced, audience "buttons").
TEST_F(CardEditorTest, ThePickerOffersFreeButtonScenariosAndAnUnreadOneComesInDangerous) {
    fake->reply("control:scenario:list",
                Json{{"scenarios",
                      {test::scenarioSummaryJson("free", true, false),
                       test::scenarioSummaryJson("plain", false, false),
                       test::scenarioSummaryJson("tied", true, true)}}},
                {.times = 0, .first = true});
    fake->refuse("control:scenario:get", "not-found", {.times = 0});
    fake->setFeatures({"control", "controlScenarios"});
    openEditor(
        {.command = QStringLiteral("#tl players"), .sample = QString::fromStdString(players().dump())});
    tap("card-editor-button-pick");
    ASSERT_TRUE(shown("card-button-pick"));
    EXPECT_TRUE(shown("card-button-pick:free"));
    EXPECT_EQ(find("card-button-pick:plain"), nullptr);
    EXPECT_EQ(find("card-button-pick:tied"), nullptr);
    tap("card-button-pick:free");
    EXPECT_FALSE(shown("card-button-pick"));
    ASSERT_EQ(editor->model().buttons.size(), 1u);
    const CardButtonDraft& b = editor->model().buttons[0];
    EXPECT_EQ(b.scenarioId, "free");
    EXPECT_EQ(b.label, "Run free");
    EXPECT_TRUE(b.dangerous);
    EXPECT_TRUE(b.confirm);
    EXPECT_EQ(b.audience, "buttons");
    EXPECT_EQ(b.inputs, QStringList{"value"});
    // Used now, so it is offered no more.
    tap("card-editor-button-pick");
    EXPECT_EQ(find("card-button-pick:free"), nullptr);
}

// An own button whose scenario cannot be read says so and opens no form, instead of an empty command
// whose Done would replace the scenario.
TEST_F(CardEditorTest, AnOwnButtonWhoseScenarioCannotBeReadToastsAndOpensNoForm) {
    fake->setFeatures({"control", "controlScenarios"});
    fake->refuse("control:scenario:get", "not-found", {.times = 0});
    openEditor(
        {.command = QStringLiteral("#tl players"), .sample = QString::fromStdString(players().dump())});
    CardButtonDraft d;
    d.id = QStringLiteral("b1");
    d.label = QStringLiteral("Rain");
    d.own = true;
    d.scenarioId = QStringLiteral("own1");
    editor->model().buttons.push_back(d);
    editor->model().edited();
    settle();
    tap("card-editor-button-edit:0");
    advance(100ms);
    EXPECT_EQ(fake->payloads("control:scenario:get").size(), 1u);
    EXPECT_FALSE(shown("card-button-form"));
    const auto toast = container->read(ui::statusToastsProvider).toast;
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->message.startsWith(container->read(i18n::translatorProvider)
                                              .t("controlCard.editor.buttons.readFailed", {{"error", ""}})
                                              .left(8)))
        << toast->message.toStdString();
    ASSERT_EQ(editor->model().buttons.size(), 1u);
    EXPECT_FALSE(editor->model().buttons[0].command);
    EXPECT_FALSE(editor->model().buttons[0].graph);
}

// At save an own button that answers in the channel follows the card to its new channel; one that answers
// the presser keeps its graph.
TEST_F(CardEditorTest, OwnChannelButtonsFollowTheCardsChannelAtSave) {
    openEditor({.command = QStringLiteral("players"), .sample = QString::fromStdString(players().dump())});
    type("card-editor-name", "Press");
    tapTree("map");
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    for (const CardButtonAnswer answer : {CardButtonAnswer::channel, CardButtonAnswer::presser}) {
        CardButtonDraft d;
        d.id = QStringLiteral("b%1").arg(editor->model().buttons.size() + 1);
        d.label = QStringLiteral("Say");
        d.own = true;
        d.command = QStringLiteral("say hi");
        d.answer = answer;
        d.audience = QStringLiteral("channel");
        d.graph = std::make_shared<const Json>(cardQuickGraph(
            tr, QStringLiteral("old"), QStringLiteral("old-room"), *d.command, answer, d.label));
        editor->model().buttons.push_back(d);
    }
    const Json presserGraph = *editor->model().buttons[1].graph;
    editor->model().edited();
    settle();
    pickChannel();
    const std::vector<Json> saves = save();
    ASSERT_EQ(saves.size(), 1u);
    const Json& buttons = saves[0]["card"]["buttons"];
    ASSERT_EQ(buttons.size(), 2u);
    const auto channelOf = [](const Json& graph) {
        for (const Json& v : graph["variables"])
            if (v.value("type", std::string()) == "channel") return v.value("default", std::string());
        return std::string();
    };
    EXPECT_EQ(channelOf(buttons[0]["graph"]), "pub");
    EXPECT_EQ(buttons[1]["graph"], presserGraph);
}

// Rows move only by their grips: dragging the first of three to the end gives second, third, first; a
// press on a row's pill does not start a drag.
TEST_F(CardEditorTest, AButtonRowIsDraggedByItsGripOnly) {
    openEditor(
        {.command = QStringLiteral("#tl players"), .sample = QString::fromStdString(players().dump())});
    addScenarioButtons(3);
    auto* list = find("card-editor-buttons")->findChild<ui::ReorderableList*>();
    ASSERT_NE(list, nullptr);
    const auto dragFrom = [&](QWidget* w) {
        QPoint at = w->mapTo(window.get(), w->rect().center());
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
        const int rowHeight = find("card-editor-button:0")->height();
        for (int moved = 0; moved < rowHeight * 3; moved += 5) {
            at.ry() += 5;
            QTest::mouseMove(window->windowHandle(), at);
        }
        const bool dragging = list->dragging();
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
        advance(600ms);
        return dragging;
    };
    QWidget* pill = find("card-editor-button-pill:0");
    ASSERT_NE(pill, nullptr);
    EXPECT_FALSE(dragFrom(pill));
    EXPECT_EQ(editor->model().buttons[0].id, "b1");
    QWidget* grip = find("card-editor-button-handle:0");
    ASSERT_NE(grip, nullptr);
    EXPECT_TRUE(dragFrom(grip));
    QStringList order;
    for (const CardButtonDraft& d : editor->model().buttons) order << d.id;
    EXPECT_EQ(order, (QStringList{"b2", "b3", "b1"}));
}

// The field panel: its preview beside the settings from a 1,000 px window, below them on a narrower one.
TEST_F(CardEditorTest, TheFieldPanelPutsItsPreviewBesideFrom1000Pixels) {
    for (const int width : {999, 1000}) {
        window->resize(width, 900);
        settle();
        openEditor(
            {.command = QStringLiteral("players"), .sample = QString::fromStdString(players().dump())});
        editor->setGeometry(0, 0, width, 900);
        settle();
        tapTree("players");
        ASSERT_TRUE(find("card-editor-field-gear:0"));
        tap("card-editor-field-gear:0");
        ASSERT_TRUE(shown("card-editor-field-panel")) << width;
        EXPECT_TRUE(shown("card-editor-panel-preview")) << width;
        EXPECT_EQ(shown("card-editor-panel-aside"), width >= 1000) << width;
        // A label typed in the panel stays when it closes by its ×.
        type("card-editor-panel-label", "Roster");
        tap("card-editor-panel-close");
        EXPECT_FALSE(shown("card-editor-field-panel"));
        EXPECT_EQ(editor->model().fields[0]->label->text(), "Roster");
    }
}

// The panel's settings take the window's height: on a tall window all of them show with Done and no
// scroll bar; as the window gets short they keep 24 px from its edges and scroll.
TEST_F(CardEditorTest, TheFieldPanelTakesTheWindowsHeight) {
    openEditor({.command = QStringLiteral("players"), .sample = QString::fromStdString(players().dump())});
    tapTree("players");
    tap("card-editor-field-gear:0");
    QWidget* box = find("card-editor-field-panel");
    ASSERT_NE(box, nullptr);
    auto* scroll = box->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    for (const int height : {1000, 560}) {
        window->resize(1400, height);
        settle();
        box = find("card-editor-field-panel");
        scroll = box->findChild<QScrollArea*>();
        const QRect boxRect(box->mapTo(window.get(), QPoint()), box->size());
        EXPECT_GE(boxRect.top(), 24) << height;
        EXPECT_LE(boxRect.bottom(), height - 24) << height;
        if (height == 1000) {
            EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
            QWidget* done = find("card-editor-panel-done");
            ASSERT_NE(done, nullptr);
            const QRect doneRect(done->mapTo(window.get(), QPoint()), done->size());
            const QRect viewRect(scroll->viewport()->mapTo(window.get(), QPoint()),
                                 scroll->viewport()->size());
            EXPECT_TRUE(viewRect.contains(doneRect)) << "Done is cut off";
        } else {
            EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
        }
    }
}

// Opening a field's panel and closing it unchanged leaves the card as saved: Cancel then asks nothing.
// A label typed in the panel is a change.
TEST_F(CardEditorTest, ClosingTheFieldPanelUnchangedLeavesTheCardSaved) {
    openEditor({.command = QStringLiteral("players"), .sample = QString::fromStdString(players().dump())});
    tapTree("players");
    editor->model().dirty = false;  // as a card just opened from its save
    tap("card-editor-field-gear:0");
    ASSERT_TRUE(shown("card-editor-field-panel"));
    tap("card-editor-panel-close");
    ASSERT_FALSE(shown("card-editor-field-panel"));
    EXPECT_FALSE(editor->model().dirty);
    tap("card-editor-field-gear:0");
    type("card-editor-panel-label", "Roster");
    tap("card-editor-panel-close");
    EXPECT_TRUE(editor->model().dirty);
    editor->model().dirty = false;
    tap("card-editor-field-gear:0");
    tap("card-editor-panel-close");
    tap("card-editor-cancel");
    EXPECT_TRUE(closed);
}

// The open panel follows the window across 1000 px: widened, the preview box stands beside the settings
// inside the dialog; narrowed again, it goes below them and the dialog is the settings box's width.
TEST_F(CardEditorTest, TheOpenFieldPanelFollowsTheWindowAcross1000Pixels) {
    window->resize(999, 900);
    settle();
    openEditor({.command = QStringLiteral("players"), .sample = QString::fromStdString(players().dump())});
    editor->setGeometry(0, 0, 999, 900);
    settle();
    tapTree("players");
    tap("card-editor-field-gear:0");
    ASSERT_TRUE(shown("card-editor-field-panel"));
    ASSERT_FALSE(shown("card-editor-panel-aside"));
    const auto dialogWidth = [&] {
        QWidget* card = find("card-editor-field-panel");
        while (card && card->parentWidget() &&
               card->parentWidget()->objectName() != QStringLiteral("app-modal"))
            card = card->parentWidget();
        return card ? card->width() : -1;
    };
    EXPECT_EQ(dialogWidth(), 640);
    for (const int width : {1300, 999}) {
        window->resize(width, 900);
        settle();
        settle();
        EXPECT_EQ(shown("card-editor-panel-aside"), width >= 1000) << width;
        EXPECT_EQ(dialogWidth(), width >= 1000 ? 956 : 640) << width;
        if (width >= 1000) {
            QWidget* aside = find("card-editor-panel-aside");
            ASSERT_NE(aside, nullptr);
            const QRect r(aside->mapTo(window.get(), QPoint()), aside->size());
            EXPECT_LE(r.right(), width) << width;
            EXPECT_GE(aside->width(), 290) << width;
        }
    }
}

// Pictures of the parse dialog, the button form and the field panel (saved when TALEMO_REVIEW_DIR is set).
TEST_F(CardParseTest, ReviewPicturesOfTheDialogs) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    markOnline();
    auto* text = window->findChild<ui::SelectableText*>(QStringLiteral("card-parse-shown:1"));
    ASSERT_NE(text, nullptr);
    dragOver(window.get(), text, 4, 0, 6);  // "forest "
    settle();
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/card-parse.png")));
    tap("card-parse-cancel");
    tap("card-editor-button-add");
    type("card-button-label", "Kick");
    type("card-button-command", "kick {name}");
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/card-button-form.png")));
    tap("card-button-cancel");
    openEditor({.command = QStringLiteral("players"), .sample = QString::fromStdString(players().dump())});
    tapTree("players");
    tap("card-editor-field-gear:0");
    ASSERT_TRUE(shown("card-editor-field-panel"));
    tap("card-editor-panel-cond-add");
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/card-field-panel.png")));
}
