// The sidebar's section label: its caption sits in the middle of its 21.7-high row, where the category
// caret and the add button beside it are centred.
#include <gtest/gtest.h>

#include <algorithm>

#include "kit_fixture.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/ui_scale.h"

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

namespace talemo::test {
namespace {

class HeaderTexts : public KitTest {
protected:
    void TearDown() override {
        ui::UiScale::set(1.0);
        KitTest::TearDown();
    }
};

// A header's texts grow with the interface scale up to 120 % and no further; texts elsewhere grow on.
TEST_F(HeaderTexts, GrowWithTheInterfaceScaleOnlyUpTo120Percent) {
    auto* title = new ui::TextBox(QStringLiteral("general"), ui::TextStyle::of(16, 600).lines(1));
    auto* bar = new ui::CenterHeaderBar(title, QMargins(16, 0, 12, 0), 56, false, window.get());
    auto* body = new ui::TextBox(QStringLiteral("a message"), ui::TextStyle::of(16).lines(1), window.get());
    bar->setGeometry(0, 0, 600, 56);
    bar->show();
    body->show();
    struct Case {
        double scale;
        double headerSize;
    };
    for (const Case c :
         {Case{1.0, 16.0}, Case{1.2, 16.0}, Case{1.4, 16.0 * 1.2 / 1.4}, Case{1.25, 16.0 * 1.2 / 1.25}}) {
        ui::UiScale::set(c.scale);
        EXPECT_NEAR(title->shownStyle().size, c.headerSize, 1e-9) << c.scale;
        EXPECT_NEAR(title->shownStyle().size * c.scale, std::min(c.scale, 1.2) * 16, 1e-9) << "on the screen";
        EXPECT_EQ(body->shownStyle().size, 16) << c.scale;
    }
    // Measured again at the new scale: the title asks for less room at 1.4 than its own style would.
    ui::UiScale::set(1.4);
    EXPECT_LT(title->sizeHint().width(), ui::measureText(title->text(), title->style(), 0).width());
}

}  // namespace
}  // namespace talemo::test
