// The server sidebar's end-to-end suite: the sidebar over the development backend's servers world, the
// backend's own answers to its changes and refusals (the screen suites run on the in-process fakes).
#include <gtest/gtest.h>

#include <QLineEdit>

#include "features/servers/sidebar/room_dialogs.h"
#include "server_sidebar_fixture.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"

using namespace talemo;
using namespace talemo::servers;

namespace {

using ServerSidebarBackend = test::ServerSidebarBackendTest;

}  // namespace

TEST_F(ServerSidebarBackend, ListsTheBigServerByCategory) {
    EXPECT_TRUE(shown("cat:220"));
    EXPECT_TRUE(shown("channel-row:233"));
    // The room sits under its entry with the room inset, its limit as a count.
    ASSERT_TRUE(look("238"));
    EXPECT_EQ(look("238")->limitText, QStringLiteral("0/4"));
    EXPECT_TRUE(look("238")->inset);
    EXPECT_EQ(painted("room-count:238")->text, QStringLiteral("0/4"));
    // A member who may manage channels sees the empty category and the add buttons.
    EXPECT_TRUE(shown("category-empty:225"));
    EXPECT_TRUE(shown("category-add:221"));
    // The landing channel is open.
    EXPECT_EQ(look("230")->state, ChannelRowState::open);
}

TEST_F(ServerSidebarBackend, RefusedRoomLimitShowsAToast) {
    scriptError(QStringLiteral("room:update"), QStringLiteral("Missing Permissions"));
    rightClick(QStringLiteral("channel-row:238"));
    window->findChild<ui::MenuRow*>(QStringLiteral("room-menu:limit"))->activateRow();
    settle();
    tapMenu(QStringLiteral("room-limit:2"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !toasts.isEmpty();
    }));
    EXPECT_EQ(toasts.back(), translator.t("serverSidebar.roomLimitFailed"));
    EXPECT_EQ(channelOf("238")->room->userLimit, std::optional<std::int64_t>(4));
}

TEST_F(ServerSidebarBackend, RenameRoomSavesTheTrimmedName) {
    rightClick(QStringLiteral("channel-row:238"));
    tapMenu(QStringLiteral("room-menu:rename"));
    auto* field = find<ui::InputGroup>("room-name");
    ASSERT_TRUE(field);
    auto* save = find<ui::ChromeButton>("room-save");
    EXPECT_FALSE(save->enabledForTap());  // unchanged
    field->setText(QStringLiteral("   "));
    EXPECT_FALSE(roomNameCanSave(field->text(), QStringLiteral("Room of Ada"), false));
    EXPECT_FALSE(roomNameCanSave(QStringLiteral(" Room of Ada "), QStringLiteral("Room of Ada"), false));
    auto* line = qobject_cast<QLineEdit*>(field->field());
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("  Ada's den "));
    settle();
    ASSERT_TRUE(save->enabledForTap());
    save->activate();
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return channelOf("238")->name == QStringLiteral("Ada's den");
    }));
}
