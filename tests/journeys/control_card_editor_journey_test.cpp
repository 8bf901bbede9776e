// Anna builds a card for "Press line" from a live sample: the control's settings, its cards, a new card on
// "players" whose answer tree she picks from, a preview with the server's values, "#server-status" every
// 30 s, saved with the payload's keys in their order; the card stands in the chat, and the cards pane
// switches it off and deletes it. Then a text card from "#tl players", read through the parse dialog, with a
// quick "Say" bound to an input whose reply comes back under the card. A card whose button runs a picked
// scenario: the press asks for the scenario's input and runs that scenario with the typed value (the command
// in the console, its run in the scenario's runs list, the journal's newest row a press from a card by Anna).
// A card fed by a scenario shows the run's values in the chat. An own button of a saved card opens again in
// its form, and unsaved edits of a card are asked about at sign-out and at an account switch.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollArea>
#include <limits>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/control/cards/editor/card_editor_view.h"
#include "features/control/cards/view/control_card_view.h"
#include "features/control/screens/control_screen.h"
#include "journey_fixture.h"
#include "review_support.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/selectable_text.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class ControlCardEditorJourney : public JourneyTest {
protected:
    void openCardsOfPressLine() {
        scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:239"));
        tap(QStringLiteral("channel-row:239"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-screen:239")));
        tap(QStringLiteral("control-settings"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-settings-screen")));
        tap(QStringLiteral("control-settings-tab:cards"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-cards:239")));
    }
    void bringIntoView(const QString& key) {
        ASSERT_TRUE(waitShown(key));
        QWidget* w = find(key);
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) {
                area->ensureWidgetVisible(w);
                break;
            }
        settle();
    }
    std::optional<Json> cardNamed(const char* name) {
        const auto list = backend().query(QStringLiteral("/control/cards/list"));
        for (const auto& card : list["cards"])
            if (card["name"] == name) return card;
        return std::nullopt;
    }
    // Picks the option of a select (pressed where the window shows it, as a user presses it) whose text
    // holds `label`.
    void choose(const QString& selectKey, const QString& label) {
        bringIntoView(selectKey);
        auto* select = findAs<ui::AppSelectField>(selectKey);
        ASSERT_TRUE(select) << selectKey.toStdString();
        QWidget* field = select->button();
        QTest::mouseClick(field->window()->windowHandle(), Qt::LeftButton, {},
                          field->mapTo(field->window(), field->rect().center()));
        settle();
        QString option;
        for (int i = 0; i < 30 && option.isEmpty(); ++i) {
            const QString key = QStringLiteral("select-option:") + QString::number(i);
            if (!find(key)) break;
            if (textOf(key).contains(label)) option = key;
        }
        ASSERT_FALSE(option.isEmpty()) << label.toStdString();
        tapMenu(option);
    }
    // Leaves the settings for "#server-status" and brings the saved card's message into view until `key`
    // (a part of the card) shows; the list may still be loading.
    void showInChat(const Json& card, const QString& key) {
        tap(QStringLiteral("control-settings-close"));
        ASSERT_TRUE(waitGone(QStringLiteral("control-settings-screen")));
        scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:253"));
        tap(QStringLiteral("channel-row:253"));
        ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
        const QString row = QString::fromStdString(card["messageId"].get<std::string>());
        EXPECT_TRUE(spinUntil(
            [&] {
                if (auto* list = findAs<ui::VirtualList>(QStringLiteral("message-scroll")))
                    list->ensureVisible(row);
                settle();
                return shown(key);
            },
            kShowWait))
            << key.toStdString();
    }
    // Opens the cards pane's menu of the card and its editor.
    void editCard(const QString& id) {
        ASSERT_TRUE(waitShown(QStringLiteral("control-cards-row:") + id));
        tap(QStringLiteral("control-cards-menu:") + id);
        tapMenu(QStringLiteral("control-cards-menu:edit"));
        ASSERT_TRUE(waitShown(QStringLiteral("card-editor")));
    }
    // Makes a new card of the "players" sample with its map plate, keeps the editor open.
    void startPlayersCard(const QString& name) {
        tap(QStringLiteral("control-cards-add"));
        ASSERT_TRUE(waitShown(QStringLiteral("card-editor")));
        type(QStringLiteral("card-editor-name:input"), name);
        type(QStringLiteral("card-editor-command:input"), QStringLiteral("players"));
        tap(QStringLiteral("card-editor-sample"));
        ASSERT_TRUE(waitShown(QStringLiteral("card-editor-tree:map"), std::chrono::seconds(30)));
        tap(QStringLiteral("card-editor-tree:map"));
        ASSERT_TRUE(waitShown(QStringLiteral("card-editor-field:0:f1")));
    }
    void saveToServerStatus() {
        choose(QStringLiteral("card-editor-channel"), QStringLiteral("#server-status"));
        bringIntoView(QStringLiteral("card-editor-save"));
        tap(QStringLiteral("card-editor-save"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-cards:239")));
    }
    // The value texts the editor's preview card paints.
    QString previewText() {
        auto* view = findAs<control::ControlCardView>(QStringLiteral("card-editor-preview"));
        if (!view) return {};
        QStringList texts;
        for (const auto& part : view->parts()) texts << part.text;
        return texts.join(QLatin1Char('|'));
    }
};

}  // namespace

TEST_F(ControlCardEditorJourney, AnnaBuildsACardFromALiveSampleAndThePaneSwitchesAndDeletesIt) {
    window()->resize(1500, 1000);
    signIn(kAnna);
    openServer(kBigServer);
    openCardsOfPressLine();
    tap(QStringLiteral("control-cards-add"));
    ASSERT_TRUE(waitShown(QStringLiteral("card-editor")));
    type(QStringLiteral("card-editor-name:input"), QStringLiteral("Roster"));
    EXPECT_TRUE(waitText(QStringLiteral("card-editor-title"), QStringLiteral("Roster")));
    type(QStringLiteral("card-editor-command:input"), QStringLiteral("players"));
    tap(QStringLiteral("card-editor-sample"));
    // The answer's tree: players [25] open, its first ten and "…".
    ASSERT_TRUE(waitShown(QStringLiteral("card-editor-tree:players"), std::chrono::seconds(30)));
    EXPECT_TRUE(waitText(QStringLiteral("card-editor-tree:players"), QStringLiteral("[25]")));
    EXPECT_TRUE(waitShown(QStringLiteral("card-editor-tree:players[0]")));
    EXPECT_FALSE(keyShowing(QStringLiteral("card-editor-tree-more:"), QStringLiteral("15")).isEmpty());
    tap(QStringLiteral("card-editor-tree:map"));
    ASSERT_TRUE(waitShown(QStringLiteral("card-editor-field:0:f1")));
    tap(QStringLiteral("card-editor-tree:players"));
    ASSERT_TRUE(waitShown(QStringLiteral("card-editor-field:1:f2")));
    // The preview shows what the server worked out from the sample.
    EXPECT_TRUE(spinUntil([&] { return previewText().contains(QStringLiteral("de_press")); }, kShowWait))
        << previewText().toStdString();
    // "#server-status", every 30 s.
    choose(QStringLiteral("card-editor-channel"), QStringLiteral("#server-status"));
    ASSERT_TRUE(waitText(QStringLiteral("card-editor-audience"), QStringLiteral("Everyone")));
    tap(QStringLiteral("card-editor-interval:30"));
    const auto before = backend().query(QStringLiteral("/received?event=control:card:save")).size();
    bringIntoView(QStringLiteral("card-editor-save"));
    tap(QStringLiteral("card-editor-save"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-cards:239")));
    const auto saves = backend().query(QStringLiteral("/received?event=control:card:save"));
    ASSERT_EQ(saves.size(), before + 1);
    const Json sent = saves.back()["payload"]["card"];
    std::vector<std::string> keys;
    for (auto it = sent.begin(); it != sent.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"channelId", "name", "source", "fields", "intervalS",
                                              "boostWhenOpen", "buttons"}));
    EXPECT_EQ(sent["source"], (Json{{"kind", "command"}, {"connection", "rcon"}, {"command", "players"}}));
    EXPECT_EQ(sent["intervalS"], 30);
    EXPECT_EQ(sent["fields"][1]["path"], "players");
    const std::optional<Json> card = cardNamed("Roster");
    ASSERT_TRUE(card);
    const QString id = QString::fromStdString((*card)["id"].get<std::string>());
    ASSERT_TRUE(waitShown(QStringLiteral("control-cards-row:") + id));

    // The card stands in the chat.
    const QString plate = QStringLiteral("control-card-field:") + id + QStringLiteral(":f1");
    showInChat(*card, plate);
    EXPECT_TRUE(waitText(plate, QStringLiteral("de_press")));

    // The pane switches it off and deletes it.
    openCardsOfPressLine();
    tap(QStringLiteral("control-cards-toggle:") + id);
    EXPECT_TRUE(spinUntil([&] { return cardNamed("Roster") && (*cardNamed("Roster"))["enabled"] == false; },
                          kShowWait));
    tap(QStringLiteral("control-cards-menu:") + id);
    tapMenu(QStringLiteral("control-cards-menu:delete"));
    tap(QStringLiteral("control-confirm-go"));
    EXPECT_TRUE(waitGone(QStringLiteral("control-cards-row:") + id));
    EXPECT_FALSE(cardNamed("Roster"));
}

// Anna makes a text card from "#tl players": the answer is text, so she marks the online count in the parse
// dialog; she adds an input field and a quick "Say" bound to it that answers her alone. Saved, the card
// stands in "#server-status"; she types a message on it, sends it, and the reply shows under the card.
TEST_F(ControlCardEditorJourney, AnnaReadsATextAnswerAndSaysThroughAQuickButton) {
    window()->resize(1500, 1000);
    signIn(kAnna);
    openServer(kBigServer);
    openCardsOfPressLine();
    tap(QStringLiteral("control-cards-add"));
    ASSERT_TRUE(waitShown(QStringLiteral("card-editor")));
    type(QStringLiteral("card-editor-name:input"), QStringLiteral("Forest"));
    type(QStringLiteral("card-editor-command:input"), QStringLiteral("#tl players"));
    tap(QStringLiteral("card-editor-sample"));
    ASSERT_TRUE(waitShown(QStringLiteral("card-editor-parse"), std::chrono::seconds(30)));
    tap(QStringLiteral("card-editor-parse"));
    ASSERT_TRUE(waitShown(QStringLiteral("card-parse")));
    auto* shownText = findAs<ui::SelectableText>(QStringLiteral("card-parse-shown:0"));
    ASSERT_TRUE(shownText);
    // "Players: " then "N/20. ": the count is dragged over as a mouse does.
    const ui::SelectablePiece part = shownText->selection().pieces().at(1);
    const int digits = int(part.text.indexOf(u'/'));
    ASSERT_GT(digits, 0) << part.text.toStdString();
    const qreal y = part.box.center().y();
    QWidget* top = shownText->window();
    const QPoint from = shownText->mapTo(top, QPointF(part.edges[0] + 0.5, y).toPoint());
    const QPoint to = shownText->mapTo(top, QPointF(part.edges[std::size_t(digits)] - 0.5, y).toPoint());
    QTest::mousePress(top->windowHandle(), Qt::LeftButton, {}, from);
    QTest::mouseMove(top->windowHandle(), to);
    QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, {}, to);
    settle();
    type(QStringLiteral("card-parse-name:input"), QStringLiteral("online"));
    tap(QStringLiteral("card-parse-take"));
    ASSERT_TRUE(waitShown(QStringLiteral("card-parse-value:online")));
    tap(QStringLiteral("card-parse-done"));
    ASSERT_TRUE(waitGone(QStringLiteral("card-parse")));
    ASSERT_TRUE(waitShown(QStringLiteral("card-editor-parsed")));
    // The parsed value is picked from the tree; an input field is added by hand.
    tap(QStringLiteral("card-editor-tree:online"));
    ASSERT_TRUE(waitShown(QStringLiteral("card-editor-field:0:f1")));
    tap(QStringLiteral("card-editor-add-field"));
    ASSERT_TRUE(waitShown(QStringLiteral("card-editor-field:1:f2")));
    type(QStringLiteral("card-editor-field-label:1:input"), QStringLiteral("Message"), true);
    choose(QStringLiteral("card-editor-field-kind:1"), QStringLiteral("input"));
    ASSERT_TRUE(waitShown(QStringLiteral("card-editor-element-nobutton:1")));
    // The quick "Say", bound to the input, answering the one who pressed.
    bringIntoView(QStringLiteral("card-editor-button-add"));
    tap(QStringLiteral("card-editor-button-add"));
    ASSERT_TRUE(waitShown(QStringLiteral("card-button-form")));
    type(QStringLiteral("card-button-label:input"), QStringLiteral("Say"));
    type(QStringLiteral("card-button-command:input"), QStringLiteral("say {text}"));
    choose(QStringLiteral("card-button-row"), QStringLiteral("Message"));
    tap(QStringLiteral("card-button-answer:presser"));
    tap(QStringLiteral("card-button-done"));
    ASSERT_TRUE(waitGone(QStringLiteral("card-button-form")));
    ASSERT_TRUE(waitShown(QStringLiteral("card-editor-button:0")));
    // "#server-status", then save.
    choose(QStringLiteral("card-editor-channel"), QStringLiteral("#server-status"));
    bringIntoView(QStringLiteral("card-editor-save"));
    tap(QStringLiteral("card-editor-save"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-cards:239")));
    const auto saves = backend().query(QStringLiteral("/received?event=control:card:save"));
    ASSERT_FALSE(saves.empty());
    const Json sent = saves.back()["payload"]["card"];
    EXPECT_EQ(sent["source"]["parse"]["names"][0]["name"], "online");
    ASSERT_EQ(sent["buttons"].size(), 1u);
    EXPECT_EQ(sent["buttons"][0]["element"], "f2");
    EXPECT_TRUE(sent["buttons"][0].contains("graph"));
    const std::optional<Json> card = cardNamed("Forest");
    ASSERT_TRUE(card);
    const QString id = QString::fromStdString((*card)["id"].get<std::string>());

    // In the chat: the count shows; a message typed on the card goes out and its reply comes back.
    const QString input = QStringLiteral("control-card-input:") + id + QStringLiteral(":f2");
    showInChat(*card, input);
    // The count read from the text answer.
    const QString count = QStringLiteral("control-card-field:") + id + QStringLiteral(":f1");
    EXPECT_TRUE(spinUntil(
        [&] {
            const QString t = textOf(count);
            return !t.isEmpty() && t.front().isDigit();
        },
        kShowWait))
        << textOf(count).toStdString();
    type(input, QStringLiteral("hello forest"));
    tap(QStringLiteral("control-card-element-go:") + id + QStringLiteral(":f2"));
    // Saying is not dangerous: it goes without a question.
    EXPECT_FALSE(
        spinUntil([&] { return shown(QStringLiteral("control-card-confirm-go")); }, std::chrono::seconds(1)));
    EXPECT_TRUE(spinUntil(
        [&] {
            return !keyShowing(QStringLiteral("control-card-reply-text:"),
                               QStringLiteral("[server] hello forest"))
                        .isEmpty();
        },
        kShowWait));
}

// Anna ties a card's button to "Kick idle", a scenario of the control, through the buttons box's picker.
// Pressing it in the chat asks for the scenario's "player" and runs that scenario in the scenario engine with
// the typed name: the console shows the "kick" sent to the game server, the run stands in the scenario's
// runs list with Anna as the one who ran it, and the journal's newest row is her press from a card.
TEST_F(ControlCardEditorJourney, AButtonTiedToAPickedScenarioRunsThatScenario) {
    window()->resize(1500, 1000);
    signIn(kAnna);
    openServer(kBigServer);
    openCardsOfPressLine();
    ASSERT_NO_FATAL_FAILURE(startPlayersCard(QStringLiteral("Kicks")));
    bringIntoView(QStringLiteral("card-editor-button-pick"));
    tap(QStringLiteral("card-editor-button-pick"));
    ASSERT_TRUE(waitShown(QStringLiteral("card-button-pick:239-sc-2")));
    tap(QStringLiteral("card-button-pick:239-sc-2"));
    ASSERT_TRUE(waitShown(QStringLiteral("card-editor-button:0")));
    ASSERT_NO_FATAL_FAILURE(saveToServerStatus());
    const Json sent =
        backend().query(QStringLiteral("/received?event=control:card:save")).back()["payload"]["card"];
    ASSERT_EQ(sent["buttons"].size(), 1u);
    EXPECT_EQ(sent["buttons"][0]["scenarioId"], "239-sc-2");
    const std::optional<Json> card = cardNamed("Kicks");
    ASSERT_TRUE(card);
    const QString id = QString::fromStdString((*card)["id"].get<std::string>());
    const Json& button = (*card)["buttons"][0];
    EXPECT_EQ(button["scenarioId"], "239-sc-2");
    EXPECT_EQ(button["own"], false);
    const QString pill = QStringLiteral("control-card-button:") + id + QLatin1Char(':') +
                         QString::fromStdString(button["id"].get<std::string>());

    // The card's button carries the scenario's input.
    ASSERT_EQ(button["inputs"].size(), 1u);
    EXPECT_EQ(button["inputs"][0]["name"], "player");

    // In the chat: the press asks for the scenario's "player" (its default filled in), then runs with the
    // name typed over it.
    showInChat(*card, pill);
    tap(pill);
    ASSERT_TRUE(waitShown(QStringLiteral("control-card-confirm")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-run-input:player")));
    EXPECT_EQ(findAs<QLineEdit>(QStringLiteral("control-run-input:player"))->text(), QStringLiteral("Mira"));
    type(QStringLiteral("control-run-input:player"), QStringLiteral("Oskar"), true);
    if (const QString dir = test::openReviewDir(); !dir.isEmpty())
        test::writeReviewPicture(window()->grab(), dir, QStringLiteral("card-press-asks-input"));
    tap(QStringLiteral("control-card-confirm-go"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-card-confirm")));
    // The press ends done on its pill.
    EXPECT_TRUE(spinUntil(
        [&] { return painted(QStringLiteral("control-card-button-outcome:done")).has_value(); }, kShowWait));
    const auto presses = backend().query(QStringLiteral("/received?event=control:card:press"));
    ASSERT_FALSE(presses.empty());
    EXPECT_EQ(presses.back()["payload"]["inputs"]["player"], "Oskar");

    // The console shows the command the press sent to the game server, with the typed name, among the lines
    // of the "Kick idle" run, opened as a user opens them.
    scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:239"));
    tap(QStringLiteral("channel-row:239"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-screen:239")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-console")));
    const auto consoleParts = [&](const auto& take) {
        auto* console = findAs<control::ControlConsole>(QStringLiteral("control-console"));
        if (!console) return;
        for (const QString& key : console->list()->visibleKeys())
            if (ui::ListItem* item = console->list()->visibleItem(key)) take(item->parts());
    };
    QString toggle;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            consoleParts([&](const auto& parts) {
                for (const auto& part : parts)
                    if (part.key.startsWith(u"control-feed-run-name:") && part.text == u"Kick idle")
                        toggle = QStringLiteral("control-feed-run-toggle:") + part.key.mid(22);
            });
            return !toggle.isEmpty();
        },
        kShowWait));
    tap(toggle);
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            bool sent = false;
            consoleParts([&](const auto& parts) {
                for (const auto& part : parts)
                    if (part.key.startsWith(u"control-feed-line:") && part.text.contains(u"kick Oskar"))
                        sent = true;
            });
            return sent;
        },
        kShowWait))
        << "no \"kick Oskar\" line in the console";

    // The scenario's runs list holds the press's run, by Anna; its output holds the game server's answer.
    tap(QStringLiteral("control-tab-scenarios"));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("control-scenario-open:239-sc-2")) != nullptr; }));
    ASSERT_TRUE(spinUntil([&] {
        QWidget* open = find(QStringLiteral("control-scenario-open:239-sc-2"));
        if (auto* area = findAs<QScrollArea>(QStringLiteral("control-scenarios")); area && open)
            area->ensureWidgetVisible(open, 0, 60);
        return shown(QStringLiteral("control-scenario-open:239-sc-2"));
    }));
    tap(QStringLiteral("control-scenario-open:239-sc-2"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor")));
    EXPECT_TRUE(spinUntil(
        [&] {
            return !keyShowing(QStringLiteral("control-editor-piece:"), QStringLiteral("Oskar")).isEmpty();
        },
        kShowWait));
    tap(QStringLiteral("control-editor-runs"));
    EXPECT_TRUE(spinUntil(
        [&] { return !keyShowing(QStringLiteral("control-editor-run:"), QStringLiteral("Anna")).isEmpty(); },
        kShowWait));
    tap(QStringLiteral("control-editor-back"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-editor")));

    // The journal's newest row is this press: Anna ran "Kick idle" from a card.
    tap(QStringLiteral("control-settings"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-settings-screen")));
    tap(QStringLiteral("control-settings-tab:journal"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-journal:239")));
    const auto newestRow = [&] {
        QString top;
        int best = std::numeric_limits<int>::max();
        for (const QString& key : shownKeys(QStringLiteral("control-journal-row:"))) {
            QWidget* row = find(key);
            if (!row) continue;
            const int y = row->mapTo(row->window(), QPoint(0, 0)).y();
            if (y < best) {
                best = y;
                top = key;
            }
        }
        return top;
    };
    QString newest;
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            newest = newestRow();
            return !newest.isEmpty() && textOf(newest).contains(QStringLiteral("Kick idle"));
        },
        kShowWait))
        << textOf(newest).toStdString();
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    EXPECT_TRUE(textOf(newest).contains(tr.t("control.journal.run.card"))) << textOf(newest).toStdString();
    EXPECT_TRUE(textOf(newest).contains(QStringLiteral("Anna"))) << textOf(newest).toStdString();
    if (const QString dir = test::openReviewDir(); !dir.isEmpty())
        test::writeReviewPicture(window()->grab(), dir, QStringLiteral("card-press-journal-row"));
}

// Anna makes a card whose source is "Greet player": its run gives the card its values. In the chat the card
// shows the answer the scenario's run returned.
TEST_F(ControlCardEditorJourney, AScenarioSourceCardShowsTheRunsValuesInTheChat) {
    window()->resize(1500, 1000);
    signIn(kAnna);
    openServer(kBigServer);
    openCardsOfPressLine();
    tap(QStringLiteral("control-cards-add"));
    ASSERT_TRUE(waitShown(QStringLiteral("card-editor")));
    type(QStringLiteral("card-editor-name:input"), QStringLiteral("Greetings"));
    tap(QStringLiteral("card-editor-source:scenario"));
    choose(QStringLiteral("card-editor-scenario"), QStringLiteral("Greet player"));
    tap(QStringLiteral("card-editor-scenario-run"));
    ASSERT_TRUE(waitShown(QStringLiteral("card-editor-tree:answer"), std::chrono::seconds(30)));
    tap(QStringLiteral("card-editor-tree:answer"));
    ASSERT_TRUE(waitShown(QStringLiteral("card-editor-field:0:f1")));
    ASSERT_NO_FATAL_FAILURE(saveToServerStatus());
    const std::optional<Json> card = cardNamed("Greetings");
    ASSERT_TRUE(card);
    EXPECT_EQ((*card)["source"]["kind"], "scenario");
    const QString id = QString::fromStdString((*card)["id"].get<std::string>());
    const QString plate = QStringLiteral("control-card-field:") + id + QStringLiteral(":f1");
    showInChat(*card, plate);
    EXPECT_TRUE(waitText(plate, QStringLiteral("Welcome, Mira")));
    if (const QString dir = test::openReviewDir(); !dir.isEmpty())
        test::writeReviewPicture(window()->grab(), dir, QStringLiteral("card-scenario-source"));
    EXPECT_FALSE(shown(QStringLiteral("control-card-strip:") + id + QStringLiteral(":bad")));
    EXPECT_EQ((*cardNamed("Greetings"))["scenarioName"], "Greet player");
}

// The "Players" card's own "Kick" opens again in its form with its command. An edit of the card left
// unsaved: signing out and switching accounts ask first; Cancel keeps the editor and its edits, agreeing
// lets the switch go on.
TEST_F(ControlCardEditorJourney, AnOwnButtonOpensAgainAndUnsavedEditsAreAskedAbout) {
    window()->resize(1500, 1000);
    signIn(kBoris);
    tap(QStringLiteral("user-panel-profile"));
    tap(QStringLiteral("accounts-add"));
    signIn(kAnna);
    openServer(kBigServer);
    openCardsOfPressLine();
    ASSERT_NO_FATAL_FAILURE(editCard(QStringLiteral("card-players")));
    ASSERT_TRUE(waitShown(QStringLiteral("card-editor-button:0")));
    bringIntoView(QStringLiteral("card-editor-button-edit:0"));
    tap(QStringLiteral("card-editor-button-edit:0"));
    ASSERT_TRUE(waitShown(QStringLiteral("card-button-form")));
    EXPECT_EQ(textOf(QStringLiteral("card-button-command:input")), QStringLiteral("kick {name}"));
    tap(QStringLiteral("card-button-cancel"));
    ASSERT_TRUE(waitGone(QStringLiteral("card-button-form")));

    bringIntoView(QStringLiteral("card-editor-name:input"));
    type(QStringLiteral("card-editor-name:input"), QStringLiteral("Players kept"), true);
    control::ControlCardEditor* editor = nullptr;
    for (QWidget* w : window()->findChildren<QWidget*>())
        if (auto* e = dynamic_cast<control::ControlCardEditor*>(w)) editor = e;
    ASSERT_TRUE(editor);
    ASSERT_TRUE(spinUntil([&] { return editor->hasUnsavedEdits(); }));
    state::ProviderContainer* graph = ui::envOf(window()).container();
    ASSERT_TRUE(graph);
    auto& accounts = graph->read(accounts::accountsControllerProvider.notifier());

    // Sign-out asks; Cancel keeps the editor and its edits.
    state::spawn(accounts.logoutCurrent(), QStringLiteral("test.logout"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-confirm")));
    tap(QStringLiteral("control-confirm-cancel"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-confirm")));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("auth-screen")));
    ASSERT_TRUE(shown(QStringLiteral("card-editor")));
    EXPECT_EQ(textOf(QStringLiteral("card-editor-name:input")), QStringLiteral("Players kept"));

    // So does switching to Boris; agreeing lets the switch go on.
    state::spawn(accounts.switchTo(QString::fromLatin1(kBoris.userId)), QStringLiteral("test.switch"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-confirm")));
    tap(QStringLiteral("control-confirm-cancel"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-confirm")));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("card-editor")));
    state::spawn(accounts.switchTo(QString::fromLatin1(kBoris.userId)), QStringLiteral("test.switch"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-confirm")));
    tap(QStringLiteral("control-confirm-go"));
    if (spinUntil([&] { return shown(QStringLiteral("accounts-switch-confirm-go")); },
                  std::chrono::milliseconds(500)))
        tap(QStringLiteral("accounts-switch-confirm-go"));
    EXPECT_TRUE(waitText(QStringLiteral("user-panel-name"), QString::fromLatin1(kBoris.username)));
}
