// The flight registry: where a tag is on screen (the newest shown source that overlaps the screen), and the
// sources' media hidden in place while their tag is airborne.
#include <gtest/gtest.h>

#include <QTest>

#include "features/chat/media/media_flight.h"

namespace talemo::chat {
namespace {

TEST(MediaFlight, FindsTheShownSourceOnScreenAndHidesAirborneMediaInPlace) {
    auto registry = std::make_shared<MediaFlightRegistry>();
    QWidget window;
    window.resize(400, 600);
    window.move(0, 0);
    auto* onScreen = new MediaFlightSource(registry, QStringLiteral("a1"), 8, new QWidget, &window);
    onScreen->setGeometry(20, 30, 200, 100);
    auto* offScreen = new MediaFlightSource(registry, QStringLiteral("a1"), 4, new QWidget, &window);
    offScreen->setGeometry(20, 5000, 200, 100);
    auto* flat = new MediaFlightSource(registry, QStringLiteral("a2"), 4, new QWidget, &window);
    flat->setGeometry(20, 200, 200, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize screen(4000, 4000);
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));

    const auto found = registry->find(QStringLiteral("a1"), QSize(origin.x() + 400, origin.y() + 600));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->rect, QRectF(origin.x() + 20, origin.y() + 30, 200, 100));
    EXPECT_EQ(found->radius, 8) << "the newest source is off screen: the one on screen is found";
    EXPECT_FALSE(registry->find(QStringLiteral("a2"), screen)) << "no height: skipped";
    EXPECT_FALSE(registry->find(QStringLiteral("none"), screen));

    registry->setAirborne(QStringLiteral("a1"));
    EXPECT_FALSE(onScreen->child()->isVisible());
    EXPECT_FALSE(offScreen->child()->isVisible());
    EXPECT_EQ(onScreen->child()->size(), QSize(200, 100)) << "its place is kept";
    EXPECT_TRUE(flat->child()->isVisibleTo(flat));
    registry->setAirborne(std::nullopt);
    EXPECT_TRUE(onScreen->child()->isVisible());

    onScreen->setTag(QStringLiteral("b1"));
    EXPECT_TRUE(registry->find(QStringLiteral("b1"), screen));
    const auto left = registry->find(QStringLiteral("a1"), QSize(4000, 100000));
    ASSERT_TRUE(left);
    EXPECT_EQ(left->radius, 4) << "only the other source is left under the old tag";
    delete offScreen;
    EXPECT_FALSE(registry->has(QStringLiteral("a1"))) << "a tag with no source is removed";
}

}  // namespace
}  // namespace talemo::chat
