#pragma once

// The folder screens inside the home sidebar over the friends world (in process, as the home sidebar's
// fixture): the folder screens registered with the shell, the demo folders ("Friends" and "Unread") loaded as
// the server pushes them.

#include "../home/home_sidebar_fixture.h"
#include "features/folders/screens/folder_screens.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"

namespace talemo::test {

class FoldersScreensTest : public HomeSidebarTest {
protected:
    void SetUp() override {
        folders::registerFolderScreens();
        HomeSidebarTest::SetUp();
    }

    static Json demoFolder(const QString& id) {
        if (id == QStringLiteral("folder-friends")) {
            return {{"id", "folder-friends"},
                    {"title", "Friends"},
                    {"emoji", "\u2b50"},
                    {"includeFriends", true},
                    {"includeOthers", false},
                    {"excludeMuted", false},
                    {"excludeRead", false},
                    {"excludeArchived", true},
                    {"includeIds", Json::array()},
                    {"excludeIds", {"dm-frank"}},
                    {"pinnedIds", {"dm-heidi", "dm-ivan"}}};
        }
        return {{"id", "folder-unread"},     {"title", "Unread"},           {"includeFriends", true},
                {"includeOthers", true},     {"excludeMuted", true},        {"excludeRead", true},
                {"excludeArchived", true},   {"includeIds", Json::array()}, {"excludeIds", Json::array()},
                {"pinnedIds", Json::array()}};
    }
    // The server's folders, as its pushes announce them.
    void loadDemoFolders() {
        for (const char* id : {"folder-friends", "folder-unread"}) {
            push(QStringLiteral("dms:folders:updated"),
                 {{"folder", demoFolder(QString::fromLatin1(id))},
                  {"orderedIds", {"folder-friends", "folder-unread"}}});
        }
        ASSERT_TRUE(spinUntil([&] { return foldersNow().folders.size() == 2; }));
        settle();
    }
    folders::DmFoldersState foldersNow() { return container->read(folders::dmFoldersControllerProvider); }
    std::optional<QString> selected() { return container->read(folders::selectedDmFolderProvider); }
    void tap(const QString& key) {
        auto* button = find<ui::ChromeButton>(key);
        ASSERT_TRUE(button) << key.toStdString();
        button->activate();
        settle();
    }
    void click(const QString& key) {
        QWidget* w = find(key);
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    void rightClick(const QString& key) {
        QWidget* w = find(key);
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(w, Qt::RightButton, {}, w->rect().center());
        settle();
    }
    // The keys of the open menu's rows, in order.
    QStringList menuKeys() {
        QStringList keys;
        auto* menu = ui::currentMenu();
        if (!menu) return keys;
        for (auto* row : menu->findChildren<ui::MenuRow*>()) keys.append(row->objectName());
        return keys;
    }
};

}  // namespace talemo::test
