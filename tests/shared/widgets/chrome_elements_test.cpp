// The sidebar's section label: its caption sits in the middle of its 21.7-high row, where the category
// caret and the add button beside it are centred.
#include <gtest/gtest.h>

#include "kit_fixture.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::test {
namespace {

using namespace ui;

class SectionLabel : public KitTest {};

// The first and last rows holding the caption's ink.
std::pair<int, int> inkRows(const QImage& shot, const QColor& ground) {
    int first = -1, last = -1;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.lightness() - ground.lightness()) > 40) {
                if (first < 0) first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

TEST_F(SectionLabel, TheCaptionIsCentredOnItsRow) {
    for (const int top : {12, 14}) {
        auto* label = new SidebarSectionLabel(QStringLiteral("Text channels"), {}, {},
                                              QMargins(10, top, 4, 4), window.get());
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, tokensOf(window.get()).bg);
        label->setPalette(palette);
        label->setGeometry(0, 0, 240, label->sizeHint().height());
        label->show();
        settle();
        const auto [first, last] = inkRows(label->grab().toImage(), tokensOf(window.get()).bg);
        ASSERT_GE(first, 0);
        const qreal middle = (first + last + 1) / 2.0;
        EXPECT_NEAR(middle, top + 10.85, 1.5) << "top " << top << ": ink rows " << first << ".." << last;
        delete label;
    }
}

}  // namespace
}  // namespace talemo::test
