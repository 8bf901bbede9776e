// Review pictures of the member panel, the profile card, the member menu and the role editor (saved when
// TALEMO_REVIEW_DIR is set; run under Xvfb by the members.review entry).
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>

#include "core/permissions/permissions.h"
#include "core/state/spawn.h"
#include "features/members/menu/member_menu.h"
#include "features/members/profile/person_sheet.h"
#include "features/members/roles/role_settings_modal.h"
#include "members_fixture.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/layers.h"

namespace talemo::test {
namespace {

class MembersReview : public MemberPanelTest {
protected:
    void save(const QString& name) { saveReviewShot(QStringLiteral("members-") + name); }
};

TEST_F(MembersReview, PanelCardMenuAndRoleEditor) {
    save(QStringLiteral("panel"));
    clickMember(QStringLiteral("1010"));
    ASSERT_TRUE(find(QStringLiteral("profile-card")));
    save(QStringLiteral("card"));
    ui::envOf(window.get()).layers().top()->close();
    settle();
    clickMember(QStringLiteral("1021"), Qt::RightButton);
    ASSERT_FALSE(menuKeys().isEmpty());
    save(QStringLiteral("menu"));
    tapMenu(QStringLiteral("member-menu:roles"));
    save(QStringLiteral("menu-roles"));
    ui::closeCurrentMenu();
    settle();
    // A voice participant's menu, with the listening volume and mute rows.
    contracts::VoiceParticipant voice;
    voice.userId = QStringLiteral("1021");
    voice.username = QStringLiteral("ada21");
    voice.displayName = QStringLiteral("Ada 21");
    voice.streaming = true;
    state::spawn(members::showMemberMenu(window.get(), {.globalPosition = QPointF(420, 120),
                                                        .serverId = QStringLiteral("200"),
                                                        .participant = voice}),
                 QStringLiteral("review menu"));
    settle();
    save(QStringLiteral("menu-voice"));
    ui::closeCurrentMenu();
    settle();
    // The full profile from the card of a moderator.
    clickMember(QStringLiteral("1010"));
    if (auto* open = find<ui::ChromeButton>(QStringLiteral("profile-open-full"))) open->activate();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("full-profile")) != nullptr;
    }));
    save(QStringLiteral("full-profile"));
    ui::envOf(window.get()).layers().top()->close();
    settle();
    // The phone shell's person sheet of the same moderator.
    state::spawn(members::showPersonSheet(window.get(),
                                          *permissions::memberById(detail().get(), QStringLiteral("1010"))),
                 QStringLiteral("review person sheet"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("person-sheet")) != nullptr;
    }));
    save(QStringLiteral("person-sheet"));
    ui::envOf(window.get()).layers().top()->close();
    settle();
    members::openRoleSettings(window.get(), QStringLiteral("200"));
    settle();
    if (auto* row = find<ui::ChromeButton>(QStringLiteral("role-row:212"))) row->activate();
    settle();
    save(QStringLiteral("role-editor"));
    // A name typed into (the row shows the unsaved mark), a permission switched, then the bans tab.
    if (auto* name = find<ui::InputGroup>(QStringLiteral("role-name"))) {
        if (auto* line = qobject_cast<QLineEdit*>(name->field())) {
            line->setFocus();
            line->end(false);
            QTest::keyClicks(line, QStringLiteral(" team"));
        }
    }
    if (auto* toggle = find<ui::ChromeButton>(QStringLiteral("perm:create_invite"))) toggle->activate();
    settle();
    save(QStringLiteral("role-editor-unsaved"));
    // The bans tab, where the test user may ban (a server of her own).
    ui::envOf(window.get()).layers().top()->close();
    settle();
    runTask(controller().loadServerAndSelect(QStringLiteral("300")));
    // First refused (the failure and its retry), then answered with one ban.
    gateway->refuse(QStringLiteral("server:bans:list"), QStringLiteral("Missing permission"));
    members::openRoleSettings(window.get(), QStringLiteral("300"), members::RoleSettingsTab::bans);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        auto* retry = find(QStringLiteral("role-bans-retry"));
        return retry && retry->isVisible();
    }));
    save(QStringLiteral("role-bans-failed"));
    gateway->reply(QStringLiteral("server:bans:list"),
                   Json::array({{{"serverId", "300"},
                                 {"user",
                                  {{"id", "300-m1"},
                                   {"username", "mallory"},
                                   {"discriminator", "0001"},
                                   {"displayName", "Mallory"},
                                   {"avatarId", nullptr},
                                   {"status", "online"}}},
                                 {"reason", "spam"},
                                 {"bannedBy", kMembersMe.toStdString()},
                                 {"createdAt", "2026-12-20T10:00:00.000Z"}}}),
                   {.first = true});
    find<ui::ChromeButton>(QStringLiteral("role-bans-retry"))->activate();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        auto* row = find(QStringLiteral("ban-row:300-m1"));
        return row && row->isVisible();
    }));
    save(QStringLiteral("role-bans"));
}

}  // namespace
}  // namespace talemo::test
