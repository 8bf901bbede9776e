#pragma once

// A left click on the window where the widget of that key is shown, as a user's press lands: the press goes
// to what the window has at that point, which must be the widget or inside it.

#include <gtest/gtest.h>

#include <QString>
#include <QTest>
#include <QWidget>

namespace talemo::test {

inline void tapInWindow(QWidget* window, const QString& key) {
    QWidget* w = window->findChild<QWidget*>(key);
    ASSERT_TRUE(w) << key.toStdString();
    ASSERT_TRUE(w->isVisibleTo(window)) << key.toStdString();
    const QPoint at = w->mapTo(window, w->rect().center());
    QWidget* hit = window->childAt(at);
    ASSERT_TRUE(hit && (hit == w || w->isAncestorOf(hit))) << key.toStdString() << " is covered";
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, at));
}

}  // namespace talemo::test
