// The animated indicators: their geometry, when they run and that a hidden one does not tick.
#include "shared/widgets/indicators.h"
#include "kit_fixture.h"

namespace talemo::test {
namespace {

using namespace ui;
using std::chrono::milliseconds;

TEST(IndicatorGeometry, Shapes) {
    const auto frozen = indicator::speakingBarHeights(0.25);
    EXPECT_NEAR(frozen[0], 1.0, 1e-9);
    EXPECT_NEAR(frozen[1], 0.85, 1e-9);
    EXPECT_NEAR(frozen[2], 0.55, 1e-9);

    EXPECT_EQ(indicator::pulseRing(0).radiusOut, 2);
    EXPECT_EQ(indicator::pulseRing(1).radiusOut, 6);
    EXPECT_NEAR(indicator::pulseRing(0).opacity, 0.7, 1e-9);
    EXPECT_EQ(indicator::pulseRing(1).opacity, 0);

    EXPECT_FALSE(indicator::glowHalo(0.0, 16));  // zero width
    EXPECT_TRUE(indicator::glowHalo(0.35, 16));
    for (const double x : {0.7, 0.8, 0.99}) EXPECT_FALSE(indicator::glowHalo(x, 16)) << x;  // the pause

    EXPECT_EQ(indicator::recOpacity(0), 1);
    EXPECT_NEAR(indicator::recOpacity(0.5), 0.3, 1e-9);
    EXPECT_NEAR(indicator::recOpacity(1.0), 1, 1e-9);

    const QSizeF area(1000, 600);
    // Flake 2 sways left: its centre starts its swing to the left of its position.
    const double t0 = -4.8;  // its phase cancels: u = 0 at this time
    EXPECT_LT(indicator::snowflake(1, t0 + 0.5, area).centre.x(), 0.14 * 1000);
    // Invisible at the top of its fall, brightest halfway.
    EXPECT_NEAR(indicator::snowflake(1, t0, area).opacity, 0, 1e-9);
    EXPECT_NEAR(indicator::snowflake(1, t0 + 8.4 / 2, area).opacity, 0.6, 1e-9);
    EXPECT_NEAR(indicator::snowflake(1, t0, area).centre.y(), -30, 1e-9);
}

class Indicators : public KitTest {};

TEST_F(Indicators, SpeakingBarsFollowTheSettingAndReducedMotion) {
    auto* bars = new SpeakingBars(Qt::green, 12, 3, 2, window.get());
    bars->show();
    EXPECT_EQ(bars->sizeHint(), QSize(13, 12));
    EXPECT_EQ(bars->phase(), 0.25);  // reduced motion: frozen
    EXPECT_FALSE(bars->ticking());
    bars->setAnimate(false);
    EXPECT_EQ(bars->sizeHint(), QSize(0, 0));

    setReducedMotion(false);
    bars->setAnimate(true);
    EXPECT_TRUE(bars->ticking());
    clock.advance(milliseconds(450));
    EXPECT_NEAR(bars->phase(), 0.5, 1e-9);
    bars->hide();  // not visible: no frames
    EXPECT_FALSE(bars->ticking());
    bars->show();
    EXPECT_TRUE(bars->ticking());
}

TEST_F(Indicators, PulseRingKeepsPulsingUnderReducedMotionTheOthersStop) {
    auto* target = new QWidget(window.get());
    target->setGeometry(100, 100, 40, 40);
    target->show();
    PulseRing ring(target, Qt::green);
    MglowHalo halo(target, Qt::blue);
    auto* dot = new QWidget(window.get());
    dot->setGeometry(200, 100, 10, 10);
    dot->show();
    MrecPulse rec(dot, milliseconds(1200));
    ring.setActive(true);
    halo.setActive(true);
    rec.setActive(true);
    EXPECT_TRUE(ring.ticker().ticking());
    EXPECT_FALSE(halo.ticker().running());
    EXPECT_FALSE(rec.ticker().running());
    EXPECT_EQ(rec.opacity(), 1.0);  // stopped: fully opaque

    clock.advance(milliseconds(800));
    EXPECT_NEAR(ring.ticker().value(), 0.5, 1e-9);
    ring.setActive(false);
    EXPECT_FALSE(ring.ticker().running());
    ring.setActive(true);
    EXPECT_EQ(ring.ticker().value(), 0.0);  // restarts from phase 0
}

TEST_F(Indicators, MrecPulseKeepsItsPhaseAcrossANewPeriod) {
    setReducedMotion(false);
    auto* dot = new QWidget(window.get());
    dot->setGeometry(200, 100, 10, 10);
    dot->show();
    MrecPulse rec(dot, milliseconds(1200));
    rec.setActive(true);
    clock.advance(milliseconds(300));
    EXPECT_NEAR(rec.ticker().value(), 0.25, 1e-9);
    rec.setPeriod(milliseconds(1600));
    EXPECT_NEAR(rec.ticker().value(), 0.25, 1e-9);
    clock.advance(milliseconds(400));
    EXPECT_NEAR(rec.ticker().value(), 0.5, 1e-9);
    EXPECT_NEAR(rec.opacity(), 0.3, 1e-9);
}

TEST_F(Indicators, SpinnerAndSnowfallRunAlways) {
    auto* spinner =
        new SpinningIcon(AppIconName::circleNotch, 17, Qt::white, std::chrono::seconds(1), window.get());
    auto* snow = new IconSnowfall(window.get());
    spinner->show();
    snow->show();
    clock.advance(milliseconds(250));
    EXPECT_NEAR(spinner->turns(), 0.25, 1e-9);
    EXPECT_NEAR(snow->seconds(), 0.25, 1e-6);
}

}  // namespace
}  // namespace talemo::test
