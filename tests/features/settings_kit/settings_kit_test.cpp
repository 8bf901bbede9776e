// The settings' view kit and form controls in a shown window, pressed through the window at each widget's
// place.
#include <gtest/gtest.h>

#include <cmath>

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "../../shared/widgets/kit_fixture.h"
#include "core/platform/window_state.h"
#include "core/theme/color_schemes.h"
#include "core/theme/talemo_theme.h"
#include "features/settings/kit/settings_kit.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::settings;

namespace {

class SettingsKit : public test::KitTest {
protected:
    // A left click sent to the window at the middle of the widget.
    void tap(QWidget* widget) {
        ASSERT_TRUE(widget);
        QWidget* top = widget->window();
        const QPoint at = widget->mapTo(top, widget->rect().center());
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        settle();
    }
    void tapAt(QWidget* widget, QPoint point) {
        QWidget* top = widget->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(top, point));
        settle();
    }
    template <class W = QWidget>
    W* anywhere(const QString& key) const {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* w = top->findChild<W*>(key)) return w;
        }
        return nullptr;
    }
    void place(QWidget* w, QRect box) {
        w->setParent(window.get());
        w->setGeometry(box);
        w->show();
        settle();
    }
    // Whether the widget as drawn holds a pixel of `colour` (glyph cores are drawn in the full colour).
    static bool paints(QWidget* widget, const QColor& colour) {
        const QImage shot = widget->grab().toImage();
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                        std::abs(c.blue() - colour.blue()) <=
                    6)
                    return true;
            }
        }
        return false;
    }
};

}  // namespace

TEST(SettingsKitRules, ButtonSizesDividerStopsAndToggleGeometry) {
    const std::pair<qreal, ui::AppButtonSize> sizes[] = {
        {48, ui::AppButtonSize::regular}, {40, ui::AppButtonSize::regular}, {38, ui::AppButtonSize::compact},
        {36, ui::AppButtonSize::row},     {34, ui::AppButtonSize::small},   {33, ui::AppButtonSize::tiny},
        {32, ui::AppButtonSize::tiny},    {28, ui::AppButtonSize::mini},
    };
    for (const auto& [height, size] : sizes) EXPECT_EQ(settingsButtonSize(height), size) << height;
    // 480 wide fades over its last 48; 60 wide over its last 30; both ends narrower than 96: half at each.
    EXPECT_EQ(fadeDividerStops(480, 48, false),
              (std::array<FadeStop, 4>{{{0, true}, {0, true}, {0.9, true}, {1, false}}}));
    EXPECT_EQ(fadeDividerStops(60, 48, false),
              (std::array<FadeStop, 4>{{{0, true}, {0, true}, {0.5, true}, {1, false}}}));
    EXPECT_EQ(fadeDividerStops(80, 48, true),
              (std::array<FadeStop, 4>{{{0, false}, {0.5, true}, {0.5, true}, {1, false}}}));
    EXPECT_EQ(fadeDividerStops(0, 48, false)[2].at, 1.0);
    EXPECT_EQ(toggleGeometry(SettingsToggleSize::touch).width, 52);
    EXPECT_EQ(toggleGeometry(SettingsToggleSize::mini).knob, 14);
}

TEST_F(SettingsKit, APairRowStacksBelowItsBreakpoint) {
    auto* a = new QWidget;
    auto* b = new QWidget;
    a->setMinimumHeight(30);
    b->setMinimumHeight(30);
    auto* row = new SettingsPairRow({a, b});
    place(row, QRect(0, 0, 519, 200));
    EXPECT_TRUE(row->stacked());
    EXPECT_EQ(a->width(), 519);
    EXPECT_GT(b->y(), a->y());
    row->setGeometry(0, 0, 520, 200);
    settle();
    EXPECT_FALSE(row->stacked());
    EXPECT_EQ(a->width(), (520 - 16) / 2);
    EXPECT_EQ(b->x(), a->width() + 16);
}

TEST_F(SettingsKit, TheSelectReportsAPickOfTheCurrentValueOnlyWhenAsked) {
    std::vector<QVariant> picked;
    auto* select = new SettingsSelect(2, {{1, "One"}, {2, "Two"}}, [&](QVariant v) { picked.push_back(v); });
    place(select, QRect(50, 50, 300, 42));
    tap(select->button());
    ASSERT_TRUE(select->isOpen());
    EXPECT_EQ(anywhere<ui::AppIcon>(QStringLiteral("settings-select-caret"))->icon(),
              ui::AppIconName::caretUp);
    auto* row = anywhere<ui::MenuRow>(QStringLiteral("settings-select-option:1"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->item().checked);
    tap(row);
    EXPECT_TRUE(picked.empty()) << "the current value picked again is not reported";
    EXPECT_EQ(select->caret()->icon(), ui::AppIconName::caretDown);
    tap(select->button());
    tap(anywhere<ui::MenuRow>(QStringLiteral("settings-select-option:0")));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], QVariant(1));
    // Controlled: it still shows the value the caller gave.
    EXPECT_EQ(select->shownText(), QStringLiteral("Two"));

    SettingsSelectOptions always;
    always.alwaysNotify = true;
    always.fontSize = 13.5;
    auto* loud = new SettingsSelect(
        2, {{1, "One"}, {2, "Two"}}, [&](QVariant v) { picked.push_back(v); }, always);
    place(loud, QRect(50, 120, 300, 42));
    EXPECT_EQ(loud->caret()->size().width(), 13);
    tap(loud->button());
    tap(anywhere<ui::MenuRow>(QStringLiteral("settings-select-option:1")));
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[1], QVariant(2));
}

TEST_F(SettingsKit, ASelectOfAValueNotAmongItsItemsShowsNothingChecked) {
    std::vector<QVariant> picked;
    auto* select = new SettingsSelect(9, {{1, "One"}, {2, "Two"}}, [&](QVariant v) { picked.push_back(v); });
    place(select, QRect(50, 50, 300, 42));
    EXPECT_EQ(select->shownText(), QString());
    tap(select->button());
    for (const char* key : {"settings-select-option:0", "settings-select-option:1"}) {
        auto* row = anywhere<ui::MenuRow>(QString::fromLatin1(key));
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->item().checked);
    }
    tap(anywhere<ui::MenuRow>(QStringLiteral("settings-select-option:1")));
    ASSERT_EQ(picked.size(), 1u);
    // Dismissed: nothing reported, the caret points down again.
    tap(select->button());
    ASSERT_TRUE(select->isOpen());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Escape);
    settle();
    if (select->isOpen()) ui::closeCurrentMenu();
    settle();
    EXPECT_FALSE(select->isOpen());
    EXPECT_EQ(select->caret()->icon(), ui::AppIconName::caretDown);
    EXPECT_EQ(picked.size(), 1u);
}

TEST_F(SettingsKit, TheToggleReportsTheNegationAndWithoutACallbackIgnoresTaps) {
    std::vector<bool> got;
    auto* toggle = new SettingsToggle(false, [&](bool v) { got.push_back(v); });
    place(toggle, QRect(50, 50, 36, 20));
    tap(toggle->findChild<ui::ClassicSwitch*>());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0]);
    auto* off = new SettingsToggle(true, nullptr);
    place(off, QRect(50, 100, 36, 20));
    tap(off->findChild<ui::ClassicSwitch*>());
    EXPECT_EQ(got.size(), 1u);
    EXPECT_TRUE(off->value());
}

TEST_F(SettingsKit, TheSliderIsDrawnClampedAndReportsSnappedValues) {
    std::vector<double> got;
    SettingsSliderOptions steps;
    steps.divisions = 20;
    auto* slider = new SettingsSlider(
        1.7, 0, 1, [&](double v) { got.push_back(v); }, steps);
    place(slider, QRect(50, 50, 200, 24));
    settle();
    EXPECT_TRUE(got.empty());
    tapAt(slider, QPoint(53, 12));
    tapAt(slider, QPoint(121, 12));
    ASSERT_EQ(got.size(), 2u);
    for (const double v : got) EXPECT_NEAR(std::round(v * 20), v * 20, 1e-9) << v;
    EXPECT_NEAR(got[0], 0.25, 1e-9);
    // The track runs edge to edge: the left end is the minimum, the right end the maximum.
    EXPECT_NEAR(slider->valueAt(0), 0, 1e-9);
    EXPECT_NEAR(slider->valueAt(200), 1, 1e-9);
    slider->setFocus();
    slider->setValue(0.5);
    QTest::keyClick(slider, Qt::Key_Right);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[2], 0.55, 1e-9);
    // At an end of the range its key moves nothing and reports nothing; the other way it moves.
    slider->setValue(1);
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(got.size(), 3u);
    QTest::keyClick(slider, Qt::Key_Left);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NEAR(got[3], 0.95, 1e-9);
}

TEST_F(SettingsKit, TheSelectedSegmentReportsAgainAndTheRadioBadgeShowsOnlyWhenSelected) {
    std::vector<QVariant> got;
    auto* segment =
        new SettingsSegment(QStringLiteral("a"), {{QStringLiteral("a"), "A"}, {QStringLiteral("b"), "B"}},
                            [&](QVariant v) { got.push_back(v); });
    place(segment, QRect(50, 50, 200, 34));
    tap(segment->findChild<ui::ChromeButton*>(QStringLiteral("settings-segment:0")));
    tap(segment->findChild<ui::ChromeButton*>(QStringLiteral("settings-segment:1")));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], QVariant(QStringLiteral("a")));
    EXPECT_EQ(got[1], QVariant(QStringLiteral("b")));
    int taps = 0;
    QWidget* chosen = settingsRadioCard(
        "Title", "Text", true, [&] { ++taps; }, "NEW");
    QWidget* other = settingsRadioCard(
        "Title", "Text", false, [&] { ++taps; }, "NEW");
    place(chosen, QRect(50, 100, 300, 80));
    place(other, QRect(50, 200, 300, 80));
    tap(other);
    EXPECT_EQ(taps, 1);
    EXPECT_GE(chosen->sizeHint().width(), other->sizeHint().width());
}

// Review pictures of the kit in the "graphite" and "fog" schemes (saved when TALEMO_REVIEW_DIR is set).
TEST_F(SettingsKit, GalleryReview) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    for (const auto& [scheme, phoneLook] : {std::pair{"graphite", false}, std::pair{"fog", false},
                                            std::pair{"graphite", true}, std::pair{"fog", true}}) {
        SCOPED_TRACE(std::string(scheme) + (phoneLook ? " phone" : " desktop"));
        ui::envOf(window.get())
            .setTokens(ui::Tokens::fromTheme(
                theme::buildTalemoTheme(*theme::presetById(QString::fromLatin1(scheme))).tokens));
        auto* page = new QWidget(window.get());
        if (phoneLook) platform::setShellModeScope(page, platform::ShellMode::mobile);
        page->setObjectName(QStringLiteral("settings-kit-gallery"));
        page->setAutoFillBackground(true);
        QPalette ground = page->palette();
        ground.setColor(QPalette::Window, ui::tokensOf(window.get()).bg);
        page->setPalette(ground);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(14);
        column->addWidget(
            settingsSectionTitle(QStringLiteral("Voice"), QStringLiteral("Microphone and sound")));
        column->addWidget(settingsGroupLabel(QStringLiteral("Input")));
        column->addWidget(settingsFieldLabel(QStringLiteral("Microphone")));
        column->addWidget(
            new SettingsSelect(1, {{1, "Default microphone"}, {2, "USB headset"}}, [](QVariant) {}));
        SettingsSelectOptions dense;
        dense.dense = true;
        dense.raised = true;
        column->addWidget(new SettingsSelect(
            2, {{1, "Light"}, {2, "Raised and dense"}}, [](QVariant) {}, dense));
        auto* toggles = new QHBoxLayout;
        toggles->addWidget(new SettingsToggle(true, [](bool) {}));
        toggles->addWidget(new SettingsToggle(false, [](bool) {}));
        toggles->addWidget(new SettingsToggle(true, nullptr));
        toggles->addStretch(1);
        column->addLayout(toggles);
        SettingsSliderOptions steps;
        steps.divisions = 20;
        column->addWidget(new SettingsSlider(
            0.35, 0, 1, [](double) {}, steps));
        SettingsSliderOptions plain;
        plain.ringed = false;
        plain.thumbRadius = 7;
        column->addWidget(new SettingsSlider(0.8, 0, 1, nullptr, plain));
        column->addWidget(new SettingsSegment(QStringLiteral("vad"),
                                              {{QStringLiteral("vad"), "Voice activity"},
                                               {QStringLiteral("ptt"), "Push to talk"}},
                                              [](QVariant) {}),
                          0, Qt::AlignLeft);
        column->addWidget(settingsRadioCard(
            "Voice activity", "Sends sound when you speak", true, [] {}, "Now", phoneLook));
        column->addWidget(settingsRadioCard(
            "Push to talk", "Sends sound while the key is held", false, [] {}, {}, phoneLook));
        column->addWidget(new SettingsSliderBlock(QStringLiteral("Input volume"), QStringLiteral("80%"),
                                                  new SettingsSlider(0.8, 0, 1, [](double) {}),
                                                  QStringLiteral("How loud others hear you"),
                                                  settingsOutlineButton("Reset", [] {})));
        column->addWidget(new SettingsTextField(QStringLiteral("Search keys")));
        column->addWidget(new SettingsFadeDivider);
        auto* badges = new QHBoxLayout;
        badges->addWidget(new SettingsBadge(QStringLiteral("new")));
        SettingsBadgeOptions asGiven;
        asGiven.capitals = false;
        badges->addWidget(new SettingsBadge(QStringLiteral("Beta"), asGiven));
        auto* phoneBadge = new QWidget;
        platform::setShellModeScope(phoneBadge, platform::ShellMode::mobile);
        auto* phoneRow = new QHBoxLayout(phoneBadge);
        phoneRow->setContentsMargins(0, 0, 0, 0);
        phoneRow->addWidget(new SettingsBadge(QStringLiteral("phone")));
        badges->addWidget(phoneBadge);
        badges->addStretch(1);
        column->addLayout(badges);
        column->addWidget(new SettingsEmptyState(QStringLiteral("No blocked users")));
        column->addWidget(settingsHintCard(ui::AppIconName::pencilSimple,
                                           QStringLiteral("Nicknames stay on this computer."), 13.5,
                                           settingsOutlineButton("Open", [] {})));
        column->addWidget(new SettingsCardList(
            {new SettingsRow("Noise suppression", "Filters steady noise",
                             new SettingsToggle(true, [](bool) {})),
             new SettingsRow("Echo cancellation", QString(), new SettingsToggle(false, [](bool) {}))}));
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(settingsOutlineButton("Reset", [] {}));
        SettingsButtonOptions tall;
        tall.height = 40;
        buttons->addWidget(settingsAccentButton(
            "Save", [] {}, tall));
        SettingsButtonOptions danger;
        danger.danger = true;
        buttons->addWidget(settingsOutlineButton(
            "Delete", [] {}, danger));
        SettingsMiniButtonOptions withIcon;
        withIcon.icon = ui::AppIconName::pencilSimple;
        buttons->addWidget(settingsMiniButton(
                               "Rename", [] {}, withIcon),
                           0, Qt::AlignVCenter);
        buttons->addWidget(new SettingsIconButton(
            ui::AppIconName::pencilSimple, [] {}, QStringLiteral("Edit")));
        SettingsButtonOptions off;
        off.disabled = true;
        buttons->addWidget(settingsAccentButton(
            "Off", [] {}, off));
        buttons->addStretch(1);
        column->addLayout(buttons);
        column->addStretch(1);
        page->setGeometry(0, 0, 560, 1320);
        page->show();
        settle();
        const QImage shot = page->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (!dir.isEmpty())
            shot.save(dir + QStringLiteral("/settings_kit_%1_%2.png")
                                .arg(QString::fromLatin1(scheme),
                                     phoneLook ? QStringLiteral("phone") : QStringLiteral("desktop")));
        delete page;
        settle();
    }
}

TEST_F(SettingsKit, ARowShowsItsHintAndLinkAndALevelBlockItsValue) {
    int links = 0;
    auto* row = new SettingsRow("Noise suppression", "Filters steady noise",
                                new SettingsToggle(true, [](bool) {}), "Learn more", [&] { ++links; });
    place(row, QRect(0, 0, 600, 70));
    auto* link = row->findChild<ui::ChromeButton*>(QStringLiteral("settings-row-sub-link"));
    tap(link);
    EXPECT_EQ(links, 1);
    const ui::Tokens& tokens = ui::tokensOf(row);
    EXPECT_TRUE(paints(link, tokens.accent300)) << "the link is drawn in accent tint 3";
    auto* bare = new SettingsRow("Echo cancellation", QString(), nullptr);
    place(bare, QRect(0, 100, 600, 50));
    EXPECT_EQ(bare->findChildren<ui::TextBox*>().size(), 1) << "no hint line for an empty hint";
    auto* block =
        new SettingsLevelBlock("Volume", "35%", new SettingsSlider(0.35, 0, 1, [](double) {}), "Hint");
    place(block, QRect(0, 200, 400, 80));
    auto* value = block->findChild<ui::TextBox*>(QStringLiteral("level-block-value"));
    ASSERT_TRUE(value);
    block->setValueText(QStringLiteral("40%"));
    EXPECT_EQ(value->text(), QStringLiteral("40%"));
}

// A badge shows capitals whatever it was given when asked to, the text as given otherwise; the phone's form
// is picked by the tree it is drawn in: 20 high on the desktop, the text's height and 3 above and below on
// the phone.
TEST_F(SettingsKit, ABadgeShowsCapitalsWhenAskedAndPicksItsLookByTheShell) {
    auto* badge = new SettingsBadge(QStringLiteral("Beta"));
    place(badge, QRect(QPoint(10, 10), badge->sizeHint()));
    EXPECT_EQ(badge->shownText(), QStringLiteral("BETA"));
    EXPECT_EQ(badge->sizeHint().height(), 20);
    SettingsBadgeOptions asGiven;
    asGiven.capitals = false;
    EXPECT_EQ(SettingsBadge(QStringLiteral("Beta"), asGiven).shownText(), QStringLiteral("Beta"));

    auto* phone = new QWidget;
    platform::setShellModeScope(phone, platform::ShellMode::mobile);
    place(phone, QRect(0, 40, 200, 60));
    auto* onPhone = new SettingsBadge(QStringLiteral("Beta"), SettingsBadgeOptions{}, phone);
    onPhone->show();
    settle();
    const QFont drawn = [&] {
        QFont f = static_cast<QWidget*>(onPhone)->font();
        f.setPointSizeF(10 * 0.75);
        return f;
    }();
    EXPECT_EQ(onPhone->sizeHint().height(), static_cast<int>(std::ceil(QFontMetricsF(drawn).height())) + 6);
    EXPECT_NE(onPhone->sizeHint().height(), 20);
    // Painted in each form without fault.
    EXPECT_FALSE(badge->grab().isNull());
    EXPECT_FALSE(onPhone->grab().isNull());
}

// The text labels take the look of the shell they are drawn in: the field label is neutral step 4 and 6
// above its field on the desktop, step 3 and 7 on the phone; a group label is in capitals in both; a section
// title without a note is one line.
TEST_F(SettingsKit, TheTextLabelsTakeTheLookOfTheirShell) {
    auto* label = settingsFieldLabel(QStringLiteral("Microphone"));
    place(label, QRect(QPoint(0, 0), QSize(200, label->sizeHint().height())));
    EXPECT_EQ(label->lookOf(0).step, 400);
    EXPECT_EQ(label->lookOf(0).below, 6);
    const int desktopHeight = label->sizeHint().height();

    auto* phone = new QWidget;
    platform::setShellModeScope(phone, platform::ShellMode::mobile);
    place(phone, QRect(0, 40, 300, 120));
    auto* onPhone = settingsFieldLabel(QStringLiteral("Microphone"));
    onPhone->setParent(phone);
    onPhone->show();
    settle();
    EXPECT_EQ(onPhone->lookOf(0).step, 300);
    EXPECT_EQ(onPhone->lookOf(0).below, 7);
    EXPECT_GT(onPhone->sizeHint().height(), desktopHeight);

    auto* group = settingsGroupLabel(QStringLiteral("Input devices"), 8);
    place(group, QRect(0, 200, 200, 30));
    EXPECT_EQ(group->shownText(0), QStringLiteral("INPUT DEVICES"));
    EXPECT_EQ(settingsGroupCaption(QStringLiteral("x"))->lookOf(0).above, 6);

    auto* title = settingsSectionTitle(QStringLiteral("Voice"));
    auto* withNote = settingsSectionTitle(QStringLiteral("Voice"), QStringLiteral("Microphone and sound"));
    EXPECT_LT(title->sizeHint().height(), withNote->sizeHint().height());
    EXPECT_TRUE(title->shownText(1).isEmpty());
    delete title;
    delete withNote;
}

// A card is the raised surface with a border on the desktop; on the phone an outlined card is clear with a
// border and a plain one is the inset with none. A card list of one child draws no separator.
TEST_F(SettingsKit, ACardPicksItsFillByTheShellAndAListOfOneHasNoSeparator) {
    auto* card = new SettingsCard(new QWidget, 12, false, true);
    place(card, QRect(0, 0, 200, 60));
    const ui::Tokens& t = ui::tokensOf(card);
    EXPECT_EQ(card->fill(), t.surface);
    EXPECT_EQ(card->border(), t.step(800));

    auto* phone = new QWidget;
    platform::setShellModeScope(phone, platform::ShellMode::mobile);
    place(phone, QRect(0, 80, 300, 200));
    auto* outlined = new SettingsCard(new QWidget, 12, false, true, phone);
    auto* plain = new SettingsCard(new QWidget, 12, false, false, phone);
    EXPECT_EQ(outlined->fill().alpha(), 0);
    EXPECT_EQ(outlined->border(), t.step(800));
    EXPECT_EQ(plain->fill(), t.step(900));
    EXPECT_FALSE(plain->border().isValid());

    auto* one = new SettingsCardList({new QWidget});
    auto* three = new SettingsCardList({new QWidget, new QWidget, new QWidget});
    EXPECT_EQ(one->separators(), 0);
    EXPECT_EQ(three->separators(), 2);
    delete one;
    delete three;

    auto* empty = new SettingsEmptyState(QStringLiteral("No blocked users"));
    place(empty, QRect(0, 300, 300, 40));
    EXPECT_GE(empty->height(), 72);

    // A hint card is a plain card: its text and its button inside, the button at the end.
    auto* hint = settingsHintCard(ui::AppIconName::pencilSimple, QStringLiteral("Stays here"), 13.5,
                                  settingsOutlineButton("Open", [] {}));
    place(hint, QRect(0, 400, 400, 60));
    EXPECT_EQ(hint->fill(), t.surface);
    auto* text = hint->findChild<QWidget*>(QStringLiteral("settings-hint-card-text"));
    auto* button = hint->findChild<QWidget*>(QStringLiteral("settings-outline-button"));
    ASSERT_TRUE(text && button);
    EXPECT_GT(button->x(), text->x());
}

// A mini button is at least its height tall, carries its label and acts when pressed through the window.
TEST_F(SettingsKit, AMiniButtonActsWhenPressed) {
    int taps = 0;
    SettingsMiniButtonOptions look;
    look.icon = ui::AppIconName::pencilSimple;
    auto* button = settingsMiniButton(
        "Rename", [&] { ++taps; }, look);
    place(button, QRect(QPoint(20, 20), button->sizeHint()));
    EXPECT_GE(button->height(), 28);
    auto* label = button->findChild<ui::TextBox*>(QStringLiteral("settings-mini-button-label"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Rename"));
    tap(button);
    EXPECT_EQ(taps, 1);
}

namespace {
QWidget* phoneScope(QWidget* window, QRect box) {
    auto* scope = new QWidget(window);
    platform::setShellModeScope(scope, platform::ShellMode::mobile);
    scope->setGeometry(box);
    scope->show();
    return scope;
}
}  // namespace

// The buttons pick their look when drawn: the kit button on the desktop (33 high: tiny), the bordered box on
// the phone, which at half opacity ignores taps when disabled.
TEST_F(SettingsKit, ButtonsTakeThePhoneLookWhereTheyAreDrawnAndADisabledOneIgnoresTaps) {
    int taps = 0;
    SettingsButtonOptions low;
    low.height = 33;
    low.fontSize = 12.5;
    auto* desk = settingsOutlineButton(
        "Reset", [&] { ++taps; }, low);
    place(desk, QRect(QPoint(10, 10), desk->sizeHint()));
    EXPECT_FALSE(desk->phoneShown());
    ui::AppButton::Options tiny;
    tiny.kind = ui::AppButtonKind::outline;
    tiny.size = ui::AppButtonSize::tiny;
    tiny.fontSize = 12.5;
    ui::AppButton reference(QStringLiteral("Reset"), {}, tiny);
    EXPECT_EQ(desk->desktopButton()->buttonHeight(), reference.buttonHeight());
    EXPECT_EQ(desk->desktopButton()->sizeHint(), reference.sizeHint());
    tap(desk);
    EXPECT_EQ(taps, 1);

    QWidget* scope = phoneScope(window.get(), QRect(0, 100, 400, 200));
    SettingsButtonOptions off;
    off.disabled = true;
    auto* phone = settingsAccentButton(
        "Save", [&] { ++taps; }, off);
    phone->setParent(scope);
    phone->setGeometry(QRect(QPoint(10, 10), phone->sizeHint()));
    phone->show();
    settle();
    phone->repaint();
    EXPECT_TRUE(phone->phoneShown());
    EXPECT_GE(phone->height(), 34);
    auto* half = qobject_cast<QGraphicsOpacityEffect*>(phone->phoneButton()->graphicsEffect());
    ASSERT_TRUE(half);
    EXPECT_DOUBLE_EQ(half->opacity(), 0.5);
    tap(phone);
    EXPECT_EQ(taps, 1);
    auto* on = settingsOutlineButton("Open", [&] { ++taps; });
    on->setParent(scope);
    on->setGeometry(QRect(QPoint(10, 60), on->sizeHint()));
    on->show();
    settle();
    tap(on);
    EXPECT_EQ(taps, 2);
}

// The icon button is 36 square with a 17 icon in neutral step 3 on the desktop whatever it is given; on
// the phone its own box and icon sizes, neutral step 4.
TEST_F(SettingsKit, TheIconButtonSizesByTheShell) {
    SettingsIconButtonOptions big;
    big.boxSize = 44;
    big.iconSize = 22;
    auto* desk = new SettingsIconButton(
        ui::AppIconName::pencilSimple, [] {}, QStringLiteral("Edit"), big);
    place(desk, QRect(QPoint(10, 10), desk->sizeHint()));
    EXPECT_EQ(desk->size(), QSize(36, 36));
    EXPECT_EQ(desk->iconSide(), 17);
    EXPECT_EQ(desk->iconColour(), ui::tokensOf(desk).step(300));
    EXPECT_EQ(desk->tooltipText(), QStringLiteral("Edit"));
    QWidget* scope = phoneScope(window.get(), QRect(0, 100, 400, 200));
    auto* phone = new SettingsIconButton(
        ui::AppIconName::pencilSimple, [] {}, QStringLiteral("Edit"), big, scope);
    EXPECT_EQ(phone->sizeHint(), QSize(44, 44));
    EXPECT_EQ(phone->iconSide(), 22);
    EXPECT_EQ(phone->iconColour(), ui::tokensOf(phone).step(400));
}

// The field decoration: the ground with a neutral step 8 border on the desktop, `inset` with the hairline
// on the phone, the accent when focused, a 14 hint in neutral step 5.
TEST_F(SettingsKit, TheFieldDecorationFollowsTheShell) {
    auto* desk = new SettingsTextField(QStringLiteral("Search"));
    place(desk, QRect(10, 10, 200, 40));
    const ui::Tokens& t = ui::tokensOf(desk);
    SettingsFieldDecoration d = settingsFieldDecoration(desk);
    EXPECT_EQ(d.fill, t.bg);
    EXPECT_EQ(d.border, t.step(800));
    EXPECT_EQ(d.focusedBorder, t.accent);
    EXPECT_EQ(d.hint, t.step(500));
    EXPECT_EQ(d.radius, 8);
    EXPECT_EQ(d.hintSize, 14);
    QWidget* scope = phoneScope(window.get(), QRect(0, 100, 400, 200));
    d = settingsFieldDecoration(scope);
    EXPECT_EQ(d.fill, t.step(900));
    EXPECT_EQ(d.border, t.divider);
    EXPECT_FALSE(desk->grab().isNull());
}

// On the phone the select is filled with `inset`, at least its minimum height tall, and reports a pick of
// the current value too.
TEST_F(SettingsKit, OnThePhoneTheSelectReportsEveryPick) {
    std::vector<QVariant> picked;
    QWidget* scope = phoneScope(window.get(), QRect(0, 0, 500, 300));
    SettingsSelectOptions tall;
    tall.minHeight = 48;
    auto* select = new SettingsSelect(
        2, {{1, "One"}, {2, "Two"}}, [&](QVariant v) { picked.push_back(v); }, tall, scope);
    select->setGeometry(20, 20, 300, 48);
    select->show();
    settle();
    EXPECT_TRUE(select->phoneShown());
    EXPECT_GE(select->button()->minimumHeight(), 48);
    tap(select->button());
    tap(anywhere<ui::MenuRow>(QStringLiteral("settings-select-option:1")));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], QVariant(2));
}

// The slider block reads "title · value" on the phone and the two apart on the desktop.
TEST_F(SettingsKit, TheSliderBlockPicksItsHeadByTheShell) {
    auto* desk =
        new SettingsSliderBlock(QStringLiteral("Volume"), QStringLiteral("80%"),
                                new SettingsSlider(0.8, 0, 1, [](double) {}), QStringLiteral("Hint"));
    place(desk, QRect(10, 10, 300, 90));
    EXPECT_FALSE(desk->phoneShown());
    EXPECT_TRUE(desk->findChild<QWidget*>(QStringLiteral("settings-slider-block-value"))->isVisible());
    QWidget* scope = phoneScope(window.get(), QRect(0, 120, 400, 200));
    auto* phone = new SettingsSliderBlock(QStringLiteral("Volume"), QStringLiteral("80%"),
                                          new SettingsSlider(0.8, 0, 1, [](double) {}),
                                          QStringLiteral("Hint"), nullptr, scope);
    phone->setGeometry(0, 0, 300, 90);
    phone->show();
    settle();
    EXPECT_TRUE(phone->phoneShown());
    auto* line = phone->findChild<ui::TextBox*>(QStringLiteral("settings-slider-block-line"));
    ASSERT_TRUE(line && line->isVisible());
    EXPECT_EQ(line->text(), QStringLiteral("Volume \u00B7 80%"));
}

// The segment's selected label is in accent tint 2, the others in neutral step 4; given a new value, its fill
// moves from the old cell to the new one over 200 ms.
TEST_F(SettingsKit, TheSegmentsFillMovesToTheNewValueOver200Ms) {
    auto* segment = new SettingsSegment(
        QStringLiteral("a"), {{QStringLiteral("a"), "Aaaa"}, {QStringLiteral("b"), "Bbbb"}}, [](QVariant) {});
    place(segment, QRect(50, 50, 200, 34));
    auto* first = segment->findChild<ui::ChromeButton*>(QStringLiteral("settings-segment:0"));
    auto* second = segment->findChild<ui::ChromeButton*>(QStringLiteral("settings-segment:1"));
    ASSERT_TRUE(first && second);
    const ui::Tokens& tokens = ui::tokensOf(segment);
    EXPECT_TRUE(paints(first, tokens.accent200));
    EXPECT_FALSE(paints(second, tokens.accent200));
    EXPECT_EQ(segment->fillShare(0), 1);
    EXPECT_EQ(segment->fillShare(1), 0);
    ui::setReducedMotion(false);
    segment->setValue(QStringLiteral("b"));
    clock.advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_GT(segment->fillShare(1), 0);
    EXPECT_LT(segment->fillShare(1), 1);
    EXPECT_NEAR(segment->fillShare(0), 1 - segment->fillShare(1), 1e-9);
    clock.advance(std::chrono::milliseconds(120));
    settle();
    EXPECT_EQ(segment->fillShare(1), 1);
    EXPECT_EQ(segment->fillShare(0), 0);
    EXPECT_TRUE(paints(second, tokens.accent200));
    EXPECT_FALSE(paints(first, tokens.accent200));
    ui::setReducedMotion(true);
}

// The touch radio card reports taps, and its fill moves over 200 ms when it becomes selected; the phone
// toggle's knob slides over 140 ms.
TEST_F(SettingsKit, TheTouchCardAndThePhoneToggleAnimateTheirChange) {
    int taps = 0;
    auto* card = new SettingsTouchRadioCard(
        "Title", "Text", false, [&] { ++taps; }, "New");
    place(card, QRect(10, 10, 320, 80));
    tap(card);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(card->fillShare(), 0);
    ui::setReducedMotion(false);
    card->setSelected(true);
    clock.advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_GT(card->fillShare(), 0);
    EXPECT_LT(card->fillShare(), 1);
    clock.advance(std::chrono::milliseconds(120));
    settle();
    EXPECT_EQ(card->fillShare(), 1);

    QWidget* scope = phoneScope(window.get(), QRect(0, 120, 400, 200));
    std::vector<bool> got;
    auto* toggle = new SettingsToggle(
        false, [&](bool v) { got.push_back(v); }, SettingsToggleSize::regular, scope);
    toggle->setGeometry(QRect(QPoint(10, 10), toggle->sizeHint()));
    toggle->show();
    settle();
    tap(toggle);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0]);
    EXPECT_EQ(toggle->knobShare(), 0) << "controlled: it waits for the caller";
    QAccessibleInterface* announced = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->role(), QAccessible::CheckBox);
    EXPECT_TRUE(announced->state().checkable);
    EXPECT_FALSE(announced->state().checked);
    EXPECT_FALSE(announced->state().disabled);
    toggle->setValue(true);
    EXPECT_TRUE(announced->state().checked);
    auto* idle = new SettingsToggle(false, nullptr, SettingsToggleSize::regular, scope);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(idle)->state().disabled);
    clock.advance(std::chrono::milliseconds(70));
    settle();
    EXPECT_GT(toggle->knobShare(), 0);
    EXPECT_LT(toggle->knobShare(), 1);
    clock.advance(std::chrono::milliseconds(80));
    settle();
    EXPECT_EQ(toggle->knobShare(), 1);
    ui::setReducedMotion(true);
}
