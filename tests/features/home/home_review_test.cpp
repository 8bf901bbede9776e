// Review pictures of the home sidebar over the demo world, for a person to look at (not compared by the
// test). Written only when TALEMO_REVIEW_DIR is set: the CTest entry home.review runs this suite under Xvfb.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

#include "features/home/dm_welcome.h"
#include "features/shell/mobile_coins.h"
#include "home_sidebar_fixture.h"
#include "review_support.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/dm_swipe_row.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;

namespace {

class HomeReview : public test::HomeSidebarTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        windowWidth = 560;  // room for the row menu beside the 300 px sidebar
        HomeSidebarTest::SetUp();
        test::addReviewGround(window.get());
    }
    // Gives the picture the sidebar's width when no menu is open.
    void saveSidebar(const QString& name) {
        for (int i = 0; i < 3; ++i) {
            settle();
            QTest::qWait(50);
        }
        ASSERT_TRUE(test::writeReviewPicture(window->grab(QRect(0, 0, width, window->height())), dir, name));
    }
    void save(const QString& name) {
        settle();
        QTest::qWait(50);
        settle();
        ASSERT_TRUE(test::writeReviewPicture(window->grab(), dir, name));
    }
    QString dir;
};

}  // namespace

TEST_F(HomeReview, HomeSidebar) {
    container->read(view::viewControllerProvider.notifier()).selectDm(QStringLiteral("dm-erin"));
    saveSidebar(QStringLiteral("home_sidebar"));
    clickRow(QStringLiteral("home-row:dm-erin"), Qt::RightButton, QPoint(200, 30));
    save(QStringLiteral("home_sidebar_menu"));
    ui::closeCurrentMenu();
    ui::envOf(window.get()).setTokens(ui::Tokens::light_());
    saveSidebar(QStringLiteral("home_sidebar_light"));
    container->read(shell::mobileCoinsProvider.notifier()).setPersonal(shell::PersonalSide::favorites, false);
    saveSidebar(QStringLiteral("home_favorites_light"));
}

TEST_F(HomeReview, MuteDurationsAndWelcomeHeader) {
    clickRow(QStringLiteral("home-row:dm-erin"), Qt::RightButton, QPoint(120, 30));
    ASSERT_TRUE(waitFor(QStringLiteral("dm-menu:mute")));
    find<ui::MenuRow>(QStringLiteral("dm-menu:mute"))->activateRow();
    ASSERT_TRUE(waitFor(QStringLiteral("mute-term:1h")));
    save(QStringLiteral("home_mute_menu"));
    ui::closeCurrentMenu();
    settle();

    // The welcome headers beside the sidebar: a person, the service account, a notes chat.
    auto* column = new QWidget(window.get());
    column->setGeometry(width, 0, window->width() - width, window->height());
    auto* box = new QVBoxLayout(column);
    const auto chat = [&](const char* id) { return *chatOf(QString::fromLatin1(id)); };
    box->addWidget(new home::DmWelcomeHeader(chat("dm-erin").user, QStringLiteral("dm-erin"), column));
    box->addWidget(new home::DmWelcomeHeader(chat("dm-service").user, QStringLiteral("dm-service"), column));
    box->addWidget(new home::DmWelcomeHeader(chat("self-work").user, QStringLiteral("self-work"), column));
    box->addStretch(1);
    column->show();
    save(QStringLiteral("home_dm_welcome"));
    ui::envOf(window.get()).setTokens(ui::Tokens::light_());
    save(QStringLiteral("home_dm_welcome_light"));

    // A swipe row open on its two trailing buttons, and one half open (labels hidden).
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    const std::vector<ui::DmSwipeButton<int>> trailing = {
        {0, QStringLiteral("Archive"), ui::AppIconName::archive, QColor(0x6b, 0x72, 0x80)},
        {1, QStringLiteral("Delete"), ui::AppIconName::trash, QColor(0xe5, 0x48, 0x4d)}};
    auto* open = new ui::DmSwipeRow<int>(
        content, {}, trailing, [](int) {}, [](const int& i) { return QString::number(i); }, column);
    box->insertWidget(3, open);
    open->setFixedHeight(62);
    auto* half = new ui::DmSwipeRow<int>(
        new QWidget, {}, trailing, [](int) {}, [](const int& i) { return QString::number(i); }, column);
    box->insertWidget(4, half);
    half->setFixedHeight(62);
    settle();
    open->settleTo(-148);
    half->settleTo(-100);
    save(QStringLiteral("home_swipe_row_light"));
}
