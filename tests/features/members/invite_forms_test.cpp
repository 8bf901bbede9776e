// The choices an invite is made and changed with: the link settings of the invite dialog (temporary,
// roles, chosen people, guest access), the invite table's row menu and edit form, and the phone forms
// (sheet dialog, settings step, invite list, edit form), with review pictures when TALEMO_REVIEW_DIR is set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimeZone>

#include "core/i18n/i18n_data.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "features/friends/friends_controller.h"
#include "features/invites/screens/invite_dialog.h"
#include "features/invites/screens/invite_settings_parts.h"
#include "features/invites/screens/invite_table.h"
#include "features/invites/screens/role_invites_view.h"
#include "features/members/roles/role_settings_modal.h"
#include "features/voice/presence/voice_presence_store.h"
#include "features/voice/voice_engine.h"
#include "members_fixture.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/layers.h"

namespace talemo::test {
namespace {

using invites::inviteExpiryOption;

contracts::InvitePayload inviteOf(Json extra) {
    Json j{{"code", "c"}, {"url", "u"}, {"serverId", "200"}, {"createdAt", "2027-01-01T00:00:00Z"}};
    j.update(extra);
    return contracts::InvitePayload::fromJson(j);
}

i18n::Translator english() {
    return i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
}

TEST(InviteOptions, TheLifetimeAnInviteIsShownWith) {
    const std::vector<std::pair<std::optional<std::int64_t>, std::optional<double>>> cases{
        {std::nullopt, std::nullopt},
        {1800, 0.5},
        {3600, 1},
        {3601, 6},
        {7200, 6},
        {86400, 24},
        {7 * 86400, 168},
        {30 * 86400, 168}};
    for (const auto& [seconds, hours] : cases)
        EXPECT_EQ(inviteExpiryOption(seconds), hours) << seconds.value_or(-1);
}

TEST(InviteOptions, UsesExpiryAndFlagTexts) {
    const i18n::Translator en = english();
    const QDateTime now(QDate(2027, 1, 1), QTime(12, 0), QTimeZone::utc());
    struct Case {
        const char* expiresAt;
        QString expected;
    };
    for (const Case& c : std::vector<Case>{
             {"2027-01-01T12:01:30Z", en.plural("invites.in.minutes", 2, {{"n", "2"}})},
             {"2027-01-01T12:59:30Z", en.plural("invites.in.hours", 1, {{"n", "1"}})},
             {"2027-01-01T13:30:00Z", en.plural("invites.in.hours", 1, {{"n", "1"}})},
             {"2027-01-02T12:00:00Z", en.plural("invites.in.days", 1, {{"n", "1"}})},
             {"2027-01-01T11:00:00Z", en.plural("invites.in.minutes", 1, {{"n", "1"}})},
             {"not a time", en.t("invites.never")},
         })
        EXPECT_EQ(invites::inviteExpiryText(en, inviteOf({{"expiresAt", c.expiresAt}}), now), c.expected)
            << c.expiresAt;
    EXPECT_EQ(invites::inviteExpiryText(en, inviteOf(Json::object()), now), en.t("invites.never"));
    EXPECT_EQ(invites::inviteUsesText(en, inviteOf({{"uses", 3}, {"maxUses", 10}})),
              QStringLiteral("3 / 10"));
    EXPECT_EQ(invites::inviteUsesText(en, inviteOf({{"uses", 7}})), QStringLiteral("7 / ∞"));
    const auto every = inviteOf({{"kind", "vanity"},
                                 {"temporary", true},
                                 {"guest", true},
                                 {"roleIds", {"r"}},
                                 {"targetCount", 2},
                                 {"channelName", "general"}});
    EXPECT_EQ(
        invites::inviteFlags(en, every),
        (QStringList{en.t("invites.flag.vanity"), en.t("invites.flag.temporary"), en.t("invites.flag.guest"),
                     en.t("invites.flag.roles"), en.t("invites.flag.targeted")}));
    EXPECT_TRUE(invites::inviteRowMeta(en, every, now).startsWith(u"#general · 0 / ∞ · "));
    // The edit form's limits: above what was used, with the current one.
    const auto labels = [&](std::int64_t used, std::optional<std::int64_t> current) {
        QStringList out;
        for (const auto& o : invites::inviteUseLimitOptions(en, used, current)) out << o.value.toString();
        return out.join(u',');
    };
    EXPECT_EQ(labels(7, std::nullopt), QStringLiteral("-1,10,25,50,100"));
    EXPECT_EQ(labels(0, 3), QStringLiteral("-1,1,3,5,10,25,50,100"));
}

// The big server "Workshop", where the test user holds "Staff" (roles and invites, not the server): it may
// give "Regulars" but not "Moderators", whose rights go beyond the basic ones.
class InviteFormsTest : public MemberPanelTest {
protected:
    QString serverToOpen() const override { return QStringLiteral("200"); }
    void SetUp() override {
        MemberPanelTest::SetUp();
        if (HasFatalFailure()) return;
        settle();
        static_cast<MembersReadyConnection&>(container->read(net::gatewayConnectionProvider.notifier()))
            .setFeatures({QStringLiteral("inviteEdit")});
        // Every creation answered with what it asked for.
        gateway->replyBy(QStringLiteral("invite:create"),
                         [this](const Json& p) {
                             ++made;
                             const std::string code = "made" + std::to_string(made);
                             Json out{{"code", code},
                                      {"url", "http://127.0.0.1/invite/" + code},
                                      {"serverId", "200"},
                                      {"uses", 0},
                                      {"createdAt", "2027-01-01T00:00:00Z"},
                                      {"temporary", p.value("temporary", false)},
                                      {"guest", p.value("guest", false)}};
                             if (p.contains("roleIds")) out["roleIds"] = p["roleIds"];
                             return out;
                         },
                         {.times = 0});
    }
    void phone() {
        platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
        window->resize(400, 820);
        settle();
    }
    // A left press and release where the widget is, as a user's mouse does it.
    void press(const QString& key, Qt::MouseButton button = Qt::LeftButton) {
        settle();
        QWidget* w = find(key);
        ASSERT_TRUE(w) << key.toStdString();
        ASSERT_TRUE(w->isVisible()) << key.toStdString();
        QWidget* top = w->window();
        const QPoint at = w->mapTo(top, QPoint(w->width() / 2, w->height() / 2));
        QWidget* under = top->childAt(at);
        ASSERT_TRUE(under && (under == w || w->isAncestorOf(under)))
            << "something covers " << key.toStdString();
        QTest::mouseClick(under, button, {}, under->mapFrom(top, at));
        settle();
    }
    bool waitFor(const QString& key, bool present = true) {
        return spinUntil([&] {
            settle();
            QWidget* w = find(key);
            return (w != nullptr && w->isVisible()) == present;
        });
    }
    bool dimmed(const QString& key) {
        auto* b = find<ui::ChromeButton>(key);
        return b && !b->enabledForTap();
    }
    void save(const QString& name) { saveReviewShot(QStringLiteral("invites-") + name); }
    void listInvites(Json invites) {
        gateway->reply(QStringLiteral("invite:list"), std::move(invites), {.times = 0});
    }
    int made = 0;
};

TEST_F(InviteFormsTest, TheLinkSettingsOfAVoiceChannelOfferTemporaryRolesAndGuests) {
    invites::showInviteDialog(window.get(), QStringLiteral("200"), QStringLiteral("236"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-link")));
    press(QStringLiteral("invite-edit"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-settings")));
    EXPECT_FALSE(find(QStringLiteral("invite-link-step"))->isVisible());
    // Only the role with basic rights is offered.
    EXPECT_TRUE(find(QStringLiteral("invite-role:212")));
    EXPECT_FALSE(find(QStringLiteral("invite-role:211")));
    press(QStringLiteral("invite-temporary"));
    press(QStringLiteral("invite-role:212"));
    save(QStringLiteral("settings-desktop"));
    // Guests: temporary off and no roles, both inert; off again leaves them so.
    press(QStringLiteral("invite-guest"));
    EXPECT_TRUE(dimmed(QStringLiteral("invite-temporary")));
    EXPECT_TRUE(dimmed(QStringLiteral("invite-role:212")));
    press(QStringLiteral("invite-guest"));
    EXPECT_FALSE(dimmed(QStringLiteral("invite-temporary")));
    press(QStringLiteral("invite-temporary"));
    press(QStringLiteral("invite-role:212"));
    press(QStringLiteral("invite-create"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-link-step")));
    const Json sent = received(QStringLiteral("invite:create")).back()["payload"];
    EXPECT_EQ(sent.value("temporary", false), true);
    EXPECT_EQ(sent.value("roleIds", Json::array()), Json::array({"212"}));
    EXPECT_FALSE(sent.contains("reuse")) << "a link of the settings is a new one";
    EXPECT_FALSE(sent.contains("guest"));
    EXPECT_FALSE(sent.contains("targetUserIds"));
    EXPECT_EQ(sent.value("expiresInHours", 0), 168);

    // Guests alone, from a new visit (the draft starts from the link on show).
    press(QStringLiteral("invite-edit"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-settings")));
    press(QStringLiteral("invite-guest"));
    press(QStringLiteral("invite-create"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-link-step")));
    const Json guest = received(QStringLiteral("invite:create")).back()["payload"];
    EXPECT_EQ(guest.value("guest", false), true);
    EXPECT_FALSE(guest.contains("temporary"));
    EXPECT_FALSE(guest.contains("roleIds"));
}

TEST_F(InviteFormsTest, GuestsAreOnlyForVoiceChannelsAndBackLeavesTheLinkAsItWas) {
    invites::showInviteDialog(window.get(), QStringLiteral("200"), QStringLiteral("233"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-link")));
    press(QStringLiteral("invite-edit"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-settings")));
    EXPECT_TRUE(dimmed(QStringLiteral("invite-guest")));
    EXPECT_FALSE(find(QStringLiteral("invite-targets-toggle")))
        << "chosen people need the server's management";
    press(QStringLiteral("invite-settings-back"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-link-step")));
    EXPECT_EQ(received(QStringLiteral("invite:create")).size(), 1u);
}

// The people box is as high as its rows, five at most: it once shrank to a row and a half.
TEST_F(InviteFormsTest, ThePeopleBoxShowsUpToFiveRows) {
    std::vector<contracts::UserPayload> friendsList;
    for (int i = 0; i < 7; ++i)
        friendsList.push_back(
            contracts::UserPayload::fromJson(Json{{"id", "f" + std::to_string(i)},
                                                  {"username", "friend" + std::to_string(i)},
                                                  {"displayName", "Friend " + std::to_string(i)},
                                                  {"status", "online"}}));
    invites::showInviteDialog(window.get(), QStringLiteral("200"), QString());
    ASSERT_TRUE(waitFor(QStringLiteral("invite-link")));
    container->read(friends::friendsControllerProvider.notifier())
        .setState({.friends = json::List<contracts::UserPayload>(friendsList)});

    ASSERT_TRUE(waitFor(QStringLiteral("invite-friend:f0")));
    QWidget* people = find(QStringLiteral("invite-people"));
    ASSERT_TRUE(people);
    auto* box = qobject_cast<QScrollArea*>(people->parentWidget()->parentWidget());
    ASSERT_TRUE(box);
    EXPECT_GE(box->height(), 5 * 48);
    EXPECT_LT(box->height(), 6 * 48);
    EXPECT_FALSE(find<ui::TextBox>(QStringLiteral("invite-friend-status:f0"))->text().isEmpty());

    // A friend who sits in a voice channel: the status line says where, and follows them out again.
    const auto statusOf = [&](const char* id) {
        return find<ui::TextBox>(QStringLiteral("invite-friend-status:") + QLatin1String(id))->text();
    };
    const QString online = statusOf("f1");
    auto& presence = container->read(voice::voiceEngineProvider.notifier()).presence();
    presence.applyJoined(QStringLiteral("236"),
                         contracts::VoiceParticipant::fromJson(Json{{"userId", "f1"},
                                                                    {"username", "friend1"},
                                                                    {"displayName", "Friend 1"},
                                                                    {"muted", false},
                                                                    {"deafened", false},
                                                                    {"streaming", false}}),
                         QStringLiteral("200"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return statusOf("f1").contains(u"Hangout");
    })) << statusOf("f1").toStdString();
    presence.applyLeft(QStringLiteral("236"), QStringLiteral("f1"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return statusOf("f1") == online;
    }));
    // A presence change reaches the line too.
    friendsList[1].status = QStringLiteral("idle");
    container->read(friends::friendsControllerProvider.notifier())
        .setState({.friends = json::List<contracts::UserPayload>(friendsList)});
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return statusOf("f1") != online;
    }));
}

TEST_F(InviteFormsTest, TheRowMenuEditsAnInvitesRolesAndRevokes) {
    listInvites(Json::array({{{"code", "mine"},
                              {"url", "http://127.0.0.1/invite/mine"},
                              {"serverId", "200"},
                              {"uses", 2},
                              {"maxAgeSeconds", 7200},
                              {"expiresAt", "2099-01-01T00:00:00Z"},
                              {"createdAt", "2027-01-01T00:00:00Z"},
                              {"roleIds", {"211"}},
                              {"inviter", {{"id", "100"}, {"username", "demo"}, {"displayName", "Demo"}}}},
                             {{"code", "friends"},
                              {"url", "http://127.0.0.1/invite/friends"},
                              {"kind", "vanity"},
                              {"serverId", "200"},
                              {"createdAt", "2027-01-01T00:00:00Z"}}}));
    members::openRoleSettings(window.get(), QStringLiteral("200"), members::RoleSettingsTab::invites);
    ASSERT_TRUE(waitFor(QStringLiteral("invite-row:mine")));
    press(QStringLiteral("invite-row:friends"), Qt::RightButton);
    EXPECT_EQ(menuKeys(), (QStringList{"invite-menu:uses", "invite-menu:copy", "invite-menu:revoke"}))
        << "a vanity invite has no edit";
    ui::closeCurrentMenu();
    press(QStringLiteral("invite-row:mine"), Qt::RightButton);
    EXPECT_EQ(menuKeys(), (QStringList{"invite-menu:uses", "invite-menu:copy", "invite-menu:edit",
                                       "invite-menu:revoke"}));
    tapMenu(QStringLiteral("invite-menu:edit"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-edit-role:212")));
    EXPECT_FALSE(find(QStringLiteral("invite-edit-role:211")))
        << "a role beyond the basic rights is not offered";
    save(QStringLiteral("edit-desktop"));
    press(QStringLiteral("invite-edit-role:212"));
    gateway->replyBy(QStringLiteral("invite:update"), [](const Json& p) {
        return Json{{"code", "mine"},
                    {"url", "http://127.0.0.1/invite/mine"},
                    {"serverId", "200"},
                    {"createdAt", "2027-01-01T00:00:00Z"},
                    {"roleIds", p.at("roleIds")}};
    });
    press(QStringLiteral("invite-edit-save"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-row:mine")));
    const Json sent = received(QStringLiteral("invite:update")).back()["payload"];
    // The role the user may not give stays as it was; only the roles went.
    EXPECT_EQ(sent.value("roleIds", Json::array()), Json::array({"211", "212"}));
    EXPECT_FALSE(sent.contains("maxUses"));
    EXPECT_FALSE(sent.contains("expiresInHours"));

    // Revoke from the menu: the row goes at once.
    gateway->reply(QStringLiteral("invite:revoke"), Json());
    press(QStringLiteral("invite-row:mine"), Qt::RightButton);
    tapMenu(QStringLiteral("invite-menu:revoke"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-row:mine"), false));
    EXPECT_EQ(received(QStringLiteral("invite:revoke")).back()["payload"].value("code", ""), "mine");
}

TEST_F(InviteFormsTest, TheTableBuildsOnlyTheRowsInView) {
    Json many = Json::array();
    for (int i = 0; i < 400; ++i)
        many.push_back({{"code", "c" + std::to_string(i)},
                        {"url", "u"},
                        {"serverId", "200"},
                        {"createdAt", "2027-01-01T00:00:00Z"}});
    listInvites(many);
    members::openRoleSettings(window.get(), QStringLiteral("200"), members::RoleSettingsTab::invites);
    ASSERT_TRUE(waitFor(QStringLiteral("invite-row:c0")));
    auto* rows = find<invites::LazyRows>(QStringLiteral("invites-table"));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->count(), 400u);
    EXPECT_LT(rows->madeRows(), 60);
    EXPECT_FALSE(find(QStringLiteral("invite-row:c399")));
    rows->ensureVisible(0, 399 * invites::inviteRowHeight + 10);
    ASSERT_TRUE(waitFor(QStringLiteral("invite-row:c399")));
    EXPECT_FALSE(find(QStringLiteral("invite-row:c0")));
}

// The invites tab of a server the test user owns: the pause strip and the vanity field are offered.
class OwnServerInvitesTest : public InviteFormsTest {
protected:
    QString serverToOpen() const override { return QStringLiteral("300"); }
    // Keys pressed where the keyboard focus is, as a user types.
    void typeKeys(const QString& text) {
        for (QChar c : text) {
            QWidget* focused = window->focusWidget();
            ASSERT_TRUE(focused) << "nothing has the focus";
            QTest::keyClick(focused, c.toLatin1());
            settle();
        }
    }
    void pressKey(Qt::Key key) {
        QWidget* focused = window->focusWidget();
        ASSERT_TRUE(focused) << "nothing has the focus";
        QTest::keyClick(focused, key);
        settle();
    }
};

TEST_F(OwnServerInvitesTest, TheVanityCodeIsTypedInOneGoAndEnterSavesOrClearsIt) {
    // The backend's list holds the server's own invite under the code it has now.
    auto code = std::make_shared<Json>("old");
    gateway->replyBy(QStringLiteral("invite:list"),
                     [code](const Json&) {
                         Json list = Json::array();
                         if (code->is_string())
                             list.push_back({{"code", *code},
                                             {"url", "http://127.0.0.1/invite/" + code->get<std::string>()},
                                             {"kind", "vanity"},
                                             {"serverId", "300"},
                                             {"createdAt", "2027-01-01T00:00:00Z"}});
                         return list;
                     },
                     {.times = 0});
    gateway->replyBy(QStringLiteral("server:vanity:set"),
                     [code](const Json& p) {
                         *code = p.value("code", Json());
                         return Json{{"vanityCode", *code}};
                     },
                     {.times = 0});
    members::openRoleSettings(window.get(), QStringLiteral("300"), members::RoleSettingsTab::invites);
    ASSERT_TRUE(waitFor(QStringLiteral("invites-vanity")));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-row:old")));
    QPointer<ui::InputGroup> field = find<ui::InputGroup>(QStringLiteral("invites-vanity"));
    ASSERT_TRUE(field);
    EXPECT_FALSE(find(QStringLiteral("invites-vanity-save")));
    EXPECT_FALSE(find(QStringLiteral("invites-vanity-clear")));
    press(QStringLiteral("invites-vanity"));
    typeKeys(QStringLiteral("xyz"));
    ASSERT_TRUE(field);
    EXPECT_EQ(find<ui::InputGroup>(QStringLiteral("invites-vanity")), field.data()) << "the same field";
    EXPECT_EQ(field->text(), QStringLiteral("xyz"));
    EXPECT_EQ(window->focusWidget(), field->field()) << "the field keeps the focus";
    EXPECT_TRUE(waitFor(QStringLiteral("invites-vanity-save")));
    // Enter saves what was typed; the action then offers to clear the code.
    const std::size_t listed = received(QStringLiteral("invite:list")).size();
    pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitFor(QStringLiteral("invites-vanity-clear")));
    ASSERT_FALSE(received(QStringLiteral("server:vanity:set")).empty());
    // The list is read again: the server's own invite has the new code.
    EXPECT_TRUE(waitFor(QStringLiteral("invite-row:xyz")));
    EXPECT_TRUE(waitFor(QStringLiteral("invite-row:old"), false));
    EXPECT_GT(received(QStringLiteral("invite:list")).size(), listed);

    EXPECT_EQ(received(QStringLiteral("server:vanity:set")).back()["payload"].value("code", ""), "xyz");
    EXPECT_EQ(field->text(), QStringLiteral("xyz"));
    // Emptied and Enter: the code goes.
    for (int i = 0; i < 3; ++i) pressKey(Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QString());
    pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitFor(QStringLiteral("invites-vanity-clear"), false));
    EXPECT_TRUE(received(QStringLiteral("server:vanity:set")).back()["payload"].at("code").is_null());
    EXPECT_TRUE(waitFor(QStringLiteral("invite-row:xyz"), false));
    EXPECT_FALSE(find(QStringLiteral("invites-vanity-save")));
}

TEST_F(OwnServerInvitesTest, TheVanityHintSitsInTheFieldOnTheDesktopAndUnderItOnThePhone) {
    listInvites(Json::array());
    members::openRoleSettings(window.get(), QStringLiteral("300"), members::RoleSettingsTab::invites);
    ASSERT_TRUE(waitFor(QStringLiteral("invites-vanity-hint")));
    const auto hintAgainstBox = [&] {
        auto* field = find<ui::InputGroup>(QStringLiteral("invites-vanity"));
        QWidget* hint = find(QStringLiteral("invites-vanity-hint"));
        const QRect box(field->box()->mapTo(window.get(), QPoint(0, 0)), field->box()->size());
        const QRect at(hint->mapTo(window.get(), QPoint(0, 0)), hint->size());
        return std::pair{box, at};
    };
    {
        const auto [box, hint] = hintAgainstBox();
        EXPECT_TRUE(box.contains(hint)) << "inside the field's box";
        EXPECT_LE(hint.width(), 200);
    }
    ui::envOf(window.get()).layers().top()->close();
    settle();
    phone();
    invites::showServerInvitesSheet(window.get(), QStringLiteral("300"));
    ASSERT_TRUE(waitFor(QStringLiteral("invites-vanity-hint")));
    save(QStringLiteral("vanity-phone"));
    const auto [box, hint] = hintAgainstBox();
    EXPECT_GE(hint.top(), box.bottom()) << "under the row";
}

TEST_F(OwnServerInvitesTest, TheUsesListShowsOnTheModalsSurfaceWithNamesInLineWithTheAvatars) {
    listInvites(Json::array({{{"code", "mine"},
                              {"url", "http://127.0.0.1/invite/mine"},
                              {"serverId", "300"},
                              {"uses", 1},
                              {"createdAt", "2027-01-01T00:00:00Z"},
                              {"inviter", {{"id", "100"}, {"username", "demo"}, {"displayName", "Demo"}}}}}));
    gateway->reply(QStringLiteral("invite:uses"),
                   Json::array({{{"user", {{"id", "u1"}, {"username", "boris"}, {"displayName", "Boris"}}},
                                 {"usedAt", "2027-01-01T10:00:00Z"},
                                 {"source", "invite"}}}));
    members::openRoleSettings(window.get(), QStringLiteral("300"), members::RoleSettingsTab::invites);
    ASSERT_TRUE(waitFor(QStringLiteral("invite-row:mine")));
    press(QStringLiteral("invite-row:mine"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-use:u1")));
    save(QStringLiteral("uses-desktop"));
    QWidget* row = find(QStringLiteral("invite-use:u1"));
    QWidget* name = find(QStringLiteral("invite-use-name:u1"));
    QWidget* when = find(QStringLiteral("invite-use-time:u1"));
    QWidget* step = find(QStringLiteral("invite-uses"));
    ASSERT_TRUE(row && name && when && step);
    // The name and the time sit at the row's middle, as the avatar does.
    for (QWidget* text : {name, when}) {
        EXPECT_LT(text->height(), row->height() / 2) << text->objectName().toStdString();
        EXPECT_NEAR(text->geometry().center().y(), row->height() / 2, 1) << text->objectName().toStdString();
    }
    // Beside the name the row shows the ground the step's head is drawn on, not a pane of its own.
    const QImage shot = window->grab().toImage();
    const QPoint inRow = row->mapTo(window.get(), QPoint(row->width() * 2 / 3, 4));
    QWidget* title = find(QStringLiteral("invite-uses-title"));
    ASSERT_TRUE(title);
    const QPoint byTitle =
        step->mapTo(window.get(), QPoint(step->width() * 2 / 3, title->geometry().center().y()));
    const qreal dpr = shot.devicePixelRatio();
    EXPECT_EQ(QColor(shot.pixel(inRow * dpr)).name().toStdString(),
              QColor(shot.pixel(byTitle * dpr)).name().toStdString());
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("invite-use-name:u1"))->text(), QStringLiteral("Boris"));
}

TEST_F(InviteFormsTest, PhoneFormsOfTheDialogTheListAndTheEditForm) {
    phone();
    invites::showInviteDialog(window.get(), QStringLiteral("200"), QStringLiteral("236"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-link")));
    EXPECT_TRUE(ui::envOf(window.get()).layers().top()->objectName().contains(u"invite-sheet") ||
                find(QStringLiteral("phone-sheet")));
    EXPECT_TRUE(find(QStringLiteral("invite-share")));
    EXPECT_TRUE(find(QStringLiteral("modal-title")));
    save(QStringLiteral("dialog-phone"));
    press(QStringLiteral("invite-edit"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-settings")));
    EXPECT_TRUE(find(QStringLiteral("invite-settings-cancel")));
    save(QStringLiteral("settings-phone"));
    press(QStringLiteral("invite-settings-cancel"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-link-step")));
    ui::envOf(window.get()).layers().top()->close();
    settle();

    listInvites(Json::array({{{"code", "mine"},
                              {"url", "http://127.0.0.1/invite/mine"},
                              {"serverId", "200"},
                              {"uses", 1},
                              {"maxUses", 5},
                              {"channelName", "general"},
                              {"temporary", true},
                              {"createdAt", "2027-01-01T00:00:00Z"},
                              {"inviter", {{"id", "100"}, {"username", "demo"}, {"displayName", "Demo"}}}}}));
    invites::showServerInvitesSheet(window.get(), QStringLiteral("200"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-row:mine")));
    EXPECT_FALSE(find(QStringLiteral("invites-table-head"))) << "the phone lists, it has no table";
    EXPECT_TRUE(
        find<ui::TextBox>(QStringLiteral("invite-meta:mine"))->text().startsWith(u"#general · 1 / 5"));
    save(QStringLiteral("list-phone"));
    // A long press opens the row's menu.
    QWidget* row = find(QStringLiteral("invite-row:mine"));
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("invite-menu:edit")) != nullptr;
    }));
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    save(QStringLiteral("menu-phone"));
    auto* edit = find<ui::MenuRow>(QStringLiteral("invite-menu:edit"));
    ASSERT_TRUE(edit);
    edit->activateRow();
    ASSERT_TRUE(waitFor(QStringLiteral("invite-edit:mine")));
    EXPECT_TRUE(find(QStringLiteral("invite-edit-role:212")));
    save(QStringLiteral("edit-phone"));
    press(QStringLiteral("invite-edit-cancel"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-row:mine")));
    EXPECT_TRUE(received(QStringLiteral("invite:update")).empty());
}

// On the phone a row swiped to the left offers its revoke, as a finger drags it: the drag is no tap and no
// long press, and the revoke takes that invite away.
TEST_F(InviteFormsTest, OnThePhoneARowSwipedLeftOffersItsRevoke) {
    phone();
    const auto invite = [](const char* code) {
        return Json{{"code", code},
                    {"url", std::string("http://127.0.0.1/invite/") + code},
                    {"serverId", "200"},
                    {"uses", 1},
                    {"createdAt", "2027-01-01T00:00:00Z"},
                    {"inviter", {{"id", "100"}, {"username", "demo"}, {"displayName", "Demo"}}}};
    };
    listInvites(Json::array({invite("first"), invite("second")}));
    invites::showServerInvitesSheet(window.get(), QStringLiteral("200"));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-row:second")));
    auto* swipe = find(QStringLiteral("invite-swipe:second"));
    ASSERT_TRUE(swipe);
    EXPECT_TRUE(swipe->isAncestorOf(find(QStringLiteral("invite-row:second"))));

    // A slow drag of 100 to the left from the row's middle, pressed and moved where the row is on screen.
    const QPoint start = swipe->mapTo(window.get(), swipe->rect().center());
    QWidget* under = window->childAt(start);
    ASSERT_TRUE(under && swipe->isAncestorOf(under));
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        const QPointF global = window->mapToGlobal(QPointF(at));
        QMouseEvent e(type, under->mapFromGlobal(global), QPointF(at), global, Qt::LeftButton, buttons, {});
        QApplication::sendEvent(under, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int i = 1; i <= 10; ++i) {
        clock.advance(std::chrono::milliseconds(40));
        send(QEvent::MouseMove, start - QPoint(10 * i, 0), Qt::LeftButton);
    }
    QTest::qWait(700);  // held longer than a long press
    send(QEvent::MouseButtonRelease, start - QPoint(100, 0), Qt::NoButton);
    settle();
    QWidget* revoke = swipe->findChild<QWidget*>(QStringLiteral("dm-swipe-action:revoke"));
    ASSERT_TRUE(revoke && revoke->isVisible());
    EXPECT_EQ(revoke->width(), 74);
    EXPECT_FALSE(find(QStringLiteral("invite-menu:uses"))) << "the drag is no long press";
    EXPECT_FALSE(find(QStringLiteral("invite-uses")) && find(QStringLiteral("invite-uses"))->isVisible())
        << "the drag is no tap";
    EXPECT_TRUE(find(QStringLiteral("invite-row:first"))->isVisible());
    save(QStringLiteral("swipe-phone"));

    gateway->reply(QStringLiteral("invite:revoke"), Json());
    const QPoint onRevoke = revoke->mapTo(window.get(), revoke->rect().center());
    QWidget* button = window->childAt(onRevoke);
    ASSERT_EQ(button, revoke) << "something covers the revoke";
    QTest::mouseClick(button, Qt::LeftButton, {}, button->mapFrom(window.get(), onRevoke));
    ASSERT_TRUE(waitFor(QStringLiteral("invite-row:second"), false));
    EXPECT_EQ(received(QStringLiteral("invite:revoke")).back()["payload"].value("code", ""), "second");
    EXPECT_TRUE(find(QStringLiteral("invite-row:first"))->isVisible());
}

}  // namespace
}  // namespace talemo::test
