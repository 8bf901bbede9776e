// Review pictures of the friends screens over the friends world (in process), for a person to look at (not
// compared by the test). Written only when TALEMO_REVIEW_DIR is set: the CTest entry friendsui.review runs
// this suite under Xvfb.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>

#include "core/media/fetch/media_fetch.h"
#include "core/state/spawn.h"
#include "features/friends/screens/dm_profile_panel.h"
#include "features/friends/screens/friends_tab.h"
#include "features/friends/screens/friends_view.h"
#include "features/friends/screens/new_dm_dialog.h"
#include "features/friends/screens/self_chat_forms.h"
#include "friends_screens_fixture.h"
#include "review_support.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;

namespace {

class FriendsReview : public test::FriendsScreensTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        features = {"profiles"};  // the profile panel's about and links sections
        FriendsScreensTest::SetUp();
        test::addReviewGround(window.get());
    }
    // In process, the media pictures are squares of one colour per address, as the backend serves them.
    std::vector<state::Override> extraOverrides() override {
        if (!inProcess) return {};
        media::MediaFetch fetch = [](QString url) -> QCoro::Task<QByteArray> {
            QImage square(64, 64, QImage::Format_RGB32);
            square.fill(QColor::fromHsv(int(qHash(url) % 360), 140, 200));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            square.save(&buffer, "PNG");
            co_return bytes;
        };
        return {media::mediaFetchProvider.overrideWithValue(std::move(fetch))};
    }
    void save(const QString& name, QRect area = {}) {
        for (int i = 0; i < 4; ++i) {
            settle();
            QTest::qWait(50);
        }
        ASSERT_TRUE(
            test::writeReviewPicture((area.isNull() ? window->grab() : window->grab(area)), dir, name));
    }
    QString dir;
};

// The same at the phone size, in the phone shell's forms.
class PhoneFriendsReview : public FriendsReview {
protected:
    void SetUp() override {
        phone = true;
        FriendsReview::SetUp();
    }
};

}  // namespace

TEST_F(FriendsReview, FriendsView) {
    auto* view = place(new friends::FriendsView(window.get()));
    save(QStringLiteral("friends_online"));
    container->read(friends::friendsTabProvider.notifier()).select(friends::FriendsTabKind::all);
    save(QStringLiteral("friends_all"));
    container->read(friends::friendsTabProvider.notifier()).select(friends::FriendsTabKind::pending);
    type("friends-add-field", QStringLiteral("bob"));
    find<ui::ChromeButton>(QStringLiteral("friends-add-submit"))->activate();
    save(QStringLiteral("friends_pending"));
    ui::envOf(window.get()).setTokens(ui::Tokens::light_());
    container->read(friends::friendsTabProvider.notifier()).select(friends::FriendsTabKind::blocked);
    save(QStringLiteral("friends_blocked_light"));
    view->resize(420, view->height());
    container->read(friends::friendsTabProvider.notifier()).select(friends::FriendsTabKind::online);
    save(QStringLiteral("friends_narrow_light"), QRect(0, 0, 420, 300));
}

TEST_F(FriendsReview, ProfilePanel) {
    auto* panel = new friends::DmProfilePanel(window.get());
    panel->setGeometry(0, 0, 340, height);
    panel->show();
    container->read(view::viewControllerProvider.notifier()).selectDm(QStringLiteral("dm-bob"));
    ASSERT_TRUE(waitFor("profile-media:3"));
    save(QStringLiteral("dm_profile_panel"), QRect(0, 0, 340, height));
}

TEST_F(FriendsReview, NewChatDialog) {
    friends::showNewDmDialog(window.get());
    ASSERT_TRUE(waitFor("new-dm-dialog"));
    save(QStringLiteral("new_dm_dialog"));
}

TEST_F(PhoneFriendsReview, FriendsViewAndSheets) {
    place(new friends::FriendsView(window.get()));
    save(QStringLiteral("phone_friends_online"));
    container->read(friends::friendsTabProvider.notifier()).select(friends::FriendsTabKind::pending);
    save(QStringLiteral("phone_friends_pending"));
    container->read(friends::friendsTabProvider.notifier()).select(friends::FriendsTabKind::all);
    ASSERT_TRUE(waitFor("friend-row:201"));
    QPointer<QWidget> row = find("friend-row:201");
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(60, 20));
    clock.advance(std::chrono::milliseconds(250));
    save(QStringLiteral("phone_friend_row_held"));  // drawn shrunk while the long press builds up
    clock.advance(std::chrono::milliseconds(150));
    if (row) QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(60, 20));
    ASSERT_TRUE(waitFor("friend-menu:message"));
    save(QStringLiteral("phone_friend_menu"));
    QTest::keyClick(find("friend-menu:message"), Qt::Key_Escape);
    ASSERT_TRUE(waitFor("friend-menu:message", false));

    friends::showNewDmDialog(window.get());
    ASSERT_TRUE(waitFor("new-dm-dialog"));
    save(QStringLiteral("phone_new_dm_sheet"));
}

TEST_F(PhoneFriendsReview, NotesToSelfSheets) {
    state::spawn(friends::showNewSelfChat(window.get()));
    ASSERT_TRUE(waitFor("self-chat-sheet"));
    type("self-chat-name", QString(101, QLatin1Char('a')));
    save(QStringLiteral("phone_self_chat_sheet"));
}
