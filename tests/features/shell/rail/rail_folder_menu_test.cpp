// The rail folder's menu and settings, opened from the rail by a right click and driven by key.
#include "features/shell/rail/rail_folder_menu.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include "features/shell/rail/server_rail.h"
#include "rail_fixture.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/status_toasts.h"

using namespace talemo;
using test::spinUntil;
using namespace talemo::shell;

namespace {

class RailFolderMenuTest : public test::RailFixture {
protected:
    void SetUp() override {
        RailFixture::SetUp();
        registerRailFolderOpeners();
        demoWorld();
        showRail();
        subscriptions.push_back(container->listen(ui::statusToastsProvider, [this](auto*, const auto& s) {
            if (s.toast) toasts << s.toast->message;
        }));
    }
    void openMenu(const QString& key) {
        QWidget* head = find(QStringLiteral("rail-folder:") + key);
        ASSERT_NE(head, nullptr) << key.toStdString();
        QTest::mouseClick(head, Qt::RightButton, {}, head->rect().center());
        settle();
        ASSERT_NE(find(QStringLiteral("rail-folder-menu:") + key), nullptr);
    }
    void choose(const QString& action) {
        QWidget* row = find(QStringLiteral("rail-folder-menu:") + action);
        ASSERT_NE(row, nullptr) << action.toStdString();
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        settle();
    }
    void tap(const QString& key) {
        auto* button = find<ui::ChromeButton>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        button->activate();
        settle();
    }
    std::size_t saves() { return fake->payloads(QStringLiteral("servers:layout:set")).size(); }
    Json lastSaved() { return fake->payloads(QStringLiteral("servers:layout:set")).back()["items"]; }
    QStringList toasts;
};

TEST_F(RailFolderMenuTest, TheMenuOffersItsThreeActions) {
    openMenu(QStringLiteral("F1"));
    QStringList keys;
    for (auto* row : ui::currentMenu()->findChildren<ui::MenuRow*>()) keys << row->objectName();
    EXPECT_EQ(keys, (QStringList{"rail-folder-menu:markRead", "rail-folder-menu:settings",
                                 "rail-folder-menu:ungroup"}));
    EXPECT_TRUE(
        find<ui::MenuRow>(QStringLiteral("rail-folder-menu:settings"))->item().label.endsWith(u'\u2026'));
    EXPECT_EQ(railFolderActionText(RailFolderAction::ungroup), QStringLiteral("RailFolderAction.ungroup"));
}

TEST_F(RailFolderMenuTest, UngroupPutsTheServersWhereTheFolderWas) {
    openMenu(QStringLiteral("F1"));
    choose(QStringLiteral("ungroup"));
    ASSERT_TRUE(spinUntil([&] { return saves() == 1; }));
    const Json items = lastSaved();
    ASSERT_EQ(items.size(), 6u) << items.dump();
    EXPECT_EQ(items[1]["serverId"], "games");
    EXPECT_EQ(items[2]["serverId"], "music");
    EXPECT_EQ(items[3]["serverId"], "design");
}

TEST_F(RailFolderMenuTest, TheSettingsSaveTheTrimmedNameAndTheColour) {
    openMenu(QStringLiteral("F1"));
    choose(QStringLiteral("settings"));
    ASSERT_NE(find(QStringLiteral("server-folder-settings")), nullptr);
    auto* name = find<QLineEdit>(QStringLiteral("server-folder-name"));
    EXPECT_EQ(name->text(), QStringLiteral("Fun"));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("server-folder-name-count"))->text(), QStringLiteral("3/32"));
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("  Play  "));
    tap(QStringLiteral("server-folder-color:#dd84af"));
    tap(QStringLiteral("server-folder-done"));
    EXPECT_EQ(find(QStringLiteral("server-folder-settings")), nullptr);  // closed before the save
    ASSERT_TRUE(spinUntil([&] { return saves() == 1; }));
    const Json folder = lastSaved()[1]["folder"];
    EXPECT_EQ(folder["name"], "Play");
    EXPECT_EQ(folder["color"], "#dd84af");
}

// A colour of the user's own comes from the colour dialog, stored lower-cased as "#" and six digits.
TEST_F(RailFolderMenuTest, TheCustomColourComesFromTheColourDialog) {
    std::vector<QColor> askedAt;
    railFolderColourDialog.set(
        [&askedAt](QWidget*, QColor initial, QString) -> QCoro::Task<std::optional<QColor>> {
            askedAt.push_back(initial);
            co_return QColor(QStringLiteral("#12AB9F"));
        });
    openMenu(QStringLiteral("F1"));
    choose(QStringLiteral("settings"));
    ASSERT_NE(find(QStringLiteral("server-folder-settings")), nullptr);
    tap(QStringLiteral("server-folder-color:custom"));
    ASSERT_TRUE(spinUntil([&] { return !askedAt.empty(); }));
    settle();
    tap(QStringLiteral("server-folder-done"));
    ASSERT_TRUE(spinUntil([&] { return saves() == 1; }));
    EXPECT_EQ(lastSaved()[1]["folder"]["color"], "#12ab9f");
    railFolderColourDialog.reset();
}

TEST_F(RailFolderMenuTest, AnUnnamedFolderHintsItsServersAndDoneWithoutChangesSendsNothing) {
    openMenu(QStringLiteral("F2"));
    choose(QStringLiteral("settings"));
    auto* name = find<QLineEdit>(QStringLiteral("server-folder-name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QString());
    EXPECT_EQ(name->placeholderText(), QStringLiteral("Books, Art"));
    tap(QStringLiteral("server-folder-done"));
    settle();
    EXPECT_EQ(saves(), 0u);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(RailFolderMenuTest, AFailedSaveShowsOneToastAndTheRailGoesBack) {
    fake->refuse(QStringLiteral("servers:layout:set"), QStringLiteral("no"));
    openMenu(QStringLiteral("F1"));
    choose(QStringLiteral("ungroup"));
    ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }));
    settle();
    EXPECT_EQ(toasts, QStringList{translator.t("folders.saveFailed")});
    EXPECT_NE(find(QStringLiteral("rail-folder:F1")), nullptr);
}

TEST_F(RailFolderMenuTest, SettingsOfAFolderThatIsGoneOpenNothing) {
    showRailFolderSettings(window.get(), QStringLiteral("no-such-folder"));
    settle();
    EXPECT_EQ(find(QStringLiteral("server-folder-settings")), nullptr);
}

}  // namespace
