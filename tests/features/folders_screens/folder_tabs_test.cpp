#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "features/folders/screens/folder_tabs.h"
#include "folders_fixture.h"
#include "read_states.h"
#include "shared/widgets/channel_name_text.h"
#include "shared/widgets/reorderable_list.h"

using namespace talemo;
using folders::DmFolderTabAction;
using test::spinUntil;

namespace {

class FolderTabsTest : public test::FoldersScreensTest {
protected:
    void SetUp() override {
        FoldersScreensTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        loadDemoFolders();
        ASSERT_TRUE(waitFor(QStringLiteral("folder-tab:folder-unread")));
    }
    folders::DmFolderTabs* strip() {
        return find<folders::DmFolderTabs>(QStringLiteral("shell-slot:dmFolderTabs"));
    }
};

TEST(FolderTabActions, FollowTheLayout) {
    using A = DmFolderTabAction;
    struct Case {
        bool folder, phone;
        std::vector<A> actions;
    };
    const Case cases[] = {
        {false, false, {A::readAll, A::manage}},
        {false, true, {A::readAll, A::order}},
        {true, false, {A::edit, A::readAll, A::delete_}},
        {true, true, {A::edit, A::readAll, A::order, A::delete_}},
    };
    for (const Case& c : cases) EXPECT_EQ(folders::dmFolderTabActions(c.folder, c.phone), c.actions);
}

TEST(FolderTabOrder, MovesOneIdToItsFinalPlace) {
    const QStringList ids{"a", "b", "c", "d"};
    EXPECT_EQ(folders::movedIds(ids, 1, 1), ids);
    EXPECT_EQ(folders::movedIds(ids, 3, 0), (QStringList{"d", "a", "b", "c"}));
    EXPECT_EQ(folders::movedIds(ids, 0, 3), (QStringList{"b", "c", "d", "a"}));
    EXPECT_EQ(folders::movedIds(ids, 0, 9), (QStringList{"b", "c", "d", "a"}));  // clamped
}

TEST_F(FolderTabsTest, ShowsAllThenTheFoldersAndATapSelects) {
    auto* all = find(QStringLiteral("folder-tab:all"));
    auto* friendsTab = find(QStringLiteral("folder-tab:folder-friends"));
    auto* unread = find(QStringLiteral("folder-tab:folder-unread"));
    ASSERT_TRUE(all && friendsTab && unread);
    const auto x = [&](QWidget* w) { return w->mapTo(window.get(), QPoint()).x(); };
    EXPECT_LT(x(all), x(friendsTab));
    EXPECT_LT(x(friendsTab), x(unread));
    EXPECT_EQ(strip()->height(), 42);
    EXPECT_EQ(friendsTab->height(), 30);
    EXPECT_EQ(all->findChild<ui::TextBox*>(QStringLiteral("folder-tab-title"))->text(),
              translator.t("folders.all"));
    EXPECT_EQ(friendsTab->findChild<ui::TextBox*>(QStringLiteral("folder-tab-emoji"))->text(),
              QStringLiteral("\u2b50"));

    tap(QStringLiteral("folder-tab:folder-unread"));
    EXPECT_EQ(selected(), QStringLiteral("folder-unread"));
    ASSERT_TRUE(waitFor(QStringLiteral("chats-side-list:folder-unread")));
    tap(QStringLiteral("folder-tab:all"));
    EXPECT_EQ(selected(), std::nullopt);
}

// A folder's emoji is drawn as the picture of the emoji set (here each emoji is a magenta square).
TEST_F(FolderTabsTest, AFoldersEmojiIsDrawnAsItsPicture) {
    const QString star = QStringLiteral("\u2b50");
    ui::installNameEmoji([star](const QString& name) {
        std::vector<ui::NameEmoji> found;
        if (name.startsWith(star))
            found.push_back({0, int(star.size()),
                             [](QPainter& p, const QRectF& box) { p.fillRect(box, QColor(255, 0, 255)); }});
        return found;
    });
    auto* friendsTab = find(QStringLiteral("folder-tab:folder-friends"));
    ASSERT_TRUE(friendsTab);
    friendsTab->update();
    settle();
    const QImage image = friendsTab->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int magenta = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) magenta += image.pixel(x, y) == qRgb(255, 0, 255) ? 1 : 0;
    ui::installNameEmoji({});
    EXPECT_GT(magenta, 50);
}

TEST_F(FolderTabsTest, TheMenusOfferTheDesktopEntries) {
    rightClick(QStringLiteral("folder-tab:all"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-menu:all")));
    EXPECT_EQ(menuKeys(), (QStringList{"folder-menu:readAll", "folder-menu:manage"}));
    EXPECT_EQ(strip()->menuOpen(), QString());
    ui::closeCurrentMenu();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !strip()->menuOpen();
    }));

    rightClick(QStringLiteral("folder-tab:folder-friends"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-menu:folder-friends")));
    EXPECT_EQ(menuKeys(), (QStringList{"folder-menu:edit", "folder-menu:readAll", "folder-menu:delete"}));
    EXPECT_EQ(strip()->menuOpen(), QStringLiteral("folder-friends"));
    auto* edit = find<ui::MenuRow>(QStringLiteral("folder-menu:edit"));
    EXPECT_TRUE(edit->item().label.endsWith(QStringLiteral("\u2026")));
    EXPECT_TRUE(find<ui::MenuRow>(QStringLiteral("folder-menu:delete"))->item().danger);

    // Manage opens the settings at the folders section.
    ui::closeCurrentMenu();
    rightClick(QStringLiteral("folder-tab:all"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-menu:manage")));
    click(QStringLiteral("folder-menu:manage"));
    ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }));  // the settings are not part of this build yet
    EXPECT_EQ(toasts.back(), translator.t("shell.opener.unavailable"));
}

TEST_F(FolderTabsTest, DeletingTheSelectedFolderAsksFirstAndFallsBackToAll) {
    tap(QStringLiteral("folder-tab:folder-unread"));
    rightClick(QStringLiteral("folder-tab:folder-unread"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-menu:delete")));
    click(QStringLiteral("folder-menu:delete"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-delete")));
    click(QStringLiteral("folder-delete-cancel"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-delete"), false));
    EXPECT_TRUE(received(QStringLiteral("dms:folders:delete")).empty());
    EXPECT_EQ(selected(), QStringLiteral("folder-unread"));

    rightClick(QStringLiteral("folder-tab:folder-unread"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-menu:delete")));
    click(QStringLiteral("folder-menu:delete"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-delete-confirm")));
    click(QStringLiteral("folder-delete-confirm"));
    ASSERT_TRUE(spinUntil([&] { return !received(QStringLiteral("dms:folders:delete")).empty(); }));
    EXPECT_EQ(received(QStringLiteral("dms:folders:delete"))[0]["payload"]["id"], "folder-unread");
    ASSERT_TRUE(waitFor(QStringLiteral("folder-tab:folder-unread"), false));
    EXPECT_EQ(selected(), std::nullopt);
    EXPECT_TRUE(find(QStringLiteral("folder-tab:folder-friends")));
}

TEST_F(FolderTabsTest, AFailedDeleteIsExplained) {
    refuseNext(QStringLiteral("dms:folders:delete"), QStringLiteral("Internal error"));
    rightClick(QStringLiteral("folder-tab:folder-friends"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-menu:delete")));
    click(QStringLiteral("folder-menu:delete"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-delete-confirm")));
    click(QStringLiteral("folder-delete-confirm"));
    ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{translator.t("folders.deleteFailed")});
    ASSERT_TRUE(waitFor(QStringLiteral("folder-tab:folder-friends")));  // the store put it back
}

TEST_F(FolderTabsTest, DraggingTheLastFolderTabFirstSavesTheOrder) {
    auto* list = strip()->findChild<ui::ReorderableList*>();
    ASSERT_EQ(list->count(), 2);
    QWidget* tab = find(QStringLiteral("folder-tab:folder-unread"));
    const QPoint centre = tab->rect().center();
    QTest::mousePress(tab, Qt::LeftButton, {}, centre);
    QPoint at = tab->mapTo(window.get(), centre);
    for (int moved = 0; moved < 120; moved += 5) {
        at.rx() -= 5;
        QTest::mouseMove(window.get(), at);
    }
    ASSERT_TRUE(list->dragging());
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(spinUntil([&] { return !received(QStringLiteral("dms:folders:reorder")).empty(); }));
    const Json sent = received(QStringLiteral("dms:folders:reorder"))[0]["payload"];
    EXPECT_EQ(sent["orderedIds"], (Json{"folder-unread", "folder-friends"})) << sent.dump();
    ASSERT_TRUE(spinUntil([&] { return foldersNow().folders[0].id == QStringLiteral("folder-unread"); }));
    EXPECT_EQ(selected(), std::nullopt);  // dragging selected nothing
}

TEST_F(FolderTabsTest, TheStripFadesItsEdgesAndRevealsTheChosenTab) {
    // Six folders are more than the strip shows at once.
    for (int i = 0; i < 4; ++i) {
        push(QStringLiteral("dms:folders:updated"), {{"folder",
                                                      {{"id", "folder-x" + std::to_string(i)},
                                                       {"title", "Another folder " + std::to_string(i)},
                                                       {"includeFriends", true},
                                                       {"includeIds", Json::array()},
                                                       {"excludeIds", Json::array()},
                                                       {"pinnedIds", Json::array()}}}});
    }
    ASSERT_TRUE(spinUntil([&] { return foldersNow().folders.size() == 6; }));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-tab:folder-x3")));
    settle();
    auto* bar = strip()->scroll()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(strip()->canBack());
    EXPECT_TRUE(strip()->canForward());
    EXPECT_TRUE(find(QStringLiteral("folder-tabs-fade-end"))->isVisible());

    // Choosing the last folder brings its tab into view (reduced motion: at once).
    container->read(folders::selectedDmFolderProvider.notifier()).select(QStringLiteral("folder-x3"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return bar->value() == bar->maximum();
    }));
    EXPECT_TRUE(strip()->canBack());
    EXPECT_FALSE(strip()->canForward());

    // A vertical wheel scrolls the strip sideways.
    QWheelEvent wheel(QPointF(20, 20), strip()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(strip()->scroll()->viewport(), &wheel);
    EXPECT_EQ(bar->value(), std::max(bar->minimum(), bar->maximum() - 120));
}

// The sidebar sets the strip's state from the chat list's scroll at every refresh, so the list is scrolled
// as a user scrolls it (a wheel over it) and the painted line is waited for.
TEST_F(FolderTabsTest, TheDividerFollowsTheListScroll) {
    const auto bottomPixel = [&] {
        const QImage shot = strip()->grab().toImage();
        return shot.pixel(shot.width() / 2, shot.height() - 1);
    };
    const auto wheelOverList = [&](int delta) {
        QWidget* viewport = sidebar->chatsList()->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
    };
    // A short sidebar: the friends world's chats are more than it shows.
    sidebar->resize(sidebar->width(), 360);
    settle();
    QScrollBar* bar = sidebar->chatsList()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the chat list does not scroll";
    ASSERT_EQ(bar->value(), 0);
    EXPECT_FALSE(strip()->property("listScrolled").toBool());
    const QRgb unscrolled = bottomPixel();

    wheelOverList(-120);
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return bar->value() > 0 && bottomPixel() != unscrolled;
    })) << "no line under the strip with the list scrolled";
    EXPECT_TRUE(strip()->property("listScrolled").toBool());

    wheelOverList(120 * 50);
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return bar->value() == 0 && bottomPixel() == unscrolled;
    })) << "the line stays with the list back at its top";
}

}  // namespace

namespace {

TEST_F(FolderTabsTest, MarkingAllReadSkipsArchivedChatsAndTheChatWithOneself) {
    conversations::ReadStateState reads = container->read(conversations::readStateControllerProvider);
    for (const char* id : {"dm-bob", "dm-dave", "dm-olivia", "self-default"})
        test::putRead(reads, QString::fromUtf8(id), 2);
    container->read(conversations::readStateControllerProvider.notifier()).setState(reads);
    rightClick(QStringLiteral("folder-tab:all"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-menu:readAll")));
    click(QStringLiteral("folder-menu:readAll"));
    ASSERT_TRUE(spinUntil([&] { return received(QStringLiteral("read:ack")).size() >= 2; }));
    settle();
    QStringList acked;
    for (const Json& call : received(QStringLiteral("read:ack")))
        acked << QString::fromStdString(call["payload"]["conversationId"].get<std::string>());
    acked.sort();
    EXPECT_EQ(acked, (QStringList{"dm-bob", "dm-dave"}));
    EXPECT_TRUE(log.contains(QStringLiteral("folders.readAll chats=")));
}

}  // namespace
