// The choices of the editor chrome as tables (the state pill, its width, the save button's look, the run
// button's tooltip, the side panels' clamps) and the segmented selector pressed through its window.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>
#include <QVBoxLayout>

#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/control/editor/control_segment.h"
#include "features/control/editor/editor_chrome.h"
#include "shared/widgets/kit/env.h"

namespace talemo::control {
namespace {

TEST(EditorChrome, StatePillFirstMatchWins) {
    EXPECT_EQ(statePillOf(true, true, 1000)->look, PillLook::readOnly);
    EXPECT_EQ(statePillOf(false, true, 1000)->look, PillLook::unsaved);
    const auto saved =
        statePillOf(false, false, QDateTime(QDate(2027, 1, 1), QTime(9, 5)).toMSecsSinceEpoch());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->look, PillLook::saved);
    EXPECT_EQ(saved->time, QStringLiteral("09:05"));
    EXPECT_FALSE(statePillOf(false, false, std::nullopt));
    EXPECT_EQ(statePillWidth(PillLook::saved, 50), 82);
    EXPECT_EQ(statePillWidth(PillLook::unsaved, 50), 79);
    EXPECT_EQ(statePillWidth(PillLook::readOnly, 50), 68);
    EXPECT_EQ(pillLookText(PillLook::readOnly), QStringLiteral("_PillLook.readOnly"));
}

TEST(EditorChrome, SaveLookAndRunTooltip) {
    const auto errors = saveButtonOf(true, true);
    EXPECT_EQ(errors.look, TopLook::dimmed);
    EXPECT_FALSE(errors.shortcutHint);
    EXPECT_TRUE(errors.opensIssues);
    EXPECT_EQ(saveButtonOf(false, true).look, TopLook::primary);
    EXPECT_TRUE(saveButtonOf(false, true).shortcutHint);
    EXPECT_EQ(saveButtonOf(false, false).look, TopLook::quiet);
    EXPECT_STREQ(runTooltipKey(false, true, false), "control.editor.run.unsaved");
    EXPECT_STREQ(runTooltipKey(true, false, true), "control.editor.run.off");
    EXPECT_STREQ(runTooltipKey(true, true, true), "control.editor.run.saved");
    EXPECT_EQ(runTooltipKey(true, true, false), nullptr);
    EXPECT_FALSE(runEnabled(true, false));
    EXPECT_TRUE(runEnabled(true, true));
}

TEST(EditorChrome, SidePanelClamps) {
    EXPECT_EQ(sidePanelWidth(true, 900, 2000, 300), 560);
    EXPECT_EQ(sidePanelWidth(true, 500, 1000, 300), 340);  // the canvas keeps 360
    EXPECT_EQ(sidePanelWidth(true, 100, 2000, 300), 200);
    EXPECT_EQ(sidePanelWidth(false, 100, 600, 240), 260);  // never below the lower bound
    EXPECT_EQ(sidePanelWidth(false, 300.4, 2000, 240), 300);
    EXPECT_EQ(sidePanelDefault(true), 240);
    EXPECT_EQ(sidePanelDefault(false), 300);
}

class ControlSegmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        ui::installEnv(window.get()).setContainer(&container);
        auto* column = new QVBoxLayout(window.get());
        segment = new ControlSegment(ControlSegmentSize::compact, false, window.get());
        column->addWidget(segment);
        window->resize(400, 100);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        state::drainMicrotasks();
    }
    void tap(const QString& key) {
        QWidget* w = window->findChild<QWidget*>(key);
        ASSERT_TRUE(w) << key.toStdString();
        const QPoint at = w->mapTo(window.get(), w->rect().center());
        QWidget* target = window->childAt(at);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window.get(), at));
        QCoreApplication::processEvents();
    }
    std::vector<ControlSegmentItem> items() {
        return {{QStringLiteral("hour"), QStringLiteral("Hour"), QStringLiteral("seg:hour")},
                {QStringLiteral("day"), QStringLiteral("Day"), QStringLiteral("seg:day")}};
    }
    state::ProviderContainer container;
    std::unique_ptr<QWidget> window;
    ControlSegment* segment = nullptr;
};

TEST_F(ControlSegmentTest, OnlyAnotherItemCallsTheAction) {
    QStringList picked;
    segment->set(items(), QStringLiteral("hour"), [&](const QString& v) { picked << v; });
    QCoreApplication::processEvents();
    tap(QStringLiteral("seg:hour"));
    EXPECT_TRUE(picked.isEmpty());
    tap(QStringLiteral("seg:day"));
    EXPECT_EQ(picked, QStringList{QStringLiteral("day")});
    EXPECT_EQ(controlSegmentSizeText(ControlSegmentSize::compact),
              QStringLiteral("ControlSegmentSize.compact"));
}

TEST_F(ControlSegmentTest, WithoutAnActionNoItemReacts) {
    segment->set(items(), QStringLiteral("hour"), nullptr);
    QCoreApplication::processEvents();
    tap(QStringLiteral("seg:day"));
    EXPECT_EQ(segment->selected(), QStringLiteral("hour"));
}

}  // namespace
}  // namespace talemo::control
