// Review pictures of the member panel, the profile card, the member menu and the role editor (saved when
// TALEMO_REVIEW_DIR is set; run under Xvfb by the members.review entry).
#include <gtest/gtest.h>

#include <QDir>
#include <QScreen>

#include "features/members/roles/role_settings_modal.h"
#include "members_fixture.h"
#include "shared/widgets/kit/layers.h"

namespace talemo::test {
namespace {

class MembersReview : public MemberPanelTest {
protected:
    void save(const QString& name) {
        settle();
        const QByteArray dir = qgetenv("TALEMO_REVIEW_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(QString::fromUtf8(dir));
        const QString path =
            QString::fromUtf8(dir) + QStringLiteral("/members-") + name + QStringLiteral(".png");
        // The screen, so that menus in windows of their own show too.
        QScreen* screen = window->screen();
        QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
        if (shot.isNull() || QGuiApplication::platformName() == u"offscreen") shot = window->grab();
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
    }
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
    ui::closeCurrentMenu();
    settle();
    members::openRoleSettings(window.get(), QStringLiteral("200"));
    settle();
    if (auto* row = find<ui::ChromeButton>(QStringLiteral("role-row:212"))) row->activate();
    settle();
    save(QStringLiteral("role-editor"));
}

}  // namespace
}  // namespace talemo::test
