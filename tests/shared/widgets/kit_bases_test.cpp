#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include "kit_fixture.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/kit/escape_claims.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/page_layer.h"
#include "shared/widgets/popover_card.h"
#include "shared/widgets/title_bar_panel.h"

namespace talemo::test {
namespace {

// A panel with a 200 × 100 card 10 below its opener; Escape and a press outside hide it, as a panel that
// keeps its state between openings does.
class KeptPanel : public ui::TitleBarPanel {
public:
    KeptPanel(QWidget* window, QWidget* anchor) : TitleBarPanel(window, anchor) {
        card = new QWidget(this);
        card->setObjectName(QStringLiteral("kept-card"));
        card->setAttribute(Qt::WA_NoMousePropagation);
        field = new QLineEdit(card);
        hide();
    }
    using TitleBarPanel::closePanel;
    using TitleBarPanel::openPanel;

    QWidget* card = nullptr;
    QLineEdit* field = nullptr;
    int dismissed = 0;

protected:
    void refresh() override {}
    void dismiss() override {
        ++dismissed;
        hidePanel();
    }
    void place() override {
        const QRect opener =
            anchor() ? QRect(anchor()->mapTo(parentWidget(), QPoint()), anchor()->size()) : QRect();
        card->setGeometry(opener.left(), opener.bottom() + 1 + 10, 200, 100);
    }
};

class TitleBarPanelTest : public KitTest {};

TEST_F(TitleBarPanelTest, OpenHoldsEscapeAndLightsThePlaqueUntilHidden) {
    auto* plaque = new ui::TitleBarPlaque(
        ui::AppIconName::bell, QString(), [] {}, {}, window.get());
    plaque->setGeometry(900, 10, 28, 24);
    plaque->show();
    auto* panel = new KeptPanel(window.get(), plaque);
    EXPECT_FALSE(panel->isOpen());
    EXPECT_FALSE(plaque->plaqueActive());
    panel->openPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), window->rect());
    EXPECT_TRUE(ui::EscapeClaims::any());
    EXPECT_TRUE(plaque->plaqueActive());
    EXPECT_EQ(panel->card->geometry(), QRect(900, 44, 200, 100));

    // Escape reaches the panel wherever the focus is.
    panel->field->setFocus();
    QTest::keyClick(panel->field, Qt::Key_Escape);
    EXPECT_EQ(panel->dismissed, 1);
    EXPECT_FALSE(panel->isOpen());
    EXPECT_FALSE(plaque->plaqueActive());
    state::drainMicrotasks();
    EXPECT_FALSE(ui::EscapeClaims::any());
    // A hidden panel leaves Escape alone.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(panel->dismissed, 1);
    delete panel;
}

TEST_F(TitleBarPanelTest, FollowsTheWindowAndClosesOnAPressOutsideTheCard) {
    auto* panel = new KeptPanel(window.get(), nullptr);
    panel->openPanel();
    window->resize(800, 600);
    settle();
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 800, 600));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, panel->card->geometry().center());
    EXPECT_EQ(panel->dismissed, 0) << "the card takes its own presses";
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(600, 500));
    EXPECT_EQ(panel->dismissed, 1);
    delete panel;
}

TEST_F(TitleBarPanelTest, ClosingIsOnceAndDeletesLater) {
    QPointer<KeptPanel> panel = new KeptPanel(window.get(), nullptr);
    panel->openPanel();
    EXPECT_TRUE(panel->closePanel());
    EXPECT_TRUE(panel->closing());
    EXPECT_FALSE(panel->isOpen());
    EXPECT_FALSE(panel->closePanel());
    panel->openPanel();
    EXPECT_FALSE(panel->isOpen()) << "a closed panel does not open again";
    settle();
    EXPECT_FALSE(panel);
    EXPECT_FALSE(ui::EscapeClaims::any());
}

// A card of a fixed 120 × 80 at the top left of a 20 margin, or of its layout's wanted height.
class FixedPopover : public ui::PopoverCard {
public:
    FixedPopover() : PopoverCard(QStringLiteral("fixed-popover")) {}
    void build() {
        auto* card = new QWidget(this);
        rows = new QVBoxLayout(card);
        followLayoutOf(card);
        setCard(card);
    }
    QWidget* shown() const { return card(); }
    QVBoxLayout* rows = nullptr;

protected:
    QRect placeCard(QWidget& card) override {
        return QRect(20, 20, 120, std::max(80, card.layout()->sizeHint().height()));
    }
};

class PopoverCardTest : public KitTest {};

TEST_F(PopoverCardTest, PlacedByItsRuleAgainWhenItsLayoutGrows) {
    auto* layer = new FixedPopover;
    layers().push(layer);
    layer->build();
    EXPECT_EQ(layer->shown()->geometry(), QRect(20, 20, 120, 80));
    auto* tall = new QWidget;
    tall->setFixedHeight(300);
    layer->rows->addWidget(tall);
    settle();
    EXPECT_EQ(layer->shown()->geometry().height(), layer->rows->sizeHint().height());
    layer->close();
}

TEST_F(PopoverCardTest, APressOutsideTheCardCloses) {
    auto* layer = new FixedPopover;
    layers().push(layer);
    layer->build();
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_FALSE(layer->isClosed());
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(500, 500));
    EXPECT_TRUE(layer->isClosed());
}

// A page with a step of its own: Escape undoes it first, then closes the page.
class SteppedPage : public ui::PageLayer {
public:
    SteppedPage() : PageLayer(QStringLiteral("stepped-page")) {}
    void back() override {
        if (steps > 0)
            --steps;
        else
            PageLayer::back();
    }
    int steps = 1;
};

class PageLayerTest : public KitTest {};

TEST_F(PageLayerTest, EscapeGoesBackOneStepAtATime) {
    auto* page = new SteppedPage;
    layers().push(page);
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_EQ(page->steps, 0);
    EXPECT_FALSE(page->isClosed());
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_TRUE(page->isClosed());
}

TEST_F(PageLayerTest, PaintsTheGround) {
    auto* page = new SteppedPage;
    layers().push(page);
    const QImage shown = repaintedWhole(page);
    EXPECT_EQ(shown.pixel(10, 10), ui::tokensOf(page).bg.rgb());
    page->close();
}

// A widget of the window that fills itself with one colour and counts its paints.
class CountedPaint : public QWidget {
public:
    explicit CountedPaint(QWidget* parent) : QWidget(parent) {}
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), QColor(200, 30, 30));
    }
};

// While a page covers the window, a repaint there paints the page alone, not the window's widgets under
// it; a see-through layer (a menu's, which paints only part of its place) lets them paint, and the page's
// close lets them paint again, after which the window shows them.
TEST_F(PageLayerTest, TheWindowUnderAnOpenPageIsNotPainted) {
    auto* under = new CountedPaint(window.get());
    under->setGeometry(window->rect());
    under->show();
    settle();
    const auto repaintedUnder = [&] {
        const int before = under->paints;
        under->update();
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window.get(), &request);
        return under->paints > before;
    };
    ASSERT_TRUE(repaintedUnder());
    auto* seeThrough = new ui::Layer(QStringLiteral("see-through"), /*trapsFocus=*/false);
    layers().push(seeThrough);
    settle();
    EXPECT_TRUE(repaintedUnder()) << "a see-through layer hid the window under it";
    seeThrough->close();
    settle();
    auto* page = new SteppedPage;
    layers().push(page);
    settle();
    EXPECT_FALSE(repaintedUnder()) << "the window under the page was painted";
    EXPECT_EQ(shownOnScreen(page).pixel(10, 10), ui::tokensOf(page).bg.rgb());
    page->close();
    settle();
    EXPECT_TRUE(repaintedUnder());
    EXPECT_EQ(shownOnScreen(under).pixel(10, 10), QColor(200, 30, 30).rgb());
}

// Waiting for the window's next frame repaints the widget that waits, not the rest of the window (a repaint
// of the whole window costs a frame and more at a large scale); a hidden widget's wait still ends.
class NextFrameTest : public KitTest {};

TEST_F(NextFrameTest, TheWaitRepaintsTheWaitingWidgetAlone) {
    auto* other = new CountedPaint(window.get());
    other->setGeometry(0, 0, 100, 100);
    other->show();
    auto* waiting = new CountedPaint(window.get());
    waiting->setGeometry(100, 0, 100, 100);
    waiting->show();
    auto* hidden = new CountedPaint(window.get());
    hidden->setGeometry(200, 0, 100, 100);
    settle();
    const int otherBefore = other->paints;
    const int waitingBefore = waiting->paints;
    bool ran = false;
    ui::afterNextFrame(waiting, [&ran] { ran = true; });
    for (int i = 0; i < 10 && !ran; ++i) settle();
    EXPECT_TRUE(ran);
    EXPECT_GT(waiting->paints, waitingBefore);
    EXPECT_EQ(other->paints, otherBefore) << "the whole window was repainted";
    bool hiddenRan = false;
    ui::afterNextFrame(hidden, [&hiddenRan] { hiddenRan = true; });
    for (int i = 0; i < 10 && !hiddenRan; ++i) settle();
    EXPECT_TRUE(hiddenRan);
}

// The focus mark shows where Tab took the focus, not where the page took it on its own: when the focused
// control is hidden (a row of tabs rebuilt) or the focus went outside the page and came back.
TEST_F(PageLayerTest, TheFocusMarkShowsOnlyWhereTabTookTheFocus) {
    auto* page = new SteppedPage;
    auto* column = new QVBoxLayout(page);
    std::vector<ui::ChromeButton*> buttons;
    for (const char* key : {"tab-roles", "tab-bans", "tab-machines"}) {
        auto* button = new ui::ChromeButton(page);
        button->setObjectName(QString::fromLatin1(key));
        button->setFixedSize(80, 30);
        button->setOnTap([] {});
        column->addWidget(button);
        buttons.push_back(button);
    }
    layers().push(page);
    settle();
    // The mark is drawn around the button, outside it: looked for in the whole window.
    const auto marked = [page](QWidget*) {
        for (QWidget* w : page->window()->findChildren<QWidget*>(QStringLiteral("chrome-focus-ring")))
            if (w->isVisible()) return true;
        return false;
    };
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page, Qt::Key_Tab);
    settle();
    QWidget* tabbed = QApplication::focusWidget();
    ASSERT_TRUE(tabbed && page->isAncestorOf(tabbed));
    EXPECT_TRUE(marked(tabbed));
    // The focused control goes: the next one has the focus, unmarked.
    tabbed->hide();
    settle();
    QWidget* passed = QApplication::focusWidget();
    ASSERT_TRUE(passed && passed != tabbed && page->isAncestorOf(passed));
    EXPECT_FALSE(marked(passed));
    // The focus leaves for a widget outside the page and is taken back, unmarked.
    auto* outside = new QLineEdit(window.get());
    outside->show();
    outside->setFocus(Qt::MouseFocusReason);
    settle();
    QWidget* back = QApplication::focusWidget();
    ASSERT_TRUE(back && page->isAncestorOf(back));
    EXPECT_FALSE(marked(back));
    page->close();
    delete outside;
}

}  // namespace
}  // namespace talemo::test
