#pragma once

// A shown window with the kit's env on the manual clock, for suites that check painted list rows against
// the widgets whose look they keep.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QWidget>
#include <memory>

#include "manual_clock.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::test {

template <int Width>
class PaintedRowTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = &ui::kitClock();
        ui::setKitClock(&clock_);
        window_ = std::make_unique<QWidget>();
        ui::installEnv(window_.get());
        window_->setGeometry(400, 400, Width, 120);  // away from the pointer
        window_->show();
    }
    void TearDown() override {
        window_.reset();
        ui::setKitClock(previous_);
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            // Widgets a row replaced (an avatar remade for a new ground) go only here.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    // The window's ground, `width` wide (the suite's width when 0).
    QImage ground(int height, int width = Width) const {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(ui::tokensOf(window_.get()).bg);
        return image;
    }

    ManualClock clock_;
    state::Clock* previous_ = nullptr;
    std::unique_ptr<QWidget> window_;
};

}  // namespace talemo::test
