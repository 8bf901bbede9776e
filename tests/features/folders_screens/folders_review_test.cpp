// Review pictures of the folder screens over the friends world (in process), for a person to look at (not
// compared by the test). Written only when TALEMO_REVIEW_DIR is set: the CTest entry folders.review runs this
// suite under Xvfb.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>

#include "features/folders/screens/folders_section.h"
#include "folders_fixture.h"
#include "folders_phone_fixture.h"
#include "review_support.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;

namespace {

// Lets the screens settle, then writes the window (or the area of it) as dir/name.png.
void savePicture(QWidget* window, const QString& dir, const QString& name, QRect area = {}) {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        QTest::qWait(50);
    }
    ASSERT_TRUE(test::writeReviewPicture((area.isNull() ? window->grab() : window->grab(area)), dir, name));
}

class FoldersReview : public test::FoldersScreensTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        windowWidth = 900;
        FoldersScreensTest::SetUp();
        if (HasFatalFailure()) return;
        test::addReviewGround(window.get());
        loadDemoFolders();
    }
    void save(const QString& name, QRect area = {}) { savePicture(window.get(), dir, name, area); }
    QString dir;
};

TEST_F(FoldersReview, FolderTabsAndTheirMenu) {
    ASSERT_TRUE(waitFor(QStringLiteral("folder-tab:folder-friends")));
    tap(QStringLiteral("folder-tab:folder-friends"));
    save(QStringLiteral("folders_tabs"), QRect(0, 0, width, 400));
    rightClick(QStringLiteral("folder-tab:folder-friends"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-menu:edit")));
    save(QStringLiteral("folders_tab_menu"), QRect(0, 0, 560, 400));
    ui::closeCurrentMenu();
    ui::envOf(window.get()).setTokens(ui::Tokens::light_());
    save(QStringLiteral("folders_tabs_light"), QRect(0, 0, width, 400));
}

TEST_F(FoldersReview, FolderEditorAndPicker) {
    shell_slots::ShellSlotArgs args;
    args.id = QStringLiteral("folder-friends");
    shell_slots::openShell(shell_slots::ShellOpener::dmFolderSettings, *container, sidebar, args);
    ASSERT_TRUE(waitFor(QStringLiteral("folder-editor")));
    save(QStringLiteral("folders_editor"));
    click(QStringLiteral("folder-editor-add"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-picker")));
    click(QStringLiteral("folder-picker:dm-bob"));
    save(QStringLiteral("folders_picker"));
}

TEST_F(FoldersReview, FoldersSection) {
    auto* section = new folders::DmFoldersSection(window.get());
    section->setGeometry(320, 20, 480, 500);
    section->show();
    save(QStringLiteral("folders_section"), QRect(300, 0, 520, 540));
}

// The phone forms at 390 × 844: the tab strip at the top of a plain ground, and the menus and sheets
// opened from it.
class FoldersPhoneReview : public test::PhoneFoldersTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        PhoneFoldersTest::SetUp();
        if (HasFatalFailure()) return;
        auto* ground = new test::ReviewGround;
        ground->setParent(phone.get());
        ground->setGeometry(phone->rect());
        ground->show();
        ground->lower();
    }
    void save(const QString& name) { savePicture(phone.get(), dir, name); }
    QString dir;
};

TEST_F(FoldersPhoneReview, TabMenuAndDeleteSheet) {
    // A held tab is drawn shrunk while the long press builds up; let go early, it is a tap.
    QWidget* held = onPhone(QStringLiteral("folder-tab:folder-friends"));
    ASSERT_TRUE(held);
    QTest::mousePress(held, Qt::LeftButton, {}, held->rect().center());
    clock.advance(std::chrono::milliseconds(250));
    save(QStringLiteral("folders_phone_tab_held"));
    QTest::mouseRelease(held, Qt::LeftButton, {}, held->rect().center());
    clock.advance(std::chrono::milliseconds(250));
    longPress(QStringLiteral("folder-tab:folder-unread"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-tab-menu")));
    save(QStringLiteral("folders_phone_tab_menu"));
    press(QStringLiteral("folder-menu:delete"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-delete-sheet")));
    save(QStringLiteral("folders_phone_delete"));
}

TEST_F(FoldersPhoneReview, EditorAndPicker) {
    shell_slots::ShellSlotArgs args;
    args.id = QStringLiteral("folder-friends");
    shell_slots::openShell(shell_slots::ShellOpener::dmFolderSettings, *container, tabs, args);
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-editor")));
    save(QStringLiteral("folders_phone_editor"));
    press(QStringLiteral("folder-editor-exclude"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-chat-picker")));
    press(QStringLiteral("folder-picker:dm-bob"));
    save(QStringLiteral("folders_phone_picker"));
}

TEST_F(FoldersPhoneReview, NewFolderEditor) {
    shell_slots::openShell(shell_slots::ShellOpener::dmFolderSettings, *container, tabs, {});
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-editor")));
    save(QStringLiteral("folders_phone_editor_new"));
}

TEST_F(FoldersPhoneReview, RailFolderSheet) {
    railWorld();
    shell_slots::openShell(shell_slots::ShellOpener::railFolderSettings, *container, tabs,
                           {.id = QStringLiteral("F1")});
    ASSERT_TRUE(waitOnPhone(QStringLiteral("server-folder-head")));
    save(QStringLiteral("folders_phone_rail_sheet"));
}

}  // namespace
