// The channel dialogs over the development backend: creating channels of each kind with the name shaped
// while typed, the channel settings dialog following the live channel and saving in its fixed order, the
// access pickers, the rights block and the avatar crop.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>

#include "core/net/rest/api_exception.h"
#include "features/servers/avatar_crop.h"
#include "features/servers/dialogs/avatar_crop_modal.h"
#include "features/servers/dialogs/create_channel_dialog.h"
#include "features/servers/dialogs/rights_block.h"
#include "features/servers/dialogs/server_dialogs.h"
#include "features/servers/dialogs/server_rights.h"
#include "server_dialogs_fixture.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using talemo::Json;
using talemo::shell_slots::ShellOpener;
using talemo::test::runTask;
using talemo::test::spinUntil;

namespace {

class ChannelDialogs : public test::ServerDialogsTest {
protected:
    void SetUp() override {
        servers::dialogs::registerServerDialogs();
        ServerDialogsTest::SetUp();
        selectServer("200");
    }
    QLineEdit* line(const QString& key) { return find<QLineEdit>(key); }
    // The settings of the private channel 235 with its member search focused.
    QLineEdit* focusMemberSearch() {
        open(ShellOpener::channelSettings, {.serverId = "200", .channelId = "235"});
        if (!waitFor("channel-access")) return nullptr;
        QLineEdit* search = line("access-add-member");
        if (!search) return nullptr;
        search->setFocus();
        settle();
        return search;
    }
    std::optional<contracts::ChannelPayload> channelNamed(const QString& name) {
        for (const auto& c : container->read(servers::serverChannelsProvider).channels) {
            if (c.name == name) return c;
        }
        return std::nullopt;
    }
    void push(const Json& channel) {
        server().control(QStringLiteral("/push"), Json{{"event", "channel:updated"}, {"data", channel}});
    }
    // The events the backend received, in order, of the given names.
    QStringList order(const QStringList& events) {
        QStringList out;
        for (const auto& r : received(QString())) {
            const QString e = QString::fromStdString(r["event"].get<std::string>());
            if (events.contains(e)) out.push_back(e);
        }
        return out;
    }
};

}  // namespace

TEST_F(ChannelDialogs, TextChannelNamesAreShapedWhileTypedKeepingCaretAndUndo) {
    open(ShellOpener::createChannel, {.serverId = "200", .section = "text"});
    ASSERT_TRUE(waitFor("create-channel-dialog"));
    EXPECT_FALSE(find("create-channel-rooms")->isVisibleTo(window.get()));
    type("create-channel-name", "General Chat");
    EXPECT_EQ(line("create-channel-name")->text(), "general-chat");
    // Typing in the middle keeps the caret where the user typed.
    line("create-channel-name")->setCursorPosition(7);
    QTest::keyClicks(line("create-channel-name"), "X");
    EXPECT_EQ(line("create-channel-name")->text(), "generalx-chat");
    EXPECT_EQ(line("create-channel-name")->cursorPosition(), 8);
    QTest::keyClick(line("create-channel-name"), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(line("create-channel-name")->text(), "general-chat");
    // The sixteenth character is dropped.
    line("create-channel-name")->end(false);
    type("create-channel-name", "abcdef");
    EXPECT_EQ(line("create-channel-name")->text(), "general-chatabc");
    tap("create-channel-submit");
    ASSERT_TRUE(waitClosed());
    EXPECT_TRUE(channelNamed("general-chatabc"));
}

TEST_F(ChannelDialogs, EmojiGoesAtTheCaretOrReplacesTheSelection) {
    QLineEdit edit;
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    edit.setText("abcd");
    edit.setCursorPosition(2);
    servers::dialogs::insertChannelNameEmoji(&edit, smile, false);
    EXPECT_EQ(edit.text(), "ab" + smile + "cd");
    EXPECT_EQ(edit.cursorPosition(), 2 + smile.size());
    edit.setText("abcd");
    edit.setSelection(2, 2);
    servers::dialogs::insertChannelNameEmoji(&edit, smile, false);
    EXPECT_EQ(edit.text(), "ab" + smile);
    edit.setText("abcdefghijklmno");
    edit.setCursorPosition(15);
    servers::dialogs::insertChannelNameEmoji(&edit, smile, false);
    EXPECT_EQ(edit.text(), "abcdefghijklmno");
}

TEST_F(ChannelDialogs, VoiceChannelsKeepCaseAndARoomEntryMayGoWithoutAName) {
    open(ShellOpener::createChannel, {.serverId = "200", .id = "222"});
    ASSERT_TRUE(waitFor("create-channel-dialog"));
    // The kind cards: control is not offered without "manage_control".
    EXPECT_TRUE(find("create-channel-type:text"));
    EXPECT_FALSE(find("create-channel-type:control")->isVisibleTo(window.get()));
    tap("create-channel-type:voice");
    type("create-channel-name", "Team  Room");
    EXPECT_EQ(line("create-channel-name")->text(), "Team Room");
    tap("create-channel-type:text");
    EXPECT_EQ(line("create-channel-name")->text(), "team-room");
    tap("create-channel-type:voice");
    replaceText("create-channel-name", "");
    EXPECT_FALSE(enabled("create-channel-submit"));
    ASSERT_TRUE(waitFor("create-channel-rooms"));
    tap("create-channel-rooms-row");
    EXPECT_TRUE(enabled("create-channel-submit"));
    tap("create-channel-submit");
    ASSERT_TRUE(waitClosed());
    const auto created = channelNamed(translator.t("voice.room.entryDefaultName"));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->type, "voice");
    EXPECT_TRUE(created->createsRooms.value_or(false));
    EXPECT_EQ(created->categoryId, std::optional<QString>("222"));
}

TEST_F(ChannelDialogs, ANewControlChannelOpensItsConnectionSettings) {
    shell_slots::ShellSlotArgs opened;
    shell_slots::shellOpeners.set(
        ShellOpener::controlSettings,
        [&](state::ProviderContainer&, QWidget*, const shell_slots::ShellSlotArgs& a) { opened = a; });
    // A server of the user's own, where the user may manage control.
    const auto mine = runTask(servers().createServer("Mine", true));
    settle();
    open(ShellOpener::createChannel, {.serverId = mine.id});
    ASSERT_TRUE(waitFor("create-channel-type:control"));
    tap("create-channel-type:control");
    EXPECT_EQ(button("create-channel-submit")->label(), translator.t("control.create.next"));
    type("create-channel-name", "Zazed #1");
    tap("create-channel-submit");
    ASSERT_TRUE(waitClosed());
    EXPECT_EQ(opened.section, "connections");
    EXPECT_FALSE(opened.channelId.isEmpty());
    shell_slots::shellOpeners.reset(ShellOpener::controlSettings);
}

TEST_F(ChannelDialogs, SettingsFollowTheLiveChannelForUntouchedFieldsAndSaveInOrder) {
    open(ShellOpener::channelSettings, {.serverId = "200", .channelId = "234"});
    ASSERT_TRUE(waitFor("channel-settings-dialog"));
    EXPECT_EQ(line("channel-name")->text(), "off-topic");
    EXPECT_FALSE(enabled("channel-settings-save"));
    // Another administrator renames the channel and sets a topic: the untouched name follows.
    push({{"serverId", "200"},
          {"id", "234"},
          {"name", "chatter"},
          {"type", "text"},
          {"isPrivate", false},
          {"position", 5},
          {"categoryId", "221"},
          {"conversationId", "conv-234"}});
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return line("channel-name")->text() == "chatter";
    }));
    type("channel-name", "-x");
    EXPECT_EQ(line("channel-name")->text(), "chatter-x");
    push({{"serverId", "200"},
          {"id", "234"},
          {"name", "again"},
          {"type", "text"},
          {"isPrivate", false},
          {"position", 5},
          {"categoryId", "221"},
          {"conversationId", "conv-234"}});
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return channel("234") && channel("234")->name == "again";
    }));
    EXPECT_EQ(line("channel-name")->text(), "chatter-x");
    EXPECT_TRUE(enabled("channel-settings-save"));
    // Private with nobody given access: the user is added to the members with access.
    tap("channel-private-toggle-row");
    ASSERT_TRUE(waitFor("channel-access"));
    EXPECT_TRUE(find("access-member-remove-100"));
    tap("channel-reactions:selected");
    ASSERT_TRUE(waitFor("channel-reactions-empty"));
    EXPECT_FALSE(enabled("channel-settings-save"));
    tap("channel-reactions:all");
    // A right for the default role as well: the overwrites go last, after the privacy.
    tap("rights-target:role:213");
    tap("right:role:213:attach_files:deny");
    tap("channel-settings-save");
    ASSERT_TRUE(waitClosed());
    EXPECT_EQ(order({"channel:rename", "channel:privacy:set", "channel:permissions:set"}),
              (QStringList{"channel:rename", "channel:privacy:set", "channel:permissions:set"}));
    const auto saved = channel("234");
    ASSERT_TRUE(saved && saved->permissionOverwrites);
    EXPECT_EQ(saved->name, "chatter-x");
    bool userAllowed = false;
    for (const auto& o : *saved->permissionOverwrites) {
        userAllowed |= o.targetType == "member" && o.targetId == "100" && o.permissionKey == "view_channel" &&
                       o.effect == "allow";
    }
    EXPECT_TRUE(userAllowed);
}

TEST_F(ChannelDialogs, VoiceChannelsShowNoTopicAndARoomNeverTheRoomsSwitch) {
    open(ShellOpener::channelSettings, {.serverId = "200", .channelId = "236"});
    ASSERT_TRUE(waitFor("channel-settings-dialog"));
    EXPECT_FALSE(find("channel-topic")->isVisibleTo(window.get()));
    EXPECT_TRUE(find("channel-rooms-toggle")->isVisibleTo(window.get()));
    EXPECT_TRUE(find("channel-show-members-toggle")->isVisibleTo(window.get()));
    ui::envOf(window.get()).layers().top()->close();
    settle();
    open(ShellOpener::channelSettings, {.serverId = "200", .channelId = "238"});
    ASSERT_TRUE(waitFor("channel-settings-dialog"));
    EXPECT_FALSE(find("channel-rooms-toggle")->isVisibleTo(window.get()));
}

TEST_F(ChannelDialogs, MemberSearchFiltersAtOnceAndAsksTheServerAfterAPause) {
    auto* search = focusMemberSearch();
    ASSERT_NE(search, nullptr);
    // Focused and empty: the first six members in name order, never guests.
    QStringList rows;
    for (auto* w : window->findChildren<ui::ChromeButton*>()) {
        if (w->objectName().startsWith("access-pick-member-") && w->isVisibleTo(window.get()))
            rows << w->objectName();
    }
    EXPECT_EQ(rows.size(), 6);
    EXPECT_FALSE(rows.contains("access-pick-member-1999"));
    const auto before = received("server:members").size();
    QTest::keyClicks(search, "zzq");
    settle();
    clock.advance(std::chrono::milliseconds(200));
    settle();
    EXPECT_EQ(received("server:members").size(), before);
    EXPECT_FALSE(find("member-add-nobody")->isVisibleTo(window.get()));
    clock.advance(std::chrono::milliseconds(60));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find("member-add-nobody")->isVisibleTo(window.get());
    }));
    EXPECT_GT(received("server:members").size(), before);
    replaceText("access-add-member", "ada10");
    // The server's answer brings members that were not loaded yet.
    clock.advance(std::chrono::milliseconds(260));
    ASSERT_TRUE(waitFor("access-pick-member-1010"));
    // A press on a result keeps the focus in the input (the dialog's scroll area would take it and close the
    // list before the release), and its release picks it; the loop turns between the two as with a pointer.
    QPointer<QWidget> result = find("access-pick-member-1010");
    QTest::mousePress(result, Qt::LeftButton);
    settle();
    EXPECT_TRUE(search->hasFocus());
    ASSERT_TRUE(result && result->isVisible());
    QTest::mouseRelease(result, Qt::LeftButton);
    settle();
    EXPECT_TRUE(find("access-member-remove-1010"));
    EXPECT_TRUE(search->hasFocus());
    EXPECT_TRUE(search->text().isEmpty());
}

// The listed roles and members with access are kept by key: typing the name keeps their rows, removing one
// takes only that row away.
TEST_F(ChannelDialogs, TypingTheNameKeepsTheAccessRows) {
    ASSERT_TRUE(focusMemberSearch());
    const auto listed = [&] {
        std::map<QString, QPointer<QWidget>> rows;
        for (auto* w : window->findChildren<ui::ChromeButton*>()) {
            const QString key = w->objectName();
            if ((key.startsWith("access-role-remove-") || key.startsWith("access-member-remove-")) &&
                w->isVisibleTo(window.get()))
                rows[key] = w;
        }
        return rows;
    };
    const auto before = listed();
    ASSERT_EQ(before.size(), 1u);
    // A member picked from the search adds one row and keeps the one there.
    QWidget* pick = nullptr;
    for (auto* w : window->findChildren<ui::ChromeButton*>())
        if (!pick && w->objectName().startsWith("access-pick-member-") && w->isVisibleTo(window.get()))
            pick = w;
    ASSERT_TRUE(pick);
    QTest::mouseClick(pick, Qt::LeftButton);
    settle();
    const auto rows = listed();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.at(before.begin()->first), before.begin()->second);
    type("channel-name", "-x");
    EXPECT_EQ(listed(), rows);
    const QString removed = before.begin()->first;
    tap(removed);
    auto left = rows;
    left.erase(removed);
    EXPECT_EQ(listed(), left);
}

// The reaction mode cards and the add cell are kept by key: typing the name keeps them all, a new mode
// remakes only the two cards whose choice changed.
TEST_F(ChannelDialogs, TypingTheNameKeepsTheReactionCards) {
    open(ShellOpener::channelSettings, {.serverId = "200", .channelId = "235"});
    ASSERT_TRUE(waitFor("channel-settings-dialog"));
    tap("channel-reactions:selected");
    ASSERT_TRUE(waitFor("channel-reactions-add"));
    const QStringList keys{"channel-reactions:all", "channel-reactions:standardAndServer",
                           "channel-reactions:selected", "channel-reactions:off", "channel-reactions-add"};
    std::map<QString, QPointer<QWidget>> before;
    for (const QString& key : keys) {
        before[key] = find(key);
        ASSERT_TRUE(before[key]) << key.toStdString();
    }
    type("channel-name", "x");
    for (const QString& key : keys) EXPECT_EQ(find(key), before[key].data()) << key.toStdString();
    tap("channel-reactions:off");
    EXPECT_NE(find("channel-reactions:off"), before["channel-reactions:off"].data());
    EXPECT_NE(find("channel-reactions:selected"), before["channel-reactions:selected"].data());
    EXPECT_EQ(find("channel-reactions:all"), before["channel-reactions:all"].data());
    EXPECT_EQ(find("channel-reactions:standardAndServer"),
              before["channel-reactions:standardAndServer"].data());
    EXPECT_FALSE(find("channel-reactions-grid")->isVisibleTo(window.get()));
}

// The member results are kept by id: a keystroke keeps the rows of the members still listed, and the rows
// that come in are new.
TEST_F(ChannelDialogs, AKeystrokeKeepsTheRowsOfMembersStillListed) {
    auto* search = focusMemberSearch();
    ASSERT_NE(search, nullptr);
    const auto shown = [&] {
        std::map<QString, QPointer<QWidget>> rows;
        for (auto* w : window->findChildren<ui::ChromeButton*>()) {
            if (w->objectName().startsWith("access-pick-member-") && w->isVisibleTo(window.get()))
                rows.emplace(w->objectName(), w);
        }
        return rows;
    };
    const auto before = shown();
    ASSERT_EQ(before.size(), 6u);
    QTest::keyClicks(search, "a");
    settle();
    const auto after = shown();
    ASSERT_FALSE(after.empty());
    int kept = 0;
    for (const auto& [key, row] : after) {
        const auto was = before.find(key);
        if (was == before.end()) continue;
        EXPECT_EQ(row, was->second) << key.toStdString();
        ++kept;
    }
    EXPECT_GT(kept, 0);
}

TEST_F(ChannelDialogs, RightsCellsPresetsAndClear) {
    open(ShellOpener::channelSettings, {.serverId = "200", .channelId = "233"});
    ASSERT_TRUE(waitFor("channel-rights"));
    // No overwrites: one target, the default role, without counts.
    ASSERT_TRUE(find("rights-target:role:213"));
    EXPECT_FALSE(find("rights-allowed:role:213"));
    tap("rights-target:role:213");
    ASSERT_TRUE(waitFor("right:role:213:send_messages:allow"));
    EXPECT_FALSE(find("rights-clear:role:213"));
    tap("right:role:213:send_messages:allow");
    ASSERT_TRUE(waitFor("rights-allowed:role:213"));
    EXPECT_TRUE(enabled("channel-settings-save"));
    tap("right:role:213:send_messages:inherit");
    ASSERT_TRUE(waitFor("rights-allowed:role:213", false));
    EXPECT_FALSE(enabled("channel-settings-save"));
    // The user (Staff, no "manage_messages") may deny it for a lower role but not allow it.
    ASSERT_TRUE(waitFor("right:role:213:manage_messages:deny"));
    EXPECT_TRUE(enabled("right:role:213:manage_messages:deny"));
    EXPECT_FALSE(enabled("right:role:213:manage_messages:allow"));

    // The targets are kept by key: typing the channel's name keeps the open target's header and rows, a
    // choice remakes them with the new counts and the chosen cell.
    const QPointer<QWidget> header = find("rights-target:role:213");
    const QPointer<QWidget> rows = find("rights-rows:role:213");
    ASSERT_TRUE(header && rows);
    type("channel-name", "x");
    EXPECT_EQ(find("rights-target:role:213"), header.data());
    EXPECT_EQ(find("rights-rows:role:213"), rows.data());
    tap("right:role:213:manage_messages:deny");
    ASSERT_TRUE(waitFor("rights-denied:role:213"));
    EXPECT_NE(find("rights-rows:role:213"), rows.data());
    EXPECT_NE(find("rights-target:role:213"), header.data());
}

TEST(RightsDraft, PresetsClearingAndTheImpliedKey) {
    using namespace servers::dialogs;
    const permissions::StoredOverwrites stored{{{"r1", "a", "role"}, "allow"}, {{"r1", "c", "role"}, "deny"}};
    permissions::ChannelRightsDraft draft;
    draft.set(stored, {"r1", "b", "role"}, QStringLiteral("allow"));
    EXPECT_EQ(draft.effect(stored, {"r1", "b", "role"}), std::optional<QString>("allow"));
    draft.set(stored, {"r1", "b", "role"}, std::nullopt);
    EXPECT_TRUE(draft.empty());
    // Clearing a target with stored overwrites leaves none edits for them; an added target just leaves.
    draft.add({"m9", "member"});
    draft.clear(stored, {"r1", "role"}, {"a", "b", "c"});
    EXPECT_EQ(draft.edits().size(), 2u);
    draft.clear(stored, {"m9", "member"}, {"a", "b", "c"});
    EXPECT_TRUE(draft.added().empty());
    // Following the stored state drops edits equal to it and edits of roles that are gone.
    permissions::ChannelRightsDraft other;
    other.set(stored, {"gone", "a", "role"}, QStringLiteral("allow"));
    other.follow(stored, {"r1"});
    EXPECT_TRUE(other.empty());
}

TEST(AvatarCropMetrics, ThePictureCoversTheStageAndTheDragIsClampedOnlyWhenShown) {
    using servers::dialogs::cropMetrics;
    const auto portrait = cropMetrics(QSize(600, 1200), QPointF(0, 1000), 1);
    EXPECT_DOUBLE_EQ(portrait.shown.width(), 280);
    EXPECT_DOUBLE_EQ(portrait.offset.y(), 140);
    EXPECT_EQ(servers::computeAvatarCrop(600, 1200, QPointF(0, 1000), 1).y, 0);
    // Dragged back by 500: the stored offset is still 500, so nothing moves yet.
    EXPECT_DOUBLE_EQ(cropMetrics(QSize(600, 1200), QPointF(0, 500), 1).offset.y(), 140);
    const auto square = servers::computeAvatarCrop(280, 280, QPointF(), 4);
    EXPECT_EQ(square, (contracts::AvatarCrop{.x = 105, .y = 105, .width = 70, .height = 70}));
}

TEST_F(ChannelDialogs, CropModalRefusesAPictureBeyondThePictureLimits) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/wide.png";
    QImage image(9000, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(file));
    QCoro::Task<> shown =
        servers::dialogs::showAvatarCropModal(QPointer<QWidget>(window.get()), translator, file, "Icon",
                                              [](contracts::AvatarCrop) -> QCoro::Task<> { co_return; });
    ASSERT_TRUE(waitFor("avatar-crop-modal"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        auto* e = find("avatar-crop-modal")->findChild<ui::TextBox*>("modal-error");
        return e && e->text() == translator.t("avatar.error.invalid_image");
    }));
    EXPECT_FALSE(enabled("avatar-crop-save"));
    modal()->close();
    ASSERT_TRUE(waitClosed());
    runTask(std::move(shown));
}

TEST_F(ChannelDialogs, CropModalWaitsForTheImageAndKeepsAFailedActionsError) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/pic.png";
    QImage image(1000, 500, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(file));
    std::optional<contracts::AvatarCrop> got;
    bool fail = true;
    QCoro::Task<> shown = servers::dialogs::showAvatarCropModal(
        QPointer<QWidget>(window.get()), translator, file, "Icon",
        [&](contracts::AvatarCrop crop) -> QCoro::Task<> {
            got = crop;
            if (fail) throw net::ApiException("nope", 400, QStringLiteral("something_new"));
            co_return;
        });
    ASSERT_TRUE(waitFor("avatar-crop-modal"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return enabled("avatar-crop-save");
    }));
    tap("avatar-crop-save");
    ASSERT_TRUE(spinUntil([&] {
        settle();
        auto* e = find("avatar-crop-modal")->findChild<ui::TextBox*>("modal-error");
        return e && e->text() == translator.t("avatar.uploadFailed");
    }));
    EXPECT_EQ(got, (contracts::AvatarCrop{.x = 250, .y = 0, .width = 500, .height = 500}));
    fail = false;
    find<QSlider>("avatar-crop-zoom")->setValue(200);
    tap("avatar-crop-save");
    ASSERT_TRUE(waitClosed());
    EXPECT_EQ(got, (contracts::AvatarCrop{.x = 375, .y = 125, .width = 250, .height = 250}));
    runTask(std::move(shown));
}
