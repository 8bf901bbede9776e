// The thumb bar's icons as straight RGBA: the ink of each icon is centred and its larger side spans the
// button but one pixel, in the colour asked for.

#include <gtest/gtest.h>

#include "features/voice/thumb_bar/thumb_bar_sync.h"

namespace talemo::voice {
namespace {

struct InkBox {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
};

InkBox inkOf(const QByteArray& rgba, int size) {
    InkBox box;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if (quint8(rgba[(y * size + x) * 4 + 3]) <= 15) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    }
    return box;
}

TEST(ThumbBarIcons, InkIsCentredAndSpansTheButtonInTheAskedColour) {
    const struct {
        ui::AppIconName icon;
        int size;
    } cases[] = {{ui::AppIconName::microphone, 16},
                 {ui::AppIconName::micSlash, 20},
                 {ui::AppIconName::headphones, 16},
                 {ui::AppIconName::moon, 24},
                 {ui::AppIconName::signOut, 16}};
    const QColor alert(0xB2, 0x4A, 0x3F);
    for (const auto& c : cases) {
        const auto rgba = renderAppIconRgba(c.icon, alert, c.size);
        ASSERT_TRUE(rgba.has_value()) << ui::appIconNameText(c.icon);
        ASSERT_EQ(rgba->size(), c.size * c.size * 4);
        const InkBox ink = inkOf(*rgba, c.size);
        ASSERT_GE(ink.right, 0) << ui::appIconNameText(c.icon);
        const int width = ink.right - ink.left + 1;
        const int height = ink.bottom - ink.top + 1;
        // The larger side fills the button but a pixel (anti-aliasing may lose one more).
        EXPECT_GE(std::max(width, height), c.size - 2) << ui::appIconNameText(c.icon);
        EXPECT_LE(std::abs((ink.left + ink.right) - (c.size - 1)), 2) << ui::appIconNameText(c.icon);
        EXPECT_LE(std::abs((ink.top + ink.bottom) - (c.size - 1)), 2) << ui::appIconNameText(c.icon);
        // A well covered pixel carries the colour unpremultiplied (thin strokes may cover none fully).
        bool seen = false;
        for (int i = 0; i < rgba->size(); i += 4) {
            if (quint8((*rgba)[i + 3]) < 128) continue;
            seen = true;
            EXPECT_NEAR(quint8((*rgba)[i]), 0xB2, 3);
            EXPECT_NEAR(quint8((*rgba)[i + 1]), 0x4A, 3);
            EXPECT_NEAR(quint8((*rgba)[i + 2]), 0x3F, 3);
            break;
        }
        EXPECT_TRUE(seen) << ui::appIconNameText(c.icon);
    }
}

}  // namespace
}  // namespace talemo::voice
