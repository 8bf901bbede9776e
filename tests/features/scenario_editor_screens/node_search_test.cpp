// The node palette in a window: the group rail marks the group shown while browsing (a tint and a bar
// beside it) and dots the groups that hold hits while searching; its key caps come in two sizes.
#include "features/control/scenario_editor/node_search.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <nlohmann/json.hpp>

#include "../../shared/widgets/kit_fixture.h"
#include "core/i18n/i18n_providers.h"
#include "core/state/spawn.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;
using namespace talemo::control;

namespace {

class NodeSearchTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        QFile file(qEnvironmentVariable("TALEMO_SOURCE_DIR") +
                   QStringLiteral("/devserver/fixtures/catalog.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        catalog = std::make_shared<const contracts::ControlCatalog>(
            contracts::ControlCatalog::fromAnswer(Json::parse(file.readAll().toStdString())));
        state::spawn(
            [](QWidget* at, std::shared_ptr<const contracts::ControlCatalog> c,
               std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<> {
                const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()),
                                          QStringLiteral("en"));
                auto shown = showNodeSearch(at, c, {"rcon"}, at->mapToGlobal(QPoint(60, 40)), {}, tr);
                *out = co_await std::move(shown);
            }(window.get(), catalog, picked),
            "test.palette");
        settle();
        QTest::qWait(20);
        settle();
        field = find<QLineEdit>(QStringLiteral("control-palette-search"));
        ASSERT_TRUE(field);
    }
    QWidget* shownChild(const QString& key) const {
        auto* w = find(key);
        return w && w->isVisible() ? w : nullptr;
    }
    // The bar stands at the rail's left edge, level with the button's middle.
    void expectBarBeside(const QString& group) {
        auto* bar = shownChild(QStringLiteral("control-palette-group-bar"));
        auto* button = find<ui::ChromeButton>(QStringLiteral("control-palette-group:") + group);
        ASSERT_TRUE(bar && button) << group.toStdString();
        EXPECT_EQ(bar->size(), QSize(3, 16));
        EXPECT_EQ(bar->x(), 0);
        EXPECT_EQ(bar->geometry().center().y(), button->geometry().center().y());
        ASSERT_TRUE(button->background());
        EXPECT_NEAR(button->background()->alphaF(), 0.2, 0.01);
    }
    QStringList dotted() const {
        QStringList out;
        for (auto* w : window->findChildren<QWidget*>())
            if (w->objectName().startsWith(u"control-palette-group-hit:") && w->isVisible())
                out << w->objectName().mid(26);
        return out;
    }

    std::shared_ptr<const contracts::ControlCatalog> catalog;
    // Outlives the test: the palette may close as the window goes.
    std::shared_ptr<std::optional<QString>> picked = std::make_shared<std::optional<QString>>();
    QLineEdit* field = nullptr;
};

TEST_F(NodeSearchTest, BrowsingMarksTheShownGroupAndSearchingDotsTheGroupsWithHits) {
    // Browsing starts with the first group (no recent nodes): it alone is tinted, with the bar beside it.
    expectBarBeside(QStringLiteral("events"));
    EXPECT_FALSE(find<ui::ChromeButton>(QStringLiteral("control-palette-group:flow"))->background());
    EXPECT_TRUE(dotted().isEmpty());
    // Tab goes to the next group: the mark follows.
    QTest::keyClick(field, Qt::Key_Tab);
    settle();
    expectBarBeside(QStringLiteral("flow"));
    EXPECT_FALSE(find<ui::ChromeButton>(QStringLiteral("control-palette-group:events"))->background());
    // A click on a rail button goes there too.
    auto* data = find<ui::ChromeButton>(QStringLiteral("control-palette-group:data"));
    QTest::mouseClick(data, Qt::LeftButton, {}, data->rect().center());
    settle();
    expectBarBeside(QStringLiteral("data"));

    // Searching: no group is shown as browsed, and the groups holding hits carry a dot.
    QTest::keyClicks(field, "json");
    settle();
    EXPECT_FALSE(shownChild(QStringLiteral("control-palette-group-bar")));
    EXPECT_FALSE(data->background());
    const QStringList hits = dotted();
    EXPECT_TRUE(hits.contains(QStringLiteral("json")));
    EXPECT_FALSE(hits.contains(QStringLiteral("events")));
    auto* dot = find(QStringLiteral("control-palette-group-hit:json"));
    EXPECT_EQ(dot->size(), QSize(6, 6));
    auto* json = find(QStringLiteral("control-palette-group:json"));
    EXPECT_GT(dot->x(), json->width() / 2);  // at the button's top right
    EXPECT_LT(dot->y(), json->height() / 2);
    // Clearing the field browses again, in the group shown before.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    settle();
    EXPECT_TRUE(dotted().isEmpty());
    expectBarBeside(QStringLiteral("data"));
    QTest::keyClick(field, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(*picked);
}

// The footer counts the shown group's nodes in the language's plural form.
TEST_F(NodeSearchTest, TheFooterCountsTheGroupsNodes) {
    auto* count = find<ui::TextBox>(QStringLiteral("control-palette-count"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), QStringLiteral("6 nodes"));  // events
    for (const char* group : {"text", "logic"}) {
        auto* button = find<ui::ChromeButton>(QStringLiteral("control-palette-group:") + group);
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        settle();
    }
    EXPECT_EQ(count->text(), QStringLiteral("2 nodes"));
    auto* time = find<ui::ChromeButton>(QStringLiteral("control-palette-group:time"));
    ASSERT_TRUE(time);
    QTest::mouseClick(time, Qt::LeftButton, {}, time->rect().center());
    settle();
    EXPECT_EQ(count->text(), QStringLiteral("1 node"));
}

TEST_F(NodeSearchTest, KeyCapsAreTwentyHighAndEighteenInHintLists) {
    int compact = 0, regular = 0;
    for (auto* w : window->findChildren<QWidget*>()) {
        auto* cap = dynamic_cast<ControlKeyCap*>(w);
        if (!cap || !cap->isVisible()) continue;
        if (cap->compact()) {
            ++compact;
            EXPECT_EQ(cap->sizeHint().height(), 18) << cap->label().toStdString();
        } else {
            ++regular;
            EXPECT_EQ(cap->sizeHint().height(), 20) << cap->label().toStdString();
        }
    }
    EXPECT_EQ(regular, 1);  // "Esc" in the search row
    EXPECT_EQ(compact, 3);  // the footer's hints
    // A wider label makes a wider cap; the sides keep 6 px (5 compact).
    ControlKeyCap wide(QStringLiteral("Ctrl Shift F"));
    ControlKeyCap narrow(QStringLiteral("F"));
    EXPECT_GT(wide.sizeHint().width(), narrow.sizeHint().width());
    ControlKeyCap small(QStringLiteral("F"), nullptr, true);
    EXPECT_EQ(narrow.sizeHint().width() - small.sizeHint().width(), 2);
}

}  // namespace
