// The control settings' phone row: 56 high with a one-line title and no subtitle, a danger row without a
// caret, a long title that wraps and grows the row, one hairline under each of stacked rows, and a tap that
// runs its action once.

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/control/machines/screens/control_phone_row.h"
#include "shared/widgets/kit/env.h"

namespace talemo::control {
namespace {

class PhoneRowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        ui::installEnv(window.get()).setContainer(&container);
        column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        window->resize(360, 640);
    }
    void TearDown() override {
        window.reset();
        state::drainMicrotasks();
    }
    ControlSettingsPhoneRow* add(
        const QString& title, std::optional<QString> subtitle, bool danger,
        std::function<void()> tap = [] {}) {
        auto* row = new ControlSettingsPhoneRow(ui::AppIconName::gearSix, title, subtitle, std::move(tap),
                                                danger, window.get());
        column->addWidget(row);
        return row;
    }
    void show() {
        column->addStretch(1);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
    }
    state::ProviderContainer container;
    std::unique_ptr<QWidget> window;
    QVBoxLayout* column = nullptr;
};

TEST_F(PhoneRowTest, OneLineTitleWithoutSubtitleIsFiftySixHigh) {
    auto* plain = add(QStringLiteral("Connections"), std::nullopt, false);
    auto* empty = add(QStringLiteral("Rights"), QString(), false);
    show();
    EXPECT_EQ(plain->height(), 56);
    EXPECT_EQ(empty->height(), 56);
    EXPECT_FALSE(empty->hasSubtitle());
    EXPECT_TRUE(plain->hasCaret());
}

TEST_F(PhoneRowTest, DangerRowHasNoCaretAndLongTitlesWrap) {
    auto* danger = add(QStringLiteral("Delete"), QStringLiteral("Removes the channel"), true);
    auto* longRow = add(
        QStringLiteral("A very long title that does not fit on one line of a phone's settings list at all"),
        QStringLiteral("and a subtitle that is far too long to be shown on one line of the row"), false);
    show();
    EXPECT_FALSE(danger->hasCaret());
    EXPECT_TRUE(danger->hasSubtitle());
    EXPECT_GT(longRow->height(), 56);
}

TEST_F(PhoneRowTest, StackedRowsEachDrawOneHairlineAtTheBottomAndATapRunsOnce) {
    int taps = 0;
    auto* first = add(QStringLiteral("Buttons"), std::nullopt, false, [&] { ++taps; });
    auto* second = add(QStringLiteral("Pins"), std::nullopt, false);
    show();
    const QImage a = first->grab().toImage();
    // The bottom line differs from the row's ground; the top line is the ground (no line above).
    const QRgb ground = a.pixel(a.width() / 2, a.height() - 2);
    EXPECT_NE(a.pixel(a.width() / 2, a.height() - 1), ground);
    EXPECT_EQ(a.pixel(a.width() / 2, 0), ground);
    EXPECT_EQ(second->y(), first->y() + first->height());
    const QPoint at = first->mapTo(window.get(), first->rect().center());
    QWidget* target = window->childAt(at);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window.get(), at));
    QCoreApplication::processEvents();
    EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace talemo::control
