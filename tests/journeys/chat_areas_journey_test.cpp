// The channel and direct-chat areas over the development backend: a direct chat opens with the person's
// header, #general with its header and its pinned bar, and the title bar's pin plaque drops down the pinned
// panel with the channel's pins.
#include <gtest/gtest.h>

#include "features/composer/composer_field.h"
#include "journey_fixture.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class ChatAreas : public JourneyTest {};

}  // namespace

TEST_F(ChatAreas, OpensADirectChatWithItsHeaderAndGeneralWithItsPins) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    // A direct chat's row is named by the peer's local nickname, else the username.
    const QString row = dmRowWith(kBoris);
    ASSERT_FALSE(row.isEmpty()) << "no direct chat with Boris in the home list";
    tap(row);
    ASSERT_TRUE(waitShown(QStringLiteral("dm-header")));
    EXPECT_TRUE(waitText(QStringLiteral("dm-top-bar-title"), QString::fromLatin1(kBoris.username)));
    EXPECT_TRUE(waitShown(QStringLiteral("dm-header-status")));
    EXPECT_TRUE(waitShown(QStringLiteral("dm-header-more")));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        settle();
        window()->grab().save(dir + QStringLiteral("/journey_direct_chat.png"));
    }

    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:233")));
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("chat-area:233")));
    EXPECT_TRUE(waitText(QStringLiteral("channel-header-name"), QStringLiteral("# general")));
    EXPECT_TRUE(waitShown(QStringLiteral("channel-header-bell")));
    // #general holds three pins, most of them far above the loaded page.
    ASSERT_TRUE(waitShown(QStringLiteral("pinned-bar")));
    EXPECT_TRUE(waitText(QStringLiteral("pinned-bar-index"), QStringLiteral("#3")));
    tap(QStringLiteral("pinned-bar"));
    EXPECT_TRUE(waitText(QStringLiteral("pinned-bar-index"), QStringLiteral("#2")));

    tap(QStringLiteral("titlebar:pin"));
    ASSERT_TRUE(waitShown(QStringLiteral("pins-panel")));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return !shownKeys(QStringLiteral("pins-row:")).isEmpty();
        },
        kShowWait));
    // A picture of the window for review when asked for (TALEMO_REVIEW_DIR).
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (!dir.isEmpty()) {
        settle();
        window()->grab().save(dir + QStringLiteral("/journey_general_pins.png"));
    }
    tap(QStringLiteral("pins-close"));
    EXPECT_TRUE(waitGone(QStringLiteral("pins-panel")));
}

// The chat with oneself is a notebook: its composer asks for a note; a chat with someone names them by
// their user name and offers them, with their tag, as the one person to mention.
TEST_F(ChatAreas, TheChatWithOneselfAsksForANote) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    // Anna's named notebook, on the rail coin's side of notes.
    tap(QStringLiteral("rail-coin"));
    ASSERT_TRUE(waitShown(QStringLiteral("favorites-side-list")));
    QString self;
    spinUntil(
        [&] {
            settle();
            self = keyShowing(QStringLiteral("home-row:"), QStringLiteral("Concert plans"));
            return !self.isEmpty();
        },
        kShowWait);
    ASSERT_FALSE(self.isEmpty()) << "no chat with oneself in the home list";
    tap(self);
    ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
    auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field);
    EXPECT_TRUE(spinUntil([&] { return field->hint() == QStringLiteral("Write a note"); }, kShowWait))
        << field->hint().toStdString();

    tap(QStringLiteral("rail-coin"));
    tap(QStringLiteral("rail-coin"));
    const QString row = dmRowWith(kBoris);
    ASSERT_FALSE(row.isEmpty());
    tap(row);
    ASSERT_TRUE(spinUntil(
        [&] {
            field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
            return field && field->hint().contains(QString::fromLatin1(kBoris.username));
        },
        kShowWait))
        << (field ? field->hint().toStdString() : "no composer");
}
