// The expression panel's pages on the in-process fakes, driven by their keys: the emoji grid (skin tones,
// the frequent section, search in English and Russian), the GIF page (popular, search with paging, a pick),
// the sticker page (ribbon sections, strip tiles, search) and the suggestion strips while typing.

#include <gtest/gtest.h>

#include "core/contracts/sticker_categories.h"
#include "shared/widgets/chrome_button.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QWheelEvent>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/preferences.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/expressions/emoji/emoji_catalog.h"
#include "features/expressions/expression_pick_target.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/expressions_metrics.h"
#include "features/expressions/gifs/gif_video.h"
#include "features/expressions/media/expression_media.h"
#include "features/expressions/packs/sticker_sheets.h"
#include "features/expressions/panel/emoji_panel.h"
#include "features/expressions/panel/expression_panel.h"
#include "features/expressions/panel/gif_rows.h"
#include "features/expressions/panel/gif_tab.h"
#include "features/expressions/panel/painted_grid.h"
#include "features/expressions/panel/panel_search_field.h"
#include "features/expressions/panel/sticker_tab.h"
#include "features/expressions/panel/suggest_strips.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "features/preferences/settings_controller.h"
#include "manual_clock.h"
#include "review_support.h"
#include "run_task.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/server_icon.h"

namespace talemo::expressions {
namespace {

class English : public i18n::LocaleController {
public:
    QString build() override { return QStringLiteral("en"); }
};

class SignedIn final : public accounts::AuthController {
public:
    accounts::AuthState build() override {
        accounts::AuthState s;
        s.user = accounts::AuthUser::fromJson(
            Json{{"id", "me-1"}, {"username", "anna"}, {"displayName", "Anna"}, {"email", "a@x.test"}});
        s.resolved = true;
        return s;
    }
};

class Connected : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        net::GatewayConnectionState s;
        s.connected = true;
        s.ready = true;
        s.features = {QStringLiteral("gifs"), QStringLiteral("customEmoji"), QStringLiteral("serverPacks")};
        return s;
    }
};

Json sticker(int n, const char* emoji, const char* name, const char* pack) {
    return Json{{"id", "st-" + std::to_string(n)},
                {"packId", pack},
                {"mediaId", std::to_string(900000 + n)},
                {"format", "png"},
                {"emoji", emoji},
                {"emojis", Json::array({emoji})},
                {"keywords", Json::array({name})},
                {"name", name}};
}

Json stickerSet() {
    Json faces = Json::array();
    const char* names[] = {"sunny", "minty", "skye", "rosa", "plum", "ember"};
    const char* emoji[] = {"😊", "😮", "😉", "😐", "😊", "😮"};
    for (int i = 0; i < 6; ++i) faces.push_back(sticker(i + 1, emoji[i], names[i], "pack-faces"));
    Json cats = Json::array();
    for (int i = 0; i < 5; ++i) cats.push_back(sticker(20 + i, "🐱", "cat", "pack-cats"));
    Json packs = Json::array({
        Json{{"id", "pack-faces"},
             {"title", "Round Faces"},
             {"installed", true},
             {"stickers", faces},
             {"kind", "stickers"}},
        Json{{"id", "pack-cats"},
             {"title", "Cats"},
             {"installed", true},
             {"stickers", cats},
             {"kind", "stickers"}},
    });
    return Json{
        {"packs", packs}, {"faves", Json::array({faces[4]})}, {"recents", Json::array({faces[0], faces[1]})}};
}

Json gif(int n) {
    return Json{{"id", "gif-" + std::to_string(n)},
                {"url", "/g/" + std::to_string(n) + ".gif"},
                {"posterUrl", "/g/" + std::to_string(n) + ".gif"},
                {"width", 200},
                {"height", 150}};
}

Json gifPage(int from, int count, int total) {
    Json items = Json::array();
    for (int i = from; i < from + count; ++i) items.push_back(gif(i));
    return Json{{"items", items}, {"total", total}};
}

class ExpressionPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        prefs = std::make_unique<platform::Preferences>(
            std::make_shared<platform::PrefsFileStore>(folder.filePath(QStringLiteral("prefs.json"))));
        std::vector<state::Override> overrides{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Connected>(); }),
            preferences::settingsPreferencesProvider.overrideWithValue(prefs.get()),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            i18n::localeControllerProvider.overrideWith([] { return std::make_shared<English>(); }),
            accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedIn>(); }),
        };
        for (state::Override& o : extraOverrides()) overrides.push_back(std::move(o));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        if (scriptPacks) fake->reply(QStringLiteral("stickers:packs"), stickerSet(), {.times = 0});
        window = std::make_unique<QWidget>();
        window->resize(1000, 760);
        ui::installEnv(window.get()).setContainer(container.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(
            test::spinUntil([&] { return loadedCatalog(container->read(emojiCatalogProvider)) != nullptr; }));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        container->dispose();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
    }
    static void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }
    // Lets scripted replies and their refreshes arrive.
    void spin(int rounds = 6) {
        for (int i = 0; i < rounds; ++i) {
            clock.advance(std::chrono::milliseconds(0));
            test::spinUntil([] { return false; }, std::chrono::milliseconds(10));
            settle();
        }
    }
    // The GIF tab with no saved GIFs and three popular ones; picks go to `picked`.
    virtual std::vector<state::Override> extraOverrides() { return {}; }
    GifTab* openGifTab(std::vector<QString>& picked) {
        fake->reply(QStringLiteral("gifs:saved"), Json{{"items", Json::array()}, {"total", 0}});
        fake->reply(QStringLiteral("gifs:popular"), gifPage(0, 3, 3));
        auto* tab = place(
            new GifTab([&picked](const contracts::GifPayload& g) { picked.push_back(g.id); }, window.get()),
            {420, 360});
        spin();
        return tab;
    }
    template <class W>
    W* place(W* widget, QSize size) {
        widget->resize(size);
        widget->show();
        settle();
        return widget;
    }
    static void tapCell(PaintedGrid* grid, const QString& key) {
        const auto rect = grid->cellRect(key);
        ASSERT_TRUE(rect.has_value()) << key.toStdString();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect->center());
    }
    static std::vector<QString> cellsOf(PaintedGrid* grid, const QString& section) {
        for (const auto& s : grid->sections())
            if (s.key == section) return s.cells;
        return {};
    }
    void setTone(int tone) {
        container->read(preferences::settingsControllerProvider.notifier()).setEmojiSkinTone(tone);
    }

    bool scriptPacks = true;  // every "stickers:packs" answers the sticker set
    QTemporaryDir folder;
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<platform::Preferences> prefs;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
};

// ---- emoji

// A click on a widget of the popup's tap group (its opener's panel buttons) reaches that widget and keeps
// the popup; a click anywhere else outside the card closes it.
TEST_F(ExpressionPanelTest, AClickOnTheTapGroupReachesItsButtonAndOtherClicksOutsideClose) {
    auto* anchor = new ui::ChromeButton(window.get());
    anchor->setGeometry(900, 700, 36, 36);
    int taps = 0;
    anchor->setOnTap([&] { ++taps; });
    anchor->show();
    auto* popup = new ExpressionPopup(anchor, window.get(), QSize(420, 420), PopupPlace::above);
    popup->setTapGroup({anchor});
    settle();
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->mapFrom(window.get(), anchor->geometry().center()));
    settle();
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(popup->closing());
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(popup->closing());
    settle();
}

// The card follows its opener when the window's layout moves it: a narrower, lower window keeps the card
// above the button, its right edge past the button's.
TEST_F(ExpressionPanelTest, TheCardFollowsItsButtonWhenTheWindowShrinks) {
    auto* column = new QVBoxLayout(window.get());
    column->addStretch();
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* anchor = new ui::ChromeButton(window.get());
    anchor->setFixedSize(36, 36);
    row->addWidget(anchor);
    row->addSpacing(60);
    column->addLayout(row);
    settle();
    auto* popup = new ExpressionPopup(anchor, window.get(), QSize(420, 420), PopupPlace::above);
    settle();
    using M = ExpressionPanelMetrics;
    const auto expectAboveTheButton = [&] {
        const QRect button = anchor->geometry();
        const QRect card = popup->card()->geometry();
        EXPECT_EQ(card.x() + card.width(), button.x() + button.width() + int(M::aboveOverhang));
        EXPECT_EQ(card.y() + card.height(), button.y() - int(M::aboveGap));
    };
    expectAboveTheButton();
    window->resize(720, 600);
    settle();
    expectAboveTheButton();
    popup->close();
    settle();
}

TEST_F(ExpressionPanelTest, ToneSwatchCyclesAndTonedEntriesPickTheModifier) {
    QStringList picks;
    auto* panel =
        place(new EmojiPanel({.onPick = [&](const QString& t) { picks << t; }}, window.get()), {420, 400});
    auto* tone = panel->findChild<ui::ChromeButton*>(QStringLiteral("emoji-tone"));
    ASSERT_NE(tone, nullptr);
    // The swatch ends the search field, after its label.
    auto* label = panel->findChild<ui::TextBox*>(QStringLiteral("emoji-tone-label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Skin tone"));
    EXPECT_TRUE(panel->search()->isAncestorOf(tone));
    EXPECT_LT(label->mapTo(panel, QPoint()).x(), tone->mapTo(panel, QPoint()).x());
    for (int i = 0; i < 3; ++i) QTest::mouseClick(tone, Qt::LeftButton);
    settle();
    EXPECT_EQ(container->read(preferences::settingsControllerProvider).emojiSkinTone, 3);
    // An entry that takes tones shows and picks the medium tone; one that takes none stays plain.
    const QString wave = QStringLiteral("\U0001F44B");
    const QString toned = wave + QStringLiteral("\U0001F3FD");
    const auto people = cellsOf(panel->grid(), QStringLiteral("people"));
    EXPECT_NE(std::find(people.begin(), people.end(), QStringLiteral("emoji:") + toned), people.end());
    EXPECT_EQ(std::find(people.begin(), people.end(), QStringLiteral("emoji:") + wave), people.end());
    panel->pickCell(QStringLiteral("emoji:") + toned);
    panel->pickCell(QStringLiteral("emoji:\U0001F600"));
    EXPECT_EQ(picks, (QStringList{toned, QStringLiteral("\U0001F600")}));
    // Tone 5 wraps to no tone.
    setTone(5);
    settle();
    QTest::mouseClick(tone, Qt::LeftButton);
    settle();
    EXPECT_EQ(container->read(preferences::settingsControllerProvider).emojiSkinTone, 0);
    const auto plain = cellsOf(panel->grid(), QStringLiteral("people"));
    EXPECT_NE(std::find(plain.begin(), plain.end(), QStringLiteral("emoji:") + wave), plain.end());
}

// Several picks at once: what is picked carries a check mark at once, and the panel counts the picks
// against the most allowed.
TEST_F(ExpressionPanelTest, PickedEmojiAreCheckedAndCountedAgainstTheMost) {
    QStringList picked{QStringLiteral("\U0001F600")};
    auto* panel =
        place(new EmojiPanel({.onPick =
                                  [&](const QString& t) {
                                      if (picked.contains(t))
                                          picked.removeAll(t);
                                      else
                                          picked << t;
                                  },
                              .checked = [&] { return QSet<QString>(picked.begin(), picked.end()); },
                              .checkedMax = 16},
                             window.get()),
              {420, 400});
    settle();
    auto* count = panel->findChild<ui::TextBox*>(QStringLiteral("emoji-panel-checked-count"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), QStringLiteral("1 of 16"));
    const QString grin = QStringLiteral("emoji:\U0001F600");
    const QString smile = QStringLiteral("emoji:\U0001F603");
    const QColor accent = ui::tokensOf(panel).accent;
    // Whether the cell's lower right corner holds the accent disc.
    const auto markOf = [&](const QString& key) {
        const auto rect = panel->grid()->cellRect(key);
        if (!rect) return false;
        const QImage shot = panel->grid()->viewport()->grab().toImage();
        int near = 0;
        for (int y = rect->bottom() - 11; y <= rect->bottom(); ++y)
            for (int x = rect->right() - 11; x <= rect->right(); ++x) {
                const QColor c = shot.pixelColor(QPoint(x, y) * shot.devicePixelRatio());
                if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                        std::abs(c.blue() - accent.blue()) <
                    30)
                    ++near;
            }
        return near > 20;
    };
    ASSERT_TRUE(panel->grid()->cellRect(smile));
    EXPECT_TRUE(markOf(grin)) << "the picked emoji has no mark";
    EXPECT_FALSE(markOf(smile));
    tapCell(panel->grid(), smile);
    settle();
    EXPECT_EQ(count->text(), QStringLiteral("2 of 16"));
    EXPECT_TRUE(markOf(smile)) << "the new pick has no mark";
    tapCell(panel->grid(), grin);
    settle();
    EXPECT_EQ(count->text(), QStringLiteral("1 of 16"));
    EXPECT_FALSE(markOf(grin));
}

TEST_F(ExpressionPanelTest, FrequentSectionComesFirstAndPicksTheStoredText) {
    QStringList picks;
    auto* panel =
        place(new EmojiPanel({.onPick = [&](const QString& t) { picks << t; }}, window.get()), {420, 400});
    ASSERT_FALSE(panel->grid()->sections().empty());
    const GridSection& first = panel->grid()->sections().front();
    EXPECT_EQ(first.key, QStringLiteral("frequent"));
    ASSERT_GE(first.cells.size(), 5u);
    EXPECT_EQ(first.cells.front(), QStringLiteral("frequent:\U0001F44D"));
    // The frequent cell keeps its text whatever the tone.
    setTone(2);
    settle();
    tapCell(panel->grid(), QStringLiteral("frequent:\U0001F44D"));
    EXPECT_EQ(picks, QStringList{QStringLiteral("\U0001F44D")});
}

TEST_F(ExpressionPanelTest, SearchFindsEmojiByEnglishAndRussianNames) {
    auto* panel = place(new EmojiPanel({.onPick = [](const QString&) {}}, window.get()), {420, 400});
    struct Case {
        QString query;
        QString expected;  // a cell that must be among the results; empty: no results at all
    };
    const std::vector<Case> cases = {
        {QStringLiteral("heart"), QStringLiteral("emoji:\u2764")},
        {QStringLiteral("сердце"), QStringLiteral("emoji:\u2764")},
        {QStringLiteral("  пицца "), QStringLiteral("emoji:\U0001F355")},
        {QStringLiteral("qqzzxx"), QString()},
    };
    for (const Case& c : cases) {
        panel->search()->line()->setText(c.query);
        settle();
        const auto results = cellsOf(panel->grid(), QStringLiteral("results"));
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(results.empty()) << c.query.toStdString();
            EXPECT_TRUE(panel->grid()->visibleCells().empty());
        } else {
            EXPECT_NE(std::find(results.begin(), results.end(), c.expected), results.end())
                << c.query.toStdString();
            EXPECT_LE(results.size(), 120u);
        }
    }
    // Blanks only bring the sections back.
    panel->search()->line()->setText(QStringLiteral("   "));
    settle();
    EXPECT_EQ(panel->grid()->sections().front().key, QStringLiteral("frequent"));
}

// ---- GIFs

TEST_F(ExpressionPanelTest, GifTabShowsPopularSearchesAfterTheDebounceAndPagesOn) {
    std::vector<QString> picked;
    auto* tab = openGifTab(picked);
    EXPECT_EQ(cellsOf(tab->grid(), QStringLiteral("popular")).size(), 3u);
    // Three quick letters send one search, 250 ms after the last.
    fake->reply(QStringLiteral("gifs:search"), gifPage(100, 12, 20));
    for (const char* text : {"c", "ca", "cat"}) {
        tab->search()->line()->setText(QString::fromLatin1(text));
        clock.advance(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(fake->payloads(QStringLiteral("gifs:search")).empty());
    clock.advance(std::chrono::milliseconds(250));
    spin();
    const auto searches = fake->payloads(QStringLiteral("gifs:search"));
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].at("q"), "cat");
    EXPECT_EQ(searches[0].at("offset"), 0);
    ASSERT_EQ(cellsOf(tab->grid(), QStringLiteral("found")).size(), 12u);
    EXPECT_EQ(tab->grid()->objectName(), QStringLiteral("gif-results"));
    // Scrolling near the end asks for the next page at the number shown; repeated ids are skipped.
    Json second = gifPage(110, 10, 20);
    fake->reply(QStringLiteral("gifs:search"), second);
    tab->grid()->scrollToOffset(tab->grid()->verticalScrollBar()->maximum());
    spin();
    const auto more = fake->payloads(QStringLiteral("gifs:search"));
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[1].at("offset"), 12);
    EXPECT_EQ(cellsOf(tab->grid(), QStringLiteral("found")).size(), 20u);
    // All shown: no more pages.
    tab->grid()->scrollToOffset(0);
    tab->grid()->scrollToOffset(tab->grid()->verticalScrollBar()->maximum());
    spin();
    EXPECT_EQ(fake->payloads(QStringLiteral("gifs:search")).size(), 2u);
    // A tap picks the GIF.
    tab->grid()->scrollToOffset(0);
    settle();
    tapCell(tab->grid(), QStringLiteral("found:gif-100"));
    EXPECT_EQ(picked, std::vector<QString>{QStringLiteral("gif-100")});
}

// A mood chip searches at once with its words after the typed text; the selected chip again brings the
// browse view back. The star of a hovered tile saves it and does not pick it.
TEST_F(ExpressionPanelTest, GifCategoryChipsSearchAtOnceAndTheTileStarSaves) {
    std::vector<QString> picked;
    auto* tab = openGifTab(picked);
    const auto& category = contracts::stickerCategories().front();
    auto* chip = tab->findChild<ui::ChromeButton*>(QStringLiteral("gif-category:") + category.symbol);
    ASSERT_TRUE(chip);
    tab->search()->line()->setText(QStringLiteral("cat"));
    fake->reply(QStringLiteral("gifs:search"), gifPage(100, 2, 2));
    QTest::mouseClick(chip, Qt::LeftButton);
    spin();
    const auto searches = fake->payloads(QStringLiteral("gifs:search"));
    ASSERT_FALSE(searches.empty());
    EXPECT_EQ(searches.back().at("q"),
              (QStringLiteral("cat ") + category.words.join(QLatin1Char(' '))).toStdString());
    EXPECT_EQ(tab->grid()->objectName(), QStringLiteral("gif-results"));
    tab->search()->line()->setText(QString());
    clock.advance(std::chrono::milliseconds(300));
    spin();
    QTest::mouseClick(chip, Qt::LeftButton);
    spin();
    EXPECT_EQ(tab->grid()->objectName(), QStringLiteral("gif-ribbon"));

    // The star of the hovered popular tile: a save, not a pick.
    fake->reply(
        QStringLiteral("gifs:save"),
        Json{{"saved", {{"id", "gif-0"}, {"url", "/g/0.gif"}, {"posterUrl", ""}, {"savedId", "sv-0"}}},
             {"evictedId", nullptr}});
    const auto box = tab->grid()->cellRect(QStringLiteral("popular:gif-0"));
    ASSERT_TRUE(box);
    QTest::mouseMove(tab->grid()->viewport(), box->center());
    spin();
    QTest::mouseClick(tab->grid()->viewport(), Qt::LeftButton, {},
                      QPoint(box->right() - 6 - 13, box->top() + 6 + 13));
    spin();
    ASSERT_EQ(fake->payloads(QStringLiteral("gifs:save")).size(), 1u);
    EXPECT_EQ(fake->payloads(QStringLiteral("gifs:save"))[0].at("gifItemId"), "gif-0");
    EXPECT_TRUE(picked.empty());
    EXPECT_EQ(cellsOf(tab->grid(), QStringLiteral("mine")).size(), 1u);
}

// The GIF under the pointer plays its video with a player of its own: the budget of the GIFs in messages
// keeps all its places, and the poster shows until the video's first frame.
class HoverPlayer final : public GifVideoPlayer {
public:
    explicit HoverPlayer(std::shared_ptr<int> playing) : playing_(std::move(playing)) {}
    ~HoverPlayer() override {
        if (on_) --*playing_;
    }
    void play() override {
        if (!on_) ++*playing_;
        on_ = true;
    }
    void pause() override {
        if (on_) --*playing_;
        on_ = false;
    }
    bool playing() const override { return on_; }
    bool started() const override { return on_; }
    bool failed() const override { return false; }
    QImage frame() const override {
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(20, 200, 60));
        return image;
    }
    void setFrameSize(QSize) override {}

private:
    std::shared_ptr<int> playing_;
    bool on_ = false;
};

class GifHoverTest : public ExpressionPanelTest {
protected:
    std::vector<state::Override> extraOverrides() override {
        return {gifUrlVideoMakerProvider.overrideWithValue(
            GifUrlVideoMaker([this](const QString& url) -> GifVideoMaker {
                asked.push_back(url);
                return [playing = playing] { return std::make_unique<HoverPlayer>(playing); };
            }))};
    }
    std::vector<QString> asked;
    std::shared_ptr<int> playing = std::make_shared<int>(0);
};

TEST_F(GifHoverTest, TheHoveredTilePlaysItsVideoOutsideTheMessagesBudget) {
    AnimationBudget::instance().reset();
    std::vector<QString> picked;
    auto* tab = openGifTab(picked);
    // Four GIFs of the chat behind the panel hold every place of the budget.
    const int chat[AnimationBudget::kGifBudget] = {};
    for (const int& view : chat)
        ASSERT_TRUE(AnimationBudget::instance().hold(AnimationBudget::Kind::gif, &view));
    const auto box = tab->grid()->cellRect(QStringLiteral("popular:gif-1"));
    ASSERT_TRUE(box);
    QTest::mouseMove(tab->grid()->viewport(), box->center());
    settle();
    tab->grid()->viewport()->repaint();
    settle();
    EXPECT_EQ(asked, std::vector<QString>{QStringLiteral("/g/1.gif")}) << "the tile's url is its video";
    EXPECT_EQ(*playing, 1) << "the hovered tile plays although the budget is full";
    const QImage shown = tab->grid()->viewport()->grab().toImage();
    const QPoint centre = box->center() * shown.devicePixelRatio();
    EXPECT_EQ(shown.pixelColor(centre), QColor(20, 200, 60)) << "the video's frame is drawn";
    // Another tile: the first one's player goes, the new one gets its own.
    const auto next = tab->grid()->cellRect(QStringLiteral("popular:gif-2"));
    ASSERT_TRUE(next);
    QTest::mouseMove(tab->grid()->viewport(), next->center());
    settle();
    tab->grid()->viewport()->repaint();
    settle();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(*playing, 1);
    AnimationBudget::instance().reset();
}

TEST_F(ExpressionPanelTest, FailedGifSearchShowsNothingFound) {
    fake->reply(QStringLiteral("gifs:saved"), Json{{"items", Json::array()}, {"total", 0}});
    fake->reply(QStringLiteral("gifs:popular"), gifPage(0, 2, 2));
    fake->refuse(QStringLiteral("gifs:search"), QStringLiteral("boom"),
                 {.delay = std::chrono::milliseconds(100)});
    auto* tab = place(new GifTab([](const contracts::GifPayload&) {}, window.get()), {420, 360});
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    spin();
    // An empty saved list says so under its header, once it has loaded.
    EXPECT_EQ(cellsOf(tab->grid(), QStringLiteral("mine")), std::vector<QString>{"gif-hint:mine-empty"});
    EXPECT_EQ(tab->hintOf(QStringLiteral("gif-hint:mine-empty")), tr.t("gifs.mineEmpty"));
    EXPECT_EQ(cellsOf(tab->grid(), QStringLiteral("popular")).size(), 2u);
    // The first search shows a ring until it answers; a failed one says nothing was found, with a count of 0.
    tab->search()->line()->setText(QStringLiteral("dog"));
    clock.advance(std::chrono::milliseconds(250));
    spin();
    EXPECT_EQ(cellsOf(tab->grid(), QStringLiteral("found")), std::vector<QString>{"gif-searching"});
    clock.advance(std::chrono::milliseconds(100));
    spin();
    EXPECT_EQ(tab->grid()->visibleCells(), std::vector<QString>{"gif-hint:found-empty"});
    EXPECT_EQ(tab->hintOf(QStringLiteral("gif-hint:found-empty")), tr.t("gifs.nothingFound"));
    EXPECT_EQ(tab->grid()->sections().front().count, QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(tab->grid()->cellContentRect(QStringLiteral("gif-hint:found-empty"))->height(), 92);
}

TEST(GifRowsLayout, JustifiesRowsAroundTheTargetHeight) {
    using R = std::vector<GifRow>;
    EXPECT_EQ(GifRows::layout({}, 400), R{});
    EXPECT_EQ(GifRows::layout({1, 1}, 0), R{});
    EXPECT_EQ(GifRows::layout({1, 1, 1, 1, 1}, 400), (R{{0, {97, 97, 97, 97}, 97}, {4, {92}, 92}}));
    EXPECT_EQ(GifRows::layout({1, 1}, 124), (R{{0, {60, 60}, 60}}));
    EXPECT_EQ(GifRows::layout({2.5}, 200), (R{{0, {200}, 80}}));
    EXPECT_EQ(GifRows::layout({1}, 400), (R{{0, {92}, 92}}));
}

// ---- stickers

// A live change of the packs keeps the strip's tiles: the renamed pack's tile shows its new name, the others
// stay the same widgets, in the new order.
TEST_F(ExpressionPanelTest, TheStripKeepsItsTilesThroughALiveChangeOfThePacks) {
    auto* tab =
        place(new StickerTab([](const contracts::StickerPayload&) {}, std::nullopt, nullptr, window.get()),
              {420, 300});
    spin();
    const auto tile = [&](const char* id) {
        return QPointer<ui::ChromeButton>(
            tab->findChild<ui::ChromeButton*>(QStringLiteral("sticker-pack-tile-") + QLatin1String(id)));
    };
    const QPointer<ui::ChromeButton> faves = tile("__faves__"), recents = tile("__recents__"),
                                     faces = tile("pack-faces"), cats = tile("pack-cats");
    ASSERT_TRUE(faves && recents && faces && cats);
    ASSERT_LT(faces->y(), cats->y());
    Json next = stickerSet();
    next["packs"] = Json::array({next["packs"][1], next["packs"][0]});
    next["packs"][0]["title"] = "Kittens";
    fake->reply(QStringLiteral("stickers:packs"), next, {.times = 0, .first = true});
    fake->push(QStringLiteral("stickers:changed"), Json{{"scope", "packs"}});
    clock.advance(StickersController::scopeDebounce + std::chrono::milliseconds(50));
    spin();
    EXPECT_EQ(tile("__faves__"), faves.data());
    EXPECT_EQ(tile("__recents__"), recents.data());
    EXPECT_EQ(tile("pack-faces"), faces.data());
    ASSERT_TRUE(tile("pack-cats"));
    EXPECT_FALSE(cats) << "the renamed pack's tile is made again";
    EXPECT_EQ(tile("pack-cats")->tooltipText(), QStringLiteral("Kittens"));
    EXPECT_LT(tile("pack-cats")->y(), faces->y());
    EXPECT_LT(recents->y(), tile("pack-cats")->y());
}

TEST_F(ExpressionPanelTest, StickerRibbonHasSectionsInOrderAndTilesJump) {
    std::vector<QString> picked;
    auto* tab = place(new StickerTab([&](const contracts::StickerPayload& s) { picked.push_back(s.id); },
                                     std::nullopt, nullptr, window.get()),
                      {420, 300});
    spin();
    std::vector<QString> keys;
    for (const auto& s : tab->ribbon()->sections()) keys.push_back(s.key);
    EXPECT_EQ(keys,
              (std::vector<QString>{QStringLiteral("faves"), QStringLiteral("recents"),
                                    QStringLiteral("pack:pack-faces"), QStringLiteral("pack:pack-cats")}));
    for (const char* id : {"__faves__", "__recents__", "pack-faces", "pack-cats"})
        EXPECT_NE(tab->findChild<ui::ChromeButton*>(QStringLiteral("sticker-pack-tile-") + id), nullptr)
            << id;
    // A tile jumps to its section's computed offset (the ribbon's header really starts there) and lights.
    auto* cats = tab->findChild<ui::ChromeButton*>(QStringLiteral("sticker-pack-tile-pack-cats"));
    QTest::mouseClick(cats, Qt::LeftButton);
    settle();
    const auto offset = tab->ribbon()->sectionOffset(QStringLiteral("pack:pack-cats"));
    ASSERT_TRUE(offset.has_value());
    EXPECT_EQ(tab->ribbon()->scrollOffset(), std::min<int>(static_cast<int>(std::round(*offset)),
                                                           tab->ribbon()->verticalScrollBar()->maximum()));
    EXPECT_EQ(tab->lit(), QStringLiteral("pack-cats"));
    // Scrolling back to the top lights the first section.
    tab->ribbon()->scrollToOffset(0);
    settle();
    EXPECT_EQ(tab->lit(), QStringLiteral("__faves__"));

    // With motion the jump glides for 200 ms, ease-out, and the sections it passes do not light.
    ui::setReducedMotion(false);
    const int target =
        std::min<int>(static_cast<int>(std::round(*offset)), tab->ribbon()->verticalScrollBar()->maximum());
    ASSERT_GT(target, 40);
    QTest::mouseClick(cats, Qt::LeftButton);
    clock.advance(std::chrono::milliseconds(80));
    settle();
    const int midway = tab->ribbon()->scrollOffset();
    EXPECT_GT(midway, target / 3) << "ease-out: most of the way early";
    EXPECT_LT(midway, target);
    EXPECT_EQ(tab->lit(), QStringLiteral("pack-cats"));
    clock.advance(std::chrono::milliseconds(150));
    settle();
    EXPECT_EQ(tab->ribbon()->scrollOffset(), target);
    // The wheel during a jump gives the ribbon back to the user: their scrolling lights tiles again.
    QTest::mouseClick(tab->findChild<ui::ChromeButton*>(QStringLiteral("sticker-pack-tile-__faves__")),
                      Qt::LeftButton);
    clock.advance(std::chrono::milliseconds(40));
    settle();
    EXPECT_TRUE(tab->ribbon()->animating());
    QWheelEvent wheel(QPointF(10, 10), tab->ribbon()->viewport()->mapToGlobal(QPointF(10, 10)), {}, {0, -120},
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(tab->ribbon()->viewport(), &wheel);
    EXPECT_FALSE(tab->ribbon()->animating());
    tab->ribbon()->scrollToOffset(target);
    settle();
    EXPECT_EQ(tab->lit(), QStringLiteral("pack-cats"));
    ui::setReducedMotion(true);
    tab->ribbon()->scrollToOffset(0);
    settle();
    tapCell(tab->ribbon(), StickerTab::cellKey(QStringLiteral("faves"), QStringLiteral("st-5")));
    EXPECT_EQ(picked, std::vector<QString>{QStringLiteral("st-5")});
}

TEST_F(ExpressionPanelTest, HoldingAStickerPreviewsItAndGlidingSwitchesWithoutSending) {
    std::vector<QString> picked;
    auto* tab = place(new StickerTab([&](const contracts::StickerPayload& s) { picked.push_back(s.id); },
                                     std::nullopt, nullptr, window.get()),
                      {420, 300});
    spin();
    auto* grid = tab->ribbon();
    const auto first = grid->cellRect(StickerTab::cellKey(QStringLiteral("recents"), QStringLiteral("st-1")));
    const auto second =
        grid->cellRect(StickerTab::cellKey(QStringLiteral("recents"), QStringLiteral("st-2")));
    ASSERT_TRUE(first && second);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, first->center());
    clock.advance(std::chrono::milliseconds(399));
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("sticker-hold-preview")), nullptr);
    clock.advance(std::chrono::milliseconds(1));
    settle();
    auto* preview = window->findChild<QWidget*>(QStringLiteral("sticker-hold-preview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_NE(preview->findChild<QWidget*>(QStringLiteral("sticker-hold-preview:st-1")), nullptr);
    QMouseEvent move(QEvent::MouseMove, QPointF(second->center()),
                     grid->viewport()->mapToGlobal(QPointF(second->center())), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &move);
    settle();
    EXPECT_NE(preview->findChild<QWidget*>(QStringLiteral("sticker-hold-preview:st-2")), nullptr);
    EXPECT_EQ(grid->heldCell(), StickerTab::cellKey(QStringLiteral("recents"), QStringLiteral("st-2")));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, second->center());
    settle();
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("sticker-hold-preview")), nullptr);
    EXPECT_TRUE(picked.empty());  // letting go sends nothing
}

// The server's packs come after the recents as server sections under one server tile; a shared pack the
// user also holds shows once, as the server's.
TEST_F(ExpressionPanelTest, TheServersPacksShareOneTileAndAreShownOnce) {
    Json shared = stickerSet()["packs"][1];  // the cats, installed too
    Json own = Json{{"id", "pack-srv"},
                    {"title", "Server Faces"},
                    {"kind", "stickers"},
                    {"stickers", Json::array({sticker(40, "😀", "grin", "pack-srv")})}};
    fake->reply(QStringLiteral("servers:expressions"),
                Json{{"serverId", "srv-1"}, {"stickers", Json::array({own, shared})}}, {.times = 0});
    auto* tab = place(new StickerTab([](const contracts::StickerPayload&) {}, QStringLiteral("srv-1"),
                                     nullptr, window.get()),
                      {420, 300});
    spin();
    std::vector<QString> keys;
    for (const auto& section : tab->ribbon()->sections()) keys.push_back(section.key);
    EXPECT_EQ(keys, (std::vector<QString>{
                        QStringLiteral("faves"), QStringLiteral("recents"), QStringLiteral("server:pack-srv"),
                        QStringLiteral("server:pack-cats"), QStringLiteral("pack:pack-faces")}));
    std::vector<QString> tiles;
    for (auto* tile : tab->findChildren<ui::ChromeButton*>())
        if (tile->objectName().startsWith(QLatin1String("sticker-pack-tile-")))
            tiles.push_back(tile->objectName().mid(18));
    EXPECT_EQ(tiles, (std::vector<QString>{QStringLiteral("__faves__"), QStringLiteral("__recents__"),
                                           QStringLiteral("__server__"), QStringLiteral("pack-faces")}));
    auto* server = tab->findChild<ui::ChromeButton*>(QStringLiteral("sticker-pack-tile-__server__"));
    auto* icon = server->findChild<ui::ServerIcon*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->spec().serverId, QStringLiteral("srv-1"));
    EXPECT_EQ(icon->spec().name, QStringLiteral("Server Faces"));  // no open server: the first pack's title
    EXPECT_EQ(icon->spec().size, 26);
}

// A typed word searches the service 300 ms after the last letter: packs by name (an installed one shows
// as added, another offers its chip, which adds it) and stickers of packs the user does not hold.
TEST_F(ExpressionPanelTest, AWordSearchesThePacksAndStickersOfTheServiceAfterAPause) {
    Json far = Json{{"id", "pack-far"},    {"title", "Far Cats"},
                    {"kind", "stickers"},  {"ownerId", "u-9"},
                    {"ownerName", "Vera"}, {"stickers", Json::array({sticker(50, "🐱", "cat", "pack-far")})}};
    fake->reply(QStringLiteral("stickers:search"), Json::array({far, stickerSet()["packs"][1]}),
                {.times = 0});
    fake->reply(QStringLiteral("stickers:search-stickers"),
                Json::array({sticker(50, "🐱", "cat", "pack-far"), sticker(20, "🐱", "cat", "pack-cats")}),
                {.times = 0});
    Json installed = far;
    installed["installed"] = true;
    fake->reply(QStringLiteral("stickers:install"), installed);
    auto* tab =
        place(new StickerTab([](const contracts::StickerPayload&) {}, std::nullopt, nullptr, window.get()),
              {420, 420});
    spin();
    tab->search()->line()->setText(QStringLiteral("ca"));
    settle();
    clock.advance(std::chrono::milliseconds(200));
    tab->search()->line()->setText(QStringLiteral("cat"));
    settle();
    // Before the pause is over nothing is asked and the packs part says none were found.
    EXPECT_EQ(cellsOf(tab->results(), QStringLiteral("sets")),
              std::vector<QString>{QStringLiteral("sets:nothing")});
    clock.advance(std::chrono::milliseconds(299));
    settle();
    EXPECT_TRUE(fake->payloads(QStringLiteral("stickers:search")).empty());
    clock.advance(std::chrono::milliseconds(1));
    spin();
    ASSERT_EQ(fake->payloads(QStringLiteral("stickers:search")).size(), 1u);
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:search")).front()["query"], "cat");
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:search-stickers")).size(), 1u);
    EXPECT_EQ(cellsOf(tab->results(), QStringLiteral("sets")),
              (std::vector<QString>{QStringLiteral("sticker-set:pack-far"),
                                    QStringLiteral("sticker-set:pack-cats")}));
    EXPECT_EQ(
        cellsOf(tab->results(), QStringLiteral("elsewhere")),
        std::vector<QString>{StickerTab::cellKey(QStringLiteral("elsewhere"), QStringLiteral("st-50"))});
    EXPECT_EQ(cellsOf(tab->results(), QStringLiteral("results")).size(), 5u);
    // The chip of the pack the user does not hold adds it.
    const auto row = tab->results()->cellRect(QStringLiteral("sticker-set:pack-far"));
    ASSERT_TRUE(row.has_value());
    QTest::mouseClick(tab->results()->viewport(), Qt::LeftButton, {},
                      QPoint(row->right() - 6 - 32, row->center().y()));
    spin();
    ASSERT_EQ(fake->payloads(QStringLiteral("stickers:install")).size(), 1u);
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:install")).front()["packId"], "pack-far");
    // Clearing the text goes back to browsing at once.
    tab->search()->line()->clear();
    settle();
    EXPECT_FALSE(tab->results()->isVisible());
}

class StickerLoadTest : public ExpressionPanelTest {
protected:
    StickerLoadTest() { scriptPacks = false; }
};

// While the first load runs the page shows a ring; a failed first load shows its text and a retry, which
// loads again and brings the strip and the ribbon.
TEST_F(StickerLoadTest, AFailedFirstLoadOffersARetry) {
    fake->refuse(QStringLiteral("stickers:packs"), QStringLiteral("internal"),
                 {.delay = std::chrono::milliseconds(100)});
    auto* tab =
        place(new StickerTab([](const contracts::StickerPayload&) {}, std::nullopt, nullptr, window.get()),
              {420, 300});
    settle();
    const auto shown = [&](const char* name) {
        auto* w = tab->findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->isVisible();
    };
    EXPECT_TRUE(shown("sticker-loading"));
    EXPECT_FALSE(shown("sticker-ribbon"));
    clock.advance(std::chrono::milliseconds(100));
    spin();
    EXPECT_FALSE(shown("sticker-loading"));
    ASSERT_TRUE(shown("sticker-retry"));
    EXPECT_EQ(tab->findChild<ui::TextBox*>(QStringLiteral("sticker-load-failed"))->text(),
              QStringLiteral("Stickers could not be loaded"));
    fake->reply(QStringLiteral("stickers:packs"), stickerSet(), {.times = 0});
    QTest::mouseClick(tab->findChild<QWidget*>(QStringLiteral("sticker-retry")), Qt::LeftButton);
    spin();
    EXPECT_FALSE(shown("sticker-retry"));
    EXPECT_TRUE(shown("sticker-ribbon"));
    EXPECT_FALSE(tab->ribbon()->sections().empty());
}

// A chip of the category strip shows the stickers of its emoji and asks the service for stickers only (no
// packs part); the chip again, or a typed word, leaves the category.
TEST_F(ExpressionPanelTest, ACategoryShowsTheStickersOfItsEmojiWithoutAPacksPart) {
    fake->reply(QStringLiteral("stickers:search-stickers"), Json::array(), {.times = 0});
    auto* tab =
        place(new StickerTab([](const contracts::StickerPayload&) {}, std::nullopt, nullptr, window.get()),
              {420, 420});
    spin();
    const auto chip = [&](const QString& symbol) {
        return dynamic_cast<ui::ChromeButton*>(
            tab->findChild<QWidget*>(QStringLiteral("sticker-category:") + symbol));
    };
    const QString thinking = QString::fromUcs4(U"\U0001F914");  // stands for 😐 among others
    ASSERT_NE(chip(thinking), nullptr);
    EXPECT_TRUE(tab->findChild<QWidget*>(QStringLiteral("sticker-categories"))->isVisible());
    chip(thinking)->activate();
    settle();
    EXPECT_TRUE(tab->results()->isVisible());
    EXPECT_EQ(cellsOf(tab->results(), QStringLiteral("results")),
              std::vector<QString>{StickerTab::cellKey(QStringLiteral("results"), QStringLiteral("st-4"))});
    EXPECT_TRUE(cellsOf(tab->results(), QStringLiteral("sets")).empty());
    clock.advance(StickerTab::searchDebounce);
    spin();
    EXPECT_TRUE(fake->payloads(QStringLiteral("stickers:search")).empty());
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:search-stickers")).size(), 1u);
    // The chosen chip again goes back to browsing.
    chip(thinking)->activate();
    settle();
    EXPECT_FALSE(tab->results()->isVisible());
    // A typed word clears a chosen category, and the strip stands aside while there is text.
    chip(thinking)->activate();
    settle();
    tab->search()->line()->setText(QStringLiteral("cat"));
    settle();
    EXPECT_FALSE(tab->findChild<QWidget*>(QStringLiteral("sticker-categories"))->isVisible());
    EXPECT_EQ(cellsOf(tab->results(), QStringLiteral("results")).size(), 5u);
    tab->search()->line()->clear();
    settle();
    EXPECT_FALSE(tab->results()->isVisible()) << "the category went with the typing";
}

TEST_F(ExpressionPanelTest, StickerSearchMatchesKeywordsAndEmojiWords) {
    auto* tab =
        place(new StickerTab([](const contracts::StickerPayload&) {}, std::nullopt, nullptr, window.get()),
              {420, 300});
    spin();
    struct Case {
        QString query;
        std::size_t count;
    };
    for (const Case& c : std::vector<Case>{{QStringLiteral("sun"), 1},
                                           {QStringLiteral("cat"), 5},
                                           {QStringLiteral("\U0001F60A"), 2},
                                           {QStringLiteral("zzz"), 0}}) {
        tab->search()->line()->setText(c.query);
        settle();
        EXPECT_TRUE(tab->results()->isVisible());
        EXPECT_EQ(cellsOf(tab->results(), QStringLiteral("results")).size(), c.count)
            << c.query.toStdString();
    }
    tab->search()->line()->clear();
    settle();
    EXPECT_FALSE(tab->results()->isVisible());
}

// ---- suggestion strips

class StripsTest : public ExpressionPanelTest {
protected:
    void SetUp() override {
        ExpressionPanelTest::SetUp();
        field = new QTextEdit(window.get());
        field->setGeometry(100, 600, 600, 40);
        field->show();
        SuggestStripHooks hooks;
        hooks.field = field;
        hooks.anchor = field;
        hooks.host = [this]() -> QWidget* { return window.get(); };
        hooks.text = [this] { return field->toPlainText(); };
        hooks.caret = [this] {
            return field->textCursor().hasSelection() ? -1 : field->textCursor().position();
        };
        hooks.replace = [this](int start, int end, const QString& insert) {
            const QString t = field->toPlainText();
            field->setPlainText(t.left(start) + insert + t.mid(end));
        };
        hooks.sendSticker = [this](const contracts::StickerPayload& s) { sent.push_back(s.id); };
        strips = new SuggestStrips(std::move(hooks), field);
        QObject::connect(field, &QTextEdit::textChanged, strips, [this] { strips->sync(); });
        field->setFocus();
    }
    void type(const QString& text) {
        bool ascii = true;
        for (const QChar c : text) ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(field, text);
        else
            field->textCursor().insertText(text);
        spin(2);
    }
    QWidget* strip(const char* key) const { return window->findChild<QWidget*>(QString::fromLatin1(key)); }
    QTextEdit* field = nullptr;
    SuggestStrips* strips = nullptr;
    std::vector<QString> sent;
};

TEST_F(StripsTest, ColonQueryHighlightsTheFirstAndEnterInsertsIt) {
    type(QStringLiteral("hi :"));
    type(QStringLiteral("s"));
    EXPECT_FALSE(strips->shown());  // one letter is not enough
    type(QStringLiteral("mil"));
    ASSERT_TRUE(strips->shown());
    ASSERT_NE(strip("emoji-suggest"), nullptr);
    ASSERT_FALSE(strips->emojiHits().empty());
    EXPECT_EQ(strips->highlighted(), 0);
    const QString first = strips->emojiHits().front().insert();
    EXPECT_NE(strip("emoji-suggest")->findChild<QWidget*>(QStringLiteral("emoji-suggest:") + first), nullptr);
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("hi ") + first);
    EXPECT_FALSE(strips->shown());
}

TEST_F(StripsTest, WordQueryOffersExactKeywordsUnhighlightedAndTabTakesTheFirst) {
    type(QStringLiteral("I like cheese"));
    ASSERT_TRUE(strips->shown());
    EXPECT_EQ(strips->highlighted(), -1);
    std::vector<QString> hits;
    for (const auto& h : strips->emojiHits()) hits.push_back(h.insert());
    EXPECT_NE(std::find(hits.begin(), hits.end(), QStringLiteral("\U0001F355")), hits.end());
    ASSERT_FALSE(hits.empty());
    const QString first = hits.front();
    // Escape dismisses until the text changes.
    QTest::keyClick(field, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(strips->shown());
    type(QStringLiteral("s"));
    type(QString());
    QTest::keyClick(field, Qt::Key_Backspace);
    spin(2);
    ASSERT_TRUE(strips->shown());
    QTest::keyClick(field, Qt::Key_Tab);
    settle();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("I like ") + first);
}

TEST_F(StripsTest, OneEmojiOffersItsStickersAndAPickSendsOne) {
    spin();
    container->read(stickersControllerProvider.notifier());
    type(QStringLiteral("\U0001F60A"));
    spin();
    strips->sync();
    settle();
    ASSERT_TRUE(strips->shown());
    ASSERT_NE(strip("sticker-suggest"), nullptr);
    std::vector<QString> ids;
    for (const auto& s : strips->stickerHits()) ids.push_back(s.id);
    // The favourite first, then the recent one, then the pack's other match, each once.
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("st-5"), QStringLiteral("st-1")}));
    auto* cell = strip("sticker-suggest")->findChild<QWidget*>(QStringLiteral("sticker-suggest:st-1"));
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton);
    QTest::mouseClick(cell, Qt::LeftButton);
    settle();
    EXPECT_EQ(sent, std::vector<QString>{QStringLiteral("st-1")});
}

// With the setting "all" the stickers the service finds for the emoji join the strip after the local ones
// (asked once per emoji); with "mine" the service is not asked.
TEST_F(StripsTest, WithAllTheServicesStickersOfTheEmojiJoinTheStrip) {
    fake->reply(QStringLiteral("stickers:search-stickers"),
                Json::array({sticker(60, "😊", "smile", "pack-far"), sticker(1, "😊", "smile", "pack-cats")}),
                {.times = 0});
    spin();
    type(QStringLiteral("\U0001F60A"));
    spin();
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return strips->stickerHits().size() == 3;
    })) << "the service's sticker did not join";
    std::vector<QString> ids;
    for (const auto& st : strips->stickerHits()) ids.push_back(st.id);
    EXPECT_EQ(
        ids, (std::vector<QString>{QStringLiteral("st-5"), QStringLiteral("st-1"), QStringLiteral("st-60")}));
    const auto asked = fake->payloads(QStringLiteral("stickers:search-stickers"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front()["q"], "");
    ASSERT_FALSE(asked.front()["emojis"].empty());
    EXPECT_EQ(asked.front()["emojis"][0].get<std::string>(), "\xF0\x9F\x98\x8A");
    // The same emoji again is not asked for again.
    field->clear();
    type(QStringLiteral("\U0001F60A"));
    spin();
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:search-stickers")).size(), 1u);
    EXPECT_EQ(strips->stickerHits().size(), 3u);

    // "mine": local stickers only, and no search for a new emoji.
    container->read(preferences::settingsControllerProvider.notifier())
        .setStickerSuggest(preferences::StickerSuggest::mine);
    field->clear();
    type(QStringLiteral("\U0001F60A"));
    spin();
    EXPECT_EQ(strips->stickerHits().size(), 2u);
}

// The strips carry their hint on the desktop; on the phone the title stands alone.
TEST_F(StripsTest, OnThePhoneTheStripsShowTheirTitleWithoutTheHint) {
    for (const bool phone : {false, true}) {
        platform::setShellModeScope(window.get(),
                                    phone ? platform::ShellMode::mobile : platform::ShellMode::desktop);
        field->clear();
        type(QStringLiteral("hi :smil"));
        ASSERT_TRUE(strips->shown()) << phone;
        auto* card = strip("emoji-suggest");
        ASSERT_NE(card, nullptr) << phone;
        EXPECT_NE(card->findChild<QWidget*>(QStringLiteral("strip-title")), nullptr) << phone;
        EXPECT_EQ(card->findChild<QWidget*>(QStringLiteral("strip-hint")) != nullptr, !phone) << phone;
    }
}

// ---- phone forms (the phone shell at 390 wide)

class PhoneFormsTest : public ExpressionPanelTest {
protected:
    void SetUp() override {
        ExpressionPanelTest::SetUp();
        platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
        window->resize(390, 760);
        settle();
    }
    QWidget* key(const QString& name) const { return window->findChild<QWidget*>(name); }
    // Holds the cell for the preview, glides to `to` when given, and lets go there.
    void holdAndLetGo(PaintedGrid* grid, const QString& from, const std::optional<QString>& to = {}) {
        const auto a = grid->cellRect(from);
        ASSERT_TRUE(a.has_value()) << from.toStdString();
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, a->center());
        clock.advance(PaintedGrid::holdDelay);
        settle();
        QPoint at = a->center();
        if (to) {
            const auto b = grid->cellRect(*to);
            ASSERT_TRUE(b.has_value()) << to->toStdString();
            at = b->center();
            QMouseEvent move(QEvent::MouseMove, QPointF(at), grid->viewport()->mapToGlobal(QPointF(at)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(grid->viewport(), &move);
            settle();
        }
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
        settle();
    }
};

// The phone's sticker page: a large search field, the strip of 40-pixel tiles in a row 49 high above the
// ribbon, cells of 86, and no secondary-tap menu.
// A composer's stand-in: it opens the panel and takes its picks.
class PickTarget : public QWidget, public ExpressionPickTarget {
public:
    using QWidget::QWidget;
    ExpressionOffer expressionOffer() const override { return offer; }
    void insertEmoji(const QString& text) override { emoji << text; }
    void sendSticker(const contracts::StickerPayload& sticker) override { stickers << sticker.id; }
    void sendGif(const contracts::GifPayload&) override {}
    void expressionPanelShown(std::optional<ExpressionTab> tab) override { shown = tab; }
    ExpressionOffer offer{};
    QStringList emoji, stickers;
    std::optional<ExpressionTab> shown;
};

// A setting's several picks on the phone: the sheet holds the bare emoji panel with the larger search
// field, the tone at its end and no header; it stays open after a pick.
TEST_F(PhoneFormsTest, ASettingsSeveralPicksOpenTheBareEmojiPanelWithTheLargeField) {
    auto* target = new PickTarget(window.get());
    target->setGeometry(0, 700, 390, 60);
    target->offer = {
        .emojiOnly = true,
        .gifs = false,
        .canCreatePack = false,
        .personalCustom = false,
        .checked = [target] { return QSet<QString>(target->emoji.begin(), target->emoji.end()); },
        .checkedMax = 16};
    target->show();
    openExpressionPanel(target, ExpressionTab::emoji);
    spin();
    ASSERT_NE(ui::envOf(window.get()).layers().find(QStringLiteral("expression-sheet")), nullptr);
    auto* panel = window->findChild<EmojiPanel*>(QStringLiteral("setting-emoji-panel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("emoji-panel-header")), nullptr);
    ASSERT_NE(panel->search(), nullptr);
    EXPECT_EQ(panel->search()->height(), 40);
    auto* tone = panel->findChild<QWidget*>(QStringLiteral("emoji-tone"));
    ASSERT_NE(tone, nullptr);
    EXPECT_TRUE(panel->search()->isAncestorOf(tone));
}

TEST_F(PhoneFormsTest, TheComposersPanelIsASheetOf560WhosePickClosesIt) {
    auto* target = new PickTarget(window.get());
    target->setGeometry(0, 700, 390, 60);
    target->show();
    openExpressionPanel(target, ExpressionTab::stickers);
    spin();
    ASSERT_NE(ui::envOf(window.get()).layers().find(QStringLiteral("expression-sheet")), nullptr);
    auto* sheet = window->findChild<StickerSheet*>(QStringLiteral("sticker-sheet"));
    ASSERT_NE(sheet, nullptr);
    // 560 wanted, at most the window less 8.
    EXPECT_EQ(sheet->height(), std::min(560, window->height() - 8));
    EXPECT_EQ(target->shown, ExpressionTab::stickers);
    // The touch layout: the strip above the ribbon, cells of 86.
    auto* tab = dynamic_cast<StickerTab*>(sheet->findChild<QWidget*>(QStringLiteral("expression-stickers")));
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(sheet->findChild<QWidget*>(QStringLiteral("sticker-strip")), nullptr);
    const QString cell = StickerTab::cellKey(QStringLiteral("faves"), QStringLiteral("st-5"));
    ASSERT_TRUE(tab->ribbon()->cellRect(cell).has_value());
    EXPECT_EQ(tab->ribbon()->cellRect(cell)->width(), 86);
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        spin();
        window->grab().save(dir + QStringLiteral("/phone_expression_sheet.png"));
    }
    tapCell(tab->ribbon(), cell);
    spin();
    EXPECT_EQ(target->stickers, QStringList{QStringLiteral("st-5")});
    EXPECT_EQ(ui::envOf(window.get()).layers().find(QStringLiteral("expression-sheet")), nullptr);
    EXPECT_EQ(target->shown, std::nullopt);
}

TEST_F(PhoneFormsTest, TheStickerTabPutsTheStripAboveLargerCells) {
    auto* tab = place(
        new StickerTab([](const contracts::StickerPayload&) {}, std::nullopt, [] {}, window.get(), true),
        {390, 520});
    spin();
    EXPECT_EQ(tab->search()->height(), 40);
    auto* strip = key(QStringLiteral("sticker-strip"));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->height(), 49);
    EXPECT_EQ(strip->width(), 390);
    EXPECT_LT(strip->mapTo(tab, QPoint(0, 0)).y(), tab->ribbon()->mapTo(tab, QPoint(0, 0)).y());
    EXPECT_EQ(key(QStringLiteral("sticker-strip-divider"))->height(), 1);
    // Tiles in a row, in section order, with the create tile last.
    QStringList tiles;
    int lastX = -1;
    for (const char* id : {"__faves__", "__recents__", "pack-faces", "pack-cats", "__create__"}) {
        auto* tile = tab->findChild<ui::ChromeButton*>(QStringLiteral("sticker-pack-tile-") + id);
        ASSERT_NE(tile, nullptr) << id;
        EXPECT_EQ(tile->size(), QSize(40, 40)) << id;
        EXPECT_GT(tile->x(), lastX) << id;
        lastX = tile->x();
    }
    const auto cell =
        tab->ribbon()->cellRect(StickerTab::cellKey(QStringLiteral("faves"), QStringLiteral("st-5")));
    ASSERT_TRUE(cell.has_value());
    EXPECT_EQ(cell->width(), 86);
    EXPECT_NEAR(cell->height(), 86, 1);  // a rounded box of a fractional row
    // The ribbon's offsets follow the phone's metrics: the tile of the cats jumps where their header is.
    QTest::mouseClick(tab->findChild<ui::ChromeButton*>(QStringLiteral("sticker-pack-tile-pack-cats")),
                      Qt::LeftButton);
    settle();
    const auto at = tab->ribbon()->sectionOffset(QStringLiteral("pack:pack-cats"));
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(tab->ribbon()->scrollOffset(),
              std::min<int>(int(std::round(*at)), tab->ribbon()->verticalScrollBar()->maximum()));
    EXPECT_EQ(tab->lit(), QStringLiteral("pack-cats"));
    // A secondary tap opens nothing on the phone.
    tab->ribbon()->scrollToOffset(0);
    settle();
    QTest::mouseClick(tab->ribbon()->viewport(), Qt::RightButton, {}, cell->center());
    settle();
    EXPECT_EQ(key(QStringLiteral("sticker-menu-open-pack")), nullptr);
}

// Holding a sticker previews it; gliding onto another cell and letting go there opens the held menu for
// that other sticker, with the send row first; its rows are 46 high and send picks the sticker.
TEST_F(PhoneFormsTest, LettingGoAfterAPreviewOpensTheHeldMenuOfTheLastSticker) {
    std::vector<QString> picked;
    auto* tab = place(new StickerTab([&](const contracts::StickerPayload& s) { picked.push_back(s.id); },
                                     std::nullopt, nullptr, window.get(), true),
                      {390, 520});
    spin();
    holdAndLetGo(tab->ribbon(), StickerTab::cellKey(QStringLiteral("faves"), QStringLiteral("st-5")),
                 StickerTab::cellKey(QStringLiteral("recents"), QStringLiteral("st-1")));
    EXPECT_EQ(key(QStringLiteral("sticker-hold-preview")), nullptr);
    EXPECT_NE(key(QStringLiteral("sticker-held-preview")), nullptr)
        << "the held sticker stands over its menu";
    EXPECT_TRUE(picked.empty());
    for (const char* row :
         {"sticker-menu-send", "sticker-menu-fave", "sticker-menu-open-pack", "sticker-menu-remove-recent"}) {
        ASSERT_NE(key(QString::fromLatin1(row)), nullptr) << row;
        EXPECT_EQ(key(QString::fromLatin1(row))->height(), 46) << row;
    }
    auto* send = key(QStringLiteral("sticker-menu-send"));
    EXPECT_LT(send->mapTo(window.get(), QPoint(0, 0)).y(),
              key(QStringLiteral("sticker-menu-fave"))->mapTo(window.get(), QPoint(0, 0)).y());
    QTest::mouseClick(send, Qt::LeftButton);
    settle();
    EXPECT_EQ(picked, std::vector<QString>{QStringLiteral("st-1")});
    EXPECT_EQ(key(QStringLiteral("sticker-menu-send")), nullptr);
    // A favourite outside the recents offers no removal.
    holdAndLetGo(tab->ribbon(), StickerTab::cellKey(QStringLiteral("faves"), QStringLiteral("st-5")));
    EXPECT_NE(key(QStringLiteral("sticker-menu-fave")), nullptr);
    EXPECT_EQ(key(QStringLiteral("sticker-menu-remove-recent")), nullptr);
}

TEST(StickerCellActions, FollowFavesGuestsAndTheSendRow) {
    using A = StickerCellAction;
    struct Case {
        bool fave, keep, send, recents;
        std::vector<A> want;
    };
    for (const Case& c : std::vector<Case>{
             {false, true, false, false, {A::fave, A::openPack}},
             {true, true, false, true, {A::unfave, A::openPack, A::removeRecent}},
             {false, true, true, true, {A::send, A::fave, A::openPack, A::removeRecent}},
             {true, false, true, true, {A::send, A::openPack}},
             {false, false, false, true, {A::openPack}},
         })
        EXPECT_EQ(stickerCellActions(c.fave, c.keep, c.send, c.recents), c.want);
}

// The GIF page in the sheet: a large search field, no mood strip, and a long press opens the tile's menu
// instead of playing it; a tap still picks.
TEST_F(PhoneFormsTest, TheGifTabInTheSheetHasNoStripAndALongPressOpensTheTileMenu) {
    fake->reply(QStringLiteral("gifs:saved"), Json{{"items", Json::array()}, {"total", 0}});
    fake->reply(QStringLiteral("gifs:popular"), gifPage(0, 3, 3));
    std::vector<QString> picked;
    auto* tab =
        place(new GifTab([&](const contracts::GifPayload& g) { picked.push_back(g.id); }, window.get(), true),
              {390, 520});
    spin();
    EXPECT_EQ(tab->search()->height(), 40);
    for (const auto& category : contracts::stickerCategories()) {
        auto* chip = key(QStringLiteral("gif-category:") + category.symbol);
        EXPECT_TRUE(chip == nullptr || !chip->isVisible()) << category.symbol.toStdString();
    }
    ASSERT_EQ(cellsOf(tab->grid(), QStringLiteral("popular")).size(), 3u);
    const QString tile = cellsOf(tab->grid(), QStringLiteral("popular")).front();
    const auto box = tab->grid()->cellRect(tile);
    ASSERT_TRUE(box.has_value());
    QTest::mousePress(tab->grid()->viewport(), Qt::LeftButton, {}, box->center());
    clock.advance(PaintedGrid::holdDelay);
    settle();
    QTest::mouseRelease(tab->grid()->viewport(), Qt::LeftButton, {}, box->center());
    settle();
    ASSERT_NE(key(QStringLiteral("gif-tile-save")), nullptr);
    EXPECT_TRUE(picked.empty());
    QTest::mouseClick(key(QStringLiteral("gif-tile-save")), Qt::LeftButton);
    spin();
    EXPECT_EQ(fake->payloads(QStringLiteral("gifs:save")).size(), 1u);
    tapCell(tab->grid(), tile);
    EXPECT_EQ(picked, std::vector<QString>{QStringLiteral("gif-0")});
}

// The stand-alone picker inside a sheet: an 8-pixel margin, the query it opened with in the field with the
// caret at its end and its results shown, the keyboard left down; clearing brings the sections and tabs.
TEST_F(PhoneFormsTest, TheEmbeddedPickerOpensOnItsQueryWithoutTheKeyboard) {
    std::vector<QString> picked;
    auto* picker = place(new EmojiPanel({.onPick = [&](const QString& e) { picked.push_back(e); },
                                         .initialQuery = QStringLiteral("cat"),
                                         .autofocus = true,
                                         .picker = true,
                                         .embedded = true},
                                        window.get()),
                         {390, 420});
    spin();
    EXPECT_EQ(picker->layout()->contentsMargins(), QMargins(8, 8, 8, 8));
    EXPECT_EQ(picker->search()->line()->text(), QStringLiteral("cat"));
    EXPECT_EQ(picker->search()->line()->cursorPosition(), 3);
    EXPECT_FALSE(picker->search()->line()->hasFocus());
    ASSERT_FALSE(picker->grid()->sections().empty());
    ASSERT_FALSE(picker->grid()->sections().front().cells.empty());
    EXPECT_FALSE(key(QStringLiteral("emoji-tabs"))->isVisible());
    const QString first = picker->grid()->sections().front().cells.front();
    tapCell(picker->grid(), first);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picker->pickTextOf(first), picked.front());
    picker->search()->line()->clear();
    spin();
    EXPECT_TRUE(key(QStringLiteral("emoji-tabs"))->isVisible());
}

// ---- review pictures (under Xvfb, with TALEMO_REVIEW_DIR)

class ExpressionPanelReview : public ExpressionPanelTest {};

TEST_F(ExpressionPanelReview, TabsOfThePanel) {
    const QString dir = test::openReviewDir();
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    fake->reply(QStringLiteral("gifs:saved"), Json{{"items", Json::array()}, {"total", 0}}, {.times = 0});
    fake->reply(QStringLiteral("gifs:popular"), gifPage(0, 9, 9), {.times = 0});
    auto* ground = new test::ReviewGround;
    ground->setParent(window.get());
    ground->setGeometry(window->rect());
    ground->show();
    const auto shoot = [&](ExpressionTab tab, const QString& name,
                           const std::function<void(ExpressionPanel*)>& setup) {
        auto* panel = new ExpressionPanel({.onEmoji = [](const QString&) {},
                                           .onSticker = [](const contracts::StickerPayload&) {},
                                           .onGif = [](const contracts::GifPayload&) {},
                                           .onSettings = [] {},
                                           .offer = {},
                                           .tab = tab},
                                          ground);
        panel->setGeometry(40, 40, 420, 440);
        panel->show();
        spin();
        if (setup) setup(panel);
        spin();
        EXPECT_TRUE(test::writeReviewPicture(ground->grab(QRect(30, 30, 440, 460)), dir, name));
        delete panel;
    };
    shoot(ExpressionTab::emoji, QStringLiteral("expression_panel_emoji"), nullptr);
    shoot(ExpressionTab::emoji, QStringLiteral("expression_panel_emoji_search"), [](ExpressionPanel* p) {
        p->findChild<QLineEdit*>(QStringLiteral("emojiSearch"))->setText(QStringLiteral("heart"));
    });
    shoot(ExpressionTab::stickers, QStringLiteral("expression_panel_stickers"), nullptr);
    shoot(ExpressionTab::gif, QStringLiteral("expression_panel_gifs"), nullptr);
}

// The phone forms at 390 wide: the sticker page (browse, results, a held menu), the GIF page in its sheet,
// the embedded emoji picker and the emoji strip above a field.
class PhoneFormsReview : public PhoneFormsTest {};

TEST_F(PhoneFormsReview, PagesPickerAndStrips) {
    QString dir;
    TALEMO_REVIEW_SETUP(dir);
    fake->reply(QStringLiteral("gifs:saved"), Json{{"items", Json::array()}, {"total", 0}}, {.times = 0});
    fake->reply(QStringLiteral("gifs:popular"), gifPage(0, 9, 9), {.times = 0});
    test::addReviewGround(window.get());
    // The strips take their texts from the window's translator, as in the client.
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    ui::envOf(window.get()).setTranslator(&tr);
    const QRect page(0, 0, 390, 560);
    const auto shoot = [&](const QString& name) {
        spin();
        EXPECT_TRUE(test::writeReviewPicture(window->grab(page), dir, name));
    };
    {
        auto* tab = place(
            new StickerTab([](const contracts::StickerPayload&) {}, std::nullopt, [] {}, window.get(), true),
            page.size());
        tab->move(0, 0);
        shoot(QStringLiteral("phone_sticker_tab"));
        Json far =
            Json{{"id", "pack-far"},
                 {"title", "Far Cats"},
                 {"kind", "stickers"},
                 {"ownerId", "u-9"},
                 {"ownerName", "Vera"},
                 {"stickers",
                  Json::array({sticker(50, "🐱", "cat", "pack-far"), sticker(51, "🐱", "cat", "pack-far")})}};
        fake->reply(QStringLiteral("stickers:search"), Json::array({far, stickerSet()["packs"][1]}),
                    {.times = 0});
        fake->reply(QStringLiteral("stickers:search-stickers"),
                    Json::array({sticker(50, "🐱", "cat", "pack-far")}), {.times = 0});
        tab->search()->line()->setText(QStringLiteral("cat"));
        settle();
        clock.advance(StickerTab::searchDebounce);
        shoot(QStringLiteral("phone_sticker_results"));
        tab->search()->line()->clear();
        spin();
        // The held menu of a recent sticker as the finger comes up.
        holdAndLetGo(tab->ribbon(), StickerTab::cellKey(QStringLiteral("recents"), QStringLiteral("st-1")));
        EXPECT_NE(key(QStringLiteral("sticker-menu-send")), nullptr);
        shoot(QStringLiteral("phone_sticker_held_menu"));
        // The held sticker with its menu is a layer of its own.
        auto* held = dynamic_cast<ui::Layer*>(key(QStringLiteral("sticker-held")));
        ASSERT_NE(held, nullptr);
        held->close();
        delete tab;
        settle();
    }
    {
        auto* tab = place(new GifTab([](const contracts::GifPayload&) {}, window.get(), true), page.size());
        tab->move(0, 0);
        shoot(QStringLiteral("phone_gif_tab"));
        delete tab;
        settle();
    }
    {
        auto* picker =
            place(new EmojiPanel(
                      {.onPick = [](const QString&) {}, .autofocus = true, .picker = true, .embedded = true},
                      window.get()),
                  QSize(390, 420));
        picker->move(0, 0);
        shoot(QStringLiteral("phone_emoji_picker"));
        picker->search()->line()->setText(QStringLiteral("heart"));
        shoot(QStringLiteral("phone_emoji_picker_search"));
        delete picker;
        settle();
    }
    {
        auto* field = new QTextEdit(window.get());
        field->setGeometry(12, 480, 366, 40);
        field->show();
        SuggestStripHooks hooks;
        hooks.field = field;
        hooks.anchor = field;
        hooks.host = [this]() -> QWidget* { return window.get(); };
        hooks.text = [field] { return field->toPlainText(); };
        hooks.caret = [field] { return field->textCursor().position(); };
        hooks.replace = [](int, int, const QString&) {};
        hooks.sendSticker = [](const contracts::StickerPayload&) {};
        auto* strips = new SuggestStrips(std::move(hooks), field);
        QObject::connect(field, &QTextEdit::textChanged, strips, [strips] { strips->sync(); });
        field->setPlainText(QStringLiteral("so :hea"));
        field->moveCursor(QTextCursor::End);
        strips->sync();
        spin();
        EXPECT_TRUE(strips->shown());
        shoot(QStringLiteral("phone_emoji_strip"));
        delete field;
        settle();
    }
    ui::envOf(window.get()).setTranslator(nullptr);
}

}  // namespace
}  // namespace talemo::expressions
