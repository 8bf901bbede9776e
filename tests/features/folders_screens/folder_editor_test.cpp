#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "core/state/spawn.h"
#include "features/folders/screens/folder_editor.h"
#include "folders_fixture.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;
using contracts::DmFolderPayload;
using test::spinUntil;

namespace {

json::List<QString> idsOf(std::initializer_list<const char*> ids) {
    std::vector<QString> out;
    for (const char* id : ids) out.push_back(QString::fromLatin1(id));
    return json::List<QString>(out);
}

TEST(FolderPickerMoves, IncludingAndExcludingKeepAChatOnOneSide) {
    DmFolderPayload f;
    f.includeIds = idsOf({"a", "b"});
    f.pinnedIds = idsOf({"b", "a"});
    f.excludeIds = idsOf({"c", "d"});
    // Picking an excluded chat in the include picker takes it out of the excluded list; a chat left out of
    // the pick loses its folder pin.
    const DmFolderPayload included = folders::folderWithIncluded(f, {"b", "c"});
    EXPECT_EQ(included.includeIds, idsOf({"b", "c"}));
    EXPECT_EQ(included.pinnedIds, idsOf({"b"}));
    EXPECT_EQ(included.excludeIds, idsOf({"d"}));
    // Excluding an included, pinned chat takes it out of the included list and the pins.
    const DmFolderPayload excluded = folders::folderWithExcluded(f, {"c", "a"});
    EXPECT_EQ(excluded.excludeIds, idsOf({"c", "a"}));
    EXPECT_EQ(excluded.includeIds, idsOf({"b"}));
    EXPECT_EQ(excluded.pinnedIds, idsOf({"b"}));
    EXPECT_EQ(folders::withoutId({"a", "b", "a"}, "a"), QStringList{"b"});
}

// On the development backend (the folder screens' end-to-end suite): the editor's saves reach it, it gives a
// new folder its id and pushes it back, and its refusals come back to the editor.
class FolderEditorTest : public test::FoldersScreensTest {
protected:
    FolderEditorTest() { inProcess = false; }
    void SetUp() override {
        windowWidth = 900;
        FoldersScreensTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        loadDemoFolders();
    }
    void openEditor(const QString& id, const QString& withChat = {}) {
        shell_slots::ShellSlotArgs args;
        args.id = id;
        args.conversationId = withChat;
        shell_slots::openShell(shell_slots::ShellOpener::dmFolderSettings, *container, sidebar, args);
        ASSERT_TRUE(waitFor(QStringLiteral("folder-editor")));
    }
    ui::AppButton* save() { return find<ui::AppButton>(QStringLiteral("folder-editor-save")); }
    QLineEdit* name() { return find<QLineEdit>(QStringLiteral("folder-editor-name")); }
    QString text(const QString& key) { return find<ui::TextBox>(key)->text(); }
};

TEST_F(FolderEditorTest, ANewFolderNeedsATitleAndARule) {
    openEditor({});
    EXPECT_FALSE(save()->enabledForTap());
    EXPECT_EQ(text("folder-editor-count"), translator.t("folders.chatsCount", {{"n", "0"}, {"max", "200"}}));
    QTest::keyClicks(name(), QStringLiteral("   "));
    settle();
    EXPECT_FALSE(save()->enabledForTap());
    QTest::keyClicks(name(), QStringLiteral("Work  "));
    settle();
    EXPECT_EQ(text("folder-editor-name-count"), QStringLiteral("9/12"));  // the blanks count
    // A filter alone does not make a folder.
    tap(QStringLiteral("folder-editor-no-read-row"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find<ui::ClassicSwitch>(QStringLiteral("folder-editor-no-read"))->value();
    }));
    EXPECT_FALSE(save()->enabledForTap());
    tap(QStringLiteral("folder-editor-friends-row"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return save()->enabledForTap();
    }));
    EXPECT_EQ(save()->label(), translator.t("folders.create"));
    // Two quick presses send one save.
    save()->activate();
    save()->activate();
    ASSERT_TRUE(waitFor(QStringLiteral("folder-editor"), false));
    const Json sent = received(QStringLiteral("dms:folders:save"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["payload"]["title"], "Work");
    EXPECT_EQ(sent[0]["payload"]["includeFriends"], true);
    EXPECT_EQ(sent[0]["payload"]["excludeRead"], true);
    ASSERT_TRUE(spinUntil([&] { return foldersNow().folders.size() == 3; }));
}

TEST_F(FolderEditorTest, TheNameTakesTwelveCodePoints) {
    openEditor({});
    name()->insert(QStringLiteral("abcdefghijklmnopqrst"));  // pasted
    EXPECT_EQ(name()->text(), QStringLiteral("abcdefghijkl"));
    QTest::keyClicks(name(), QStringLiteral("x"));
    EXPECT_EQ(name()->text(), QStringLiteral("abcdefghijkl"));
    name()->clear();
    name()->insert(QStringLiteral("\U0001F600ab"));
    settle();
    EXPECT_EQ(text("folder-editor-name-count"), QStringLiteral("3/12"));
}

TEST_F(FolderEditorTest, AChatsAddToFolderStartsANewFolderWithIt) {
    openEditor({}, QStringLiteral("dm-bob"));
    EXPECT_EQ(text("folder-editor-count"), translator.t("folders.chatsCount", {{"n", "1"}, {"max", "200"}}));
    EXPECT_TRUE(find(QStringLiteral("folder-editor-chat:dm-bob")));
}

TEST_F(FolderEditorTest, EditingKeepsThePinsOfChatsThatStay) {
    openEditor(QStringLiteral("folder-friends"));
    EXPECT_EQ(save()->label(), translator.t("common.save"));
    EXPECT_EQ(name()->text(), QStringLiteral("Friends"));
    EXPECT_TRUE(find(QStringLiteral("folder-editor-excluded:dm-frank")));
    // Excluding dm-heidi (pinned by the folder) through the picker.
    click(QStringLiteral("folder-editor-exclude"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-picker")));
    EXPECT_EQ(text("folder-picker-count"), translator.t("folders.count", {{"n", "1"}, {"max", "200"}}));
    EXPECT_FALSE(find(QStringLiteral("folder-picker:self-default")));  // the chat with oneself
    click(QStringLiteral("folder-picker:dm-heidi"));
    EXPECT_EQ(text("folder-picker-count"), translator.t("folders.count", {{"n", "2"}, {"max", "200"}}));
    click(QStringLiteral("folder-picker-done"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-picker"), false));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-editor-excluded:dm-heidi")));
    save()->activate();
    ASSERT_TRUE(waitFor(QStringLiteral("folder-editor"), false));
    const Json sent = received(QStringLiteral("dms:folders:save"))[0]["payload"];
    EXPECT_EQ(sent["excludeIds"], (Json{"dm-frank", "dm-heidi"}));
    EXPECT_EQ(sent["pinnedIds"], (Json{"dm-ivan"}));
}

TEST_F(FolderEditorTest, ThePickerSearchesAndCancelKeepsTheList) {
    openEditor({});
    click(QStringLiteral("folder-editor-add"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-picker")));
    auto* search = find<QLineEdit>(QStringLiteral("folder-picker-search"));
    QTest::keyClicks(search, QStringLiteral("  BO "));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-picker:dm-dave"), false));
    EXPECT_TRUE(find(QStringLiteral("folder-picker:dm-bob")));
    // Escape clears the search first and leaves the dialog open.
    QTest::keyClick(search, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(search->text().isEmpty());
    ASSERT_TRUE(waitFor(QStringLiteral("folder-picker:dm-dave")));
    QTest::keyClicks(search, QStringLiteral("zzzz"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-picker-empty")));
    search->clear();
    ASSERT_TRUE(waitFor(QStringLiteral("folder-picker:dm-bob")));
    click(QStringLiteral("folder-picker:dm-bob"));
    click(QStringLiteral("folder-picker-cancel"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-picker"), false));
    EXPECT_FALSE(find(QStringLiteral("folder-editor-chat:dm-bob")));
}

TEST_F(FolderEditorTest, ThePickerStopsAtItsLimit) {
    QStringList full;
    for (int i = 0; i < 200; ++i) full.append(QStringLiteral("gone-") + QString::number(i));
    std::optional<std::optional<QStringList>> outcome;
    auto run = [](QPointer<QWidget> at, QStringList start,
                  std::optional<std::optional<QStringList>>* out) -> QCoro::Task<> {
        *out = co_await folders::showFolderChatPicker(at, start, 200, QStringLiteral("t"));
    };
    state::spawn(run(QPointer<QWidget>(sidebar), full, &outcome));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-picker")));
    EXPECT_EQ(text("folder-picker-count"), translator.t("folders.count", {{"n", "200"}, {"max", "200"}}));
    EXPECT_TRUE(find(QStringLiteral("folder-picker:dm-bob"))->graphicsEffect());  // dimmed
    click(QStringLiteral("folder-picker:dm-bob"));
    ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{translator.t("folders.chatsLimit", {{"n", "200"}})});
    click(QStringLiteral("folder-picker-done"));
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ(outcome->value().size(), 200);
}

TEST_F(FolderEditorTest, AFolderBeyondTheLimitIsNotOpened) {
    for (int i = 0; i < 18; ++i) {
        push(QStringLiteral("dms:folders:updated"), {{"folder",
                                                      {{"id", "f" + std::to_string(i)},
                                                       {"title", "F"},
                                                       {"includeFriends", true},
                                                       {"includeIds", Json::array()},
                                                       {"excludeIds", Json::array()},
                                                       {"pinnedIds", Json::array()}}}});
    }
    ASSERT_TRUE(spinUntil([&] { return foldersNow().folders.size() == 20; }));
    shell_slots::openShell(shell_slots::ShellOpener::dmFolderSettings, *container, sidebar, {});
    ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{translator.t("folders.limit", {{"n", "20"}})});
    EXPECT_FALSE(find(QStringLiteral("folder-editor")));
}

TEST_F(FolderEditorTest, ASaveRefusedForTheChatLimitKeepsTheEditorOpen) {
    refuseNext(QStringLiteral("dms:folders:save"), QStringLiteral("folder_chats_limit:200"));
    openEditor(QStringLiteral("folder-unread"));
    QTest::keyClicks(name(), QStringLiteral("!"));
    settle();
    save()->activate();
    ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{translator.t("folders.chatsLimit", {{"n", "200"}})});
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return save()->enabledForTap();
    }));
    EXPECT_TRUE(find(QStringLiteral("folder-editor")));
}

}  // namespace

// The picker's list scrolls with the kit's thin bar in the scheme's colours, not the platform's light bar.
TEST_F(FolderEditorTest, ThePickersScrollBarFollowsTheScheme) {
    openEditor(QStringLiteral("folder-friends"));
    click(QStringLiteral("folder-editor-exclude"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-picker")));
    auto* scroll = find<QScrollArea>(QStringLiteral("folder-picker-scroll"));
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    bar->resize(bar->sizeHint().width(), 200);
    bar->setRange(0, 400);
    bar->setPageStep(200);
    const QImage shot = bar->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QColor ground = ui::tokensOf(scroll).bg;
    int light = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.alpha() > 0 && c.lightness() > ground.lightness() + 120) ++light;
        }
    }
    EXPECT_EQ(light, 0) << "no light platform track on the dark scheme";
    EXPECT_LE(shot.width(), 8) << "the thin bar";
}
