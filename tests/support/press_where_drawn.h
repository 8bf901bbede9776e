#pragma once
// A click where a widget is drawn, taken by whatever its window has under that point (a kit button's face,
// a select's field), as the mouse would; refused when something else covers the widget there.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

namespace talemo::test {

inline ::testing::AssertionResult pressWhereDrawn(QWidget* w) {
    if (!w) return ::testing::AssertionFailure() << "no widget";
    QWidget* top = w->window();
    const QPoint at = w->mapTo(top, w->rect().center());
    QWidget* under = top->childAt(at);
    if (!under || (under != w && !w->isAncestorOf(under)))
        return ::testing::AssertionFailure() << "something covers " << w->objectName().toStdString();
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(top, at));
    return ::testing::AssertionSuccess();
}

}  // namespace talemo::test
