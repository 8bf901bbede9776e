#include "features/calls/diagnostics/voice_diagnostics_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>

#include "../../voice/diagnostics/stats_frames.h"
#include "call_streams_fixture.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "features/calls/diagnostics/diag_chart.h"
#include "features/calls/diagnostics/phone_diagnostics_body.h"
#include "features/calls/diagnostics/voice_diagnostics_screen.h"
#include "features/view/view_controller.h"
#include "features/voice/diagnostics/voice_diagnostics.h"
#include "review_support.h"
#include "shared/widgets/kit/text.h"

namespace talemo::calls {
namespace {

using namespace std::chrono_literals;

class DiagnosticsPanelTest : public testing::CallStreamsTest {
protected:
    std::vector<state::Override> extraOverrides() override {
        return {voice::voiceStatsSourceProvider.overrideWithValue(
            voice::VoiceStatsSource([this]() -> QCoro::Task<contracts::VoiceStatsFrame> {
                const int k = fetches++;
                if (!inCall) co_return contracts::VoiceStatsFrame{};
                co_return voice::stats::callAt(1000.0 * (k + 1), k, 0, 7);
            }))};
    }
    voice::VoiceDiagnostics& sampler() { return container->read(voice::voiceDiagnosticsProvider.notifier()); }
    QString text(const QString& key) {
        QWidget* shown = find(key);
        if (auto* box = dynamic_cast<ui::TextBox*>(shown)) return box->text();
        if (auto* label = dynamic_cast<QLabel*>(shown)) return label->text();
        return QStringLiteral("<missing %1>").arg(key);
    }

    int fetches = 0;
    bool inCall = true;
};

TEST_F(DiagnosticsPanelTest, ShowsIdleUntilTheCallHasStatisticsThenTheFormattedTiles) {
    inCall = false;
    auto* screen = new VoiceDiagnosticsScreen(QStringLiteral("Hangout"), window.get());
    screen->resize(window->size());
    screen->show();
    settle();
    EXPECT_EQ(sampler().visiblePanels(), 1);
    EXPECT_TRUE(find(QStringLiteral("voice-diag-idle"))->isVisible());
    EXPECT_FALSE(find<ui::ChromeButton>(QStringLiteral("voice-diag-copy"))->enabledForTap());

    inCall = true;
    clock.advance(1s);
    settle();
    clock.advance(1s);
    settle();
    EXPECT_FALSE(find(QStringLiteral("voice-diag-idle"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("voice-diag-body"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("voice-diag-tiles:4")));
    EXPECT_EQ(text("voice-diag-value:rtt"), "42 ms");
    EXPECT_EQ(text("voice-diag-value:up"), "32 kbit/s");
    EXPECT_EQ(text("voice-diag-value:videoUp"), "1.0 Mbit/s");
    EXPECT_EQ(text("voice-diag-value:lossDown"), "7.0 %");
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("voice-diag-value:lossDown"))->style().role, ui::Ink::danger);
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("voice-diag-value:rtt"))->style().role, ui::Ink::text);
    EXPECT_EQ(text("voice-diag-value:conceal"), "1");
    EXPECT_EQ(text("voice-diag-sub:conceal"), "packets");
    EXPECT_EQ(text("voice-diag-row:path:value"), "UDP · Through NAT");
    EXPECT_EQ(text("voice-diag-row:codec:value"), "Opus 48 kHz");
    EXPECT_EQ(text("voice-diag-row:micLevel:value"), "\u221212 dB");
    EXPECT_EQ(text("voice-diag-row:remoteTracks:value"), "2");
    // A table value is selectable text: selected and copied with the keyboard, it lands on the clipboard.
    {
        auto* value = find<QLabel>(QStringLiteral("voice-diag-row:codec:value"));
        ASSERT_TRUE(value);
        EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse);
        value->setFocus();
        value->setSelection(0, int(value->text().size()));
        QTest::keyClick(value, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Opus 48 kHz"));
    }
    EXPECT_EQ(text("voice-diag-subtitle"), "Hangout");
    EXPECT_TRUE(find<ui::ChromeButton>(QStringLiteral("voice-diag-copy"))->enabledForTap());

    // The copy puts the raw frame on the clipboard, addresses included (the user asked for it).
    find<ui::ChromeButton>(QStringLiteral("voice-diag-copy"))->activate();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains("\"transport:T01\"")) << copied.left(200).toStdString();
    EXPECT_TRUE(copied.contains("203.0.113.7"));

    const QString dir = test::openReviewDir();
    if (!dir.isEmpty()) {
        ui::loadAppFonts();
        window->resize(1100, 820);
        test::addReviewGround(window.get());
        screen->resize(window->size());
        screen->raise();
        for (int i = 0; i < 6; ++i) {
            clock.advance(1s);
            settle();
        }
        test::writeReviewPicture(window->grab(), dir, QStringLiteral("call-streams-diagnostics"));
    }
}

// The node row names the media server's region, node and version.
TEST_F(DiagnosticsPanelTest, TheNodeRowNamesTheServersVersion) {
    voice::VoiceUiState s;
    s.serverNode = contracts::VoiceServerNode{
        .id = QStringLiteral("ND_dev"), .region = QStringLiteral("dev"), .version = QStringLiteral("1.8.0")};
    static_cast<testing::StillVoice&>(container->read(voice::voiceControllerProvider.notifier())).put(s);
    auto* screen = new VoiceDiagnosticsScreen(QStringLiteral("Hangout"), window.get());
    screen->resize(window->size());
    screen->show();
    for (int i = 0; i < 2; ++i) {
        clock.advance(1s);
        settle();
    }
    EXPECT_EQ(text("voice-diag-row:node:value"), QStringLiteral("dev · ND_dev · v1.8.0"));
}

// The chart's grid: four lines, at 20, 45, 70 and 95 % of its height, and nothing between them.
TEST_F(DiagnosticsPanelTest, TheChartDrawsItsFourGridLines) {
    auto* chart = new DiagChart(window.get());
    chart->resize(400, 200);
    chart->show();
    settle();
    const QImage picture = chart->grab().toImage();
    const int x = picture.width() - 12;  // clear of the legend and of the waiting text
    const int h = picture.height();
    const QRgb ground = picture.pixel(x, int(h * 0.33));
    for (double at : {0.2, 0.45, 0.7, 0.95})
        EXPECT_NE(picture.pixel(x, int(h * at)), ground) << "no grid line at " << at;
    for (double between : {0.3, 0.575, 0.8}) EXPECT_EQ(picture.pixel(x, int(h * between)), ground) << between;
}

// The phone's sparklines: each run of values is a line over an area filled down to the bottom edge, with 15 %
// headroom above the scale; a gap ends a run, a negative value lies on the bottom edge.
TEST(DiagSparkline, RunsAreFilledDownToTheBaselineWithHeadroomAbove) {
    EXPECT_TRUE(sparkRuns({}, QSizeF(100, 34), 10).empty());
    EXPECT_TRUE(sparkRuns({1.0, 2.0}, QSizeF(0, 34), 10).empty());
    const DiagSeries series{0.0, 20.0, std::nullopt, -5.0, 10.0};
    const auto runs = sparkRuns(series, QSizeF(100, 46), 10);
    ASSERT_EQ(runs.size(), 2u);
    // Top = 1.15 x 20 = 23; the step is 100 / 4 = 25.
    ASSERT_EQ(runs[0].line.size(), 2u);
    EXPECT_EQ(runs[0].line[0], QPointF(0, 46));
    EXPECT_NEAR(runs[0].line[1].y(), 46 - 20.0 / 23.0 * 46, 1e-9);
    EXPECT_EQ(runs[1].line[0], QPointF(75, 46)) << "a negative value on the bottom edge";
    EXPECT_NEAR(runs[1].line[1].y(), 46 - 10.0 / 23.0 * 46, 1e-9);
    // The area is closed along the bottom edge under its run.
    const QRectF under = runs[0].area.boundingRect();
    EXPECT_EQ(under.bottom(), 46);
    EXPECT_EQ(under.left(), 0);
    EXPECT_EQ(under.right(), 25);
    // With every value under the floor, the floor sets the scale.
    const auto low = sparkRuns({1.0, 1.0}, QSizeF(10, 23), 10);
    ASSERT_EQ(low.size(), 1u);
    EXPECT_NEAR(low[0].line[0].y(), 23 - 1.0 / 11.5 * 23, 1e-9);
}

TEST(PhoneDiagVerdict, GoodAtOrBelowBadAtOrAboveNoneBetweenAndWhenAbsent) {
    struct Case {
        std::optional<double> value, good, bad;
        DiagVerdict verdict;
    };
    const Case cases[] = {
        {80, 80, 200, DiagVerdict::good},
        {80.1, 80, 200, DiagVerdict::none},
        {200, 80, 200, DiagVerdict::bad},
        {1, 1, 5, DiagVerdict::good},
        {4.99, 1, 5, DiagVerdict::none},
        {5, 1, 5, DiagVerdict::bad},
        {0.5, 0.5, 3, DiagVerdict::good},
        {3, 0.5, 3, DiagVerdict::bad},
        {std::nullopt, 80, 200, DiagVerdict::none},
        {9000, std::nullopt, std::nullopt, DiagVerdict::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(diagVerdict(c.value, c.good, c.bad), c.verdict) << c.value.value_or(-1);
}

// Each phone tile judges its own field by its own thresholds: every field at its good limit, then at its bad
// limit; the rates (up, down, video up) never get a verdict.
TEST_F(DiagnosticsPanelTest, OnThePhoneEachTileJudgesItsFieldAtItsOwnLimits) {
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    PhoneDiagnosticsBody body(window.get());
    body.resize(390, 820);
    const auto verdictOf = [&](const char* key) {
        QWidget* tile =
            body.findChild<QWidget*>(QStringLiteral("voice-diag-phone-tile:") + QLatin1String(key));
        return tile ? DiagVerdict(tile->property("verdict").toInt()) : DiagVerdict(-1);
    };
    struct Limits {
        double rtt, lossUp, lossDown, conceal, discards;
        DiagVerdict judged;
    };
    for (const Limits& l :
         {Limits{80, 1, 1, 2, 0.5, DiagVerdict::good}, Limits{200, 5, 5, 5, 3, DiagVerdict::bad},
          Limits{81, 1.5, 1.5, 2.5, 1, DiagVerdict::none}}) {
        voice::VoiceDiagnosticsState state;
        state.sample.rttMs = l.rtt;
        state.sample.sendLossPct = l.lossUp;
        state.sample.recvLossPct = l.lossDown;
        state.sample.concealedPct = l.conceal;
        state.sample.discardedPerSec = l.discards;
        state.sample.sendKbps = 0;
        state.sample.recvKbps = 9000;
        state.sample.videoSendKbps = 9000;
        body.set(tr, state, {}, {});
        for (const char* key : {"rtt", "lossUp", "lossDown", "conceal", "discards"})
            EXPECT_EQ(verdictOf(key), l.judged) << key << " at " << l.rtt;
        for (const char* key : {"up", "down", "videoUp"}) EXPECT_EQ(verdictOf(key), DiagVerdict::none) << key;
    }
}

TEST_F(DiagnosticsPanelTest, OnThePhoneThePanelShowsTheDenseBodyWithRatesAndCodecChips) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(390, 820);
    auto* panel = new VoiceDiagnosticsPanel(true, window.get());
    panel->resize(window->size());
    panel->show();
    settle();
    for (int i = 0; i < 3; ++i) {
        clock.advance(1s);
        settle();
    }
    ASSERT_TRUE(find(QStringLiteral("voice-diag-phone"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("voice-diag-body"))->isVisible());
    EXPECT_EQ(text("voice-diag-phone-tile:rtt:value"), "42 ms");
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("voice-diag-phone-tile:rtt:value"))->style().role,
              ui::Ink::accent)
        << "42 ms is good";
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("voice-diag-phone-tile:lossDown:value"))->style().role,
              ui::Ink::danger);
    EXPECT_TRUE(find(QStringLiteral("voice-diag-phone-chart:rtt")));
    EXPECT_TRUE(find(QStringLiteral("voice-diag-phone-chart:jitterBuffer")));
    // The media rows carry the raw values: the codec as sent, the level as a linear number.
    EXPECT_FALSE(text("voice-diag-phone-row:codec:value").isEmpty());
    EXPECT_NE(text("voice-diag-phone-row:micLevel:value"), "\u221212 dB");
    // A chip stores its codec, the chosen one too.
    find<ui::ChromeButton>(QStringLiteral("voice-diag-phone-codec:h264"))->activate();
    EXPECT_EQ(settings().state().screenShareCodec, "h264");
    settle();
    find<ui::ChromeButton>(QStringLiteral("voice-diag-phone-codec:h264"))->activate();
    EXPECT_EQ(settings().state().screenShareCodec, "h264");
    find<ui::ChromeButton>(QStringLiteral("voice-diag-phone-copy"))->activate();
    EXPECT_TRUE(QApplication::clipboard()->text().contains("\"transport:T01\""));

    const QString dir = test::openReviewDir();
    if (!dir.isEmpty()) {
        ui::loadAppFonts();
        test::addReviewGround(window.get());
        panel->raise();
        for (int i = 0; i < 6; ++i) {
            clock.advance(1s);
            settle();
        }
        test::writeReviewPicture(window->grab(), dir, QStringLiteral("call-streams-diagnostics-phone"));
    }
}

// The screen and the log viewer's tab are two panels on one sampler: closing one keeps the other live.
TEST_F(DiagnosticsPanelTest, ClosingOneOfTwoPanelsKeepsTheOtherSampling) {
    auto* screen = new VoiceDiagnosticsScreen(QStringLiteral("Hangout"), window.get());
    auto* tab = new VoiceDiagnosticsPanel(true, window.get());
    settle();
    EXPECT_EQ(sampler().visiblePanels(), 2);
    delete tab;
    EXPECT_TRUE(sampler().sampling());
    const int before = fetches;
    clock.advance(2s);
    EXPECT_EQ(fetches, before + 2);
    delete screen;
    EXPECT_FALSE(sampler().sampling());
}

TEST_F(DiagnosticsPanelTest, TheRecordButtonFollowsTheRecordingState) {
    auto* panel = new VoiceDiagnosticsPanel(true, window.get());
    panel->resize(900, 700);
    panel->show();
    settle();
    clock.advance(1s);
    settle();
    auto* record = find<VoiceDiagButton>(QStringLiteral("voice-diag-record"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->label(), "Record to log");
    record->activate();
    settle();
    EXPECT_TRUE(container->read(voice::voiceDiagnosticsProvider).recording);
    EXPECT_EQ(record->label(), "Stop recording");
    // Recording keeps the sampler going after the panel is gone.
    delete panel;
    EXPECT_TRUE(sampler().sampling());
}

}  // namespace
}  // namespace talemo::calls

namespace talemo::calls {
namespace {

// The screen takes the keyboard when it opens, so Escape closes it without a click first.
TEST_F(DiagnosticsPanelTest, EscapeRightAfterOpeningClosesTheScreen) {
    auto& views = container->read(view::viewControllerProvider.notifier());
    views.selectServer(QStringLiteral("srv-1"), QStringLiteral("ch-voice"));
    views.openDiagnostics();
    ASSERT_TRUE(container->read(view::viewControllerProvider).diagnosticsOpen);
    auto* screen = new VoiceDiagnosticsScreen(QStringLiteral("Hangout"), window.get());
    screen->resize(window->size());
    screen->show();
    window->activateWindow();
    settle();
    ASSERT_TRUE(screen->hasFocus() || screen->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(container->read(view::viewControllerProvider).diagnosticsOpen);
}

// The header's close button names itself and closes the screen.
TEST_F(DiagnosticsPanelTest, TheCloseButtonIsLabelledAndClosesTheScreen) {
    auto& views = container->read(view::viewControllerProvider.notifier());
    views.selectServer(QStringLiteral("srv-1"), QStringLiteral("ch-voice"));
    views.openDiagnostics();
    auto* screen = new VoiceDiagnosticsScreen(QStringLiteral("Hangout"), window.get());
    screen->resize(window->size());
    screen->show();
    settle();
    auto* close = find<ui::ChromeButton>(QStringLiteral("voice-diag-close"));
    ASSERT_TRUE(close);
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    EXPECT_EQ(close->tooltipText(), tr.t("common.close"));
    close->activate();
    EXPECT_FALSE(container->read(view::viewControllerProvider).diagnosticsOpen);
}

TEST(VoiceDiagnosticsSubtitle, NamesTheCallTheStatisticsComeFrom) {
    i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), QStringLiteral("en"));
    voice::ActiveVoiceChannel dm{
        .id = QStringLiteral("conv-1"), .name = QStringLiteral("bob"), .kind = voice::VoiceSurfaceKind::call};
    voice::ActiveVoiceChannel channel{
        .id = QStringLiteral("ch-2"), .name = QStringLiteral("Hangout"), .serverId = QStringLiteral("srv-1")};
    struct Case {
        std::optional<voice::ActiveVoiceChannel> active;
        std::optional<QString> node;
        std::string subtitle;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "General · Workshop"},
        {channel, QStringLiteral("eu-west"), "Hangout · Friends · eu-west"},
        {channel, std::nullopt, "Hangout · Friends"},
        {dm, QStringLiteral("node-7"), "bob · Direct call · node-7"},
    };
    for (const Case& c : cases) {
        const auto [place, label] = voiceDiagnosticsPlace(
            tr, c.active, QStringLiteral("Friends"), QStringLiteral("General"), QStringLiteral("Workshop"));
        EXPECT_EQ(voiceDiagnosticsSubtitle(tr, place, c.node, label).toStdString(), c.subtitle);
    }
}

}  // namespace
}  // namespace talemo::calls
