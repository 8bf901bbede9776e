// Review pictures of the desktop shell over the demo world, for a person to look at (not compared by the
// test). Written only when TALEMO_REVIEW_DIR is set: the CTest entry shellframe.review runs this suite under
// Xvfb.
#include <gtest/gtest.h>

#include <QDir>

#include "features/folders/screens/folder_screens.h"
#include "features/friends/screens/friends_screens.h"
#include "features/shell/chrome/shell_chrome_screens.h"
#include "review_support.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shell_frame_fixture.h"

using namespace talemo;

namespace {

class ShellFrameReview : public test::ShellFrameTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        // The pictures show the shell with the screens the app plugs in at start, not their placeholders.
        friends::registerFriendsScreens();
        folders::registerFolderScreens();
        shell::registerShellChromeScreens(std::nullopt);
        ShellFrameTest::SetUp();
    }
    void save(const QString& name) {
        for (int i = 0; i < 3; ++i) {
            settle();
            QTest::qWait(50);
        }
        ASSERT_TRUE(test::writeReviewPicture(window->grab(), dir, name));
    }
    QString dir;
};

}  // namespace

TEST_F(ShellFrameReview, Shell) {
    viewOf().selectDm(QStringLiteral("dm-erin"));
    save(QStringLiteral("shell_dm_1400"));
    viewOf().openFriends();
    save(QStringLiteral("shell_friends_1400"));
    resizeTo(940, 580);
    save(QStringLiteral("shell_friends_940"));
    viewOf().selectDm(QStringLiteral("dm-erin"));
    viewOf().toggleDmProfile(true);
    save(QStringLiteral("shell_dm_overlay_940"));
    viewOf().selectServer(QStringLiteral("srv-none"));
    save(QStringLiteral("shell_server_no_channel_940"));
    resizeTo(1400, 900);
    ui::envOf(window.get()).setTokens(ui::Tokens::light_());
    save(QStringLiteral("shell_server_no_channel_light_1400"));
}
