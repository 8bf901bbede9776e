#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
#include <functional>
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "core/state/owner_token.h"
#include "example_screen.h"
#include "kit_fixture.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/ui_scale.h"

namespace talemo::test {
namespace {

using example::Channel;
using example::ChannelRow;
using example::channelsProvider;
using example::ChannelsScreen;

class ScreenKit : public KitTest {
protected:
    example::ChannelsController& channels() { return container.read(channelsProvider.notifier()); }
};

TEST_F(ScreenKit, ChangesOfOneTurnGiveOneRefresh) {
    auto* screen = new ChannelsScreen(window.get());
    screen->show();
    channels().setChannels({{"a", "general", 0}, {"b", "random", 2}});
    channels().setTitle("Lobby");
    channels().rename("a", "news");
    EXPECT_EQ(screen->refreshCount(), 0) << "nothing runs before the event loop turns";
    settle();
    EXPECT_EQ(screen->refreshCount(), 1);
    EXPECT_EQ(find<ui::TextBox>("channels-title")->text(), "Lobby");
    ASSERT_NE(find<ChannelRow>("channel:a"), nullptr);
    ASSERT_NE(find<ChannelRow>("channel:b"), nullptr);
}

TEST_F(ScreenKit, KeyedRowsAreReusedAndOnlyTheChangedOneUpdates) {
    auto* screen = new ChannelsScreen(window.get());
    screen->show();
    channels().setChannels({{"a", "general", 0}, {"b", "random", 2}, {"c", "help", 0}});
    settle();
    ChannelRow* a = find<ChannelRow>("channel:a");
    ChannelRow* b = find<ChannelRow>("channel:b");
    a->setFocus(Qt::TabFocusReason);
    channels().rename("b", "off-topic");
    settle();
    EXPECT_EQ(find<ChannelRow>("channel:a"), a);
    EXPECT_EQ(find<ChannelRow>("channel:b"), b);
    EXPECT_EQ(a->updates, 1);
    EXPECT_EQ(b->updates, 2);
    EXPECT_TRUE(a->hasFocus()) << "focus survives a refresh";
    // Reordering and removing keep the surviving widgets.
    channels().setChannels({{"c", "help", 0}, {"a", "general", 0}});
    settle();
    EXPECT_EQ(find<ChannelRow>("channel:b"), nullptr);
    EXPECT_EQ(find<ChannelRow>("channel:a"), a);
    auto* layout = static_cast<QBoxLayout*>(screen->layout());
    EXPECT_LT(layout->indexOf(find<ChannelRow>("channel:c")), layout->indexOf(a));
}

// Cells of a grid kept by key: a changed look remakes one cell, a removed key moves the cells after it back
// one place in reading order, and the kept ones stay the same widgets.
TEST_F(ScreenKit, KeyedCellsKeepTheirWidgetsAndFollowTheOrder) {
    QWidget host;
    auto* grid = new QGridLayout(&host);
    ui::KeyedRows cells(grid, 2);
    const auto fill = [&](const std::vector<std::pair<QString, int>>& items) {
        cells.begin();
        for (const auto& item : items)
            cells.put(item.first, item.second, [&] {
                auto* w = new QWidget;
                w->setObjectName(item.first);
                return w;
            });
        cells.end();
        settle();
    };
    const auto at = [&](int row, int column) {
        QLayoutItem* item = grid->itemAtPosition(row, column);
        return item ? item->widget() : nullptr;
    };
    fill({{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}});
    const QPointer<QWidget> a = cells.at("a"), b = cells.at("b"), c = cells.at("c"), d = cells.at("d");
    EXPECT_EQ(at(1, 1), d.data());
    fill({{"a", 1}, {"c", 2}, {"d", 1}});
    EXPECT_FALSE(b);
    EXPECT_EQ(cells.at("a"), a.data());
    EXPECT_EQ(cells.at("d"), d.data());
    EXPECT_NE(cells.at("c"), c.data());
    EXPECT_EQ(at(0, 0), a.data());
    EXPECT_EQ(at(0, 1), cells.at("c"));
    EXPECT_EQ(at(1, 0), d.data());
    EXPECT_EQ(at(1, 1), nullptr);
    EXPECT_EQ(grid->count(), 3);
}

// Picks for a list that takes all its rows at once: an unchanged look gives the kept widget back in the new
// order, a changed look a new one, and a key not picked is forgotten (a later pick of it makes a new row).
TEST_F(ScreenKit, KeyedPicksGiveKeptRowsAndForgetTheKeysNotPicked) {
    ui::KeyedPicks picks;
    std::vector<std::unique_ptr<QWidget>> made;
    const auto pass = [&](const std::vector<std::pair<QString, int>>& items) {
        std::vector<QWidget*> rows;
        picks.begin();
        for (const auto& [key, look] : items)
            rows.push_back(picks.pick(key, look, [&, key = key] {
                made.push_back(std::make_unique<QWidget>());
                made.back()->setObjectName(key);
                return made.back().get();
            }));
        picks.end();
        return rows;
    };
    const auto first = pass({{"a", 1}, {"b", 1}, {"c", 1}});
    ASSERT_EQ(made.size(), 3u);
    const auto second = pass({{"c", 1}, {"a", 2}, {"b", 1}});
    EXPECT_EQ(second[0], first[2]) << "an unchanged look keeps its widget";
    EXPECT_EQ(second[2], first[1]);
    EXPECT_NE(second[1], first[0]) << "a changed look makes the row again";
    EXPECT_EQ(second[1]->objectName(), QStringLiteral("a"));
    EXPECT_EQ(made.size(), 4u);
    const auto third = pass({{"c", 1}});
    EXPECT_EQ(third[0], first[2]);
    EXPECT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks.at(QStringLiteral("b")), nullptr);
    const auto fourth = pass({{"b", 1}, {"c", 1}});
    EXPECT_NE(fourth[0], first[1]) << "a key forgotten is made anew";
    EXPECT_EQ(fourth[1], first[2]);
    // A kept widget deleted by its container is made again on its next pick.
    for (auto& w : made)
        if (w.get() == first[2]) w.reset();
    const auto fifth = pass({{"b", 1}, {"c", 1}});
    EXPECT_EQ(fifth[0], fourth[0]);
    ASSERT_NE(fifth[1], nullptr);
    EXPECT_EQ(fifth[1]->objectName(), QStringLiteral("c"));
}

// A cleared keyed list deletes its rows (one already deleted elsewhere among them) and the next update
// makes every row again.
TEST_F(ScreenKit, AClearedKeyedListDeletesItsRowsAndTheNextUpdateMakesThemAgain) {
    auto* list = new QWidget(window.get());
    auto* column = new QVBoxLayout(list);
    ui::KeyedList<QWidget> rows(column);
    int made = 0;
    const auto fill = [&](const std::vector<QString>& keys) {
        rows.update(
            keys,
            [&](const QString&) {
                ++made;
                return new QWidget(list);
            },
            [](QWidget*, const QString&) {});
    };
    fill({"a", "b", "c"});
    const QPointer<QWidget> a = rows.at("a"), b = rows.at("b");
    delete rows.at("c");
    rows.clear();
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(rows.size(), 0U);
    EXPECT_EQ(column->count(), 0);
    fill({"b", "a"});
    EXPECT_EQ(made, 5);
    ASSERT_NE(rows.at("a"), nullptr);
    EXPECT_EQ(rows.at("a")->objectName(), QStringLiteral("a"));
    EXPECT_EQ(column->indexOf(rows.at("b")), 0);
    EXPECT_EQ(column->indexOf(rows.at("a")), 1);
}

// A row that goes while it holds the focus (its button was just pressed) leaves the focus with the list, not
// on the next row as if by Tab: that row shows no keyboard focus ring.
TEST_F(ScreenKit, ARowThatGoesWithTheFocusLeavesItWithTheList) {
    auto* list = new QWidget(window.get());
    auto* column = new QVBoxLayout(list);
    ui::KeyedRows rows(column);
    const auto fill = [&](const QStringList& keys) {
        rows.begin();
        for (const QString& key : keys)
            rows.put(key, 0, [&] {
                auto* button = new ui::ChromeButton(list);
                button->setObjectName(key);
                button->setOnTap([] {});
                button->setFixedSize(100, 30);
                return button;
            });
        rows.end();
        settle();
    };
    list->show();
    fill({"a", "b", "c"});
    rows.at("b")->setFocus(Qt::MouseFocusReason);
    settle();
    ASSERT_TRUE(rows.at("b")->hasFocus());
    fill({"a", "c"});
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_FALSE(static_cast<ui::ChromeButton*>(rows.at("c"))->state().focused);
}

// A row made again while it holds the keyboard's focus passes it, with its ring, to the row made in its
// place; a kept row that moves keeps the alignment it was given.
TEST_F(ScreenKit, ARowMadeAgainWithTheFocusPassesItOnAndAMovedRowKeepsItsAlignment) {
    auto* list = new QWidget(window.get());
    auto* column = new QVBoxLayout(list);
    ui::KeyedRows rows(column);
    const auto fill = [&](const std::vector<std::pair<QString, int>>& items) {
        rows.begin();
        for (const auto& [key, look] : items)
            rows.put(key, look, [&, key = key] {
                auto* button = new ui::ChromeButton(list);
                button->setObjectName(key);
                button->setOnTap([] {});
                button->setFixedSize(100, 30);
                return button;
            });
        rows.end();
        settle();
    };
    list->show();
    fill({{"a", 0}, {"b", 0}});
    column->setAlignment(rows.at("b"), Qt::AlignRight);
    rows.at("a")->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_TRUE(static_cast<ui::ChromeButton*>(rows.at("a"))->state().focused);
    const QPointer<QWidget> before = rows.at("a");
    fill({{"b", 0}, {"a", 1}});
    ASSERT_NE(rows.at("a"), before.data());
    EXPECT_EQ(QApplication::focusWidget(), rows.at("a"));
    EXPECT_TRUE(static_cast<ui::ChromeButton*>(rows.at("a"))->state().focused) << "no focus ring";
    EXPECT_EQ(column->itemAt(0)->widget(), rows.at("b"));
    EXPECT_EQ(column->itemAt(0)->alignment(), Qt::AlignRight);
}

TEST_F(ScreenKit, BindingEndsWithTheWidget) {
    auto* screen = new ChannelsScreen(window.get());
    delete screen;
    channels().setTitle("after");
    settle();
    SUCCEED();
}

// A screen made before it sits in its window (a route's content) starts watching once placed, and keeps the
// container it bound to when the window's env moves on to the next account's.
class PlacedScreen : public ui::Screen {
public:
    using ui::Screen::Screen;
    explicit PlacedScreen(QWidget* parent = nullptr) : ui::Screen(parent) { bindWhenPlaced(); }
    QString title;

protected:
    void bind() override {
        watch(channelsProvider);
        refresh();
    }
    void refresh() override { title = read(channelsProvider).title; }
};

TEST_F(ScreenKit, AScreenMadeOutsideItsWindowBindsOncePlacedAndKeepsItsContainer) {
    channels().setTitle("first");
    auto* screen = new PlacedScreen;
    EXPECT_FALSE(screen->bound());
    auto* holder = new QWidget;
    screen->setParent(holder);
    EXPECT_FALSE(screen->bound()) << "a parent outside any window has no container";
    holder->setParent(window.get());
    holder->show();
    settle();
    ASSERT_TRUE(screen->bound()) << "bound when shown in the window";
    EXPECT_EQ(screen->title, "first");

    // The env moves on: the screen stays on the container it bound to.
    state::ProviderContainer next;
    ui::envOf(window.get()).setContainer(&next);
    EXPECT_EQ(&screen->container(), &container);
    channels().setTitle("second");
    settle();
    EXPECT_EQ(screen->title, "second");
    ui::envOf(window.get()).setContainer(&container);
    delete holder;
    next.dispose();

    // A window whose env gets its container later: the screen binds then.
    QWidget bare;
    ui::installEnv(&bare);
    auto* late = new PlacedScreen(&bare);
    EXPECT_FALSE(late->bound());
    ui::envOf(&bare).setContainer(&container);
    EXPECT_TRUE(late->bound());
    EXPECT_EQ(late->title, "second");

    // A dialog's content names the widget it opens from.
    auto* dialog = new PlacedScreen(PlacedScreen::OpenedFrom{window.get()});
    EXPECT_EQ(&dialog->container(), &container);
    delete dialog;
}

// After a wait (a modal's answer) a flow acts only in the account that asked: the container its widget
// works for, while it is still that account's and the widget is still there.
TEST_F(ScreenKit, TheAccountThatAskedIsFoundAgainOnlyWhileTheWidgetStillWorksForIt) {
    auto* row = new QWidget(window.get());
    const state::OwnerToken asked = container.ownerToken();
    EXPECT_EQ(ui::accountContainerOf(row), &container);
    EXPECT_EQ(ui::containerStillOf(row, asked), &container);

    // The window moves on to another account: the row no longer works for the one that asked.
    state::ProviderContainer next;
    ui::envOf(window.get()).setContainer(&next);
    EXPECT_EQ(ui::containerStillOf(row, asked), nullptr);
    EXPECT_EQ(ui::containerStillOf(row, next.ownerToken()), &next);

    // A screen bound before the switch keeps working for the account it bound to.
    ui::envOf(window.get()).setContainer(&container);
    auto* screen = new PlacedScreen(window.get());
    auto* inScreen = new QWidget(screen);
    ASSERT_TRUE(screen->bound());
    ui::envOf(window.get()).setContainer(&next);
    EXPECT_EQ(ui::containerStillOf(inScreen, asked), &container);
    EXPECT_EQ(ui::containerStillOf(row, asked), nullptr);

    // The widget goes, or the account it asked for is disposed.
    QPointer<QWidget> gone(row);
    delete row;
    EXPECT_EQ(ui::containerStillOf(gone, next.ownerToken()), nullptr);
    const state::OwnerToken nextAccount = next.ownerToken();
    delete screen;
    auto* other = new QWidget(window.get());
    next.dispose();
    EXPECT_EQ(ui::containerStillOf(other, nextAccount), nullptr);
    ui::envOf(window.get()).setContainer(&container);
    delete other;
}

TEST_F(ScreenKit, OutsideTextStaysPlain) {
    EXPECT_EQ(ui::plainToolTip("<b>x</b> & <img src=x>"),
              "<p style='white-space:pre-wrap'>&lt;b&gt;x&lt;/b&gt; &amp; &lt;img src=x&gt;</p>");
    // Markup is measured as written: the tags take room.
    const ui::TextStyle style = ui::TextStyle::of(14).lines(1);
    EXPECT_GT(ui::measureText("<b>x</b>", style, 0).width(), ui::measureText("x", style, 0).width() * 4);
}

// Start-up begins the fonts' registration on a thread of its own and finishes it before the first screen.
TEST_F(ScreenKit, AppFontsBegunOnTheirOwnThreadAreTheApplicationsOnceLoaded) {
    ui::startLoadingAppFonts();
    ui::startLoadingAppFonts();  // once
    ASSERT_TRUE(ui::loadAppFonts()) << "Inter is installed by scripts/setup";
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains(QStringLiteral("Inter")));
    EXPECT_TRUE(families.contains(QStringLiteral("JetBrains Mono")));
    EXPECT_EQ(QGuiApplication::font().family(), ui::fontFor(ui::TextStyle{}).family());
    EXPECT_EQ(QFontInfo(QGuiApplication::font()).family(), QStringLiteral("Inter"));
    // Loaded: neither begins it again.
    ui::startLoadingAppFonts();
    EXPECT_TRUE(ui::loadAppFonts());
}

TEST_F(ScreenKit, TabularFiguresGiveNumbersOfAsManyDigitsOneWidth) {
    ASSERT_TRUE(ui::loadAppFonts()) << "Inter is installed by scripts/setup";
    const ui::TextStyle plain = ui::TextStyle::of(13).lines(1);
    const ui::TextStyle figures = plain.figures();
    // Proportional digits differ ("1" is narrow in Inter); tabular ones do not.
    EXPECT_NE(ui::measureText("111", plain, 0).width(), ui::measureText("808", plain, 0).width());
    const std::pair<QString, QString> cases[] = {
        {"111", "808"}, {"1 / 10", "8 / 48"}, {"0 / \u221e", "7 / \u221e"}, {"11:11", "20:48"}};
    for (const auto& [a, b] : cases) {
        EXPECT_EQ(ui::measureText(a, figures, 0).width(), ui::measureText(b, figures, 0).width())
            << a.toStdString() << " | " << b.toStdString();
        EXPECT_EQ(ui::measureText(a, figures.spacing(0.5), 0).width(),
                  ui::measureText(b, figures.spacing(0.5), 0).width())
            << "with letter spacing: " << a.toStdString();
    }
    // A text without digits is set as it is.
    EXPECT_EQ(ui::measureText("never", figures, 0).width(), ui::measureText("never", plain, 0).width());
    // Painted as measured, each digit in the middle of its cell: the ink of "181" ends where that of "881"
    // does, and a lone "1" sits where a lone "8" is centred.
    const auto ink = [](const QString& text, const ui::TextStyle& style) {
        QImage image(120, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        ui::paintText(painter, QRectF(0, 0, 120, 30), text, style, Qt::white);
        painter.end();
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qRed(image.pixel(x, y)) > 60) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return std::pair{left, right};
    };
    EXPECT_NEAR(ink("181", figures).second, ink("881", figures).second, 1);
    const auto [oneLeft, oneRight] = ink("1", figures);
    const auto [eightLeft, eightRight] = ink("8", figures);
    EXPECT_NEAR(oneLeft + oneRight, eightLeft + eightRight, 2);
}

// What the process holds on the heap now (the sanitizer's count in a sanitizer build).
std::size_t heldBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

TEST_F(ScreenKit, AClockLeftRunningHoldsNoMoreAfterAnHourThanAfterAMinute) {
    ASSERT_TRUE(ui::loadAppFonts()) << "Inter is installed by scripts/setup";
    const ui::TextStyle figures = ui::TextStyle::of(12).lines(1).figures();
    const ui::TextStyle label = ui::TextStyle::of(13).lines(1);
    QImage image(80, 20, QImage::Format_ARGB32_Premultiplied);
    // A voice channel's clock, measured and painted once a second, with the channel's name beside it.
    const auto tick = [&](int second) {
        const QString text = QStringLiteral("%1:%2").arg(second / 60).arg(second % 60, 2, 10, QChar(u'0'));
        QPainter painter(&image);
        ui::paintText(painter, QRectF(QPointF(0, 0), ui::measureText(text, figures, 0)), text, figures,
                      Qt::black);
        ui::paintText(painter, QRectF(0, 0, 80, 20), QStringLiteral("Hangout"), label, Qt::black);
    };
    for (int second = 0; second < 120; ++second) tick(second);
    const std::size_t afterTwoMinutes = heldBytes();
    for (int second = 120; second < 3600; ++second) tick(second);
    // Every second's text kept among the labels held about 15 MB more after the hour.
    EXPECT_LT(static_cast<double>(heldBytes()), static_cast<double>(afterTwoMinutes) + 256 * 1024)
        << "held after two minutes " << afterTwoMinutes << " bytes";
}

TEST_F(ScreenKit, TextWrapsAndCutsToMaxLines) {
    const QString longText = QString("word ").repeated(60);
    const ui::TextStyle style = ui::TextStyle::of(14, 400, 1.5);
    EXPECT_EQ(ui::measureText(longText, style.lines(2), 200).height(), 42);
    EXPECT_GT(ui::measureText(longText, style, 200).height(), 42 * 3);
}

TEST_F(ScreenKit, TextBreaksOnlyBetweenWords) {
    const ui::TextStyle style = ui::TextStyle::of(11.5, 400, 1.5).lines(2);
    const QString word = QString::fromUtf8("Позвонить");
    const qreal wordWidth = ui::measureText(word, style, 0).width();
    const qreal lineHeight = ui::measureText(word, style, 0).height();
    // A word wider than the box keeps its one line (it is cut with "…" when drawn), never split in two.
    EXPECT_EQ(ui::measureText(word, style, wordWidth - 8).height(), lineHeight);
    // Two words that do not fit side by side go on two lines, each whole.
    const QString two = QString::fromUtf8("Заглушить Позвонить");
    EXPECT_GT(ui::measureText(two, style, wordWidth + 4).height(), lineHeight * 1.5);
}

TEST(Motion, CurvesAreTheToolkitsBeziers) {
    EXPECT_NEAR(ui::curves::easeOut.valueAt(0.5), 0.6847, 1e-3);
    EXPECT_NEAR(ui::curves::easeInOut.valueAt(0.5), 0.5, 1e-6);
    EXPECT_NEAR(ui::curves::easeOutCubic.valueAt(0.25), 0.6003, 1e-3);
    EXPECT_EQ(ui::curves::easeOut.valueAt(0), 0);
    EXPECT_EQ(ui::curves::easeOut.valueAt(1), 1);
}

TEST_F(ScreenKit, TweenRunsOnTheKitClockAndJumpsUnderReducedMotion) {
    std::vector<double> seen;
    ui::Tween tween([&](double v) { seen.push_back(v); });
    tween.start(0, 1, std::chrono::milliseconds(120));
    EXPECT_EQ(seen.back(), 1) << "reduced motion: a jump";
    ui::setReducedMotion(false);
    seen.clear();
    tween.start(0, 1, std::chrono::milliseconds(120));
    EXPECT_EQ(seen.back(), 0);
    clock.advance(std::chrono::milliseconds(64));
    EXPECT_GT(seen.back(), 0.5);
    EXPECT_LT(seen.back(), 1);
    clock.advance(std::chrono::milliseconds(80));
    EXPECT_EQ(seen.back(), 1);
    EXPECT_FALSE(tween.running());
}

TEST_F(ScreenKit, SchemeChangeRepaintsWithTheNewTokens) {
    auto* button = new ui::AppButton(
        "Save", [] {}, {}, window.get());
    button->resize(100, 40);
    button->show();
    auto ground = [&] {
        QImage image = button->grab().toImage();
        return image.pixelColor(image.width() / 2, 2);
    };
    const QColor dark = ground();
    ui::envOf(window.get()).setTokens(ui::Tokens::light_());
    settle();
    EXPECT_NE(ground(), dark);
    EXPECT_EQ(ground().rgb(), ui::Tokens::light_().accent.rgb());
}

// A widget that rebuilds on a scheme change and deletes others of the window while the change is told
// (a list dropping its rows): the rest still hear it, the deleted ones are not reached.
class Rebuilding : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onTheme;

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::ThemeChange && onTheme) onTheme();
        QWidget::changeEvent(event);
    }
};

TEST_F(ScreenKit, ASchemeChangeThatDeletesWidgetsOfTheWindowReachesTheOthers) {
    auto* first = new Rebuilding(window.get());
    auto* doomed = new QWidget(window.get());
    new QWidget(doomed);
    auto* last = new Rebuilding(window.get());
    int heard = 0;
    first->onTheme = [&] { delete doomed; };
    last->onTheme = [&] { ++heard; };
    ui::envOf(window.get()).setTokens(ui::Tokens::light_());
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(window->findChildren<Rebuilding*>().size(), 2);
}

TEST_F(ScreenKit, UiScaleKeepsLogicalSizes) {
    auto* button = new ui::AppButton(
        "Save", [] {}, {}, window.get());
    button->show();
    settle();
    const QSize before = window->size();
    for (const double factor : {0.8, 1.0, 1.25, 1.4}) {
        EXPECT_EQ(ui::UiScale::set(factor), factor);
        settle();
        EXPECT_NEAR(window->devicePixelRatioF(), factor, 1e-4) << factor;
        EXPECT_EQ(button->height(), 40) << "logical pixels stay";
        EXPECT_EQ(window->size(), before);
        const QImage picture = button->grab().toImage();
        EXPECT_EQ(picture.height(), qRound(40 * factor)) << "drawn at the scale";
    }
    EXPECT_EQ(ui::UiScale::set(3.0), 1.4) << "clamped";
    EXPECT_EQ(ui::UiScale::set(0.1), 0.8);
    ui::UiScale::set(1.0);
    settle();
}

}  // namespace
}  // namespace talemo::test

namespace talemo::test {
namespace {

TEST_F(ScreenKit, KeyedSlotKeepsItsWidgetForTheSameKey) {
    auto* host = new QWidget(window.get());
    auto* layout = new QVBoxLayout(host);
    ui::KeyedSlot<ui::TextBox> slot(layout);
    int made = 0;
    auto make = [&](const QString&) {
        ++made;
        return new ui::TextBox;
    };
    ui::TextBox* first = slot.update("profile:1", make, [](ui::TextBox* box) { box->setText("Ann"); });
    QPointer<ui::TextBox> watch = first;
    EXPECT_EQ(slot.update("profile:1", make, [](ui::TextBox* box) { box->setText("Anna"); }), first);
    EXPECT_EQ(first->text(), "Anna");
    EXPECT_EQ(first->objectName(), "profile:1");
    ui::TextBox* second = slot.update("profile:2", make, [](ui::TextBox*) {});
    EXPECT_NE(second, nullptr);
    EXPECT_TRUE(watch.isNull()) << "another key replaces the widget";
    EXPECT_EQ(made, 2);
    EXPECT_EQ(layout->indexOf(second), 0);
}

}  // namespace
}  // namespace talemo::test

namespace talemo::test {
namespace {

// Every running time moves on one second tick of the kit clock: one timer however many listen, none once
// the last goes, and a listener ended by another's tick is not called on it.
TEST_F(ScreenKit, TheSecondTickIsOneTimerForAllItsListeners) {
    const int before = clock.activeTimers();
    int first = 0, second = 0;
    auto a = std::make_unique<ui::SecondTick>([&] {
        ++first;
        second = -100;
    });
    std::unique_ptr<ui::SecondTick> b;
    b = std::make_unique<ui::SecondTick>([&] { ++second; });
    EXPECT_EQ(clock.activeTimers(), before + 1);
    EXPECT_TRUE(ui::SecondTick::running());
    clock.advance(std::chrono::milliseconds(2'500));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, -99);
    // A listener that ends the one after it: that one is not called on this tick.
    a.reset();
    b.reset();
    EXPECT_FALSE(ui::SecondTick::running());
    second = 0;
    a = std::make_unique<ui::SecondTick>([&] {
        ++first;
        b.reset();
    });
    b = std::make_unique<ui::SecondTick>([&] { ++second; });
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(b);
    a.reset();
    EXPECT_EQ(clock.activeTimers(), before);
    EXPECT_FALSE(ui::SecondTick::running());
}

}  // namespace
}  // namespace talemo::test
