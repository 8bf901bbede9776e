#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include "core/permissions/permissions.h"
#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "features/accounts/profile/profile_links.h"
#include "features/accounts/screens/profile_actions.h"
#include "features/friends/friends_controller.h"
#include "features/members/menu/member_menu.h"
#include "features/members/menu/member_prompts.h"
#include "features/members/menu/member_volume_slider.h"
#include "features/members/profile/full_profile.h"
#include "features/members/profile/person_sheet.h"
#include "features/members/profile/profile_deeds.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/server_roles.h"
#include "features/view/view_controller.h"
#include "members_fixture.h"
#include "shared/shell_slots/shell_reveal.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"

namespace talemo::test {
namespace {

TEST(MemberVolumeSlider, MapsPositionsClampsAndStepsByKey) {
    struct Case {
        double x, width;
        int value;
    };
    for (const Case& c : std::vector<Case>{{0, 200, 0},
                                           {50, 200, 100},
                                           {100, 200, 200},
                                           {250, 200, 400},
                                           {-30, 200, 0},
                                           {10, 0, 0},
                                           {0.6, 1, 240}}) {
        EXPECT_EQ(members::MemberVolumeSlider::valueAt(c.x, c.width), c.value) << c.x << " of " << c.width;
    }
    std::vector<int> changes;
    members::MemberVolumeSlider high(QStringLiteral("Volume"), 900, true,
                                     [&](int v) { changes.push_back(v); });
    EXPECT_EQ(high.value(), 400);  // a stored value above the range shows full
    QTest::keyClick(&high, Qt::Key_Right);
    EXPECT_TRUE(changes.empty());  // nothing above 400
    QTest::keyClick(&high, Qt::Key_Down);
    EXPECT_EQ(changes, std::vector<int>{395});
    members::MemberVolumeSlider low(QStringLiteral("Volume"), -5, true, [&](int v) { changes.push_back(v); });
    EXPECT_EQ(low.value(), 0);
    QTest::keyClick(&low, Qt::Key_Left);
    EXPECT_EQ(changes.size(), 1u);
    members::MemberVolumeSlider off(QStringLiteral("Volume"), 100, false,
                                    [&](int v) { changes.push_back(v); });
    off.resize(220, 50);
    EXPECT_EQ(off.focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(&off, Qt::LeftButton, {}, off.trackRect().center().toPoint());
    EXPECT_EQ(changes.size(), 1u);
}

// Assistive technology reads the slider as a slider with its value in percent and moves it a step at a time.
TEST(MemberVolumeSlider, AssistiveTechnologyReadsItAndStepsIt) {
    std::vector<int> changes;
    members::MemberVolumeSlider slider(QStringLiteral("Volume"), 100, true,
                                       [&](int v) { changes.push_back(v); });
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::Slider);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Volume"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("100%"));
    EXPECT_EQ(a->text(QAccessible::Description), QStringLiteral("105% 95%"));
    ASSERT_TRUE(a->valueInterface());
    EXPECT_EQ(a->valueInterface()->maximumValue().toInt(), 400);
    QAccessibleActionInterface* actions = a->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->actionNames(), (QStringList{QAccessibleActionInterface::increaseAction(),
                                                   QAccessibleActionInterface::decreaseAction()}));
    actions->doAction(QAccessibleActionInterface::increaseAction());
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(changes, (std::vector<int>{105, 95}));
    members::MemberVolumeSlider off(QStringLiteral("Volume"), 100, false,
                                    [&](int v) { changes.push_back(v); });
    QAccessibleInterface* offA = QAccessible::queryAccessibleInterface(&off);
    ASSERT_TRUE(offA && offA->actionInterface());
    EXPECT_TRUE(offA->actionInterface()->actionNames().isEmpty()) << "no actions while disabled";
    offA->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(changes.size(), 2u);
}

TEST(MemberRolesPicker, ToggleKeepsTheOrderAndAppendsNewRoles) {
    EXPECT_EQ(members::toggledRoles({"a", "b", "c"}, "b"), (QStringList{"a", "c"}));
    EXPECT_EQ(members::toggledRoles({"c", "a"}, "b"), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(members::toggledRoles({"a"}, "a"), QStringList());
}

class MemberActionsTest : public MemberPanelTest {
protected:
    void SetUp() override {
        MemberPanelTest::SetUp();
        // The changes these menus make, answered as the development backend answers them.
        gateway->replyBy(QStringLiteral("member:roles:set"),
                         [](const Json& p) {
                             return Json{{"serverId", p.value("serverId", "")},
                                         {"userId", p.value("userId", "")},
                                         {"roleIds", p.value("roleIds", Json::array())}};
                         },
                         {.times = 0});
        gateway->replyBy(QStringLiteral("privacy:set"), [](const Json& p) { return p; }, {.times = 0});
        // The servers world knows nobody of that name.
        gateway->refuse(QStringLiteral("friend:request"), QStringLiteral("User not found"), {.times = 0});
        gateway->reply(QStringLiteral("users:mutual-friends"), Json::array(), {.times = 0});
    }
    // The servers the test user shares with `userId` from now on.
    void shareServers(const QString& userId, Json servers) {
        gateway->reply(QStringLiteral("users:mutual-servers"), std::move(servers),
                       {.times = 0, .when = {{"userId", userId.toStdString()}}, .first = true});
    }
    void openMenuFor(members::MemberMenuArgs args) {
        state::spawn(members::showMemberMenu(window.get(), std::move(args)), QStringLiteral("test menu"));
        settle();
    }
    contracts::VoiceParticipant participant(bool streaming) {
        contracts::VoiceParticipant p;
        p.userId = QStringLiteral("1021");
        p.username = QStringLiteral("ada21");
        p.displayName = QStringLiteral("Ada 21");
        p.streaming = streaming;
        return p;
    }
    preferences::SettingsController& settings() {
        return container->read(preferences::settingsControllerProvider.notifier());
    }
};

TEST_F(MemberActionsTest, AVoiceParticipantsMenuSetsTheirVolumeAndMuteAndStaysOpen) {
    struct Case {
        bool streaming;
        bool streamRows;
    };
    for (const Case& c : std::vector<Case>{{false, false}, {true, true}}) {
        openMenuFor({.globalPosition = QPointF(300, 200),
                     .serverId = detail()->id,
                     .participant = participant(c.streaming)});
        const QStringList keys = menuKeys();
        EXPECT_TRUE(keys.contains(u"voice-menu-mute")) << keys.join(u' ').toStdString();
        EXPECT_EQ(keys.contains(u"voice-menu-stream-mute"), c.streamRows);
        EXPECT_FALSE(keys.contains(u"member-menu:join-voice"));  // never from a voice row
        EXPECT_TRUE(find(QStringLiteral("voice-menu-volume")));
        EXPECT_EQ(find(QStringLiteral("voice-menu-stream-volume")) != nullptr, c.streamRows);
        ui::closeCurrentMenu();
        settle();
    }
    openMenuFor(
        {.globalPosition = QPointF(300, 200), .serverId = detail()->id, .participant = participant(true)});
    const auto before = container->read(preferences::settingsControllerProvider).participantAudio(u"1021");
    tapMenu(QStringLiteral("voice-menu-mute"));
    auto audio = container->read(preferences::settingsControllerProvider).participantAudio(u"1021");
    EXPECT_EQ(audio.muted, !before.muted);
    EXPECT_TRUE(ui::currentMenu());  // the audio rows leave the menu open
    auto* knob = find<ui::ClassicSwitch>(QStringLiteral("voice-menu-mute-switch"));
    ASSERT_TRUE(knob);
    EXPECT_EQ(knob->value(), audio.muted);
    auto* slider = find<members::MemberVolumeSlider>(QStringLiteral("voice-menu-volume"));
    ASSERT_TRUE(slider);
    const QRectF track = slider->trackRect();
    // Three quarters along the track: 300 percent; past the end: 400.
    QTest::mouseClick(slider, Qt::LeftButton, {},
                      QPointF(track.left() + track.width() * 0.75, track.center().y()).toPoint());
    settle();
    audio = container->read(preferences::settingsControllerProvider).participantAudio(u"1021");
    EXPECT_EQ(audio.volume, 300);
    EXPECT_EQ(slider->value(), 300);
    auto* stream = find<members::MemberVolumeSlider>(QStringLiteral("voice-menu-stream-volume"));
    ASSERT_TRUE(stream);
    stream->setFocus();
    QTest::keyClick(stream, Qt::Key_Left);
    settle();
    EXPECT_EQ(container->read(preferences::settingsControllerProvider).participantAudio(u"1021").streamVolume,
              std::max<std::int64_t>(0, std::min<std::int64_t>(before.streamVolume, 400) - 5));
    EXPECT_TRUE(ui::currentMenu());
}

TEST_F(MemberActionsTest, AnotherMembersMenuOffersCallBlockAndNotificationMute) {
    clickMember(QStringLiteral("1021"), Qt::RightButton);
    const QStringList keys = menuKeys();
    for (const char* key :
         {"member-menu:call", "member-menu:block", "member-menu:mute", "member-local-nickname"})
        EXPECT_TRUE(keys.contains(QString::fromLatin1(key))) << key << ": " << keys.join(u' ').toStdString();
    // Not in voice: no listening rows; not a friend: no poke.
    EXPECT_FALSE(keys.contains(u"voice-menu-mute"));
    EXPECT_FALSE(keys.contains(u"member-menu:poke"));
    // Blocking asks first; the menu is closed before the question.
    tapMenu(QStringLiteral("member-menu:block"));
    EXPECT_FALSE(ui::currentMenu());
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("dm-block-confirm")) != nullptr;
    }));
}

// Calling a member from their menu opens the chat with them and asks the shell to bring it into view.
TEST_F(MemberActionsTest, CallingAMemberOpensTheirChatAndBringsItIntoView) {
    gateway->reply(QStringLiteral("dms:start"),
                   Json{{"conversationId", "dm-1021"},
                        {"createdAt", "2026-12-18T10:00:00.000Z"},
                        {"user", {{"id", "1021"}, {"username", "ada21"}, {"displayName", "Ada 21"}}}},
                   {.times = 0});
    clickMember(QStringLiteral("1021"), Qt::RightButton);
    tapMenu(QStringLiteral("member-menu:call"));
    EXPECT_FALSE(ui::currentMenu()) << "the menu closes first";
    ASSERT_TRUE(spinUntil([&] {
        settle();
        const auto reveal = container->read(shell_slots::shellRevealRequestProvider);
        return reveal && reveal->kind == shell_slots::ShellRevealKind::dm && reveal->targetId == u"dm-1021";
    }));
    EXPECT_EQ(container->read(view::viewControllerProvider).dmId, QStringLiteral("dm-1021"));
}

// A nickname counts code points: an emoji outside the basic plane is one of the 32.
TEST_F(MemberActionsTest, TheLocalNicknameHoldsThirtyTwoCodePoints) {
    clickMember(QStringLiteral("1021"), Qt::RightButton);
    tapMenu(QStringLiteral("member-local-nickname"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("member-prompt")) != nullptr;
    }));
    auto* field = find(QStringLiteral("member-prompt-field"))->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    field->setFocus();
    // A family emoji is one character to the eye but five code points (three people and two joiners).
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    QTest::keyClicks(field, QString(30, u'a'));
    field->insert(family);
    settle();
    EXPECT_EQ(field->text(), QString(30, u'a') + QStringLiteral("\U0001F468\u200D"))
        << "cut after the 32nd code point";
    field->clear();
    field->insert(QString(31, u'b') + QStringLiteral("\U0001F600"));
    settle();
    EXPECT_EQ(field->text(), QString(31, u'b') + QStringLiteral("\U0001F600"))
        << "a surrogate pair counts once";
    ui::envOf(window.get()).layers().top()->close();
    settle();
}

// The nickname only the user sees is asked for under its title with a line that says who sees it; the
// nickname typed is kept.
TEST_F(MemberActionsTest, TheLocalNicknamePromptSaysWhoSeesItAndSavesTheNickname) {
    clickMember(QStringLiteral("1021"), Qt::RightButton);
    tapMenu(QStringLiteral("member-local-nickname"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("member-prompt")) != nullptr;
    }));
    QStringList texts;
    for (auto* w : find(QStringLiteral("member-prompt"))->findChildren<QWidget*>())
        if (auto* box = dynamic_cast<ui::TextBox*>(w)) texts << box->text();
    EXPECT_TRUE(texts.contains(translator.t("member.localNicknameHint"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(translator.t("member.localNicknameTitle"))) << texts.join(u'|').toStdString();
    auto* field = find(QStringLiteral("member-prompt-field"))->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Cy"));
    auto* save = find<ui::AppButton>(QStringLiteral("member-prompt-submit"));
    QTest::mouseClick(save, Qt::LeftButton, {}, save->rect().center());
    settle();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        const QString* nick = container->read(preferences::settingsControllerProvider)
                                  .localNicknames.find(QStringLiteral("1021"));
        return nick && *nick == u"Cy";
    }));
    // The settings outlive this test's window: the nickname goes again.
    container->read(preferences::settingsControllerProvider.notifier())
        .setLocalNickname(QStringLiteral("1021"), {});
}

// A second full profile, from wherever it is opened, takes the place of the one open.
TEST_F(MemberActionsTest, OpeningAnotherFullProfileClosesTheOneOpen) {
    contracts::ServerMemberPayload first;
    first.id = QStringLiteral("200");
    first.username = QStringLiteral("bob");
    first.discriminator = QStringLiteral("0000");
    contracts::ServerMemberPayload second = first;
    second.id = QStringLiteral("201");
    second.username = QStringLiteral("carol");
    const auto openProfiles = [&] {
        int n = 0;
        for (auto* name : window->findChildren<ui::TextBox*>(QStringLiteral("full-profile-name")))
            if (name->isVisible()) ++n;
        return n;
    };
    state::spawn(members::showFullProfile(window.get(), first), QStringLiteral("test full profile"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return openProfiles() == 1;
    }));
    state::spawn(members::showFullProfile(window.get(), second), QStringLiteral("test full profile"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        auto* name = find<ui::TextBox>(QStringLiteral("full-profile-name"));
        return openProfiles() == 1 && name && name->text() == u"carol";
    })) << "one full profile is open, the second one";
}

// A profile's friend request tells its outcome as a poke's toast does: the person named on success, the
// refusal as an error, and in the phone shell a snack bar of 2 s that replaces the one before.
TEST_F(MemberActionsTest, AProfilesFriendRequestTellsItsOutcomeThroughThePokeToast) {
    std::vector<std::shared_ptr<const ui::StatusToast>> shown;
    subs.push_back(container->listen(ui::statusToastsProvider, [&](auto*, const ui::StatusToastState& s) {
        if (s.toast) shown.push_back(s.toast);
    }));
    gateway->reply(QStringLiteral("friends:pending"), Json::array(), {.times = 0});
    contracts::ServerMemberPayload person;
    person.id = QStringLiteral("9300");
    person.username = QStringLiteral("dora");
    person.displayName = QStringLiteral("Dora D");
    person.discriminator = QStringLiteral("0042");
    struct Case {
        const char* name;
        bool phone;
        bool refused;
        QString text;
        ui::StatusToastKind kind;
    };
    const Case cases[] = {
        {"sent, desktop", false, false, translator.t("friends.requestSentTo", {{"name", "dora"}}),
         ui::StatusToastKind::success},
        {"sent, phone", true, false, translator.t("friends.requestSentTo", {{"name", "dora"}}),
         ui::StatusToastKind::success},
        {"refused, phone", true, true, translator.t("friends.error.userNotFound"),
         ui::StatusToastKind::error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::setShellModeScope(window.get(),
                                    c.phone ? platform::ShellMode::mobile : platform::ShellMode::desktop);
        if (!c.refused)
            gateway->reply(QStringLiteral("friend:request"), Json{{"id", "fr-1"}}, {.first = true});
        auto* row = new members::ProfileActionRow(person, QStringLiteral("Dora D"), {}, window.get());
        row->setGeometry(20, 20, 320, row->sizeHint().height());
        row->show();
        settle();
        ui::showStatusToast(window.get(), QStringLiteral("before"));
        const int before = shown.back()->id;
        auto* add = find(QStringLiteral("profile-add-friend"));
        ASSERT_TRUE(add);
        QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
        ASSERT_TRUE(spinUntil([&] {
            settle();
            return shown.back()->message == c.text;
        })) << shown.back()->message.toStdString();
        EXPECT_EQ(shown.back()->kind, c.kind);
        EXPECT_EQ(shown.back()->phoneDuration, std::chrono::milliseconds(2000));
        // The toast on screen is the new one: the one before left at once.
        EXPECT_NE(container->read(ui::statusToastsProvider).toast->id, before);
        delete row;
        settle();
    }
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
}

TEST_F(MemberActionsTest, FullProfileShowsTheMutualListsAsTabsAndClosesOnEscape) {
    shareServers(QStringLiteral("200"),
                 Json::array({{{"id", "s-2"}, {"name", "Night Owls"}, {"memberCount", 12}},
                              {{"id", "s-1"}, {"name", "Talemo Lounge"}, {"memberCount", 48}}}));
    contracts::ServerMemberPayload friendOfMine;
    friendOfMine.id = QStringLiteral("200");
    friendOfMine.username = QStringLiteral("bob");
    friendOfMine.displayName = QStringLiteral("Bob");
    friendOfMine.discriminator = QStringLiteral("0000");
    state::spawn(members::showFullProfile(window.get(), friendOfMine), QStringLiteral("test full profile"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("full-profile-tab:servers")) != nullptr;
    }));
    EXPECT_TRUE(find(QStringLiteral("full-profile-banner")));
    EXPECT_TRUE(find(QStringLiteral("full-profile-since")));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("full-profile-name"))->text(), u"bob");

    QTest::mouseClick(find(QStringLiteral("full-profile-tab:servers")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(find(QStringLiteral("person-server:s-2")));
    EXPECT_TRUE(find(QStringLiteral("person-server:s-1")));

    // Not a friend in this account's loaded lists: "Add friend" sends the request to the user tag; the
    // servers world knows no "bob", so the refusal shows the friend-request text.
    QTest::mouseClick(find(QStringLiteral("profile-add-friend")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return toasts.contains(translator.t("friends.error.userNotFound"));
    })) << toasts.join(u'|').toStdString();
    // The more menu offers the profile link, sharing, an invite to a server, block and report.
    QTest::mouseClick(find(QStringLiteral("profile-more")), Qt::LeftButton);
    EXPECT_EQ(menuKeys(), (QStringList{"profile-copy-link", "profile-share-contact", "profile-invite",
                                       "profile-block", "profile-report"}));
    // Its invite row opens the servers the person can be invited to.
    auto* invite = find<ui::MenuRow>(QStringLiteral("profile-invite"));
    ASSERT_TRUE(invite);
    QTest::mouseClick(invite, Qt::LeftButton, {}, invite->rect().center());
    ASSERT_TRUE(spinUntil([&] {
        settle();
        const auto all = QApplication::allWidgets();
        return std::any_of(all.begin(), all.end(), [](QWidget* w) {
            return w->isVisible() && w->objectName().startsWith(QLatin1String("invite-to-server"));
        });
    }));
    ui::closeCurrentMenu();
    settle();

    auto* layer = ui::envOf(window.get()).layers().find(QStringLiteral("full-profile-route"));
    ASSERT_TRUE(layer);
    QTest::keyClick(layer, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(find(QStringLiteral("full-profile")));
}

// A mutual friend is named by the nickname the user gave them, else by their user name.
TEST_F(MemberActionsTest, MutualFriendsAreNamedByTheLocalNicknameElseTheUserName) {
    gateway->reply(
        QStringLiteral("users:mutual-friends"),
        Json::array(
            {{{"id", "700"}, {"username", "cyd"}, {"displayName", "Cydney"}, {"discriminator", "0001"}},
             {{"id", "701"}, {"username", "dora"}, {"displayName", "Dora D"}, {"discriminator", "0002"}}}),
        {.times = 0, .first = true});
    container->read(preferences::settingsControllerProvider.notifier())
        .setLocalNickname(QStringLiteral("700"), QStringLiteral("Cy from work"));
    contracts::ServerMemberPayload person;
    person.id = QStringLiteral("200");
    person.username = QStringLiteral("bob");
    person.discriminator = QStringLiteral("0000");
    state::spawn(members::showFullProfile(window.get(), person), QStringLiteral("test full profile"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("full-profile-tab:friends")) != nullptr;
    }));
    QTest::mouseClick(find(QStringLiteral("full-profile-tab:friends")), Qt::LeftButton);
    settle();
    const auto textsOf = [&](const char* key) {
        QStringList texts;
        if (QWidget* row = find(QString::fromLatin1(key)))
            for (auto* w : row->findChildren<QWidget*>())
                if (auto* box = dynamic_cast<ui::TextBox*>(w)) texts << box->text();
        return texts;
    };
    EXPECT_TRUE(textsOf("person-friend:700").contains(u"Cy from work"))
        << textsOf("person-friend:700").join(u'|').toStdString();
    EXPECT_TRUE(textsOf("person-friend:701").contains(u"dora"))
        << textsOf("person-friend:701").join(u'|').toStdString();
    EXPECT_FALSE(textsOf("person-friend:701").contains(u"Dora D"));
    container->read(preferences::settingsControllerProvider.notifier())
        .setLocalNickname(QStringLiteral("700"), {});
}

// Someone outside the server opened from their message: the card from the menu shows the presence the
// friends list knows for them.
TEST_F(MemberActionsTest, TheProfileOfAFriendOutsideTheServerShowsTheirPresenceFromTheFriendsList) {
    contracts::UserPayload friendOfMine;
    friendOfMine.id = QStringLiteral("777");
    friendOfMine.username = QStringLiteral("zed");
    friendOfMine.discriminator = QStringLiteral("0007");
    friendOfMine.displayName = QStringLiteral("zed");
    friendOfMine.status = QStringLiteral("dnd");
    auto& friendsController = container->read(friends::friendsControllerProvider.notifier());
    // The friends list as loaded, then with the friend in it.
    for (int i = 0; i < 5; ++i) settle();
    friends::FriendsState now = container->read(friends::friendsControllerProvider);
    std::vector<contracts::UserPayload> list(now.friends.begin(), now.friends.end());
    list.push_back(friendOfMine);
    now.friends = json::List<contracts::UserPayload>(std::move(list));
    friendsController.setState(std::move(now));
    settle();
    ASSERT_EQ(container->read(friends::friendsControllerProvider).friends.size(), 1u);
    contracts::UserPayload seen = friendOfMine;
    seen.status = std::nullopt;  // the message author record carries no presence
    openMenuFor({.globalPosition = QPointF(window->mapToGlobal(QPoint(200, 200))), .user = seen});
    tapMenu(QStringLiteral("member-menu:profile"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("profile-card")) != nullptr;
    })) << menuKeys().join(u' ').toStdString();
    QStringList all;
    for (auto* w : find(QStringLiteral("profile-card"))->findChildren<QWidget*>())
        if (auto* box = dynamic_cast<ui::TextBox*>(w)) all << box->text();
    ASSERT_TRUE(find(QStringLiteral("profile-status-line"))) << all.join(u'|').toStdString();
    QStringList texts;
    for (auto* w : find(QStringLiteral("profile-status-line"))->findChildren<QWidget*>())
        if (auto* box = dynamic_cast<ui::TextBox*>(w)) texts << box->text();
    if (auto* box = dynamic_cast<ui::TextBox*>(find(QStringLiteral("profile-status-line"))))
        texts << box->text();
    EXPECT_TRUE(texts.join(u'|').contains(translator.t("dnd"))) << texts.join(u'|').toStdString();
}

// Removing a friend from their menu asks first: "No" keeps the friend, "Yes" removes them.
TEST_F(MemberActionsTest, RemovingAFriendAsksFirst) {
    gateway->replyBy(QStringLiteral("friend:remove"),
                     [](const Json& p) {
                         return Json{{"userId", p.value("userId", "")}};
                     },
                     {.times = 0});
    contracts::UserPayload friendOfMine;
    friendOfMine.id = QStringLiteral("777");
    friendOfMine.username = QStringLiteral("zed");
    friendOfMine.discriminator = QStringLiteral("0007");
    friendOfMine.displayName = QStringLiteral("Zed");
    // The friends list as the server gives it from now on.
    gateway->reply(QStringLiteral("friends:list"), Json::array({friendOfMine.toJson()}),
                   {.times = 0, .first = true});
    const auto askToRemove = [&] {
        for (int i = 0; i < 5; ++i) settle();
        auto& friendsController = container->read(friends::friendsControllerProvider.notifier());
        friends::FriendsState now = container->read(friends::friendsControllerProvider);
        if (now.relationTo(friendOfMine.id, QString()) != friends::FriendRelation::friend_) {
            std::vector<contracts::UserPayload> list(now.friends.begin(), now.friends.end());
            list.push_back(friendOfMine);
            now.friends = json::List<contracts::UserPayload>(std::move(list));
            friendsController.setState(std::move(now));
            settle();
        }
        openMenuFor({.globalPosition = QPointF(window->mapToGlobal(QPoint(200, 200))), .user = friendOfMine});
        auto* row = find<ui::MenuRow>(QStringLiteral("member-friend-action"));
        EXPECT_TRUE(row && row->item().label == translator.t("member.removeFriend"))
            << menuKeys().join(u' ').toStdString();
        if (!row) return false;
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          row->mapTo(window.get(), row->rect().center()));
        return spinUntil([&] {
            settle();
            return find(QStringLiteral("member-confirm-dialog")) != nullptr;
        });
    };
    const auto removals = [&] { return gateway->payloads(QStringLiteral("friend:remove")).size(); };
    ASSERT_TRUE(askToRemove());
    EXPECT_FALSE(ui::currentMenu()) << "the menu closes before the question";
    QWidget* no = find(QStringLiteral("member-cancel"));
    ASSERT_TRUE(no);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      no->mapTo(window.get(), no->rect().center()));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("member-confirm-dialog")) == nullptr;
    }));
    EXPECT_EQ(removals(), 0u) << "no keeps the friend";
    ASSERT_TRUE(askToRemove());
    QWidget* yes = find(QStringLiteral("member-confirm"));
    ASSERT_TRUE(yes);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      yes->mapTo(window.get(), yes->rect().center()));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return removals() == 1u;
    }));
    EXPECT_EQ(gateway->payloads(QStringLiteral("friend:remove")).front().value("userId", ""), "777");
}

TEST_F(MemberActionsTest, TheRolesPickerListsEveryRoleAndSwitchesOneAtATime) {
    clickMember(QStringLiteral("1021"), Qt::RightButton);
    tapMenu(QStringLiteral("member-menu:roles"));
    // The viewer's own top role (Staff) is listed but cannot be given.
    auto* staff = find<ui::MenuRow>(QStringLiteral("member-role:210"));
    ASSERT_TRUE(staff);
    EXPECT_FALSE(staff->item().enabled);
    auto* regulars = find<ui::MenuRow>(QStringLiteral("member-role:212"));
    ASSERT_TRUE(regulars && regulars->item().enabled);
    const bool had = detail() && [&] {
        const auto* m = permissions::memberById(detail().get(), QStringLiteral("1021"));
        return m && std::find(m->roleIds.begin(), m->roleIds.end(), u"212") != m->roleIds.end();
    }();
    regulars->activateRow();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        const auto* m = permissions::memberById(detail().get(), QStringLiteral("1021"));
        return m && (std::find(m->roleIds.begin(), m->roleIds.end(), u"212") != m->roleIds.end()) != had;
    }));
    // The picker stays open, its flag follows and the row is offered again once the change is answered.
    QPointer<ui::MenuRow> row(regulars);
    const QString flagKey =
        had ? QStringLiteral("member-role-flag-off") : QStringLiteral("member-role-flag-on");
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return row && row->item().enabled && row->findChild<QWidget*>(flagKey);
    }));
    EXPECT_TRUE(ui::currentMenu());
}

// A server with many roles: the submenu's rows scroll within 288 pixels under the search field, and a search
// that leaves a few shrinks the list to them.
TEST_F(MemberActionsTest, ManyRolesScrollWithinTheSubmenusHeight) {
    // Fourteen more roles below the viewer's, as the roles state holds them once they are made.
    contracts::ServerDetailPayload more = *detail();
    const int before = int(more.roles.size());
    for (int i = 0; i < 14; ++i) {
        contracts::RolePayload role;
        role.id = QString::number(960 + i);
        role.name = QStringLiteral("Extra %1").arg(i);
        role.position = 1;
        more.roles = more.roles.appended(role);
    }
    container->read(servers::serverRolesProvider.notifier()).start(more);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return int(detail()->roles.size()) == before + 14;
    }));
    clickMember(QStringLiteral("1021"), Qt::RightButton);
    tapMenu(QStringLiteral("member-menu:roles"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("member-roles-scroll")) != nullptr;
    }));
    auto* scroll = find<QScrollArea>(QStringLiteral("member-roles-scroll"));
    EXPECT_TRUE(find(QStringLiteral("member-roles-search")));
    EXPECT_EQ(scroll->height(), 288);
    EXPECT_GT(scroll->widget()->height(), 288) << "the rest of the rows scroll";
    auto* search = find<QLineEdit>(QStringLiteral("member-roles-search"));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("Extra 1"));  // Extra 1, Extra 10 ... Extra 13
    settle();
    EXPECT_LT(scroll->height(), 288);
    EXPECT_GT(scroll->height(), 0);
    ui::closeCurrentMenu();
    settle();
}

// A person with profile links: the links on the sheet are followed by a second fading divider; without
// links there is none.
TEST_F(MemberActionsTest, ThePersonSheetsLinksAreFollowedByADivider) {
    gateway->setFeatures({QStringLiteral("profiles")});
    gateway->reply(
        QStringLiteral("user:profile"),
        Json{{"userId", "1010"}, {"links", Json::array({{{"service", "github"}, {"handle", "ada"}}})}},
        {.times = 0});
    contracts::ServerMemberPayload moderator =
        *permissions::memberById(detail().get(), QStringLiteral("1010"));
    state::spawn(members::showPersonSheet(window.get(), moderator), QStringLiteral("test person sheet"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("person-links-divider")) != nullptr;
    }));
    QWidget* divider = find(QStringLiteral("person-links-divider"));
    EXPECT_EQ(divider->height(), 1);
    // Once laid out, under the first divider and the links.
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return divider->mapTo(window.get(), QPoint(0, 0)).y() >
               find(QStringLiteral("person-divider"))->mapTo(window.get(), QPoint(0, 0)).y() + 20;
    }));
    ui::envOf(window.get()).layers().find(QStringLiteral("person-sheet"))->close();
    settle();
}

TEST_F(MemberActionsTest, ThePersonSheetShowsRolesFactsAndTheMutualLists) {
    // A moderator of the open server: name in the role's colour, the role chip, the action row, the facts.
    contracts::ServerMemberPayload moderator =
        *permissions::memberById(detail().get(), QStringLiteral("1010"));
    state::spawn(members::showPersonSheet(window.get(), moderator), QStringLiteral("test person sheet"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("person-sheet")) != nullptr;
    }));
    EXPECT_TRUE(ui::envOf(window.get()).layers().find(QStringLiteral("person-sheet")));
    EXPECT_TRUE(find(QStringLiteral("person-role:211")));
    // The name takes the role colour as text does on the scheme's ground, as everywhere else.
    const auto role = permissions::topColorRole(detail().get(), &moderator);
    ASSERT_TRUE(role && role->color);
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("person-name"))->style().color,
              ui::roleTextColor(*role->color, ui::tokensOf(window.get())));
    for (const char* key :
         {"profile-message", "profile-call", "profile-more", "person-row:since", "person-status"})
        EXPECT_TRUE(find(QString::fromLatin1(key))) << key;
    // Under the action row a line that fades out towards its end.
    QWidget* divider = find(QStringLiteral("person-divider"));
    ASSERT_TRUE(divider);
    EXPECT_EQ(divider->height(), 1);
    EXPECT_GT(divider->mapTo(window.get(), QPoint(0, 0)).y(),
              find(QStringLiteral("profile-message"))->mapTo(window.get(), QPoint(0, 0)).y());
    // The more button opens the member menu without its profile row, with the share rows.
    QTest::mouseClick(find(QStringLiteral("profile-more")), Qt::LeftButton);
    const QStringList keys = menuKeys();
    EXPECT_TRUE(keys.contains(u"member-menu:share-contact")) << keys.join(u' ').toStdString();
    EXPECT_FALSE(keys.contains(u"member-menu:profile"));
    ui::closeCurrentMenu();
    settle();
    ui::envOf(window.get()).layers().find(QStringLiteral("person-sheet"))->close();
    settle();

    // Someone outside the open server with mutual servers: no roles; the servers fact opens its list.
    shareServers(QStringLiteral("200"),
                 Json::array({{{"id", "s-2"}, {"name", "Night Owls"}, {"memberCount", 12}}}));
    contracts::ServerMemberPayload outsider;
    outsider.id = QStringLiteral("200");
    outsider.username = QStringLiteral("bob");
    outsider.displayName = QStringLiteral("Bob");
    state::spawn(members::showPersonSheet(window.get(), outsider), QStringLiteral("test person sheet"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("person-row:servers")) != nullptr;
    }));
    EXPECT_FALSE(find(QStringLiteral("person-roles")));
    QTest::mouseClick(find(QStringLiteral("person-row:servers")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("person-server:s-2")) != nullptr;
    }));
    EXPECT_TRUE(ui::envOf(window.get()).layers().find(QStringLiteral("person-sheet-list")));
    // Opening a server from the list closes both sheets.
    QTest::mouseClick(find(QStringLiteral("person-server:s-2")), Qt::LeftButton);
    settle();
    auto& layers = ui::envOf(window.get()).layers();
    EXPECT_FALSE(layers.top() && (layers.top()->objectName() == u"person-sheet-list" ||
                                  layers.top()->objectName() == u"person-sheet"));
    // The server opens and the shell is asked to bring it into view.
    ASSERT_TRUE(spinUntil([&] {
        clock.advance(std::chrono::seconds(1));
        settle();
        const auto reveal = container->read(shell_slots::shellRevealRequestProvider);
        return reveal && reveal->kind == shell_slots::ShellRevealKind::server && reveal->targetId == u"s-2";
    }));
}

// The person sheet's "Share contact" opens the forward dialog with the person's profile link.
class PersonSheetShareTest : public MemberActionsTest {
protected:
    std::vector<state::Override> extraOverrides() override {
        return {accounts::forwardDialogProvider.overrideWithValue(
            accounts::ForwardDialog([this](QWidget*, accounts::ForwardRequest request) -> QCoro::Task<int> {
                shared.push_back(request.shareUrl);
                co_return 1;
            }))};
    }
    std::vector<QString> shared;
};

TEST_F(PersonSheetShareTest, ShareContactOpensTheForwardDialogWithTheProfileLink) {
    contracts::ServerMemberPayload moderator =
        *permissions::memberById(detail().get(), QStringLiteral("1010"));
    state::spawn(members::showPersonSheet(window.get(), moderator), QStringLiteral("test person sheet"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("profile-more")) != nullptr;
    }));
    QTest::mouseClick(find(QStringLiteral("profile-more")), Qt::LeftButton);
    settle();
    auto* row = find<ui::MenuRow>(QStringLiteral("member-menu:share-contact"));
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !shared.empty();
    })) << "choosing it did nothing";
    EXPECT_EQ(shared, std::vector<QString>{accounts::profileUrl(QStringLiteral("1010"))});
}

TEST_F(MemberActionsTest, WithoutACascadeTheRolesRowOpensTheInlineRolesView) {
    clickMember(QStringLiteral("1021"), Qt::RightButton);
    auto* roles = find<ui::MenuRow>(QStringLiteral("member-menu:roles"));
    ASSERT_TRUE(roles);
    // What a sheet's row runs: the tap, not the cascade.
    roles->item().onTap();
    settle();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("member-menu:roles-back")) != nullptr;
    }));
    // Only the roles the viewer may give: Staff (the viewer's own top) is not listed.
    EXPECT_FALSE(find(QStringLiteral("member-role:210")));
    EXPECT_TRUE(find(QStringLiteral("member-role:212")));
    EXPECT_FALSE(find(QStringLiteral("member-roles-search")));
    tapMenu(QStringLiteral("member-menu:roles-back"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("member-menu:roles")) != nullptr &&
               !find(QStringLiteral("member-menu:roles-back"));
    }));
}

// The invite row of a sheet opens the invite page inside the menu; its head goes back to the menu.
TEST_F(MemberActionsTest, WithoutACascadeTheInviteRowOpensTheInvitePageAndItsHeadGoesBack) {
    clickMember(QStringLiteral("1021"), Qt::RightButton);
    auto* invite = find<ui::MenuRow>(QStringLiteral("member-menu:invite"));
    ASSERT_TRUE(invite);
    invite->item().onTap();  // what a sheet's row runs: the tap, not the cascade
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("invite-to-server-back")) != nullptr;
    }));
    EXPECT_FALSE(find(QStringLiteral("member-menu:invite"))) << "the page stands in the menu's place";
    // Every server the person is in already is left out: here the person shares the open one.
    EXPECT_FALSE(find(QStringLiteral("invite-to-server:200")));
    tapMenu(QStringLiteral("invite-to-server-back"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("member-menu:invite")) != nullptr &&
               !find(QStringLiteral("invite-to-server-back"));
    }));
}

TEST_F(MemberActionsTest, OwnCardPicksTheStatusAndAFailedPickIsTold) {
    clickMember(kMembersMe);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("self-status:invisible")) != nullptr;
    }));
    QTest::mouseClick(find(QStringLiteral("self-status:invisible")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        const Json sent = received(QStringLiteral("privacy:set"));
        return !sent.empty() && sent.back()["payload"]["invisible"] == true;
    }));
    // Back to online while invisible: invisibility is lifted first; here the server refuses it, and the
    // user is told instead of being left visible with the old status unknowingly.
    gateway->refuse(QStringLiteral("privacy:set"), QStringLiteral("Try later"), {.first = true});
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("self-status:online")) != nullptr;
    }));
    QTest::mouseClick(find(QStringLiteral("self-status:online")), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return toasts.contains(translator.t("status.changeFailed"));
    })) << toasts.join(u'|').toStdString();
}

TEST_F(MemberActionsTest, TheCardOpensTheFullProfile) {
    clickMember(QStringLiteral("1010"));
    ASSERT_TRUE(find(QStringLiteral("profile-card")));
    // The viewer's Staff role here does not manage the server: how the member joined is not shown.
    EXPECT_FALSE(find(QStringLiteral("member-join-method-block")));
    auto* open = find(QStringLiteral("profile-open-full"));
    ASSERT_TRUE(open);
    ASSERT_TRUE(open->isVisible()) << open->geometry().y() << " in " << open->parentWidget()->height();
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("full-profile")) != nullptr;
    }));
    EXPECT_FALSE(find(QStringLiteral("profile-card")));
    // A moderator of the open server: the role shows on the profile tab.
    EXPECT_TRUE(find(QStringLiteral("full-profile-role:211")));
}

}  // namespace
}  // namespace talemo::test
