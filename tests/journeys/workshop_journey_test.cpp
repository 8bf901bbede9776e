// The scenario workshop: Anna opens it from the press line's scenarios, filters the catalogue by Rust,
// searches and pages on; she opens "Event night" with its graph previews and its reviews, rates it with four
// stars and sees the average change; she reports another package; and she unpublishes her own package and
// publishes it again; the new-scenario dialog leads to the workshop as well.
#include <gtest/gtest.h>

#include <QTest>

#include "journey_fixture.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class WorkshopJourney : public JourneyTest {
protected:
    QString text(const QString& key) {
        auto* box = findAs<ui::TextBox>(key);
        return box ? box->text() : QString();
    }
    // Scrolled into view first, as the user would.
    void press(const QString& key) {
        scrollIntoView(key);
        tap(key);
    }
    // Once laid out, scrolled into view.
    bool seen(const QString& key) {
        return spinUntil(
            [&] {
                if (!find(key)) return false;
                scrollIntoView(key);
                return shown(key);
            },
            kShowWait);
    }
    void escape() {
        QWidget* layer = find(QStringLiteral("control-workshop"));
        ASSERT_TRUE(layer);
        // Where a real key goes: to the focused widget, else to the window.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : layer->window();
        QTest::keyClick(target, Qt::Key_Escape);
    }
};

}  // namespace

TEST_F(WorkshopJourney, AnnaBrowsesReviewsReportsAndRepublishes) {
    signIn(kAnna);
    openServer(kBigServer);
    scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:239"));
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:239")));
    tap(QStringLiteral("channel-row:239"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-screen:239")));
    tap(QStringLiteral("control-tab-scenarios"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-scenarios-workshop")));
    tap(QStringLiteral("control-scenarios-workshop"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop")));
    // The popular packages for the press line (RCON over Source): "Event night" first, nothing for BattlEye.
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-card:wi-10")));
    EXPECT_FALSE(find(QStringLiteral("control-workshop-card:wi-1")));
    // Rust only, then the next page.
    press(QStringLiteral("control-workshop-filter:game:Rust"));
    ASSERT_TRUE(seen(QStringLiteral("control-workshop-more")));
    EXPECT_FALSE(find(QStringLiteral("control-workshop-card:wi-14")));
    press(QStringLiteral("control-workshop-more"));
    ASSERT_TRUE(seen(QStringLiteral("control-workshop-card:wi-14")));
    EXPECT_TRUE(waitGone(QStringLiteral("control-workshop-more")));
    // A search.
    type(QStringLiteral("control-workshop-search"), QStringLiteral("wipe"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-workshop-card:wi-10")));
    EXPECT_TRUE(shown(QStringLiteral("control-workshop-card:wi-2")));
    type(QStringLiteral("control-workshop-search"), QString(), true);
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-card:wi-10")));

    // "Event night": what it does, its graphs, its reviews.
    press(QStringLiteral("control-workshop-card:wi-10"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-page:wi-10")));
    ASSERT_TRUE(seen(QStringLiteral("control-workshop-destructive")));
    ASSERT_TRUE(seen(QStringLiteral("control-workshop-canvas:start")));
    press(QStringLiteral("control-workshop-preview:reward"));
    ASSERT_TRUE(seen(QStringLiteral("control-workshop-canvas:reward")));
    ASSERT_TRUE(seen(QStringLiteral("control-workshop-review:wr-10")));
    EXPECT_FALSE(find(QStringLiteral("control-workshop-review:wr-15")));
    press(QStringLiteral("control-workshop-reviews-more"));
    ASSERT_TRUE(seen(QStringLiteral("control-workshop-review:wr-15")));
    // Four stars: the average and the count change.
    ASSERT_TRUE(spinUntil(
        [&] { return text(QStringLiteral("control-workshop-meta")).endsWith(QStringLiteral("(27)")); },
        kShowWait));
    // The seeded 27 reviews average 2.9; with hers 3.0 (the English interface writes a decimal point).
    const QString averageBefore = text(QStringLiteral("control-workshop-meta")).section(u'(', 0, 0);
    EXPECT_TRUE(averageBefore.contains(QStringLiteral("2.9"))) << averageBefore.toStdString();
    press(QStringLiteral("control-workshop-review-star:4"));
    press(QStringLiteral("control-workshop-review-save"));
    ASSERT_TRUE(spinUntil(
        [&] { return text(QStringLiteral("control-workshop-meta")).endsWith(QStringLiteral("(28)")); },
        kShowWait));
    const QString averageAfter = text(QStringLiteral("control-workshop-meta")).section(u'(', 0, 0);
    EXPECT_TRUE(averageAfter.contains(QStringLiteral("3.0"))) << averageAfter.toStdString();
    ASSERT_TRUE(seen(QStringLiteral("control-workshop-review-delete")));
    // Escape goes back to the catalogue.
    escape();
    ASSERT_TRUE(waitGone(QStringLiteral("control-workshop-page:wi-10")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-card:wi-2")));

    // A report of another package.
    press(QStringLiteral("control-workshop-card:wi-2"));
    ASSERT_TRUE(seen(QStringLiteral("control-workshop-report")));
    press(QStringLiteral("control-workshop-report"));
    ASSERT_TRUE(waitShown(QStringLiteral("report-form")));
    tap(QStringLiteral("report-reason-spam"));
    tap(QStringLiteral("report-send"));
    ASSERT_TRUE(waitGone(QStringLiteral("report-form")));
    press(QStringLiteral("control-workshop-back"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-workshop-page:wi-2")));

    // Her own package: unpublished and published again.
    press(QStringLiteral("control-workshop-mine"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-card:wi-7")));
    press(QStringLiteral("control-workshop-card:wi-7"));
    ASSERT_TRUE(seen(QStringLiteral("control-workshop-unpublish")));
    EXPECT_FALSE(find(QStringLiteral("control-workshop-report")));
    press(QStringLiteral("control-workshop-unpublish"));
    ASSERT_TRUE(seen(QStringLiteral("control-workshop-republish")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-status")));
    press(QStringLiteral("control-workshop-republish"));
    ASSERT_TRUE(seen(QStringLiteral("control-workshop-unpublish")));
    // Escape on the catalogue closes the workshop.
    escape();
    ASSERT_TRUE(waitGone(QStringLiteral("control-workshop-page:wi-7")));
    escape();
    ASSERT_TRUE(waitGone(QStringLiteral("control-workshop")));
    // The new-scenario dialog offers the workshop too.
    tap(QStringLiteral("control-scenarios-new"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-starter-workshop")));
    tap(QStringLiteral("control-starter-workshop"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-card:wi-10")));
}
