#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/platform/window_state.h"
#include "kit_fixture.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/menu_cascade.h"

namespace talemo::test {
namespace {

using namespace ui;

class Menus : public KitTest {
protected:
    // Rows a (enabled), b (disabled), c (with a submenu c1, c2), d; their taps are recorded.
    MenuRows rows() {
        return [this](Layer& menu) {
            auto item = [&](const char* key, bool enabled = true) {
                MenuItem i;
                i.label = key;
                i.key = key;
                i.enabled = enabled;
                i.onTap = [this, &menu, key] {
                    menu.close(QString(key));
                    tapped << key;
                };
                return i;
            };
            MenuItem c = item("c");
            c.submenu = [item](Layer&) {
                return std::vector<QWidget*>{contextMenuItem(item("c1")), contextMenuItem(item("c2"))};
            };
            c.submenuWidth = 200;
            return std::vector<QWidget*>{contextMenuItem(item("a")), contextMenuItem(item("b", false)),
                                         contextMenuSeparator(), contextMenuItem(c),
                                         contextMenuItem(item("d"))};
        };
    }
    MenuHost* open(MenuOptions options = {}) {
        if (!options.anchorRect && !options.globalPosition) {
            options.globalPosition = QPointF(window->mapToGlobal(QPoint(100, 100)));
        }
        openAdaptiveMenu(window.get(), rows(), options);
        settle();
        return currentMenu();
    }
    MenuRow* row(const char* key) { return find<MenuRow>(key); }
    QString activeKey(int level = 0) {
        MenuRow* r = currentMenu()->cascade().active(level);
        return r ? r->objectName() : QString();
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, static_cast<Qt::Key>(k), m);
        settle();
    }
    QPointF centre(QWidget* w) { return QPointF(w->mapToGlobal(w->rect().center())); }
    QStringList tapped;
};

TEST_F(Menus, KeyboardMovesThroughEnabledRowsWithoutWrapping) {
    ASSERT_NE(open(), nullptr);
    key(Qt::Key_Down);
    EXPECT_EQ(activeKey(), "a") << "nothing lit: Down lights the first enabled row";
    key(Qt::Key_Down);
    EXPECT_EQ(activeKey(), "c") << "the disabled row is skipped";
    key(Qt::Key_End);
    EXPECT_EQ(activeKey(), "d");
    key(Qt::Key_Down);
    EXPECT_EQ(activeKey(), "d") << "no wrap at the end";
    key(Qt::Key_Home);
    EXPECT_EQ(activeKey(), "a");
    key(Qt::Key_Up);
    EXPECT_EQ(activeKey(), "a");
    key(Qt::Key_Return);
    EXPECT_EQ(tapped, QStringList{"a"});
    EXPECT_EQ(currentMenu(), nullptr);
}

TEST_F(Menus, UpWithNothingLitLightsTheLastRow) {
    open();
    key(Qt::Key_Up);
    EXPECT_EQ(activeKey(), "d");
}

TEST_F(Menus, SubmenuByKeyboardAndBackWithEscape) {
    open();
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Right);
    MenuHost* menu = currentMenu();
    ASSERT_NE(menu->submenuCard(), nullptr);
    EXPECT_EQ(activeKey(1), "c1") << "the submenu's first row is lit";
    key(Qt::Key_Down);
    EXPECT_EQ(activeKey(1), "c2");
    key(Qt::Key_Escape);
    EXPECT_EQ(menu->cascade().submenuRow(), nullptr);
    EXPECT_EQ(activeKey(), "c") << "back to the parent row";
    key(Qt::Key_Escape);
    EXPECT_EQ(currentMenu(), nullptr);
}

TEST_F(Menus, DwellOpensAndSwitchesSubmenus) {
    MenuHost* menu = open();
    MenuCascade& cascade = menu->cascade();
    cascade.rowEnter(row("c"), 0, centre(row("c")));
    clock.advance(std::chrono::milliseconds(149));
    EXPECT_EQ(cascade.submenuRow(), nullptr);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(cascade.submenuRow(), row("c"));
    // Hovering a row without a submenu closes the open one after the dwell.
    cascade.rowExit(row("c"), 0, centre(row("c")));
    cascade.pointerAt(QPointF(centre(row("a")).x(), centre(row("a")).y()));
    cascade.rowEnter(row("a"), 0, centre(row("a")));
    clock.advance(std::chrono::milliseconds(160));
    clock.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(cascade.submenuRow(), nullptr);
}

TEST_F(Menus, SafeTriangleKeepsTheSubmenuOnTheWayToIt) {
    MenuHost* menu = open();
    MenuCascade& cascade = menu->cascade();
    cascade.openSubmenu(row("c"));
    settle();
    ASSERT_NE(menu->submenuCard(), nullptr);
    const QRectF card = globalRectOf(menu->submenuCard());
    const QRectF parent = globalRectOf(row("c"));
    // Leaving the parent row at its right end towards the submenu, crossing the row below.
    const QPointF exit(parent.left() + 20, parent.center().y());
    cascade.pointerAt(exit);
    cascade.rowExit(row("c"), 0, exit);
    const QPointF onTheWay(parent.right() - 2, parent.bottom() + 2);
    ASSERT_TRUE(triangleContains(onTheWay, exit, QPointF(card.left(), card.top()),
                                 QPointF(card.left(), card.bottom())));
    cascade.pointerAt(onTheWay);
    cascade.rowEnter(row("d"), 0, onTheWay);
    EXPECT_EQ(cascade.pendingRow(), row("d"));
    clock.advance(std::chrono::milliseconds(290));
    EXPECT_EQ(cascade.submenuRow(), row("c")) << "within 300 ms nothing switches";
    // Resting on the neighbour past 300 ms: it takes over, and the dwell closes the submenu.
    clock.advance(std::chrono::milliseconds(20));
    EXPECT_EQ(cascade.pendingRow(), nullptr);
    clock.advance(std::chrono::milliseconds(150));
    EXPECT_EQ(cascade.submenuRow(), nullptr);
}

TEST_F(Menus, LeavingTheTriangleSwitchesAfterTheDwell) {
    MenuHost* menu = open();
    MenuCascade& cascade = menu->cascade();
    cascade.openSubmenu(row("c"));
    settle();
    const QRectF parent = globalRectOf(row("c"));
    const QPointF exit(parent.left() + 20, parent.center().y());
    cascade.pointerAt(exit);
    cascade.rowExit(row("c"), 0, exit);
    const QPointF inside(parent.right() - 2, parent.bottom() + 2);
    cascade.rowEnter(row("d"), 0, inside);
    ASSERT_EQ(cascade.pendingRow(), row("d"));
    cascade.pointerAt(QPointF(parent.left() + 4, parent.bottom() + 20));  // back to the left: out of it
    EXPECT_EQ(cascade.pendingRow(), nullptr);
    EXPECT_EQ(cascade.active(0), row("d"));
    clock.advance(std::chrono::milliseconds(150));
    EXPECT_EQ(cascade.submenuRow(), nullptr);
}

TEST_F(Menus, RowsAreOrderedByTheirPositionOnScreen) {
    MenuHost* menu = open();
    // A row moved above the others comes first for the keys.
    auto* layout = row("d")->parentWidget()->layout();
    auto* box = static_cast<QVBoxLayout*>(layout);
    box->removeWidget(row("d"));
    box->insertWidget(0, row("d"));
    row("d")->parentWidget()->adjustSize();
    settle();
    key(Qt::Key_Down);
    EXPECT_EQ(activeKey(), "d");
    EXPECT_NE(menu, nullptr);
}

TEST_F(Menus, RightClickOutsidePassesThroughAndLeftClickOnlyCloses) {
    int secondary = 0;
    int taps = 0;
    auto* target = new ChromeButton(window.get());
    target->setGeometry(600, 400, 80, 30);
    target->setOnTap([&] { ++taps; });
    target->setOnSecondaryTap([&](QPoint) { ++secondary; });
    target->show();
    open();
    // Delivered as the window would: to the widget under the pointer (the menu's barrier).
    auto clickAt = [this](Qt::MouseButton button, QPoint at) {
        QWidget* under = window->childAt(at);
        ASSERT_EQ(under, currentMenu());
        QTest::mouseClick(under, button, Qt::NoModifier, under->mapFrom(window.get(), at));
        settle();
    };
    clickAt(Qt::RightButton, QPoint(640, 415));
    EXPECT_EQ(currentMenu(), nullptr);
    EXPECT_EQ(secondary, 1) << "what lies under the menu gets the right click at once";
    open();
    clickAt(Qt::LeftButton, QPoint(640, 415));
    EXPECT_EQ(currentMenu(), nullptr);
    EXPECT_EQ(taps, 0) << "a left click outside only closes";
}

TEST_F(Menus, WheelOutsideAndWindowResizeClose) {
    MenuHost* menu = open();
    QWheelEvent wheel(QPointF(900, 600), QPointF(window->mapToGlobal(QPoint(900, 600))), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(menu, &wheel);
    settle();
    EXPECT_EQ(currentMenu(), nullptr);
    open();
    window->resize(900, 650);
    settle();
    EXPECT_EQ(currentMenu(), nullptr);
}

TEST_F(Menus, PressesAndWheelTurnsOnTheCardKeepItOpen) {
    MenuHost* menu = open();
    QWidget* card = menu->rootCard();
    // Delivered as the window would: to the widget under the pointer.
    auto under = [this](QPoint inWindow) { return window->childAt(inWindow); };
    const QPoint disabled = row("b")->mapTo(window.get(), row("b")->rect().center());
    QWidget* separator = row("b")->parentWidget()->layout()->itemAt(2)->widget();
    const QPoint between = separator->mapTo(window.get(), separator->rect().center());
    const QPoint padding = card->mapTo(window.get(), QPoint(card->width() / 2, 3));
    for (const QPoint at : {disabled, between, padding}) {
        QWidget* target = under(at);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(window.get(), at));
        settle();
        ASSERT_EQ(currentMenu(), menu) << "a click at " << at.x() << "," << at.y() << " closed the menu";
        QWheelEvent wheel(QPointF(target->mapFrom(window.get(), at)), QPointF(window->mapToGlobal(at)),
                          QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        settle();
        ASSERT_EQ(currentMenu(), menu) << "a wheel turn over the short menu closed it";
    }
    EXPECT_TRUE(tapped.isEmpty());
}

TEST_F(Menus, LosingTheWindowFocusCloses) {
    open();
    container.read(platform::windowFocusProvider.notifier()).set(false);
    settle();
    EXPECT_EQ(currentMenu(), nullptr);
    container.read(platform::windowFocusProvider.notifier()).set(true);
}

TEST_F(Menus, OneMenuAtATime) {
    MenuHost* first = open();
    QPointer<MenuHost> watch = first;
    MenuOptions at;
    at.globalPosition = QPointF(window->mapToGlobal(QPoint(300, 300)));
    MenuHost* second = open(at);
    EXPECT_NE(first, second);
    EXPECT_TRUE(!watch || watch->isClosed());
    EXPECT_EQ(layers().layers().size(), 1u);
}

TEST_F(Menus, NoAnchorOpensAtTheWindowCorner) {
    MenuOptions options;
    openAdaptiveMenu(window.get(), rows(), options);
    settle();
    EXPECT_EQ(currentMenu()->rootCard()->pos(), QPoint(8, 8));
}

TEST_F(Menus, DisabledRowIsDimmedAndInert) {
    open();
    MenuRow* b = row("b");
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(b->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.45);
    currentMenu()->cascade().rowEnter(b, 0, centre(b));
    EXPECT_EQ(currentMenu()->cascade().active(0), nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
    settle();
    EXPECT_TRUE(tapped.isEmpty());
}

TEST_F(Menus, KeyboardRequestOpensUnderTheControlWithTheFirstRowLit) {
    auto* control = new ChromeButton(window.get());
    control->setGeometry(200, 300, 120, 30);
    control->setOnTap([] {});
    control->setOnSecondaryTap([this](QPoint at) {
        MenuOptions options;
        options.globalPosition = QPointF(at);
        openAdaptiveMenu(window.get(), rows(), options);
    });
    control->show();
    control->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control, Qt::Key_F10, Qt::ShiftModifier);
    settle();
    MenuHost* menu = currentMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->rootCard()->pos(), QPoint(200, 334)) << "under the control, left-aligned";
    EXPECT_EQ(activeKey(), "a");
    // A right click on the same control opens at the cursor with nothing lit.
    closeCurrentMenu();
    settle();
    QTest::mouseClick(control, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    settle();
    ASSERT_NE(currentMenu(), nullptr);
    EXPECT_EQ(currentMenu()->rootCard()->pos(), QPoint(210, 310));
    EXPECT_EQ(activeKey(), "");
}

TEST_F(Menus, ResultIsAwaited) {
    MenuOptions options;
    options.globalPosition = QPointF(window->mapToGlobal(QPoint(50, 50)));
    auto task = showAdaptiveMenu<QString>(window.get(), rows(), options);
    settle();
    QTest::mouseClick(row("d"), Qt::LeftButton);
    EXPECT_EQ(runTask(std::move(task)), std::optional<QString>("d"));
    auto dismissed = showAdaptiveMenu<QString>(window.get(), rows());
    settle();
    key(Qt::Key_Escape);
    EXPECT_EQ(runTask(std::move(dismissed)), std::nullopt);
}

TEST_F(Menus, TextFieldInsideTheMenuKeepsItsKeys) {
    QLineEdit* field = nullptr;
    openAdaptiveMenu(window.get(), [&](Layer& menu) {
        field = new QLineEdit;
        MenuItem item;
        item.label = "x";
        item.key = "x";
        item.onTap = [&menu] { menu.close(); };
        return std::vector<QWidget*>{field, contextMenuItem(item)};
    });
    settle();
    field->setFocus();
    QTest::keyClicks(field, "hi ");
    key(Qt::Key_Home);
    EXPECT_EQ(field->text(), "hi ");
    EXPECT_EQ(activeKey(), "") << "Home and letters went to the field";
    key(Qt::Key_Down);
    EXPECT_EQ(activeKey(), "x") << "Down still drives the menu";
}

TEST(MenuScrollHint, CutHeightEndsInTheMiddleOfARow) {
    using E = MenuScrollHint::Extent;
    const std::vector<E> message = {{true, 46}, {false, 9}, {true, 46}, {true, 46}, {false, 9}, {true, 46}};
    EXPECT_EQ(MenuScrollHint::cutHeight(message, 130), 124) << "the middle of the last row passed that cuts";
    EXPECT_EQ(MenuScrollHint::cutHeight(message, 100), 78) << "never in the middle of a separator";
    EXPECT_EQ(MenuScrollHint::cutHeight(message, 20), 20) << "even the first row's middle is beyond";
    EXPECT_EQ(MenuScrollHint::cutHeight(message, 40), 40) << "the first row never cuts";
}

}  // namespace
}  // namespace talemo::test
