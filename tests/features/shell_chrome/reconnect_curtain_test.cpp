// When the reconnect curtain comes up, on the test clock, and how its configuration is read.
#include <gtest/gtest.h>

#include <QPainter>

#include "core/json/codec.h"
#include "core/platform/preferences.h"
#include "features/shell/chrome/reconnect_curtain.h"
#include "features/shell/chrome/reconnect_overlay.h"
#include "memory_prefs_store.h"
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
        shell::ReconnectCurtainConfig config;
        config.delay = std::chrono::seconds(*delaySeconds);
        graph.container->read(shell::reconnectCurtainSettingsProvider.notifier()).set(config);
    }
    graph.setConnection(test::connectedReady());
    auto sub = graph.container->listen(shell::reconnectCurtainProvider, [](auto*, auto&) {});
    graph.setConnection(down);
    Outcome outcome;
    std::size_t next = 0;
    for (int t = 0; t <= until; t += 100) {
        while (next < later.size() && later[next].first == t) graph.setConnection(later[next++].second);
        if (graph.container->read(shell::reconnectCurtainProvider)) {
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

std::optional<shell::ReconnectCurtainConfig> configOf(const char* text) {
    return shell::ReconnectCurtainConfig::fromPayload(json::parseJson(text));
}

TEST(ReconnectCurtain, ConfigurationIsReadWithinItsRanges) {
    struct Case {
        const char* delay;
        const char* phrase;
        int delayWanted;
        int phraseWanted;
    };
    const Case cases[] = {
        {"75", "1", 60, 3},
        {"-3", "7.8", 0, 7},
        {"2.9", "600", 2, 60},
        {"0", "3", 0, 3},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"phrases": {}, "hint": {}, "delaySeconds": )") + c.delay +
                                 R"(, "phraseSeconds": )" + c.phrase + "}";
        const auto config = configOf(text.c_str());
        ASSERT_TRUE(config) << text;
        EXPECT_EQ(config->delay.count(), c.delayWanted) << text;
        EXPECT_EQ(config->phraseInterval.count(), c.phraseWanted) << text;
    }
    // Phrases and hints trimmed; blanks, other kinds and emptied languages dropped.
    const auto trimmed = configOf(
        R"({"phrases": {"en": ["  ", 5, " Hold on "], "ru": ["", "  "], "de": "x"},
            "hint": {"en": "  Wait  ", "ru": " ", "de": 3}, "delaySeconds": 10, "phraseSeconds": 8})");
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->phrases, (std::map<QString, QStringList>{{"en", {"Hold on"}}}));
    EXPECT_EQ(trimmed->hints, (std::map<QString, QString>{{"en", "Wait"}}));
    EXPECT_EQ(trimmed->phrasesFor("ru"), QStringList{});
    // A partial object configures nothing.
    for (const char* partial : {
             R"({"phrases": {"en": ["One"]}, "delaySeconds": 3, "phraseSeconds": 8})",
             R"({"phrases": {"en": ["One"]}, "hint": "x", "delaySeconds": 3, "phraseSeconds": 8})",
             R"({"phrases": [], "hint": {}, "delaySeconds": 3, "phraseSeconds": 8})",
             R"({"phrases": {}, "hint": {}, "delaySeconds": "3", "phraseSeconds": 8})",
             R"({"phrases": {}, "hint": {}, "delaySeconds": 3})",
             R"([1, 2])",
         })
        EXPECT_FALSE(configOf(partial)) << partial;
}

TEST(ReconnectCurtain, ConfigurationsCompareByContentNotKeyOrder) {
    const auto a = configOf(
        R"({"phrases": {"en": ["A", "B"], "ru": ["В"]}, "hint": {"en": "h", "ru": "п"}, "delaySeconds": 4,
            "phraseSeconds": 8})");
    const auto keysSwapped = configOf(
        R"({"hint": {"ru": "п", "en": "h"}, "phrases": {"ru": ["В"], "en": ["A", "B"]}, "phraseSeconds": 8,
            "delaySeconds": 4})");
    const auto phrasesSwapped = configOf(
        R"({"phrases": {"en": ["B", "A"], "ru": ["В"]}, "hint": {"en": "h", "ru": "п"}, "delaySeconds": 4,
            "phraseSeconds": 8})");
    ASSERT_TRUE(a && keysSwapped && phrasesSwapped);
    EXPECT_EQ(*a, *keysSwapped);
    EXPECT_EQ(qHash(*a), qHash(*keysSwapped));
    EXPECT_NE(*a, *phrasesSwapped);
    EXPECT_EQ(a->toString(),
              "ReconnectCurtainConfig(phrases: {en: 2, ru: 1}, hints: [en, ru], delay: 4s, phrase: 8s)");
    // The stored form reads back as the same configuration.
    EXPECT_EQ(shell::ReconnectCurtainConfig::fromPayload(a->toPayload()), a);
}

TEST(ReconnectCurtain, PhrasesOfAnotherLanguageFallBackToTheBuiltInOnes) {
    const auto config =
        configOf(R"({"phrases": {"ru": ["Раз", "Два"]}, "hint": {}, "delaySeconds": 1, "phraseSeconds": 3})");
    ASSERT_TRUE(config);
    const auto tr = [](const char* key) { return QString::fromLatin1(key); };
    const QStringList english = shell::curtainPhrases(*config, "en", tr);
    ASSERT_EQ(english.size(), 8);
    EXPECT_EQ(english.front(), "reconnect.phrase.1");
    EXPECT_EQ(shell::curtainPhrases(*config, "ru", tr), (QStringList{"Раз", "Два"}));
}

// A configuration heard from the server is stored once; a new container (an account switch) starts from
// it; one equal to what is held writes nothing.
TEST(ReconnectCurtain, HeardConfigurationIsStoredAndOutlivesTheContainer) {
    auto store = std::make_shared<test::MemoryPrefsStore>();
    platform::Preferences::instance().useStore(store);
    shell::rememberStoredReconnectCurtain(std::nullopt);
    const auto heard = configOf(
        R"({"phrases": {"en": ["Hold on"]}, "hint": {"en": "Soon"}, "delaySeconds": 3, "phraseSeconds": 5})");
    ASSERT_TRUE(heard);
    const QString key = QStringLiteral("reconnect.curtain.v1");
    {
        test::ChromeGraph graph;
        auto& settings = graph.container->read(shell::reconnectCurtainSettingsProvider.notifier());
        EXPECT_EQ(settings.state(), shell::ReconnectCurtainConfig{});
        settings.heard(std::nullopt);
        EXPECT_FALSE(platform::Preferences::instance().text(key));
        settings.heard(heard);
        EXPECT_EQ(settings.state(), *heard);
        const auto stored = platform::Preferences::instance().text(key);
        ASSERT_TRUE(stored);
        EXPECT_EQ(configOf(stored->toUtf8().constData()), heard);
        // Equal again: nothing is written (the stored text is taken away to see it stays away).
        platform::Preferences::instance().remove(key);
        settings.heard(heard);
        EXPECT_FALSE(platform::Preferences::instance().text(key));
    }
    {
        test::ChromeGraph next;
        EXPECT_EQ(next.container->read(shell::reconnectCurtainSettingsProvider), *heard);
    }
    // What start-up read: a text that is JSON but no configuration remembers none (the default).
    shell::rememberStoredReconnectCurtain(QStringLiteral(R"({"delaySeconds": 1})"));
    {
        test::ChromeGraph next;
        EXPECT_EQ(next.container->read(shell::reconnectCurtainSettingsProvider),
                  shell::ReconnectCurtainConfig{});
    }
    shell::rememberStoredReconnectCurtain(std::nullopt);
    platform::Preferences::instance().useStore({});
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
    auto* overlay = new shell::ReconnectOverlay(window);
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
