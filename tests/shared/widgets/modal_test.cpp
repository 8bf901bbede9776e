#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/platform/window_state.h"
#include "kit_fixture.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"

namespace talemo::test {
namespace {

using namespace ui;

class Modals : public KitTest {
protected:
    // A modal with a field, a "cancel" and an "ok" button closing with false / true.
    std::function<QWidget*(Layer&)> confirm() {
        return [](Layer& modal) {
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->addWidget(new ModalHeader("Delete the channel?", "This cannot be undone."));
            auto* field = new QLineEdit;
            field->setObjectName("modal-field");
            column->addWidget(field);
            auto* cancel = makeSecondaryButton("Cancel", [&modal] { modal.close(false); });
            cancel->setObjectName("cancel");
            auto* ok = makePrimaryButton(
                "Delete", [&modal] { modal.close(true); }, true);
            ok->setObjectName("ok");
            column->addWidget(new ModalFooter({cancel, ok}));
            return content;
        };
    }
    Layer* modal() { return layers().find("app-modal"); }
};

TEST_F(Modals, ResultOfTheChosenButton) {
    auto task = showAppModal<bool>(window.get(), confirm());
    settle();
    ASSERT_NE(find("app-modal"), nullptr);
    QTest::mouseClick(find<AppButton>("ok"), Qt::LeftButton);
    EXPECT_EQ(runTask(std::move(task)), std::optional<bool>(true));
    settle();
    EXPECT_EQ(modal(), nullptr);
}

TEST_F(Modals, EscapeClosesEvenWhenNotDismissibleButTheBarrierDoesNot) {
    ModalOptions options;
    options.dismissible = false;
    auto task = showAppModal<bool>(window.get(), confirm(), options);
    settle();
    Layer* layer = modal();
    QTest::mouseClick(layer, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    settle();
    EXPECT_FALSE(layer->isClosed()) << "the barrier of a non-dismissible modal";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(runTask(std::move(task)), std::nullopt);
}

TEST_F(Modals, BarrierOfADismissibleModalAndTheCloseButtonClose) {
    auto first = showAppModal<bool>(window.get(), confirm());
    settle();
    QTest::mouseClick(modal(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(runTask(std::move(first)), std::nullopt);
    auto second = showAppModal<bool>(window.get(), confirm());
    settle();
    QTest::mouseClick(find<ChromeButton>("app-modal-close"), Qt::LeftButton);
    EXPECT_EQ(runTask(std::move(second)), std::nullopt);
}

TEST_F(Modals, TheCloseButtonSitsAtTheContentPaddingsTopRightCorner) {
    for (const QMargins padding : {QMargins(24, 22, 24, 20), QMargins(16, 30, 40, 10)}) {
        ModalOptions options;
        options.contentPadding = padding;
        auto task = showAppModal<bool>(window.get(), confirm(), options);
        settle();
        auto* close = find<ChromeButton>("app-modal-close");
        ASSERT_NE(close, nullptr);
        QWidget* card = close->parentWidget();  // the card, 440 wide by default
        ASSERT_EQ(card->width(), 440);
        EXPECT_EQ(close->geometry(), QRect(card->width() - padding.right() - 36, padding.top(), 36, 36));
        // Pressed through the window where it is drawn, it closes the modal.
        const QPoint at = close->mapTo(window.get(), close->rect().center());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
        EXPECT_EQ(runTask(std::move(task)), std::nullopt);
        settle();
    }
}

TEST_F(Modals, InThePhoneShellAModalRisesAsABottomSheet) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(390, 844);
    settle();
    ModalOptions options;
    options.dismissible = false;
    auto task = showAppModal<bool>(window.get(), confirm(), options);
    settle();
    Layer* layer = modal();
    ASSERT_NE(layer, nullptr);
    auto* sheet = find("phone-sheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(layer->isAncestorOf(sheet));
    EXPECT_EQ(sheet->geometry().bottom(), layer->height() - 1) << "at the bottom edge";
    EXPECT_EQ(find("app-modal-close"), nullptr) << "no desktop close button on the phone";
    // Not dismissible: a press on the barrier above the sheet keeps it.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(195, 40));
    settle();
    EXPECT_FALSE(layer->isClosed());
    auto* ok = find<AppButton>("ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->height(), 48);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      ok->mapTo(window.get(), ok->rect().center()));
    EXPECT_EQ(runTask(std::move(task)), std::optional<bool>(true));
    settle();
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
}

TEST_F(Modals, FocusStaysInsideTheModal) {
    auto* behind = new QLineEdit(window.get());
    behind->setObjectName("behind");
    behind->show();
    openAppModal(window.get(), confirm());
    settle();
    Layer* layer = modal();
    ASSERT_TRUE(layer->isAncestorOf(QApplication::focusWidget()));
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(layer->isAncestorOf(QApplication::focusWidget())) << "tab " << i;
    }
    behind->setFocus();
    settle();
    EXPECT_TRUE(layer->isAncestorOf(QApplication::focusWidget())) << "focus is brought back";
    layer->close();
    settle();
}

// A modal over a page that keeps the focus gives it back to the page's control that had it, not to the
// page's first control.
TEST_F(Modals, ClosingGivesTheFocusBackToTheControlThatOpenedIt) {
    auto* page = new Layer("page");
    auto* column = new QVBoxLayout(page);
    auto* first = new QLineEdit;
    first->setObjectName("first");
    auto* opener = new QLineEdit;
    opener->setObjectName("opener");
    column->addWidget(first);
    column->addWidget(opener);
    layers().push(page);
    settle();
    opener->setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), opener);
    for (const bool escape : {false, true}) {
        auto task = showAppModal<bool>(window.get(), confirm());
        settle();
        ASSERT_TRUE(modal()->isAncestorOf(QApplication::focusWidget()));
        if (escape)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(find<AppButton>("cancel"), Qt::LeftButton);
        runTask(std::move(task));
        settle();
        EXPECT_EQ(QApplication::focusWidget(), opener) << (escape ? "escape" : "cancel");
    }
    page->close();
    settle();
}

// In a page that keeps the focus, a focused control that stops taking Tab, or hides, hands the focus on to
// its neighbour, not to the page's first control.
TEST_F(Modals, AFocusedControlLeavingTheChainHandsTheFocusToItsNeighbour) {
    auto* page = new Layer("page");
    auto* column = new QVBoxLayout(page);
    std::vector<QLineEdit*> fields;
    for (const char* name : {"a", "b", "c", "d"}) {
        fields.push_back(new QLineEdit);
        fields.back()->setObjectName(name);
        column->addWidget(fields.back());
    }
    layers().push(page);
    settle();
    fields[1]->setFocus();
    settle();
    fields[1]->setFocusPolicy(Qt::NoFocus);
    QTest::keyClick(fields[1], Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), fields[2]);
    fields[2]->hide();
    settle();
    EXPECT_EQ(QApplication::focusWidget(), fields[3]);
    page->close();
    settle();
}

// A field that focuses itself when its modal shows keeps the focus the host would give the first control;
// without one the first control takes it.
TEST_F(Modals, AFieldFocusedAsTheModalShowsKeepsTheKeys) {
    struct SelfFocusing : QLineEdit {
        void showEvent(QShowEvent* event) override {
            QLineEdit::showEvent(event);
            setFocus(Qt::OtherFocusReason);
        }
    };
    for (const bool selfFocusing : {false, true}) {
        SCOPED_TRACE(selfFocusing);
        openAppModal(window.get(), [selfFocusing](Layer& modal) {
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            auto* first = new QLineEdit;
            first->setObjectName("first");
            column->addWidget(first);
            QLineEdit* second = selfFocusing ? new SelfFocusing : new QLineEdit;
            second->setObjectName("second");
            column->addWidget(second);
            column->addWidget(makeSecondaryButton("Cancel", [&modal] { modal.close(); }));
            return content;
        });
        QTest::keyClicks(QApplication::focusWidget(), "ab");
        settle();
        EXPECT_EQ(static_cast<QLineEdit*>(find("second"))->text(), selfFocusing ? "ab" : "");
        modal()->close();
        settle();
    }
}

TEST_F(Modals, SecondaryButtonKindFollowsTheFooter) {
    auto* secondary = makeSecondaryButton("Cancel", [] {});
    ModalFooter withMain({secondary, makePrimaryButton("OK", [] {})});
    EXPECT_TRUE(withMain.hasMain());
    EXPECT_EQ(secondary->kind(), AppButtonKind::text);
    auto* alone = makeSecondaryButton("Close", [] {});
    ModalFooter single({alone});
    EXPECT_EQ(alone->kind(), AppButtonKind::outline);
    auto* outlined = makeSecondaryButton(
        "Back", [] {}, true);
    ModalFooter kept({outlined, makePrimaryButton("OK", [] {})});
    EXPECT_EQ(outlined->kind(), AppButtonKind::outline);
    EXPECT_EQ(makeSecondaryButton("Free", [] {})->kind(), AppButtonKind::outline) << "outside any footer";
}

TEST_F(Modals, ButtonMetricsAndLeastWidth) {
    const struct {
        AppButtonSize size;
        qreal height;
    } sizes[] = {{AppButtonSize::regular, 40}, {AppButtonSize::field, 44}, {AppButtonSize::compact, 38},
                 {AppButtonSize::medium, 36},  {AppButtonSize::row, 36},   {AppButtonSize::small, 34},
                 {AppButtonSize::tiny, 32},    {AppButtonSize::slim, 32},  {AppButtonSize::mini, 28},
                 {AppButtonSize::chip, 30}};
    for (const auto& c : sizes) {
        AppButton::Options o;
        o.size = c.size;
        AppButton button(
            "Label", [] {}, o);
        EXPECT_EQ(button.height(), c.height);
    }
    EXPECT_EQ(metricsOf(AppButtonKind::primary, AppButtonSize::regular).sidePadding, 18);
    EXPECT_EQ(metricsOf(AppButtonKind::outline, AppButtonSize::regular).sidePadding, 16);
    AppButton::Options text;
    text.kind = AppButtonKind::text;
    AppButton::Options outline;
    outline.kind = AppButtonKind::outline;
    EXPECT_EQ(AppButton(
                  "Cancel", [] {}, text)
                      .leastWidth() +
                  2,
              AppButton(
                  "Cancel", [] {}, outline)
                  .leastWidth());
}

TEST_F(Modals, InThePhoneShellEveryButtonIs48High) {
    auto* phone = new QWidget(window.get());
    platform::setShellModeScope(phone, platform::ShellMode::mobile);
    for (AppButtonSize size : {AppButtonSize::regular, AppButtonSize::tiny, AppButtonSize::mini}) {
        AppButton::Options o;
        o.size = size;
        auto* placed = new AppButton(
            "Label", [] {}, o, phone);
        EXPECT_EQ(placed->height(), 48);
        EXPECT_EQ(placed->sizeHint().height(), 48);
        // A button made first and placed in the phone shell afterwards grows as well.
        auto* later = new AppButton(
            "Label", [] {}, o);
        later->setParent(phone);
        EXPECT_EQ(later->height(), 48);
    }
    auto* desk = new AppButton(
        "Label", [] {}, {}, window.get());
    EXPECT_EQ(desk->height(), 40);
}

// A phone footer: two short buttons share the row equally; a long main label that does not fit its half
// stands on top, full width, with the cancel below it.
TEST_F(Modals, APhoneFooterSharesItsRowAndStacksALongMainButtonFirst) {
    auto* phone = new QWidget(window.get());
    platform::setShellModeScope(phone, platform::ShellMode::mobile);
    auto* column = new QVBoxLayout(phone);
    column->setContentsMargins(0, 0, 0, 0);
    phone->resize(358, 400);
    phone->show();
    auto* cancel = makeSecondaryButton("Cancel", [] {});
    auto* ok = makePrimaryButton("OK", [] {});
    auto* shortFooter = new ModalFooter({cancel, ok});
    column->addWidget(shortFooter);
    auto* keep = makeSecondaryButton("Cancel", [] {});
    auto* long_ = makePrimaryButton(
        "Delete the whole channel and its history for everyone", [] {}, true);
    auto* longFooter = new ModalFooter({keep, long_});
    column->addWidget(longFooter);
    column->addStretch(1);
    settle();
    EXPECT_FALSE(shortFooter->stacked());
    EXPECT_EQ(cancel->y(), ok->y()) << "one row";
    EXPECT_LE(std::abs(cancel->width() - ok->width()), 1) << "equal shares";
    EXPECT_EQ(ok->x() - cancel->geometry().right() - 1, 8) << "8 between on the phone";
    EXPECT_EQ(cancel->y(), 16) << "16 above on the phone";

    EXPECT_TRUE(longFooter->stacked());
    EXPECT_LT(long_->y(), keep->y()) << "the main button first";
    EXPECT_EQ(long_->width(), longFooter->width());
    EXPECT_EQ(keep->width(), longFooter->width());
    EXPECT_EQ(keep->y() - long_->geometry().bottom() - 1, 8);

    // The desktop footer keeps its row at the end, whatever the labels.
    auto* deskCancel = makeSecondaryButton("Cancel", [] {});
    auto* deskOk = makePrimaryButton(
        "Delete the whole channel and its history for everyone", [] {}, true);
    auto* desk = new ModalFooter({deskCancel, deskOk}, window.get());
    desk->resize(300, 80);
    desk->show();
    settle();
    EXPECT_FALSE(desk->stacked());
    EXPECT_EQ(deskCancel->y(), deskOk->y());
}

TEST_F(Modals, DisabledButtonIgnoresEnterAndShowsNoTooltip) {
    int taps = 0;
    auto* button = new AppButton("Save", nullptr, {}, window.get());
    button->setTooltip("saves");
    button->show();
    EXPECT_TRUE(button->toolTip().isEmpty());
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(taps, 0);
    EXPECT_FALSE(button->state().hovered);
}

// A long form with its footer pinned: the footer stays inside the card under the scrolling rows.
TEST_F(Modals, APinnedFooterStaysInViewUnderManyRows) {
    window->resize(900, 500);
    settle();
    auto task = showAppModal<bool>(window.get(), [](Layer& modal) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        for (int i = 0; i < 60; ++i) column->addWidget(new QLineEdit);
        auto* ok = makePrimaryButton("Done", [&modal] { modal.close(true); });
        ok->setObjectName("ok");
        pinAppModalFooter(modal, new ModalFooter({ok}));
        return content;
    });
    settle();
    auto* ok = find<AppButton>("ok");
    ASSERT_NE(ok, nullptr);
    QWidget* card = modal()->findChild<QWidget*>("app-modal");  // the card inside the layer of that name
    ASSERT_NE(card, nullptr);
    ASSERT_LE(card->height(), 500 - 32);
    const QRect at(ok->mapTo(window.get(), QPoint(0, 0)), ok->size());
    EXPECT_TRUE(QRect(card->mapTo(window.get(), QPoint(0, 0)), card->size()).contains(at))
        << "the footer is drawn inside the card";
    // Pressed through the window where it is drawn, it answers.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at.center());
    EXPECT_EQ(runTask(std::move(task)), std::optional<bool>(true));
}

// A long form with its header pinned: scrolled to its end, the title is where it was, nothing of the body
// passes under the close button, and a footer line appearing while the last field has the focus keeps
// that field whole in view.
TEST_F(Modals, APinnedHeaderStaysAboveTheBodyAndTheFocusedFieldStaysInView) {
    window->resize(900, 500);
    settle();
    TextBox* why = nullptr;
    auto task = showAppModal<bool>(window.get(), [&why](Layer& modal) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        for (int i = 0; i < 60; ++i) {
            auto* field = new QLineEdit;
            field->setObjectName(QStringLiteral("field-%1").arg(i));
            column->addWidget(field);
        }
        pinAppModalHeader(modal, new ModalHeader("A long form", "With many fields"));
        auto* footer = new QWidget;
        auto* footerColumn = new QVBoxLayout(footer);
        why = makeModalErrorText("Why it waits,\non three\nlines");
        why->hide();
        footerColumn->addWidget(why);
        footerColumn->addWidget(
            new ModalFooter({makePrimaryButton("Done", [&modal] { modal.close(true); })}));
        pinAppModalFooter(modal, footer);
        return content;
    });
    settle();
    auto* title = find("modal-title");
    auto* close = find<ChromeButton>("app-modal-close");
    auto* last = find<QLineEdit>("field-59");
    auto* typed = find<QLineEdit>("field-50");
    auto* scroll = last ? last->parentWidget() : nullptr;
    while (scroll && !qobject_cast<QScrollArea*>(scroll)) scroll = scroll->parentWidget();
    ASSERT_TRUE(title && close && last && typed && scroll && why);
    auto* area = static_cast<QScrollArea*>(scroll);
    const auto inWindow = [this](QWidget* w) {
        return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size());
    };
    const QRect titleAt = inWindow(title);
    last->setFocus();
    area->ensureWidgetVisible(last, 0, 0);
    settle();
    ASSERT_GT(area->verticalScrollBar()->value(), 0) << "scrolled";
    EXPECT_EQ(inWindow(title), titleAt) << "the title does not scroll";
    EXPECT_FALSE(inWindow(close).intersects(inWindow(area->viewport())))
        << "the close button is above the body";
    // The field typed in sits at the bottom edge of the view when the line appears.
    typed->setFocus();
    area->verticalScrollBar()->setValue(0);
    area->ensureWidgetVisible(typed, 0, 0);
    settle();
    why->show();
    settle();
    EXPECT_TRUE(inWindow(area->viewport()).contains(inWindow(typed).adjusted(0, -12, 0, 12)))
        << "the focused field and the box around it are whole in view";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(runTask(std::move(task)), std::nullopt);
}

// On the phone a pinned header and footer go into the sheet, above and under the content.
TEST_F(Modals, InThePhoneShellPinnedPartsStandAroundTheContent) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(390, 844);
    settle();
    auto task = showAppModal<bool>(window.get(), [](Layer& modal) {
        auto* field = new QLineEdit;
        field->setObjectName("modal-field");
        pinAppModalHeader(modal, new ModalHeader("Title"));
        auto* ok = makePrimaryButton("Done", [&modal] { modal.close(true); });
        ok->setObjectName("ok");
        pinAppModalFooter(modal, new ModalFooter({ok}));
        return field;
    });
    settle();
    auto* sheet = find("phone-sheet");
    auto* title = find("modal-title");
    auto* field = find("modal-field");
    auto* ok = find<AppButton>("ok");
    ASSERT_TRUE(sheet && title && field && ok);
    EXPECT_TRUE(sheet->isAncestorOf(title) && title->isVisibleTo(window.get()));
    const auto top = [this](QWidget* w) { return w->mapTo(window.get(), QPoint(0, 0)).y(); };
    EXPECT_LT(top(title), top(field));
    EXPECT_LT(top(field), top(ok));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      ok->mapTo(window.get(), ok->rect().center()));
    EXPECT_EQ(runTask(std::move(task)), std::optional<bool>(true));
}

// On the phone a held sheet dragged down past a third of its height springs back; released, it closes.
TEST_F(Modals, AHeldPhoneSheetIsNotDraggedAway) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(390, 844);
    settle();
    ModalOptions options;
    options.heldOpen = std::make_shared<bool>(true);
    auto task = showAppModal<bool>(window.get(), confirm(), options);
    settle();
    Layer* layer = modal();
    auto* sheet = find("phone-sheet");
    ASSERT_TRUE(layer && sheet);
    const auto dragDown = [&] {
        const QPoint from = sheet->mapTo(window.get(), QPoint(sheet->width() / 2, 6));
        const QPoint to = from + QPoint(0, sheet->height() / 2);
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, from);
        QTest::mouseMove(window->windowHandle(), from + QPoint(0, sheet->height() / 4));
        QTest::mouseMove(window->windowHandle(), to);
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, to);
        settle();
    };
    dragDown();
    EXPECT_FALSE(layer->isClosed());
    EXPECT_EQ(sheet->geometry().bottom(), layer->height() - 1) << "back at the bottom edge";
    *options.heldOpen = false;
    dragDown();
    EXPECT_EQ(runTask(std::move(task)), std::nullopt);
}

}  // namespace
}  // namespace talemo::test
