// The workshop's screens on the fake gateway: the catalogue's first request and its filters, the typing
// pause, "more" while loading, the item page's buttons for owners and others, the stars that enable saving,
// a double tap on more reviews, and what a package does in words.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/control/workshop/screens/workshop_fields.h"
#include "features/control/workshop/screens/workshop_item_view.h"
#include "features/control/workshop/screens/workshop_preview.h"
#include "features/control/workshop/screens/workshop_screen.h"
#include "features/control/workshop/screens/workshop_showcase.h"
#include "features/control/workshop/screens/workshop_suggestions.h"
#include "features/control/workshop/screens/workshop_widgets.h"
#include "features/control/workshop/workshop_controller.h"
#include "manual_clock.h"
#include "review_support.h"
#include "run_task.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using talemo::Json;
using talemo::test::runTask;

namespace {

class Served : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {"controlWorkshop"}};
    }
};

Json card(const std::string& id) {
    return Json{{"id", id}, {"name", "Item " + id}, {"installs", 3}, {"rating", 3.66}, {"ratings", 3}};
}
Json listOf(std::initializer_list<const char*> ids, Json next = nullptr) {
    Json items = Json::array();
    for (const char* id : ids) items.push_back(card(id));
    return Json{{"items", items}, {"next", next}, {"games", Json::array({"Rust"})}};
}
Json review(const std::string& user) {
    return Json{{"user", {{"id", user}, {"name", user}}},
                {"rating", 3},
                {"text", "ok"},
                {"updatedAt", "2026-03-07T12:00:00Z"}};
}
Json page(bool mine, const std::string& status = "published", Json myReview = nullptr) {
    Json p = card("a");
    p["status"] = status;
    p["mine"] = mine;
    p["myReview"] = myReview;
    p["reviews"] = Json::array({review("u1")});
    p["reviewsNext"] = "1";
    p["current"] = Json{{"id", "v1"}, {"version", "1.0"}};
    p["versions"] = Json::array({{{"id", "v1"}, {"version", "1.0"}, {"createdAt", "2026-03-07T12:00:00Z"}}});
    return p;
}

class WorkshopScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake->setConnected(true);
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Served>(); }),
            i18n::translatorProvider.overrideWithValue(translator),
        });
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(1100, 800);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        container.reset();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
    }
    void place(QWidget* w) {
        w->setParent(window.get());
        w->setGeometry(0, 0, 1100, 800);
        w->show();
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }
    void pass(std::chrono::milliseconds total) {
        for (auto t = 0ms; t < total; t += 10ms) {
            clock.advance(10ms);
            settle();
        }
    }
    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }
    bool shown(const QString& key) const {
        QWidget* w = find(key);
        return w && w->isVisibleTo(window.get());
    }
    bool waitShown(const QString& key) {
        return test::spinUntil([&] {
            settle();
            return shown(key);
        });
    }
    // A press as the user makes it: the mouse on the widget's middle.
    void tap(const QString& key) {
        QWidget* w = find(key);
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    bool enabled(const QString& key) const {
        auto* b = find<ui::ChromeButton>(key);
        return b && b->enabledForTap();
    }
    std::vector<Json> lists() const { return fake->payloads("workshop:list"); }
    // Escape where a real key goes: to the focused widget, else to the window.
    void escape() {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), Qt::Key_Escape);
        pass(200ms);
    }

    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    i18n::Translator translator;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
};

}  // namespace

TEST_F(WorkshopScreensTest, TheCatalogueAsksForThisControlAndEachChangeOnce) {
    fake->reply("workshop:list", listOf({"a", "b"}, "2"), {.times = 0});
    place(new WorkshopShowcase(QStringLiteral("c1"), {}));
    ASSERT_TRUE(waitShown("control-workshop-card:a"));
    ASSERT_EQ(lists().size(), 1u);
    EXPECT_EQ(lists()[0], (Json{{"sort", "popular"}, {"forChannelId", "c1"}}));
    EXPECT_EQ(find<ui::TextBox>("control-workshop-card-rating:a")->text(), "3.7");
    // Typing "ab": one request 300 ms after the last key.
    auto* field = find<QLineEdit>("control-workshop-search");
    ASSERT_TRUE(field);
    QTest::keyClicks(field, "ab");
    pass(250ms);
    EXPECT_EQ(lists().size(), 1u);
    pass(100ms);
    ASSERT_EQ(lists().size(), 2u);
    EXPECT_EQ(lists()[1].value("q", ""), "ab");
    // A chip at once; purposes in their fixed order, games sorted; a kind chip tapped twice clears.
    tap("control-workshop-filter:purpose:other");
    tap("control-workshop-filter:purpose:restarts");
    EXPECT_EQ(lists().back()["purposes"], (Json::array({"restarts", "other"})));
    tap("control-workshop-filter:kind:set");
    EXPECT_EQ(lists().back().value("kind", ""), "set");
    tap("control-workshop-filter:kind:set");
    EXPECT_FALSE(lists().back().contains("kind"));
    // "Mine" hides the for-this-control chip and sends no channel; leaving it brings the chip back.
    tap("control-workshop-mine");
    EXPECT_EQ(lists().back().value("mine", false), true);
    EXPECT_FALSE(lists().back().contains("forChannelId"));
    settle();
    EXPECT_FALSE(shown("control-workshop-for-clear"));
    tap("control-workshop-mine");
    settle();
    EXPECT_TRUE(shown("control-workshop-for-clear"));
    EXPECT_EQ(lists().back().value("forChannelId", ""), "c1");
    // A chosen game the server no longer lists keeps its chip.
    tap("control-workshop-filter:game:Rust");
    fake->reply("workshop:list",
                Json{{"items", Json::array({card("a")})}, {"next", nullptr}, {"games", Json::array()}},
                {.first = true});
    tap("control-workshop-for-clear");
    settle();
    EXPECT_TRUE(shown("control-workshop-filter:game:Rust"));
}

// A tile's description takes two lines' height (the second cut with "…"); the chip box is as high as all
// its rows whenever its chips change, and the tiles start under it.
TEST_F(WorkshopScreensTest, TilesShowTwoLinesAndTheChipBoxHoldsAllItsRows) {
    Json first = listOf({"a"});
    first["items"][0]["description"] =
        "Runs a weekly event night: announcements an hour before, a countdown in the chat, the server's "
        "message of the day and a restart once it is over, with a note to the staff channel.";
    fake->reply("workshop:list", first, {.first = true});
    place(new WorkshopShowcase(QStringLiteral("c1"), {}));
    ASSERT_TRUE(waitShown("control-workshop-card:a"));
    auto* description = find<ui::TextBox>("control-workshop-card-description:a");
    ASSERT_TRUE(description);
    const int line = int(std::ceil(13 * description->style().height));
    EXPECT_GE(description->height(), 2 * line - 1);
    EXPECT_EQ(description->height(), description->heightForWidth(description->width()));
    auto* tile = find("control-workshop-card:a");
    EXPECT_LE(description->mapTo(tile, QPoint(0, description->height())).y(), tile->height());
    const auto chipsHeld = [&] {
        QWidget* box = find("control-workshop-chips");
        QWidget* tiles = find("control-workshop-tiles");
        if (!box || !tiles) return std::string("no chip box");
        int bottom = 0;
        for (auto* chip : box->findChildren<WorkshopChip*>(Qt::FindDirectChildrenOnly))
            if (chip->isVisibleTo(window.get())) bottom = std::max(bottom, chip->geometry().bottom() + 1);
        if (bottom > box->height())
            return "chips reach " + std::to_string(bottom) + " in a box of " + std::to_string(box->height());
        if (tiles->isVisibleTo(window.get()) && tiles->y() < box->y() + box->height())
            return std::string("the tiles start inside the chip box");
        return std::string();
    };
    EXPECT_EQ(chipsHeld(), "");
    // New games come with a later list: their chips join the box's last row or a new one.
    Json more = listOf({"a"});
    more["items"][0]["description"] = first["items"][0]["description"];
    more["games"] = Json::array({"Arma 3", "DayZ", "Rust", "Space Engineers", "Valheim", "Minecraft"});
    fake->reply("workshop:list", more, {.times = 0});
    for (const char* key : {"control-workshop-mine", "control-workshop-mine", "control-workshop-for-clear",
                            "control-workshop-for"}) {
        SCOPED_TRACE(key);
        tap(key);
        pass(50ms);
        ASSERT_TRUE(shown("control-workshop-filter:game:Valheim"));
        EXPECT_EQ(chipsHeld(), "");
    }
}

TEST_F(WorkshopScreensTest, MoreIsDisabledWhileLoadingAndAForeignListWaits) {
    // A list of another control is not shown while this screen's own search runs.
    fake->reply("workshop:list", listOf({"x"}));
    runTask(container->read(workshopControllerProvider.notifier())
                .search(WorkshopController::suggestionsQuery("other")));
    fake->reply("workshop:list", listOf({"a", "b"}, "2"), {.delay = 100ms});
    place(new WorkshopShowcase(QStringLiteral("c1"), {}));
    EXPECT_FALSE(shown("control-workshop-card:x"));
    EXPECT_TRUE(shown("control-workshop-loading"));
    pass(120ms);
    ASSERT_TRUE(waitShown("control-workshop-more"));
    fake->reply("workshop:list", listOf({"c"}), {.delay = 100ms});
    tap("control-workshop-more");
    EXPECT_FALSE(enabled("control-workshop-more"));
    tap("control-workshop-more");
    pass(120ms);
    EXPECT_EQ(lists().size(), 3u);
    EXPECT_TRUE(waitShown("control-workshop-card:c"));
    EXPECT_FALSE(shown("control-workshop-more"));
}

TEST_F(WorkshopScreensTest, OwnersAndOthersSeeTheirButtons) {
    struct Case {
        bool mine;
        const char* status;
        bool unpublish, republish, report, editor;
    };
    const Case cases[] = {
        {true, "published", true, false, false, false},
        {true, "unpublished", false, true, false, false},
        {false, "published", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.mine ? " mine" : ""));
        fake->reply("workshop:get", page(c.mine, c.status));
        auto* view = new WorkshopItemView(QStringLiteral("a"), QStringLiteral("c1"), [] {});
        place(view);
        ASSERT_TRUE(waitShown("control-workshop-versions"));
        EXPECT_EQ(shown("control-workshop-unpublish"), c.unpublish);
        EXPECT_EQ(shown("control-workshop-republish"), c.republish);
        EXPECT_EQ(shown("control-workshop-report"), c.report);
        EXPECT_EQ(shown("control-workshop-review-save"), c.editor);
        EXPECT_TRUE(shown("control-workshop-back"));
        delete view;
        settle();
    }
    // No viewer is left: the page is gone from the state.
    EXPECT_FALSE(container->read(workshopControllerProvider).pageOf("a"));
}

TEST_F(WorkshopScreensTest, StarsEnableSavingAndMoreReviewsRunsOnce) {
    fake->reply("workshop:get", page(false), {.times = 0});
    place(new WorkshopItemView(QStringLiteral("a"), QStringLiteral("c1"), {}));
    ASSERT_TRUE(waitShown("control-workshop-review-save"));
    EXPECT_FALSE(shown("control-workshop-back"));
    EXPECT_FALSE(enabled("control-workshop-review-save"));
    EXPECT_FALSE(shown("control-workshop-review-delete"));
    tap("control-workshop-review-star:3");
    settle();
    EXPECT_TRUE(enabled("control-workshop-review-save"));
    // Two taps on more reviews: one request, each reviewer once.
    fake->reply("workshop:reviews",
                Json{{"reviews", Json::array({review("u1"), review("u2")})}, {"next", nullptr}},
                {.delay = 100ms});
    tap("control-workshop-reviews-more");
    tap("control-workshop-reviews-more");
    pass(150ms);
    EXPECT_EQ(fake->payloads("workshop:reviews").size(), 1u);
    ASSERT_TRUE(waitShown("control-workshop-review:u2"));
    EXPECT_EQ(window->findChildren<QWidget*>("control-workshop-review:u1").size(), 1);
    EXPECT_FALSE(shown("control-workshop-reviews-more"));
    // Saving sends the stars and the trimmed text.
    fake->reply("workshop:review:set", Json{{"rating", 3.0}, {"ratings", 4}, {"review", review("me")}});
    tap("control-workshop-review-save");
    pass(50ms);
    ASSERT_EQ(fake->payloads("workshop:review:set").size(), 1u);
    EXPECT_EQ(fake->payloads("workshop:review:set")[0], (Json{{"itemId", "a"}, {"rating", 3}, {"text", ""}}));
}

TEST(WorkshopWords, KindsAndEvents) {
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    const auto payload = contracts::WorkshopPayload::fromJson(Json{
        {"slots", Json::array({{{"key", "a"}, {"connections", {"rcon"}}, {"rcon", "source"}},
                               {{"key", "b"}, {"connections", {"rcon"}}}})},
        {"scenarios", Json::array({{{"key", "s1"}, {"name", "One"}}, {{"key", "s2"}, {"name", "Two"}}})}});
    EXPECT_EQ(workshopKindWords(tr, payload, "rcon"),
              tr.t("control.workshop.protocol.source") + ", " + tr.t("control.workshop.does.rconNone"));
    EXPECT_EQ(workshopKindWords(tr, contracts::WorkshopPayload{}, "rcon"), "RCON");
    EXPECT_EQ(workshopKindWords(tr, payload, "webhook"), "webhook");
    const auto event = [](const char* type, const char* scenario, std::optional<const char*> detail) {
        Json j{{"type", type}, {"scenario", scenario}};
        if (detail) j["detail"] = *detail;
        return contracts::WorkshopEvent::fromJson(j);
    };
    EXPECT_EQ(workshopEventWords(tr, payload, event("on_schedule", "s2", R"({"mode":"interval","every":5})")),
              "Two — On Schedule · " + tr.t("control.schedule.every", {{"n", "5"}}));
    EXPECT_EQ(workshopEventWords(tr, payload, event("on_schedule", "s1", R"({"mode":"moon"})")),
              "One — On Schedule");
    EXPECT_EQ(workshopEventWords(tr, payload, event("on_schedule", "s1", "not json")),
              "One — On Schedule · not json");
    const auto single = contracts::WorkshopPayload::fromJson(
        Json{{"scenarios", Json::array({{{"key", "s1"}, {"name", "One"}}})}});
    EXPECT_EQ(workshopEventWords(tr, single, event("on_button", "s1", "Go")), "On Button · Go");
}

TEST_F(WorkshopScreensTest, SettingsStartFromTheirDefaultsUnderOneHeaderPerScenario) {
    const auto setting = [](const char* scenario, const char* name, const char* type, Json def) {
        return contracts::WorkshopSetting::fromJson(
            Json{{"scenario", scenario},
                 {"scenarioName", std::string("Scenario ") + scenario},
                 {"name", name},
                 {"type", type},
                 {"default", def}});
    };
    std::vector<std::shared_ptr<WorkshopAnswer>> answers{
        std::make_shared<WorkshopAnswer>(setting("a", "text", "string", "abc")),
        std::make_shared<WorkshopAnswer>(setting("a", "count", "number", 5)),
        std::make_shared<WorkshopAnswer>(setting("b", "loud", "boolean", true)),
        std::make_shared<WorkshopAnswer>(setting("b", "where", "channel", "c9")),
    };
    EXPECT_EQ(answers[0]->text, "abc");
    EXPECT_EQ(answers[1]->text, "5");
    EXPECT_TRUE(answers[2]->flag);
    EXPECT_EQ(answers[2]->text, "");
    EXPECT_FALSE(answers[3]->channel.has_value());
    int changes = 0;
    place(new WorkshopSettingsFields(answers, [&] { ++changes; }));
    EXPECT_EQ(window->findChildren<QWidget*>("control-workshop-install-header").size(), 2);
    auto* field = find<QLineEdit>("control-workshop-install-setting:a:text");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "abc");
    QTest::keyClicks(field, "d");
    EXPECT_EQ(answers[0]->text, "abcd");
    tap("control-workshop-install-setting:b:loud");
    EXPECT_FALSE(answers[2]->flag);
    EXPECT_EQ(changes, 2);
}

TEST_F(WorkshopScreensTest, CommandLinesAndTickRows) {
    const auto command = [](const char* text, bool destructive) {
        return contracts::WorkshopCommand::fromJson(
            Json{{"kind", "rcon"}, {"text", text}, {"destructive", destructive}});
    };
    auto* empty = new WorkshopCommandLine(command("", false));
    place(empty);
    EXPECT_FALSE(empty->findChild<QWidget*>("control-workshop-command-danger"));
    auto* danger = new WorkshopCommandLine(command("kick x", true), QColor(Qt::green));
    place(danger);
    EXPECT_TRUE(danger->findChild<QWidget*>("control-workshop-command-danger"));
    // A row without a change action does not respond.
    auto* fixed = new WorkshopCheckRow(QStringLiteral("Fixed"), true, {});
    fixed->setObjectName(QStringLiteral("fixed"));
    place(fixed);
    tap("fixed");
    EXPECT_TRUE(fixed->value());
    // Ticked: the mark is drawn in the colour of content on the accent (the ground's), not in white.
    const QImage drawn = fixed->grab().toImage();
    const ui::Tokens& tokens = ui::tokensOf(fixed);
    const qreal ratio = drawn.devicePixelRatio();
    int marked = 0, white = 0;
    const QRect box = fixed->boxRect();
    for (int y = int(box.top() * ratio); y < int((box.bottom() + 1) * ratio); ++y)
        for (int x = int(box.left() * ratio); x < int((box.right() + 1) * ratio); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            if (std::abs(c.red() - tokens.bg.red()) + std::abs(c.green() - tokens.bg.green()) +
                    std::abs(c.blue() - tokens.bg.blue()) <
                40)
                ++marked;
            if (c.red() > 240 && c.green() > 240 && c.blue() > 240) ++white;
        }
    EXPECT_GT(marked, 4);
    EXPECT_EQ(white, 0);
    bool asked = false;
    auto* row = new WorkshopCheckRow(QStringLiteral("Row"), false, [&](bool v) { asked = v; });
    row->setObjectName(QStringLiteral("row"));
    place(row);
    tap("row");
    EXPECT_TRUE(asked);
}

TEST_F(WorkshopScreensTest, SuggestionsShowForManagersOnly) {
    for (const bool manage : {true, false}) {
        fake->reply("workshop:list", listOf({"a", "b"}));
        auto* strip = new WorkshopSuggestions(QStringLiteral("c1"), manage);
        place(strip);
        pass(30ms);
        EXPECT_EQ(fake->payloads("workshop:list").back().value("limit", 0), 3);
        EXPECT_EQ(shown("control-workshop-suggest:a"), manage);
        EXPECT_EQ(strip->isVisible(), manage);
        delete strip;
    }
}

// The phone form: a back button over the catalogue and the item page, tiles the width of the page, no
// previews; back leaves the item first, then the page. With TALEMO_REVIEW_DIR set it writes its pictures.
TEST_F(WorkshopScreensTest, ThePhoneFormGoesBackFromTheItemThenThePage) {
    const QString dir = test::openReviewDir();
    if (!dir.isEmpty()) {
        ASSERT_TRUE(ui::loadAppFonts());
    }
    window->resize(400, 760);
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    fake->reply("workshop:list", listOf({"a", "b"}), {.times = 0});
    Json p = page(false);
    p["current"]["payload"] = Json{{"scenarios", Json::array({{{"key", "s1"}, {"name", "One"}}})}};
    fake->reply("workshop:get", p, {.times = 0});
    openWorkshop(window.get(), QStringLiteral("c1"));
    ASSERT_TRUE(waitShown("control-workshop-card:a"));
    EXPECT_TRUE(shown("control-workshop-phone-back"));
    EXPECT_FALSE(shown("control-workshop-close"));
    EXPECT_GT(find("control-workshop-card:a")->width(), 340);
    if (!dir.isEmpty())
        test::writeReviewPicture(window->grab(), dir, QStringLiteral("workshop-phone-catalogue"));
    tap("control-workshop-card:a");
    ASSERT_TRUE(waitShown("control-workshop-review:u1"));
    EXPECT_FALSE(shown("control-workshop-back"));
    EXPECT_FALSE(shown("control-workshop-preview-frame"));
    if (!dir.isEmpty()) test::writeReviewPicture(window->grab(), dir, QStringLiteral("workshop-phone-item"));
    tap("control-workshop-phone-back");
    ASSERT_TRUE(waitShown("control-workshop-card:a"));
    EXPECT_FALSE(find("control-workshop-review:u1"));
    tap("control-workshop-phone-back");
    pass(50ms);
    EXPECT_FALSE(shown("control-workshop"));
    // Opened on an item, back closes the page.
    openWorkshop(window.get(), QStringLiteral("c1"), QStringLiteral("a"));
    ASSERT_TRUE(waitShown("control-workshop-review:u1"));
    tap("control-workshop-phone-back");
    pass(50ms);
    EXPECT_FALSE(shown("control-workshop"));
}

// A review's stars: as many filled as its rating, the rest drawn as outlines that look emptier.
TEST_F(WorkshopScreensTest, EmptyReviewStarsAreDrawnApartFromFullOnes) {
    const QString dir = test::openReviewDir();
    if (!dir.isEmpty()) {
        ASSERT_TRUE(ui::loadAppFonts());
        test::addReviewGround(window.get());
    }
    fake->reply("workshop:get", page(false), {.times = 0});
    place(new WorkshopItemView(QStringLiteral("a"), QStringLiteral("c1"), {}));
    ASSERT_TRUE(waitShown("control-workshop-review-stars:u1"));
    QWidget* line = find("control-workshop-review-stars:u1");
    EXPECT_EQ(line->accessibleName(), QStringLiteral("★★★☆☆"));
    const auto stars = line->findChildren<ui::AppIcon*>();
    ASSERT_EQ(stars.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(stars[i]->icon(), i < 3 ? ui::AppIconName::starFill : ui::AppIconName::star) << i;
    // A filled star is inked at its middle; an empty one shows the ground there.
    const auto middleInked = [](QWidget* w) {
        const QImage img = w->grab().toImage();
        return img.pixelColor(img.width() / 2, img.height() / 2 + 1) != img.pixelColor(0, 0);
    };
    EXPECT_TRUE(middleInked(stars[0]));
    EXPECT_FALSE(middleInked(stars[4]));
    if (!dir.isEmpty())
        test::writeReviewPicture(window->grab(), dir, QStringLiteral("workshop-review-stars"));
}

// Escape on an item reached from a tile goes back to the catalogue, on the catalogue it closes the screen;
// opened on an item, Escape closes the screen at once, and the catalogue's first search ran all the same.
TEST_F(WorkshopScreensTest, EscapeGoesBackFromATileAndClosesOtherwise) {
    fake->reply("workshop:list", listOf({"a", "b"}), {.times = 0});
    fake->reply("workshop:get", page(false), {.times = 0});
    openWorkshop(window.get(), QStringLiteral("c1"));
    ASSERT_TRUE(waitShown("control-workshop-card:a"));
    tap("control-workshop-card:a");
    ASSERT_TRUE(waitShown("control-workshop-review:u1"));
    escape();
    EXPECT_TRUE(shown("control-workshop-card:a"));
    EXPECT_FALSE(find("control-workshop-review:u1"));
    EXPECT_TRUE(shown("control-workshop"));
    escape();
    EXPECT_FALSE(shown("control-workshop"));
    const std::size_t before = lists().size();
    openWorkshop(window.get(), QStringLiteral("c1"), QStringLiteral("a"));
    ASSERT_TRUE(waitShown("control-workshop-review:u1"));
    ASSERT_EQ(lists().size(), before + 1);
    EXPECT_EQ(lists().back(), (Json{{"sort", "popular"}, {"forChannelId", "c1"}}));
    escape();
    EXPECT_FALSE(shown("control-workshop"));
}

// Escape still closes the catalogue, or goes back from an item, after the chips pressed before it were
// rebuilt (the chip for this control changes its key with its state; an item's preview chips follow the
// chosen scenario).
TEST_F(WorkshopScreensTest, EscapeWorksAfterTheChipsArePressed) {
    Json withScenarios = page(false);
    withScenarios["current"]["payload"] = Json{
        {"scenarios", Json::array({{{"key", "s1"}, {"name", "One"}}, {{"key", "s2"}, {"name", "Two"}}})}};
    fake->reply("workshop:list", listOf({"a", "b"}), {.times = 0});
    fake->reply("workshop:get", withScenarios, {.times = 0});
    struct Case {
        const char* name;
        bool onItem;
        std::vector<const char*> taps;
        bool focusGone = false;  // the focused widget went away: the key goes to the window
    };
    const Case cases[] = {
        {"for this control", false, {"control-workshop-for-clear"}},
        {"for this control twice", false, {"control-workshop-for-clear", "control-workshop-for"}},
        {"mine on and off, then for this control",
         false,
         {"control-workshop-mine", "control-workshop-mine", "control-workshop-for-clear"}},
        {"a preview chip", true, {"control-workshop-preview:s2"}},
        {"two preview chips", true, {"control-workshop-preview:s2", "control-workshop-preview:s1"}},
        {"nothing focused on the catalogue", false, {"control-workshop-mine"}, true},
        {"nothing focused on an item", true, {"control-workshop-preview:s2"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openWorkshop(window.get(), QStringLiteral("c1"));
        ASSERT_TRUE(waitShown("control-workshop-card:a"));
        if (c.onItem) {
            tap("control-workshop-card:a");
            ASSERT_TRUE(waitShown("control-workshop-preview:s2"));
        }
        for (const char* key : c.taps) {
            ASSERT_TRUE(waitShown(key)) << key;
            const QPointer<QWidget> pressed = find(key);
            tap(key);
            pass(50ms);
            ASSERT_TRUE(pressed) << key;
            EXPECT_EQ(QApplication::focusWidget(), pressed.data()) << key;
        }
        if (c.focusGone) {
            QApplication::focusWidget()->clearFocus();
            ASSERT_FALSE(QApplication::focusWidget());
        }
        escape();
        EXPECT_EQ(shown("control-workshop"), c.onItem);
        if (c.onItem) {
            EXPECT_FALSE(find("control-workshop-preview:s1"));
            EXPECT_TRUE(shown("control-workshop-card:a"));
            escape();
        }
        EXPECT_FALSE(shown("control-workshop"));
        settle();
    }
}

// A chip of this screen keeps the list on screen while its search runs; the answer then replaces it.
TEST_F(WorkshopScreensTest, TheListStaysWhileTheScreensOwnSearchRuns) {
    fake->reply("workshop:list", listOf({"a", "b"}), {.first = true});
    place(new WorkshopShowcase(QStringLiteral("c1"), {}));
    ASSERT_TRUE(waitShown("control-workshop-card:a"));
    for (const char* key : {"control-workshop-mine", "control-workshop-mine", "control-workshop-for-clear"}) {
        SCOPED_TRACE(key);
        fake->reply("workshop:list", listOf({"a", "b"}), {.delay = 100ms, .times = 1, .first = true});
        tap(key);
        pass(50ms);
        EXPECT_TRUE(shown("control-workshop-card:a"));
        EXPECT_FALSE(shown("control-workshop-loading"));
        pass(100ms);
        EXPECT_TRUE(shown("control-workshop-card:a"));
    }
}

// A package's graph comes from strangers: one too large to draw is not drawn at all, and a node placed
// absurdly far away is drawn within reach, so the view fits a graph of sane size.
TEST_F(WorkshopScreensTest, AForeignGraphTooLargeIsNotDrawnAndAFarNodeIsKeptWithinReach) {
    const auto nodesOf = [](int count, double farX) {
        Json nodes = Json::array();
        for (int i = 0; i < count; ++i)
            nodes.push_back({{"id", "n" + std::to_string(i)},
                             {"type", "log"},
                             {"x", i == 0 ? farX : 40.0 * i},
                             {"y", 0}});
        return Json{{"nodes", nodes}, {"wires", Json::array()}};
    };
    Json item = page(false);
    item["current"]["payload"] =
        Json{{"scenarios", Json::array({
                               {{"key", "big"}, {"name", "Big"}, {"graph", nodesOf(2001, 0)}},
                               {{"key", "far"}, {"name", "Far"}, {"graph", nodesOf(3, 1e12)}},
                           })}};
    fake->reply("workshop:list", listOf({"a"}), {.times = 0});
    fake->reply("workshop:get", item, {.times = 0});
    fake->reply("control:catalog",
                Json{{"nodes", Json::object()}, {"commands", Json::object()}, {"validation", Json::object()}},
                {.times = 0});
    openWorkshop(window.get(), QStringLiteral("c1"));
    ASSERT_TRUE(waitShown("control-workshop-card:a"));
    tap("control-workshop-card:a");
    ASSERT_TRUE(waitShown("control-workshop-preview:far"));
    tap("control-workshop-preview:far");
    ASSERT_TRUE(waitShown("control-workshop-canvas:far"));
    auto* preview = window->findChild<WorkshopGraphPreview*>(QStringLiteral("control-workshop-preview"));
    ASSERT_TRUE(preview);
    ASSERT_TRUE(preview->fitted());
    // Fitted around a node at 10^6 at most: the view's offset stays within that reach times the scale.
    EXPECT_TRUE(std::isfinite(preview->offset().x()));
    EXPECT_LE(std::abs(preview->offset().x()), 2e6 * preview->scale() + preview->width());

    // The same catalogue, a graph of 2,001 nodes: not drawn.
    tap("control-workshop-preview:big");
    ASSERT_TRUE(waitShown("control-workshop-preview-none"));
    EXPECT_EQ(find<ui::TextBox>("control-workshop-preview-none")->text(),
              translator.t("control.workshop.preview.none"));
    EXPECT_FALSE(shown("control-workshop-canvas:big"));
    EXPECT_FALSE(shown("control-workshop-canvas:far"));
}
