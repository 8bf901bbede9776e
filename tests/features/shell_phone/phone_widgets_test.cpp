// The phone's sheets, menus, docks and header parts in a phone-sized window.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/platform/window_state.h"
#include "features/shell/phone/mobile_root_chrome.h"
#include "features/shell/phone/push_off_plaque.h"
#include "phone_widgets_fixture.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/phone_dock.h"
#include "shared/widgets/phone_menu.h"
#include "shared/widgets/phone_sheet.h"

using namespace talemo;
using namespace talemo::shell;
using namespace talemo::ui;

namespace {

class PhoneSheetTest : public test::PhoneWindowTest {
protected:
    // A sheet whose body has one button that closes it with "ok".
    test::Pending<std::optional<QString>> openSheet(PhoneSheetOptions options = {}) {
        return test::Pending<std::optional<QString>>(showPhoneSheet<QString>(
            window.get(),
            [](ui::Layer& sheet) {
                auto* body = new QWidget;
                auto* column = new QVBoxLayout(body);
                column->setContentsMargins(0, 0, 0, 0);
                auto* ok = new PhoneSheetButton(QStringLiteral("OK"), PhoneSheetButtonKind::main,
                                                [&sheet] { sheet.close(QStringLiteral("ok")); });
                ok->setObjectName(QStringLiteral("sheet-ok"));
                column->addWidget(ok);
                return body;
            },
            QStringLiteral("test-sheet"), options));
    }
    PhoneSheet* sheet() const { return find<PhoneSheet>(QStringLiteral("phone-sheet")); }
};

}  // namespace

TEST_F(PhoneSheetTest, ClosesWithTheValueOfItsButton) {
    auto pending = openSheet();
    settle();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->geometry().bottom() + 1, 844);  // rests on the bottom edge
    auto* ok = find(QStringLiteral("sheet-ok"));
    tap(ok, ok->rect().center());
    ASSERT_TRUE(pending.finish());
    EXPECT_EQ(pending.value(), QStringLiteral("ok"));
}

TEST_F(PhoneSheetTest, AnAdaptiveMenuInThePhoneShellIsASheetWithItsTitle) {
    presentAdaptiveMenusAsSheets();
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    ui::MenuRows rows = [](ui::Layer& menu) {
        ui::MenuItem pin;
        pin.label = QStringLiteral("Pin");
        pin.key = QStringLiteral("menu-pin");
        pin.icon = ui::AppIconName::pushPinFill;
        pin.onTap = [&menu] { menu.close(QStringLiteral("pin")); };
        return std::vector<QWidget*>{ui::contextMenuItem(pin), ui::contextMenuSeparator()};
    };
    ui::MenuOptions options;
    options.sheetTitle = QStringLiteral("Anna");
    test::Pending<std::optional<QString>> pending(ui::showAdaptiveMenu<QString>(window.get(), rows, options));
    settle();
    ASSERT_NE(sheet(), nullptr);
    auto* layer = dynamic_cast<ui::Layer*>(sheet()->parentWidget());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->name(), QStringLiteral("adaptive-menu"));
    EXPECT_EQ(ui::currentMenu(), nullptr);  // no desktop menu beside it
    auto* title = find<ui::TextBox>(QStringLiteral("phone-sheet-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Anna"));
    // The menu's title is small and quiet; its rows take the phone form.
    EXPECT_EQ(title->style().size, 13);
    EXPECT_EQ(title->style().weight, 500);
    auto* row = find(QStringLiteral("menu-pin"));
    ASSERT_NE(row, nullptr);
    auto* menuRow = qobject_cast<ui::MenuRow*>(row);
    ASSERT_NE(menuRow, nullptr);
    EXPECT_TRUE(menuRow->phoneForm());
    EXPECT_GE(row->height(), 46);
    EXPECT_EQ(row->findChild<ui::TextBox*>(QStringLiteral("context-menu-label"))->style().size, 15);
    ui::AppIcon* icon = nullptr;
    for (QWidget* child : row->findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<ui::AppIcon*>(child)) icon = found;
    }
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width(), 19);
    tap(row, row->rect().center());
    ASSERT_TRUE(pending.finish());
    EXPECT_EQ(pending.value(), QStringLiteral("pin"));
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
}

TEST_F(PhoneSheetTest, ATapOnTheBarrierDismisses) {
    auto pending = openSheet();
    settle();
    QWidget* layer = sheet()->parentWidget();
    tap(layer, QPoint(100, 40));
    ASSERT_TRUE(pending.finish());
    EXPECT_FALSE(pending.value().has_value());
}

TEST_F(PhoneSheetTest, DraggingDownPastAThirdDismissesAndAShortDragSnapsBack) {
    auto pending = openSheet();
    settle();
    PhoneSheet* s = sheet();
    const int top = s->y();
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(s, QPoint(100, 20));
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(100, 20));
    settle();
    EXPECT_EQ(s->y(), top);
    EXPECT_FALSE(pending.out->done);
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(s, QPoint(100, 10 + s->height()));
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(100, 10 + s->height()));
    ASSERT_TRUE(pending.finish());
    EXPECT_FALSE(pending.value().has_value());
}

TEST_F(PhoneSheetTest, RidesOnTheKeyboardWithTheRoomOfItsInsets) {
    keyboard->setInsets({.keyboard = 0, .safeBottom = 48});
    auto pending = openSheet({.foot = [](ui::Layer&) {
        auto* foot = new QWidget;
        foot->setObjectName(QStringLiteral("sheet-foot"));
        foot->setFixedHeight(44);
        return foot;
    }});
    settle();
    PhoneSheet* s = sheet();
    // With a foot the room goes under the foot: 48 for a safe area of 48.
    QWidget* foot = find(QStringLiteral("sheet-foot"));
    EXPECT_EQ(s->height() - (foot->mapTo(s, QPoint(0, 0)).y() + foot->height()), 48);
    keyboard->setInsets({.keyboard = 300, .safeBottom = 48});
    settle();
    EXPECT_EQ(s->geometry().bottom() + 1, 844 - 300);
    EXPECT_EQ(s->height() - (foot->mapTo(s, QPoint(0, 0)).y() + foot->height()), 16);
    EXPECT_LE(s->height(), (844 - 300) * 0.85);
    tap(s->parentWidget(), QPoint(10, 10));
    ASSERT_TRUE(pending.finish());
}

TEST_F(PhoneSheetTest, ABusyButtonAndAButtonWithoutActionIgnoreTaps) {
    int taps = 0;
    PhoneSheetButton busy(QStringLiteral("Save"), PhoneSheetButtonKind::main, [&] { ++taps; });
    busy.resize(200, 44);
    busy.setBusy(true);
    tap(&busy, QPoint(100, 22));
    EXPECT_EQ(taps, 0);
    busy.setBusy(false);
    tap(&busy, QPoint(100, 22));
    EXPECT_EQ(taps, 1);
    PhoneSheetButton inert(QStringLiteral("Save"), PhoneSheetButtonKind::outline, nullptr);
    EXPECT_FALSE(inert.enabledForTap());
    PhoneSheetButton ok(QStringLiteral("OK"), PhoneSheetButtonKind::main, [] {});
    const qreal label =
        ui::measureText(QStringLiteral("OK"), ui::TextStyle::of(15, 500, 1.55).lines(1), 0).width();
    EXPECT_EQ(ok.leastWidth(), static_cast<int>(std::ceil(label + 36)));
    PhoneSheetButton withIcon(
        QStringLiteral("OK"), PhoneSheetButtonKind::main, [] {}, ui::AppIconName::trash, 17);
    EXPECT_EQ(withIcon.leastWidth(), static_cast<int>(std::ceil(label + 17 + 8 + 36)));
}

TEST_F(PhoneSheetTest, AFieldWithAnErrorKeepsTheDangerOutlineWhileFocused) {
    auto* field = new PhoneSheetField(
        {.label = QStringLiteral("Name"), .key = QStringLiteral("f"), .errorKey = QStringLiteral("f-error")},
        window.get());
    field->setGeometry(10, 10, 300, 100);
    field->show();
    field->edit()->setFocus();
    settle();
    const ui::Tokens& t = ui::tokensOf(field);
    EXPECT_EQ(field->outline(), t.accent);
    field->setError(QStringLiteral("Too short"));
    EXPECT_EQ(field->outline(), t.danger);
    EXPECT_TRUE(find(QStringLiteral("f-error"))->isVisible());
    field->setError({});
    field->edit()->clearFocus();
    EXPECT_EQ(field->outline(), t.divider);
}

// ---- menus

class PhoneMenuTest : public test::PhoneWindowTest {};

TEST_F(PhoneMenuTest, AnItemClosesWithItsValueAndTheBarrierWithNone) {
    auto open = [this](QRectF anchor) {
        return test::Pending<std::optional<QString>>(showPhoneMenu<QString>(
            window.get(), anchor,
            [](ui::Layer& menu) {
                return makePhoneMenuColumn(
                    {makePhoneMenuItem({.label = QStringLiteral("Pin"),
                                        .onTap = [&menu] { menu.close(QStringLiteral("pin")); },
                                        .icon = ui::AppIconName::pin,
                                        .key = QStringLiteral("menu-pin")}),
                     makePhoneMenuDivider(),
                     makePhoneMenuItem({.label = QStringLiteral("Delete"),
                                        .onTap = [&menu] { menu.close(QStringLiteral("delete")); },
                                        .icon = ui::AppIconName::trash,
                                        .danger = true})});
            },
            QStringLiteral("test-menu"), 240));
    };
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    auto picked = open(QRectF(origin + QPointF(20, 790), QSizeF(100, 40)));
    settle();
    EXPECT_EQ(phoneMenusOpen(), 1);
    EXPECT_TRUE(phoneMenuHoldsTap());
    auto* card = find(QStringLiteral("phone-menu-card"));
    ASSERT_NE(card, nullptr);
    // Near the bottom edge the card opens above its anchor, 2 away.
    EXPECT_EQ(card->geometry().bottom() + 1, 790 - 2);
    auto* pin = find(QStringLiteral("menu-pin"));
    tap(pin, pin->rect().center());
    ASSERT_TRUE(picked.finish());
    EXPECT_EQ(picked.value(), QStringLiteral("pin"));
    EXPECT_EQ(phoneMenusOpen(), 0);

    auto dismissed = open(QRectF(origin + QPointF(20, 100), QSizeF(100, 40)));
    settle();
    card = find(QStringLiteral("phone-menu-card"));
    EXPECT_EQ(card->y(), 142);
    tap(card->parentWidget(), QPoint(300, 700));
    ASSERT_TRUE(dismissed.finish());
    EXPECT_FALSE(dismissed.value().has_value());
    EXPECT_EQ(phoneMenusOpen(), 0);
}

// ---- docks

class PhoneDockTest : public test::PhoneWindowTest {};

TEST_F(PhoneDockTest, TheSendZoneWidensTheSendButtonToTheDocksEdge) {
    auto* zone = new PhoneDockSendZone(window.get());
    zone->setGeometry(0, 700, 390, 80);
    int sent = 0;
    auto* send = new PhoneDockAction(
        false, QStringLiteral("Send"), [&] { ++sent; }, zone);
    send->setGeometry(280, 10, 44, 44);
    zone->show();
    settle();
    ASSERT_EQ(zone->target(), send);
    const struct {
        QPoint at;
        int sent;
    } cases[] = {
        {QPoint(324 + 40, 30), 1},  // 40 right of the button
        {QPoint(324 + 60, 30), 1},  // 60 right: beyond the zone's catch
        {QPoint(300, 75), 2},       // under the button, down to the zone's edge
        {QPoint(200, 30), 2},       // well left of it
    };
    for (const auto& c : cases) {
        tap(zone, c.at);
        EXPECT_EQ(sent, c.sent) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(PhoneDockTest, ASecondTargetReplacesTheFirstAndOutlivesItsDetaching) {
    auto* zone = new PhoneDockSendZone(window.get());
    auto* first = new PhoneDockAction(
        false, QStringLiteral("Send"), [] {}, zone);
    auto* second = new PhoneDockAction(
        true, QStringLiteral("Save"), [] {}, zone);
    EXPECT_EQ(zone->target(), second);
    delete first;
    EXPECT_EQ(zone->target(), second);
}

TEST_F(PhoneDockTest, TheCounterShowsFrom200BeforeTheMaximum) {
    auto* row = new PhoneDockRow({.hint = QStringLiteral("Message"),
                                  .actionLabel = QStringLiteral("Send"),
                                  .onSend = [] {},
                                  .fieldKey = QStringLiteral("dock-field"),
                                  .maxLength = 4000},
                                 window.get());
    row->setGeometry(0, 700, 390, 60);
    row->show();
    row->edit()->setPlainText(QString(3799, QChar('a')));
    EXPECT_EQ(row->counterText(), QString());
    row->edit()->setPlainText(QString(3800, QChar('a')));
    EXPECT_EQ(row->counterText(), QStringLiteral("3800 / 4000"));
    // Never more than the maximum.
    row->edit()->setPlainText(QString(4100, QChar('a')));
    EXPECT_EQ(row->edit()->toPlainText().size(), 4000);
}

TEST_F(PhoneDockTest, WithoutAKeyboardScopeTheFlagComesFromTheSystem) {
    QWidget detached;
    EXPECT_EQ(findPhoneKeyboardScope(&detached), nullptr);
    EXPECT_FALSE(phoneKeyboardUp(&detached));
    keyboard->setInsets({.keyboard = 280});
    EXPECT_TRUE(phoneKeyboardUp(window.get()));
}

// ---- header parts and the plaque

class PhoneHeaderTest : public test::PhoneWindowTest {};

TEST_F(PhoneHeaderTest, BackButtonShowsItsCountCutAtNinetyNine) {
    MobileBackButton plain(
        QStringLiteral("Back"), [] {}, 44, 0);
    EXPECT_EQ(plain.findChild<QWidget*>(QStringLiteral("mobile-back-count")), nullptr);
    MobileBackButton counted(
        QStringLiteral("Back"), [] {}, 44, 120);
    EXPECT_EQ(counted.countText(), QStringLiteral("99+"));
}

TEST_F(PhoneHeaderTest, ClearingASearchFieldWithoutAClearActionCallsTheChangeActionOnce) {
    int changes = 0;
    MobileSearchField field({.hint = QStringLiteral("Search"),
                             .onChange = [&] { ++changes; },
                             .fieldKey = QStringLiteral("search"),
                             .clearKey = QStringLiteral("search-clear")});
    field.edit()->setText(QStringLiteral("abc"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(field.highlighted());
    auto* clear = field.findChild<ui::ChromeButton*>(QStringLiteral("search-clear"));
    ASSERT_NE(clear, nullptr);
    clear->activate();
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(field.edit()->text().isEmpty());
    EXPECT_FALSE(field.highlighted());
}

TEST_F(PhoneHeaderTest, PushOffPlaqueAsksForTheSettingsPageOnEveryTap) {
    int requests = 0;
    notificationSettingsOpener.set([&] { ++requests; });
    auto* plaque = new PushOffPlaque({}, window.get());
    plaque->setGeometry(0, 0, 390, 200);
    plaque->show();
    settle();
    ASSERT_NE(find(QStringLiteral("notifications-push-off")), nullptr);
    auto* button = find<PhoneSheetButton>(QStringLiteral("notifications-push-off-enable"));
    ASSERT_NE(button, nullptr);
    tap(button, button->rect().center());
    tap(button, button->rect().center());
    EXPECT_EQ(requests, 2);
    EXPECT_NE(find(QStringLiteral("notifications-push-off")), nullptr);
    notificationSettingsOpener.reset();
}
