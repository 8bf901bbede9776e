// Review pictures of the home sidebar over the demo world, for a person to look at (not compared by the
// test). Written only when TALEMO_REVIEW_DIR is set: the CTest entry home.review runs this suite under Xvfb.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>

#include "home_sidebar_fixture.h"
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
        HomeSidebarTest::SetUp();
        auto* ground = new Ground;
        ground->setParent(window.get());
        ground->setGeometry(window->rect());
        ground->show();
        ground->lower();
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
    save(QStringLiteral("home_sidebar"));
    ui::envOf(window.get()).setTokens(ui::Tokens::light_());
    save(QStringLiteral("home_sidebar_light"));
}
