#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <memory>

#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "manual_clock.h"
#include "run_task.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::test {

// What the window shows of `widget`: its backing store, once the window's pending updates are painted (a
// widget's grab() paints it anew instead).
inline QImage shownOnScreen(QWidget* widget) {
    QWidget* window = widget->window();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window, &request);
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// What a full repaint of `widget` paints now.
inline QImage repaintedWhole(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A shown window with its env and an account container, the kit on a manual clock and reduced motion.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(&container);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::mouseMove(window.get(), QPoint(995, 695));  // the pointer away from what tests build
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
    }

    // Lets posted events (refreshes, deferred deletes, queued resumptions) run.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        state::drainMicrotasks();
    }

    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }

    ui::LayerHost& layers() { return ui::envOf(window.get()).layers(); }
    // A left click on the window where the widget of that key is, as a user's press lands there.
    void tapKey(const QString& key) {
        QWidget* w = find(key);
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          w->mapTo(window.get(), w->rect().center()));
        settle();
    }
    // The widget of that key is there and shown in the window.
    bool shownKey(const QString& key) const {
        QWidget* w = find(key);
        return w && w->isVisibleTo(window.get());
    }

    ManualClock clock;
    state::ProviderContainer container;
    std::unique_ptr<QWidget> window;
};

}  // namespace talemo::test
