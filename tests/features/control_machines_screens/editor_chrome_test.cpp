// The choices of the editor chrome as tables (the state pill, its width, the save button's look, the run
// button's tooltip, the side panels' clamps) and the segmented selector pressed through its window.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>
#include <QVBoxLayout>

#include "core/contracts/control/control_editor_colors.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/control/control_grounds.h"
#include "features/control/editor/control_segment.h"
#include "features/control/editor/editor_chrome.h"
#include "features/control/editor/editor_chrome_views.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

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

class ChromeViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        env = &ui::installEnv(window.get());
        env->setContainer(&container);
        column = new QVBoxLayout(window.get());
        window->resize(400, 300);
    }
    void TearDown() override {
        window.reset();
        state::drainMicrotasks();
    }
    void show() {
        column->addStretch(1);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
    }
    QPoint centreOf(const QString& key) {
        QWidget* w = window->findChild<QWidget*>(key);
        EXPECT_TRUE(w) << key.toStdString();
        return w ? w->mapTo(window.get(), w->rect().center()) : QPoint();
    }
    void tap(const QString& key) {
        const QPoint at = centreOf(key);
        QWidget* target = window->childAt(at);
        ASSERT_TRUE(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window.get(), at));
        QCoreApplication::processEvents();
    }
    QColor pixelAt(QWidget* w, QPoint p) { return w->grab().toImage().pixelColor(p); }

    state::ProviderContainer container;
    std::unique_ptr<QWidget> window;
    ui::Env* env = nullptr;
    QVBoxLayout* column = nullptr;
};

TEST_F(ChromeViewsTest, PillsAreTheirTextPlusTheirLooksRoom) {
    auto* saved = new StatePill(PillLook::saved, QStringLiteral("Saved 09:05"));
    auto* unsaved = new StatePill(PillLook::unsaved, QStringLiteral("Unsaved"));
    auto* readOnly = new StatePill(PillLook::readOnly, QStringLiteral("Read only"));
    for (auto* pill : {saved, unsaved, readOnly}) column->addWidget(pill, 0, Qt::AlignLeft);
    show();
    const auto textWidth = [](StatePill* pill) {
        return pill->findChild<ui::TextBox*>(QStringLiteral("control-editor-saved"))->sizeHint().width();
    };
    EXPECT_EQ(window->findChild<StatePill*>(QStringLiteral("control-editor-state:saved")), saved);
    EXPECT_EQ(window->findChild<StatePill*>(QStringLiteral("control-editor-state:unsaved")), unsaved);
    EXPECT_EQ(window->findChild<StatePill*>(QStringLiteral("control-editor-state:readOnly")), readOnly);
    EXPECT_EQ(saved->width(), textWidth(saved) + 32);
    EXPECT_EQ(unsaved->width(), textWidth(unsaved) + 29);
    EXPECT_EQ(readOnly->width(), textWidth(readOnly) + 18);
    EXPECT_EQ(saved->height(), 22);
    // Turned to another look, the same pill takes that look's key and room.
    saved->set(PillLook::readOnly, QStringLiteral("Saved 09:05"));
    QCoreApplication::processEvents();
    EXPECT_EQ(saved->objectName(), QStringLiteral("control-editor-state:readOnly"));
    EXPECT_EQ(saved->sizeHint().width(), textWidth(saved) + 18);
}

TopButtonOptions buttonOf(const char* label, std::function<void()> action, TopLook look, bool busy = false) {
    TopButtonOptions o;
    o.label = QString::fromLatin1(label);
    o.action = std::move(action);
    o.look = look;
    o.busy = busy;
    return o;
}

TEST_F(ChromeViewsTest, TopButtonsActUnlessBusyOrWithoutAnAction) {
    int runs = 0;
    int saves = 0;
    TopButtonOptions runOptions = buttonOf(
        "Run", [&] { ++runs; }, TopLook::outlined);
    runOptions.icon = ui::AppIconName::playFill;
    auto* run = new TopButton(runOptions);
    run->setObjectName(QStringLiteral("control-editor-run"));
    TopButtonOptions saveOptions = buttonOf(
        "Save", [&] { ++saves; }, TopLook::primary, true);
    saveOptions.shortcut = QStringLiteral("Ctrl S");
    auto* save = new TopButton(saveOptions);
    save->setObjectName(QStringLiteral("control-editor-save"));
    auto* stop = new TopButton(buttonOf("Stop", nullptr, TopLook::outlined));
    stop->setObjectName(QStringLiteral("control-editor-stop"));
    for (auto* b : {run, save, stop}) column->addWidget(b, 0, Qt::AlignLeft);
    show();
    EXPECT_EQ(run->height(), 32);
    tap(QStringLiteral("control-editor-run"));
    EXPECT_EQ(runs, 1);
    tap(QStringLiteral("control-editor-save"));
    EXPECT_EQ(saves, 0);
    tap(QStringLiteral("control-editor-stop"));
    EXPECT_FALSE(stop->live());
    // The save ends: the same button acts again.
    save->set(buttonOf(
        "Save", [&] { ++saves; }, TopLook::quiet));
    QCoreApplication::processEvents();
    tap(QStringLiteral("control-editor-save"));
    EXPECT_EQ(saves, 1);
}

TEST_F(ChromeViewsTest, TypeDotsTakeTheDataTintOnALightThemeAndMarksDoNot) {
    env->setTokens(ui::Tokens::light_());
    auto* number = new TypeDot(QStringLiteral("number"));
    auto* exec = new TypeDot(QStringLiteral("exec"));
    auto* mark = new TypeMark(QStringLiteral("number"));
    for (QWidget* w : std::initializer_list<QWidget*>{number, exec, mark})
        column->addWidget(w, 0, Qt::AlignLeft);
    show();
    const auto& steps = ui::tokensOf(number).steps();
    ASSERT_TRUE(steps.light);
    EXPECT_EQ(pixelAt(mark, {13, 13}).rgb(), QColor(0x6C, 0xCE, 0xA6).rgb());
    EXPECT_NE(pixelAt(mark, {2, 2}).rgb(), QColor(0x6C, 0xCE, 0xA6).rgb());  // the square sits inside its box
    EXPECT_EQ(pixelAt(number, {4, 4}).rgb(),
              QColor::fromRgba(ControlGrounds::withLightness(0xFF6CCEA6, 0.56)).rgb());
    EXPECT_NE(pixelAt(number, {4, 4}).rgb(), QColor(0x6C, 0xCE, 0xA6).rgb());
    EXPECT_EQ(pixelAt(exec, {4, 4}).rgb(),
              QColor::fromRgba(contracts::ControlEditorColors::pin(u"exec", steps)).rgb());
}

TEST_F(ChromeViewsTest, TheGripReportsItsDragAndResetsOnADoubleTap) {
    QList<qreal> starts;
    QList<qreal> drags;
    int ends = 0;
    int resets = 0;
    auto* grip = new SidePanelGrip([&](qreal x) { starts << x; }, [&](qreal x) { drags << x; },
                                   [&] { ++ends; }, [&] { ++resets; });
    grip->setObjectName(QStringLiteral("control-editor-left-grip"));
    grip->setFixedSize(8, 100);
    column->addWidget(grip, 0, Qt::AlignLeft);
    show();
    EXPECT_EQ(grip->cursor().shape(), Qt::SizeHorCursor);
    const QPoint at = centreOf(QStringLiteral("control-editor-left-grip"));
    QWidget* target = window->childAt(at);
    ASSERT_EQ(target, grip);
    const QPoint local = grip->mapFrom(window.get(), at);
    QTest::mousePress(grip, Qt::LeftButton, {}, local);
    QMouseEvent move(QEvent::MouseMove, QPointF(local + QPoint(30, 0)),
                     grip->mapToGlobal(QPointF(local + QPoint(30, 0))), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(grip, &move);
    QTest::mouseRelease(grip, Qt::LeftButton, {}, local + QPoint(30, 0));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0], grip->mapToGlobal(local).x());
    ASSERT_EQ(drags.size(), 1);
    EXPECT_EQ(drags[0] - starts[0], 30);
    EXPECT_EQ(ends, 1);
    QTest::mouseDClick(grip, Qt::LeftButton, {}, local);
    EXPECT_EQ(resets, 1);
}

}  // namespace
}  // namespace talemo::control
