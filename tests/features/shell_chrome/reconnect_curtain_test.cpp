// When the reconnect curtain comes up, on the test clock, and how its configuration is read.
#include <gtest/gtest.h>

#include <QPainter>

#include "features/shell/chrome/reconnect_curtain.h"
#include "features/shell/chrome/reconnect_overlay.h"
#include "shared/widgets/kit/tokens.h"
#include "shell_chrome_fixture.h"

using namespace talemo;
using namespace std::chrono_literals;

namespace {

// Connects, applies the configured delay, drops the connection in the given way (at 0), brings it back at
// `backAt` (none: stays down) and reports the first and last second (in ms) at which the curtain was up.
struct Outcome {
    std::optional<int> firstUp;
    std::optional<int> lastUp;
    bool operator==(const Outcome&) const = default;
};

Outcome watchCurtain(std::optional<int> delaySeconds, net::GatewayConnectionState down,
                     const std::vector<std::pair<int, net::GatewayConnectionState>>& later, int until) {
    test::ChromeGraph graph;
    if (delaySeconds) {
        chrome::ReconnectCurtainConfig config;
        config.delaySeconds = *delaySeconds;
        graph.container->read(chrome::reconnectCurtainSettingsProvider.notifier()).set(config);
    }
    graph.setConnection(test::connectedReady());
    auto sub = graph.container->listen(chrome::reconnectCurtainProvider, [](auto*, auto&) {});
    graph.setConnection(down);
    Outcome outcome;
    std::size_t next = 0;
    for (int t = 0; t <= until; t += 100) {
        while (next < later.size() && later[next].first == t) graph.setConnection(later[next++].second);
        if (graph.container->read(chrome::reconnectCurtainProvider)) {
            if (!outcome.firstUp) outcome.firstUp = t;
            outcome.lastUp = t;
        }
        graph.clock.advance(100ms);
    }
    sub.close();
    return outcome;
}

}  // namespace

TEST(ReconnectCurtain, ComesUpAfterTheDelayForTheKindOfDrop) {
    struct Case {
        const char* name;
        std::optional<int> delay;
        net::GatewayConnectionState down;
        std::vector<std::pair<int, net::GatewayConnectionState>> later;
        int until;
        Outcome expected;
    };
    const std::vector<Case> cases = {
        {"9 s drop, default", std::nullopt, test::dropped(), {{9000, test::connectedReady()}}, 12000, {}},
        {"11 s drop, default",
         std::nullopt,
         test::dropped(),
         {{11000, test::connectedReady()}},
         12000,
         {10000, 10900}},
        {"first connection, 0 s", 0, test::dialling(), {}, 8000, {5000, 8000}},
        {"first connection, 3 s", 3, test::dialling(), {}, 8000, {5000, 8000}},
        {"first connection, 20 s",
         20,
         test::dialling(),
         {{21000, test::connectedReady()}},
         22000,
         {20000, 20900}},
        {"lost, 0 s", 0, test::dropped(), {{300, test::connectedReady()}}, 1000, {0, 200}},
        {"back and down again restarts the wait",
         std::nullopt,
         test::dropped(),
         {{6000, test::connectedReady()}, {7000, test::dropped()}},
         20000,
         {17000, 20000}},
        {"signing out ends it", 0, test::dropped(), {{500, test::signedOut()}}, 1000, {0, 400}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(watchCurtain(c.delay, c.down, c.later, c.until), c.expected) << c.name;
}

TEST(ReconnectCurtain, ConfigurationIsReadWithinItsRanges) {
    struct Case {
        const char* text;
        int delay;
        int phrase;
        std::size_t languages;
    };
    const Case cases[] = {
        {R"({"delaySeconds": 3, "phraseSeconds": 12})", 3, 12, 0},
        {R"({"delaySeconds": 600, "phraseSeconds": 1})", 60, 3, 0},
        {R"({"delaySeconds": -4, "phraseSeconds": "slow"})", 0, 8, 0},
        {R"({"phrases": {"en": ["One", "", "  "], "ru": [], "de": [7]}})", 10, 8, 1},
        {R"([1, 2])", 10, 8, 0},
        {R"(not json)", 10, 8, 0},
    };
    for (const auto& c : cases) {
        const auto config = chrome::ReconnectCurtainConfig::fromText(QString::fromUtf8(c.text));
        EXPECT_EQ(config.delaySeconds, c.delay) << c.text;
        EXPECT_EQ(config.phraseSeconds, c.phrase) << c.text;
        EXPECT_EQ(config.phrases.size(), c.languages) << c.text;
    }
    const auto kept = chrome::ReconnectCurtainConfig::fromText(R"({"phrases": {"en": ["One", ""]}})");
    EXPECT_EQ(kept.phrases.at("en"), QStringList{"One"});
}

TEST(ReconnectCurtain, PhrasesOfAnotherLanguageFallBackToTheBuiltInOnes) {
    const auto config = chrome::ReconnectCurtainConfig::fromText(R"({"phrases": {"ru": ["Раз", "Два"]}})");
    const auto tr = [](const char* key) { return QString::fromLatin1(key); };
    const QStringList english = chrome::curtainPhrases(config, "en", tr);
    ASSERT_EQ(english.size(), 8);
    EXPECT_EQ(english.front(), "reconnect.phrase.1");
    EXPECT_EQ(chrome::curtainPhrases(config, "ru", tr), (QStringList{"Раз", "Два"}));
}

// What lies under the curtain (here a card's title in the middle of the window, drawn as a bright block)
// shows faintly around the curtain's texts but never under them.
TEST(ReconnectCurtain, NothingOfTheShellShowsUnderItsTexts) {
    test::ChromeGraph graph;
    QWidget* window = graph.showWindow(900, 600);
    class Bright : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
    };
    auto* under = new Bright(window);
    under->setGeometry(window->rect());
    auto* overlay = new chrome::ReconnectOverlay(window);
    overlay->setGeometry(window->rect());
    graph.expose();
    const QImage shot = window->grab().toImage();
    const QColor ground = ui::tokensOf(window).bg;
    const QRect plate = overlay->textPlate();
    ASSERT_TRUE(plate.isValid());
    // Inside the plate (title, hint and phrase): the ground alone. Far outside it: the shell, faintly.
    for (const QPoint at :
         {plate.center(), plate.topLeft() + QPoint(30, 30), plate.bottomRight() - QPoint(30, 30)}) {
        EXPECT_EQ(shot.pixelColor(at).rgb(), ground.rgb()) << at.x() << "," << at.y();
    }
    const QColor corner = shot.pixelColor(5, 5);
    EXPECT_NE(corner.rgb(), ground.rgb());
    EXPECT_GT(corner.red(), ground.red()) << "the shell shows through around the texts";
}
