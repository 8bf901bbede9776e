// The folder screens in the phone shell: the tab menu opened by a long press, the editor and the chat
// picker as bottom sheets, the delete confirmation and the rail folder's settings sheet.
#include <gtest/gtest.h>

#include "core/state/spawn.h"
#include "features/folders/screens/folder_editor.h"
#include "features/folders/screens/folders_section.h"
#include "features/shell/rail/rail_folder_menu.h"
#include "folders_phone_fixture.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/reorderable_list.h"

using namespace talemo;
using test::spinUntil;
using ui::PhoneSheetButton;

namespace {

TEST(PhoneTabMenuPlace, KeepsTwelveFreeOnEitherSide) {
    struct Case {
        QRect window;
        int tabLeft;
        int menuLeft;
    };
    const Case cases[] = {
        {{0, 0, 390, 844}, 60, 60},       // where the tab starts
        {{0, 0, 390, 844}, 0, 12},        // the far left keeps 12
        {{0, 0, 390, 844}, 300, 138},     // pushed left: 390 − 252
        {{0, 0, 320, 640}, 200, 68},      // a narrower screen
        {{100, 40, 390, 844}, 440, 238},  // a window away from the screen's corner
    };
    for (const Case& c : cases) {
        const QRect strip(c.window.left(), c.window.top() + 56, c.window.width(), 44);
        const QRectF at =
            folders::phoneTabMenuAnchor(c.window, strip, QRect(c.tabLeft, strip.top() + 6, 80, 32));
        EXPECT_EQ(at.left(), c.menuLeft) << c.tabLeft;
        EXPECT_EQ(at.width(), 240);
        EXPECT_EQ(at.top(), strip.top());
        EXPECT_EQ(at.height(), strip.height());
    }
}

class FoldersPhoneTest : public test::PhoneFoldersTest {
protected:
    // The keys of the open tab menu's entries, in order.
    QStringList phoneMenuKeys(const QString& menuId) {
        QStringList keys;
        QWidget* column = onPhone(QStringLiteral("folder-menu:") + menuId);
        if (!column) return keys;
        for (auto* row : column->findChildren<ui::ChromeButton*>()) {
            if (row->objectName().startsWith(QStringLiteral("folder-menu:"))) keys.append(row->objectName());
        }
        return keys;
    }
    int yOf(const QString& key) {
        QWidget* w = onPhone(key);
        return w ? w->mapTo(phone.get(), QPoint()).y() : -1;
    }
    void openEditor(const QString& id, const QString& withChat = {}) {
        shell_slots::ShellSlotArgs args;
        args.id = id;
        args.conversationId = withChat;
        shell_slots::openShell(shell_slots::ShellOpener::dmFolderSettings, *container, tabs, args);
        ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-editor")));
    }
    PhoneSheetButton* save() { return onPhone<PhoneSheetButton>(QStringLiteral("folder-editor-save")); }
};

TEST_F(FoldersPhoneTest, TheStripTakesThePhoneSizes) {
    EXPECT_EQ(tabs->height(), 44);
    EXPECT_EQ(onPhone(QStringLiteral("folder-tab:folder-friends"))->height(), 32);
}

TEST_F(FoldersPhoneTest, NothingInThePhoneStripDrags) {
    auto* list = tabs->findChild<ui::ReorderableList*>();
    ASSERT_TRUE(list);
    // Neither on the tab nor on the gap before it.
    for (const char* key : {"folder-tab:folder-unread", "folder-tab-drag:folder-unread"}) {
        QWidget* w = onPhone(QString::fromLatin1(key));
        ASSERT_TRUE(w) << key;
        const bool gap = QString::fromLatin1(key).startsWith(QStringLiteral("folder-tab-drag:"));
        const QPoint start = gap ? QPoint(1, w->height() / 2) : w->rect().center();
        QTest::mousePress(w, Qt::LeftButton, {}, start);
        QPoint at = w->mapTo(phone.get(), start);
        for (int moved = 0; moved < 120; moved += 5) {
            at.rx() -= 5;
            QTest::mouseMove(phone.get(), at);
        }
        EXPECT_FALSE(list->dragging()) << key;
        QTest::mouseRelease(phone.get(), Qt::LeftButton, {}, at);
        settle();
    }
    EXPECT_TRUE(received(QStringLiteral("dms:folders:reorder")).empty());
}

TEST_F(FoldersPhoneTest, AHeldTabDrawsShrunkAndComesBackWhenLetGo) {
    for (const char* key : {"folder-tab:folder-friends", "folder-tab:all"}) {
        QWidget* tab = onPhone(QString::fromLatin1(key));
        ASSERT_TRUE(tab) << key;
        QTest::mousePress(tab, Qt::LeftButton, {}, tab->rect().center());
        clock.advance(std::chrono::milliseconds(ui::ContextPress::kFeedbackDelayMs + 100));
        EXPECT_TRUE(tab->graphicsEffect()) << key << " shrinks while held";
        QTest::mouseRelease(tab, Qt::LeftButton, {}, tab->rect().center());
        clock.advance(std::chrono::milliseconds(250));
        settle();
        EXPECT_FALSE(tab->graphicsEffect()) << key << " is back at full size";
        EXPECT_FALSE(onPhone(QStringLiteral("folder-tab-menu"))) << "a short hold opens no menu";
    }
}

TEST_F(FoldersPhoneTest, ALongPressOpensTheTabMenuWithThePhoneEntries) {
    longPress(QStringLiteral("folder-tab:folder-friends"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-tab-menu")));
    EXPECT_EQ(
        phoneMenuKeys(QStringLiteral("folder-friends")),
        (QStringList{"folder-menu:edit", "folder-menu:readAll", "folder-menu:order", "folder-menu:delete"}));
    EXPECT_EQ(tabs->menuOpen(), QStringLiteral("folder-friends"));
    // The release that ended the press selected nothing.
    EXPECT_EQ(selected(), std::nullopt);
    auto* edit = onPhone(QStringLiteral("folder-menu:edit"));
    EXPECT_EQ(edit->height(), 46);
    EXPECT_EQ(edit->findChild<ui::TextBox*>(QStringLiteral("phone-menu-label"))->text(),
              translator.t("folders.edit"));  // no ellipsis on the phone
    const int divider = yOf(QStringLiteral("phone-menu-divider"));
    EXPECT_GT(divider, yOf(QStringLiteral("folder-menu:order")));
    EXPECT_LT(divider, yOf(QStringLiteral("folder-menu:delete")));
    ui::PhoneMenuCard* card = nullptr;
    for (QWidget* w : onPhone(QStringLiteral("folder-tab-menu"))->findChildren<QWidget*>()) {
        if (auto* c = dynamic_cast<ui::PhoneMenuCard*>(w)) card = c;
    }
    ASSERT_TRUE(card);
    EXPECT_EQ(card->width(), 240);
    EXPECT_EQ(card->mapTo(phone.get(), QPoint()).y(), 56 + 44 + 2);  // under the strip, 2 apart
    // Everything under the strip is dimmed.
    QWidget* dim = onPhone(QStringLiteral("phone-menu-dim"));
    ASSERT_TRUE(dim);
    EXPECT_EQ(QRect(dim->mapTo(phone.get(), QPoint()), dim->size()), QRect(0, 100, 390, 744));

    // Delete asks on a sheet; cancelling sends nothing.
    press(QStringLiteral("folder-menu:delete"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-delete-sheet")));
    EXPECT_EQ(tabs->menuOpen(), std::nullopt);
    ASSERT_TRUE(onPhone(QStringLiteral("folder-delete")));
    press(QStringLiteral("folder-delete-cancel"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-delete-sheet"), false));
    EXPECT_EQ(received(QStringLiteral("dms:folders:delete")).size(), 0u);
    afterMenu();
    longPress(QStringLiteral("folder-tab:folder-friends"));
    press(QStringLiteral("folder-menu:delete"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-delete-sheet")));
    press(QStringLiteral("folder-delete-confirm"));
    ASSERT_TRUE(spinUntil([&] { return foldersNow().folders.size() == 1; }));
    EXPECT_EQ(received(QStringLiteral("dms:folders:delete")).size(), 1u);
}

TEST_F(FoldersPhoneTest, TheAllTabOffersReadingAndOrderAndATapStillSelects) {
    longPress(QStringLiteral("folder-tab:all"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-tab-menu")));
    EXPECT_EQ(phoneMenuKeys(QStringLiteral("all")),
              (QStringList{"folder-menu:readAll", "folder-menu:order"}));
    EXPECT_EQ(tabs->menuOpen(), QString());
    QTest::mouseClick(onPhone(QStringLiteral("folder-tab-menu")), Qt::LeftButton, {}, QPoint(380, 830));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-tab-menu"), false));
    afterMenu();
    // A right click is no way to the menu on the phone; a short tap selects.
    rightClickOnPhone(QStringLiteral("folder-tab:folder-unread"));
    EXPECT_FALSE(onPhone(QStringLiteral("folder-tab-menu")));
    press(QStringLiteral("folder-tab:folder-unread"));
    EXPECT_EQ(selected(), QStringLiteral("folder-unread"));
}

TEST_F(FoldersPhoneTest, TheEditorIsASheetThatSavesOnce) {
    openEditor({}, QStringLiteral("dm-bob"));
    EXPECT_TRUE(onPhone(QStringLiteral("folder-editor"))->isVisibleTo(phone.get()));
    EXPECT_EQ(textOf(QStringLiteral("folder-editor-title")), translator.t("folders.new"));
    // On the phone the add row stands above the included chats; a new folder has no delete row.
    EXPECT_GT(yOf(QStringLiteral("folder-editor-add")), yOf(QStringLiteral("folder-editor-others-row")));
    EXPECT_LT(yOf(QStringLiteral("folder-editor-add")), yOf(QStringLiteral("folder-editor-chat:dm-bob")));
    EXPECT_FALSE(onPhone(QStringLiteral("folder-editor-delete")));
    EXPECT_TRUE(onPhone(QStringLiteral("folder-editor-disc-accent")));
    EXPECT_GE(onPhone(QStringLiteral("folder-editor-friends-row"))->height(), 48);
    EXPECT_GE(onPhone(QStringLiteral("folder-editor-add"))->height(), 44);
    // Without a name the save button is dimmed and inert.
    EXPECT_FALSE(save()->enabledForTap());
    EXPECT_EQ(save()->label(), translator.t("folders.create"));
    QTest::keyClicks(onPhone<QLineEdit>(QStringLiteral("folder-editor-name")), QStringLiteral(" Work "));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return save()->enabledForTap();
    }));
    // Two quick presses send one save.
    QTest::mouseClick(save(), Qt::LeftButton, {}, save()->rect().center());
    QTest::mouseClick(save(), Qt::LeftButton, {}, save()->rect().center());
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-editor"), false));
    const Json sent = received(QStringLiteral("dms:folders:save"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["payload"]["title"], "Work");
    EXPECT_EQ(sent[0]["payload"]["includeIds"], (Json{"dm-bob"}));
}

TEST_F(FoldersPhoneTest, TheEditorsDeleteRowAsksAndCloses) {
    openEditor(QStringLiteral("folder-unread"));
    EXPECT_EQ(textOf(QStringLiteral("folder-editor-title")), translator.t("folders.edit"));
    EXPECT_EQ(save()->label(), translator.t("common.save"));
    press(QStringLiteral("folder-editor-delete"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-delete-sheet")));
    press(QStringLiteral("folder-delete-cancel"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-delete-sheet"), false));
    EXPECT_TRUE(onPhone(QStringLiteral("folder-editor")));
    press(QStringLiteral("folder-editor-delete"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-delete-sheet")));
    press(QStringLiteral("folder-delete-confirm"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-editor"), false));
    ASSERT_TRUE(spinUntil([&] { return foldersNow().folders.size() == 1; }));
    EXPECT_EQ(received(QStringLiteral("dms:folders:save")).size(), 0u);
}

TEST_F(FoldersPhoneTest, TheEmojiIsPickedOnASheetThatOffersClearingFirst) {
    openEditor({});
    press(QStringLiteral("folder-editor-emoji"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-editor-emoji-sheet")));
    EXPECT_FALSE(onPhone(QStringLiteral("folder-editor-emoji-clear")));  // nothing to clear yet
    press(QStringLiteral("folder-editor-emoji:\u2b50"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-editor-emoji-sheet"), false));
    press(QStringLiteral("folder-editor-emoji"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-editor-emoji-clear")));
    EXPECT_LT(yOf(QStringLiteral("folder-editor-emoji-clear")),
              yOf(QStringLiteral("folder-editor-emoji-picker")));
    press(QStringLiteral("folder-editor-emoji-clear"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-editor-emoji-sheet"), false));
    press(QStringLiteral("folder-editor-emoji"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-editor-emoji-sheet")));
    EXPECT_FALSE(onPhone(QStringLiteral("folder-editor-emoji-clear")));
}

TEST_F(FoldersPhoneTest, TheSettingsSectionStartsWithTheNoteOnThePhone) {
    auto* onPhoneSection = new folders::DmFoldersSection(phone.get());
    onPhoneSection->show();
    auto* onDesktop = new folders::DmFoldersSection(window.get());
    onDesktop->show();
    settle();
    auto* note = onPhoneSection->findChild<ui::TextBox*>(QStringLiteral("folders-note"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), translator.t("folders.note"));
    EXPECT_FALSE(onDesktop->findChild<QWidget*>(QStringLiteral("folders-note")));
}

TEST_F(FoldersPhoneTest, ThePickerIsASheetWithItsCountAndDone) {
    openEditor({});
    press(QStringLiteral("folder-editor-add"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-chat-picker")));
    EXPECT_EQ(textOf(QStringLiteral("folder-picker-title")), translator.t("folders.addChats"));
    EXPECT_EQ(textOf(QStringLiteral("folder-picker-count")),
              translator.t("folders.count", {{"n", "0"}, {"max", "200"}}));
    press(QStringLiteral("folder-picker:dm-bob"));
    EXPECT_EQ(textOf(QStringLiteral("folder-picker-count")),
              translator.t("folders.count", {{"n", "1"}, {"max", "200"}}));
    auto* search = onPhone<QLineEdit>(QStringLiteral("folder-picker-search"));
    QTest::keyClicks(search, QStringLiteral("zzzz"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-picker-empty")));
    search->clear();
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-picker:dm-dave")));
    press(QStringLiteral("folder-picker-done"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-chat-picker"), false));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-editor-chat:dm-bob")));
}

TEST_F(FoldersPhoneTest, ThePickerStopsAtItsLimitAndOnlyDoneAnswers) {
    QStringList full;
    for (int i = 0; i < 200; ++i) full.append(QStringLiteral("gone-") + QString::number(i));
    auto outcome =
        run(folders::showFolderChatPicker(QPointer<QWidget>(tabs), full, 200, QStringLiteral("t")));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-picker:dm-bob")));
    EXPECT_TRUE(onPhone(QStringLiteral("folder-picker:dm-bob"))->graphicsEffect());  // dimmed
    press(QStringLiteral("folder-picker:dm-bob"));
    ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{translator.t("folders.chatsLimit", {{"n", "200"}})});
    press(QStringLiteral("folder-picker-done"));
    ASSERT_TRUE(spinUntil([&] { return outcome->has_value(); }));
    ASSERT_TRUE(outcome->value().has_value());
    EXPECT_EQ(outcome->value()->size(), 200);

    // Dismissed another way, the picker yields none.
    auto dismissed =
        run(folders::showFolderChatPicker(QPointer<QWidget>(tabs), {}, 200, QStringLiteral("t")));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-picker:dm-bob")));
    press(QStringLiteral("folder-picker:dm-bob"));
    QTest::mouseClick(onPhone(QStringLiteral("folder-chat-picker")), Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(spinUntil([&] { return dismissed->has_value(); }));
    EXPECT_FALSE(dismissed->value().has_value());
}

class RailFolderSheetTest : public test::PhoneFoldersTest {
protected:
    void SetUp() override {
        PhoneFoldersTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        railWorld();
    }
    void openSheet() {
        shell_slots::openShell(shell_slots::ShellOpener::railFolderSettings, *container, tabs,
                               {.id = QStringLiteral("F1")});
        ASSERT_TRUE(waitOnPhone(QStringLiteral("server-folder-head")));
    }
    std::size_t saves() { return received(QStringLiteral("servers:layout:set")).size(); }
    static QStringList headTexts(QWidget* head) {
        QStringList texts;
        for (QWidget* w : head->findChildren<QWidget*>()) {
            if (auto* t = dynamic_cast<ui::TextBox*>(w)) texts << t->text();
        }
        return texts;
    }
};

TEST_F(RailFolderSheetTest, TheSheetRenamesTheFolderAfterItCloses) {
    openSheet();
    auto* head = onPhone(QStringLiteral("server-folder-head"));
    EXPECT_EQ(headTexts(head), (QStringList{"Fun", "2 servers"}));
    auto* name = onPhone<QLineEdit>(QStringLiteral("server-folder-name"));
    ASSERT_TRUE(name);
    name->clear();
    settle();
    // With the name cleared the head shows the servers' names.
    ASSERT_TRUE(spinUntil([&] {
        settle();
        auto* h = onPhone(QStringLiteral("server-folder-head"));
        return h && headTexts(h).value(0) == QStringLiteral("Gaming, Music");
    }));
    QTest::keyClicks(name, QStringLiteral("  Play  "));
    press(QStringLiteral("server-folder-color:none"));
    press(QStringLiteral("server-folder-done"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("server-folder-head"), false));
    ASSERT_TRUE(spinUntil([&] { return saves() == 1; }));
    const Json folder = received(QStringLiteral("servers:layout:set"))[0]["payload"]["items"][0]["folder"];
    EXPECT_EQ(folder["name"], "Play");
    EXPECT_TRUE(!folder.contains("color") || folder["color"].is_null()) << folder.dump();
}

TEST_F(RailFolderSheetTest, TheFolderMenuIsASheetWhoseSettingsOpenTheFolderSheet) {
    shell::showRailFolderMenu(tabs, QStringLiteral("F1"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("rail-folder-menu:F1")));
    EXPECT_TRUE(onPhone(QStringLiteral("menu-sheet")));
    EXPECT_EQ(textOf(QStringLiteral("phone-sheet-title")), QStringLiteral("Fun"));
    press(QStringLiteral("rail-folder-menu:settings"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("server-folder-head")));
    EXPECT_FALSE(onPhone(QStringLiteral("server-folder-settings")));  // not the desktop modal
}

TEST_F(RailFolderSheetTest, CancelSendsNothingAndUngroupDissolvesTheFolder) {
    openSheet();
    press(QStringLiteral("server-folder-cancel"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("server-folder-head"), false));
    EXPECT_EQ(saves(), 0u);
    openSheet();
    ASSERT_TRUE(onPhone(QStringLiteral("server-folder-markRead")));
    press(QStringLiteral("server-folder-ungroup"));
    ASSERT_TRUE(waitOnPhone(QStringLiteral("server-folder-head"), false));
    ASSERT_TRUE(spinUntil([&] { return saves() == 1; }));
    const Json items = received(QStringLiteral("servers:layout:set"))[0]["payload"]["items"];
    ASSERT_EQ(items.size(), 3u) << items.dump();
    EXPECT_EQ(items[0]["serverId"], "games");
    EXPECT_EQ(items[1]["serverId"], "music");
}

}  // namespace
