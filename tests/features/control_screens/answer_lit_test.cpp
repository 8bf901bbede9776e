// The search hits of console text: found in the text itself, whatever its case.
#include "features/control/terminal/answer_lit.h"

#include <gtest/gtest.h>

#include "core/theme/scheme_steps.h"

using namespace talemo;
using namespace talemo::control;

namespace {

theme::SchemeSteps steps() {
    theme::SchemeSteps s;
    s.accent = qRgb(90, 120, 250);
    return s;
}

}  // namespace

TEST(AnswerLit, HitsAreFoundInTheTextItselfAndKeepItsCase) {
    const auto s = steps();
    const QColor lit = consoleLit(s, false);
    const auto spans = feedLitSpans(QStringLiteral("xaBy ab"), QStringLiteral("AB"), s, lit);
    ASSERT_EQ(spans.size(), 5u);
    EXPECT_EQ(spans[0], (LitSpan{"x", std::nullopt}));
    EXPECT_EQ(spans[1], (LitSpan{"aB", lit}));
    EXPECT_EQ(spans[2], (LitSpan{"y ", std::nullopt}));
    EXPECT_EQ(spans[3], (LitSpan{"ab", lit}));
    EXPECT_EQ(spans[4], (LitSpan{"", std::nullopt}));
    EXPECT_EQ(feedLitSpans(QStringLiteral("text"), QStringLiteral("   "), s, lit),
              (std::vector<LitSpan>{{"text", std::nullopt}}));
    // A capital dotted I lowers to two code units: the hits after it still fall on the right letters.
    const QString turkish = QStringLiteral("İstanbul: bul");
    const auto hits = feedHits(turkish, QStringLiteral("BUL"));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(turkish.mid(hits[0].first, hits[0].second), "bul");
    EXPECT_EQ(hits[0].first, 5);
    EXPECT_EQ(turkish.mid(hits[1].first, hits[1].second), "bul");
    EXPECT_EQ(hits[1].first, 10);
    EXPECT_NEAR(consoleLit(s, true).alphaF(), 0.55, 0.01);
    EXPECT_NEAR(consoleLit(s, false).alphaF(), 0.3, 0.01);
}
