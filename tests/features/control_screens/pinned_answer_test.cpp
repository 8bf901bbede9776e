// The choice of the pinned answer over given row rectangles: the 34 px band, a text answer only once its
// request has left the top, the JSON answer touched last first, the lines counted at the band's edge and
// clamped, and an empty tree that yields none.
#include "features/control/console/pinned_answer.h"

#include <gtest/gtest.h>

using namespace talemo::control;

namespace {

FeedProbe probe(const char* id, FeedPart part, int top, int height, int first = 0, int lines = 0) {
    FeedProbe p;
    p.id = QString::fromLatin1(id);
    p.part = part;
    p.first = first;
    p.rect = QRect(0, top, 800, height);
    if (lines > 0)
        p.lineAt = [top, first, lines](int y) {
            return std::optional<int>(first + std::clamp((y - top) / 20, 0, lines - 1));
        };
    return p;
}

PinCandidate text(const char* id, const char* re, int total) {
    PinCandidate c;
    c.lineId = QString::fromLatin1(id);
    if (re) c.re = QString::fromLatin1(re);
    c.total = total;
    return c;
}

PinCandidate tree(const char* id, int rows) {
    PinCandidate c;
    c.lineId = QString::fromLatin1(id);
    c.json = true;
    c.treeCounting = true;
    c.total = rows;
    return c;
}

}  // namespace

TEST(PinnedAnswerTest, ATextAnswerIsPinnedOnlyOnceItsRequestLeftTheTopCountingFromTheBandsEdge) {
    // The request row still starts inside the feed: no pin.
    std::vector<FeedProbe> probes{probe("q", FeedPart::head, 0, 20),
                                  probe("a", FeedPart::chunk, 20, 800, 0, 40)};
    EXPECT_EQ(choosePin({text("a", "q", 100)}, probes, 600, kPinBand, std::nullopt), std::nullopt);
    // Scrolled by 200: the request is above the top, the first line counted is the one at 34 px.
    probes = {probe("q", FeedPart::head, -200, 20), probe("a", FeedPart::chunk, -180, 800, 0, 40),
              probe("a", FeedPart::chunk, 620, 800, 40, 40)};
    const auto pin = choosePin({text("a", "q", 100)}, probes, 600, kPinBand, std::nullopt);
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->from, (34 + 180) / 20 + 1);
    EXPECT_EQ(pin->to,
              (599 + 180) / 20 + 1);  // the feed ends inside the first chunk; the next starts below it
    EXPECT_EQ(pin->total, 100);
    EXPECT_FALSE(pin->json);
}

TEST(PinnedAnswerTest, AJsonAnswerTouchedLastComesFirstAndRowsUnderTheBandDoNotCount) {
    const std::vector<FeedProbe> probes{
        probe("t1", FeedPart::tree, 10, 20, 0), probe("t1", FeedPart::tree, 40, 20, 1),
        probe("t2", FeedPart::tree, 300, 20, 4), probe("t2", FeedPart::tree, 320, 20, 5)};
    // Without a touch the higher one wins; a row hidden under the band is not the first.
    auto pin = choosePin({tree("t1", 8), tree("t2", 9)}, probes, 600, kPinBand, std::nullopt);
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->lineId, QStringLiteral("t1"));
    EXPECT_EQ(pin->from, 2);
    EXPECT_EQ(pin->to, 2);
    pin = choosePin({tree("t1", 8), tree("t2", 9)}, probes, 600, kPinBand, QStringLiteral("t2"));
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->lineId, QStringLiteral("t2"));
    EXPECT_EQ(pin->from, 5);
    EXPECT_EQ(pin->to, 6);
    EXPECT_TRUE(pin->json);
}

TEST(PinnedAnswerTest, CountsAreClampedFeetDoNotCountAndAnEmptyTreeYieldsNone) {
    // A foot alone is no candidate.
    EXPECT_EQ(choosePin({tree("e", 0)}, {probe("e", FeedPart::foot, 100, 20)}, 600, kPinBand, std::nullopt),
              std::nullopt);
    // An empty tree's head in view: no pin, and no failure.
    EXPECT_EQ(choosePin({tree("e", 0)}, {probe("e", FeedPart::head, 100, 20)}, 600, kPinBand, std::nullopt),
              std::nullopt);
    // A count past the total is clamped.
    const auto clamped =
        choosePin({text("a", nullptr, 5)},
                  {probe("a", FeedPart::head, -50, 20), probe("a", FeedPart::chunk, -30, 800, 0, 40)}, 600,
                  kPinBand, std::nullopt);
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->to, 5);
    EXPECT_LE(clamped->from, 5);
}
