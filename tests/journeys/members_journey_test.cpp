// The people of a server: the owner opens the big server, the member panel lists its members under their
// hoisted roles, a row opens the profile card, and the title bar's members button shows and hides the panel.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include "features/members/panel/member_panel.h"
#include "journey_fixture.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class MemberPanelJourney : public JourneyTest {
protected:
    void saveReview(const QString& name) {
        const QByteArray dir = qgetenv("TALEMO_REVIEW_DIR");
        if (dir.isEmpty() || !window()) return;
        QDir().mkpath(QString::fromUtf8(dir));
        window()->grab().save(QString::fromUtf8(dir) + QStringLiteral("/members-journey-") + name +
                              QStringLiteral(".png"));
    }
};

}  // namespace

TEST_F(MemberPanelJourney, OwnerSeesTheMembersAndOpensAProfileCard) {
    signIn(kAnna);
    openServer(kBigServer);
    // The journeys' window is narrow: the members come as an overlay from the title bar's button.
    ASSERT_TRUE(waitShown(QStringLiteral("chat-members-toggle")));
    if (!shown(QStringLiteral("server-member-panel"))) tap(QStringLiteral("chat-members-toggle"));
    ASSERT_TRUE(waitShown(QStringLiteral("server-member-panel")));
    auto* panel = findAs<members::ServerMemberPanel>(QStringLiteral("server-member-panel"));
    ASSERT_TRUE(panel);
    const QString anna = QStringLiteral("member:") + QString::fromLatin1(kAnna.userId);
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            const auto keys = panel->rowKeys();
            return std::find(keys.begin(), keys.end(), anna) != keys.end();
        },
        kShowWait));
    // Anna holds Staff, Boris Moderators: both hoisted, Staff first.
    const auto keys = panel->rowKeys();
    const auto at = [&](const QString& key) {
        return std::find(keys.begin(), keys.end(), key) - keys.begin();
    };
    EXPECT_LT(at(QStringLiteral("group:210")), at(anna));
    EXPECT_LT(at(anna), at(QStringLiteral("group:211")));
    EXPECT_LT(at(QStringLiteral("group:211")),
              at(QStringLiteral("member:") + QString::fromLatin1(kBoris.userId)));
    EXPECT_TRUE(waitNonBlank(QStringLiteral("member-list")));
    saveReview(QStringLiteral("panel"));

    // Boris's row opens his card beside the panel.
    const QString boris = QStringLiteral("member:") + QString::fromLatin1(kBoris.userId);
    panel->list()->ensureVisible(boris);
    settle();
    const QRect row = panel->list()->itemRect(boris);
    ASSERT_FALSE(row.isEmpty());
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(waitShown(QStringLiteral("profile-card")));
    EXPECT_TRUE(waitText(QStringLiteral("profile-name"), QStringLiteral("boris")));
    EXPECT_TRUE(waitShown(QStringLiteral("profile-role:211")));
    saveReview(QStringLiteral("card"));
    QTest::keyClick(find(QStringLiteral("profile-card")), Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("profile-card")));

    // The title bar's members button hides the panel and shows it again.
    ASSERT_TRUE(waitShown(QStringLiteral("server-member-panel")));
    tap(QStringLiteral("chat-members-toggle"));
    EXPECT_TRUE(waitGone(QStringLiteral("server-member-panel")));
    tap(QStringLiteral("chat-members-toggle"));
    EXPECT_TRUE(waitShown(QStringLiteral("server-member-panel")));
}
