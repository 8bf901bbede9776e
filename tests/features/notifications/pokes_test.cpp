// Incoming pokes on the fake gateway: the stream, the card over the shell (its time counts only while the
// window has the focus and the pointer is off it), its tap opening the chat, and the window's shake.
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <nlohmann/json.hpp>

#include "core/platform/window_state.h"
#include "features/notifications/poke_controller.h"
#include "features/notifications/screens/poke_screens.h"
#include "features/view/view_controller.h"
#include "phone_screen_fixture.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::notifications;
using namespace std::chrono_literals;

TEST(Shake, OffsetsFollowTheirCurvesAndEndAtRest) {
    struct Case {
        double v, a, dx, dy;
    };
    const Case cases[] = {
        {0, 0, 0, 7},
        {0, 1, 10 * std::sin(1.0) + 4 * std::sin(0.7), 7 * std::cos(1.3)},
        {0.5, 0, 0.25 * (10 * std::sin(21.0) + 4 * std::sin(45.5)), 0.25 * 7 * std::cos(28.5)},
        {1, 0, 0, 0},
        {1, 123, 0, 0},
    };
    for (const auto& c : cases) {
        const QPointF at = shakeOffset(c.v, c.a);
        EXPECT_NEAR(at.x(), c.dx, 1e-9) << c.v << " " << c.a;
        EXPECT_NEAR(at.y(), c.dy, 1e-9) << c.v << " " << c.a;
    }
}

namespace {

Json pokeFrom(const char* id, const char* name) {
    return Json{
        {"from", Json{{"id", id}, {"username", name}, {"displayName", name}, {"discriminator", "0001"}}}};
}

class PokeTest : public test::PhoneScreenTest {
protected:
    void SetUp() override {
        PhoneScreenTest::SetUp();
        platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
        graph->read(pokeControllerProvider);
        auto& pokes = graph->read(pokeControllerProvider.notifier());
        heard =
            pokes.pokes().listen({.onData = [this](const PokeEvent& e) { from.push_back(e.from.username); },
                                  .onError = {},
                                  .onDone = {}});
    }
    void TearDown() override {
        heard.reset();
        delete host;
        PhoneScreenTest::TearDown();
    }
    void showHost() {
        host = new PokeCardHost(window.get());
        host->setGeometry(window->rect());
        host->show();
        settle();
    }
    void poke(const Json& payload) {
        gateway->push(QStringLiteral("poke:received"), payload);
        settle();
    }
    // Moves the kit's clock in 100 ms steps, letting each tick run.
    void pass(std::chrono::milliseconds span) {
        for (auto t = 0ms; t < span; t += 100ms) {
            clock.advance(100ms);
            settle();
        }
    }
    bool cardShown() { return host->card() && host->card()->isVisibleTo(window.get()); }
    QString cardText() { return find<ui::TextBox>("poke-card-text")->text(); }
    QPoint cardCentre() { return host->card()->mapTo(window.get(), host->card()->cardRect().center()); }

    std::vector<QString> from;
    platform::Broadcast<PokeEvent>::Subscription heard;
    PokeCardHost* host = nullptr;
};

// A square of one colour that turns to another when pressed.
class Swatch : public QWidget {
public:
    QColor colour = Qt::red;
    int presses = 0;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour); }
    void mousePressEvent(QMouseEvent*) override {
        ++presses;
        colour = Qt::green;
        update();
    }
};

// The shaken content: a grey ground with the swatch on it.
class ShakePictureTest : public PokeTest {
protected:
    void SetUp() override {
        PokeTest::SetUp();
        ui::setReducedMotion(false);
        content = new QWidget;
        content->setAutoFillBackground(true);
        QPalette ground = content->palette();
        ground.setColor(QPalette::Window, Qt::gray);
        content->setPalette(ground);
        swatch = new Swatch;
        swatch->setParent(content);
        swatch->setGeometry(60, 60, 80, 80);
        layer = new ShakeLayer(content);
        layer->setParent(window.get());
        layer->setGeometry(window->rect());
        layer->show();
        settle();
    }
    void TearDown() override {
        if (host && content->isAncestorOf(host)) host = nullptr;
        delete layer;
        ui::setReducedMotion(true);
        PokeTest::TearDown();
    }
    void frame() {
        clock.advance(16ms);
        settle();
    }
    // The colour the window shows at the swatch's centre, where the swatch really is now.
    QColor shownAtSwatch() {
        const QImage shown = window->grab().toImage();
        return shown.pixelColor(swatch->mapTo(window.get(), swatch->rect().center()));
    }

    QWidget* content = nullptr;
    Swatch* swatch = nullptr;
    ShakeLayer* layer = nullptr;
};

}  // namespace

TEST_F(PokeTest, OnlyAPokeWithASenderRecordReachesTheListeners) {
    poke(pokeFrom("2", "boris"));
    poke(Json{{"from", "boris"}});
    poke(Json::array({1}));
    poke(Json{{"to", "me"}});
    EXPECT_EQ(from, (std::vector<QString>{"boris"}));
}

TEST_F(PokeTest, TheCardCountsSixSecondsOfFocusedUnhoveredTime) {
    showHost();
    EXPECT_FALSE(cardShown());
    poke(pokeFrom("2", "boris"));
    ASSERT_TRUE(cardShown());
    EXPECT_EQ(cardText(), "boris poked you");
    // The card's edges: 24 from the right and the bottom of the content.
    const QRect card = host->card()->cardRect().translated(host->card()->pos());
    EXPECT_EQ(window->width() - card.right() - 1, PokeCardHost::kInset);
    EXPECT_EQ(window->height() - card.bottom() - 1, PokeCardHost::kInset);

    // While the window has no focus the time stands still.
    graph->read(platform::windowFocusProvider.notifier()).set(false);
    pass(10s);
    EXPECT_TRUE(cardShown());
    graph->read(platform::windowFocusProvider.notifier()).set(true);
    pass(5900ms);
    EXPECT_TRUE(cardShown());
    pass(200ms);
    EXPECT_FALSE(cardShown());
}

TEST_F(PokeTest, HoveringHoldsTheCardAndLeavingLeavesAtLeastASecondAndAHalf) {
    showHost();
    poke(pokeFrom("2", "boris"));
    QTest::mouseMove(window->windowHandle(), cardCentre());
    settle();
    pass(10s);
    EXPECT_TRUE(cardShown());
    EXPECT_EQ(host->left(), PokeCardHost::kShowFor);
    // A second poke 3 s after the first: its sender, a fresh 6 s.
    QTest::mouseMove(window->windowHandle(), QPoint(5, 5));
    settle();
    EXPECT_EQ(host->left(), PokeCardHost::kShowFor);
    pass(3s);
    poke(pokeFrom("3", "vera"));
    EXPECT_EQ(cardText(), "vera poked you");
    EXPECT_EQ(host->left(), PokeCardHost::kShowFor);
    pass(5500ms);
    QTest::mouseMove(window->windowHandle(), cardCentre());
    settle();
    QTest::mouseMove(window->windowHandle(), QPoint(5, 5));
    settle();
    EXPECT_EQ(host->left(), PokeCardHost::kAfterHover);
    pass(1400ms);
    EXPECT_TRUE(cardShown());
    pass(200ms);
    EXPECT_FALSE(cardShown());
}

TEST_F(PokeTest, ATapOnTheCardOpensTheChatWithThePoker) {
    gateway->reply(QStringLiteral("dms:start"),
                   Json{{"conversationId", "dm-7"},
                        {"user", Json{{"id", "2"}, {"username", "boris"}, {"displayName", "Boris"}}}});
    showHost();
    poke(pokeFrom("2", "boris"));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, cardCentre());
    settle();
    EXPECT_FALSE(cardShown());
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return graph->read(view::viewControllerProvider).dmId == std::optional<QString>("dm-7");
    }));
    ASSERT_FALSE(gateway->payloads(QStringLiteral("dms:start")).empty());
    EXPECT_EQ(gateway->payloads(QStringLiteral("dms:start")).front().at("userId"), "2");
}

TEST_F(PokeTest, ThePhoneLayoutShowsNoCard) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    showHost();
    poke(pokeFrom("2", "boris"));
    EXPECT_FALSE(cardShown());
    EXPECT_EQ(from.size(), 1u);
}

TEST_F(PokeTest, TheContentShakesOnceAndComesBackButNeverUnderReducedMotion) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("content"));
    auto* layer = new ShakeLayer(content);
    layer->setParent(window.get());
    layer->setGeometry(window->rect());
    layer->show();
    settle();
    // The kit fixture runs with reduced motion: the poke moves nothing.
    poke(pokeFrom("2", "boris"));
    EXPECT_FALSE(layer->shaking());
    EXPECT_EQ(content->pos(), QPoint(0, 0));

    ui::setReducedMotion(false);
    poke(pokeFrom("2", "boris"));
    EXPECT_TRUE(layer->shaking());
    const QSize size = content->size();
    bool moved = false;
    for (int i = 0; i < 20; ++i) {
        clock.advance(16ms);
        settle();
        moved = moved || content->pos() != QPoint(0, 0);
        EXPECT_EQ(content->size(), size);  // moved, never laid out again
    }
    EXPECT_TRUE(moved);
    // A new poke restarts the shake rather than adding a second one.
    poke(pokeFrom("2", "boris"));
    clock.advance(ShakeLayer::kShake);
    settle();
    clock.advance(16ms);
    settle();
    EXPECT_FALSE(layer->shaking());
    EXPECT_EQ(content->pos(), QPoint(0, 0));
    ui::setReducedMotion(true);
    delete layer;
}

TEST_F(ShakePictureTest, APictureFollowsTheContentAndIsDroppedAtTheEnd) {
    poke(pokeFrom("2", "boris"));
    frame();
    ASSERT_TRUE(layer->showsPicture());
    EXPECT_EQ(find<QWidget>("shake-picture")->geometry(), content->geometry());
    EXPECT_EQ(shownAtSwatch(), QColor(Qt::red));
    // A change the content makes on its own shows once the shake is over.
    swatch->colour = Qt::blue;
    swatch->update();
    frame();
    EXPECT_EQ(shownAtSwatch(), QColor(Qt::red));
    clock.advance(ShakeLayer::kShake);
    settle();
    EXPECT_FALSE(layer->shaking());
    EXPECT_FALSE(layer->showsPicture());
    EXPECT_EQ(content->pos(), QPoint(0, 0));
    EXPECT_EQ(shownAtSwatch(), QColor(Qt::blue));
}

TEST_F(ShakePictureTest, APressDuringTheShakeLandsOnTheRealWidgetAndShowsAtOnce) {
    poke(pokeFrom("2", "boris"));
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_TRUE(layer->showsPicture());
    ASSERT_NE(content->pos(), QPoint(0, 0));
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {},
                      swatch->mapTo(window.get(), swatch->rect().center()));
    settle();
    EXPECT_EQ(swatch->presses, 1);
    frame();
    EXPECT_TRUE(layer->showsPicture());
    EXPECT_EQ(shownAtSwatch(), QColor(Qt::green));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {},
                        swatch->mapTo(window.get(), swatch->rect().center()));
}

TEST_F(ShakePictureTest, APictureTakenAgainKeepsWidgetsUnderAnOpacityEffectInPlace) {
    auto* faded = new Swatch;
    faded->colour = Qt::yellow;
    faded->setParent(content);
    faded->setGeometry(200, 40, 60, 60);
    auto* fade = new QGraphicsOpacityEffect(faded);
    faded->setGraphicsEffect(fade);
    faded->show();
    // Shown whole, and halfway through a fade.
    for (const double opacity : {1.0, 0.5}) {
        SCOPED_TRACE(opacity);
        fade->setOpacity(opacity);
        settle();
        const QColor rest =
            window->grab().toImage().pixelColor(faded->mapTo(window.get(), faded->rect().center()));
        poke(pokeFrom("2", "boris"));
        for (int i = 0; i < 3; ++i) frame();
        // The press makes the picture be taken anew while the content stands shifted.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          swatch->mapTo(window.get(), swatch->rect().center()));
        settle();
        frame();
        ASSERT_TRUE(layer->showsPicture());
        const QImage shown = window->grab().toImage();
        EXPECT_EQ(shown.pixelColor(faded->mapTo(window.get(), faded->rect().center())), rest);
        EXPECT_EQ(shown.pixelColor(faded->mapTo(window.get(), QPoint(-4, 30))), QColor(Qt::gray));
        clock.advance(ShakeLayer::kShake);
        settle();
        ASSERT_FALSE(layer->shaking());
    }
}

TEST_F(ShakePictureTest, TheCardsRingKeepsMovingInThePicture) {
    showHost();
    // The card host lies inside the shaken content, as the shell's does.
    host->setParent(content);
    host->setGeometry(content->rect());
    host->show();
    settle();
    poke(pokeFrom("2", "boris"));
    frame();
    ASSERT_TRUE(layer->showsPicture());
    const QRect ring = host->card()->geometry().translated(content->pos());
    const QImage before = window->grab().toImage().copy(ring);
    for (int i = 0; i < 6; ++i) frame();
    const QRect later = host->card()->geometry().translated(content->pos());
    EXPECT_NE(window->grab().toImage().copy(later), before);
}

// A half see-through widget of the window over the layer, as a modal's scrim lies over the content.
class Scrim : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 128)); }
};

TEST_F(ShakePictureTest, WhatLiesAboveTheLayerStaysOutOfThePicture) {
    auto* scrim = new Scrim;
    scrim->setParent(window.get());
    scrim->setAttribute(Qt::WA_TransparentForMouseEvents);
    scrim->setGeometry(0, 0, 120, window->height());  // over the swatch's left half
    scrim->show();
    scrim->raise();
    settle();
    const QPoint underScrim = swatch->mapTo(window.get(), QPoint(20, 40));
    const QPoint beside = swatch->mapTo(window.get(), QPoint(70, 40));
    const QImage rest = window->grab().toImage();
    const QColor dimmed = rest.pixelColor(underScrim);
    ASSERT_NE(dimmed, QColor(Qt::red));
    auto* picture = find<QWidget>("shake-picture");
    // The first picture (a copy of the last frame), then one taken anew after a press.
    poke(pokeFrom("2", "boris"));
    for (const bool pressed : {false, true}) {
        SCOPED_TRACE(pressed ? "taken again" : "first picture");
        if (pressed) {
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                              swatch->mapTo(window.get(), swatch->rect().center()));
            settle();
        }
        frame();
        ASSERT_TRUE(layer->showsPicture());
        const QColor ink = pressed ? QColor(Qt::green) : QColor(Qt::red);
        const QImage drawn = picture->grab().toImage();
        EXPECT_EQ(drawn.pixelColor(swatch->mapTo(content, QPoint(20, 40))), ink);
        EXPECT_EQ(drawn.pixelColor(swatch->mapTo(content, QPoint(70, 40))), ink);
        // On screen the scrim darkens the content once; the content beside it shows as it is.
        const QImage shown = window->grab().toImage();
        const QPoint shift = content->pos();
        if (pressed) {
            EXPECT_EQ(shown.pixelColor(beside + shift), ink);
        } else {
            EXPECT_EQ(shown.pixelColor(underScrim + shift), dimmed);
            EXPECT_EQ(shown.pixelColor(beside + shift), ink);
        }
    }
    delete scrim;
}

TEST_F(ShakePictureTest, AScrollDuringTheShakeShowsInThePicture) {
    auto* area = new QScrollArea(content);
    area->setFrameShape(QFrame::NoFrame);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setGeometry(200, 120, 80, 80);
    auto* page = new QWidget;
    page->setFixedSize(80, 400);
    auto* top = new Swatch;
    top->setParent(page);
    top->setGeometry(0, 0, 80, 200);
    auto* bottom = new Swatch;
    bottom->colour = Qt::blue;
    bottom->setParent(page);
    bottom->setGeometry(0, 200, 80, 200);
    area->setWidget(page);
    area->show();
    settle();
    poke(pokeFrom("2", "boris"));
    for (int i = 0; i < 2; ++i) frame();
    ASSERT_TRUE(layer->showsPicture());
    const auto shownInArea = [&] {
        return window->grab().toImage().pixelColor(area->mapTo(window.get(), area->rect().center()));
    };
    EXPECT_EQ(shownInArea(), QColor(Qt::red));
    // As the smooth wheel scroll moves the bar on its own frames.
    area->verticalScrollBar()->setValue(250);
    frame();
    EXPECT_TRUE(layer->showsPicture());
    EXPECT_EQ(shownInArea(), QColor(Qt::blue));
}
