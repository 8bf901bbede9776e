// How the desktop control header gives up room as it narrows.
#include "features/control/terminal/header_fit.h"

#include <gtest/gtest.h>

using namespace talemo::control;

namespace {
HeaderWidths base(double available) {
    HeaderWidths w;
    w.buttons = 2;
    w.dots = 33;    // three dots
    w.words = 200;  // three labels
    w.host = 300;   // and the host
    w.name = 200;
    w.tabs = 250;
    w.available = available;
    return w;
}
}  // namespace

TEST(HeaderFit, TheRestCountsPaddingConnectionsTabsAndButtons) {
    HeaderWidths w = base(0);
    // 44 + (33 + 16) + (250 + 34) + 10 + (72 - 4) + 0 + 8
    EXPECT_DOUBLE_EQ(headerRest(w, w.dots, true), 463);
    EXPECT_DOUBLE_EQ(headerRest(w, 0, false), 44 + 10 + 68 + 8);
    w.buttons = 0;
    w.extra = 12;
    EXPECT_DOUBLE_EQ(headerRest(w, 0, false), 44 + 10 + 12 + 8);
}

TEST(HeaderFit, AsTheWindowNarrowsWordsGoThenTheNameIsCutThenTheTabsMoveBelow) {
    struct Case {
        double available;
        HeaderFit fit;
    };
    // rest with tabs in the row: host 730, words 630, dots 463; below: host 446, words 346, dots 179.
    const Case cases[] = {
        {930, {false, true, true, std::nullopt}},   // words and host
        {929, {false, false, true, std::nullopt}},  // words only
        {830, {false, false, true, std::nullopt}},
        {829, {false, false, false, std::nullopt}},  // dots only
        {663, {false, false, false, std::nullopt}},
        {662, {false, false, false, 199.0}},  // the name cut, tabs still in the row
        {559, {false, false, false, 96.0}},
        {558, {true, false, true, std::nullopt}},  // tabs below, words again
        {546, {true, false, true, std::nullopt}},
        {545, {true, false, false, std::nullopt}},
        {379, {true, false, false, std::nullopt}},
        {300, {true, false, false, 121.0}},  // last, the name cut further
        {100, {true, false, false, 0.0}},
    };
    for (const Case& c : cases) {
        const HeaderFit fit = headerFit(base(c.available));
        EXPECT_EQ(fit, c.fit) << c.available << ": " << fit.toString().toStdString();
    }
    // Tabs below bring back the host when it fits there.
    HeaderWidths wide = base(550);
    wide.name = 100;
    EXPECT_EQ(headerFit(wide), (HeaderFit{true, true, true, std::nullopt}));
}
