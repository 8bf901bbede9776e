// Review pictures of the home sidebar over the demo world, for a person to look at (not compared by the
// test). Written only when TALEMO_REVIEW_DIR is set: the CTest entry home.review runs this suite under Xvfb.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>

#include "features/shell/mobile_coins.h"
#include "home_sidebar_fixture.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;

namespace {

// The window's ground, painted from the tokens.
class Ground : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ui::tokensOf(this).bg); }
};

class HomeReview : public test::HomeSidebarTest {
protected:
    void SetUp() override {
        dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
        if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
        ASSERT_TRUE(ui::loadAppFonts()) << "Inter is installed by scripts/setup";
        QDir().mkpath(dir);
        windowWidth = 560;  // room for the row menu beside the 300 px sidebar
        HomeSidebarTest::SetUp();
        auto* ground = new Ground;
        ground->setParent(window.get());
        ground->setGeometry(window->rect());
        ground->show();
        ground->lower();
    }
    // Gives the picture the sidebar's width when no menu is open.
    void saveSidebar(const QString& name) {
        for (int i = 0; i < 3; ++i) {
            settle();
            QTest::qWait(50);
        }
        const QString path = dir + "/" + name + ".png";
        ASSERT_TRUE(window->grab(QRect(0, 0, width, window->height())).save(path)) << path.toStdString();
        std::printf("review picture: %s\n", qPrintable(path));
    }
    void save(const QString& name) {
        settle();
        QTest::qWait(50);
        settle();
        const QString path = dir + "/" + name + ".png";
        ASSERT_TRUE(window->grab().save(path)) << path.toStdString();
        std::printf("review picture: %s\n", qPrintable(path));
    }
    QString dir;
};

}  // namespace

TEST_F(HomeReview, HomeSidebar) {
    container->read(view::viewControllerProvider.notifier()).selectDm(QStringLiteral("dm-erin"));
    saveSidebar(QStringLiteral("home_sidebar"));
    auto* row = find(QStringLiteral("home-row:dm-erin"));
    QTest::mouseClick(row, Qt::RightButton, {}, QPoint(200, 30));
    save(QStringLiteral("home_sidebar_menu"));
    ui::closeCurrentMenu();
    ui::envOf(window.get()).setTokens(ui::Tokens::light_());
    saveSidebar(QStringLiteral("home_sidebar_light"));
    container->read(shell::mobileCoinsProvider.notifier()).setPersonal(shell::PersonalSide::favorites, false);
    saveSidebar(QStringLiteral("home_favorites_light"));
}
