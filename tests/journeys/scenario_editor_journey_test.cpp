// The scenario editor: Anna builds a new scenario from the palette (an event, a wire dropped on the field
// that picks "RCON command", a typed command), copies and pastes, undoes and redoes, uses the node menu,
// saves and opens it again as she left it. Anna opens "Big pipeline" on the press line, zooms, pans, fits and
// frames nodes with a marquee; on "Canvas tour" she sees the issues on their nodes and in the issues tab, the
// missing WebSocket connection and the locked node, renames and saves it (version 2) and opens it again;
// quitting with unsaved changes asks first and cancelling keeps everything. Boris, who may not edit, opens it
// read-only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>

#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/control/control_scenarios/scenario_card_chip.h"
#include "features/control/control_scenarios/scenarios_tab.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/editor/control_segment.h"
#include "features/control/editor/lined_text.h"
#include "features/control/scenario_editor/graph_canvas.h"
#include "features/control/scenario_editor/node_view.h"
#include "features/control/scenario_editor/scenario_editor_page.h"
#include "journey_fixture.h"
#include "review_support.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class ScenarioEditorJourney : public JourneyTest {
protected:
    // The list scrolls inside its column at the window's own height (the platform notice's strip above it).
    void openScenario(const QString& id) {
        scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:239"));
        ASSERT_TRUE(waitShown(QStringLiteral("channel-row:239")));
        tap(QStringLiteral("channel-row:239"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-screen:239")));
        tap(QStringLiteral("control-tab-scenarios"));
        // A row further down the list is scrolled to first.
        ASSERT_TRUE(
            spinUntil([&] { return find(QStringLiteral("control-scenario-open:") + id) != nullptr; }));
        ASSERT_TRUE(spinUntil([&] {
            QWidget* open = find(QStringLiteral("control-scenario-open:") + id);
            if (auto* area = findAs<QScrollArea>(QStringLiteral("control-scenarios")); area && open)
                area->ensureWidgetVisible(open, 0, 60);
            return shown(QStringLiteral("control-scenario-open:") + id);
        })) <<
            [&] {
                QStringList keys;
                for (QWidget* w : window()->findChildren<QWidget*>())
                    if (w->objectName().startsWith(u"control-scenario-open:"))
                        keys << w->objectName() + (w->isVisible() ? "+" : "-") +
                                    QString::number(w->mapTo(w->window(), QPoint()).y());
                return keys.join(u' ').toStdString();
            }();
        tap(QStringLiteral("control-scenario-open:") + id);
        ASSERT_TRUE(waitShown(QStringLiteral("control-editor-canvas")));
        ASSERT_TRUE(waitShown(QStringLiteral("control-node:n1")));
    }
    control::GraphCanvas* canvas() {
        return findAs<control::GraphCanvas>(QStringLiteral("control-editor-canvas"));
    }
    control::ScenarioEditorPage* page() {
        return findAs<control::ScenarioEditorPage>(QStringLiteral("control-editor"));
    }
    // Mouse events to what lies under a canvas point, through the window.
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QWidget* top = canvas()->window();
        const QPoint inWindow = canvas()->mapTo(top, at);
        QWidget* target = top->childAt(inWindow);
        ASSERT_TRUE(target);
        const QPoint local = target->mapFrom(top, inWindow);
        QMouseEvent e(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
    void dragOnCanvas(QPoint from, QPoint to, Qt::MouseButton button) {
        send(QEvent::MouseButtonPress, from, button, button);
        for (int i = 1; i <= 10; ++i) {
            send(QEvent::MouseMove, from + (to - from) * i / 10, Qt::NoButton, button);
            spinFor(std::chrono::milliseconds(10));
        }
        send(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
        settle();
    }
    void wheel(QPoint at, QPoint pixels, QPoint angle) {
        QWidget* top = canvas()->window();
        const QPoint inWindow = canvas()->mapTo(top, at);
        QWidget* target = top->childAt(inWindow);
        ASSERT_TRUE(target);
        const QPointF local = target->mapFrom(top, inWindow);
        QWheelEvent e(local, target->mapToGlobal(local), pixels, angle, Qt::NoButton, Qt::NoModifier,
                      pixels.isNull() ? Qt::NoScrollPhase : Qt::ScrollUpdate, false);
        QApplication::sendEvent(target, &e);
        settle();
    }
    // A painted part's centre in canvas coordinates.
    QPoint centreOf(const QString& key) {
        const auto p = painted(key);
        if (!p) return {};
        return canvas()->mapFrom(p->surface, p->rect.center());
    }
    // Anna, signed in, on the scenarios tab of the "Press line" channel.
    void openScenariosTab() {
        signIn(kAnna);
        openServer(kBigServer);
        scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:239"));
        tap(QStringLiteral("channel-row:239"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-screen:239")));
        tap(QStringLiteral("control-tab-scenarios"));
    }
    // Anna, signed in, in a new blank scenario of the "Press line" channel.
    void openBlankScenario() {
        ASSERT_NO_FATAL_FAILURE(openScenariosTab());
        tap(QStringLiteral("control-scenarios-new"));
        tap(QStringLiteral("control-starter-blank"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-editor-add-event")));
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : page(), static_cast<Qt::Key>(k), mods);
        settle();
    }
    std::optional<QRect> piece(const QString& key) {
        const auto p = painted(key);
        if (!p) return std::nullopt;
        return p->rect;
    }
    // Any shown text box of the key holding `part`.
    static bool anyTextWith(const QString& key, const QString& part) {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (auto* box : top->findChildren<ui::TextBox*>(key))
                if (box->isVisible() && box->text().contains(part)) return true;
        return false;
    }
    // The pointer rests on a node, then presses its run button.
    // Anna in the editor of the press line's "Nightly backup".
    void openNightlyBackup() {
        signIn(kAnna);
        openServer(kBigServer);
        openScenario(QStringLiteral("239-sc-nightly"));
        ASSERT_TRUE(waitText(QStringLiteral("control-editor-title"), QStringLiteral("Nightly backup")));
    }
    void pressRun(const QString& id) {
        send(QEvent::MouseMove, centreOf(QStringLiteral("control-node-head:") + id), Qt::NoButton,
             Qt::NoButton);
        settle();
        tap(QStringLiteral("control-node-run:") + id);
    }
    // The status of the latest run of a scenario of the press line, as the scenarios tab's state holds it.
    QString latestStatus(const QString& id) {
        auto* tab = findAs<control::ControlScenariosTab>(QStringLiteral("control-scenarios-tab"));
        if (!tab) return {};
        const control::ControlScenariosState st =
            tab->container().read(control::controlScenariosControllerProvider);
        const contracts::ControlRunPayload* run = st.runOf(QStringLiteral("239"), id);
        return run ? run->status : QString();
    }
};

}  // namespace

TEST_F(ScenarioEditorJourney, AnnaZoomsPansFitsFramesSeesIssuesRenamesSavesAndIsAskedBeforeQuitting) {
    signIn(kAnna);
    openServer(kBigServer);
    openScenario(QStringLiteral("239-sc-big"));
    ASSERT_TRUE(waitText(QStringLiteral("control-editor-title"), QStringLiteral("Big pipeline")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-state:saved")));
    // The editor opens under the window's title bar: the window buttons still show and take the mouse.
    {
        QWidget* bar = find(QStringLiteral("app-title-bar"));
        ASSERT_TRUE(bar);
        const int barBottom = bar->mapTo(window(), QPoint(0, bar->height())).y();
        EXPECT_EQ(page()->mapTo(window(), QPoint()).y(), barBottom);
        for (const char* key : {"winbtn:minimize", "winbtn:maximize", "winbtn:close"}) {
            QWidget* button = find(QString::fromLatin1(key));
            ASSERT_TRUE(button && shown(QString::fromLatin1(key))) << key;
            QWidget* hit = window()->childAt(button->mapTo(window(), button->rect().center()));
            EXPECT_TRUE(hit == button || button->isAncestorOf(hit)) << key;
        }
    }

    // Zoom out with the panel, back to 100 %, then with the wheel about the pointer.
    tap(QStringLiteral("control-editor-zoom-out"));
    EXPECT_TRUE(waitText(QStringLiteral("control-editor-zoom"), QStringLiteral("90 %")));
    tap(QStringLiteral("control-editor-zoom-reset"));
    EXPECT_TRUE(waitText(QStringLiteral("control-editor-zoom"), QStringLiteral("100 %")));
    wheel({300, 200}, {}, {0, 120});
    EXPECT_TRUE(waitText(QStringLiteral("control-editor-zoom"), QStringLiteral("110 %")));

    // A touchpad pans; so does a right drag.
    const QRect before = *piece(QStringLiteral("control-node:n1"));
    wheel({300, 200}, {-30, 20}, {0, 0});
    ASSERT_TRUE(spinUntil([&] {
        const auto now = piece(QStringLiteral("control-node:n1"));
        return now && now->topLeft() == before.topLeft() + QPoint(-30, 20);
    }));
    const QPoint middle(canvas()->width() / 2, canvas()->height() / 2);
    dragOnCanvas(middle, middle + QPoint(60, 30), Qt::RightButton);
    ASSERT_TRUE(spinUntil([&] {
        const auto now = piece(QStringLiteral("control-node:n1"));
        return now && now->topLeft() == before.topLeft() + QPoint(30, 50);
    }));

    // Fit: the whole pipeline, 36,000 wide, fits at the lowest zoom.
    tap(QStringLiteral("control-editor-zoom-fit"));
    EXPECT_TRUE(waitText(QStringLiteral("control-editor-zoom"), QStringLiteral("25 %")));
    // A marquee across the middle of the view selects the nodes it overlaps; the properties panel counts
    // them.
    const QRect band(canvas()->width() * 2 / 5, 4, canvas()->width() / 5, canvas()->height() - 60);
    QStringList inside;
    for (const QString& key : shownKeys(QStringLiteral("control-node:")))
        if (const auto r = piece(key); r && r->intersects(band)) inside << key.mid(13);
    ASSERT_GE(inside.size(), 2);
    dragOnCanvas(band.topLeft(), band.bottomRight(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return page() && page()->model().selected.size() == inside.size(); }));
    EXPECT_TRUE(waitText(QStringLiteral("control-editor-selection-title"),
                         QString::number(inside.size()) + QStringLiteral(" nodes selected")));
    // A tap on the empty field clears it.
    send(QEvent::MouseButtonPress, {20, canvas()->height() - 80}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {20, canvas()->height() - 80}, Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(spinUntil([&] { return page()->model().selected.isEmpty(); }));

    // Back, without a question: nothing changed.
    tap(QStringLiteral("control-editor-back"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-editor")));

    // The tour: issues on nodes and in the issues tab, a missing connection, a locked node.
    ASSERT_TRUE(waitShown(QStringLiteral("control-scenario-open:239-sc-tour")));
    tap(QStringLiteral("control-scenario-open:239-sc-tour"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node:n1")));
    tap(QStringLiteral("control-editor-zoom-fit"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node:n10")));
    EXPECT_TRUE(waitShown(QStringLiteral("control-node-error:n10")));
    EXPECT_TRUE(waitText(QStringLiteral("control-node-missing:n10"), QStringLiteral("WS")));
    // Adding the missing connection opens the control settings; the server check runs again only once they
    // are closed.
    spinFor(std::chrono::milliseconds(700));  // the check after opening has answered
    tap(QStringLiteral("control-node-add-connection:n10"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-settings-screen")));
    page()->model().issues.clear();
    spinFor(std::chrono::milliseconds(700));
    EXPECT_TRUE(page()->model().issues.empty());
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("control-settings-screen")));
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor")));
    ASSERT_TRUE(spinUntil([&] { return !page()->model().issues.empty(); }));
    tap(QStringLiteral("control-editor-check"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-issue:0")));
    const QString issues =
        textOf(QStringLiteral("control-editor-issue:0")) + textOf(QStringLiteral("control-editor-issue:1"));
    EXPECT_TRUE(issues.contains(QStringLiteral("WS connection")));
    tap(QStringLiteral("control-editor-issue:0"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-node-title")));
    tap(QStringLiteral("control-node:n11"));
    EXPECT_TRUE(waitShown(QStringLiteral("control-editor-props-locked")));
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-node-lock:n11")));
    {
        // The notice stands inset as the sections' entries, and clear of the first section's head.
        QWidget* notice = find(QStringLiteral("control-editor-props-locked"));
        ASSERT_TRUE(notice);
        const QRect at(notice->mapTo(window(), QPoint()), notice->size());
        QWidget* head = nullptr;  // the first section's head below the notice
        for (QWidget* w : window()->findChildren<QWidget*>())
            if (w->objectName().startsWith(QStringLiteral("control-editor-section:")) && w->isVisible() &&
                w->mapTo(window(), QPoint()).y() > at.top() &&
                (!head || w->mapTo(window(), QPoint()).y() < head->mapTo(window(), QPoint()).y()))
                head = w;
        ASSERT_TRUE(head);
        const QRect headAt(head->mapTo(window(), QPoint()), head->size());
        EXPECT_EQ(at.left() - headAt.left(), 16);
        EXPECT_GE(headAt.top() - at.bottom(), 10);
    }
    // The locked node's head carries the lock, and its properties only show: the channels open no list.
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor-node-lock")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node-prop:n11:channels")));
    QWidget* picker = find(QStringLiteral("control-node-prop:n11:channels"));
    const QPoint channels = canvas()->mapFrom(window(), picker->mapTo(window(), picker->rect().center()));
    send(QEvent::MouseButtonPress, channels, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, channels, Qt::LeftButton, Qt::NoButton);
    spinFor(std::chrono::milliseconds(400));
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("control-pick:all")));
    // Properties holding ids read the names: the channel and the scenario called.
    EXPECT_TRUE(
        waitText(QStringLiteral("control-node-prop:n11:channels"), QStringLiteral("# server-status")));
    // Fit frames the selection: clear it to see the whole tour.
    send(QEvent::MouseButtonPress, {20, canvas()->height() - 80}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {20, canvas()->height() - 80}, Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(spinUntil([&] { return page()->model().selected.isEmpty(); }));
    tap(QStringLiteral("control-editor-zoom-fit"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node:n12")));
    tap(QStringLiteral("control-node:n12"));
    EXPECT_TRUE(waitText(QStringLiteral("control-node-prop:n12:scenario"), QStringLiteral("Greet player")));

    // Renamed and saved with Ctrl+S (the save button opens the issues while errors exist): version 2.
    tap(QStringLiteral("control-editor-title-button"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-name")));
    type(QStringLiteral("control-editor-name"), QStringLiteral("Canvas tour renamed"), true);
    QTest::keyClick(find(QStringLiteral("control-editor-name")), Qt::Key_Return);
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-state:unsaved")));
    QTest::keyClick(page(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-state:saved")));
    EXPECT_EQ(page()->model().version, 2);
    tap(QStringLiteral("control-editor-back"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-editor")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-scenario-open:239-sc-tour")));
    tap(QStringLiteral("control-scenario-open:239-sc-tour"));
    ASSERT_TRUE(waitText(QStringLiteral("control-editor-title"), QStringLiteral("Canvas tour renamed")));

    // Unsaved, quitting asks; cancelling keeps the page and the window.
    tap(QStringLiteral("control-editor-title-button"));
    type(QStringLiteral("control-editor-name"), QStringLiteral("Not saved"), true);
    QTest::keyClick(find(QStringLiteral("control-editor-name")), Qt::Key_Return);
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-state:unsaved")));
    window()->close();
    ASSERT_TRUE(waitShown(QStringLiteral("control-confirm")));
    tap(QStringLiteral("control-confirm-cancel"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-confirm")));
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor-state:unsaved")));
    // Escape asks too; leaving drops the change.
    QTest::keyClick(page(), Qt::Key_Escape);
    ASSERT_TRUE(waitShown(QStringLiteral("control-confirm")));
    tap(QStringLiteral("control-confirm-go"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-editor")));

    // The morning check feeds the "Server" card: its chip sits in the head bar.
    ASSERT_TRUE(waitShown(QStringLiteral("control-scenario-open:239-sc-1")));
    tap(QStringLiteral("control-scenario-open:239-sc-1"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-card-slot")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-scenario-card:239-sc-1")));
    QWidget* slot = find(QStringLiteral("control-editor-card-slot"));
    ASSERT_TRUE(slot);
    auto* chip =
        slot->findChild<control::ScenarioCardChip*>(QStringLiteral("control-scenario-card:239-sc-1"));
    ASSERT_TRUE(chip && chip->isVisible());
    EXPECT_EQ(chip->text(), QStringLiteral("Card «Server»"));
    // The server serves the workshop: the saved scenario can be published from the head bar.
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor-publish")));
    tap(QStringLiteral("control-editor-back"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-editor")));
}

TEST_F(ScenarioEditorJourney, AnnaBuildsAScenarioFromThePaletteEditsItAndReopensIt) {
    ASSERT_NO_FATAL_FAILURE(openBlankScenario());

    // The empty graph's add button: the palette offers events only.
    tap(QStringLiteral("control-editor-add-event"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-palette-search")));
    EXPECT_TRUE(waitShown(QStringLiteral("control-palette-item:on_button")));
    EXPECT_FALSE(shown(QStringLiteral("control-palette-item:rcon_command")));
    type(QStringLiteral("control-palette-search"), QStringLiteral("butt"));
    EXPECT_TRUE(waitText(QStringLiteral("control-palette-count"), QStringLiteral("1")));
    QTest::keyClick(find(QStringLiteral("control-palette-search")), Qt::Key_Return);
    ASSERT_TRUE(waitGone(QStringLiteral("control-palette-search")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node:n1")));
    control::ScenarioEditorModel& m = page()->model();
    EXPECT_EQ(m.graph->nodes[0].type, QStringLiteral("on_button"));
    EXPECT_EQ(m.memory.recent().value(0), QStringLiteral("on_button"));

    // A wire from its flow output let go on the field: the palette offers what it can land on.
    const QPoint exec = centreOf(QStringLiteral("control-pin:n1:exec"));
    ASSERT_FALSE(exec.isNull());
    dragOnCanvas(exec, exec + QPoint(40, 140), Qt::LeftButton);
    ASSERT_TRUE(waitShown(QStringLiteral("control-palette-wire")));
    type(QStringLiteral("control-palette-search"), QStringLiteral("rcon"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-palette-item:rcon_command")));
    EXPECT_TRUE(textOf(QStringLiteral("control-palette-lands:rcon_command")).contains(QStringLiteral("→")));
    tap(QStringLiteral("control-palette-item:rcon_command"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node:n2")));
    ASSERT_EQ(m.graph->wires.size(), 1u);
    EXPECT_EQ(m.graph->wires[0], (control::GraphWire{"n1", "exec", "n2", "exec"}));
    EXPECT_EQ(m.selected, QStringList{"n2"});

    // The command typed into its chip.
    tap(QStringLiteral("control-node-value:n2:command"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node-field")));
    QTest::keyClicks(find(QStringLiteral("control-node-field")), QStringLiteral("say hello"));
    // Keys in a field stay there: Delete and Ctrl+A do not touch the graph.
    QTest::keyClick(find(QStringLiteral("control-node-field")), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(m.graph->nodes.size(), 2u);
    // Each keystroke is the pin's value already; the command box takes Enter as a line break, so she
    // leaves it with a click on the other node.
    ASSERT_TRUE(spinUntil([&] { return m.graph->node("n2")->values.value("command", "") == "say hello"; }));
    tap(QStringLiteral("control-node:n1"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-node-field")));
    EXPECT_EQ(m.graph->node("n2")->values.value("command", ""), "say hello");

    // Copy and paste, undo and redo, all from the keyboard.
    tap(QStringLiteral("control-node:n2"));
    key(Qt::Key_C, Qt::ControlModifier);
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(m.graph->nodes.size(), 3u);
    EXPECT_EQ(m.selected, QStringList{"n3"});
    EXPECT_EQ(m.graph->node("n3")->values.value("command", ""), "say hello");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(m.graph->nodes.size(), 2u);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(m.graph->nodes.size(), 3u);
    EXPECT_TRUE(m.selected.isEmpty());  // the undo dropped the pasted node from the selection
    tap(QStringLiteral("control-node:n3"));
    key(Qt::Key_Delete);
    EXPECT_EQ(m.graph->nodes.size(), 2u);
    // The node menu per mode: on a wired pin it also frees the pin; on the node's body it does not.
    const QPoint wiredPin = centreOf(QStringLiteral("control-pin:n2:exec")) + QPoint(8, 0);
    QTest::mouseClick(canvas(), Qt::RightButton, {}, wiredPin);
    settle();
    ASSERT_TRUE(waitShown(QStringLiteral("control-node-menu:disconnect")));
    for (const char* entry : {"copy", "cut", "duplicate", "delete"})
        EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-node-menu:") + entry)) << entry;
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("control-node-menu:remove-pin")));
    tapMenu(QStringLiteral("control-node-menu:disconnect"));
    EXPECT_TRUE(m.graph->wires.empty());
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(m.graph->wires.size(), 1u);
    rightClick(QStringLiteral("control-node-head:n1"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node-menu:delete")));
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("control-node-menu:disconnect")));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("control-node-menu:delete")));
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor")));
    // The node menu duplicates; undo takes it back.
    rightClick(QStringLiteral("control-node:n2"));
    tapMenu(QStringLiteral("control-node-menu:duplicate"));
    EXPECT_EQ(m.graph->nodes.size(), 3u);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(m.graph->nodes.size(), 2u);
    // Space opens the palette; Escape closes it without a node.
    key(Qt::Key_Space);
    ASSERT_TRUE(waitShown(QStringLiteral("control-palette-search")));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("control-palette-search")));
    EXPECT_EQ(m.graph->nodes.size(), 2u);
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor")));

    // An input "player", named in the form that opens under its new row with the name selected; the
    // command names it in braces and the value goes in: a format node fed by the button's "player" output.
    tap(QStringLiteral("control-editor-add:input"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-value-inline-state:input:input")));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("control-value-name"))->hasFocus(); }));
    EXPECT_EQ(findAs<QLineEdit>(QStringLiteral("control-value-name"))->selectedText(),
              QStringLiteral("input"));
    type(QStringLiteral("control-value-name"), QStringLiteral("9lives"), true);
    QTest::keyClick(find(QStringLiteral("control-value-name")), Qt::Key_Return);
    EXPECT_TRUE(waitShown(QStringLiteral("control-value-error")));
    EXPECT_EQ(textOf(QStringLiteral("control-value-error")),
              QStringLiteral("Letters, digits and _ only, up to 40, not taken"));
    EXPECT_EQ(m.graph->inputs[0].name, QStringLiteral("input"));
    type(QStringLiteral("control-value-name"), QStringLiteral("player"), true);
    QTest::keyClick(find(QStringLiteral("control-value-name")), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return m.graph->inputs[0].name == u"player"; }));
    tap(QStringLiteral("control-node:n2"));
    type(QStringLiteral("control-editor-pin-field:command"), QStringLiteral("say {player} joined"), true);
    EXPECT_EQ(m.graph->node("n2")->values.value("command", ""), "say {player} joined");
    tap(QStringLiteral("control-node-insert:n2:command"));
    ASSERT_EQ(m.graph->nodes.size(), 3u);
    EXPECT_EQ(m.graph->nodes[2].type, QStringLiteral("format_text"));
    bool fed = false;
    for (const auto& w : m.graph->wires) fed = fed || (w.toNode == u"n2" && w.toPin == u"command");
    EXPECT_TRUE(fed);
    EXPECT_EQ(m.selected, QStringList{"n2"});  // the panel stays on the command's node
    // The command now shows where its value comes from: the format node's result, a tap away.
    EXPECT_TRUE(waitText(QStringLiteral("control-node-wired:n2:command"),
                         QStringLiteral("Format text \u00b7 result")));
    if (const QString dir = test::openReviewDir(); !dir.isEmpty())
        test::writeReviewPicture(window()->grab(), dir, QStringLiteral("editor-properties-wired"));
    tap(QStringLiteral("control-node-wired:n2:command"));
    ASSERT_TRUE(spinUntil([&] { return m.selected == QStringList{m.graph->nodes[2].id}; }));
    tap(QStringLiteral("control-node:n2"));
    ASSERT_TRUE(spinUntil([&] { return m.selected == QStringList{"n2"}; }));
    // On a pin that the format's props added, the node menu also removes the pin; it is wired, so it frees
    // it too.
    {
        const QString format = m.graph->nodes[2].id;
        const QPoint added = centreOf(QStringLiteral("control-pin:%1:0").arg(format));
        ASSERT_FALSE(added.isNull());
        QTest::mouseClick(canvas(), Qt::RightButton, {}, added + QPoint(8, 0));
        settle();
        ASSERT_TRUE(waitShown(QStringLiteral("control-node-menu:remove-pin")));
        EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-node-menu:disconnect")));
        key(Qt::Key_Escape);
        ASSERT_TRUE(waitGone(QStringLiteral("control-node-menu:remove-pin")));
        tap(QStringLiteral("control-node:n2"));
        ASSERT_EQ(m.selected, QStringList{"n2"});
    }
    // The properties panel marks the fed input with a wire in its type's colour, where its field was.
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-wire-mark:command")));
    QWidget* mark = find(QStringLiteral("control-editor-wire-mark:command"));
    EXPECT_EQ(mark->size(), QSize(22, 10));
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("control-editor-pin-field:command")));
    const QImage drawn = mark->grab().toImage();
    const QColor want = control::NodeColours::of(ui::tokensOf(mark)).pin(QStringLiteral("string"));
    const QColor dot = drawn.pixelColor((QPointF(17, 5) * drawn.devicePixelRatio()).toPoint());
    EXPECT_LE(std::abs(dot.red() - want.red()) + std::abs(dot.green() - want.green()) +
                  std::abs(dot.blue() - want.blue()),
              9);
    // Outside the stroke and the dot the panel's ground shows.
    const QColor corner = drawn.pixelColor(QPoint(0, 0));
    EXPECT_GT(std::abs(corner.red() - want.red()) + std::abs(corner.green() - want.green()) +
                  std::abs(corner.blue() - want.blue()),
              60);

    // The input's row dragged onto the field: a getter of it where it was let go.
    drag(QStringLiteral("control-editor-input:player"), QStringLiteral("control-editor-canvas"),
         QPoint(0, 200));
    ASSERT_TRUE(spinUntil([&] { return m.graph->nodes.size() == 4u; }));
    EXPECT_EQ(m.graph->nodes.back().type, QStringLiteral("get_variable"));
    EXPECT_EQ(m.graph->nodes.back().props.value("variable", ""), "player");
    // A variable asks which node it makes; the menu's set entry gives a setter. (The open input's form is
    // tall: the panel is scrolled to the variables first, as a user would.)
    if (QWidget* plus = find(QStringLiteral("control-editor-add:variable")))
        for (QWidget* up = plus->parentWidget(); up; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                scroll->ensureWidgetVisible(plus);
                break;
            }
    settle();
    tap(QStringLiteral("control-editor-add:variable"));
    ASSERT_TRUE(spinUntil([&] { return m.graph->variables.size() == 1u; }));
    const QString variable = m.graph->variables[0].name;
    drag(QStringLiteral("control-editor-variable:") + variable, QStringLiteral("control-editor-canvas"),
         QPoint(160, 200));
    ASSERT_TRUE(waitShown(QStringLiteral("control-value-drop:get_variable")));
    EXPECT_TRUE(textOf(QStringLiteral("control-value-drop:set_variable")).contains(variable));
    tapMenu(QStringLiteral("control-value-drop:set_variable"));
    ASSERT_TRUE(spinUntil([&] { return m.graph->nodes.size() == 5u; }));
    EXPECT_EQ(m.graph->nodes.back().type, QStringLiteral("set_variable"));
    EXPECT_EQ(m.graph->nodes.back().props.value("variable", ""), variable.toStdString());
    // Each drop is its own undo step; the getter goes with Delete.
    const QString getter = m.graph->nodes[3].id;
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(m.graph->nodes.size(), 4u);
    ASSERT_EQ(m.graph->variables.size(), 1u);
    tap(QStringLiteral("control-node:") + getter);
    key(Qt::Key_Delete);
    ASSERT_EQ(m.graph->nodes.size(), 3u);
    // The variable's type from its pick list (its default read again), in its form.
    if (!JourneyTest::shown(QStringLiteral("control-value-inline-state:variable:") + variable))
        tap(QStringLiteral("control-editor-variable:") + variable);
    ASSERT_TRUE(waitShown(QStringLiteral("control-value-inline-state:variable:") + variable));
    type(QStringLiteral("control-value-default"), QStringLiteral("4,5"), true);
    QTest::keyClick(find(QStringLiteral("control-value-default")), Qt::Key_Return);
    tap(QStringLiteral("control-value-type"));
    tapMenu(QStringLiteral("control-pick:number"));
    ASSERT_TRUE(spinUntil([&] { return m.graph->variables[0].type == u"number"; }));
    // The keys are the editor's again: Space opens the palette rather than pressing a button.
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(page()));
    EXPECT_EQ(m.graph->variables[0].defaultValue, Json(4.5));
    // A default that is no number says so with the value's name, and the old default stays.
    type(QStringLiteral("control-value-default"), QStringLiteral("abc"), true);
    QTest::keyClick(find(QStringLiteral("control-value-default")), Qt::Key_Return);
    EXPECT_TRUE(waitShown(QStringLiteral("control-value-error")));
    EXPECT_EQ(textOf(QStringLiteral("control-value-error")), variable + QStringLiteral(": not a number"));
    EXPECT_EQ(m.graph->variables[0].defaultValue, Json(4.5));

    // Named, saved with Ctrl+S and opened again as it was left.
    tap(QStringLiteral("control-editor-title-button"));
    type(QStringLiteral("control-editor-name"), QStringLiteral("Palette built"), true);
    QTest::keyClick(find(QStringLiteral("control-editor-name")), Qt::Key_Return);
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-state:saved")));
    ASSERT_TRUE(m.scenarioId);
    const QString id = *m.scenarioId;
    const std::vector<control::GraphWire> savedWires = m.graph->wires;
    tap(QStringLiteral("control-editor-back"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-editor")));
    if (!JourneyTest::shown(QStringLiteral("control-scenarios-search")))
        tap(QStringLiteral("control-scenarios-search-open"));
    type(QStringLiteral("control-scenarios-search"), QStringLiteral("Palette built"));
    tap(QStringLiteral("control-scenario-open:") + id);
    ASSERT_TRUE(waitShown(QStringLiteral("control-node:n2")));
    control::ScenarioEditorModel& again = page()->model();
    ASSERT_EQ(again.graph->nodes.size(), 3u);
    EXPECT_EQ(again.graph->node("n2")->type, QStringLiteral("rcon_command"));
    EXPECT_EQ(again.graph->wires, savedWires);
    ASSERT_EQ(again.graph->inputs.size(), 1u);
    EXPECT_EQ(again.graph->inputs[0].name, QStringLiteral("player"));
    ASSERT_EQ(again.graph->variables.size(), 1u);
    EXPECT_EQ(again.graph->variables[0].type, QStringLiteral("number"));
    tap(QStringLiteral("control-editor-back"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-editor")));

    // Run from the tab: the game server answers the command with the player typed in.
    tap(QStringLiteral("control-scenario-run:") + id);
    ASSERT_TRUE(waitShown(QStringLiteral("control-run-input:player")));
    type(QStringLiteral("control-run-input:player"), QStringLiteral("Mira"), true);
    tap(QStringLiteral("control-run-go"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-run-form")));
    ASSERT_TRUE(spinUntil([&] { return latestStatus(id) == u"done"; }));
    tap(QStringLiteral("control-scenario-last-open:") + id);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return anyTextWith(QStringLiteral("control-run-output-line"), QStringLiteral("[server] Mira joined"));
    }));
    tap(QStringLiteral("control-run-output-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-run-output")));
}

// The editor's keys from the moment it opens, then with a field holding the focus: the field keeps its
// keys, Ctrl+S still saves, the first Escape leaves the field and the second the editor.
TEST_F(ScenarioEditorJourney, AnnaUsesTheEditorsKeysFromTheMomentItOpensAndInAField) {
    ASSERT_NO_FATAL_FAILURE(openBlankScenario());
    control::ScenarioEditorModel& m = page()->model();

    // No click first: Space opens the palette; with the mouse never over the canvas the node lands at (60,
    // 60).
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(page()));
    key(Qt::Key_Space);
    ASSERT_TRUE(waitShown(QStringLiteral("control-palette-search")));
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor")));
    type(QStringLiteral("control-palette-search"), QStringLiteral("butt"));
    QTest::keyClick(find(QStringLiteral("control-palette-search")), Qt::Key_Return);
    ASSERT_TRUE(waitShown(QStringLiteral("control-node:n1")));
    EXPECT_EQ(QPointF(m.graph->nodes[0].x, m.graph->nodes[0].y), QPointF(60, 60));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(m.graph->nodes.empty());
    key(Qt::Key_Y, Qt::ControlModifier);
    ASSERT_EQ(m.graph->nodes.size(), 1u);
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(m.selected, QStringList{"n1"});
    key(Qt::Key_Right);
    EXPECT_EQ(m.graph->nodes[0].x, 76);

    // Named, then the find field takes the keys: nothing reaches the graph but Ctrl+S.
    tap(QStringLiteral("control-editor-title-button"));
    type(QStringLiteral("control-editor-name"), QStringLiteral("Keys kept"), true);
    QTest::keyClick(find(QStringLiteral("control-editor-name")), Qt::Key_Return);
    tap(QStringLiteral("control-editor-find"));
    ASSERT_EQ(QApplication::focusWidget(), find(QStringLiteral("control-editor-find")));
    key(Qt::Key_A, Qt::ControlModifier);
    for (int k : {Qt::Key_Space, Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Right}) key(k);
    for (int k : {Qt::Key_Z, Qt::Key_D, Qt::Key_C, Qt::Key_V}) key(k, Qt::ControlModifier);
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("control-palette-search")));
    ASSERT_EQ(m.graph->nodes.size(), 1u);
    EXPECT_EQ(m.graph->nodes[0].x, 76);
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor-state:unsaved")));
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-state:saved")));
    key(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(page()));
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor")));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("control-editor")));
}

// A schedule event's schedule, set in the properties panel: daily times, week days, then every few
// minutes.
TEST_F(ScenarioEditorJourney, AnnaSchedulesAnEventDailyWeeklyAndEveryFewMinutes) {
    ASSERT_NO_FATAL_FAILURE(openBlankScenario());
    tap(QStringLiteral("control-editor-add-event"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-palette-search")));
    type(QStringLiteral("control-palette-search"), QStringLiteral("schedule"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-palette-item:on_schedule")));
    tap(QStringLiteral("control-palette-item:on_schedule"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node:n1")));
    control::ScenarioEditorModel& m = page()->model();
    EXPECT_EQ(m.selected, QStringList{"n1"});
    const auto schedule = [&] { return m.graph->node("n1")->props.value("schedule", Json::object()); };

    // Daily: a bad time is refused with its error, a good one is kept as HH:MM.
    tap(QStringLiteral("control-schedule-mode:daily"));
    ASSERT_TRUE(spinUntil([&] { return schedule().value("mode", "") == "daily"; }));
    type(QStringLiteral("control-schedule-time"), QStringLiteral("7:5"));
    QTest::keyClick(find(QStringLiteral("control-schedule-time")), Qt::Key_Return);
    EXPECT_TRUE(waitShown(QStringLiteral("control-schedule-time-error")));
    EXPECT_FALSE(schedule().contains("times"));
    type(QStringLiteral("control-schedule-time"), QStringLiteral("7:05"), true);
    QTest::keyClick(find(QStringLiteral("control-schedule-time")), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return schedule().value("times", Json::array()) == Json{"07:05"}; }));
    EXPECT_TRUE(waitShown(QStringLiteral("control-schedule-at:07:05")));
    EXPECT_TRUE(waitShown(QStringLiteral("control-schedule-next")));

    // Weekly: Monday and Wednesday, the times kept.
    tap(QStringLiteral("control-schedule-mode:weekly"));
    ASSERT_TRUE(spinUntil([&] { return schedule().value("mode", "") == "weekly"; }));
    tap(QStringLiteral("control-schedule-day:3"));
    tap(QStringLiteral("control-schedule-day:1"));
    ASSERT_TRUE(spinUntil([&] { return schedule().value("days", Json::array()) == (Json{1, 3}); }));
    tap(QStringLiteral("control-schedule-day:3"));
    ASSERT_TRUE(spinUntil([&] { return schedule().value("days", Json::array()) == Json{1}; }));
    EXPECT_EQ(schedule().value("times", Json::array()), Json{"07:05"});

    // Every few minutes: a whole number of minutes from 1 to 525,600, written as it is typed.
    tap(QStringLiteral("control-schedule-mode:interval"));
    ASSERT_TRUE(spinUntil([&] { return schedule().value("mode", "") == "interval"; }));
    type(QStringLiteral("control-schedule-every"), QStringLiteral("0"), true);
    EXPECT_TRUE(waitShown(QStringLiteral("control-schedule-every-error")));
    type(QStringLiteral("control-schedule-every"), QStringLiteral("15"), true);
    ASSERT_TRUE(spinUntil([&] { return schedule().value("every", Json()) == Json(15); }));
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("control-schedule-time")));
    // Undo takes the minutes back.
    page()->setFocus();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(schedule().value("every", Json()), Json(15));
}

// Properties are picked from their lists in the properties panel: the log level twice, and the call
// node's scenarios.
TEST_F(ScenarioEditorJourney, AnnaPicksPropertiesFromTheirLists) {
    signIn(kAnna);
    openServer(kBigServer);
    openScenario(QStringLiteral("239-sc-tour"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-state:saved")));
    control::ScenarioEditorModel& m = page()->model();

    // The log node's level, a segment of its two options in the properties panel.
    tap(QStringLiteral("control-editor-zoom-fit"));
    tap(QStringLiteral("control-node:n3"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node-prop:n3:level:warning")));
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-node-prop:n3:level:info")));
    EXPECT_EQ(m.selected, QStringList{QStringLiteral("n3")});
    tap(QStringLiteral("control-node-prop:n3:level:warning"));
    ASSERT_TRUE(spinUntil([&] {
        return m.graph->node(QStringLiteral("n3"))->propString(QStringLiteral("level")) == u"warning";
    }));
    EXPECT_TRUE(m.dirty);
    ASSERT_TRUE(waitShown(QStringLiteral("control-node-prop:n3:level:info")));
    tap(QStringLiteral("control-node-prop:n3:level:info"));
    ASSERT_TRUE(spinUntil(
        [&] { return m.graph->node(QStringLiteral("n3"))->propString(QStringLiteral("level")) == u"info"; }));
    // The button's "Ask first" is a switch: a tap stores true, another false.
    tap(QStringLiteral("control-node:n1"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node-prop:n1:confirm")));
    tap(QStringLiteral("control-node-prop:n1:confirm"));
    ASSERT_TRUE(
        spinUntil([&] { return m.graph->node(QStringLiteral("n1"))->props.value("confirm", false); }));
    tap(QStringLiteral("control-node-prop:n1:confirm"));
    ASSERT_TRUE(
        spinUntil([&] { return !m.graph->node(QStringLiteral("n1"))->props.value("confirm", true); }));
    // The variable node's value among the graph's inputs and variables, as chips.
    tap(QStringLiteral("control-node:n4"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node-prop:n4:variable:player")));
    tap(QStringLiteral("control-node-prop:n4:variable:player"));
    ASSERT_TRUE(spinUntil([&] {
        return m.graph->node(QStringLiteral("n4"))->propString(QStringLiteral("variable")) == u"player";
    }));

    // The call node lists this control's scenarios.
    ASSERT_TRUE(waitShown(QStringLiteral("control-node:n12")));
    tap(QStringLiteral("control-node:n12"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node-prop:n12:scenario")));
    tap(QStringLiteral("control-node-prop:n12:scenario"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-pick:239-sc-1")));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("control-pick:239-sc-1")));

    tap(QStringLiteral("control-editor-back"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-confirm-go")));
    tap(QStringLiteral("control-confirm-go"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-editor")));
}

TEST_F(ScenarioEditorJourney, BorisOpensTheTourReadOnly) {
    signIn(kBoris);
    openServer(kBigServer);
    openScenario(QStringLiteral("239-sc-tour"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-state:readOnly")));
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("control-editor-save")));
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("control-editor-enabled")));
    // Read-only, the node menu only copies.
    rightClick(QStringLiteral("control-node:n1"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node-menu:copy")));
    for (const char* entry : {"cut", "duplicate", "delete", "disconnect", "remove-pin"})
        EXPECT_FALSE(JourneyTest::shown(QStringLiteral("control-node-menu:") + entry)) << entry;
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("control-node-menu:copy")));
    tap(QStringLiteral("control-editor-back"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-editor")));
}

// Signing out or switching to another account while the editor holds unsaved changes asks first (as the
// account menu, a background account's alert or a lost session would); cancelling keeps the page and its
// edits, and the account stays.
TEST_F(ScenarioEditorJourney, SigningOutOrSwitchingAccountsAsksFirstWhileUnsaved) {
    signIn(kBoris);
    tap(QStringLiteral("user-panel-profile"));
    tap(QStringLiteral("accounts-add"));
    signIn(kAnna);
    openServer(kBigServer);
    openScenario(QStringLiteral("239-sc-tour"));
    tap(QStringLiteral("control-editor-title-button"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-name")));
    type(QStringLiteral("control-editor-name"), QStringLiteral("Tour kept"), true);
    QTest::keyClick(find(QStringLiteral("control-editor-name")), Qt::Key_Return);
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-state:unsaved")));
    state::ProviderContainer* graph = ui::envOf(window()).container();
    ASSERT_TRUE(graph);
    auto& accounts = graph->read(accounts::accountsControllerProvider.notifier());

    // Sign-out asks; Cancel keeps everything.
    state::spawn(accounts.logoutCurrent(), QStringLiteral("test.logout"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-confirm")));
    tap(QStringLiteral("control-confirm-cancel"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-confirm")));
    settle();
    ASSERT_TRUE(page());
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor-state:unsaved")));
    EXPECT_EQ(page()->model().name, QStringLiteral("Tour kept"));
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("auth-screen")));

    // So does switching to Boris.
    state::spawn(accounts.switchTo(QString::fromLatin1(kBoris.userId)), QStringLiteral("test.switch"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-confirm")));
    tap(QStringLiteral("control-confirm-cancel"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-confirm")));
    settle();
    ASSERT_TRUE(page());
    EXPECT_EQ(page()->model().name, QStringLiteral("Tour kept"));
    EXPECT_TRUE(page()->model().dirty);

    // Agreeing leaves the page, and the switch goes on.
    state::spawn(accounts.switchTo(QString::fromLatin1(kBoris.userId)), QStringLiteral("test.switch"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-confirm")));
    tap(QStringLiteral("control-confirm-go"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-editor")));
    if (spinUntil([&] { return shown(QStringLiteral("accounts-switch-confirm-go")); },
                  std::chrono::milliseconds(500)))
        tap(QStringLiteral("accounts-switch-confirm-go"));
    EXPECT_TRUE(waitText(QStringLiteral("user-panel-name"), QString::fromLatin1(kBoris.username)));
}

// Runs in the editor. Anna opens "Ghost player" from its failed last run: the editor stands at the RCON node,
// marked failed. On "Kick idle" she test-runs the RCON node: the form asks for the player through the format
// node, previews the command and warns that the command really runs; the badge and the game server's answer
// show at the node. She runs the saved scenario from the head bar and the marks and the output follow the
// run. "Slow countdown" waits 10 s: she stops it and the run is interrupted at the delay.
TEST_F(ScenarioEditorJourney, AnnaTestRunsANodeRunsTheScenarioAndStopsALongOne) {
    ASSERT_NO_FATAL_FAILURE(openScenariosTab());

    // The failing one opens at its failed node.
    if (!JourneyTest::shown(QStringLiteral("control-scenarios-search")))
        tap(QStringLiteral("control-scenarios-search-open"));
    type(QStringLiteral("control-scenarios-search"), QStringLiteral("ghost"));
    tap(QStringLiteral("control-scenario-last-open:239-sc-ghost"));
    tap(QStringLiteral("control-run-output-editor"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node:n3")));
    {
        control::ScenarioEditorModel& m = page()->model();
        EXPECT_EQ(m.selected, QStringList{"n3"});
        EXPECT_EQ(m.runState.trail.value("n3"), QStringLiteral("failed:no player Ghost"));
        EXPECT_EQ(m.runState.trail.value("n1"), QString());
        ASSERT_TRUE(m.runState.summary);
        EXPECT_FALSE(m.runState.summary->ok);
        EXPECT_TRUE(waitText(QStringLiteral("control-editor-ran-text"), QStringLiteral("failed")));
        EXPECT_TRUE(waitShown(QStringLiteral("control-editor-piece:2")));
        EXPECT_TRUE(
            textOf(QStringLiteral("control-editor-piece:2")).startsWith(QStringLiteral("no player Ghost")));
    }
    tap(QStringLiteral("control-editor-back"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-editor")));

    // The RCON node of "Kick idle" test-run: the form asks for the player the button would give.
    type(QStringLiteral("control-scenarios-search"), QStringLiteral("Kick idle"), true);
    tap(QStringLiteral("control-scenario-open:239-sc-2"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node:n1")));
    tap(QStringLiteral("control-editor-zoom-fit"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node:n3")));
    control::ScenarioEditorModel& m = page()->model();
    pressRun(QStringLiteral("n3"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node-run-form")));
    EXPECT_TRUE(
        textOf(QStringLiteral("control-node-run-warning-text")).contains(QStringLiteral("Press line")));
    const QString asked = QStringLiteral("n1") + QChar(0) + QStringLiteral("player");
    auto* player = findAs<QLineEdit>(QStringLiteral("control-node-run-input:") + asked);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->text(), QStringLiteral("Mira"));
    EXPECT_EQ(QApplication::focusWidget(), player);
    // The server works the command out from the typed player.
    EXPECT_TRUE(waitText(QStringLiteral("control-node-run-value:command"), QStringLiteral("kick Mira")));
    QTest::keyClick(player, Qt::Key_Return);
    ASSERT_TRUE(waitGone(QStringLiteral("control-node-run-form")));
    ASSERT_TRUE(spinUntil([&] { return m.runState.badges.contains("n3"); }));
    EXPECT_FALSE(m.runState.failed.value("n3"));
    EXPECT_TRUE(waitShown(QStringLiteral("control-node-badge:n3")));
    EXPECT_EQ(m.runState.gaveValues.value("n3").value("answer"), Json("kicked Mira"));
    // The answer shows over its output pin.
    send(QEvent::MouseMove, centreOf(QStringLiteral("control-pin:n3:answer")), Qt::NoButton, Qt::NoButton);
    settle();
    EXPECT_TRUE(waitText(QStringLiteral("control-node-gave:n3:answer"), QStringLiteral("kicked Mira")));
    EXPECT_TRUE(waitText(QStringLiteral("control-editor-ran-text"), QStringLiteral("RCON command")));
    // The next form offers the player typed before.
    pressRun(QStringLiteral("n3"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node-run-cancel")));
    tap(QStringLiteral("control-node-run-cancel"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-node-run-form")));

    // The saved scenario run from the head bar (Mira is gone now: Oskar goes next): its marks and its
    // output follow the run.
    tap(QStringLiteral("control-editor-run"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-run-input:player")));
    type(QStringLiteral("control-run-input:player"), QStringLiteral("Oskar"), true);
    tap(QStringLiteral("control-run-go"));
    ASSERT_TRUE(spinUntil([&] { return m.runState.trail.value("n3") == u"visited" && !m.running(); }))
        << m.runState.trail.value("n3").toStdString() << " " << m.running().has_value() << " "
        << (m.runState.summary ? m.runState.summary->text.toStdString() : "-");
    EXPECT_EQ(m.runState.trail.value("n2"), QStringLiteral("visited"));  // the format node worked out
    EXPECT_TRUE(m.runState.summary && m.runState.summary->ok);
    EXPECT_FALSE(m.runState.traceNode);
    EXPECT_TRUE(waitShown(QStringLiteral("control-editor-piece:0")));
    // The format node's last run tells the text it made.
    {
        const QPoint head = centreOf(QStringLiteral("control-node-head:n2"));
        send(QEvent::MouseButtonPress, head, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, head, Qt::LeftButton, Qt::NoButton);
        settle();
    }
    ASSERT_TRUE(spinUntil([&] { return m.selected == QStringList{"n2"}; }))
        << m.selected.join(u' ').toStdString();
    ASSERT_TRUE(waitText(QStringLiteral("control-node-ran-lines:n2"), QStringLiteral("kick Oskar")))
        << shownKeys(QStringLiteral("control-")).join(u' ').toStdString() << " | trace: " << [&] {
               QStringList t;
               if (m.runState.trace)
                   for (const auto& l : *m.runState.trace) t << l.node.value_or(QString()) + u'=' + l.text;
               return t.join(u';').toStdString();
           }();
    // The run form gone, the keys are the editor's: Space opens the palette, not the back button.
    key(Qt::Key_Space);
    ASSERT_TRUE(waitShown(QStringLiteral("control-palette-search")));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("control-palette-search")));
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor")));
    tap(QStringLiteral("control-editor-back"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-editor")));

    // The long one is stopped while it waits at its delay.
    type(QStringLiteral("control-scenarios-search"), QStringLiteral("countdown"), true);
    tap(QStringLiteral("control-scenario-open:239-sc-countdown"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node:n1")));
    control::ScenarioEditorModel& slow = page()->model();
    tap(QStringLiteral("control-editor-run"));
    ASSERT_TRUE(spinUntil([&] { return slow.running().has_value(); }));
    ASSERT_TRUE(spinUntil([&] { return slow.runState.trail.value("n3") == u"current"; }));
    tap(QStringLiteral("control-editor-stop"));
    ASSERT_TRUE(spinUntil([&] { return !slow.running() && !slow.runState.trail.isEmpty(); }));
    EXPECT_TRUE(slow.runState.trail.value("n3").startsWith(QStringLiteral("failed:stopped by")));
    EXPECT_TRUE(waitText(QStringLiteral("control-editor-ran-text"), QStringLiteral("interrupted")));
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("control-editor-stop")));
    // The hidden Stop passed the keys back to the editor: Space opens the palette there.
    key(Qt::Key_Space);
    ASSERT_TRUE(waitShown(QStringLiteral("control-palette-search")));
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor")));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("control-palette-search")));
}

namespace {

// "Nightly backup": Anna adds an input in the left panel (a variable's name is refused, another is taken),
// drags the variable onto the field as a setter, and sets the schedule in the properties panel: its next
// run shows, another mode is undone and the form follows, the zone comes from its list.
TEST_F(ScenarioEditorJourney, AnnaEditsNightlyBackupsValuesAndSchedule) {
    ASSERT_NO_FATAL_FAILURE(openNightlyBackup());
    control::ScenarioEditorModel& m = page()->model();

    tap(QStringLiteral("control-editor-add:input"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-value-inline-state:input:input")));
    type(QStringLiteral("control-value-name"), QStringLiteral("folder"), true);
    QTest::keyClick(find(QStringLiteral("control-value-name")), Qt::Key_Return);
    EXPECT_TRUE(waitShown(QStringLiteral("control-value-error")));  // the variable's name
    EXPECT_EQ(m.graph->inputs[0].name, QStringLiteral("input"));
    type(QStringLiteral("control-value-name"), QStringLiteral("target"), true);
    QTest::keyClick(find(QStringLiteral("control-value-name")), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return m.graph->inputs[0].name == u"target"; }));
    ASSERT_TRUE(waitShown(QStringLiteral("control-value-inline-state:input:target")));

    // Dragged, the value flies as its pill; let go on the canvas, a menu asks how to use it.
    bool pillSeen = false;
    scrollIntoView(QStringLiteral("control-editor-variable:folder"));
    drag(QStringLiteral("control-editor-variable:folder"), QStringLiteral("control-editor-canvas"),
         QPoint(0, 220), [&] {
             QWidget* pill = find(QStringLiteral("control-value-drag"));
             if (!pill || !pill->parentWidget()) return;
             // On top of the window's children (the editor's layer included), so it is seen.
             QWidget* topmost = nullptr;
             for (QObject* o : pill->parentWidget()->children())
                 if (auto* w = qobject_cast<QWidget*>(o); w && w->isVisible()) topmost = w;
             pillSeen = pill->isVisible() && pill->height() == 28 && topmost == pill &&
                        textOf(QStringLiteral("control-value-drag")).contains(QStringLiteral("folder"));
         });
    EXPECT_TRUE(pillSeen);
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("control-value-drag")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-value-drop:set_variable")));
    tapMenu(QStringLiteral("control-value-drop:set_variable"));
    ASSERT_TRUE(spinUntil([&] { return m.graph->nodes.size() == 3u; }));

    // The row menu: edit opens the value's form; delete asks first, the variable being used.
    rightClick(QStringLiteral("control-editor-variable:folder"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-value-menu:delete")));
    tapMenu(QStringLiteral("control-value-menu:edit"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-value-inline-state:variable:folder")));
    rightClick(QStringLiteral("control-editor-variable:folder"));
    tapMenu(QStringLiteral("control-value-menu:edit"));
    settle();
    EXPECT_TRUE(
        JourneyTest::shown(QStringLiteral("control-value-inline-state:variable:folder")));  // stays open
    EXPECT_EQ(m.graph->nodes.back().props.value("variable", ""), "folder");

    const auto schedule = [&] { return m.graph->node("n1")->props.value("schedule", Json::object()); };
    tap(QStringLiteral("control-node:n1"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node-prop:n1:schedule")));
    EXPECT_TRUE(waitShown(QStringLiteral("control-schedule-next")));
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-schedule-at:03:00")));
    EXPECT_EQ(textOf(QStringLiteral("control-schedule-tz")), QStringLiteral("Moscow (UTC+3)"));
    tap(QStringLiteral("control-schedule-mode:weekly"));
    ASSERT_TRUE(spinUntil([&] { return schedule().value("mode", "") == "weekly"; }));
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("control-schedule-next")));  // no week days yet
    page()->setFocus();
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return schedule().value("mode", "") == "daily"; }));
    EXPECT_TRUE(waitShown(QStringLiteral("control-schedule-next")));
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("control-schedule-day:1")));
    tap(QStringLiteral("control-schedule-tz"));
    scrollIntoView(QStringLiteral("control-pick:Europe/Berlin"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-pick:Europe/Berlin")));
    tapMenu(QStringLiteral("control-pick:Europe/Berlin"));
    ASSERT_TRUE(spinUntil([&] { return schedule().value("tz", "") == "Europe/Berlin"; }));
    EXPECT_TRUE(textOf(QStringLiteral("control-schedule-tz")).startsWith(QStringLiteral("Berlin (UTC+")));
    // Undo: the picker shows the stored zone again.
    page()->setFocus();
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(
        spinUntil([&] { return textOf(QStringLiteral("control-schedule-tz")) == u"Moscow (UTC+3)"; }));
}

// "Nightly backup": Anna types on into the shell node's command while the check's warning comes and goes,
// and renames a new input with Enter; the focus stays where she types, so Space never reaches the editor's
// Back button ("Leave without saving?").
TEST_F(ScenarioEditorJourney, AnnaTypesOnWhileAWarningComesAndGoes) {
    ASSERT_NO_FATAL_FAILURE(openNightlyBackup());
    control::ScenarioEditorModel& m = page()->model();
    const auto command = [&] { return m.graph->node("n2")->values.value("command", ""); };
    const QString key = QStringLiteral("control-editor-pin-field:command");
    const QString warning = QStringLiteral("control-node-input-warning:n2:command");
    tap(QStringLiteral("control-editor-zoom-fit"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node:n2")));
    tap(QStringLiteral("control-node:n2"));
    ASSERT_TRUE(waitShown(key));
    QWidget* field = find(key);
    tap(key);
    ASSERT_EQ(QApplication::focusWidget(), field);
    this->key(Qt::Key_End);
    // Each key goes where the focus is, as a user's does.
    const auto typeOn = [&](const QString& text) {
        for (QChar c : text) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_TRUE(focus);
            QTest::keyClicks(focus, QString(c));
            settle();
        }
    };
    typeOn(QStringLiteral(" {folder}"));
    ASSERT_TRUE(waitShown(warning));
    typeOn(QStringLiteral("ab"));
    EXPECT_EQ(find(key), field);
    EXPECT_EQ(QApplication::focusWidget(), field);
    ASSERT_TRUE(spinUntil([&] { return command() == "ls {folder}ab"; })) << command();
    for (int i = 0; i < 11; ++i) this->key(Qt::Key_Backspace);
    ASSERT_TRUE(spinUntil([&] { return command() == "ls" && !JourneyTest::shown(warning); })) << command();
    EXPECT_EQ(find(key), field);
    EXPECT_EQ(QApplication::focusWidget(), field);
    this->key(Qt::Key_Space);
    settle();
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("control-confirm")));
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor")));
    EXPECT_EQ(command(), "ls ");

    // A rename with Enter: the form under the new name's row has the focus.
    tap(QStringLiteral("control-editor-add:input"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-value-inline-state:input:input")));
    type(QStringLiteral("control-value-name"), QStringLiteral("target"), true);
    this->key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !m.graph->inputs.empty() && m.graph->inputs[0].name == u"target"; }));
    ASSERT_TRUE(waitShown(QStringLiteral("control-value-inline-state:input:target")));
    QWidget* form = find(QStringLiteral("control-value-inline-state:input:target"));
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(form->isAncestorOf(QApplication::focusWidget()))
        << QApplication::focusWidget()->objectName().toStdString();
    this->key(Qt::Key_Space);
    settle();
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("control-confirm")));
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor")));
}

// "Nightly backup" in the bottom panel: Anna test-runs the shell node and reads its block (the machine, the
// command, the exit code), copies it, and on the Runs tab finds the past runs; the failed one goes to the
// node it failed at.
TEST_F(ScenarioEditorJourney, AnnaTestRunsTheShellNodeAndReadsPastRuns) {
    ASSERT_NO_FATAL_FAILURE(openNightlyBackup());
    control::ScenarioEditorModel& m = page()->model();
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-output-none")));
    tap(QStringLiteral("control-editor-zoom-fit"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node:n2")));

    pressRun(QStringLiteral("n2"));
    // The node acts on a machine: the form asks first, unless it goes straight away.
    ASSERT_TRUE(spinUntil([&] {
        return JourneyTest::shown(QStringLiteral("control-node-run-go")) || m.runState.traceNode == u"n2";
    }));
    if (JourneyTest::shown(QStringLiteral("control-node-run-go"))) tap(QStringLiteral("control-node-run-go"));
    ASSERT_TRUE(spinUntil([&] { return m.runState.traceNode == u"n2"; }));
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-block:n2")));
    EXPECT_TRUE(waitText(QStringLiteral("control-editor-ran-text"), QStringLiteral("Run a command")));
    EXPECT_TRUE(textOf(QStringLiteral("control-editor-output-line:n2"))
                    .contains(QStringLiteral("This computer · ls")));
    // Values mode: the test run's outputs, the exit code among them.
    EXPECT_TRUE(waitText(QStringLiteral("control-editor-block-pair:n2:Exit code"), QStringLiteral("0")));
    EXPECT_TRUE(textOf(QStringLiteral("control-editor-block-text:n2")).contains(QStringLiteral("notes.txt")));
    tap(QStringLiteral("control-editor-bottom-copy"));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("Shell · exit code 0")));
    if (const QString dir = test::openReviewDir(); !dir.isEmpty())
        test::writeReviewPicture(window()->grab(), dir, QStringLiteral("editor-output-shell"));

    tap(QStringLiteral("control-editor-runs"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-output-line:n2")));
    EXPECT_TRUE(
        textOf(QStringLiteral("control-editor-output-line:n2")).contains(QStringLiteral("exit code 2")));
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor-run:seed-nightly-1")));
    if (const QString dir = test::openReviewDir(); !dir.isEmpty())
        test::writeReviewPicture(window()->grab(), dir, QStringLiteral("editor-output-runs"));
    tap(QStringLiteral("control-editor-output-line:n2"));
    ASSERT_TRUE(spinUntil([&] { return m.selected == QStringList{"n2"}; }));
    // Folded, the panel keeps its head; a tab unfolds it.
    tap(QStringLiteral("control-editor-bottom-fold"));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("control-editor-bottom"))->height() == 41; }));
    tap(QStringLiteral("control-editor-output"));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("control-editor-bottom"))->height() > 41; }));

    // The properties panel's head: the node's title and number; its run button runs it again, its menu
    // duplicates it.
    ASSERT_TRUE(waitText(QStringLiteral("control-editor-node-title"), QStringLiteral("Run a command")));
    EXPECT_TRUE(textOf(QStringLiteral("control-editor-node-number")).endsWith(QStringLiteral("node 2")));
    // Its last run: done, the exit code on one row, the output in a box with its copy button.
    EXPECT_TRUE(waitText(QStringLiteral("control-editor-node-ran-text"), QStringLiteral("Done in")));
    EXPECT_TRUE(textOf(QStringLiteral("control-node-gave:n2:code")).contains(QStringLiteral("0")));
    tap(QStringLiteral("control-node-gave-copy:n2:output"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("backups\nnotes.txt\nserver.log"));
    if (const QString dir = test::openReviewDir(); !dir.isEmpty())
        test::writeReviewPicture(window()->grab(), dir, QStringLiteral("editor-node-head"));
    const auto before = m.runState.trace;
    tap(QStringLiteral("control-editor-node-run"));
    ASSERT_TRUE(spinUntil([&] {
        return JourneyTest::shown(QStringLiteral("control-node-run-go")) || m.runState.trace != before;
    }));
    if (JourneyTest::shown(QStringLiteral("control-node-run-go"))) tap(QStringLiteral("control-node-run-go"));
    ASSERT_TRUE(spinUntil([&] { return m.runState.trace != before; }));
    tap(QStringLiteral("control-editor-node-more"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-node-more:duplicate")));
    tapMenu(QStringLiteral("control-editor-node-more:duplicate"));
    ASSERT_TRUE(spinUntil([&] { return m.graph->nodes.size() == 3u; }));
}

// "Nightly backup" in the properties panel: without a node a guide lists the editor's keys; the shell node
// shows its command among the inputs, its machine and folder apart, and its hints; sections fold.
TEST_F(ScenarioEditorJourney, AnnaReadsTheShellNodesSectionsAndFoldsThem) {
    ASSERT_NO_FATAL_FAILURE(openNightlyBackup());
    control::ScenarioEditorModel& m = page()->model();
    ASSERT_TRUE(
        waitText(QStringLiteral("control-editor-selection-title"), QStringLiteral("No node selected")));
    for (const char* action : {"add", "duplicate", "delete", "undo", "copy", "find", "save"})
        EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor-keys:") + QLatin1String(action)))
            << action;
    EXPECT_EQ(textOf(QStringLiteral("control-editor-keys:save")), QStringLiteral("Save the scenario"));
    settle();
    if (const QString dir = test::openReviewDir(); !dir.isEmpty())
        test::writeReviewPicture(window()->grab(), dir, QStringLiteral("editor-properties-guide"));

    tap(QStringLiteral("control-editor-zoom-fit"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node:n2")));
    tap(QStringLiteral("control-node:n2"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-section:node:machine")));
    const auto within = [&](const QString& key, const QString& section) {
        QWidget* body = find(QStringLiteral("control-editor-section-body:") + section);
        QWidget* w = find(key);
        return body && w && body->isAncestorOf(w);
    };
    EXPECT_TRUE(within(QStringLiteral("control-editor-pin-field:command"), QStringLiteral("node:inputs")));
    EXPECT_TRUE(within(QStringLiteral("control-editor-pin-field:machine"), QStringLiteral("node:machine")));
    EXPECT_TRUE(within(QStringLiteral("control-editor-pin-field:cwd"), QStringLiteral("node:machine")));
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("control-editor-pin-field:exec")));
    EXPECT_EQ(textOf(QStringLiteral("control-editor-count:node:hints")), QStringLiteral("2"));
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor-hint-icon:1")));
    EXPECT_TRUE(
        textOf(QStringLiteral("control-editor-hint:0")).startsWith(QStringLiteral("Runs the command")));
    EXPECT_FALSE(JourneyTest::shown(QStringLiteral("control-editor-section:node:props")));
    if (const QString dir = test::openReviewDir(); !dir.isEmpty())
        test::writeReviewPicture(window()->grab(), dir, QStringLiteral("editor-properties-sections"));

    // Folded, the inputs keep their head; the fold is remembered for the next node too.
    tap(QStringLiteral("control-editor-fold:node:inputs"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-editor-pin-field:command")));
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-editor-section:node:inputs")));
    EXPECT_TRUE(m.memory.folded.contains(QStringLiteral("node:inputs")));
    tap(QStringLiteral("control-editor-fold:node:inputs"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-pin-field:command")));
    // Typing into the command keeps the field (and its focus) through the rebuilds.
    QWidget* field = find(QStringLiteral("control-editor-pin-field:command"));
    type(QStringLiteral("control-editor-pin-field:command"), QStringLiteral(" -la"), false);
    ASSERT_TRUE(spinUntil([&] { return m.graph->node("n2")->values.value("command", "") == "ls -la"; }));
    EXPECT_EQ(find(QStringLiteral("control-editor-pin-field:command")), field);
}

// "Deploy hook": the webhook node's tools copy its full address (only to the clipboard) and send a test
// call whose answer shows under the body.
TEST_F(ScenarioEditorJourney, AnnaCopiesAWebhookAddressAndSendsATestCall) {
    signIn(kAnna);
    openServer(kBigServer);
    openScenario(QStringLiteral("239-sc-hook"));
    tap(QStringLiteral("control-node:n1"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-webhook-tools:n1")));
    ASSERT_TRUE(spinUntil(
        [&] { return textOf(QStringLiteral("control-node-webhook-url:n1")).startsWith(u"127.0.0.1:"); }));
    EXPECT_TRUE(textOf(QStringLiteral("control-node-webhook-url:n1"))
                    .endsWith(QStringLiteral("wh-press/") + QString(12, QChar(0x2022))));
    tap(QStringLiteral("control-node-webhook-copy:n1"));
    ASSERT_TRUE(
        spinUntil([&] { return QGuiApplication::clipboard()->text().contains(u"/hooks/wh-press/"); }));
    tap(QStringLiteral("control-webhook-test-send:n1"));
    ASSERT_TRUE(spinUntil(
        [&] { return textOf(QStringLiteral("control-webhook-test-result:n1")).startsWith(u"200 · "); }));
    EXPECT_TRUE(textOf(QStringLiteral("control-webhook-test-result:n1"))
                    .contains(QStringLiteral(R"({"received":{}})")));
}

}  // namespace

// "Field kinds": a node of each kind of property. Anna reads the pattern (monospaced), the long choice as
// chips and the switch's hint; in the filter script the gutter numbers the lines and the count follows her
// typing, and an undo brings the stored script back into the box.
TEST_F(ScenarioEditorJourney, AnnaEditsAScriptAndReadsEveryKindOfProperty) {
    signIn(kAnna);
    openServer(kBigServer);
    openScenario(QStringLiteral("239-sc-kinds"));
    ASSERT_TRUE(waitText(QStringLiteral("control-editor-title"), QStringLiteral("Field kinds")));
    control::ScenarioEditorModel& m = page()->model();

    tap(QStringLiteral("control-editor-zoom-fit"));
    tap(QStringLiteral("control-node:n2"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-editor-prop-field:pattern")));
    EXPECT_EQ(textOf(QStringLiteral("control-editor-prop-field:pattern")), QStringLiteral("^[\\p{L}_]+$"));
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-node-prop:n2:how:whole word")));  // chips
    EXPECT_FALSE(findAs<control::ControlSegment>(QStringLiteral("control-node-prop:n2:how")));
    EXPECT_EQ(textOf(QStringLiteral("control-node-prop-hint:n2:ignoreCase")),
              QStringLiteral("Capital and small letters count as the same."));
    tap(QStringLiteral("control-node-prop:n2:how:equals"));
    ASSERT_TRUE(spinUntil([&] { return m.graph->node("n2")->props.value("how", "") == "equals"; }));

    tap(QStringLiteral("control-node:n6"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-node-prop:n6:script")));
    EXPECT_EQ(textOf(QStringLiteral("control-editor-count:node:script")), QStringLiteral("2 lines"));
    auto* box = findAs<control::ScriptBox>(QStringLiteral("control-node-prop:n6:script:box"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->gutterWidth(), 14);
    type(QStringLiteral("control-node-prop:n6:script"), QString());
    QTest::keyClick(box->field(), Qt::Key_Return);
    QTest::keyClicks(box->field(), QStringLiteral("  .toUpperCase()"));
    settle();
    ASSERT_TRUE(spinUntil([&] {
        return m.graph->node("n6")->props.value("script", "") == "return text\n  .trim()\n  .toUpperCase()";
    }));
    EXPECT_EQ(textOf(QStringLiteral("control-editor-count:node:script")), QStringLiteral("3 lines"));
    EXPECT_EQ(box->field()->rowsOf(2), 1);
    if (const QString dir = test::openReviewDir(); !dir.isEmpty())
        test::writeReviewPicture(window()->grab(), dir, QStringLiteral("editor-script-box"));
    page()->setFocus();
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return box->field()->text() == u"return text\n  .trim()"; }));
    EXPECT_EQ(textOf(QStringLiteral("control-editor-count:node:script")), QStringLiteral("2 lines"));

    // The sticker browser, opened and closed: the focus goes back to the editor, not to its Back button.
    tap(QStringLiteral("control-node:n9"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-sticker-field")));
    EXPECT_TRUE(JourneyTest::shown(QStringLiteral("control-sticker-placeholder")));
    tap(QStringLiteral("control-sticker-field"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-sticker-panel")));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("control-sticker-panel")));
    // Back where it was: on the field that opened the browser.
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_NE(QApplication::focusWidget(), find(QStringLiteral("control-editor-back")));
    EXPECT_EQ(QApplication::focusWidget(), find(QStringLiteral("control-sticker-field")))
        << QApplication::focusWidget()->objectName().toStdString();
}
