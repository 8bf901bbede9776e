// The pick list of a property in a window: a list of several choices stays open while its rows toggle
// and its check marks follow; a single choice closes the menu first; an empty list shows one disabled row.
#include <gtest/gtest.h>

#include <QTest>

#include "../../shared/widgets/kit_fixture.h"
#include "core/state/spawn.h"
#include "features/control/scenario_editor/model/value_rules.h"
#include "features/control/scenario_editor/scenario_editor_page.h"
#include "shared/widgets/context_menu.h"

using namespace talemo;
using namespace talemo::control;

namespace {

class PropListTest : public test::KitTest {
protected:
    void open(PropList list) {
        done = std::make_shared<bool>(false);
        state::spawn(
            [](QWidget* at, PropList l, std::shared_ptr<bool> finished) -> QCoro::Task<> {
                auto shown = showPropList(
                    at, QRectF(QPointF(at->mapToGlobal(QPoint(40, 40))), QSizeF(120, 24)), std::move(l), 220);
                co_await std::move(shown);

                *finished = true;
            }(window.get(), std::move(list), done),
            "test.propList");
        settle();
        QTest::qWait(20);
        settle();
    }
    QWidget* shownRow(const QString& key) const {
        auto* w = find(key);
        return w && w->isVisible() ? w : nullptr;
    }
    void press(const QString& key) {
        auto* row = find<ui::MenuRow>(key);
        ASSERT_TRUE(row && row->isVisible()) << key.toStdString();
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        settle();
    }
    bool checked(const QString& id) const {
        auto* mark = find(QStringLiteral("control-pick-check:") + id);
        return mark && mark->isVisible();
    }

    // Outlives the test: a menu left open closes as the window goes.
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
};

TEST_F(PropListTest, SeveralChoicesToggleInPlaceAndTheLastOneOffMeansAll) {
    Json value = "all";
    PropList list;
    list.items = {{"all", "All channels"}, {"c1", "# general"}, {"c2", "# games"}, {"v1", "Lobby"}};
    list.chosen = [&value](const QString& id) {
        if (!value.is_array()) return id == u"all";
        for (const Json& e : value)
            if (e == id.toStdString()) return true;
        return false;
    };
    list.onPick = [&value](const QString& id) { value = toggleChannel(value, id); };
    open(std::move(list));
    ASSERT_TRUE(shownRow(QStringLiteral("control-pick:c1")));
    EXPECT_TRUE(checked("all"));
    EXPECT_FALSE(checked("c1"));
    // Two channels in one visit: the menu stays and its marks follow.
    press(QStringLiteral("control-pick:c1"));
    press(QStringLiteral("control-pick:v1"));
    EXPECT_EQ(value, (Json{"c1", "v1"}));
    EXPECT_FALSE(*done);
    ASSERT_TRUE(shownRow(QStringLiteral("control-pick:c2")));
    EXPECT_FALSE(checked("all"));
    EXPECT_TRUE(checked("c1"));
    EXPECT_TRUE(checked("v1"));
    EXPECT_FALSE(checked("c2"));
    // Both off again: that is all of them.
    press(QStringLiteral("control-pick:c1"));
    press(QStringLiteral("control-pick:v1"));
    EXPECT_EQ(value, Json("all"));
    EXPECT_TRUE(checked("all"));
    // Choosing "all" over a list stores "all".
    press(QStringLiteral("control-pick:c2"));
    press(QStringLiteral("control-pick:all"));
    EXPECT_EQ(value, Json("all"));
    // Escape closes it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(*done);
}

TEST_F(PropListTest, ASingleChoiceClosesFirstAndAnEmptyListShowsOneDisabledRow) {
    QStringList picks;
    bool shownWhenPicked = true;
    PropList list;
    list.items = {{"info", "info"}, {"warning", "warning"}};
    list.onPick = [&](const QString& id) {
        picks << id;
        shownWhenPicked = static_cast<bool>(shownRow(QStringLiteral("control-pick:info")));
    };
    open(std::move(list));
    press(QStringLiteral("control-pick:warning"));
    EXPECT_EQ(picks, QStringList{"warning"});
    EXPECT_FALSE(shownWhenPicked);
    EXPECT_TRUE(*done);

    PropList none;
    none.empty = QStringLiteral("No options");
    open(std::move(none));
    auto* row = find<ui::MenuRow>(QStringLiteral("control-pick-empty"));
    ASSERT_TRUE(row && row->isVisible());
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    settle();
    EXPECT_FALSE(*done);
}

}  // namespace
