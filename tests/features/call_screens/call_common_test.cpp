#include <gtest/gtest.h>

#include <QPainter>
#include <QToolTip>
#include <vector>

#include "../../shared/widgets/kit_fixture.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "features/calls/common/call_circle.h"
#include "features/calls/common/live_clock.h"
#include "features/calls/common/stream_on_air.h"
#include "features/calls/common/voice_marks.h"
#include "features/voice/transport/video_frame_source.h"

namespace talemo::calls {
namespace {

using namespace std::chrono_literals;

TEST(CallStageDuration, FormatsWholeSecondsAndClampsNegative) {
    struct Case {
        std::chrono::microseconds d;
        const char* text;
    } cases[] = {
        {0s, "00:00"},
        {5s, "00:05"},
        {65s, "01:05"},
        {59min + 59s, "59:59"},
        {3600s, "1:00:00"},
        {1h + 5s, "1:00:05"},
        {25h + 3min + 7s, "25:03:07"},
        {59900ms, "00:59"},                                // fractions are dropped, never rounded
        {std::chrono::microseconds(-5'000'000), "00:00"},  // a start that lies ahead
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatCallStageDuration(c.d), QString::fromLatin1(c.text)) << c.text;
}

class CallCommonTest : public test::KitTest {};

TEST(StreamLength, ShortAndLongForms) {
    using std::chrono::milliseconds;
    const std::pair<std::int64_t, const char*> cases[] = {
        {7'000, "0:07"},        {59'000, "0:59"},       {245'000, "4:05"},         {3'599'000, "59:59"},
        {3'600'000, "1:00:00"}, {3'723'000, "1:02:03"}, {108'000'000, "30:00:00"}, {-5'000, "0:00"}};
    for (const auto& [ms, text] : cases) EXPECT_EQ(calls::formatStreamLength(milliseconds(ms)), text) << ms;
}

TEST_F(CallCommonTest, LiveClockCountsOnTheMonotonicClockAndStopsWhenRemoved) {
    auto* clockView = new LiveClock(ui::TextStyle::of(13).lines(1), window.get());
    clockView->setBuilder([](const QString& d) { return QStringLiteral("Call · ") + d; });
    clockView->setSinceWallMs(clock.wallNowMs() - 10 * 60 * 1000);
    clockView->show();
    settle();
    EXPECT_EQ(clockView->text(), QStringLiteral("Call · 10:00"));
    // The wall clock is set back an hour during the call: the count goes on.
    clock.setWallMs(clock.wallNowMs() - 3600 * 1000);
    clock.advance(1000ms);
    EXPECT_EQ(clockView->text(), QStringLiteral("Call · 10:01"));
    const int timersWhileShown = clock.activeTimers();
    delete clockView;
    EXPECT_EQ(clock.activeTimers(), timersWhileShown - 1);
    clock.advance(2000ms);  // a later tick finds nothing to change
}

// The clock ticks as its shown second changes, not a second after it was shown: a call that began 400 ms
// before the clock appeared reads 00:01 600 ms later, as every other clock of the same start does.
TEST_F(CallCommonTest, LiveClockTicksWhenTheShownSecondChanges) {
    auto* clockView = new LiveClock(ui::TextStyle::of(13).lines(1), window.get());
    clockView->setSince(clock.monotonicNow() - 400ms);
    clockView->show();
    settle();
    EXPECT_EQ(clockView->text(), QStringLiteral("00:00"));
    clock.advance(599ms);
    EXPECT_EQ(clockView->text(), QStringLiteral("00:00"));
    clock.advance(1ms);
    EXPECT_EQ(clockView->text(), QStringLiteral("00:01"));
    clock.advance(1000ms);
    EXPECT_EQ(clockView->text(), QStringLiteral("00:02"));
    delete clockView;
}

TEST_F(CallCommonTest, LiveClockStartingAheadReadsZero) {
    auto* clockView = new LiveClock(ui::TextStyle::of(13).lines(1), window.get());
    clockView->setSinceWallMs(clock.wallNowMs() + 5000);
    clockView->show();
    settle();
    EXPECT_EQ(clockView->text(), QStringLiteral("00:00"));
}

TEST_F(CallCommonTest, CallCircleWithoutActionHasNoTooltip) {
    auto* circle = new CallCircle(ui::AppIconName::mic, CallCircleTone::danger, 48, 20, window.get());
    circle->setLabel(QStringLiteral("Unmute"));
    circle->setDimWhenDisabled(false);
    circle->show();
    EXPECT_TRUE(circle->tooltipText().isEmpty());
    EXPECT_EQ(circle->graphicsEffect(), nullptr);  // full opacity
    bool tapped = false;
    circle->setAction([&] { tapped = true; });
    EXPECT_EQ(circle->tooltipText(), QStringLiteral("Unmute"));
    circle->activate();
    EXPECT_TRUE(tapped);
    EXPECT_EQ(callCircleToneText(CallCircleTone::hangUp), QStringLiteral("CallCircleTone.hangUp"));
}

TEST_F(CallCommonTest, OnAirTooltipShowsBothLinesAfterAHalfSecondOnlyWhileLive) {
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()),
                              QStringLiteral("en"));
    auto* button = new QWidget(window.get());
    button->setGeometry(10, 10, 120, 36);
    button->setToolTip(QStringLiteral("Go live"));
    button->show();
    streamOnAirTooltip(tr, button, true);
    EXPECT_TRUE(button->toolTip().isEmpty()) << "no plain tooltip while live";
    EXPECT_EQ(streamOnAirTooltipText(button),
              tr.t("voice.stream.menuTooltip") + u'\n' + tr.t("voice.stream.menuTooltip.shift"));
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(button, &enter);
    QTest::qWait(200);
    EXPECT_FALSE(streamOnAirTooltipShown(button)) << "not before 500 ms";
    ASSERT_TRUE(test::spinUntil([&] { return streamOnAirTooltipShown(button) != nullptr; }));
    // Each line whole: the panel is wider than the hint's text.
    const QFontMetricsF hint(ui::fontFor(ui::TextStyle::of(11.5)));
    EXPECT_GT(streamOnAirTooltipShown(button)->width(),
              hint.horizontalAdvance(tr.t("voice.stream.menuTooltip.shift")));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_FALSE(streamOnAirTooltipShown(button));
    // The share stops: the tooltip goes with it (a second call changes nothing).
    streamOnAirTooltip(tr, button, false);
    streamOnAirTooltip(tr, button, false);
    EXPECT_TRUE(streamOnAirTooltipText(button).isEmpty());
}

TEST(VoiceStateKind, DeafenedWinsOverMutedAndBothOverSpeaking) {
    EXPECT_EQ(voiceStateKindOf(true, true, true), VoiceStateKind::deafened);
    EXPECT_EQ(voiceStateKindOf(false, true, true), VoiceStateKind::muted);
    EXPECT_EQ(voiceStateKindOf(false, false, true), VoiceStateKind::speaking);
    EXPECT_EQ(voiceStateKindOf(false, false, false), VoiceStateKind::none);
}

TEST_F(CallCommonTest, StateMarkLabelOrder) {
    VoiceStateMarkLook look{Qt::white, Qt::green};
    look.withLabel = true;
    auto* mark = new VoiceStateMark(look, window.get());
    mark->show();
    mark->setState(VoiceStateKind::speaking);
    settle();
    auto* label = mark->findChild<QWidget*>(QStringLiteral("voice-state-mark-label"));
    auto* bars = mark->findChild<QWidget*>(QStringLiteral("voice-state-mark-bars"));
    ASSERT_TRUE(label && bars);
    EXPECT_LT(label->geometry().x(), bars->geometry().x());
    mark->setState(VoiceStateKind::muted);
    settle();
    EXPECT_FALSE(bars->isVisible());
    EXPECT_TRUE(label->isVisible());
    mark->setState(VoiceStateKind::none);
    EXPECT_FALSE(mark->isVisible());
}

// A portrait picture in a landscape box: the sharp picture stands in the middle, whole, with blurred bands
// left and right; a picture of the box's own shape fills it.
TEST_F(CallCommonTest, VideoBoxFitsWithoutCropping) {
    auto source = std::make_shared<voice::VideoFrameSource>();
    auto* box = new AdaptiveVideoBox(window.get());
    box->setGeometry(0, 0, 320, 180);
    box->setSource(source);
    box->show();
    QImage portrait(90, 160, QImage::Format_RGB32);
    portrait.fill(QColor(250, 20, 20));
    source->push(portrait);
    settle();
    ASSERT_TRUE(box->hasPicture());
    QImage shot = box->grab().toImage();
    EXPECT_EQ(box->contentRect(), QRectF(160 - 50.625, 0, 101.25, 180));
    auto* content = box->findChild<QWidget*>(QStringLiteral("adaptive-video-content"));
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(content->geometry(), QRectF(160 - 50.625, 0, 101.25, 180).toAlignedRect());
    const QColor middle = shot.pixelColor(160, 90), band = shot.pixelColor(10, 90);
    EXPECT_GT(middle.red(), 240);
    EXPECT_LT(band.red(), 200);  // darkened copy
    EXPECT_GT(band.red(), 60);   // but a copy of the picture, not black
    QImage wide(640, 360, QImage::Format_RGB32);
    wide.fill(QColor(20, 20, 250));
    source->push(wide);
    settle();
    EXPECT_EQ(box->contentRect(), QRectF(0, 0, 320, 180));
    shot = box->grab().toImage();
    EXPECT_GT(shot.pixelColor(2, 90).blue(), 240);
    EXPECT_EQ(content->geometry(), QRect(0, 0, 320, 180));
    box->setFill(true);  // the covering form has no fitted picture to name
    EXPECT_FALSE(content->isVisible());
}

// A box that is hidden (a tile scrolled away, a stage left) lets its picture go: the next picture of the
// source frees the one before, and showing the box again paints the newest.
TEST_F(CallCommonTest, HiddenVideoBoxLetsItsPictureGo) {
    auto source = std::make_shared<voice::VideoFrameSource>();
    auto* box = new AdaptiveVideoBox(window.get());
    box->setGeometry(0, 0, 320, 180);
    box->setSource(source);
    box->show();
    std::vector<uchar> pixels(size_t(160) * 90 * 4, 0);
    bool released = false;
    source->push(QImage(
        pixels.data(), 160, 90, 160 * 4, QImage::Format_RGB32,
        [](void* flag) { *static_cast<bool*>(flag) = true; }, &released));
    settle();
    ASSERT_TRUE(box->hasPicture());
    (void)box->grab();
    box->hide();
    QImage next(160, 90, QImage::Format_RGB32);
    next.fill(QColor(20, 250, 20));
    source->push(next);
    settle();
    EXPECT_TRUE(released);
    box->show();
    settle();
    ASSERT_TRUE(box->hasPicture());
    EXPECT_GT(box->grab().toImage().pixelColor(160, 90).green(), 240);
    delete box;
}

}  // namespace
}  // namespace talemo::calls
