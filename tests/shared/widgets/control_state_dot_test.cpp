// The one state dot of control connections: green when connected, the idle colour while connecting or down,
// a muted ink for any other state.
#include "shared/widgets/control_state_dot.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "shared/widgets/kit/tokens.h"

using namespace talemo;

namespace {
QColor centreOf(const ui::Tokens& t, QStringView state) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    ui::paintControlStateDot(p, QRectF(0, 0, 16, 16), t, state);
    p.end();
    return image.pixelColor(8, 8);
}
}  // namespace

TEST(ControlStateDot, EachStateHasItsColourAndDownIsNotTheDangerColour) {
    for (const ui::Tokens& t : {ui::Tokens::dark(), ui::Tokens::light_()}) {
        EXPECT_EQ(centreOf(t, u"connected"), t.online);
        EXPECT_EQ(centreOf(t, u"connecting"), t.idleDot);
        EXPECT_EQ(centreOf(t, u"down"), t.idleDot);
        EXPECT_NE(centreOf(t, u"down"), t.danger);
        EXPECT_EQ(centreOf(t, u"off"), t.step(500));
        EXPECT_EQ(centreOf(t, u"paused"), t.step(500));
    }
}
