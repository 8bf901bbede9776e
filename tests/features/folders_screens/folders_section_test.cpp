#include <gtest/gtest.h>

#include <QLineEdit>
#include "features/folders/screens/folders_section.h"

#include "folders_fixture.h"
#include "shared/widgets/reorderable_list.h"

using namespace talemo;
using contracts::DmFolderPayload;
using test::spinUntil;

namespace {

TEST(FolderSummary, JoinsTheRulesInOrder) {
    i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    const QString dot = QStringLiteral(" \u00b7 ");
    DmFolderPayload f;
    EXPECT_EQ(folders::dmFolderSummary(tr, f), QString());
    f.includeFriends = true;
    f.includeOthers = true;
    f.includeIds = json::List<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    f.excludeRead = true;
    EXPECT_EQ(folders::dmFolderSummary(tr, f), tr.t("folders.sub.everyone") + dot +
                                                   tr.t("folders.sub.chats", {{"count", "3"}}) + dot +
                                                   tr.t("folders.sub.noRead"));
    f.includeOthers = false;
    f.includeIds = {};
    f.excludeRead = false;
    f.excludeMuted = true;
    f.excludeArchived = true;
    EXPECT_EQ(folders::dmFolderSummary(tr, f), tr.t("folders.typeFriends") + dot +
                                                   tr.t("folders.sub.noMuted") + dot +
                                                   tr.t("folders.sub.noArchived"));
}

class FoldersSectionTest : public test::FoldersScreensTest {
protected:
    void SetUp() override {
        windowWidth = 900;
        FoldersScreensTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        section = new folders::DmFoldersSection(window.get());
        section->setGeometry(320, 0, 480, 600);
        section->show();
        settle();
    }
    folders::DmFoldersSection* section = nullptr;
};

TEST_F(FoldersSectionTest, WithoutFoldersOnlyTheAllRowShows) {
    EXPECT_TRUE(find(QStringLiteral("folders-row:all")));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("folders-count"))->text(),
              translator.t("folders.count", {{"n", "0"}, {"max", "20"}}));
    loadDemoFolders();
    ASSERT_TRUE(waitFor(QStringLiteral("folders-row:folder-unread")));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("folders-count"))->text(),
              translator.t("folders.count", {{"n", "2"}, {"max", "20"}}));
    EXPECT_TRUE(find(QStringLiteral("folders-row-handle:folder-friends")));
}

TEST_F(FoldersSectionTest, DraggingAHandleSavesTheOrderAndATapOpensTheEditor) {
    loadDemoFolders();
    ASSERT_TRUE(waitFor(QStringLiteral("folders-row:folder-friends")));
    auto* list = section->findChild<ui::ReorderableList*>();
    QWidget* handle = find(QStringLiteral("folders-row-handle:folder-friends"));
    const QPoint centre = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, centre);
    QPoint at = handle->mapTo(window.get(), centre);
    for (int moved = 0; moved < 80; moved += 5) {
        at.ry() += 5;
        QTest::mouseMove(window.get(), at);
    }
    ASSERT_TRUE(list->dragging());
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(spinUntil([&] { return !received(QStringLiteral("dms:folders:reorder")).empty(); }));
    EXPECT_EQ(received(QStringLiteral("dms:folders:reorder"))[0]["payload"]["orderedIds"],
              (Json{"folder-unread", "folder-friends"}));

    tap(QStringLiteral("folders-row:folder-unread-open"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-editor")));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("folder-editor-name"))->text(), QStringLiteral("Unread"));
}

}  // namespace
