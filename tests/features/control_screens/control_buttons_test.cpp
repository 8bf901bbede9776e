// The console's scenario buttons on the in-process gateway: pills in stored order, a press that runs at
// once, one that asks for inputs beside the pill, a lost start that keeps the button busy, the failure
// toast of a run started here, the elapsed time and stop of a running pill, and pinning from the menu.
// Pressed through the window at each widget.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

#include "control_screen_fixture.h"
#include "features/control/control_scenarios/all_buttons.h"
#include "features/control/control_scenarios/control_buttons.h"
#include "features/control/pins/control_pins.h"
#include "review_support.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control::test_screen {

namespace {

Json button(const char* id, const char* label, Json extra = Json::object()) {
    Json s{{"id", id},
           {"name", std::string("Scenario ") + label},
           {"savedAt", "2026-01-01T00:00:00Z"},
           {"events", Json::array({"on_button"})},
           {"connections", Json::array({"rcon"})},
           {"button", {{"label", label}}}};
    s.update(extra);
    return s;
}

Json runJson(const char* scenario, const char* status, const char* runId, bool finished,
             const char* error = nullptr) {
    Json r{{"scenarioId", scenario},
           {"trigger", "button"},
           {"actor", {{"kind", "user"}, {"name", "A"}}},
           {"status", status},
           {"startedAt", "2026-01-01T10:00:00Z"},
           {"runId", runId}};
    if (finished) r["finishedAt"] = "2026-01-01T10:00:02Z";
    if (error) r["error"] = error;
    return r;
}

class ControlButtonsTest : public ControlScreenFixture {
protected:
    void openRow(Json scenarios) {
        const QSet<QString> on{"control",        "controlFeedLeave", "controlScenarios",
                               "controlRunStop", "controlPins",      "controlButtonOrder"};
        fake->setFeatures(on);
        features = on;
        fake->reply("control:get",
                    controlJson(Json::array({Json{{"kind", "rcon"}, {"state", "connected"}}}),
                                Json::array({"control_view", "control_feed", "control_console", "control_run",
                                             "control_edit"})),
                    {.times = 0});
        fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
        fake->reply("control:scenario:list", Json{{"scenarios", scenarios}}, {.times = 0});
        fake->reply("control:pins:get", Json{{"items", Json::array()}, {"pins", Json::array()}},
                    {.times = 0});
        container->read(controlPinsControllerProvider);
        open();
    }
    void rightClick(const QString& key) {
        QWidget* w = find(key);
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                          w->mapTo(window.get(), w->rect().center()));
    }
    // Moves the held pointer from `a` to `b` in even steps.
    void walk(QPoint a, QPoint b, int steps = 12) {
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(window->windowHandle(), a + (b - a) * i / steps);
            settle();
        }
    }
    // The ids of the first order the row sent, once the dropped row's glide ended on the test's clock.
    Json firstOrder() {
        const bool sent = test::spinUntil([&] {
            clock.advance(std::chrono::milliseconds(50));
            settle();
            return !fake->payloads("control:buttons:order").empty();
        });
        return sent ? fake->payloads("control:buttons:order").front()["scenarioIds"] : Json();
    }
    QStringList pillOrder() {
        QStringList out;
        QList<ButtonPill*> pills = window->findChildren<ButtonPill*>();
        std::sort(pills.begin(), pills.end(), [this](ButtonPill* a, ButtonPill* b) {
            return a->mapTo(window.get(), QPoint()).x() < b->mapTo(window.get(), QPoint()).x();
        });
        for (ButtonPill* p : pills)
            if (p->isVisibleTo(window.get()) && p->objectName().startsWith("control-button:"))
                out << p->objectName().mid(15);
        return out;
    }
};

}  // namespace

TEST_F(ControlButtonsTest, PillsStandInTheStoredOrderAndAPressRunsAtOnce) {
    openRow(Json::array({button("A", "Alpha", {{"button", {{"label", "Alpha"}, {"order", 2}}}}),
                         button("B", "Beta"),
                         button("C", "Gamma", {{"button", {{"label", "Gamma"}, {"order", 1}}}}),
                         button("D", "Delta", {{"enabled", false}})}));
    ASSERT_TRUE(waitShown("control-button:A"));
    EXPECT_EQ(pillOrder(), (QStringList{"C", "A", "B"}));
    EXPECT_TRUE(shown("control-button-add"));
    EXPECT_TRUE(shown("control-buttons-all"));
    EXPECT_EQ(find<ButtonPill>("control-button:B")->tooltipText(), "RCON");
    fake->reply("control:scenario:run", Json{{"runId", "r1"}});
    tap("control-button:B");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fake->payloads("control:scenario:run").empty();
    }));
    const Json sent = fake->payloads("control:scenario:run").front();
    EXPECT_EQ(sent["inputs"], Json::object());
    EXPECT_FALSE(sent.contains("eventOutputs"));
}

TEST_F(ControlButtonsTest, APillWithInputsAsksBesideItAndKeepsWhatWasTyped) {
    openRow(Json::array(
        {button("K", "kick", {{"inputs", Json::array({Json{{"name", "player"}, {"type", "string"}}})}})}));
    ASSERT_TRUE(waitShown("control-button:K"));
    tap("control-button:K");
    ASSERT_TRUE(waitShown("control-run-input:player"));
    EXPECT_TRUE(shown("control-run-close"));  // the card beside the pill, not a modal
    auto* field = find<QLineEdit>("control-run-input:player");
    field->setFocus();
    QTest::keyClicks(field, "Mira");
    // Changed: a press outside does not close it.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_TRUE(shown("control-run-form"));
    fake->reply("control:scenario:run", Json{{"runId", "r2"}});
    tap("control-run-go");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fake->payloads("control:scenario:run").empty();
    }));
    EXPECT_EQ(fake->payloads("control:scenario:run").front()["inputs"], (Json{{"player", "Mira"}}));
}

TEST_F(ControlButtonsTest, ANumberInputTakesSignsDigitsPointsAndCommasAndAPasteLosesOnlyTheRest) {
    openRow(Json::array(
        {button("N", "give", {{"inputs", Json::array({Json{{"name", "amount"}, {"type", "number"}}})}})}));
    ASSERT_TRUE(waitShown("control-button:N"));
    tap("control-button:N");
    ASSERT_TRUE(waitShown("control-run-input:amount"));
    auto* field = find<QLineEdit>("control-run-input:amount");
    field->setFocus();
    QTest::keyClicks(field, "-1x2,5");
    EXPECT_EQ(field->text(), "-12,5");
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QGuiApplication::clipboard()->setText("12 500");
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "12500");
    EXPECT_EQ(field->cursorPosition(), 5);
    // The caret stays where the paste left it among the kept characters.
    field->setCursorPosition(2);
    QGuiApplication::clipboard()->setText("a7 ");
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "127500");
    EXPECT_EQ(field->cursorPosition(), 3);
}

TEST_F(ControlButtonsTest, TheOpenAllButtonsMenuKeepsItsOrderDropsGoneButtonsAndAppendsNewOnes) {
    openRow(Json::array({button("A", "Alpha"), button("B", "Beta"), button("C", "Gamma")}));
    ASSERT_TRUE(waitShown("control-button:C"));
    tap("control-buttons-all");
    ASSERT_TRUE(waitShown("control-buttons-all:C"));
    const auto topOf = [&](const char* key) {
        QWidget* w = find(key);
        return w ? w->mapToGlobal(QPoint()).y() : -1;
    };
    EXPECT_LT(topOf("control-buttons-all:A"), topOf("control-buttons-all:B"));
    // While the menu is open, B goes and D comes, the list now listing C before A.
    fake->reply(
        "control:scenario:list",
        Json{{"scenarios", Json::array({button("C", "Gamma"), button("A", "Alpha"), button("D", "Delta")})}},
        {.times = 0, .first = true});
    fake->push("control:scenario:updated", Json{{"channelId", "c1"}});
    ASSERT_TRUE(waitShown("control-buttons-all:D"));
    EXPECT_FALSE(shown("control-buttons-all:B"));
    EXPECT_LT(topOf("control-buttons-all:A"), topOf("control-buttons-all:C"));
    EXPECT_LT(topOf("control-buttons-all:C"), topOf("control-buttons-all:D"));
    // A right click on a row opens that button's menu in its place.
    rightClick("control-buttons-all:D");
    ASSERT_TRUE(waitShown("control-button-menu:pin"));
}

TEST_F(ControlButtonsTest, OnThePhoneTheAllButtonsSheetReordersByItsGrips) {
    const QString pictures = test::openReviewDir();
    if (!pictures.isEmpty()) {
        ASSERT_TRUE(ui::loadAppFonts());
    }
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    openRow(Json::array({button("A", "Alpha"), button("B", "Beta"), button("C", "Gamma")}));
    ASSERT_TRUE(waitShown("control-button:A"));
    fake->reply("control:buttons:order", Json::object(), {.times = 0});
    tap("control-buttons-all");
    ASSERT_TRUE(waitShown("control-buttons-all-drag:A"));
    EXPECT_TRUE(shown("control-buttons-all-row:C"));
    EXPECT_EQ(find("control-buttons-all-drag:A")->size(), QSize(48, 48));
    if (!pictures.isEmpty()) {
        QWidget* list = find("control-buttons-all-list");
        ASSERT_TRUE(test::writeReviewPicture(
            window->grab(QRect(list->mapTo(window.get(), QPoint()), list->size()).adjusted(-8, -8, 8, 8)),
            pictures, QStringLiteral("control-buttons-all-phone")));
    }
    // A dropped on its own place sends nothing; A carried below C sends all three, A last.
    QWidget* grip = find("control-buttons-all-drag:A");
    QWidget* last = find("control-buttons-all-row:C");
    QWindow* w = window->windowHandle();
    const QPoint from = grip->mapTo(window.get(), grip->rect().center());
    const QPoint to = last->mapTo(window.get(), QPoint(last->width() - 24, last->height() - 4));
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    walk(from, from + QPoint(0, 10), 4);
    walk(from + QPoint(0, 10), from, 4);
    QTest::mouseRelease(w, Qt::LeftButton, {}, from);
    for (int i = 0; i < 10; ++i) {
        clock.advance(std::chrono::milliseconds(50));
        settle();
    }
    EXPECT_TRUE(fake->payloads("control:buttons:order").empty());
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    walk(from, to);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    EXPECT_EQ(firstOrder(), (Json::array({"B", "C", "A"})));
    EXPECT_EQ(fake->payloads("control:buttons:order").size(), 1u);
}

TEST_F(ControlButtonsTest, APillPulledOffItsRowWithNoRailToTakeItKeepsReordering) {
    openRow(Json::array({button("A", "Alpha"), button("B", "Beta"), button("C", "Gamma")}));
    ASSERT_TRUE(waitShown("control-button:C"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return container->read(controlPinsControllerProvider).loaded;
    }));
    fake->reply("control:buttons:order", Json::object(), {.times = 0});
    QWidget* a = find("control-button:A");
    QWidget* c = find("control-button:C");
    const QPoint from = a->mapTo(window.get(), a->rect().center());
    const QPoint up = from - QPoint(0, 60);
    const QPoint to = c->mapTo(window.get(), QPoint(c->width() - 4, c->height() / 2));
    QWindow* w = window->windowHandle();
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    // Up out of the row's band (no rail mounted here declines it), back down and along to C's end.
    walk(from, up, 6);
    walk(up, to);
    EXPECT_FALSE(a->isVisible());  // still the row's own drag: its picture follows the pointer
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    EXPECT_EQ(firstOrder(), (Json::array({"B", "C", "A"})));
}

TEST(AllowedCharactersTable, RefusedCharactersLeaveAndTheCaretKeepsItsPlace) {
    const QRegularExpression number(QStringLiteral("[-0-9.,]"));
    struct Case {
        QString text;
        int caret;
        QString out;
        int outCaret;
    };
    for (const Case& c : std::vector<Case>{{"12 500", 6, "12500", 5},
                                           {"12 500", 2, "12500", 2},
                                           {"12 500", 3, "12500", 2},
                                           {"-1,5", 4, "-1,5", 4},
                                           {"abc", 3, "", 0},
                                           {QString::fromUtf8("1\xF0\x9F\x9A\x80"
                                                              "2"),
                                            4, "12", 2}}) {
        const ui::TextEditValue kept = ui::keepAllowedCharacters({c.text, c.caret, c.caret}, number);
        EXPECT_EQ(kept.text, c.out) << c.text.toStdString();
        EXPECT_EQ(kept.selectionStart, c.outCaret) << c.text.toStdString();
        EXPECT_EQ(kept.selectionEnd, c.outCaret) << c.text.toStdString();
    }
}

TEST_F(ControlButtonsTest, ALostStartSaysTheOutcomeIsUnknownAndKeepsTheButtonBusy) {
    openRow(Json::array({button("R", "Restart")}));
    ASSERT_TRUE(waitShown("control-button:R"));
    fake->silence("control:scenario:run");
    tap("control-button:R");
    clock.advance(std::chrono::seconds(16));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !toasts.isEmpty();
    }));
    EXPECT_EQ(toasts.back(), translator.t("control.run.outcomeUnknown"));
    // A second press now would run it twice: nothing is sent.
    tap("control-button:R");
    settle();
    EXPECT_EQ(fake->payloads("control:scenario:run").size(), 1u);
    // The run's report frees the button.
    fake->push("control:run", Json{{"channelId", "c1"}, {"run", runJson("R", "done", "r9", true)}});
    settle();
    fake->reply("control:scenario:run", Json{{"runId", "r10"}});
    tap("control-button:R");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return fake->payloads("control:scenario:run").size() == 2;
    }));
}

// The account goes (its screen with it) while a start waits for its answer; the answer is then lost. The
// flow ends: no toast, no wait for a report on the gone account's controller.
TEST_F(ControlButtonsTest, AStartWhoseAccountWentWhileItWaitedEndsWithoutTouchingIt) {
    openRow(Json::array({button("R", "Restart")}));
    ASSERT_TRUE(waitShown("control-button:R"));
    fake->silence("control:scenario:run");
    tap("control-button:R");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return fake->payloads("control:scenario:run").size() == 1;
    }));
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    subs.clear();
    container->dispose();
    clock.advance(std::chrono::seconds(16));
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(ControlButtonsTest, ARunStartedHereThatFailsToastsOnceAndARunningPillOffersStop) {
    openRow(Json::array({button("F", "Fetch")}));
    ASSERT_TRUE(waitShown("control-button:F"));
    fake->reply("control:scenario:run", Json{{"runId", "rf"}});
    tap("control-button:F");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fake->payloads("control:scenario:run").empty();
    }));
    settle();
    fake->push("control:run", Json{{"channelId", "c1"}, {"run", runJson("F", "running", "rf", false)}});
    settle();
    ASSERT_TRUE(waitShown("control-button-stop:F"));
    EXPECT_EQ(find<ButtonPill>("control-button:F")->tooltipText(), translator.t("control.buttons.tip.stop"));
    clock.advance(std::chrono::seconds(7));
    settle();
    fake->push("control:run",
               Json{{"channelId", "c1"}, {"run", runJson("F", "failed", "rf", true, "blocked")}});
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !toasts.isEmpty();
    }));
    EXPECT_EQ(toasts.back(),
              translator.t("control.buttons.failed", {{"name", "Scenario Fetch"}, {"why", "blocked"}}));
    EXPECT_TRUE(shown("control-button-outcome:failed"));
    EXPECT_EQ(find<ButtonPill>("control-button:F")->tooltipText(), "blocked");
    // The same ended run again raises no second toast.
    fake->push("control:run",
               Json{{"channelId", "c1"}, {"run", runJson("F", "failed", "rf", true, "blocked")}});
    settle();
    EXPECT_EQ(toasts.size(), 1);
}

// On the phone the run form is a sheet: its fields stand 48 high with text of 17 and notes of 12.5, and its
// run button is the phone's: 44 high across the form, in the danger colour for a run that asks first.
TEST_F(ControlButtonsTest, OnThePhoneTheRunFormHasTallFieldsAndItsOwnRunButton) {
    const QString pictures = test::openReviewDir();
    if (!pictures.isEmpty()) {
        ASSERT_TRUE(ui::loadAppFonts());
    }
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    openRow(Json::array(
        {button("K", "kick", {{"inputs", Json::array({Json{{"name", "player"}, {"type", "string"}}})}}),
         button("G", "give",
                {{"inputs", Json::array({Json{{"name", "amount"}, {"type", "number"}}})},
                 {"button", {{"label", "give"}, {"confirm", true}}}})}));
    ASSERT_TRUE(waitShown("control-button:K"));
    struct Case {
        const char* pill;
        const char* input;
        bool danger;
    };
    for (const Case& c : {Case{"K", "player", false}, Case{"G", "amount", true}}) {
        SCOPED_TRACE(c.pill);
        tap(QStringLiteral("control-button:") + c.pill);
        const QString input = QStringLiteral("control-run-input:") + c.input;
        ASSERT_TRUE(waitShown(input));
        EXPECT_FALSE(shown("control-run-close"));  // not the desktop's card beside the pill
        auto* field = find<QLineEdit>(input);
        EXPECT_GE(field->parentWidget()->height(), 48);
        EXPECT_EQ(field->font().pointSizeF(), ui::fontFor(ui::TextStyle::of(17)).pointSizeF());
        auto* note = find<ui::TextBox>(QStringLiteral("control-run-input-note:") + c.input);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->style().size, 12.5);
        // The note stands inside the field's box, 8 after the text field.
        QWidget* box = field->parentWidget();
        EXPECT_EQ(note->parentWidget(), box);
        EXPECT_EQ(note->x(), field->geometry().right() + 1 + 8);
        EXPECT_LE(note->geometry().right(), box->width() - 12);
        QWidget* go = find("control-run-go");
        ASSERT_NE(go, nullptr);
        EXPECT_EQ(go->height(), 44);
        EXPECT_GE(go->width(), field->parentWidget()->width());
        // The base colour of its border: the danger colour when the run asks first, else the accent.
        const ui::Tokens& t = ui::tokensOf(go);
        const QImage face = go->grab().toImage();
        const QColor edge = face.pixelColor(face.width() / 2, 0);
        const QColor base = c.danger ? t.danger : t.accent;
        EXPECT_LT(std::abs(edge.red() - base.red()) + std::abs(edge.green() - base.green()) +
                      std::abs(edge.blue() - base.blue()),
                  60)
            << edge.name().toStdString();
        if (!pictures.isEmpty()) {
            QWidget* form = find("control-run-form");
            ASSERT_TRUE(test::writeReviewPicture(
                window->grab(QRect(form->mapTo(window.get(), QPoint()), form->size()).adjusted(-8, -8, 8, 8)),
                pictures, QStringLiteral("control-run-form-phone-") + c.pill));
        }
        fake->reply("control:scenario:run", Json{{"runId", "r1"}});
        field->setFocus();
        QTest::keyClicks(field, "7");
        tap("control-run-go");
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            return !shown("control-run-form");
        }));
    }
}

// The phone pill's outcome mark: the cross for a failure, the check for any other ending.
TEST_F(ControlButtonsTest, OnThePhoneAPillMarksAFailureWithACrossAndAnyOtherEndingWithACheck) {
    struct Case {
        const char* status;
        ui::AppIconName icon;
    };
    for (const Case& c :
         {Case{"failed", ui::AppIconName::xCircleFill}, Case{"done", ui::AppIconName::checkCircleFill},
          Case{"stopped", ui::AppIconName::checkCircleFill}}) {
        SCOPED_TRACE(c.status);
        auto* pill = new ButtonPill(window.get());
        ButtonPill::Look look;
        look.label = QStringLiteral("Alpha");
        look.phone = true;
        look.outcome = std::make_pair(QString::fromUtf8(c.status), std::optional<QString>());
        pill->setLook(look);
        pill->show();
        settle();
        auto* mark = pill->findChild<QWidget*>(QStringLiteral("control-button-outcome:") + c.status);
        ASSERT_NE(mark, nullptr);
        auto* icon = mark->findChild<ui::AppIcon*>();
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->icon(), c.icon);
        delete pill;
    }
}

TEST_F(ControlButtonsTest, OnThePhoneThePillsAreCapsulesAndALongPressOpensTheMenu) {
    const QString pictures = test::openReviewDir();
    if (!pictures.isEmpty()) {
        ASSERT_TRUE(ui::loadAppFonts());
    }
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    openRow(Json::array(
        {button("A", "Alpha"), button("B", "Backup", {{"lastRun", runJson("B", "running", "rb", false)}})}));
    ASSERT_TRUE(waitShown("control-button:A"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return container->read(controlPinsControllerProvider).loaded;
    }));
    auto* alpha = find<ButtonPill>("control-button:A");
    auto* backup = find<ButtonPill>("control-button:B");
    EXPECT_EQ(alpha->height(), 36);
    EXPECT_TRUE(alpha->look().phone);
    // A running pill shows its time after the label, and no stop square on the phone.
    EXPECT_TRUE(backup->findChild<QWidget*>("control-button-elapsed")->isVisibleTo(window.get()));
    EXPECT_FALSE(shown("control-button-stop:B"));
    // The add pill is a capsule with its words; the all-buttons control a round button.
    auto* add = find<ButtonPill>("control-button-add");
    EXPECT_EQ(add->height(), 36);
    EXPECT_GT(add->width(), 36);
    EXPECT_EQ(add->look().label, translator.t("control.buttons.add"));
    EXPECT_EQ(find("control-buttons-all")->size(), QSize(32, 32));
    if (!pictures.isEmpty()) {
        QWidget* row = find("control-buttons");
        ASSERT_TRUE(test::writeReviewPicture(
            window->grab(QRect(row->mapTo(window.get(), QPoint()), row->size()).adjusted(-8, -8, 8, 8)),
            pictures, QStringLiteral("control-buttons-phone")));
    }
    // A long press opens the menu with the phone's words; its release starts no run.
    const QPoint at = alpha->mapTo(window.get(), alpha->rect().center());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
    for (int i = 0; i < 5; ++i) {
        clock.advance(std::chrono::milliseconds(100));
        settle();
    }
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitShown("control-button-menu:pin"));
    settle();
    EXPECT_TRUE(fake->payloads("control:scenario:run").empty());
}

TEST_F(ControlButtonsTest, ThePillMenuPinsTheButton) {
    openRow(Json::array({button("P", "Pinme")}));
    ASSERT_TRUE(waitShown("control-button:P"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return container->read(controlPinsControllerProvider).loaded;
    }));
    fake->replyBy("control:pins:set", [](const Json& p) {
        return Json{
            {"items", p["items"]},
            {"pins", Json::array({Json{{"scenarioId", "P"}, {"channelId", "c1"}, {"serverId", "s1"}}})}};
    });
    rightClick("control-button:P");
    ASSERT_TRUE(waitShown("control-button-menu:pin"));
    tap("control-button-menu:pin");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fake->payloads("control:pins:set").empty();
    }));
    EXPECT_EQ(fake->payloads("control:pins:set").front(),
              (Json{{"items", Json::array({Json{{"scenarioId", "P"}}})}}));
}

}  // namespace talemo::control::test_screen

namespace talemo::control::test_screen {

TEST_F(ControlButtonsTest, TheAddPillMakesAQuickButtonAndItsPillJoinsTheRow) {
    openRow(Json::array({button("A", "Alpha")}));
    ASSERT_TRUE(waitShown("control-button-add"));
    tap("control-button-add");
    ASSERT_TRUE(waitShown("control-quick-button"));
    // A kit button that does nothing has no tap handler, and so looks disabled.
    const auto live = [&](const char* key) { return find<ui::ChromeButton>(key)->enabledForTap(); };
    EXPECT_FALSE(live("control-quick-button-save"));
    EXPECT_TRUE(live("control-quick-button-editor"));
    auto* label = find<ui::InputGroup>("control-quick-button-label");
    auto* command = find<ui::InputGroup>("control-quick-button-command");
    // The label has the focus when the form opens: typing goes there.
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return QApplication::focusWidget() == label->field();
    }));
    // The label holds 40 UTF-16 units: twenty faces of two units each, not 21.
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    QGuiApplication::clipboard()->setText(face.repeated(21));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    settle();
    EXPECT_EQ(label->text(), face.repeated(20));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "Kick");
    EXPECT_EQ(label->text(), "Kick");
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      command->field()->mapTo(window.get(), command->field()->rect().center()));
    settle();
    ASSERT_EQ(QApplication::focusWidget(), command->field());
    // Beside a field, a brace group that is not one would be filled too: it is refused, named.
    QTest::keyClicks(command->field(), "kick {player} {then}");
    settle();
    EXPECT_FALSE(live("control-quick-button-save"));
    for (int i = 0; i < 7; ++i) QTest::keyClick(command->field(), Qt::Key_Backspace);
    settle();
    EXPECT_TRUE(live("control-quick-button-save"));
    // A field asks at each press, so the switch gives way to the form.
    EXPECT_TRUE(shown("control-quick-button-confirm-by-form"));
    EXPECT_FALSE(find("control-quick-button-confirm")->isEnabled());
    EXPECT_EQ(find<ui::TextBox>("control-quick-button-fields")->text(),
              translator.t("control.quickButton.fields", {{"names", "player"}}));
    fake->replyBy("control:scenario:save",
                  [](const Json& p) {
                      Json summary = button("Q", "Kick");
                      summary["inputs"] = p["graph"]["inputs"];
                      summary["graph"] = p["graph"];
                      return Json{{"saved", true}, {"scenario", summary}};
                  },
                  {.delay = std::chrono::milliseconds(300)});
    // The server lists the new scenario from now on.
    fake->reply(
        "control:scenario:list",
        Json{{"scenarios",
              Json::array(
                  {button("A", "Alpha"),
                   button("Q", "Kick",
                          {{"inputs", Json::array({Json{{"name", "player"}, {"type", "string"}}})}})})}},
        {.times = 0, .first = true});
    tap("control-quick-button-save");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fake->payloads("control:scenario:save").empty();
    }));
    // While the store runs neither button does anything, and the form cannot be dismissed.
    EXPECT_FALSE(live("control-quick-button-save"));
    EXPECT_FALSE(live("control-quick-button-editor"));
    QTest::keyClick(command->field(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(shown("control-quick-button"));
    for (int i = 0; i < 4; ++i) {
        clock.advance(std::chrono::milliseconds(100));
        settle();
    }
    ASSERT_TRUE(waitShown("control-button:Q"));
    EXPECT_FALSE(shown("control-quick-button"));
    const Json graph = fake->payloads("control:scenario:save").front()["graph"];
    EXPECT_EQ(graph["name"], "Kick");
    EXPECT_EQ(graph["nodes"][1]["values"]["format"], "kick {0}");
    EXPECT_EQ(graph["nodes"][2]["type"], "rcon_command");
    EXPECT_EQ(graph["nodes"][3]["values"]["text"],
              translator.t("control.quickButton.failedText").toStdString());
}

TEST_F(ControlButtonsTest, TheQuickButtonFormOffersTheGamesFirstCommandAsItsExample) {
    struct Case {
        const char* name;
        Json catalog;  // none: the catalog cannot be read
        const char* example;
    };
    const Json battleye{{"id", "arma"},
                        {"title", "Arma"},
                        {"protocol", "battleye"},
                        {"commands", Json::array({Json{{"command", "#kick 3"}, {"description", "Kick"}},
                                                  Json{{"command", "#lock"}, {"description", "Lock"}}})}};
    const Json source{{"id", "source"},
                      {"title", "Source"},
                      {"protocol", "source"},
                      {"commands", Json::array({Json{{"command", "status"}, {"description", "Status"}}})}};
    const std::vector<Case> cases{
        {"the game of the connection", Json{{"commands", {{"games", Json::array({source, battleye})}}}},
         "#kick 3"},
        {"no game of its protocol", Json{{"commands", {{"games", Json::array({source})}}}}, ""},
        {"no catalog", Json(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client and server for each case: the catalog is read once a client.
        TearDown();
        fake = std::make_shared<test::FakeGateway>(clock);
        SetUp();
        if (c.catalog.is_null())
            fake->refuse("control:catalog", "control_unavailable", {.times = 0});
        else
            fake->reply("control:catalog", c.catalog, {.times = 0});
        openRow(Json::array({button("A", "Alpha")}));
        ASSERT_TRUE(waitShown("control-button-add"));
        tap("control-button-add");
        ASSERT_TRUE(waitShown("control-quick-button"));
        settle();
        auto* command = find<ui::InputGroup>("control-quick-button-command");
        auto* line = qobject_cast<QLineEdit*>(command->field());
        ASSERT_TRUE(line);
        EXPECT_EQ(line->placeholderText(), QString::fromUtf8(c.example));
        // The example is a placeholder only: nothing is typed for the user.
        EXPECT_TRUE(command->text().isEmpty());
    }
}

TEST_F(ControlButtonsTest, AQuickButtonOfMoreThanSixteenFieldsIsRefusedInTheForm) {
    openRow(Json::array({button("A", "Alpha")}));
    ASSERT_TRUE(waitShown("control-button-add"));
    tap("control-button-add");
    ASSERT_TRUE(waitShown("control-quick-button"));
    auto* label = find<ui::InputGroup>("control-quick-button-label");
    auto* command = find<ui::InputGroup>("control-quick-button-command");
    label->field()->setFocus();
    QTest::keyClicks(label->field(), "Many");
    QString line = "do";
    for (int i = 0; i < 17; ++i) line += QStringLiteral(" {f%1}").arg(i);
    command->field()->setFocus();
    QTest::keyClicks(command->field(), line);
    settle();
    tap("control-quick-button-save");
    ASSERT_TRUE(waitShown("control-quick-button-error"));
    EXPECT_EQ(find<ui::TextBox>("control-quick-button-error")->text(),
              translator.t("control.quickButton.tooMany", {{"count", "16"}}));
    EXPECT_TRUE(fake->payloads("control:scenario:save").empty());
}

TEST_F(ControlButtonsTest, ARefusedQuickButtonKeepsTheFormWithTheServersReason) {
    openRow(Json::array({button("A", "Alpha")}));
    ASSERT_TRUE(waitShown("control-button-add"));
    tap("control-button-add");
    ASSERT_TRUE(waitShown("control-quick-button"));
    auto* label = find<ui::InputGroup>("control-quick-button-label");
    auto* command = find<ui::InputGroup>("control-quick-button-command");
    label->field()->setFocus();
    QTest::keyClicks(label->field(), "Say");
    command->field()->setFocus();
    QTest::keyClicks(command->field(), "say hi");
    settle();
    EXPECT_TRUE(find("control-quick-button-confirm")->isEnabled());
    tap("control-quick-button-confirm");
    fake->reply(
        "control:scenario:save",
        Json{{"saved", false},
             {"issues", Json::array({Json{{"rule", "r"}, {"severity", "error"}, {"text", "Too long"}}})}});
    tap("control-quick-button-save");
    ASSERT_TRUE(waitShown("control-quick-button-error"));
    EXPECT_EQ(find<ui::TextBox>("control-quick-button-error")->text(), "Too long");
    EXPECT_TRUE(shown("control-quick-button"));
    const Json graph = fake->payloads("control:scenario:save").front()["graph"];
    EXPECT_EQ(graph["nodes"][0]["props"]["confirm"], true);
    EXPECT_EQ(graph["nodes"][1]["values"]["command"], "say hi");
}

}  // namespace talemo::control::test_screen

namespace talemo::control::test_screen {

TEST_F(ControlButtonsTest, AnEditorDragsAPillToANewPlaceAndTheOrderIsSent) {
    openRow(Json::array({button("A", "Alpha"), button("B", "Beta"), button("C", "Gamma")}));
    ASSERT_TRUE(waitShown("control-button:C"));
    ASSERT_EQ(pillOrder(), (QStringList{"A", "B", "C"}));
    fake->reply("control:buttons:order", Json::object(), {.times = 0});
    QWidget* a = find("control-button:A");
    QWidget* c = find("control-button:C");
    const QPoint from = a->mapTo(window.get(), a->rect().center());
    const QPoint to = c->mapTo(window.get(), QPoint(c->width() - 4, c->height() / 2));
    QWindow* w = window->windowHandle();
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    walk(from, to);
    EXPECT_FALSE(a->isVisible());  // lifted: its picture follows the pointer
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    // The dropped pill glides into its place on the test's clock before the new order is taken.
    EXPECT_EQ(firstOrder(), (Json::array({"B", "C", "A"})));
}

TEST(AllButtonsTable, AllButtonsMovesAndFollowsTheRow) {
    struct Move {
        int from, to;
        std::optional<QStringList> out;
    };
    const QStringList abc{"a", "b", "c"};
    for (const Move& m : std::vector<Move>{{0, 0, std::nullopt},
                                           {0, 2, QStringList{"b", "c", "a"}},
                                           {2, 0, QStringList{"c", "a", "b"}},
                                           {1, 2, QStringList{"a", "c", "b"}},
                                           {0, 3, std::nullopt}})
        EXPECT_EQ(allButtonsMoved(abc, m.from, m.to), m.out) << m.from << "->" << m.to;
    // The local order of known ids stays, gone ones leave, new ones come last.
    EXPECT_EQ(allButtonsMerged({"c", "a", "b"}, {"a", "b", "c", "d"}), (QStringList{"c", "a", "b", "d"}));
    EXPECT_EQ(allButtonsMerged({"c", "a", "b"}, {"b", "c"}), (QStringList{"c", "b"}));
    EXPECT_EQ(allButtonsMerged({}, {"x", "y"}), (QStringList{"x", "y"}));
}

}  // namespace talemo::control::test_screen
