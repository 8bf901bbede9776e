// Review pictures of the account switcher and the profile editor at two interface scales (written only when
// TALEMO_REVIEW_DIR is set).
#include <QDir>

#include "account_views_fixture.h"
#include "core/state/spawn.h"
#include "features/accounts/views/account_switcher.h"
#include "review_support.h"
#include "shared/widgets/ui_scale.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class AccountViewsReview : public AccountViewsTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        AccountViewsTest::SetUp();
    }
    void TearDown() override {
        ui::UiScale::set(1.0);
        if (!dir.isEmpty()) AccountViewsTest::TearDown();
    }
    void save(const QString& name, const std::function<void()>& open) {
        for (const double scale : {1.0, 1.25}) {
            ui::UiScale::set(scale);
            settle();
            open();
            settle();
            host->repaint();
            ASSERT_TRUE(test::writeReviewPicture(
                host->grab(), dir,
                QStringLiteral("accviews_") + name + QStringLiteral("@") + QString::number(scale)));
            if (ui::LayerHost* layers = &ui::envOf(host).layers()) {
                for (ui::Layer* layer : layers->layers()) layer->close();
            }
            settle();
        }
        ui::UiScale::set(1.0);
        settle();
    }
    QString dir;
};

}  // namespace

TEST_F(AccountViewsReview, SwitcherAndProfileEditor) {
    startApp();
    signIn(boris);
    addAndSignIn(vera);
    addAndSignIn(anna);
    ASSERT_TRUE(spinUntil([&] { return hub->background(boris.id) && hub->background(vera.id); }));
    server.control("/accounts/unread", {{"userId", boris.id}, {"count", 5}});
    ASSERT_TRUE(spinUntil(
        [&] { return hub->state().unread.count(boris.id) && hub->state().unread.at(boris.id) == 5; }));
    save(QStringLiteral("switcher"), [&] { openSwitcher(); });

    save(QStringLiteral("profile_editor"), [&] {
        shell_slots::openShell(shell_slots::ShellOpener::profileEditor, graph(), find("test-me"));
        ASSERT_TRUE(waitFor("profile-about-field"));
    });

    // Two stored: the add row and its count of free places; the phone sheet of the same accounts.
    runTask(hub->logoutOther(vera.id));
    save(QStringLiteral("switcher_two"), [&] { openSwitcher(); });
    save(QStringLiteral("phone_sheet"), [&] {
        state::spawn(accounts::showAccountsSheet(find("test-me")), QStringLiteral("review sheet"));
        ASSERT_TRUE(waitFor("accounts-group"));
    });
}
