// The small control widgets and the desktop header: connection words, the dock that collapses with its
// content, the close button's width, the banner whose action is busy, the empty state of a viewer, and the
// header giving up room as it narrows.
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include "../../shared/widgets/kit_fixture.h"
#include "core/i18n/i18n_data.h"
#include "features/control/screens/control_widgets.h"
#include "features/control/terminal/terminal_header.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::control;

namespace {

i18n::Translator english() {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return i18n::Translator(data, "en");
}

// A press and release at the widget's centre, sent to the window as a user's click is.
void tap(QWidget* window, QWidget* w) {
    const QPoint at = w->mapTo(window, w->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
}

contracts::ControlConnectionPayload connection(QString kind, QString state, QString error = {}) {
    contracts::ControlConnectionPayload c;
    c.kind = std::move(kind);
    c.state = std::move(state);
    if (!error.isEmpty()) c.lastError = std::move(error);
    return c;
}

class ControlWidgetsTest : public test::KitTest {};

}  // namespace

TEST(ControlWords, KindsAndStatesReadAsTheirWords) {
    const auto tr = english();
    EXPECT_EQ(connectionKindLabel("rcon"), "RCON");
    EXPECT_EQ(connectionKindLabel("ws"), "WebSocket");
    EXPECT_EQ(connectionKindShort("ws"), "WS");
    EXPECT_EQ(connectionKindLabel("webhook"), "webhook");
    EXPECT_EQ(connectionStateWords(tr, connection("rcon", "down", "timeout — check the port")),
              "RCON · not answering — timeout");
    EXPECT_EQ(connectionStateWords(tr, connection("rcon", "down")), "RCON · not answering");
    EXPECT_EQ(connectionStateWords(tr, connection("http", "paused")), "HTTP · off");
    EXPECT_EQ(connectionStateWords(tr, connection("ws", "connected", "old")), "WebSocket · connected");
}

TEST_F(ControlWidgetsTest, TheDockTakesNoRoomWhileItsContentHasNone) {
    auto* host = new QWidget(window.get());
    host->setGeometry(0, 0, 400, 300);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* above = new QWidget;
    layout->addWidget(above, 1);
    auto* dock = new TerminalDock;
    auto* content = new QWidget;
    content->setFixedHeight(30);
    dock->setContent(content);
    layout->addWidget(dock);
    host->show();
    settle();
    ASSERT_EQ(dock->content(), content);
    EXPECT_FALSE(content->isHidden());
    EXPECT_EQ(content->minimumHeight(), 30);
    EXPECT_EQ(dock->heightForWidth(400), 53);
    EXPECT_EQ(dock->height(), 53);
    EXPECT_EQ(content->geometry(), QRect(16, 11, 368, 30));
    content->hide();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(dock, &request);
    settle();
    EXPECT_EQ(dock->height(), 0);
    EXPECT_EQ(above->height(), 300);
}

TEST(TerminalButtons, TheCloseButtonReservesItsLabelPlus41) {
    EXPECT_EQ(TerminalCloseButton::widthFor(60.2), 102);
    EXPECT_EQ(TerminalCloseButton::widthFor(60.0), 101);
}

TEST_F(ControlWidgetsTest, ABusyBannerActionShowsAnEllipsisAndIgnoresTaps) {
    auto* strip = new BannerStrip(window.get());
    int pressed = 0;
    StripSpec spec;
    spec.tone = Qt::red;
    spec.text = QStringLiteral("RCON does not answer");
    spec.action = QStringLiteral("Check");
    spec.actionKey = QStringLiteral("control-banner-check:rcon");
    spec.onAction = [&] { ++pressed; };
    spec.busy = true;
    strip->setSpec(spec);
    strip->setGeometry(0, 0, 600, 34);
    strip->show();
    settle();
    auto* action = find<ui::ChromeButton>("control-banner-check:rcon");
    ASSERT_TRUE(action);
    const auto texts = action->findChildren<ui::TextBox*>();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.back()->text(), "…");
    tap(window.get(), action);
    settle();
    EXPECT_EQ(pressed, 0);
    spec.busy = false;
    strip->setSpec(spec);
    settle();
    EXPECT_EQ(texts.back()->text(), "Check");
    tap(window.get(), action);
    settle();
    EXPECT_EQ(pressed, 1);
}

TEST_F(ControlWidgetsTest, AViewerSeesTheEmptyStateWithoutKindRows) {
    const auto tr = english();
    auto* viewer = new EmptyConnections(tr, false, {}, window.get());
    viewer->show();
    EXPECT_FALSE(find("control-empty-add:rcon"));
    EXPECT_EQ(find<ui::TextBox>("control-empty-body")->text(), tr.t("control.empty.bodyView"));
    delete viewer;
    QString added;
    auto* owner = new EmptyConnections(
        tr, true, [&](QString kind) { added = kind; }, window.get());
    owner->setGeometry(0, 0, 380, 500);
    owner->show();
    settle();
    ASSERT_TRUE(find("control-empty-add:http"));
    tap(window.get(), find("control-empty-add:http"));
    settle();
    EXPECT_EQ(added, "http");
}

TEST_F(ControlWidgetsTest, WithAnimationsOffThePulseIsASteadyDot) {
    auto* pulse = new ControlPulse(8, window.get());
    pulse->show();
    settle();
    EXPECT_FALSE(pulse->ticking());
    EXPECT_FALSE(pulse->dim());
}

TEST_F(ControlWidgetsTest, TheHeaderGivesUpWordsThenMovesItsTabsBelowAsItNarrows) {
    auto* header = new TerminalHeader(window.get());
    TerminalHeader::Inputs in;
    in.tr = english();
    in.title = QStringLiteral("Press line");
    contracts::ControlPayload control;
    control.channelId = QStringLiteral("c1");
    control.serverId = QStringLiteral("s1");
    control.host = QStringLiteral("press.example.test");
    control.connections = {connection("rcon", "connected"), connection("ws", "down"),
                           connection("http", "off")};
    in.control = control;
    int tabbed = -1;
    in.onTab = [&](int t) { tabbed = t; };
    in.scenarioCount = 4;
    in.onSettings = [] {};
    header->setInputs(in);
    header->setGeometry(0, 0, 1000, 49);
    header->show();
    settle();
    EXPECT_EQ(header->fit(), (HeaderFit{false, true, true, std::nullopt}));
    EXPECT_TRUE(find("control-header-host")->isVisible());
    EXPECT_TRUE(find("control-header-dot:ws")->isVisible());
    EXPECT_EQ(find<ControlDot>("control-header-dot:ws")->state(), "down");
    EXPECT_TRUE(find("control-tab-count:4"));
    EXPECT_FALSE(find("control-tab-terminal")->isVisible());
    tap(window.get(), find("control-tab-scenarios"));
    settle();
    EXPECT_EQ(tabbed, 1);

    header->resize(520, 49);
    settle();
    EXPECT_FALSE(header->fit().connWords && header->fit().host);
    EXPECT_FALSE(find("control-header-host")->isVisible());
    header->resize(300, 49);
    settle();
    EXPECT_TRUE(header->fit().tabsBelow);
    EXPECT_EQ(header->sizeHint().height(), 48 + 36 + 1);
}
