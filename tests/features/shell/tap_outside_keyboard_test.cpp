// The phone layout's tap outside a text field: a short touch tap outside takes the focus away, a swipe or a
// mouse click keeps it, and in the desktop layout a touch keeps it too.
#include "features/shell/tap_outside_keyboard.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointingDevice>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "core/platform/window_state.h"

namespace talemo::shell {
namespace {

class TapOutsideKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        field = new QLineEdit;
        field->setObjectName(QStringLiteral("field"));
        column->addWidget(field);
        column->addStretch(1);
        window = std::make_unique<TapOutsideKeyboard>(content);
        window->resize(390, 600);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
        field->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(field->hasFocus());
    }
    void TearDown() override { window.reset(); }
    void tapAt(QPoint at) {
        QTest::touchEvent(window->windowHandle(), touch).press(0, at);
        QTest::touchEvent(window->windowHandle(), touch).release(0, at);
        QCoreApplication::processEvents();
    }

    QPointingDevice* touch = QTest::createTouchDevice();
    std::unique_ptr<TapOutsideKeyboard> window;
    QLineEdit* field = nullptr;
};

TEST_F(TapOutsideKeyboardTest, AShortTapOutsideTheFieldClosesItsKeyboard) {
    tapAt(field->geometry().center());  // on the field: its own
    EXPECT_TRUE(field->hasFocus());
    tapAt(QPoint(200, 400));
    EXPECT_FALSE(field->hasFocus());
}

TEST_F(TapOutsideKeyboardTest, ASwipeOutsideKeepsTheFocus) {
    QTest::touchEvent(window->windowHandle(), touch).press(0, QPoint(200, 400));
    QTest::touchEvent(window->windowHandle(), touch).move(0, QPoint(200, 415));
    QTest::touchEvent(window->windowHandle(), touch).release(0, QPoint(200, 430));
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->hasFocus()) << "30 pixels is a scroll, not a tap";
}

TEST_F(TapOutsideKeyboardTest, AMouseClickAndADesktopTouchKeepTheToolkitsRule) {
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(200, 400));
    EXPECT_TRUE(field->hasFocus()) << "a mouse click on a plain area keeps the focus";
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
    tapAt(QPoint(200, 400));
    EXPECT_TRUE(field->hasFocus());
}

}  // namespace
}  // namespace talemo::shell
