#include <QAbstractScrollArea>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>

#include "core/platform/file_picker.h"
#include "core/theme/media_plaque.h"
#include "kit_fixture.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"
#include "shared/widgets/title_bar_inert.h"

namespace talemo::test {
namespace {

using namespace ui;

class Controls : public KitTest {};

TEST(InputLimits, CountAndCutWholeGraphemeClusters) {
    const QString thumb = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // thumbs up, skin tone
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xBA\xF0\x9F\x87\xA6");
    const QString accent = QString::fromUtf8("e\xCC\x81");  // e + combining acute
    EXPECT_EQ(graphemeCount("ab" + thumb + "c"), 4);
    EXPECT_EQ(graphemeCount(flag + accent), 2);
    EXPECT_EQ(truncateGraphemes("ab" + thumb + "c", 3), "ab" + thumb);
    EXPECT_EQ(truncateGraphemes(accent + accent, 1), accent) << "a mark stays with its letter";
    EXPECT_EQ(truncateGraphemes("abc", 10), "abc");
    EXPECT_EQ(truncateGraphemes("abc", 0), "");
}

// A kit button switched off with setEnabled looks as one without a tap: dimmed, and lit again when switched
// back on (dialogs switch their buttons off while they work).
TEST_F(Controls, AButtonSwitchedOffLooksDisabled) {
    const auto make = [&](std::function<void()> tap, int y) {
        auto* button = makePrimaryButton(QStringLiteral("Install"), std::move(tap));
        button->setParent(window.get());
        button->setGeometry(20, y, 160, 40);
        button->show();
        return button;
    };
    AppButton* on = make([] {}, 20);
    AppButton* noTap = make(nullptr, 80);
    AppButton* off = make([] {}, 140);
    off->setEnabled(false);
    QTest::qWait(20);
    const QImage lit = shownOnScreen(on), dimmed = shownOnScreen(noTap);
    ASSERT_NE(lit, dimmed);
    EXPECT_EQ(shownOnScreen(off), dimmed);
    EXPECT_FALSE(off->state().enabled);
    off->setEnabled(true);
    QTest::qWait(20);
    EXPECT_EQ(shownOnScreen(off), lit);
    EXPECT_TRUE(off->state().enabled);
}

TEST_F(Controls, TheToolkitFileDialogTakesTheSchemesColours) {
    for (const ui::Tokens& tokens : {ui::Tokens::dark(), ui::Tokens::light_()}) {
        platform::FilePicker::dialogLook.set(
            [tokens](QWidget* dialog) { ui::dressInScheme(dialog, tokens); });
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        platform::FilePicker::dressDialog(&dialog);
        const QPalette colours = dialog.palette();
        EXPECT_EQ(colours.color(QPalette::Active, QPalette::Window), tokens.bg);
        EXPECT_EQ(colours.color(QPalette::Active, QPalette::Base), tokens.surface);
        EXPECT_EQ(colours.color(QPalette::Active, QPalette::Text), tokens.text);
        EXPECT_EQ(colours.color(QPalette::Inactive, QPalette::WindowText), tokens.text);
        // Its lists scroll with the thin bar of the menus, not the platform's light one.
        const auto lists = dialog.findChildren<QAbstractScrollArea*>();
        ASSERT_FALSE(lists.isEmpty());
        for (auto* list : lists) EXPECT_FALSE(list->verticalScrollBar()->styleSheet().isEmpty());
    }
    platform::FilePicker::dialogLook.reset();
}

TEST_F(Controls, InputGroupLimitsWhatIsTyped) {
    InputGroup::Options options;
    options.maxGraphemes = 3;
    QString changed;
    options.onChanged = [&](const QString& text) { changed = text; };
    auto* group = new InputGroup("Name", options, window.get());
    group->show();
    auto* line = qobject_cast<QLineEdit*>(group->field());
    ASSERT_NE(line, nullptr);
    line->setFocus();
    QTest::keyClicks(line, "ab");
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier,
                    QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"));
    QApplication::sendEvent(line, &typed);
    QTest::keyClicks(line, "cd");
    EXPECT_EQ(group->text(), QString::fromUtf8("ab\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"));
    EXPECT_EQ(changed, group->text());
}

TEST_F(Controls, InputGroupForms) {
    InputGroup::Options secret;
    secret.obscure = true;
    secret.maxLines = 3;
    InputGroup password("Password", secret);
    auto* line = qobject_cast<QLineEdit*>(password.field());
    ASSERT_NE(line, nullptr) << "obscured input is one line";
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    EXPECT_EQ(line->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, line), 0x2022)
        << "masked with bullets";

    InputGroup::Options notes;
    notes.maxLines = std::nullopt;
    notes.minLines = 2;
    notes.minHeight = 88;
    InputGroup about("About", notes);
    EXPECT_NE(qobject_cast<QPlainTextEdit*>(about.field()), nullptr);
    EXPECT_GE(about.box()->minimumHeight(), 88);
    EXPECT_EQ(about.box()->layout()->contentsMargins().top(), 10);
}

TEST_F(Controls, ABoundedMultilineFieldIsAsHighAsItsLines) {
    // One paragraph that wraps to more lines than the field shows.
    static constexpr const char* kLongLine =
        "It still drops after a minute on every network I tried, at home, at work and on the hotspot, even "
        "with the log attached and the client restarted twice, whenever the room has more than three people "
        "in it; then it comes back after a few seconds, but the others do not hear me until I join again.";
    // One word longer than a line (a pasted address, a log line): the field wraps it anywhere.
    static const std::string kLongWord(300, 'w');
    InputGroup::Options options;
    options.minLines = 2;
    options.maxLines = 5;
    auto* group = new InputGroup("Reply", options, window.get());
    group->setFixedWidth(400);
    group->show();
    settle();
    auto* area = qobject_cast<QPlainTextEdit*>(group->field());
    ASSERT_NE(area, nullptr);
    const qreal line = QFontMetricsF(area->font()).lineSpacing();
    struct Case {
        const char* text;
        int lines;
        bool scrolls;
    };
    // Empty: the least lines; growing with the lines and the wrapping; a text that fits shows every line
    // without a scroll bar; past the most it scrolls.
    for (const Case& c :
         {Case{"", 2, false}, Case{"one", 2, false}, Case{"1\n2", 2, false}, Case{"1\n2\n3", 3, false},
          Case{"1\n2\n3\n4\n5", 5, false}, Case{"1\n2\n3\n4\n5\n6", 5, true},
          Case{"1\n2\n3\n4\n5\n6\n7\n8", 5, true}, Case{kLongLine, 5, true}, Case{kLongWord.c_str(), 5, true},
          Case{"one", 2, false}}) {
        SCOPED_TRACE(c.text);
        area->setFocus();
        area->selectAll();
        QTest::keyClick(area, Qt::Key_Delete);
        for (const QString& part : QString::fromUtf8(c.text).split(u'\n')) {
            if (!area->toPlainText().isEmpty()) QTest::keyClick(area, Qt::Key_Return);
            QTest::keyClicks(area, part);
        }
        settle();
        EXPECT_NEAR(area->height(), c.lines * line, 8);
        EXPECT_EQ(area->verticalScrollBar()->isVisible(), c.scrolls);
        EXPECT_EQ(area->verticalScrollBar()->maximum() > 0, c.scrolls);
        if (c.scrolls) {
            EXPECT_LE(area->verticalScrollBar()->width(), 8) << "the kit's thin bar";
        }
        if (!c.scrolls) {
            area->moveCursor(QTextCursor::End);
            EXPECT_LT(area->cursorRect().bottom(), area->viewport()->height())
                << "the last line is shown whole";
        }
    }
}

TEST_F(Controls, InputGroupErrorAndDisabled) {
    InputGroup::Options options;
    auto* group = new InputGroup("E-mail", options, window.get());
    group->show();
    settle();
    EXPECT_FALSE(find("input-error")->isVisible());
    auto borderPixel = [&] {
        const QImage image = group->box()->grab().toImage();
        return image.pixelColor(image.width() / 2, 0);
    };
    group->field()->setFocus();
    settle();
    const Tokens& t = tokensOf(group);
    EXPECT_EQ(borderPixel().rgb(), t.accent.rgb()) << "focused";
    group->setError("Not an address");
    settle();
    EXPECT_TRUE(find("input-error")->isVisible());
    EXPECT_EQ(borderPixel().rgb(), t.danger.rgb()) << "red even while focused";

    InputGroup::Options off;
    off.enabled = false;
    auto* disabled = new InputGroup("Off", off, window.get());
    disabled->show();
    QTest::mouseClick(disabled->box(), Qt::LeftButton);
    EXPECT_FALSE(disabled->field()->hasFocus());
}

TEST_F(Controls, SelectFieldReportsEveryChoice) {
    std::vector<QVariant> chosen;
    auto* field = new AppSelectField(
        1, {{1, "One hour"}, {24, "One day"}}, [&](QVariant v) { chosen.push_back(v); }, "Expires",
        window.get());
    field->setGeometry(100, 100, 300, 70);
    field->show();
    settle();
    EXPECT_EQ(field->shownText(), "One hour");
    QTest::mouseClick(field->button(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(field->isOpen());
    EXPECT_EQ(find<AppIcon>("select-caret")->icon(), AppIconName::caretUp);
    ASSERT_NE(find<MenuRow>("select-option:0"), nullptr);
    EXPECT_TRUE(find<MenuRow>("select-option:0")->item().checked);
    EXPECT_EQ(currentMenu()->rootCard()->width(), field->button()->width()) << "as wide as the field";
    QTest::mouseClick(find<MenuRow>("select-option:0"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(field->isOpen());
    ASSERT_EQ(chosen.size(), 1u) << "the current value chosen again is still reported";
    EXPECT_EQ(chosen[0], QVariant(1));
}

TEST_F(Controls, SelectFieldWithoutHandlerIsDisabled) {
    auto* field = new AppSelectField(3, {{1, "One"}}, nullptr, {}, window.get());
    field->show();
    EXPECT_EQ(field->shownText(), "") << "no matching option: empty";
    QTest::mouseClick(field->button(), Qt::LeftButton);
    settle();
    EXPECT_EQ(currentMenu(), nullptr);
}

TEST_F(Controls, MenuHoldKeepsTheTriggerPressed) {
    auto* trigger = new ChromeButton(window.get());
    trigger->setOnTap([] {});
    auto* hold = new MenuHold(trigger);
    Layer* menu = openAdaptiveMenu(window.get(), [](Layer&) { return std::vector<QWidget*>{}; });
    hold->hold(menu);
    EXPECT_TRUE(trigger->state().pressed);
    menu->close();
    EXPECT_FALSE(trigger->state().pressed);
}

TEST(ChromeGround, FollowsTheStateTable) {
    const Tokens t = Tokens::dark();
    auto state = [](bool hovered, bool pressed, bool enabled = true, bool active = false) {
        return ChromeState{hovered, pressed, false, active, enabled};
    };
    EXPECT_EQ(ChromeButton::groundFor(t, state(false, true), ChromeFeedback::accent), tint(t.accent, 0.18));
    EXPECT_EQ(ChromeButton::groundFor(t, state(true, false), ChromeFeedback::accent), tint(t.accent, 0.12));
    EXPECT_EQ(ChromeButton::groundFor(t, state(true, false)), tint(t.text, 0.07));
    EXPECT_EQ(ChromeButton::groundFor(t, state(false, true)), tint(t.text, 0.10));
    EXPECT_EQ(ChromeButton::groundFor(t, state(false, false)), std::nullopt);
    EXPECT_EQ(ChromeButton::groundFor(t, state(true, true, false), ChromeFeedback::underlay, t.bg), t.bg);
    EXPECT_EQ(ChromeButton::groundFor(t, state(true, true, true, true), ChromeFeedback::underlay, t.bg), t.bg)
        << "an active button keeps its background";
    EXPECT_EQ(ChromeButton::groundFor(t, state(true, false), ChromeFeedback::underlay, t.bg),
              blend(tint(t.text, 0.07), t.bg));
}

TEST_F(Controls, FocusRingIsDrawnOutsideTheButton) {
    auto* holder = new QWidget(window.get());
    holder->setGeometry(100, 100, 200, 100);
    holder->show();
    auto* button = new ChromeButton(holder);
    button->setGeometry(50, 30, 80, 30);
    button->setRadius(8);
    button->setOnTap([] {});
    button->show();
    button->setFocus(Qt::TabFocusReason);
    settle();
    auto* ring = holder->findChild<QWidget*>("chrome-focus-ring");
    ASSERT_NE(ring, nullptr);
    const QImage picture = holder->grab().toImage();
    // 4 outside the left edge, halfway down: the accent ring (2 wide, at 3 and 4 outside).
    const QColor probe = picture.pixelColor(50 - 3, 45);
    EXPECT_EQ(probe.rgb(), tokensOf(button).accent.rgb());
    EXPECT_NE(picture.pixelColor(50 - 8, 45).rgb(), tokensOf(button).accent.rgb());
    button->clearFocus();
    settle();
    EXPECT_EQ(holder->findChild<QWidget*>("chrome-focus-ring"), nullptr);
}

TEST_F(Controls, MouseFocusShowsNoRing) {
    auto* button = new ChromeButton(window.get());
    button->setOnTap([] {});
    button->show();
    button->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(button->state().focused);
}

TEST_F(Controls, SwitchTogglesThroughItsOwner) {
    bool value = false;
    ClassicSwitch* toggle = nullptr;
    toggle = new ClassicSwitch(
        false,
        [&](bool next) {
            value = next;
            toggle->setValue(next);
        },
        window.get());
    toggle->show();
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(value);
    EXPECT_EQ(toggle->knobPosition(), 1) << "reduced motion: the knob jumps";
    ClassicSwitch off(true, nullptr);
    EXPECT_FALSE(off.enabledForTap());
}

TEST_F(Controls, ChipColours) {
    const Tokens t = Tokens::dark();
    const ClassicChip strong(ClassicChipKind::live, "LIVE", std::nullopt, true);
    EXPECT_EQ(strong.colours(t).border, std::nullopt);
    EXPECT_EQ(strong.colours(t).ground, t.danger);
    EXPECT_EQ(strong.colours(t).ink, t.onDanger);
    const ClassicChip chosen(ClassicChipKind::chosen, "current");
    EXPECT_EQ(chosen.colours(t).ink, t.accent100);
    // A strong away chip (over media) takes the plaque ink of its colour over its ground.
    const ClassicChip away(ClassicChipKind::afk, "AWAY", std::nullopt, true);
    const QColor ground = tint(t.afk, 0.16);
    EXPECT_EQ(away.colours(t).ink,
              QColor::fromRgba(theme::MediaPlaque::ink(t.afk.rgba(), false, ground.rgba())));
    EXPECT_EQ(away.colours(t).ground, ground);
    EXPECT_EQ(chosen.height(), 20);
}

TEST_F(Controls, TheLiveChipsDotBlinks) {
    ui::setReducedMotion(false);
    auto* chip = new ClassicChip(ClassicChipKind::live, "LIVE", std::nullopt, false, window.get());
    chip->move(40, 40);
    chip->show();
    auto* dot = chip->findChild<QWidget*>("chip-live-dot");
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->geometry(), QRect(7, 7, 5, 6));
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(dot->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    // Half a period of 1200 ms in: the dot is at its faintest.
    clock.advance(std::chrono::milliseconds(600));
    settle();
    EXPECT_LT(effect->opacity(), 0.5);
    // The other chips have no dot.
    const ClassicChip afk(ClassicChipKind::afk, "AWAY");
    EXPECT_EQ(afk.findChild<QWidget*>("chip-live-dot"), nullptr);
}

TEST_F(Controls, RadioCardShowsTheChosenTagOnlyOnTheCard) {
    ClassicRadioCard compact("Dark", true, [] {}, {"", "current", true});
    EXPECT_EQ(compact.findChild<QWidget*>("radio-card-chosen"), nullptr);
    ClassicRadioCard card("Dark", true, [] {}, {"Easy on the eyes", "current", false});
    EXPECT_NE(card.findChild<QWidget*>("radio-card-chosen"), nullptr);
}

// The glass surface: the glass colour over the rounded box, its corners left open, nothing blurred.
TEST(GlassSurface, PaintsTheGlassColourInsideItsRoundedBox) {
    QImage image(60, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QColor glass(40, 40, 40, 200);
    {
        QPainter p(&image);
        ui::paintGlassSurface(p, QRectF(0, 0, 60, 24), 10, glass);
    }
    const QColor middle = image.pixelColor(30, 12);
    EXPECT_EQ(middle.alpha(), 200);
    EXPECT_NEAR(middle.red(), 40, 2);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the rounded corner";
}

TEST(CountBadge, Labels) {
    EXPECT_EQ(CountBadge::labelOf(0), "");
    EXPECT_EQ(CountBadge::labelOf(98), "98");
    EXPECT_EQ(CountBadge::labelOf(99), "99+");
    EXPECT_EQ(CountBadge::labelOf(120), "99+");
}

TEST_F(Controls, CountBadgeIsAtLeastAsWideAsHigh) {
    CountBadge dot(0, {});
    EXPECT_EQ(dot.size(), QSize(16, 16));
    CountBadge many(120, {});
    EXPECT_GE(many.width(), many.height());
}

TEST_F(Controls, IconsEveryNameHasADocument) {
    EXPECT_EQ(appIconCount(), 266);
    for (int i = 0; i < appIconCount(); ++i) {
        const QString svg = appIconSvg(static_cast<AppIconName>(i));
        EXPECT_TRUE(svg.contains("viewBox")) << appIconNameText(static_cast<AppIconName>(i));
        EXPECT_TRUE(svg.contains("currentColor"));
    }
    // Drawn in the asked colour, keeping coverage.
    AppIcon icon(AppIconName::square, 16, QColor(255, 0, 0));
    const QImage picture = icon.grab().toImage();
    EXPECT_EQ(picture.pixelColor(2, 8).rgb(), QColor(255, 0, 0).rgb());
    AppIcon white(AppIconName::stopFill, 16);
    EXPECT_EQ(white.grab().toImage().pixelColor(8, 8).rgb(), QColor(Qt::white).rgb());
}

TEST_F(Controls, RingShadowNeverShowsThroughTheCard) {
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintRingShadow(painter, QRectF(50, 50, 100, 100), 10, Tokens::dark().panelShadow);
    }
    EXPECT_EQ(image.pixelColor(100, 100).alpha(), 0) << "inside the card";
    EXPECT_GT(image.pixelColor(100, 160).alpha(), 0) << "below the card";
}

TEST_F(Controls, TheLogoShowsItsRasterMarkWithAGlowAndFallsBackToTheGlyph) {
    QTemporaryDir dir;
    QImage mark(256, 256, QImage::Format_ARGB32);
    mark.fill(QColor(255, 0, 0));
    ASSERT_TRUE(mark.save(dir.filePath("mark.png")));
    AppLogo::setAssetPath(dir.filePath("mark.png"));
    auto* holder = new QWidget(window.get());
    holder->setGeometry(100, 100, 200, 200);
    auto* logo = new AppLogo(72, true, holder);
    logo->move(64, 64);
    holder->show();
    ASSERT_TRUE(spinUntil([&] { return logo->rasterSettled(); }));
    EXPECT_TRUE(logo->showsRaster());
    settle();
    const QImage shown = holder->grab().toImage();
    EXPECT_EQ(shown.pixelColor(100, 100), QColor(255, 0, 0)) << "the mark fills the logo";
    // The glow reaches past the logo's box, in the accent's darkest step.
    auto* glow = holder->findChild<QWidget*>("app-logo-glow");
    ASSERT_NE(glow, nullptr);
    EXPECT_TRUE(glow->geometry().contains(logo->geometry().adjusted(-10, -10, 10, 10)));
    const QColor ground = shown.pixelColor(2, 2);
    const QColor beside = shown.pixelColor(64 - 4, 100);
    EXPECT_NE(beside, ground) << "the glow shows beside the logo";

    // A mark that cannot be read: the glyph, for good.
    AppLogo::setAssetPath(dir.filePath("missing.png"));
    auto* plain = new AppLogo(56, false, window.get());
    plain->move(400, 100);
    plain->show();
    ASSERT_TRUE(spinUntil([&] { return plain->rasterSettled(); }));
    EXPECT_FALSE(plain->showsRaster());
    AppLogo::setAssetPath({});
}

TEST_F(Controls, LoadingScreenNoteAndDetail) {
    LoadingScreen both("Restoring your session", "rest 503");
    EXPECT_NE(both.findChild<QWidget*>("loading-note"), nullptr);
    EXPECT_NE(both.findChild<QWidget*>("loading-detail"), nullptr);
    LoadingScreen detailOnly({}, "rest 503");
    EXPECT_EQ(detailOnly.findChild<QWidget*>("loading-note"), nullptr);
    EXPECT_EQ(detailOnly.findChild<QWidget*>("loading-detail"), nullptr);
}

TEST_F(Controls, LoadingScreenTurnsItsSpinnerOverTheSnowfallAndChangesItsNoteInPlace) {
    auto* screen = new LoadingScreen({}, {}, window.get());
    screen->setGeometry(window->rect());
    screen->show();
    QWidget* spinner = screen->findChild<QWidget*>("loading-spinner");
    auto* snow = dynamic_cast<IconSnowfall*>(screen->findChild<QWidget*>("loading-snowfall"));
    ASSERT_TRUE(spinner);
    ASSERT_TRUE(snow);
    EXPECT_EQ(snow->geometry(), screen->rect());
    const QImage before = spinner->grab().toImage();
    clock.advance(std::chrono::milliseconds(250));
    EXPECT_NE(spinner->grab().toImage(), before) << "the spinner stands still";
    EXPECT_GT(snow->seconds(), 0.2);

    struct Case {
        QString note, detail;
        bool noteShown, detailShown;
    };
    for (const Case& c : {Case{{}, "rest 503", false, false}, Case{"Restoring", {}, true, false},
                          Case{"Restoring", "rest 503", true, true}, Case{{}, {}, false, false}}) {
        screen->setNote(c.note, c.detail);
        auto* note = screen->findChild<TextBox*>("loading-note");
        auto* detail = screen->findChild<TextBox*>("loading-detail");
        EXPECT_EQ(note != nullptr, c.noteShown) << c.note.toStdString() << "/" << c.detail.toStdString();
        EXPECT_EQ(detail != nullptr, c.detailShown) << c.note.toStdString() << "/" << c.detail.toStdString();
        if (note) {
            EXPECT_EQ(note->text(), c.note);
        }
        if (detail) {
            EXPECT_EQ(detail->text(), c.detail);
        }
    }
}

TEST_F(Controls, SidebarAndHeaderChrome) {
    SidebarIconButton none(
        AppIconName::bell, "Inbox", [] {}, 18, 0, "inbox-badge");
    EXPECT_EQ(none.badge(), nullptr);
    SidebarIconButton many(
        AppIconName::bell, "Inbox", [] {}, 18, 120, "inbox-badge");
    ASSERT_NE(many.badge(), nullptr);
    EXPECT_EQ(many.badge()->objectName(), "inbox-badge");
    SidebarSectionLabel plain("Text channels", nullptr, {}, QMargins(8, 12, 4, 4));
    EXPECT_EQ(plain.addButton(), nullptr);
    CenterHeaderBar desktop(nullptr, QMargins(16, 0, 16, 0), 48, false);
    EXPECT_EQ(desktop.height(), 56);
    CenterHeaderBar phone(nullptr, QMargins(16, 0, 16, 0), 48, true);
    EXPECT_EQ(phone.height(), 48);
}

TEST_F(Controls, TitleBarInertTurnsActionsAside) {
    using namespace ui;
    auto* bar = new QWidget(window.get());
    auto* plaque = new TitleBarPlaque(
        AppIconName::pin, "Pinned", [] {}, {}, bar);
    EXPECT_FALSE(titleBarInert(plaque)) << "outside any inert flag";
    setTitleBarInert(bar, true);
    EXPECT_TRUE(titleBarInert(plaque));
    EXPECT_TRUE(plaque->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(plaque->focusPolicy(), Qt::NoFocus);
    setTitleBarInert(bar, false);
    EXPECT_FALSE(titleBarInert(plaque));
    EXPECT_EQ(plaque->focusPolicy(), Qt::StrongFocus);
}

TEST_F(Controls, TitleBarPlaqueDotPulsesAndItsGlyphFollowsTheInk) {
    using namespace ui;
    setReducedMotion(false);
    const Tokens& t = tokensOf(window.get());
    std::vector<QColor> inks;
    TitleBarPlaque::Options update;
    update.dotColor = t.accent;
    update.dotKey = "update-dot";
    update.dotPulsing = true;
    update.iconBuilder = [&inks](const QColor& ink) -> QWidget* {
        inks.push_back(ink);
        auto* glyph = new AppIcon(AppIconName::planet, 15);
        glyph->setObjectName("update-glyph");
        glyph->setColor(ink);
        return glyph;
    };
    auto* plaque = new TitleBarPlaque(
        AppIconName::planet, "Update", [] {}, update, window.get());
    plaque->move(100, 10);
    plaque->show();
    auto* dot = window->findChild<QWidget*>("update-dot");  // drawn beside the plaque, on its parent
    ASSERT_NE(dot, nullptr);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(dot->graphicsEffect());
    ASSERT_NE(effect, nullptr) << "the dot blinks";
    clock.advance(std::chrono::milliseconds(800));  // half of 1600 ms: the faintest point
    settle();
    EXPECT_LT(effect->opacity(), 0.5);

    auto* glyph = plaque->findChild<QWidget*>("update-glyph");
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->geometry().center(), QRect(0, 0, 28, 24).center());
    ASSERT_FALSE(inks.empty());
    EXPECT_EQ(inks.back(), t.step(400));
    plaque->setPlaqueActive(true);
    EXPECT_EQ(inks.back(), t.text) << "made again in the active ink";
    EXPECT_EQ(plaque->findChildren<QWidget*>("update-glyph").size(), 1);

    // A plain dot stays steady.
    TitleBarPlaque::Options bell;
    bell.dotColor = t.danger;
    bell.dotKey = "bell-badge";
    TitleBarPlaque plain(
        AppIconName::bell, "Inbox", [] {}, bell);
    EXPECT_EQ(plain.findChild<QWidget*>("bell-badge")->graphicsEffect(), nullptr);
}

TEST_F(Controls, HeaderLineFadeKeepsTheNewestLine) {
    using namespace ui;
    auto* fade = new HeaderLineFade(window.get());
    fade->resize(300, 20);
    fade->show();
    auto* first = new TextBox("typing…");
    fade->setLine(first);
    QPointer<QWidget> firstAlive = first;
    auto* second = new TextBox("online");
    fade->setLine(second);
    settle();
    EXPECT_EQ(fade->line(), second);
    EXPECT_TRUE(firstAlive.isNull()) << "reduced motion: the old line is gone at once";
    EXPECT_EQ(second->graphicsEffect(), nullptr);
}

}  // namespace
}  // namespace talemo::test
